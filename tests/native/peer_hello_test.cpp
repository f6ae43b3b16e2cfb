// The accepting side's check of a peer hello: only the protocol 2 form with
// a real peer UID gets through; older hellos, system senders and the own
// UID are refused, and a short read asks for the rest.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "wire/peer_hello.h"

namespace {

// Runs hand-built hellos through the peer functions as if received by the user whose uid is kOwn.
// A hello is three little-endian words, the magic, the exchange word and the sender's uid, 12
// bytes together, and Bytes lays them out. HelloBytesNeeded tells a reader how far to read and
// ParseHello judges what has arrived. EncodeHello is checked by giving its output back to
// ParseHello, once under another user's uid and once under the sender's own.
const uint32_t kOwn = 40001;

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

TEST(PeerHello, MagicWordsAreTheirLettersLittleEndian) {
    struct { uint32_t word; const char* letters; } cases[] = {
        {peer::MAGIC_SERVER_HELLO, "QZRK"}, {peer::MAGIC_ECHO, "UZRK"},
        {peer::MAGIC_PEER, "VZRK"}, {peer::MAGIC_RELAY, "WZRK"},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> b = Bytes({c.word});
        EXPECT_EQ(0, std::memcmp(b.data(), c.letters, 4)) << c.letters;
    }
}

// uid and exchange are compared only in HELLO_OK rows; in the others their zeros are filler.
struct HelloCase {
    const char* what;
    std::vector<uint8_t> bytes;
    peer::HelloResult result;
    uint32_t uid, exchange;
};

TEST(PeerHello, ParsesOrRefuses) {
    const uint32_t ex = peer::MakeExchangeWord(2, peer::kOneKeyExchange | peer::kEnhanced, 0x0005);
    // A bare 50001 is refused on its first four bytes, since they are not the magic, while three
    // bytes, or a hello cut at 11, ask for more. Uids up to 9999 belong to the system, and 10000
    // is the first one a peer can have.
    const HelloCase cases[] = {
        {"protocol 2 hello", Bytes({peer::MAGIC_PEER, ex, 50001}), peer::HELLO_OK, 50001, ex},
        {"first peer uid", Bytes({peer::MAGIC_PEER, 0, 10000}), peer::HELLO_OK, 10000, 0},
        {"largest uid", Bytes({peer::MAGIC_PEER, 0, 0xFFFFFFFF}), peer::HELLO_OK, 0xFFFFFFFF, 0},
        {"old hello: a bare uid", Bytes({50001}), peer::HELLO_OLD_PROTOCOL, 0, 0},
        {"old hello followed by more", Bytes({50001, ex, 50001}), peer::HELLO_OLD_PROTOCOL, 0, 0},
        {"relay word is no peer hello", Bytes({peer::MAGIC_RELAY, ex, 50001}), peer::HELLO_OLD_PROTOCOL, 0, 0},
        {"magic with a byte changed", {'V', 'Z', 'R', 'k', 0, 0, 0, 0, 0x51, 0xC3, 0, 0},
         peer::HELLO_OLD_PROTOCOL, 0, 0},
        {"server uid", Bytes({peer::MAGIC_PEER, ex, 1}), peer::HELLO_SYSTEM_UID, 0, 0},
        {"uid 0", Bytes({peer::MAGIC_PEER, ex, 0}), peer::HELLO_SYSTEM_UID, 0, 0},
        {"last system uid", Bytes({peer::MAGIC_PEER, ex, 9999}), peer::HELLO_SYSTEM_UID, 0, 0},
        {"own uid", Bytes({peer::MAGIC_PEER, ex, kOwn}), peer::HELLO_OWN_UID, 0, 0},
        {"nothing read", {}, peer::HELLO_NEED_MORE, 0, 0},
        {"three bytes", {'V', 'Z', 'R'}, peer::HELLO_NEED_MORE, 0, 0},
        {"magic only", Bytes({peer::MAGIC_PEER}), peer::HELLO_NEED_MORE, 0, 0},
        {"uid cut short", {'V', 'Z', 'R', 'K', 1, 2, 3, 4, 0x51, 0xC3, 0}, peer::HELLO_NEED_MORE, 0, 0},
    };
    for (const HelloCase& c : cases) {
        peer::Hello h;
        // 7 is below the first peer uid, so an accepted hello cannot leave this value behind.
        h.uid = 7;
        h.exchange = 7;
        // An empty vector's data() may or may not be null, so the row with nothing read passes
        // nullptr explicitly.
        peer::HelloResult r = peer::ParseHello(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size(), kOwn, &h);
        EXPECT_EQ(r, c.result) << c.what << ": " << peer::HelloResultName(r);
        if (c.result == peer::HELLO_OK) {
            EXPECT_EQ(h.uid, c.uid) << c.what;
            EXPECT_EQ(h.exchange, c.exchange) << c.what;
        } else {
            EXPECT_EQ(h.uid, 7u) << c.what << ": a refused hello leaves the output alone";
        }
    }
}

// The accepting side reads 4 bytes, then as many more as asked for.
TEST(PeerHello, ReadingInStepsAsksForExactlyTheHello) {
    // In 0x00050302 the lowest byte is protocol 2, the next is flags 3 and the upper half is
    // capabilities 5, as the accessors below take it apart.
    std::vector<uint8_t> hello = Bytes({peer::MAGIC_PEER, 0x00050302, 50001});
    std::vector<uint8_t> old = Bytes({50001});
    // The answer is the total length wanted, not the remainder: with 2 bytes already read it is
    // still 4.
    EXPECT_EQ(peer::HelloBytesNeeded(nullptr, 0), 4u);
    EXPECT_EQ(peer::HelloBytesNeeded(hello.data(), 2), 4u);
    EXPECT_EQ(peer::HelloBytesNeeded(hello.data(), 4), peer::kHelloSize);
    EXPECT_EQ(peer::HelloBytesNeeded(old.data(), 4), 4u);   // refused now, nothing more is read
    peer::Hello h;
    EXPECT_EQ(peer::ParseHello(hello.data(), 4, kOwn, &h), peer::HELLO_NEED_MORE);
    ASSERT_EQ(peer::ParseHello(hello.data(), peer::HelloBytesNeeded(hello.data(), 4), kOwn, &h), peer::HELLO_OK);
    EXPECT_EQ(peer::ExchangeProtocol(h.exchange), 2);
    EXPECT_EQ(peer::ExchangeFlags(h.exchange), 3);
    EXPECT_EQ(peer::ExchangeCapabilities(h.exchange), 5);
}

TEST(PeerHello, EncodedHelloParsesBackOnTheOtherSide) {
    const uint32_t words[] = {0, peer::MakeExchangeWord(2, peer::kEnhanced, 0x0001),
                              peer::MakeExchangeWord(0xFF, 0xFF, 0xFFFF)};
    for (uint32_t ex : words) {
        uint8_t b[peer::kHelloSize];
        peer::EncodeHello(ex, kOwn, b);
        peer::Hello h;
        // The receiver is another user; to itself the same hello is refused.
        ASSERT_EQ(peer::ParseHello(b, sizeof b, 50001, &h), peer::HELLO_OK);
        EXPECT_EQ(h.uid, kOwn);
        EXPECT_EQ(h.exchange, ex);
        EXPECT_EQ(peer::ParseHello(b, sizeof b, kOwn, &h), peer::HELLO_OWN_UID);
    }
}

}  // namespace
