// The IK handshake: agreement, its wiring, and every tampered message refused.
#include <gtest/gtest.h>

#include "hex.h"
#include "sigilon_blob.h"
#include "sigilon_core.h"
#include "sigilon_noise.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

const char kPrologue[] = "test prologue";

struct Parties {
    sig::KeyPair is, rs;   // initiator's and responder's static keys
    Parties() {
        EXPECT_TRUE(sig::generate_keypair(is));
        EXPECT_TRUE(sig::generate_keypair(rs));
    }
    std::unique_ptr<sig::NoiseIK> initiator(const uint8_t* responder_pub = nullptr,
                                            const char* prologue = kPrologue) {
        auto n = std::make_unique<sig::NoiseIK>(sig::NoiseIK::kInitiator, prologue, std::strlen(prologue));
        n->set_static(is.x_priv, is.x_pub);
        n->set_remote_static(responder_pub ? responder_pub : rs.x_pub);
        return n;
    }
    std::unique_ptr<sig::NoiseIK> responder(const char* prologue = kPrologue) {
        auto n = std::make_unique<sig::NoiseIK>(sig::NoiseIK::kResponder, prologue, std::strlen(prologue));
        n->set_static(rs.x_priv, rs.x_pub);
        return n;
    }
};

struct Exchange {
    std::vector<uint8_t> m1, m2;
    bool ok1 = false, ok2 = false;
};

Exchange run(sig::NoiseIK& i, sig::NoiseIK& r, const std::string& p1 = "hello", const std::string& p2 = "world") {
    Exchange x;
    x.m1.resize(sig::kNoiseMsg1Overhead + p1.size());
    x.m2.resize(sig::kNoiseMsg2Overhead + p2.size());
    size_t n = 0;
    uint8_t pl[sig::kNoiseMaxPayload];
    size_t pn = 0;
    if (!i.write_message1(p1.data(), p1.size(), x.m1.data(), &n)) return x;
    x.ok1 = r.read_message1(x.m1.data(), n, pl, &pn) && std::string((char*)pl, pn) == p1;
    if (!x.ok1) return x;
    if (!r.write_message2(p2.data(), p2.size(), x.m2.data(), &n)) return x;
    x.ok2 = i.read_message2(x.m2.data(), n, pl, &pn) && std::string((char*)pl, pn) == p2;
    return x;
}

TEST(Noise, BothSidesAgree) {
    Parties p;
    auto i = p.initiator();
    auto r = p.responder();
    Exchange x = run(*i, *r);
    ASSERT_TRUE(x.ok1);
    ASSERT_TRUE(x.ok2);
    // The responder learned who the initiator is.
    EXPECT_EQ(0, std::memcmp(r->remote_static(), p.is.x_pub, 32));
    EXPECT_EQ(0, std::memcmp(i->handshake_hash(), r->handshake_hash(), 32));
    uint8_t a1[32], a2[32], b1[32], b2[32];
    ASSERT_TRUE(i->split(a1, a2));
    ASSERT_TRUE(r->split(b1, b2));
    EXPECT_EQ(0, std::memcmp(a1, b1, 32));
    EXPECT_EQ(0, std::memcmp(a2, b2, 32));
    EXPECT_NE(0, std::memcmp(a1, a2, 32));
    uint8_t c1[32], c2[32];
    ASSERT_TRUE(i->confirmation(c1));
    ASSERT_TRUE(r->confirmation(c2));
    EXPECT_EQ(0, std::memcmp(c1, c2, 32));
}

TEST(Noise, FreshEphemeralsGiveFreshKeys) {
    Parties p;
    auto i1 = p.initiator(); auto r1 = p.responder();
    auto i2 = p.initiator(); auto r2 = p.responder();
    ASSERT_TRUE(run(*i1, *r1).ok2);
    ASSERT_TRUE(run(*i2, *r2).ok2);
    uint8_t a[32], b[32], c[32], d[32];
    i1->split(a, b);
    i2->split(c, d);
    EXPECT_NE(0, std::memcmp(a, c, 32));
}

