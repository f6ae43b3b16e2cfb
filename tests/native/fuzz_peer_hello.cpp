// The peer hello from hostile bytes: whatever is accepted names a peer UID
// that is neither a system sender nor the own user, and encodes back to
// the same bytes.
#include "wire/peer_hello.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t own = 12345;
    std::vector<uint8_t> in(data, data + size);
    for (size_t n = 0; n <= in.size() && n <= 16; ++n) {
        const uint8_t* p = n ? in.data() : nullptr;
        size_t need = peer::HelloBytesNeeded(p, n);
        if (need != 4 && need != peer::kHelloSize) abort();
        peer::Hello h;
        peer::HelloResult r = peer::ParseHello(p, n, own, &h);
        if (r == peer::HELLO_NEED_MORE && n >= need && need == peer::kHelloSize) abort();
        if (r != peer::HELLO_OK) continue;
        if (n < peer::kHelloSize || h.uid < peer::kFirstPeerUid || h.uid == own) abort();
        uint8_t again[peer::kHelloSize];
        peer::EncodeHello(h.exchange, h.uid, again);
        if (std::memcmp(again, p, peer::kHelloSize) != 0) abort();
    }
    return 0;
}
