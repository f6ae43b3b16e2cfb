// Packed UTF-16 text: the run layout, both passes, short buffers, bad input.
#include <gtest/gtest.h>
#include <tessel.h>

#include <string>
#include <vector>

namespace {

std::vector<BYTE> Pack(std::vector<WORD> text) {
    int need = PackUnicode(text.data(), (int)text.size(), NULL, 0);
    std::vector<BYTE> out(need + 8, 0xEE);
    EXPECT_EQ(PackUnicode(text.data(), (int)text.size(), out.data(), (int)out.size()), need);
    out.resize(need);
    return out;
}

std::vector<WORD> Unpack(std::vector<BYTE> in) {
    int n = UnpackUnicode(in.data(), (int)in.size(), NULL, 0);
    std::vector<WORD> out(n);
    if (n > 0) EXPECT_EQ(UnpackUnicode(in.data(), (int)in.size(), out.data(), n), n);
    return out;
}

std::vector<WORD> Repeat(WORD c, int n) { return std::vector<WORD>(n, c); }

std::vector<WORD> Cyrillic(int n) {
    std::vector<WORD> t;
    for (int i = 0; i < n; ++i) t.push_back((WORD)(0x0430 + i % 32));
    return t;
}

TEST(PackedText, RunLayout) {
    EXPECT_EQ(Pack({0x48, 0x69}), (std::vector<BYTE>{0x08, 0x48, 0x69}));
    EXPECT_EQ(Pack({0x4E00}), (std::vector<BYTE>{0x07, 0x4E}));
    EXPECT_EQ(Pack({0x41, 0x0000, 0x42}), (std::vector<BYTE>{0x04, 0x41, 0x03, 0x04, 0x42}));
    // A class B character followed by ASCII: a mode-2 run of one.
    EXPECT_EQ(Pack({0x0416, 0x41}), (std::vector<BYTE>{0x0A, 0x04, 0x16, 0x04, 0x41}));
    // Alternating high bytes stay in one mode-2 run.
    EXPECT_EQ(Pack({0x0416, 0x0516, 0x0416}),
              (std::vector<BYTE>{0x1A, 0x04, 0x16, 0x05, 0x16, 0x04, 0x16}));
    // A lone class B character at the end takes mode 1.
    EXPECT_EQ(Pack({0x0416}), (std::vector<BYTE>{0x09, 0x04, 0x16}));
}

TEST(PackedText, LongRunsSplitAtSixtyPayloadBytes) {
    std::vector<BYTE> cyr = Pack(Cyrillic(70));
    ASSERT_EQ(cyr.size(), 1u + 60 + 1 + 12);
    EXPECT_EQ(cyr[0], 0xF1);
    EXPECT_EQ(cyr[1], 0x04);
    EXPECT_EQ(cyr[61], 0x31);
    EXPECT_EQ(cyr[62], 0x04);

    std::vector<BYTE> ascii = Pack(Repeat('a', 61));
    ASSERT_EQ(ascii.size(), 1u + 60 + 1 + 1);
    EXPECT_EQ(ascii[0], 0xF0);
    EXPECT_EQ(ascii[61], 0x04);

    std::vector<WORD> pairs;
    for (int i = 0; i < 31; ++i) pairs.push_back((WORD)((i % 2 ? 0x0500 : 0x0400) | 0x10));
    std::vector<BYTE> p = Pack(pairs);
    EXPECT_EQ(p[0], 0xF2);  // 30 pairs
}

TEST(PackedText, EveryCodeUnitRoundTrips) {
    std::vector<WORD> all;
    for (unsigned c = 0; c <= 0xFFFF; ++c) all.push_back((WORD)c);
    EXPECT_EQ(Unpack(Pack(all)), all);
    // And in the orders that exercise each run kind.
    std::vector<WORD> mixed;
    for (unsigned c = 0; c <= 0xFFFF; c += 257) {
        mixed.push_back((WORD)c);
        mixed.push_back((WORD)(c & 0xFF00));
        mixed.push_back((WORD)(c >> 8));
        mixed.push_back((WORD)(c ^ 0x0100));
    }
    EXPECT_EQ(Unpack(Pack(mixed)), mixed);
}

TEST(PackedText, ShortOutputBufferStopsAtARunBoundary) {
    std::vector<WORD> t = Cyrillic(70);
    int need = PackUnicode(t.data(), 70, NULL, 0);
    ASSERT_EQ(need, 74);
    std::vector<BYTE> out(need, 0);
    EXPECT_EQ(PackUnicode(t.data(), 70, out.data(), need - 1), 61);
    EXPECT_EQ(PackUnicode(t.data(), 70, out.data(), 60), 0);

    std::vector<BYTE> packed = Pack(t);
    std::vector<WORD> chars(80, 0x7777);
    EXPECT_EQ(UnpackUnicode(packed.data(), (int)packed.size(), chars.data(), 69), 59);
    EXPECT_EQ(chars[59], 0x7777);
    EXPECT_EQ(UnpackUnicode(packed.data(), (int)packed.size(), chars.data(), 58), 0);
}

TEST(PackedText, NullAndEmptyInput) {
    WORD w = 'a';
    BYTE b[4] = {0x04, 'a'};
    EXPECT_EQ(PackUnicode(NULL, 5, b, 4), 0);
    EXPECT_EQ(PackUnicode(&w, 0, b, 4), 0);
    EXPECT_EQ(PackUnicode(&w, -1, b, 4), 0);
    EXPECT_EQ(UnpackUnicode(NULL, 5, &w, 1), 0);
    EXPECT_EQ(UnpackUnicode(b, 0, &w, 1), 0);
    EXPECT_EQ(UnpackUnicode(b, -3, &w, 1), 0);
}

struct Malformed {
    const char* what;
    std::vector<BYTE> in;
    int chars;
};

TEST(PackedText, MalformedInputEndsTheTextInBothPasses) {
    const Malformed cases[] = {
        {"0x00 header", {0x04, 'a', 0x00, 0x04, 'b'}, 1},
        {"mode 1, empty payload", {0x04, 'a', 0x01, 0x04, 'b'}, 1},
        {"mode 1, payload 1", {0x04, 'a', 0x05, 0x04, 0x04, 'b'}, 1},
        {"mode 2, payload 1", {0x06, 0x04, 0x04, 'b'}, 0},
        {"cut run", {0x04, 'a', 0xF0, 'x', 'y'}, 1},
        {"mode 2, odd payload", {0x0E, 0x04, 0x16, 0x05, 0x04, 'b'}, 2},
        {"mode 3, long payload", {0x0B, 0x4E, 0x11, 0x04, 'b'}, 2},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> in = c.in;
        EXPECT_EQ(UnpackUnicode(in.data(), (int)in.size(), NULL, 0), c.chars);
        std::vector<WORD> out(16, 0x7777);
        EXPECT_EQ(UnpackUnicode(in.data(), (int)in.size(), out.data(), 16), c.chars);
        EXPECT_EQ(out[c.chars], 0x7777);
    }
}

struct BodyCase {
    std::string text;
    int pos;
};

TEST(PackedText, BodyOffset) {
    const BodyCase cases[] = {
        {"ab:hello", 3},
        {"ab", 0},
        {"abc", 0},
        {"ab:", 3},
        {std::string("ab:\x01\x02xy", 7), 6},     // 6 + 2 > 7
        {std::string("ab:\x01\x01xyz", 8), 7},
        {std::string("ab:\x01\x00xyz", 8), 6},
        {std::string("ab:\x01\xFFxyz", 8), 6},    // the length byte is unsigned
        {std::string("ab:\x02\x02xyz", 8), 3},
        {std::string("ab:\x01\x01x", 6), 3},      // too short for the extra block
    };
    for (const BodyCase& c : cases) {
        CString s(c.text.data(), (int)c.text.size());
        EXPECT_EQ(GetValidTextPostion(s), c.pos) << c.text;
    }
}

TEST(PackedText, AsciiTextOfAStoredMessage) {
    CString plain = "EN:hello";
    EXPECT_STREQ(GetAsciiText(plain, 0), "hello");
    CString bare = "hi";
    EXPECT_STREQ(GetAsciiText(bare, 0), "hi");

    // Header with an extra block of 1, then the packed form of "Жук".
    std::vector<BYTE> packed = Pack({0x0416, 0x0443, 0x043A});
    std::string stored = std::string("RU:\x01\x01") + "yx";
    stored.append((const char*)packed.data(), packed.size());
    CString s(stored.data(), (int)stored.size());
    EXPECT_STREQ(GetAsciiText(s, 0), "\xC6\xF3\xEA");

    // Nothing unpackable: the body as stored.
    std::string junk = std::string("RU:\x01\x01yx") + std::string("\x00\x01", 2);
    CString j(junk.data(), (int)junk.size());
    EXPECT_EQ(GetAsciiText(j, 0).GetLength(), 2);
}

}  // namespace
