// The relay leg (the 30 bytes that open a connection at the server's
// relay) and the relay service that each kind of peer work travels under.
// No system headers, so it builds natively for fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace peer {

constexpr size_t kRelayLegSize = 30;     // magic, own UID, peer UID, service, token
constexpr size_t kRelayTokenSize = 16;

struct RelayLeg {
    uint32_t own = 0;
    uint32_t peer = 0;
    uint16_t service = 0;
    uint8_t token[kRelayTokenSize] = {};
};

void EncodeRelayLeg(const RelayLeg& leg, uint8_t out[kRelayLegSize]);
// False unless the bytes open with "WZRK".
bool DecodeRelayLeg(const uint8_t in[kRelayLegSize], RelayLeg* leg);

// The relay bit of the server flags under which a request code may be
// relayed: 31 0x04, 33 and 35 0x02, 39 0x20, 43 0x10, 55 0x08; 0 for any
// other code (never relayed).
uint16_t RelayServiceOf(uint16_t code);

}  // namespace peer
