// The byte layout of stream items, encrypted frames and proxy messages, natively.
#include <gtest/gtest.h>

#include "proxy_codec.h"
#include "record_codec.h"
#include "sigilon_core.h"
#include "stream_codec.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int b : v) out.push_back(uint8_t(b));
    return out;
}

TEST(StreamCodec, ItemsAreFixedWidthLittleEndian) {
    std::vector<uint8_t> v;
    tether::VectorSink out(v);
    tether::put_u8(out, 0xAB);
    tether::put_u16(out, 0x1234);
    tether::put_u32(out, 0xDEADBEEF);
    tether::put_text(out, "hi", 2);
    tether::put_text(out, "", 0);
    EXPECT_EQ(v, bytes({0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 2, 0, 0, 0, 'h', 'i', 0, 0, 0, 0, 0, 0}));

    tether::BufferSource in(v.data(), v.size());
    EXPECT_EQ(tether::get_u8(in), 0xAB);
    EXPECT_EQ(tether::get_u16(in), 0x1234);
    EXPECT_EQ(tether::get_u32(in), 0xDEADBEEFu);
    std::string s;
    tether::get_text(in, 100, s);
    EXPECT_EQ(s, "hi");
    tether::get_text(in, 100, s);
    EXPECT_EQ(s, "");
    EXPECT_EQ(in.left(), 0u);
}

TEST(StreamCodec, TextKeepsEmbeddedZeros) {
    std::vector<uint8_t> v;
    tether::VectorSink out(v);
    tether::put_text(out, "a\0b", 3);
    tether::BufferSource in(v.data(), v.size());
    std::string s;
    tether::get_text(in, 10, s);
    EXPECT_EQ(s, std::string("a\0b", 3));
}

TEST(StreamCodec, BadTextsAreRefused) {
    struct { const char* what; std::vector<uint8_t> in; tether::CodecError want; } cases[] = {
        {"over the limit", bytes({11, 0, 0, 0}), tether::CodecError::text_too_long},
        {"huge length", bytes({0xFF, 0xFF, 0xFF, 0xFF}), tether::CodecError::text_too_long},
        {"no terminator", bytes({2, 0, 0, 0, 'a', 'b', 'c'}), tether::CodecError::bad_terminator},
        {"cut short", bytes({5, 0, 0, 0, 'a', 'b'}), tether::CodecError::short_input},
        {"no length", bytes({5, 0}), tether::CodecError::short_input},
    };
    for (auto& c : cases) {
        tether::BufferSource in(c.in.data(), c.in.size());
        std::string s = "untouched";
        try {
            tether::get_text(in, 10, s);
            ADD_FAILURE() << c.what;
        } catch (tether::CodecFailure& f) {
            EXPECT_EQ(int(f.error), int(c.want)) << c.what;
        }
        EXPECT_EQ(s, "untouched") << c.what;
    }
}

// A source that counts how much the reader asked for: an over-long text
// must be refused from its length alone.
class CountingSource : public tether::ByteSource {
public:
    explicit CountingSource(uint32_t n) { tether::store_u32(head_, n); }
    void read(void* dst, size_t n) override {
        asked += n;
        for (size_t i = 0; i < n; i++) static_cast<uint8_t*>(dst)[i] = pos < 4 ? head_[pos++] : 'x';
    }
    size_t asked = 0;

private:
    uint8_t head_[4];
    size_t pos = 0;
};

TEST(StreamCodec, OverLongTextIsRefusedBeforeReading) {
    CountingSource src(0x7FFFFFFF);
    std::string s;
    EXPECT_THROW(tether::get_text(src, tether::kDefaultTextLimit, s), tether::CodecFailure);
    EXPECT_EQ(src.asked, 4u);
}

struct Pair {
    sig::Session a, b;
    Pair() {
        uint8_t x[32], y[32];
        sig::random_bytes(x, 32);
        sig::random_bytes(y, 32);
        a.install(x, y);
        b.install(y, x);
    }
};

TEST(RecordCodec, FrameCarriesLengthTagAndData) {
    Pair p;
    std::vector<uint8_t> frame;
    ASSERT_TRUE(tether::seal_frame(p.a.out, "hello", 5, frame));
    ASSERT_EQ(frame.size(), 4u + 5 + 16);
    EXPECT_EQ(tether::load_u32(frame.data()), 5u);
    EXPECT_NE(0, std::memcmp(frame.data() + 4, "hello", 5));
    uint32_t n = 0;
    ASSERT_EQ(tether::parse_frame_head(frame.data(), &n), tether::HeadResult::ok);
    ASSERT_TRUE(tether::open_frame(p.b.in, frame.data(), frame.data() + 4, n));
    EXPECT_EQ(0, std::memcmp(frame.data() + 4, "hello", 5));
}

TEST(RecordCodec, ChangedLengthOrOversizeHeadIsRefused) {
    Pair p;
    std::vector<uint8_t> frame;
    ASSERT_TRUE(tether::seal_frame(p.a.out, "hello", 5, frame));
    frame[0] = 4;   // claims one byte less
    EXPECT_FALSE(tether::open_frame(p.b.in, frame.data(), frame.data() + 4, 4));
    uint8_t head[4];
    uint32_t n = 0;
    tether::store_u32(head, tether::kMaxRecord + 1);
    EXPECT_EQ(tether::parse_frame_head(head, &n), tether::HeadResult::too_long);
    std::vector<uint8_t> big(tether::kMaxRecord + 1);
    EXPECT_FALSE(tether::seal_frame(p.a.out, big.data(), big.size(), frame));
}

