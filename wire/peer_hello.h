// The first words of a peer connection: the hello the connecting side
// writes and the accepting side's check of it. No system headers, so it
// builds natively for fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace peer {

// Handshake words: four letters ending in "ZRK", little-endian.
constexpr uint32_t MakeMagic(char a) {
    return uint32_t(uint8_t(a)) | uint32_t('Z') << 8 | uint32_t('R') << 16 | uint32_t('K') << 24;
}
constexpr uint32_t MAGIC_SERVER_HELLO = MakeMagic('Q');
constexpr uint32_t MAGIC_ECHO = MakeMagic('U');
constexpr uint32_t MAGIC_PEER = MakeMagic('V');
constexpr uint32_t MAGIC_RELAY = MakeMagic('W');

constexpr size_t kHelloSize = 12;          // magic, exchange word, UID
constexpr uint32_t kFirstPeerUid = 10000;  // below: system senders, never a peer

// Exchange flags (byte 1 of the exchange word).
constexpr uint8_t kOneKeyExchange = 0x01;
constexpr uint8_t kEnhanced = 0x04;

struct Hello {
    uint32_t exchange = 0;
    uint32_t uid = 0;
};

enum HelloResult {
    HELLO_OK = 0,
    HELLO_NEED_MORE,      // read up to HelloBytesNeeded, then parse again
    HELLO_OLD_PROTOCOL,   // no magic: a protocol 0/1 hello, not accepted (no downgrade)
    HELLO_SYSTEM_UID,     // a UID below 10000
    HELLO_OWN_UID,        // the peer claims to be this user
};

// How many bytes the hello needs, given what has been read so far: 4 until
// the first word is known, then 12 for a peer hello; an old hello needs no
// more (it is refused on its first word).
size_t HelloBytesNeeded(const uint8_t* data, size_t size);

// Checks the bytes read so far; fills out only on HELLO_OK.
HelloResult ParseHello(const uint8_t* data, size_t size, uint32_t ownUid, Hello* out);

// The hello the connecting side writes (always the protocol 2 form).
void EncodeHello(uint32_t exchange, uint32_t ownUid, uint8_t out[kHelloSize]);

// Exchange word: byte 0 the target's protocol as the sender knows it,
// byte 1 the exchange flags, bytes 2 and 3 the target's capability word.
constexpr uint32_t MakeExchangeWord(uint8_t protocol, uint8_t flags, uint16_t capabilities) {
    return uint32_t(protocol) | uint32_t(flags) << 8 | uint32_t(capabilities) << 16;
}
constexpr uint8_t ExchangeProtocol(uint32_t word) { return uint8_t(word); }
constexpr uint8_t ExchangeFlags(uint32_t word) { return uint8_t(word >> 8); }
constexpr uint16_t ExchangeCapabilities(uint32_t word) { return uint16_t(word >> 16); }

const char* HelloResultName(HelloResult r);

}  // namespace peer
