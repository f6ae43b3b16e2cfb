// Traffic keys: records, keystream, tags and datagrams between two mirrored sides.
#include <gtest/gtest.h>

#include "sigilon_core.h"
#include "sigilon_session.h"

#include <cstring>
#include <vector>

namespace {

struct Pair {
    sig::Session a, b;   // a's out is b's in and back
    Pair() {
        uint8_t x[32], y[32];
        sig::random_bytes(x, 32);
        sig::random_bytes(y, 32);
        a.install(x, y);
        b.install(y, x);
    }
};

struct Record { uint8_t aad[4]; std::vector<uint8_t> body; uint8_t tag[16]; };

Record seal(sig::Direction& d, const std::string& text) {
    Record r;
    uint32_t n = uint32_t(text.size());
    std::memcpy(r.aad, &n, 4);
    r.body.assign(text.begin(), text.end());
    EXPECT_TRUE(d.seal_record(r.aad, 4, r.body.data(), r.body.size(), r.body.data(), r.tag));
    return r;
}

bool open(sig::Direction& d, const Record& r, std::string* text = nullptr) {
    std::vector<uint8_t> out(r.body.size());
    bool ok = d.open_record(r.aad, 4, r.body.data(), r.body.size(), out.data(), r.tag);
    if (ok && text) text->assign(out.begin(), out.end());
    return ok;
}

TEST(Session, RecordsPassInOrder) {
    Pair p;
    std::string t;
    for (const char* s : {"first", "", "third record"}) {
        Record r = seal(p.a.out, s);
        ASSERT_TRUE(open(p.b.in, r, &t));
        EXPECT_EQ(t, s);
    }
    Record back = seal(p.b.out, "reply");
    ASSERT_TRUE(open(p.a.in, back, &t));
    EXPECT_EQ(t, "reply");
}

TEST(Session, FlippedBitBreaksTheDirection) {
    for (int part = 0; part < 3; part++) {
        Pair p;
        Record r = seal(p.a.out, "sixteen byte msg");
        Record next = seal(p.a.out, "after");
        if (part == 0) r.body[3] ^= 0x04;
        if (part == 1) r.aad[0] ^= 0x01;
        if (part == 2) r.tag[15] ^= 0x80;
        EXPECT_FALSE(open(p.b.in, r)) << part;
        EXPECT_TRUE(p.b.in.broken());
        // Nothing passes after a forged record, not even a good one.
        EXPECT_FALSE(open(p.b.in, next)) << part;
    }
}

TEST(Session, ReplayedOrReorderedRecordIsRefused) {
    {
        Pair p;
        Record r1 = seal(p.a.out, "one");
        ASSERT_TRUE(open(p.b.in, r1));
        EXPECT_FALSE(open(p.b.in, r1));   // replay
    }
    {
        Pair p;
        Record r1 = seal(p.a.out, "one");
        Record r2 = seal(p.a.out, "two");
        EXPECT_FALSE(open(p.b.in, r2));   // reorder
        (void)r1;
    }
    {
        Pair p;   // a record of the other direction does not open here
        Record r = seal(p.b.out, "mine");
        EXPECT_FALSE(open(p.b.in, r));
    }
}

TEST(Session, KeystreamContinuesAcrossCalls) {
    Pair p;
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7);
    std::vector<uint8_t> whole = data;
    ASSERT_TRUE(p.a.out.crypt(whole.data(), whole.size()));
    EXPECT_NE(whole, data);

    // The receiver deciphers with other boundaries than the sender used.
    std::vector<uint8_t> recv = whole;
    size_t cuts[] = {1, 15, 16, 17, 200, 351, 400};
    size_t pos = 0;
    for (size_t c : cuts) {
        ASSERT_TRUE(p.b.in.crypt(recv.data() + pos, c));
        pos += c;
    }
    EXPECT_EQ(recv, data);

    // The sending keystream went on: the same bytes again encipher differently.
    std::vector<uint8_t> again = data;
    ASSERT_TRUE(p.a.out.crypt(again.data(), again.size()));
    EXPECT_NE(again, whole);
}

TEST(Session, DirectionsHaveDistinctKeystreams) {
    Pair p;
    uint8_t x[64] = {}, y[64] = {};
    ASSERT_TRUE(p.a.out.crypt(x, 64));
    ASSERT_TRUE(p.b.out.crypt(y, 64));
    EXPECT_NE(0, std::memcmp(x, y, 64));
}

TEST(Session, TagsRefuseReplayAndChange) {
    Pair p;
    const char pkt[] = "packet header and body";
    uint8_t t1[16], t2[16];
    p.a.out.make_tag(pkt, sizeof pkt, t1);
    p.a.out.make_tag(pkt, sizeof pkt, t2);
    EXPECT_NE(0, std::memcmp(t1, t2, 16));   // the counter is in the tag
    EXPECT_TRUE(p.b.in.check_tag(pkt, sizeof pkt, t1));
    EXPECT_FALSE(p.b.in.check_tag(pkt, sizeof pkt, t1));   // replayed
    Pair q;
    q.a.out.make_tag(pkt, sizeof pkt, t1);
    char changed[sizeof pkt];
    std::memcpy(changed, pkt, sizeof pkt);
    changed[5] ^= 1;
    EXPECT_FALSE(q.b.in.check_tag(changed, sizeof changed, t1));
}

TEST(Session, DatagramsSurviveLossAndReorderButNotReplay) {
    Pair p;
    std::vector<std::vector<uint8_t>> sent;
    for (int i = 0; i < 5; i++) {
        uint8_t payload[3] = {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)};
        std::vector<uint8_t> d(3 + sig::kDatagramOverhead);
        ASSERT_TRUE(p.a.out.seal_datagram(payload, 3, d.data()));
        sent.push_back(d);
    }
    uint8_t out[64];
    size_t n = 0;
    // 0 lost; 2, 1, 4 arrive out of order; 2 again is a replay; 3 late but new.
    int order[] = {2, 1, 4, 2, 3};
    bool want[] = {true, true, true, false, true};
    for (int i = 0; i < 5; i++) {
        auto& d = sent[order[i]];
        EXPECT_EQ(p.b.in.open_datagram(d.data(), d.size(), out, &n), want[i]) << i;
        if (want[i]) {
            EXPECT_EQ(n, 3u);
            EXPECT_EQ(out[0], order[i]);
        }
    }
    auto bad = sent[0];
    bad[10] ^= 1;
    EXPECT_FALSE(p.b.in.open_datagram(bad.data(), bad.size(), out, &n));
}

TEST(Session, MediaSecretGivesMirroredDirections) {
    uint8_t secret[32];
    sig::random_bytes(secret, 32);
    sig::Session maker, taker;
    sig::install_shared(maker, secret, true);
    sig::install_shared(taker, secret, false);
    uint8_t d[20] = "media frame bytes";
    uint8_t orig[20];
    std::memcpy(orig, d, 20);
    ASSERT_TRUE(taker.out.crypt(d, 20));
    ASSERT_TRUE(maker.in.crypt(d, 20));
    EXPECT_EQ(0, std::memcmp(d, orig, 20));
    ASSERT_TRUE(maker.out.crypt(d, 20));
    ASSERT_TRUE(taker.in.crypt(d, 20));
    EXPECT_EQ(0, std::memcmp(d, orig, 20));
}

}  // namespace
