// The relay's own rules: the 30-byte leg, and the tokens that let each of
// one pair in once, for one service, within their life.
#include <gtest/gtest.h>

#include <string.h>

#include "relay_leg.h"
#include "relay_tokens.h"

namespace {

using relay::JoinResult;
using relay::Leg;
using relay::TokenTable;

const uint32_t A = 41001, B = 41002, C = 41003;
const uint16_t kService = 0x02;

struct Token {
    uint8_t b[relay::kTokenSize];
    explicit Token(uint8_t seed) {
        for (size_t i = 0; i < sizeof b; ++i) b[i] = uint8_t(seed * 31 + i);
    }
};

Leg MakeLeg(uint32_t own, uint32_t peer, uint16_t service, const Token& t) {
    Leg l;
    l.own = own;
    l.peer = peer;
    l.service = service;
    memcpy(l.token, t.b, sizeof l.token);
    return l;
}

TEST(RelayLeg, DecodesExactlyThirtyBytesThatOpenWithTheRelayWord) {
    Token t(7);
    std::vector<uint8_t> bytes;
    relay::EncodeLeg(MakeLeg(A, B, 0x20, t), bytes);
    ASSERT_EQ(bytes.size(), relay::kLegSize);
    EXPECT_EQ(memcmp(bytes.data(), "WZRK", 4), 0);
    // UIDs and service little-endian, in their order.
    EXPECT_EQ(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24, (int)A);
    EXPECT_EQ(bytes[12] | bytes[13] << 8, 0x20);

    Leg got;
    ASSERT_TRUE(relay::DecodeLeg(bytes.data(), bytes.size(), &got));
    EXPECT_EQ(got.own, A);
    EXPECT_EQ(got.peer, B);
    EXPECT_EQ(got.service, 0x20);
    EXPECT_EQ(memcmp(got.token, t.b, sizeof t.b), 0);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"one byte short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)},
        {"one byte long", [&] { auto v = bytes; v.push_back(0); return v; }()},
        {"the peer's word", [&] { auto v = bytes; v[0] = 'V'; return v; }()},
        {"nothing", {}},
    };
    for (const Case& c : bad) EXPECT_FALSE(relay::DecodeLeg(c.bytes.data(), c.bytes.size(), &got)) << c.what;
}

struct Fixture {
    TokenTable table;
    Token token{1};
    int first = 0, second = 0;   // the legs' own markers
    void* partner = nullptr;
    uint64_t deadline = 0;
    explicit Fixture(relay::Limits l = relay::Limits()) : table(l) {}
    JoinResult Join(const Leg& l, uint64_t now, void* self) { return table.Join(l, now, self, &partner, &deadline); }
};

TEST(RelayTokens, EachSideOfThePairComesOnceInEitherOrder) {
    struct Case {
        uint32_t firstOwn, firstPeer;
    } cases[] = {{A, B}, {B, A}};
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.table.Issue(A, B, kService, f.token.b, 1000));
        EXPECT_EQ(f.Join(MakeLeg(c.firstOwn, c.firstPeer, kService, f.token), 1500, &f.first), relay::JOIN_WAIT);
        EXPECT_EQ(f.deadline, 1000u + relay::Limits().lifeMs);
        // The same side again is refused; the first stays waiting.
        EXPECT_EQ(f.Join(MakeLeg(c.firstOwn, c.firstPeer, kService, f.token), 1600, &f.second), relay::JOIN_REFUSED);
        EXPECT_EQ(f.Join(MakeLeg(c.firstPeer, c.firstOwn, kService, f.token), 1700, &f.second), relay::JOIN_PAIRED);
        EXPECT_EQ(f.partner, &f.first);
        EXPECT_EQ(f.table.Pending(), 0u);
        // Used up: neither side gets in again.
        EXPECT_EQ(f.Join(MakeLeg(c.firstOwn, c.firstPeer, kService, f.token), 1800, &f.second), relay::JOIN_REFUSED);
        EXPECT_EQ(f.Join(MakeLeg(c.firstPeer, c.firstOwn, kService, f.token), 1800, &f.second), relay::JOIN_REFUSED);
        EXPECT_FALSE(f.table.Withdraw(&f.first));
    }
}

