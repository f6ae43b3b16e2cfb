// Key exchange message fields.
#include "handshake_codec.h"
#include "stream_codec.h"

#include <cstring>

namespace tether {

void make_prologue(uint8_t purpose, uint32_t initiator_uid, uint8_t out[kHsPrologueLen]) {
    static const char tag[] = "Vantry IK 1";   // 11 bytes
    std::memcpy(out, tag, 11);
    out[11] = purpose;
    store_u32(out + 12, initiator_uid);
}

void encode_payload(const HsPayload& p, uint8_t out[kHsPayloadLen]) {
    store_u32(out, p.version);
    store_u32(out + 4, p.flags);
    store_u32(out + 8, p.time);
    store_u32(out + 12, 0);
}

bool decode_payload(const uint8_t* p, size_t n, HsPayload& out) {
    if (n != kHsPayloadLen) return false;
    out.version = load_u32(p);
    out.flags = load_u32(p + 4);
    out.time = load_u32(p + 8);
    return true;
}

}  // namespace tether
