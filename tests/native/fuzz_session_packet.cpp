// A received session packet from hostile bytes: the frame checks, then opening.
#include "wire/packet_format.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
class NullCipher : public packet::PacketCipher {
public:
    bool Encipher(uint8_t*, size_t) override { return true; }
    bool Decipher(uint8_t* d, size_t n) override {
        for (size_t i = 0; i < n; ++i) d[i] ^= 0x5A;
        return true;
    }
    bool MakeTag(const uint8_t*, size_t, uint8_t tag[packet::kTagSize]) override {
        memset(tag, 0, packet::kTagSize);
        return true;
    }
    // Accepts an all-zero tag, so the fuzzer reaches the deciphering too.
    bool CheckTag(const uint8_t*, size_t, const uint8_t tag[packet::kTagSize]) override {
        for (size_t i = 0; i < packet::kTagSize; ++i)
            if (tag[i]) return false;
        return true;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < packet::kHeaderSize) return 0;
    packet::Header h;
    if (packet::CheckFrame(data, &h) != packet::FRAME_OK) return 0;
    size_t want = packet::PacketLength(h);
    if (want > packet::kMaxPacket || h.keyLength > packet::kMaxKeyBlock) abort();
    // The rest as it would be read: exactly the framed length, zero-filled past the input.
    std::vector<uint8_t> pkt(want, 0);
    memcpy(pkt.data(), data, size < want ? size : want);
    NullCipher c;
    if (packet::OpenPacket(pkt.data(), pkt.size(), c)) {
        if (packet::ContentLength(h) + packet::kTagSize != h.bodyLength) abort();
        packet::StatusReply r;
        const uint8_t* body = pkt.data() + packet::kHeaderSize + h.keyLength;
        if (packet::DecodeStatusReply(body, packet::ContentLength(h), &r) && r.restOffset > packet::ContentLength(h))
            abort();
    }
    return 0;
}