TEST(RelayTokens, ALegOfAnotherPairServiceOrTokenIsRefusedAndSpoilsNothing) {
    Token other(2);
    struct Case {
        const char* what;
        Leg leg;
    } cases[] = {
        {"a third user naming the asker", MakeLeg(C, A, kService, Token(1))},
        {"the asker naming a third user", MakeLeg(A, C, kService, Token(1))},
        {"the peer naming itself", MakeLeg(B, B, kService, Token(1))},
        {"another service", MakeLeg(B, A, 0x04, Token(1))},
        {"another token", MakeLeg(B, A, kService, other)},
    };
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.table.Issue(A, B, kService, f.token.b, 0));
        EXPECT_EQ(f.Join(c.leg, 10, &f.second), relay::JOIN_REFUSED) << c.what;
        // The pair still meets afterwards.
        EXPECT_EQ(f.Join(MakeLeg(A, B, kService, f.token), 20, &f.first), relay::JOIN_WAIT) << c.what;
        EXPECT_EQ(f.Join(MakeLeg(B, A, kService, f.token), 30, &f.second), relay::JOIN_PAIRED) << c.what;
    }
}

TEST(RelayTokens, ATokenEndsWithItsLife) {
    relay::Limits l;
    l.lifeMs = 2000;
    struct Case {
        uint64_t firstAt;
        JoinResult want;
    } cases[] = {{0, relay::JOIN_WAIT}, {1999, relay::JOIN_WAIT}, {2000, relay::JOIN_REFUSED}, {5000, relay::JOIN_REFUSED}};
    for (const Case& c : cases) {
        Fixture f(l);
        ASSERT_TRUE(f.table.Issue(A, B, kService, f.token.b, 0));
        EXPECT_EQ(f.Join(MakeLeg(A, B, kService, f.token), c.firstAt, &f.first), c.want) << c.firstAt;
    }
    // A partner that comes after the life is refused, although the first leg still waits.
    Fixture f(l);
    ASSERT_TRUE(f.table.Issue(A, B, kService, f.token.b, 0));
    ASSERT_EQ(f.Join(MakeLeg(A, B, kService, f.token), 100, &f.first), relay::JOIN_WAIT);
    EXPECT_EQ(f.Join(MakeLeg(B, A, kService, f.token), 2000, &f.second), relay::JOIN_REFUSED);
    // The waiting leg is not purged behind its back: its withdrawal still finds it.
    Token t2(3);
    ASSERT_TRUE(f.table.Issue(A, B, kService, t2.b, 9000));
    EXPECT_TRUE(f.table.Withdraw(&f.first));
    EXPECT_FALSE(f.table.Withdraw(&f.first));
}

TEST(RelayTokens, AWithdrawnLegTakesItsTokenAlong) {
    Fixture f;
    ASSERT_TRUE(f.table.Issue(A, B, kService, f.token.b, 0));
    ASSERT_EQ(f.Join(MakeLeg(B, A, kService, f.token), 10, &f.first), relay::JOIN_WAIT);
    EXPECT_TRUE(f.table.Withdraw(&f.first));
    EXPECT_EQ(f.Join(MakeLeg(A, B, kService, f.token), 20, &f.second), relay::JOIN_REFUSED);
    EXPECT_EQ(f.table.Pending(), 0u);
}

TEST(RelayTokens, PendingTokensAreBoundedInAllAndPerAsker) {
    relay::Limits l;
    l.maxPending = 5;
    l.maxPerAsker = 3;
    l.lifeMs = 1000;
    TokenTable t(l);
    uint8_t seed = 10;
    auto issue = [&](uint32_t asker, uint64_t now) { return t.Issue(asker, B, kService, Token(seed++).b, now); };
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(issue(A, 0)) << i;
    EXPECT_FALSE(issue(A, 0));        // A's share is used up
    EXPECT_TRUE(issue(C, 0));
    EXPECT_TRUE(issue(C + 1, 0));
    EXPECT_FALSE(issue(C + 2, 0));    // the table is full
    EXPECT_EQ(t.Pending(), 5u);
    // Tokens that ran out make room.
    EXPECT_TRUE(issue(A, 1000));
    EXPECT_EQ(t.Pending(), 1u);
}

}  // namespace