TEST(ProxyCodec, Messages) {
    using namespace tether::proxy;
    EXPECT_EQ(base64("user:pass"), "dXNlcjpwYXNz");
    EXPECT_EQ(base64("a"), "YQ==");
    EXPECT_EQ(base64("ab"), "YWI=");
    std::vector<uint8_t> m;
    uint32_t ip;
    const uint8_t ipb[4] = {127, 0, 0, 1};
    std::memcpy(&ip, ipb, 4);
    ASSERT_TRUE(socks4_request(ip, 0x1F90, "bob", m));
    EXPECT_EQ(m, bytes({4, 1, 0x1F, 0x90, 127, 0, 0, 1, 'b', 'o', 'b', 0}));
    ASSERT_TRUE(socks5_connect("10.1.2.3", 443, m));
    EXPECT_EQ(m, bytes({5, 1, 0, 1, 10, 1, 2, 3, 1, 0xBB}));
    ASSERT_TRUE(socks5_connect("example.org", 80, m));
    EXPECT_EQ(m[3], 3);
    EXPECT_EQ(m[4], 11);
    ASSERT_TRUE(socks5_userpass("u", "pw", m));
    EXPECT_EQ(m, bytes({1, 1, 'u', 2, 'p', 'w'}));
    EXPECT_FALSE(socks5_userpass(std::string(256, 'u'), "p", m));
    std::string req;
    ASSERT_TRUE(http_connect_request("host", 8080, "user", "pass", req));
    EXPECT_NE(req.find("CONNECT host:8080 HTTP/1.0\r\n"), std::string::npos);
    EXPECT_NE(req.find("Proxy-Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos);
    EXPECT_FALSE(http_connect_request("host\r\nX: y", 80, "", "", req));
    EXPECT_FALSE(http_connect_request("host", 80, "a:b", "c", req));
}

TEST(ProxyCodec, Replies) {
    using namespace tether::proxy;
    struct { std::vector<uint8_t> r; Reply want; } s4[] = {
        {bytes({0, 0x5A, 0, 0, 0, 0, 0, 0}), Reply::ok},
        {bytes({0, 0x5B, 0, 0, 0, 0, 0, 0}), Reply::refused},
        {bytes({0, 0x5D, 0, 0, 0, 0, 0, 0}), Reply::auth_failed},
        {bytes({'H', 'T', 'T', 'P', '/', '1', '.', '0'}), Reply::malformed},
    };
    for (auto& c : s4) EXPECT_EQ(socks4_reply(c.r.data()), c.want);
    bool use = false;
    EXPECT_EQ(socks5_choice(bytes({5, 2}).data(), false, &use), Reply::malformed);
    EXPECT_EQ(socks5_choice(bytes({5, 2}).data(), true, &use), Reply::ok);
    EXPECT_TRUE(use);
    EXPECT_EQ(socks5_choice(bytes({5, 0xFF}).data(), false, &use), Reply::auth_failed);
    EXPECT_EQ(socks5_auth_reply(bytes({1, 1}).data()), Reply::auth_failed);
    size_t rest = 0;
    EXPECT_EQ(socks5_reply(bytes({5, 0, 0, 1, 127}).data(), &rest), Reply::ok);
    EXPECT_EQ(rest, 5u);
    EXPECT_EQ(socks5_reply(bytes({5, 5, 0, 1, 0}).data(), &rest), Reply::unreachable);
    EXPECT_EQ(socks5_reply(bytes({5, 2, 0, 1, 0}).data(), &rest), Reply::refused);
    EXPECT_EQ(socks5_reply(bytes({5, 0, 0, 3, 255}).data(), &rest), Reply::ok);
    EXPECT_EQ(rest, 257u);
    EXPECT_EQ(socks5_reply(bytes({5, 0, 0, 9, 0}).data(), &rest), Reply::malformed);

    struct { const char* text; Reply want; } http[] = {
        {"HTTP/1.0 200 Connection established\r\nProxy-agent: x\r\n\r\n", Reply::ok},
        {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", Reply::auth_failed},
        {"HTTP/1.0 401 Unauthorized\r\n\r\n", Reply::auth_failed},
        {"HTTP/1.0 403 Forbidden\r\n\r\n", Reply::refused},
        {"HTTP/1.0 502 Bad Gateway\r\n\r\n", Reply::unreachable},
        {"SSH-2.0-OpenSSH\r\n\r\n", Reply::malformed},
    };
    for (auto& c : http) {
        HttpReplyReader r;
        for (const char* p = c.text; *p && !r.done(); p++) r.feed(*p);
        EXPECT_TRUE(r.done()) << c.text;
        EXPECT_EQ(r.result(), c.want) << c.text;
    }
    HttpReplyReader endless;
    for (size_t i = 0; i < HttpReplyReader::kMaxHead + 10 && !endless.failed(); i++) endless.feed('a');
    EXPECT_TRUE(endless.failed());
}

}  // namespace