// Message 1 opens with the ephemeral public key in the clear: with RFC 7748's
// Alice key as the ephemeral, it is Alice's public key.
TEST(Noise, FirstMessageCarriesTheEphemeralKey) {
    Parties p;
    auto i = p.initiator();
    auto e = unhex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    i->set_ephemeral(e.data());
    uint8_t m1[sig::kNoiseMsg1Overhead];
    size_t n = 0;
    ASSERT_TRUE(i->write_message1(nullptr, 0, m1, &n));
    EXPECT_EQ(n, sig::kNoiseMsg1Overhead);
    EXPECT_EQ(tohex(m1, 32), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    // The initiator's static key is not in the clear.
    for (size_t off = 0; off + 32 <= n; off++) EXPECT_NE(0, std::memcmp(m1 + off, p.is.x_pub, 32));
}

TEST(Noise, AnyFlippedBitInMessage1IsRefused) {
    Parties p;
    for (size_t bit = 0; bit < (sig::kNoiseMsg1Overhead + 5) * 8; bit += 7) {
        auto i = p.initiator();
        auto r = p.responder();
        uint8_t m1[sig::kNoiseMsg1Overhead + 5], pl[64];
        size_t n = 0, pn = 0;
        ASSERT_TRUE(i->write_message1("hello", 5, m1, &n));
        m1[bit / 8] ^= uint8_t(1 << (bit % 8));
        EXPECT_FALSE(r->read_message1(m1, n, pl, &pn)) << bit;
    }
}

TEST(Noise, AnyFlippedBitInMessage2IsRefused) {
    Parties p;
    for (size_t bit = 0; bit < (sig::kNoiseMsg2Overhead + 5) * 8; bit += 5) {
        auto i = p.initiator();
        auto r = p.responder();
        uint8_t m1[sig::kNoiseMsg1Overhead + 5], m2[sig::kNoiseMsg2Overhead + 5], pl[64];
        size_t n1 = 0, n2 = 0, pn = 0;
        ASSERT_TRUE(i->write_message1("hello", 5, m1, &n1));
        ASSERT_TRUE(r->read_message1(m1, n1, pl, &pn));
        ASSERT_TRUE(r->write_message2("world", 5, m2, &n2));
        m2[bit / 8] ^= uint8_t(1 << (bit % 8));
        EXPECT_FALSE(i->read_message2(m2, n2, pl, &pn)) << bit;
        uint8_t k1[32], k2[32];
        EXPECT_FALSE(i->split(k1, k2));
    }
}

TEST(Noise, WrongResponderKeyFails) {
    Parties p;
    sig::KeyPair other;
    ASSERT_TRUE(sig::generate_keypair(other));
    auto i = p.initiator(other.x_pub);   // the initiator holds a stale key
    auto r = p.responder();
    Exchange x = run(*i, *r);
    EXPECT_FALSE(x.ok1);
}

TEST(Noise, DifferentProloguesFail) {
    Parties p;
    auto i = p.initiator(nullptr, "uid 10001");
    auto r = p.responder("uid 10002");
    EXPECT_FALSE(run(*i, *r).ok1);
}

TEST(Noise, TruncatedAndOversizedMessagesAreRefused) {
    Parties p;
    auto i = p.initiator();
    uint8_t m1[sig::kNoiseMsg1Overhead + 5], pl[sig::kNoiseMaxPayload];
    size_t n = 0, pn = 0;
    ASSERT_TRUE(i->write_message1("hello", 5, m1, &n));
    for (size_t len : {size_t(0), size_t(31), size_t(95), n - 1}) {
        auto r = p.responder();
        EXPECT_FALSE(r->read_message1(m1, len, pl, &pn)) << len;
    }
    std::vector<uint8_t> big(sig::kNoiseMsg1Overhead + sig::kNoiseMaxPayload + 1);
    auto r = p.responder();
    EXPECT_FALSE(r->read_message1(big.data(), big.size(), pl, &pn));
}

TEST(Noise, EarlyKeyMatchesAfterMessage1) {
    Parties p;
    auto i = p.initiator();
    auto r = p.responder();
    uint8_t m1[sig::kNoiseMsg1Overhead], pl[8];
    size_t n = 0, pn = 0;
    uint8_t a[32], b[32];
    EXPECT_FALSE(i->early_key(a));
    ASSERT_TRUE(i->write_message1(nullptr, 0, m1, &n));
    ASSERT_TRUE(r->read_message1(m1, n, pl, &pn));
    ASSERT_TRUE(i->early_key(a));
    ASSERT_TRUE(r->early_key(b));
    EXPECT_EQ(0, std::memcmp(a, b, 32));
}

}  // namespace
