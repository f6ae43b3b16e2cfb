/*
 * Reads and writes the 12-byte opening of a peer connection, building each word byte by byte so
 * that neither host byte order nor alignment matters. A reader alternates HelloBytesNeeded and
 * ParseHello over the same growing buffer until the result is no longer HELLO_NEED_MORE.
 */
#include "wire/peer_hello.h"

namespace peer {
namespace {
uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

size_t HelloBytesNeeded(const uint8_t* data, size_t size) {
    if (data == nullptr || size < 4) return 4;
    return GetU32(data) == MAGIC_PEER ? kHelloSize : 4;
}

HelloResult ParseHello(const uint8_t* data, size_t size, uint32_t ownUid, Hello* out) {
    if (data == nullptr || size < 4) return HELLO_NEED_MORE;
    // Tested before the full length, so that a foreign first word is refused after 4 bytes instead
    // of waiting for 12 that may never come.
    if (GetU32(data) != MAGIC_PEER) return HELLO_OLD_PROTOCOL;
    if (size < kHelloSize) return HELLO_NEED_MORE;
    Hello h;
    h.exchange = GetU32(data + 4);
    h.uid = GetU32(data + 8);
    if (h.uid < kFirstPeerUid) return HELLO_SYSTEM_UID;
    if (h.uid == ownUid) return HELLO_OWN_UID;
    if (out != nullptr) *out = h;
    return HELLO_OK;
}

void EncodeHello(uint32_t exchange, uint32_t ownUid, uint8_t out[kHelloSize]) {
    PutU32(out, MAGIC_PEER);
    PutU32(out + 4, exchange);
    PutU32(out + 8, ownUid);
}

const char* HelloResultName(HelloResult r) {
    switch (r) {
    case HELLO_OK: return "ok";
    case HELLO_NEED_MORE: return "need more";
    case HELLO_OLD_PROTOCOL: return "old protocol";
    case HELLO_SYSTEM_UID: return "system uid";
    case HELLO_OWN_UID: return "own uid";
    }
    return "?";
}

}  // namespace peer
