// Hostile bytes as a relay leg and as a status list's count: a leg is
// accepted only with its magic and encodes back to the same bytes; a count
// that fits never needs more bytes than are left, nor exceeds the bound.
#include "wire/relay_format.h"
#include "wire/request_bodies.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= peer::kRelayLegSize) {
        peer::RelayLeg leg;
        if (peer::DecodeRelayLeg(data, &leg)) {
            if (std::memcmp(data, "WZRK", 4) != 0) abort();
            uint8_t again[peer::kRelayLegSize];
            peer::EncodeRelayLeg(leg, again);
            if (std::memcmp(again, data, peer::kRelayLegSize) != 0) abort();
        } else if (std::memcmp(data, "WZRK", 4) == 0) {
            abort();
        }
    }
    if (size >= 4) {
        uint32_t count = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        size_t left = size - 4;
        if (core_requests::StatusCountFits(count, left)) {
            if (count > core_requests::kMaxStatusRecords) abort();
            if (uint64_t(count) * core_requests::kMinStatusRecordBytes > left) abort();
        }
    }
    return 0;
}
