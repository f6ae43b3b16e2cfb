// Messages of the key exchange (Noise IK, see sigilon_noise.h). No Win32 header.
//
//   message 1   u8 1, Noise message 1 with a 16-byte payload     113 bytes
//   message 2   u8 2, Noise message 2 with a 16-byte payload      65 bytes
//   refusal     u8 0                                               1 byte
//   confirm     u8 3, 32-byte confirmation (channels only)         33 bytes
//
// Payload: u32 version, u32 flags, u32 time (seconds since 1970), u32 0.
// The prologue binds the kind of exchange and the initiator's user id:
// "Vantry IK 1", u8 purpose, u32 initiator uid.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sigilon_noise.h"

namespace tether {

enum : uint8_t { kHsRefused = 0, kHsMessage1 = 1, kHsMessage2 = 2, kHsConfirm = 3 };
enum HsPurpose : uint8_t { kHsPeer = 1, kHsPeerOneKey = 2, kHsServer = 3 };

constexpr size_t kHsPayloadLen = 16;
constexpr size_t kHsMessage1Len = 1 + sig::kNoiseMsg1Overhead + kHsPayloadLen;
constexpr size_t kHsMessage2Len = 1 + sig::kNoiseMsg2Overhead + kHsPayloadLen;
constexpr size_t kHsConfirmLen = 33;
constexpr size_t kHsPrologueLen = 16;

struct HsPayload {
    uint32_t version = 0;
    uint32_t flags = 0;
    uint32_t time = 0;
};

void make_prologue(uint8_t purpose, uint32_t initiator_uid, uint8_t out[kHsPrologueLen]);
void encode_payload(const HsPayload& p, uint8_t out[kHsPayloadLen]);
bool decode_payload(const uint8_t* p, size_t n, HsPayload& out);

}  // namespace tether
