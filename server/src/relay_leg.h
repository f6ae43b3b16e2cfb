// The relay leg as the stand-in reads it: the client's own leg format,
// with the stand-in's checks on a received buffer's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "wire/relay_format.h"

namespace relay {

constexpr size_t kLegSize = peer::kRelayLegSize;
constexpr size_t kTokenSize = peer::kRelayTokenSize;
constexpr uint8_t kLegMagic[4] = {'W', 'Z', 'R', 'K'};

using Leg = peer::RelayLeg;

// False unless n is exactly kLegSize and the leg opens with "WZRK".
inline bool DecodeLeg(const uint8_t* p, size_t n, Leg* leg) {
    return p != nullptr && n == kLegSize && peer::DecodeRelayLeg(p, leg);
}

inline void EncodeLeg(const Leg& leg, std::vector<uint8_t>& out) {
    out.resize(kLegSize);
    peer::EncodeRelayLeg(leg, out.data());
}

}  // namespace relay
