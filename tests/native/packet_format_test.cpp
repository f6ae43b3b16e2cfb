// The server packet's header and the session bodies, byte for byte.
#include <gtest/gtest.h>
#include "wire/packet_format.h"

using namespace packet;

namespace {

// Checks the packet encoders and decoders against bytes written out by hand, which Hex builds from
// pairs of digits. The header, login and callback encodings are compared with such literals before
// they are decoded again, so a mistake shared by an encoder and its decoder cannot cancel out. The
// body tests also cut or lengthen buffers to pin what each decoder does with a wrong length.
std::vector<uint8_t> Hex(const char* s) {
    std::vector<uint8_t> out;
    for (; s[0] && s[1]; s += 2) {
        while (*s == ' ') ++s;
        unsigned v;
        sscanf(s, "%2x", &v);
        out.push_back((uint8_t)v);
    }
    return out;
}

TEST(PacketHeader, GoldenBytes) {
    Header h;
    h.uid = 0x00009C41;       // 40001
    h.version = 0x02170000;
    h.code = CODE_KEEPALIVE;
    h.keyLength = 0;
    h.bodyLength = 16;
    h.sequence = 0x11223344;
    h.requestFlags = RF_SESSION | RF_WANT_REPLY | RF_ALWAYS;
    h.replyFlags = 0;
    h.sequenceCopy = 0x11223344;
    h.connection = 0xA0B0C0D0;
    uint8_t out[kHeaderSize];
    EncodeHeader(h, out);
    // The literals follow the fields in order, low byte first: uid 40001 is 0x9C41 and travels as
    // 41 9C 00 00. The reply flags are byte 28, nine reserved zero bytes fill 29 to 37, and the
    // sequence copy and connection end the 46 bytes.
    std::vector<uint8_t> want = Hex(
        "565A524B" "419C0000" "00001702" "3B00" "00000000" "10000000" "44332211" "4600" "00"
        "000000000000000000" "44332211" "D0C0B0A0");
    ASSERT_EQ(want.size(), kHeaderSize);
    EXPECT_EQ(std::vector<uint8_t>(out, out + kHeaderSize), want);

    Header back;
    ASSERT_TRUE(DecodeHeader(out, &back));
    EXPECT_EQ(back.uid, h.uid);
    EXPECT_EQ(back.code, h.code);
    EXPECT_EQ(back.bodyLength, 16u);
    EXPECT_EQ(back.sequence, back.sequenceCopy);
    EXPECT_EQ(back.connection, h.connection);
    EXPECT_EQ(back.requestFlags, 0x0046);
}

TEST(PacketHeader, RefusesWrongMagicAndReservedBytes) {
    Header h;
    uint8_t out[kHeaderSize];
    EncodeHeader(h, out);
    Header back;
    // Bytes 0 and 3 are the ends of the magic; 29, 33 and 37 are the first, middle and last
    // reserved bytes.
    for (size_t i : {0u, 3u, 29u, 33u, 37u}) {
        uint8_t bad[kHeaderSize];
        memcpy(bad, out, kHeaderSize);
        bad[i] ^= 0x01;
        EXPECT_FALSE(DecodeHeader(bad, &back)) << i;
    }
}

TEST(PacketHeader, Limit) {
    EXPECT_FALSE(TooLong(0, kMaxPacket - kHeaderSize));
    EXPECT_TRUE(TooLong(0, kMaxPacket - kHeaderSize + 1));
    EXPECT_TRUE(TooLong(100, kMaxPacket - kHeaderSize - 99));
    // 0xFFFFFFFF + 1 is 0 in 32 bits, so the lengths have to be added in a wider type or this pair
    // would pass.
    EXPECT_TRUE(TooLong(0xFFFFFFFFu, 1));
    EXPECT_TRUE(TooLong(1, 0xFFFFFFFFu));
}

TEST(PacketHeader, CountersSkipAllOnes) {
    EXPECT_EQ(NextCounter(0), 1u);
    EXPECT_EQ(NextCounter(0xFFFFFFFDu), 0xFFFFFFFEu);
    // 0xFFFFFFFF is left out of the cycle, so 0xFFFFFFFE steps straight to 0.
    EXPECT_EQ(NextCounter(0xFFFFFFFEu), 0u);
    EXPECT_EQ(NextCounter(0xFFFFFFFFu), 0u);
}

TEST(SessionBodies, Login) {
    LoginBody b;
    b.status = 1;
    for (int i = 0; i < 16; ++i) b.listenAddr[i] = (uint8_t)(0xA0 + i);
    b.proxyFlags = 0x0005;
    b.sessionFlags = 0x0004;
    b.localIp = 0x0100007F;
    std::vector<uint8_t> out;
    EncodeLogin(b, out);
    EXPECT_EQ(out, Hex("01" "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF" "0500" "0400" "7F000001"));
    LoginBody back;
    ASSERT_TRUE(DecodeLogin(out.data(), out.size(), &back));
    EXPECT_EQ(back.localIp, b.localIp);
    // The fields take 1 + 16 + 2 + 2 + 4 = 25 bytes and the decoder wants exactly that: 24 and 26
    // both fail.
    EXPECT_FALSE(DecodeLogin(out.data(), 24, &back));
    out.push_back(0);
    EXPECT_FALSE(DecodeLogin(out.data(), out.size(), &back));
}

TEST(SessionBodies, Logout) {
    std::vector<uint8_t> out;
    EncodeLogout({}, out);
    EXPECT_TRUE(out.empty());
    // The count is a single byte, so only 255 of the 300 ids are written and the body is 1 + 255 *
    // 16 = 4081 bytes. An empty list writes no count at all.
    std::vector<std::vector<uint8_t>> ids(300, std::vector<uint8_t>(16, 0x5A));
    EncodeLogout(ids, out);
    ASSERT_EQ(out.size(), 1u + 255 * 16);
    EXPECT_EQ(out[0], 255);
}

// interval, url and rest matter only when ok is true; rest is the offset of the first byte the
// decoder did not use.
struct StatusCase {
    const char* what;
    std::vector<uint8_t> body;
    bool ok;
    uint32_t interval;
    std::string url;
    size_t rest;
};

TEST(StatusReply, Table) {
    // In the upgrade row, 8 bytes of interval and flags, a length byte, 3 of url and 4 of size
    // lead to offset 16, where the extra AA is left over. Without the upgrade flag the decoder
    // stops at 8.
    const StatusCase cases[] = {
        {"seven bytes", Hex("30750000000000"), false, 0, "", 0},
        {"plain", Hex("30750000" "06000000"), true, 30000, "", 8},
        {"zero interval clamped", Hex("00000000" "00000000"), true, kMinKeepAlive, "", 8},
        {"huge interval clamped", Hex("FFFFFFFF" "00000000"), true, kMaxKeepAlive, "", 8},
        {"upgrade", Hex("30750000" "01000000" "03" "616263" "10270000" "AA"), true, 30000, "abc", 16},
        {"upgrade url cut", Hex("30750000" "01000000" "05" "616263"), false, 0, "", 0},
        {"upgrade size cut", Hex("30750000" "01000000" "03" "616263" "1027"), false, 0, "", 0},
        {"upgrade no length", Hex("30750000" "01000000"), false, 0, "", 0},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        StatusReply r;
        bool ok = DecodeStatusReply(c.body.data(), c.body.size(), &r);
        EXPECT_EQ(ok, c.ok);
        if (!ok || !c.ok) continue;
        EXPECT_EQ(r.interval, c.interval);
        EXPECT_EQ(r.url, c.url);
        EXPECT_EQ(r.restOffset, c.rest);
    }
    std::vector<uint8_t> out;
    std::string url = "http://127.0.0.1/setup.exe";
    // SF_UPGRADE is not passed in; giving a url is enough for the encoder to set it.
    EncodeStatusReply(60000, SF_RELAY_FILES, &url, 12345, out);
    StatusReply r;
    ASSERT_TRUE(DecodeStatusReply(out.data(), out.size(), &r));
    EXPECT_TRUE(r.upgrade);
    EXPECT_EQ(r.url, url);
    EXPECT_EQ(r.upgradeSize, 12345u);
    EXPECT_EQ(r.flags, SF_RELAY_FILES | SF_UPGRADE);
}

TEST(RelayedStreams, RoundTripAndShortBodies) {
    CallbackStream cb{40001, 5555};
    std::vector<uint8_t> out;
    EncodeCallbackStream(cb, out);
    EXPECT_EQ(out, Hex("419C0000" "B315"));
    CallbackStream cb2;
    ASSERT_TRUE(DecodeCallbackStream(out.data(), out.size(), &cb2));
    EXPECT_EQ(cb2.port, 5555);
    EXPECT_FALSE(DecodeCallbackStream(out.data(), 5, &cb2));

    RelayStream rs;
    rs.uid = 7;
    rs.service = 2;
    for (int i = 0; i < 16; ++i) rs.token[i] = (uint8_t)i;
    out.clear();
    EncodeRelayStream(rs, out);
    ASSERT_EQ(out.size(), 22u);
    RelayStream rs2;
    ASSERT_TRUE(DecodeRelayStream(out.data(), out.size(), &rs2));
    EXPECT_EQ(memcmp(rs2.token, rs.token, 16), 0);
    EXPECT_FALSE(DecodeRelayStream(out.data(), 21, &rs2));
}

}  // namespace
