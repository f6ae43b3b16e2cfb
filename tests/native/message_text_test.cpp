// The encoded message text and the character format's text form, byte for
// byte.
#include <gtest/gtest.h>
#include "wire/message_text_format.h"

#include <vector>

using namespace message_text;

namespace {

// Views the same bytes as unsigned without copying, so the pointer lasts only as long as the
// string. The texts can hold NUL bytes; pass the size along with it.
const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The baseline format, matching kArialText field by field: 200 prints as c8, 204 as cc, 1251 as
// 4e3. Italic and strike-out keep their defaults, which print as the lower-case "i" and "s".
FormatFields Arial() {
    FormatFields f;
    f.face = "Arial";
    f.bold = true;
    f.underline = true;
    f.red = 0x12;
    f.green = 0xab;
    f.blue = 0;
    f.height = 200;
    f.charset = 204;
    f.pitchFamily = 0x22;
    f.codePage = 1251;
    return f;
}

// Numbers are lower-case hex without padding, and the last line has its line feed too. As an array
// it includes a NUL, hence the "- 1" wherever its length is taken.
const char kArialText[] = "FN=Arial\nEF=BisU\nCO=12,ab,0\nSZ=c8\nCS=cc\nPF=22\nCP=4e3\n";

TEST(FormatText, PrintsTheKeysInOrder) { EXPECT_EQ(FormatToText(Arial()), kArialText); }

TEST(FormatText, ParsesWhatItPrints) {
    FormatFields f;
    // Comparing the reprinted text covers all the printed fields at once.
    ASSERT_TRUE(FormatFromText(kArialText, sizeof kArialText - 1, &f));
    EXPECT_EQ(FormatToText(f), kArialText);
}

TEST(FormatText, EffectsOnlyForUpperCaseLetters) {
    // The letters and their order are fixed; only the case carries the flag, so "bIsU" means
    // italic and underline.
    const char text[] = "FN=X\nEF=bIsU\nCO=0,0,0\nSZ=c8\nCS=0\nPF=0\nCP=0\n";
    FormatFields f;
    ASSERT_TRUE(FormatFromText(text, sizeof text - 1, &f));
    EXPECT_FALSE(f.bold);
    EXPECT_TRUE(f.italic);
    EXPECT_FALSE(f.strikeOut);
    EXPECT_TRUE(f.underline);
}

struct ParseCase {
    const char* name;
    std::string text;
    bool ok;
};

TEST(FormatText, ParseTable) {
    const std::string face31(31, 'F'), face32(32, 'F');
    // Starts with the line feed that closes the FN line, so "FN=" + tail is a face of length zero.
    const std::string tail = "\nEF=bisu\nCO=0,0,0\nSZ=c8\nCS=0\nPF=0\nCP=0\n";
    // Most rows bend one field of a good text. The one-byte fields take ff and refuse 100, the
    // code page takes ffffffff and refuses a ninth significant digit, and the height stops below
    // 80000000. The value counts, not the number of digits: 000000ff is still 255.
    const ParseCase cases[] = {
        {"face of 31", "FN=" + face31 + tail, true},
        {"face of 32", "FN=" + face32 + tail, false},
        {"empty face", "FN=" + tail, true},
        {"colour part 0xff", "FN=A\nEF=bisu\nCO=ff,ff,ff\nSZ=c8\nCS=ff\nPF=ff\nCP=ffffffff\n", true},
        {"red 0x100", "FN=A\nEF=bisu\nCO=100,0,0\nSZ=c8\nCS=0\nPF=0\nCP=0\n", false},
        {"blue 0x100", "FN=A\nEF=bisu\nCO=0,0,100\nSZ=c8\nCS=0\nPF=0\nCP=0\n", false},
        {"charset 0x100", "FN=A\nEF=bisu\nCO=0,0,0\nSZ=c8\nCS=100\nPF=0\nCP=0\n", false},
        {"pitch 0x100", "FN=A\nEF=bisu\nCO=0,0,0\nSZ=c8\nCS=0\nPF=100\nCP=0\n", false},
        {"height past LONG", "FN=A\nEF=bisu\nCO=0,0,0\nSZ=80000000\nCS=0\nPF=0\nCP=0\n", false},
        {"code page past 32 bits", "FN=A\nEF=bisu\nCO=0,0,0\nSZ=c8\nCS=0\nPF=0\nCP=100000000\n", false},
        {"leading zeros", "FN=A\nEF=bisu\nCO=000000ff,0,0\nSZ=c8\nCS=0\nPF=0\nCP=0\n", true},
        {"no FN", "EF=bisu\nCO=0,0,0\nSZ=c8\nCS=0\nPF=0\nCP=0\n", false},
        {"keys swapped", "FN=A\nEF=bisu\nCO=0,0,0\nCS=0\nSZ=c8\nPF=0\nCP=0\n", false},
        {"CP missing", "FN=A\nEF=bisu\nCO=0,0,0\nSZ=c8\nCS=0\nPF=0\n", false},
        {"number missing", "FN=A\nEF=bisu\nCO=0,,0\nSZ=c8\nCS=0\nPF=0\nCP=0\n", false},
        {"three effects", "FN=A\nEF=bis\nCO=0,0,0\nSZ=c8\nCS=0\nPF=0\nCP=0\n", false},
        {"wrong effect letter", "FN=A\nEF=bxsu\nCO=0,0,0\nSZ=c8\nCS=0\nPF=0\nCP=0\n", false},
        {"blank before key", "FN=A\nEF=bisu\nCO=0,0,0\n SZ=c8\nCS=0\nPF=0\nCP=0\n", false},
        {"empty", "", false},
    };
    for (const ParseCase& c : cases) {
        // Starting from a known format makes a half-finished parse visible: if a field were stored
        // before a later key failed, the text printed below would differ from kArialText.
        FormatFields f = Arial();
        bool ok = FormatFromText(c.text.data(), c.text.size(), &f);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (!ok) EXPECT_EQ(FormatToText(f), kArialText) << c.name << ": a failed parse changed the format";
    }
}

TEST(FormatText, ReadsOnlyTheGivenBytes) {
    // The text's own bytes go on past the bound (a header's nick segment, or
    // the rest of the buffer); the parse must not look behind it.
    std::string text = "FN=A\nEF=bisu\nCO=0,0,0\nSZ=c8\nCS=0\nPF=0\nCP=12";
    // A copy of exactly the text's size, so that a memory checker can notice a read past the end.
    std::vector<char> exact(text.begin(), text.end());  // no NUL behind it
    FormatFields f;
    ASSERT_TRUE(FormatFromText(exact.data(), exact.size(), &f));
    EXPECT_EQ(f.codePage, 0x12u);
    // One byte less turns "CP=12" into "CP=1", which still parses, since the last number may end
    // at the bound without a line feed. Five bytes less removes the whole CP key, and the parse
    // fails.
    ASSERT_TRUE(FormatFromText(exact.data(), exact.size() - 1, &f));
    EXPECT_EQ(f.codePage, 0x1u);
    EXPECT_FALSE(FormatFromText(exact.data(), exact.size() - 5, &f));
}

struct LayoutCase {
    const char* name;
    std::string text;
    // Offset of the first body byte. With a block of length L it is 3 + 3 + L: tag, three control
    // bytes, block.
    size_t body;
    bool block;
    // The block length less the nick segment: 4 - 1 = 3 in the "block" row.
    size_t formatLength;
};

TEST(Layout, BodyOffsetTable) {
    // A block that is present but unusable is still skipped where possible: with a nick length of
    // 0 or above the block length the body starts behind the block at 8, while a block running
    // past the end leaves the body at 6. The explicit 12 keeps the embedded NUL from cutting the
    // literal.
    const LayoutCase cases[] = {
        {"no tag", "hello", 0, false, 0},
        {"too short", "EN", 0, false, 0},
        {"plain", "EN:hello", 3, false, 0},
        {"plain, 0x01 missing", std::string("EN:\x02\x05\x01" "abcdefg"), 3, false, 0},
        {"block", std::string("EN:\x01\x04\x01" "abc\n" "body"), 10, true, 3},
        {"block past the end", std::string("EN:\x01\x20\x01" "abc\n"), 6, false, 0},
        {"nick longer than the block", std::string("EN:\x01\x02\x03" "ab" "body"), 8, false, 0},
        {"no nick byte", std::string("EN:\x01\x02\x00" "ab" "body", 12), 8, false, 0},
    };
    for (const LayoutCase& c : cases) {
        Layout l = Parse(U(c.text), c.text.size());
        EXPECT_EQ(l.body, c.body) << c.name;
        EXPECT_EQ(l.hasBlock, c.block) << c.name;
        EXPECT_EQ(l.formatLength, c.formatLength) << c.name;
    }
}

TEST(Header, AddsTagBlockAndNick) {
    std::string out = AddHeader("EN:\x21\x22", kArialText, "bob");
    size_t n = sizeof kArialText - 1;
    // Tag 3, control bytes 3, format 53, "NN=bob\n\n" 8, body 2: 69 bytes. The tag already on the
    // input is not doubled.
    ASSERT_EQ(out.size(), 3 + 3 + n + 8 + 2);
    EXPECT_EQ(out.substr(0, 3), "EN:");
    EXPECT_EQ((unsigned char)out[3], 1);
    // The first length covers format and nick segment, 53 + 8 = 61; the next byte is the nick
    // segment alone, which lets a reader find where the format ends.
    EXPECT_EQ((unsigned char)out[4], n + 8);
    EXPECT_EQ((unsigned char)out[5], 8);
    EXPECT_EQ(out.substr(6, n), kArialText);
    EXPECT_EQ(out.substr(6 + n, 8), "NN=bob\n\n");
    EXPECT_EQ(out.substr(6 + n + 8), "\x21\x22");
    std::string nick;
    ASSERT_TRUE(NickFromText(U(out), out.size(), &nick));
    EXPECT_EQ(nick, "bob");
    std::string format;
    ASSERT_TRUE(FormatTextOf(U(out), out.size(), &format));
    EXPECT_EQ(format, kArialText);
}

TEST(Header, LongFormatGetsTheShortSegment) {
    // 250 + 10 = 260 does not fit a one-byte length, so the nick is given up and a single line
    // feed takes its place: 250 + 1 = 251. The format itself stays whole.
    std::string format(250, 'x');
    std::string out = AddHeader("EN:b", format, "nicky");  // "NN=nicky\n\n" is 10 bytes
    EXPECT_EQ((unsigned char)out[4], 251);
    EXPECT_EQ((unsigned char)out[5], 1);
    EXPECT_EQ(out.substr(6 + 250), "\nb");
    std::string nick;
    EXPECT_FALSE(NickFromText(U(out), out.size(), &nick));
}

TEST(Header, LargestBlockFits) {
    // An empty nick also gets the one-byte segment, so 253 + 1 = 254 is the largest block. One
    // more byte of format would make 255, and the header is then left out altogether.
    std::string out = AddHeader("EN:b", std::string(253, 'x'), "");
    EXPECT_EQ((unsigned char)out[4], 254);
    EXPECT_EQ(Parse(U(out), out.size()).body, 6u + 254u);
    // 254 bytes of format text leave no room: the tag only.
    EXPECT_EQ(AddHeader("EN:b", std::string(254, 'x'), ""), "EN:b");
}

TEST(Header, TagOnlyCases) {
    // An empty text yields the bare tag, but "EN:" as input, checked last, does get a block. The
    // two kinds of empty message are treated differently.
    EXPECT_EQ(AddHeader("", kArialText, "bob"), "EN:");
    EXPECT_EQ(AddHeader("hi", kArialText, "bob").substr(0, 6), std::string("EN:\x01") + (char)(sizeof kArialText - 1 + 8) + '\x08');
    // Without format text there is no block, so the nick is not sent either.
    EXPECT_EQ(AddHeader("hi", "", "bob"), "EN:hi");
    EXPECT_EQ(AddHeader("EN:", kArialText, "bob").substr(3, 1), "\x01");  // the editor's empty body
}

struct NickCase {
    const char* name;
    std::string text;
    bool ok;
    const char* nick;
};

TEST(Nick, Table) {
    // In the first row 0x0b = 11 is 3 bytes of format plus the 8 of "NN=bob\n\n". The row that
    // runs into the body has a segment of only "NN=b": no line feed falls inside it, so it is
    // refused instead of giving a cut nick or reading on. Literals are split so that "abc" is not
    // taken into the hex escape.
    const NickCase cases[] = {
        {"nick", std::string("EN:\x01\x0b\x08" "abc" "NN=bob\n\n" "z"), true, "bob"},
        {"blanks trimmed", std::string("EN:\x01\x0d\x0a" "abc" "NN= bob \n\n" "z"), true, "bob"},
        {"blank nick", std::string("EN:\x01\x0a\x07" "abc" "NN=  \n\n" "z"), false, ""},
        {"no key", std::string("EN:\x01\x04\x01" "abc\n" "z"), false, ""},
        {"M not below L", std::string("EN:\x01\x08\x08" "NN=bob\n\n" "z"), false, ""},
        {"nick runs into the body", std::string("EN:\x01\x07\x04" "abc" "NN=b" "ob\n\n"), false, ""},
        {"key only in the body", std::string("EN:\x01\x04\x01" "abc\n" "NN=bob\n"), false, ""},
        {"plain text", "EN:NN=bob\n", false, ""},
        {"block past the end", std::string("EN:\x01\x40\x08" "abc" "NN=bob\n\n"), false, ""},
    };
    for (const NickCase& c : cases) {
        std::string nick;
        EXPECT_EQ(NickFromText(U(c.text), c.text.size(), &nick), c.ok) << c.name;
        // The nick is compared only on success; what a failed call leaves in it is not checked.
        if (c.ok) EXPECT_EQ(nick, c.nick) << c.name;
    }
}

// Low byte first whatever the host's byte order, two bytes for each UTF-16 unit.
std::vector<unsigned char> Wide(const std::u16string& s) {
    std::vector<unsigned char> out;
    for (char16_t c : s) {
        out.push_back((unsigned char)(c & 0xFF));
        out.push_back((unsigned char)(c >> 8));
    }
    return out;
}

struct ChunkCase {
    const char* name;
    std::u16string text;
    // Size of the output buffer in bytes, not characters.
    size_t requested;
    bool blanks;
};

TEST(StreamIn, TrailingBlanksTable) {
    // Two blanks are expected when the text has one or two characters or a line feed last but one,
    // provided the first character is not above U+00FF and four more bytes fit. "ab" takes 4
    // bytes, so a buffer of 8 is just enough and 6 is not.
    const ChunkCase cases[] = {
        {"one character", u"a", 4096, true},
        {"two characters", u"ab", 4096, true},
        {"three characters", u"abc", 4096, false},
        {"line feed last but one", u"abc\nd", 4096, true},
        {"line feed last", u"abcd\n", 4096, false},
        {"first character above U+00FF", u"\x0416", 4096, false},
        {"first above U+00FF, line feed", u"\x0416" u"bc\nd", 4096, false},
        {"no room for the blanks", u"ab", 6, false},
        {"just room", u"ab", 8, true},
        {"four characters, line feed third", u"ab\nd", 4096, true},
    };
    for (const ChunkCase& c : cases) {
        std::vector<unsigned char> all = Wide(c.text);
        std::vector<unsigned char> out(c.requested);
        // Counts text bytes still to be copied; the added blanks are not part of it, so it must
        // reach 0 with or without them.
        size_t left = all.size();
        size_t n = StreamInChunk(all.data(), all.size(), &left, out.data(), out.size());
        EXPECT_EQ(left, 0u) << c.name;
        ASSERT_EQ(n, all.size() + (c.blanks ? 4 : 0)) << c.name;
        EXPECT_TRUE(std::equal(all.begin(), all.end(), out.begin())) << c.name;
        if (c.blanks) EXPECT_EQ(std::vector<unsigned char>(out.begin() + all.size(), out.begin() + n),
                                std::vector<unsigned char>({0x20, 0, 0x20, 0})) << c.name;
    }
}

TEST(StreamIn, ChunksCopyTheWholeText) {
    std::u16string text;
    for (int i = 0; i < 300; ++i) text += (char16_t)(u'a' + i % 26);
    std::vector<unsigned char> all = Wide(text), got;
    size_t left = all.size();
    // The loop ends only because each call lowers left. 600 bytes through a buffer of 64 make nine
    // full chunks and one of 24, which has room for blanks but must not get them.
    while (left > 0) {
        unsigned char out[64];
        size_t n = StreamInChunk(all.data(), all.size(), &left, out, sizeof out);
        ASSERT_LE(n, sizeof out);
        got.insert(got.end(), out, out + n);
    }
    EXPECT_EQ(got, all);
}

struct TrimCase {
    const char* name;
    std::u16string text;
    std::u16string kept;
};

// The two ends differ: only line breaks go at the front, but blanks go as well at the back. That
// scan stops at the first remaining character, so a lone blank survives.
TEST(Trim, Table) {
    const TrimCase cases[] = {
        {"only line breaks", u"\r\n\r\n", u""},
        {"leading breaks, trailing blanks", u"\r\nhi \r\n ", u"hi"},
        {"leading blank kept", u" hi", u" hi"},
        {"first character never dropped by the trailing scan", u" ", u" "},
        {"inner breaks kept", u"a\r\nb", u"a\r\nb"},
        {"empty", u"", u""},
    };
    for (const TrimCase& c : cases) {
        std::vector<uint16_t> units(c.text.begin(), c.text.end());
        size_t b = 0, e = 0;
        // The result is the half-open range from b to e in the original units; nothing is moved,
        // and b equal to e means nothing is left.
        TrimUnits(units.data(), units.size(), &b, &e);
        EXPECT_EQ(std::u16string(c.text.begin() + b, c.text.begin() + e), c.kept) << c.name;
    }
}

}  // namespace
