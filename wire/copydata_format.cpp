/*
 * Sorts incoming WM_COPYDATA queries into actions and computes and checks the sizes of the
 * replies. Classify tests tag, block and size before it reads the block. ReplySize gives the byte
 * count for a reply, and ReplyCount uses the same formula to verify a received one.
 */
#include "wire/copydata_format.h"

#include <string.h>

namespace copydata {

Action Classify(uint32_t dwData, uint32_t cbData, const void* lpData, uint32_t* value) {
    if (!HasTag(dwData)) return Action::ignore;
    // A size without its block: the sender lied about what it sent.
    if (cbData != 0 && lpData == NULL) return Action::ignore;
    switch (KindOf(dwData)) {
    case COPYDATA_GET_METHODS: return Action::get_methods;
    case COPYDATA_SET_METHODS:
        if (cbData != sizeof(uint32_t)) return Action::ignore;
        // Copied bytewise because the block need not be aligned for a uint32_t.
        memcpy(value, lpData, sizeof(uint32_t));
        *value &= kMethodsMask;
        return Action::set_methods;
    case COPYDATA_CHANNELS: return Action::channels;
    case COPYDATA_CONTACTS: return Action::contacts;
    default: return Action::nothing;
    }
}

uint32_t ReplySize(uint32_t kind, uint32_t n) {
    // Capping first keeps the products small: the largest channel reply is 4 + 128 * 62 = 7940
    // bytes.
    if (n > kMaxRecords) n = kMaxRecords;
    switch (kind) {
    case COPYDATA_GET_METHODS: return sizeof(uint32_t);
    case COPYDATA_CHANNELS: return sizeof(uint32_t) + n * kChannelRecordSize;
    case COPYDATA_CONTACTS: return sizeof(uint32_t) + n * kContactRecordSize;
    default: return 0;
    }
}

bool ReplyCount(uint32_t kind, uint32_t cbData, const void* lpData, uint32_t* n) {
    if (kind != COPYDATA_CHANNELS && kind != COPYDATA_CONTACTS) return false;
    if (lpData == NULL || cbData < sizeof(uint32_t)) return false;
    uint32_t count = 0;
    memcpy(&count, lpData, sizeof count);
    // The count is tested before ReplySize, which would otherwise cap it silently. Three contacts
    // must come as exactly 4 + 3 * 44 = 136 bytes.
    if (count > kMaxRecords || cbData != ReplySize(kind, count)) return false;
    *n = count;
    return true;
}

void CutName(const char* name, char out[kNameField]) {
    memset(out, 0, kNameField);
    if (name == NULL) return;
    size_t len = strnlen(name, kMaxNameChars);
    memcpy(out, name, len);
}

}  // namespace copydata
