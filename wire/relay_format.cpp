/*
 * Writes and reads the fixed-offset relay opening and maps request codes to relay service bits.
 */
#include "wire/relay_format.h"

#include <cstring>

#include "wire/peer_hello.h"

namespace peer {
namespace {
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

void EncodeRelayLeg(const RelayLeg& leg, uint8_t out[kRelayLegSize]) {
    PutU32(out, MAGIC_RELAY);
    PutU32(out + 4, leg.own);
    PutU32(out + 8, leg.peer);
    out[12] = uint8_t(leg.service);
    out[13] = uint8_t(leg.service >> 8);
    std::memcpy(out + 14, leg.token, kRelayTokenSize);
}

bool DecodeRelayLeg(const uint8_t in[kRelayLegSize], RelayLeg* leg) {
    // No length is passed, so the caller must already hold all 30 bytes; leg may be null when only
    // the magic matters.
    if (in == nullptr || GetU32(in) != MAGIC_RELAY) return false;
    if (leg != nullptr) {
        leg->own = GetU32(in + 4);
        leg->peer = GetU32(in + 8);
        leg->service = uint16_t(in[12] | in[13] << 8);
        std::memcpy(leg->token, in + 14, kRelayTokenSize);
    }
    return true;
}

// The values equal the SF_RELAY_ bits in wire/packet_format.h and must change together with them;
// 33 and 35 share SF_RELAY_FILES, 0x02.
uint16_t RelayServiceOf(uint16_t code) {
    switch (code) {
    case 31: return 0x04;
    case 33:
    case 35: return 0x02;
    case 39: return 0x20;
    case 43: return 0x10;
    case 55: return 0x08;
    default: return 0;
    }
}

}  // namespace peer
