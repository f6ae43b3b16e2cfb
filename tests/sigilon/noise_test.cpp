// The IK handshake: agreement, its wiring, and every tampered message refused.
#include <gtest/gtest.h>

#include "hex.h"
#include "sigilon_blob.h"
#include "sigilon_core.h"
#include "sigilon_keycache.h"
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
    bool keep = false;   // the static-static DH kept between handshakes
    std::unique_ptr<sig::NoiseIK> initiator(const uint8_t* responder_pub = nullptr,
                                            const char* prologue = kPrologue) {
        auto n = std::make_unique<sig::NoiseIK>(sig::NoiseIK::kInitiator, prologue, std::strlen(prologue));
        n->set_static(is.x_priv, is.x_pub, keep);
        n->set_remote_static(responder_pub ? responder_pub : rs.x_pub);
        return n;
    }
    std::unique_ptr<sig::NoiseIK> responder(const char* prologue = kPrologue) {
        auto n = std::make_unique<sig::NoiseIK>(sig::NoiseIK::kResponder, prologue, std::strlen(prologue));
        n->set_static(rs.x_priv, rs.x_pub, keep);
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

// Both sides' keys after a whole exchange agree.
void expect_agreement(sig::NoiseIK& i, sig::NoiseIK& r, const char* what) {
    uint8_t a[32], b[32], c[32], d[32];
    ASSERT_TRUE(i.split(a, b)) << what;
    ASSERT_TRUE(r.split(c, d)) << what;
    EXPECT_EQ(tohex(a, 32), tohex(c, 32)) << what;
    EXPECT_EQ(tohex(b, 32), tohex(d, 32)) << what;
}

// Keys made ahead serve one handshake each: no two handshakes send the same
// ephemeral key, the cache holds none once they are taken, and both sides
// still agree (the kept static DH included).
TEST(Noise, SpareEphemeralsAreUsedOnce) {
    Parties p;
    p.keep = true;
    std::vector<std::string> seen;
    for (int k = 0; k < 4; k++) {
        sig::spare_make();
        EXPECT_EQ(sig::spare_count(), 2u);
        auto i = p.initiator();
        auto r = p.responder();
        ASSERT_TRUE(r->make_ephemeral());
        Exchange x = run(*i, *r);
        ASSERT_TRUE(x.ok2);
        EXPECT_EQ(sig::spare_count(), 0u);
        expect_agreement(*i, *r, "spares");
        seen.push_back(tohex(x.m1.data(), 32));   // the initiator's e
        seen.push_back(tohex(x.m2.data(), 32));   // the responder's e
    }
    for (size_t a = 0; a < seen.size(); a++)
        for (size_t b = a + 1; b < seen.size(); b++) EXPECT_NE(seen[a], seen[b]) << a << " " << b;
}

// A kept static DH is found under both public keys only, is the right one
// for each pair, and goes when the private key's pair goes or the store is
// cleared.
TEST(Noise, KeptStaticDhBelongsToItsPairAndGoesWithIt) {
    sig::KeyPair remote, other;
    ASSERT_TRUE(sig::generate_keypair(remote));
    ASSERT_TRUE(sig::generate_keypair(other));
    uint8_t pub[32];
    {
        sig::KeyPair own;
        ASSERT_TRUE(sig::generate_keypair(own));
        std::memcpy(pub, own.x_pub, 32);
        uint8_t first[32], again[32], want[32];
        ASSERT_TRUE(sig::static_dh(own.x_priv, own.x_pub, remote.x_pub, first));
        ASSERT_TRUE(sig::x25519(own.x_priv, remote.x_pub, want));
        EXPECT_EQ(tohex(first, 32), tohex(want, 32));
        EXPECT_TRUE(sig::static_dh_kept(own.x_pub, remote.x_pub));
        EXPECT_FALSE(sig::static_dh_kept(remote.x_pub, own.x_pub));
        EXPECT_FALSE(sig::static_dh_kept(own.x_pub, other.x_pub));
        ASSERT_TRUE(sig::static_dh(own.x_priv, own.x_pub, remote.x_pub, again));
        EXPECT_EQ(tohex(again, 32), tohex(want, 32));
        // Another pair with the same remote key gets its own result.
        ASSERT_TRUE(sig::static_dh(other.x_priv, other.x_pub, remote.x_pub, again));
        ASSERT_TRUE(sig::x25519(other.x_priv, remote.x_pub, want));
        EXPECT_EQ(tohex(again, 32), tohex(want, 32));
    }
    EXPECT_FALSE(sig::static_dh_kept(pub, remote.x_pub));   // gone with the pair
    EXPECT_TRUE(sig::static_dh_kept(other.x_pub, remote.x_pub));
    sig::spare_make();
    sig::key_cache_clear();
    EXPECT_FALSE(sig::static_dh_kept(other.x_pub, remote.x_pub));
    EXPECT_EQ(sig::spare_count(), 0u);
}

// A handshake that does not ask to keep the static DH keeps nothing.
TEST(Noise, StaticDhIsKeptOnlyWhenAsked) {
    for (bool keep : {false, true}) {
        Parties p;
        p.keep = keep;
        auto i = p.initiator();
        auto r = p.responder();
        Exchange x = run(*i, *r);
        ASSERT_TRUE(x.ok2);
        expect_agreement(*i, *r, keep ? "kept" : "not kept");
        EXPECT_EQ(sig::static_dh_kept(p.is.x_pub, p.rs.x_pub), keep);
        EXPECT_EQ(sig::static_dh_kept(p.rs.x_pub, p.is.x_pub), keep);
    }
}

// The responder's se worked out before message 1 counts only when message 1
// brings the key expected; another caller still gets a correct message 2.
TEST(Noise, ExpectedInitiatorKeyOnlyShortensTheWork) {
    Parties p;
    p.keep = true;
    sig::KeyPair other;
    ASSERT_TRUE(sig::generate_keypair(other));
    struct Row {
        const char* what;
        const uint8_t* expected;
    } rows[] = {{"the initiator's key", p.is.x_pub}, {"another key", other.x_pub}};
    for (const Row& row : rows) {
        auto i = p.initiator();
        auto r = p.responder();
        ASSERT_TRUE(r->expect_remote_static(row.expected)) << row.what;
        Exchange x = run(*i, *r);
        ASSERT_TRUE(x.ok2) << row.what;
        expect_agreement(*i, *r, row.what);
    }
}

}  // namespace
