// The queries another process of the desktop sends the main window with
// WM_COPYDATA, and their replies. No Win32 header: companion tools include
// this as it stands.
//
// Request: dwData holds COPYDATA_MAGIC in bits 4 to 31 and the query kind in
// bits 0 to 3, wParam the requester's top-level window. Reply: WM_COPYDATA
// back to that window, with the request's dwData; a count (uint32) and the
// records, at most kMaxRecords of them. The reply's buffer lives only while
// the requester handles it.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace copydata {

// Bits 4 to 31; the low four bits carry the kind.
constexpr uint32_t COPYDATA_MAGIC = 0x5A6E7D30;
constexpr uint32_t kKindMask = 0xF;
static_assert((COPYDATA_MAGIC & kKindMask) == 0, "the tag leaves the kind's bits free");

enum Kind : uint32_t {
    COPYDATA_GET_METHODS = 1,  // reply: the connect-method mask (4 bytes)
    COPYDATA_SET_METHODS = 2,  // request: exactly 4 bytes, the new mask; no reply
    COPYDATA_CHANNELS = 3,     // reply: count, then the open channels' state blocks
    COPYDATA_CONTACTS = 4,     // reply: count, then the online contacts
};

// The four connect methods; other bits of a new mask are dropped.
constexpr uint32_t kMethodsMask = 0xF;
constexpr uint32_t kMaxRecords = 128;
constexpr uint32_t kChannelRecordSize = 62;
constexpr uint32_t kContactRecordSize = 44;
constexpr uint32_t kNameField = 16;
constexpr uint32_t kMaxNameChars = 14;

#pragma pack(push, 1)
// One online contact: the packed 24-byte head of the contact list, its
// connect state and its display name (at most 14 characters, zero-ended).
struct ContactRecord {
    uint32_t uid;
    uint32_t address;        // IPv4, network byte order
    uint16_t port;
    uint32_t linkFlags;
    uint32_t secondAddress;  // network byte order
    uint8_t status;          // 1 online, 3 away, 4 busy
    uint32_t version;        // packed client version
    uint8_t protocol;
    uint32_t connectState;
    char name[kNameField];
};
#pragma pack(pop)
static_assert(sizeof(ContactRecord) == kContactRecordSize, "contact records are 44 bytes");
static_assert(offsetof(ContactRecord, connectState) == 24 && offsetof(ContactRecord, name) == 28,
              "the head is 24 bytes");

constexpr uint32_t Tag(uint32_t kind) { return COPYDATA_MAGIC | (kind & kKindMask); }
constexpr bool HasTag(uint32_t dwData) { return (dwData & ~kKindMask) == COPYDATA_MAGIC; }
constexpr uint32_t KindOf(uint32_t dwData) { return dwData & kKindMask; }

// What the main window does with a request.
enum class Action {
    ignore,       // not ours or malformed: result 0, no reply
    nothing,      // a kind without a query: result 1, no reply
    get_methods,
    set_methods,  // result 1, no reply; the mask is in *value
    channels,
    contacts,
};

// Every field of the request checked before anything is read: the tag, the
// kind, cbData against what the kind reads, and a block that is there
// wherever cbData promises one.
Action Classify(uint32_t dwData, uint32_t cbData, const void* lpData, uint32_t* value);

// Bytes of a reply of n records of kind (4 for the method mask); 0 for a
// kind without a reply.
uint32_t ReplySize(uint32_t kind, uint32_t n);
// The record count of a reply as the requester reads it: false when the
// block is shorter than its count says, or the count is past kMaxRecords.
bool ReplyCount(uint32_t kind, uint32_t cbData, const void* lpData, uint32_t* n);

// The display name as the record keeps it: its first 14 bytes, then zeros.
void CutName(const char* name, char out[kNameField]);

}  // namespace copydata
