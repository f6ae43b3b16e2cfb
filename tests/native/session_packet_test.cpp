// The session's own packets on the wire: their headers byte for byte as the
// sender writes them, and what sealing and opening protect.
#include <gtest/gtest.h>
#include "wire/packet_format.h"

#include <cstdio>
#include <cstring>

using namespace packet;

namespace {

// Builds session packets with Base and ComposePacket, sets the sender's bits with SetSendFlags,
// and runs them through SealPacket and OpenPacket with a ToyCipher on each side. Flags must be set
// before sealing, because the tag covers the header and a later change would make opening fail. A
// cipher keeps running positions and tag counters for each direction, so the sealing and the
// opening object must handle the same packets in the same order. Golden headers are compared
// before sealing, and CheckFrame is tested on headers alone.
std::vector<uint8_t> Hex(const char* s) {
    std::vector<uint8_t> out;
    while (*s) {
        if (*s == ' ') { ++s; continue; }
        unsigned v;
        sscanf(s, "%2x", &v);
        out.push_back((uint8_t)v);
        s += 2;
    }
    return out;
}

// A stand-in cipher with the properties that matter here: a keystream that
// continues across calls, and a tag over the data and a per-direction
// counter, so that a changed byte, a replay or a reordering fails.
class ToyCipher : public PacketCipher {
public:
    bool Encipher(uint8_t* d, size_t n) override { return Crypt(d, n, &outPos_); }
    bool Decipher(uint8_t* d, size_t n) override { return Crypt(d, n, &inPos_); }
    bool MakeTag(const uint8_t* d, size_t n, uint8_t tag[kTagSize]) override {
        Tag(d, n, outTags_++, tag);
        return true;
    }
    // The counter moves on only after a match. A packet sealed second carries a tag made with
    // counter 1 and fails against a fresh reader at 0, and a refused tag does not use up the
    // number that the right packet needs.
    bool CheckTag(const uint8_t* d, size_t n, const uint8_t tag[kTagSize]) override {
        uint8_t want[kTagSize];
        Tag(d, n, inTags_, want);
        if (memcmp(want, tag, kTagSize) != 0) return false;
        ++inTags_;
        return true;
    }

private:
    // Each byte is XORed with a value taken from its position alone: 0x9E at position 0, 0x1D at
    // 1. A second pass from the same position restores the data, so both sides must process equal
    // lengths in the same order.
    static bool Crypt(uint8_t* d, size_t n, uint64_t* pos) {
        for (size_t i = 0; i < n; ++i, ++*pos) d[i] ^= (uint8_t)(0x9E ^ (*pos * 131) ^ (*pos >> 8));
        return true;
    }
    // Both halves start from the counter and take in each data byte. Multiplying by an odd number
    // is reversible modulo 2^64, so a single changed byte is certain to end in a different a, and
    // the test that flips bytes one at a time does not depend on luck.
    static void Tag(const uint8_t* d, size_t n, uint64_t counter, uint8_t out[kTagSize]) {
        uint64_t a = 1469598103934665603ull ^ counter, b = counter * 0x9E3779B97F4A7C15ull + 7;
        for (size_t i = 0; i < n; ++i) {
            a = (a ^ d[i]) * 1099511628211ull;
            b = (b + d[i] + 1) * 0xC2B2AE3D27D4EB4Full;
        }
        memcpy(out, &a, 8);
        memcpy(out + 8, &b, 8);
    }
    uint64_t outPos_ = 0, inPos_ = 0, outTags_ = 0, inTags_ = 0;
};

// Leaves the lengths and the sequence copy unset; the golden headers expect them to be filled in
// by the time ComposePacket returns.
Header Base(uint16_t code, uint16_t flags) {
    Header h;
    h.uid = 40001;
    h.version = 0x02170000;
    h.code = code;
    h.sequence = 0x11223344;
    h.connection = 0xA0B0C0D0;
    h.requestFlags = flags;
    return h;
}

// contentLength leaves out the tag, but the body length in the header includes it: the login's 25
// bytes show up as 0x29, which is 25 + 16.
struct Golden {
    const char* name;
    uint16_t code;
    bool http, proxy, key128;
    size_t keyLength, contentLength;
    uint16_t writerFlags;   // what the logout writer adds
    const char* header;     // the 46 bytes as written, before bytes 38..45 are enciphered
};

// uid 40001, version 2.23.0, sequence 0x11223344, connection 0xA0B0C0D0.
const Golden kGolden[] = {
    {"login", CODE_LOGIN, false, false, false, 113, 25, 0,
     "565A524B 419C0000 00001702 3A00 71000000 29000000 44332211 4700 00 000000000000000000 44332211 D0C0B0A0"},
    {"login through a proxy, 128-bit", CODE_LOGIN, false, true, true, 113, 25, 0,
     "565A524B 419C0000 00001702 3A00 71000000 29000000 44332211 D700 00 000000000000000000 44332211 D0C0B0A0"},
    {"status", CODE_STATUS, false, false, false, 0, 1, 0,
     "565A524B 419C0000 00001702 3100 00000000 11000000 44332211 4600 00 000000000000000000 44332211 D0C0B0A0"},
    {"logout", CODE_LOGOUT, false, false, false, 0, 0, 0,
     "565A524B 419C0000 00001702 3200 00000000 10000000 44332211 4200 00 000000000000000000 44332211 D0C0B0A0"},
    {"logout with two conferences", CODE_LOGOUT, false, false, false, 0, 33, RF_CONFERENCES,
     "565A524B 419C0000 00001702 3200 00000000 31000000 44332211 6200 00 000000000000000000 44332211 D0C0B0A0"},
    {"keep-alive", CODE_KEEPALIVE, false, false, false, 0, 0, 0,
     "565A524B 419C0000 00001702 3B00 00000000 10000000 44332211 4600 00 000000000000000000 44332211 D0C0B0A0"},
    {"keep-alive through an HTTP proxy", CODE_KEEPALIVE, true, true, false, 0, 0, 0,
     "565A524B 419C0000 00001702 3B00 00000000 10000000 44332211 5200 00 000000000000000000 44332211 D0C0B0A0"},
};

TEST(SessionPacketGolden, HeadersAsTheSenderWritesThem) {
    for (const Golden& g : kGolden) {
        uint16_t flags = (uint16_t)(SessionPacketFlags(g.code, g.http, g.writerFlags != 0) | g.writerFlags);
        std::vector<uint8_t> key(g.keyLength, 0xAB), content(g.contentLength, 0xCD), pkt;
        ComposePacket(Base(g.code, flags), key.data(), key.size(), content.data(), content.size(), pkt);
        // A login starts with flags 0x07 and the sender's 0x40 makes 0x47. A proxy adds 0x10 and a
        // 128-bit key 0x80, which gives the 0xD7 of the second row.
        SetSendFlags(pkt.data(), g.proxy, g.key128);
        std::vector<uint8_t> want = Hex(g.header);
        ASSERT_EQ(want.size(), kHeaderSize) << g.name;
        EXPECT_EQ(std::vector<uint8_t>(pkt.begin(), pkt.begin() + kHeaderSize), want) << g.name;
        EXPECT_EQ(pkt.size(), kHeaderSize + g.keyLength + g.contentLength + kTagSize) << g.name;
    }
}

TEST(SessionPacketGolden, SessionFlagsTable) {
    EXPECT_EQ(SessionPacketFlags(CODE_LOGIN, false, false), RF_SESSION | RF_KEY_BLOCK | RF_WANT_REPLY);
    EXPECT_EQ(SessionPacketFlags(CODE_LOGIN, true, false), RF_SESSION | RF_KEY_BLOCK | RF_WANT_REPLY);
    EXPECT_EQ(SessionPacketFlags(CODE_STATUS, true, false), RF_SESSION | RF_WANT_REPLY);
    EXPECT_EQ(SessionPacketFlags(CODE_LOGOUT, false, true), RF_SESSION | RF_CONFERENCES);
    EXPECT_EQ(SessionPacketFlags(CODE_KEEPALIVE, false, false), RF_SESSION | RF_WANT_REPLY);
    // Over HTTP a keep-alive asks for no reply, so its golden flags are 0x52 and not 0x56.
    EXPECT_EQ(SessionPacketFlags(CODE_KEEPALIVE, true, false), RF_SESSION);
    EXPECT_EQ(SessionPacketFlags(17, false, false), 0);
    // The sender's bits: 0x40 always, 0x10 and 0x80 set and cleared as told.
    EXPECT_EQ(SendFlags(0x0006, false, false), 0x0046);
    EXPECT_EQ(SendFlags(0x0096, false, false), 0x0046);
    EXPECT_EQ(SendFlags(0x0006, true, true), 0x00D6);
}

// Each call moves c on by one packet, so repeated calls with the same cipher give a sequence that
// must be opened in that order.
std::vector<uint8_t> Sealed(ToyCipher& c, uint16_t code, size_t keyLength, size_t content) {
    std::vector<uint8_t> key(keyLength), body(content), pkt;
    for (size_t i = 0; i < keyLength; ++i) key[i] = (uint8_t)(i * 7);
    for (size_t i = 0; i < content; ++i) body[i] = (uint8_t)(i * 13 + 1);
    ComposePacket(Base(code, RF_SESSION | RF_WANT_REPLY), key.data(), key.size(), body.data(), body.size(), pkt);
    SetSendFlags(pkt.data(), false, false);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(SealPacket(pkt.data(), pkt.size(), c));
    return pkt;
}

TEST(SessionPacketSeal, OpensToWhatWasSealedAndHidesTheRest) {
    ToyCipher out, in;
    std::vector<uint8_t> key(113, 0x11), body(25, 0x22), plain;
    ComposePacket(Base(CODE_LOGIN, 0x0007), key.data(), key.size(), body.data(), body.size(), plain);
    SetSendFlags(plain.data(), false, false);
    // Sealing works in place, so plain is kept as the copy to compare with.
    std::vector<uint8_t> pkt = plain;
    ASSERT_TRUE(SealPacket(pkt.data(), pkt.size(), out));
    // Bytes 0..37 and the key block travel as they are; 38..45 and the body do not.
    EXPECT_TRUE(std::equal(pkt.begin(), pkt.begin() + 38, plain.begin()));
    EXPECT_TRUE(std::equal(pkt.begin() + 46, pkt.begin() + 46 + 113, plain.begin() + 46));
    EXPECT_FALSE(std::equal(pkt.begin() + 38, pkt.begin() + 46, plain.begin() + 38));
    // The key block ends at 46 + 113 = 159 and the content at 184; the 16 bytes after that are the
    // tag.
    EXPECT_FALSE(std::equal(pkt.begin() + 159, pkt.begin() + 184, plain.begin() + 159));
    ASSERT_TRUE(OpenPacket(pkt.data(), pkt.size(), in));
    EXPECT_TRUE(std::equal(pkt.begin(), pkt.end() - kTagSize, plain.begin()));
}

TEST(SessionPacketSeal, EveryChangedByteFailsTheTag) {
    ToyCipher ref;
    const std::vector<uint8_t> good = Sealed(ref, CODE_STATUS, 0, 9);
    for (size_t i = 0; i < good.size(); ++i) {
        // Each round needs fresh ciphers: a used one would seal with later counters and no longer
        // produce the bytes in good.
        ToyCipher out, in;
        std::vector<uint8_t> pkt = Sealed(out, CODE_STATUS, 0, 9);
        ASSERT_EQ(pkt, good);
        pkt[i] ^= 0x04;
        // A changed length no longer frames the buffer; anything else fails the tag.
        EXPECT_FALSE(OpenPacket(pkt.data(), pkt.size(), in)) << i;
    }
}

TEST(SessionPacketSeal, ReplayedReorderedAndPlainPacketsFail) {
    ToyCipher out, in;
    std::vector<uint8_t> first = Sealed(out, CODE_STATUS, 0, 1);
    std::vector<uint8_t> second = Sealed(out, CODE_KEEPALIVE, 0, 0);
    std::vector<uint8_t> third = Sealed(out, CODE_STATUS, 0, 1);
    {
        // Each block opens with its own copy of in, which has seen no packet, so one block cannot
        // move another's counters.
        ToyCipher reader = in;
        std::vector<uint8_t> a = first, b = first;
        EXPECT_TRUE(OpenPacket(a.data(), a.size(), reader));
        EXPECT_FALSE(OpenPacket(b.data(), b.size(), reader));   // the same packet again
    }
    {
        ToyCipher reader = in;
        std::vector<uint8_t> b = second;
        EXPECT_FALSE(OpenPacket(b.data(), b.size(), reader));   // the second before the first
    }
    {
        ToyCipher reader = in;
        // After the first two, third would be next in turn and open, so the plain mark alone gets
        // it refused.
        std::vector<uint8_t> a = first, b = second, c = third;
        EXPECT_TRUE(OpenPacket(a.data(), a.size(), reader));
        EXPECT_TRUE(OpenPacket(b.data(), b.size(), reader));
        c[28] |= PF_PLAIN;   // marked plain: refused before any check
        EXPECT_FALSE(OpenPacket(c.data(), c.size(), reader));
    }
}

TEST(SessionPacketSeal, BuffersThatDoNotMatchTheirHeaderAreRefused) {
    ToyCipher c;
    std::vector<uint8_t> pkt = Sealed(c, CODE_STATUS, 0, 4);
    EXPECT_FALSE(SealPacket(pkt.data(), pkt.size() - 1, c));
    EXPECT_FALSE(OpenPacket(pkt.data(), pkt.size() + 0 - 1, c));
    // The buffer is exactly as long as its header says, 46 bytes and nothing after, so it is
    // refused for the missing tag and not for a wrong length.
    std::vector<uint8_t> tagless(kHeaderSize);
    Header h = Base(CODE_STATUS, 0);
    EncodeHeader(h, tagless.data());   // body length 0: no room for a tag
    EXPECT_FALSE(SealPacket(tagless.data(), tagless.size(), c));
    EXPECT_FALSE(OpenPacket(tagless.data(), tagless.size(), c));
    EXPECT_FALSE(OpenPacket(nullptr, 0, c));
}

// The body length counts the tag, so 16 is the least that passes. The largest body fills
// kMaxPacket together with the header. 0xFFFFFFF0 plus the 46 header bytes would wrap to 30 in 32
// bits, so the sum has to be taken wider.
TEST(SessionPacketFrame, ChecksOnAReceivedHeader) {
    struct Case {
        const char* name;
        uint32_t key, body;
        uint8_t replyFlags;
        int poke;   // a reserved byte to set, or -1
        FrameCheck want;
    } cases[] = {
        {"a reply", 0, 24, 0, -1, FRAME_OK},
        {"the login's answer", 65, 40, 0, -1, FRAME_OK},
        {"empty body, tag only", 0, 16, 0, -1, FRAME_OK},
        {"no room for the tag", 0, 15, 0, -1, FRAME_NO_TAG},
        {"nothing at all", 0, 0, 0, -1, FRAME_NO_TAG},
        {"plain", 0, 24, PF_PLAIN, -1, FRAME_PLAIN},
        {"largest", 0, (uint32_t)(kMaxPacket - kHeaderSize), 0, -1, FRAME_OK},
        {"one over", 0, (uint32_t)(kMaxPacket - kHeaderSize + 1), 0, -1, FRAME_TOO_LONG},
        {"huge body", 0, 0xFFFFFFF0u, 0, -1, FRAME_TOO_LONG},
        {"key block over its bound", (uint32_t)kMaxKeyBlock + 1, 16, 0, -1, FRAME_TOO_LONG},
        {"huge key block", 0xFFFFFFFFu, 16, 0, -1, FRAME_TOO_LONG},
        {"a reserved byte set", 0, 24, 0, 33, FRAME_BAD_HEADER},
    };
    for (const Case& c : cases) {
        Header h = Base(CODE_STATUS, RF_SESSION);
        h.keyLength = c.key;
        h.bodyLength = c.body;
        h.replyFlags = c.replyFlags;
        uint8_t raw[kHeaderSize];
        EncodeHeader(h, raw);
        // Set after encoding, because EncodeHeader writes the reserved bytes as zero.
        if (c.poke >= 0) raw[c.poke] = 1;
        Header got;
        EXPECT_EQ(CheckFrame(raw, &got), c.want) << c.name;
        if (c.want == FRAME_OK) EXPECT_EQ(PacketLength(got), kHeaderSize + c.key + c.body) << c.name;
    }
}

}  // namespace
