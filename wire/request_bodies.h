// Bodies and bounds of the core requests: the status list, the removal of
// users from the own list, the user details, and the marker of the server's
// control texts. Plain C++, no system
// headers, so that it also builds natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A fixed 36-character text in the form of a GUID: a system message that
// holds it is a control message of the server and is dropped without a trace.
extern const char kSystemMessageMarker[];

namespace core_requests {

// A status list with more records than this is refused before any is read;
// the server sends one record per contact and a list is far shorter.
constexpr uint32_t kMaxStatusRecords = 4096;
// The smallest record: the 24-byte head, an empty address text (its u32
// length and the NUL) and the u32 connect state.
constexpr size_t kMinStatusRecordBytes = 24 + 4 + 1 + 4;
// The address text is a dotted IPv4 address.
constexpr uint32_t kMaxStatusAddressText = 64;

// The count of a removal is one byte: at most 255 UIDs per request.
constexpr size_t kMaxDeleteUids = 255;
constexpr uint8_t kDeleteSubOperation = 0;

// Longest single text of a user's details.
constexpr uint32_t kMaxUserDetailsText = 4096;

// 14 sub-operation 1: the asker takes a user into his list and gets the
// user's key, details and status. A key longer than this is refused before
// anything is allocated (a public blob is far shorter).
constexpr uint8_t kLookupSubOperation = 1;
constexpr uint32_t kMaxLookupKey = 4096;

// 36: the filter request's texts (names and e-mail of a blocked user).
constexpr uint32_t kMaxFilterText = 256;
constexpr uint32_t kFilterWithTexts = 8;  // flags bit: the four texts follow

// Whether count records may follow in bytesLeft bytes: within the bound and
// not more than the bytes can hold.
bool StatusCountFits(uint32_t count, size_t bytesLeft);

// u8 sub-operation 0, u8 count, count u32 UIDs. False, and out empty, for
// more UIDs than the count can express.
bool EncodeDeleteContacts(const uint32_t* uids, size_t count, std::vector<uint8_t>& out);

}  // namespace core_requests
