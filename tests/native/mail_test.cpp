// POP3 replies, NTLMv2 against the published vectors, and header fields.
#include <gtest/gtest.h>
#include <gcrypt.h>

#include <cstring>

#include "wire/mail_fields.h"
#include "ntlm.h"
#include "pop3_reply.h"

using namespace pigeonry;

namespace {
// Plays a canned server. Read hands out m_Data in slices of at most m_Slice bytes, then returns
// m_End on each later call. m_End is the negated Pop3Status that the reader is expected to report,
// so a script can end in a closed connection or in a timeout.
class ScriptSource : public IByteSource {
public:
    // The default slice of three splits lines at awkward places: "second\nthird" arrives as "sec",
    // "ond", "\nth", "ird", so one read can carry the end of one line and the start of the next,
    // and the reader has to keep the surplus.
    explicit ScriptSource(std::string data, int end = -POP3_CLOSED, size_t slice = 3)
        : m_Data(std::move(data)), m_End(end), m_Slice(slice) {}
    // Copies the smallest of the caller's room, the slice and what is left; ten bytes with a slice
    // of three come as 3, 3, 3, 1. The slice must not be zero, or Read would return 0 without
    // moving on.
    int Read(char* buffer, int max) override {
        if (m_Pos >= m_Data.size()) return m_End;
        size_t n = std::min({(size_t)max, m_Slice, m_Data.size() - m_Pos});
        memcpy(buffer, m_Data.data() + m_Pos, n);
        m_Pos += n;
        return (int)n;
    }

private:
    std::string m_Data;
    int m_End;
    size_t m_Slice, m_Pos = 0;
};

// Writes two lower-case digits a byte, high half first, so 0x0c gives "0c". Comparing strings
// instead of raw arrays makes a failed expectation print both values in readable form.
std::string Hex(const uint8_t* p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(d[p[i] >> 4]);
        s.push_back(d[p[i] & 15]);
    }
    return s;
}
std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

// libgcrypt expects gcry_check_version to be called before its other functions, so this runs ahead
// of the tests. NULL asks for no minimum version; the call then returns the version string.
class Gcrypt : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_NE(gcry_check_version(NULL), nullptr); }
};
// The initializer runs before main, which registers the environment in time for the test run.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* kGcrypt = ::testing::AddGlobalTestEnvironment(new Gcrypt);
}  // namespace

TEST(Pop3Reply, StatusLines) {
    struct Case {
        const char* line;
        // status tells whether the line is a POP3 status line at all, ok what the server answered.
        // "-ERR" is therefore POP3_OK with ok false, while "+OKAY" fails because the keyword must
        // be followed by a blank or the end of the line.
        Pop3Status status;
        bool ok;
        const char* text;
    } cases[] = {
        {"+OK ready", POP3_OK, true, "ready"},     {"+OK", POP3_OK, true, ""},
        {"-ERR no such user", POP3_OK, false, "no such user"}, {"-ERR", POP3_OK, false, ""},
        {"+OKAY", POP3_PROTOCOL, false, ""},       {"OK ready", POP3_PROTOCOL, false, ""},
        {"", POP3_PROTOCOL, false, ""},            {"* OK IMAP", POP3_PROTOCOL, false, ""},
        {"+ok lower case", POP3_PROTOCOL, false, ""},
    };
    for (const Case& c : cases) {
        Pop3Reply r;
        EXPECT_EQ(ParseStatusLine(c.line, r), c.status) << c.line;
        // After a protocol error the contents of r are left unchecked, so the ok and text columns
        // of those rows carry no meaning.
        if (c.status == POP3_OK) {
            EXPECT_EQ(r.ok, c.ok) << c.line;
            EXPECT_EQ(r.text, c.text) << c.line;
        }
    }
}

TEST(Pop3Reply, LinesEndAtCrlfOrLfAndAreBounded) {
    ScriptSource s("+OK one\r\nsecond\nthird\r\n");
    LineReader r(s);
    std::string line;
    ASSERT_EQ(r.ReadLine(line), POP3_OK);
    EXPECT_EQ(line, "+OK one");
    ASSERT_EQ(r.ReadLine(line), POP3_OK);
    EXPECT_EQ(line, "second");
    ASSERT_EQ(r.ReadLine(line), POP3_OK);
    EXPECT_EQ(line, "third");
    EXPECT_EQ(r.ReadLine(line), POP3_CLOSED);

    // 8190 bytes and CRLF fit; one more does not; an endless line stops at the bound.
    std::string fits(8190, 'a'), over(8191, 'a');
    // The bound includes the line end: 8190 + 2 = 8192 passes, 8191 + 2 = 8193 does not. The large
    // slice only keeps the number of reads low.
    ScriptSource a(fits + "\r\n", -POP3_CLOSED, 4096), b(over + "\r\n", -POP3_CLOSED, 4096);
    LineReader ra(a), rb(b);
    EXPECT_EQ(ra.ReadLine(line), POP3_OK);
    EXPECT_EQ(line.size(), 8190u);
    EXPECT_EQ(rb.ReadLine(line), POP3_PROTOCOL);
    // One MiB without a line feed, ending in a timeout. A reader that went on to the end of the
    // data would report POP3_TIMEOUT, so POP3_PROTOCOL shows that it stopped at the bound.
    ScriptSource endless(std::string(1 << 20, 'x'), -POP3_TIMEOUT, 4096);
    LineReader re(endless);
    EXPECT_EQ(re.ReadLine(line), POP3_PROTOCOL);

    // The length of nine is given because a plain C string would end at the NUL, and the byte
    // under test would never reach the reader.
    ScriptSource nul(std::string("+OK a\0b\r\n", 9));
    LineReader rn(nul);
    EXPECT_EQ(rn.ReadLine(line), POP3_PROTOCOL);
    // Nothing arrives at all: the first Read already returns the negated timeout, which must come
    // out as POP3_TIMEOUT and not as a closed connection.
    ScriptSource silent("", -POP3_TIMEOUT);
    LineReader rs(silent);
    EXPECT_EQ(rs.ReadLine(line), POP3_TIMEOUT);
}

TEST(Pop3Reply, MultiLineUnstuffsAndNeedsItsEnd) {
    {
        // The leading dot of "..dotted" is removed, the lone "." ends the body without becoming
        // part of it, and each body line keeps its CRLF.
        ScriptSource s("Subject: x\r\n..dotted\r\n.\r\n+OK next\r\n");
        LineReader r(s);
        std::string body;
        ASSERT_EQ(ReadMultiLine(r, body, 1024, 10), POP3_OK);
        EXPECT_EQ(body, "Subject: x\r\n.dotted\r\n");
        Pop3Reply next;
        ASSERT_EQ(ReadStatus(r, next), POP3_OK);  // the next reply stays readable
        EXPECT_EQ(next.text, "next");
    }
    struct Case {
        std::string data;
        // The byte bound counts the line ends: two lines of four letters make 2 * (4 + 2) = 12
        // bytes, so 12 passes and 8 fails. The closing "." counts as no line, which is why an
        // empty body passes with maxLines 0.
        size_t maxBytes, maxLines;
        Pop3Status status;
    } cases[] = {
        {"a\r\nb\r\n", 1024, 10, POP3_PROTOCOL},     // closed before the "." line
        {"a\r\nb\r\n", 1024, 10, POP3_PROTOCOL},
        {"aaaa\r\nbbbb\r\n.\r\n", 8, 10, POP3_PROTOCOL},  // past the byte bound
        {"aaaa\r\nbbbb\r\n.\r\n", 12, 10, POP3_OK},
        {"a\r\nb\r\nc\r\n.\r\n", 1024, 2, POP3_PROTOCOL},  // past the line bound
        {".\r\n", 1024, 0, POP3_OK},
    };
    for (const Case& c : cases) {
        ScriptSource s(c.data);
        LineReader r(s);
        std::string body;
        EXPECT_EQ(ReadMultiLine(r, body, c.maxBytes, c.maxLines), c.status) << c.data;
    }
    // A complete line followed by silence. The source's own status must be passed on here, whereas
    // the same break with a closed connection is reported as a protocol error in the table above.
    ScriptSource t("a\r\n", -POP3_TIMEOUT);
    LineReader rt(t);
    std::string body;
    EXPECT_EQ(ReadMultiLine(rt, body, 1024, 10), POP3_TIMEOUT);
}

TEST(Pop3Reply, KeptBodyIsCutAtALineEndButStillBounded) {
    std::string body = "a: 1\r\nb: 2\r\nc: 3\r\n.\r\n+OK after\r\n";
    ScriptSource s(body);
    LineReader r(s);
    std::string out;
    // The first limit, 13, only decides how much is kept; the other two bound what may be read.
    // Each line takes 6 bytes, so two lines make 12 and a third would make 18. Lines past the
    // first limit are still consumed up to the ".".
    ASSERT_EQ(ReadMultiLineKept(r, out, 13, 1024, 10), POP3_OK);
    EXPECT_EQ(out, "a: 1\r\nb: 2\r\n");  // the third line would pass 13 bytes
    Pop3Reply next;
    ASSERT_EQ(ReadStatus(r, next), POP3_OK);    // the rest was read: the next reply is in step
    EXPECT_EQ(next.text, "after");
    // Two lines of 102 bytes make 204, past the read bound of 150. Dropping text beyond the keep
    // limit of 50 does not exempt it from that bound.
    ScriptSource big(std::string(100, 'x') + "\r\n" + std::string(100, 'y') + "\r\n.\r\n");
    LineReader rb(big);
    EXPECT_EQ(ReadMultiLineKept(rb, out, 50, 150, 10), POP3_PROTOCOL);
}

TEST(Pop3Reply, UidlLists) {
    struct Case {
        std::vector<std::string> lines;
        // The highest message number allowed, not the number of lines expected: with a count of 3
        // the two lines "1 abc" and "3 def" pass, and with a count of 2 a message 3 fails.
        uint32_t count;
        bool ok;
    } cases[] = {
        {{"1 abc", "2 def"}, 2, true},
        {{}, 0, true},
        {{"1 abc", "3 def"}, 3, true},       // a deleted message leaves a gap
        {{"2 abc", "1 def"}, 2, false},      // not ascending
        {{"1 abc", "1 def"}, 2, false},      // repeated
        {{"0 abc"}, 1, false},
        {{"3 abc"}, 2, false},               // past the count
        {{"1 abc", "2 def", "3 x"}, 2, false},
        {{"x abc"}, 1, false},
        {{"-1 abc"}, 1, false},
        {{"99999999999 abc"}, 1, false},
        {{"1 "}, 1, false},
        {{"1 ab cd"}, 1, false},             // a blank inside the uid
        {{"1 " + std::string(70, 'u')}, 1, true},
        {{"1 " + std::string(71, 'u')}, 1, false},
        {{"1"}, 1, false},
        {{std::string("1 a\x7f")}, 1, false},
    };
    for (const Case& c : cases) {
        std::vector<UidEntry> out;
        // An empty list has no first line to use as a label, so the label is guarded before
        // lines[0] is touched.
        EXPECT_EQ(ParseUidlLines(c.lines, c.count, out), c.ok) << (c.lines.empty() ? "" : c.lines[0]);
        if (c.ok) EXPECT_EQ(out.size(), c.lines.size());
    }
    // Only a sanity check: these two uids differ in their hash, and the same uid gives the same
    // value again. It does not show that hashes are unique.
    EXPECT_NE(UidHash("a"), UidHash("b"));
    EXPECT_EQ(UidHash("000001"), UidHash("000001"));
}

TEST(Pop3Reply, StatCapaContinuationBase64) {
    uint32_t count = 0, size = 0;
    // The last argument caps the message count: 200001 messages against a cap of 200000 fail
    // below, although the line itself is well formed.
    EXPECT_TRUE(ParseStat("2 320", count, size, 100000));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(size, 320u);
    EXPECT_FALSE(ParseStat("200001 1", count, size, 200000));
    EXPECT_FALSE(ParseStat("two 320", count, size, 100));
    EXPECT_FALSE(ParseStat("2", count, size, 100));

    // Keywords match in any case but only as whole words: "stls" counts, "STLSX" does not. NTLM
    // has to be found among the mechanisms listed after SASL, not just right behind it.
    Pop3Capabilities caps = ParseCapabilities({"TOP", "UIDL", "stls", "SASL PLAIN NTLM", "USER"});
    EXPECT_TRUE(caps.stls && caps.top && caps.uidl && caps.saslNtlm && caps.user);
    Pop3Capabilities none = ParseCapabilities({"SASL PLAIN", "STLSX"});
    EXPECT_FALSE(none.stls || none.saslNtlm);

    std::string data;
    // The continuation is a "+" alone or a "+" with a blank and data. "+OK" must be refused, or a
    // final status line would be taken for another challenge. The bare "+" also has to clear data,
    // which still holds the previous string at that point.
    EXPECT_TRUE(ParseContinuation("+ TlRMTQ==", data));
    EXPECT_EQ(data, "TlRMTQ==");
    EXPECT_TRUE(ParseContinuation("+", data));
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(ParseContinuation("+OK", data));

    // Five bytes fill one group of three and leave two over, hence eight characters with one "=".
    // The 0xFF catches code that treats the bytes as signed.
    const uint8_t raw[] = {'N', 'T', 'L', 'M', 0xFF};
    std::string enc = Base64Encode(raw, sizeof(raw));
    EXPECT_EQ(enc, "TlRMTf8=");
    std::vector<uint8_t> dec;
    ASSERT_TRUE(Base64Decode(enc, dec, 16));
    EXPECT_EQ(dec, std::vector<uint8_t>(raw, raw + sizeof(raw)));
    // In order: length not a multiple of four, a blank inside, padding too early, data after the
    // padding, nothing but padding, and padding before the last character.
    for (const char* bad : {"TlRMT", "TlRM T==", "T=RM", "TlRMTf8=AAAA", "====", "TlRMTf=8"})
        EXPECT_FALSE(Base64Decode(bad, dec, 16)) << bad;
    EXPECT_FALSE(Base64Decode("AAAAAAAA", dec, 5));  // six bytes past a bound of five

    // The cut applies to the finished text. In the next line tab, CR and LF each turn into one
    // blank, so five characters stay five and a reply cannot start a new line where it is shown.
    EXPECT_EQ(PrintableReply("+OK\x01\x1b[2J\x7f" + std::string(2000, 'a'), 1024).size(), 1024u);
    EXPECT_EQ(PrintableReply("a\tb\r\n", 1024), "a b  ");
}

// The NTLMv2 example of the protocol's documentation: user "User", domain
// "Domain", password "Password", server challenge 0123456789abcdef, client
// challenge aa * 8, time 0, AV pairs domain "Domain", server "Server".
TEST(Ntlm, V2MatchesThePublishedExample) {
    uint8_t key[16];
    // The key feeds the responses computed below, so the test stops here if it cannot be made.
    ASSERT_TRUE(NtlmOwfV2(u"Password", u"User", u"Domain", key));
    EXPECT_EQ(Hex(key, 16), "0c868a403bfd7a93a3001ef22ef02e3f");

    const uint8_t server[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    uint8_t client[8];
    memset(client, 0xaa, 8);
    // An AV pair is a two-byte id and a two-byte length, both low byte first, then the value. 0x0c
    // is 12 bytes: six letters in UTF-16, built by putting a zero byte after each ASCII letter.
    Bytes av = {0x02, 0x00, 0x0c, 0x00};
    for (char c : std::string("Domain")) av.insert(av.end(), {(uint8_t)c, 0});
    av.insert(av.end(), {0x01, 0x00, 0x0c, 0x00});
    for (char c : std::string("Server")) av.insert(av.end(), {(uint8_t)c, 0});
    // A pair with id 0 and length 0 ends the list.
    av.insert(av.end(), {0, 0, 0, 0});

    NtlmV2Responses r;
    ASSERT_TRUE(NtlmV2Respond(key, server, client, 0, av, r));
    // The NT response starts with the 16-byte proof; the blob it covers follows, so the check
    // after these begins at byte 16 and takes 8 + 8 + 8 + 4 = 28 bytes.
    EXPECT_EQ(Hex(r.nt.data(), 16), "68cd0ab851e51c96aabc927bebef6a1c");
    // 16 bytes of hash followed by the 8-byte client challenge, 24 in all, which is why the string
    // ends in the aa bytes.
    EXPECT_EQ(Hex(r.lm), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    EXPECT_EQ(Hex(r.sessionBaseKey, 16), "8de40ccadbc14a82f15cb0ad0de95ca3");
    // The blob after the proof: header, time, client challenge, pairs.
    EXPECT_EQ(Hex(Bytes(r.nt.begin() + 16, r.nt.begin() + 44)),
              "0101000000000000" "0000000000000000" "aaaaaaaaaaaaaaaa" "00000000");

    // The user name is upper-cased, the domain is not.
    uint8_t lower[16];
    ASSERT_TRUE(NtlmOwfV2(u"Password", u"user", u"Domain", lower));
    EXPECT_EQ(Hex(lower, 16), Hex(key, 16));
    // Changing only the case of the domain gives another key, so callers have to pass the domain
    // exactly as it is meant to be hashed.
    ASSERT_TRUE(NtlmOwfV2(u"Password", u"User", u"DOMAIN", lower));
    EXPECT_NE(Hex(lower, 16), Hex(key, 16));
}

namespace {
// Builds a challenge message with a fixed head of 12 + 8 + 4 + 16 + 8 = 48 bytes, so the target
// info really starts at 48. The other two arguments change only what the length and offset fields
// claim, never the bytes that follow, which lets a test make the fields disagree with the message.
Bytes Challenge(const Bytes& targetInfo, uint32_t infoOffset = 48, int16_t lengthDelta = 0) {
    Bytes m = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 2, 0, 0, 0};
    m.insert(m.end(), {0, 0, 0, 0, 48, 0, 0, 0});                // empty target name
    m.insert(m.end(), {0x05, 0x02, 0x89, 0x00});                 // flags
    m.insert(m.end(), {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0});
    // The length is written twice, as used and as allocated size. With 16 bytes of info and a
    // delta of 4 the field says 20, and 48 + 20 = 68 passes the end at 64.
    uint16_t len = (uint16_t)(targetInfo.size() + lengthDelta);
    m.insert(m.end(), {(uint8_t)len, (uint8_t)(len >> 8), (uint8_t)len, (uint8_t)(len >> 8)});
    m.insert(m.end(), {(uint8_t)infoOffset, (uint8_t)(infoOffset >> 8), 0, 0});
    m.insert(m.end(), targetInfo.begin(), targetInfo.end());
    return m;
}
}  // namespace

TEST(Ntlm, ChallengeFieldsAreChecked) {
    // One pair with id 7 and eight bytes of time, then the end pair: 16 bytes. The time is stored
    // low byte first, so 01 to 08 reads as 0x0807060504030201.
    Bytes ts = {7, 0, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};
    NtlmChallenge c;
    Bytes good = Challenge(ts);
    ASSERT_TRUE(NtlmParseChallenge(good.data(), good.size(), c));
    EXPECT_EQ(Hex(c.serverChallenge, 8), "0102030405060708");
    EXPECT_TRUE(c.hasTimestamp);
    EXPECT_EQ(c.timestamp, 0x0807060504030201ull);
    EXPECT_EQ(c.targetInfo, ts);

    struct Case {
        // Each message breaks one rule. The last pair row claims 0x40 = 64 bytes in a field of 8,
        // and the short row stops at byte 20, before the target info fields.
        Bytes message;
        const char* what;
    } bad[] = {
        {Challenge(ts, 200), "target info past the end"},
        {Challenge(ts, 48, 4), "target info longer than the message"},
        {Challenge({7, 0, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8}), "pairs without their end"},
        {Challenge({1, 0, 0x40, 0, 0, 0, 0, 0}), "pair longer than its field"},
        {Bytes(good.begin(), good.begin() + 20), "short"},
    };
    for (const Case& b : bad) EXPECT_FALSE(NtlmParseChallenge(b.message.data(), b.message.size(), c)) << b.what;
    // Byte 8 holds the message type. Turning 2 into 1 in an otherwise good message shows that the
    // type is checked and not only the signature.
    Bytes type1 = good;
    type1[8] = 1;
    EXPECT_FALSE(NtlmParseChallenge(type1.data(), type1.size(), c));

    // The authenticate message carries the responses where its fields say.
    Bytes auth;
    uint8_t cc[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // The failed parses above were given the same c, so it is filled again before use.
    ASSERT_TRUE(NtlmParseChallenge(good.data(), good.size(), c));
    ASSERT_TRUE(NtlmAuthenticate(c, u"User", u"Domain", u"Password", u"WS", cc, 1, auth));
    ASSERT_GE(auth.size(), 64u);
    EXPECT_EQ(auth[8], 3);
    // The NT response's length stands at 20 and its offset at 24, low byte first. Two bytes of the
    // offset are enough for a message this small.
    uint16_t ntLen = (uint16_t)(auth[20] | auth[21] << 8);
    uint32_t ntOff = auth[24] | auth[25] << 8;
    // Has to hold before the iterators below are formed from ntOff.
    ASSERT_LE(ntOff + ntLen, auth.size());
    // Proof 16, blob head 28, the server's 16 bytes of pairs and 4 closing bytes: 64.
    EXPECT_EQ(ntLen, 16u + 28u + ts.size() + 4u);
    // The server's timestamp is used, not the given time.
    EXPECT_EQ(Hex(Bytes(auth.begin() + ntOff + 24, auth.begin() + ntOff + 32)), "0102030405060708");
    Bytes neg = NtlmNegotiate();
    // Signature 8, type 4, flags 4 and two empty 8-byte fields make 32.
    EXPECT_EQ(neg.size(), 32u);
    EXPECT_EQ(neg[8], 1);
}

namespace {
// Values are converted to windows-1251, so a character that this code page lacks cannot survive
// and shows up as "?".
mailfields::FieldOptions kOptions{mailfields::UnicodeToCp1251};
std::string Field(const std::string& block, const char* name) {
    return mailfields::GetField(block.data(), block.size(), name, kOptions);
}
}  // namespace

TEST(MailFields, GetFieldTable) {
    struct Case {
        std::string block;
        const char* name;
        // An empty value stands for both a missing field and a field without text. In the folded
        // row the line break goes but the blank or tab that starts the next line stays, giving "a
        // b\tc".
        std::string value;
    } cases[] = {
        {"Subject: hello\r\n", "Subject", "hello"},
        {"subject: hello\r\n", "Subject", "hello"},              // any case
        {"SUBJECT:hello\r\n", "subject", "hello"},
        {"Subject:  two\r\n", "Subject", " two"},                 // one blank dropped
        {"Subject: no line feed", "Subject", "no line feed"},     // the last line counts
        {"Subject: a\r\n b\r\n\tc\r\nTo: x\r\n", "Subject", "a b\tc"},  // folded
        {"From: a@b\r\n\r\nSubject: body\r\n", "Subject", ""},    // after the header
        {" Subject: folded\r\n", "Subject", ""},
        {"X-Subject: no\r\nSubject: yes\r\n", "Subject", "yes"},
        {"Subject: first\r\nSubject: second\r\n", "Subject", "first"},
        {"Subjec: x\r\n", "Subject", ""},
        {"Subject: trailing  \r\n", "Subject", "trailing"},
        {"From: a\nSubject: lf only\n", "Subject", "lf only"},
        {"Subject:\r\n", "Subject", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Field(c.block, c.name), c.value) << c.block;
}

TEST(MailFields, EncodedWordsTable) {
    // "Привет" in UTF-8, KOI8-R and windows-1251; the target is windows-1251.
    const std::string privet = "\xCF\xF0\xE8\xE2\xE5\xF2";
    struct Case {
        std::string raw;
        // A word that cannot be decoded as a whole, such as one with "=ZZ", stays as written,
        // while a bad byte or unmappable character inside a good word becomes one "?". The literal
        // after "\xAB" is split because c, a and f would be read as further hex digits.
        std::string value;
    } cases[] = {
        {"=?UTF-8?B?0J/RgNC40LLQtdGC?=", privet},
        {"=?utf-8?Q?=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82?=", privet},
        {"=?KOI8-R?B?8NLJ18XU?=", privet},
        {"=?koi8-r?Q?=F0=D2=C9=D7=C5=D4?=", privet},
        {"=?windows-1251?Q?=CF=F0=E8=E2=E5=F2?=", privet},
        {"=?ISO-8859-5?Q?=BF=E0=D8=D2=D5=E2?=", privet},
        {"=?iso-8859-1?Q?=ABcaf=E9=BB_au_lait?=", "\xAB" "caf?\xBB au lait"},  // no e-acute in 1251
        {"=?UTF-8?Q?a?= =?UTF-8?Q?b?=", "ab"},                   // blanks between words go
        {"=?UTF-8?Q?a?=\r\n =?UTF-8?Q?b?=", "ab"},
        {"x =?UTF-8?Q?a?= y", "x a y"},                          // others stay
        {"=?UTF-8?B?4oKs?=", "\x88"},                             // euro sign
        {"=?UTF-8?B?5pel5pys?=", "??"},                           // not in the code page
        {"=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},                  // unknown encoding stays
        {"=?x-unknown?Q?abc?=", "=?x-unknown?Q?abc?="},
        {"=?UTF-8?Q?=ZZ?=", "=?UTF-8?Q?=ZZ?="},
        {"=?UTF-8?Q?a", "=?UTF-8?Q?a"},
        {"=?UTF-8?B?/w==?=", "?"},                                // a bad UTF-8 byte
        {"=?UTF-8*ru?Q?ok?=", "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(Field("Subject: " + c.raw + "\r\n", "Subject"), c.value) << c.raw;
}

TEST(MailFields, ValuesAreBounded) {
    std::string longWord;
    // 16 characters each, 32000 in all, but the blanks between words go, so 6000 are left after
    // decoding. Only the upper limit is checked.
    for (int i = 0; i < 2000; ++i) longWord += "=?UTF-8?Q?abc?= ";
    EXPECT_LE(Field("Subject: " + longWord + "\r\n", "Subject").size(), mailfields::kMaxFieldValue);
    std::string folded = "Subject: x\r\n";
    // Each folded line adds nine characters, about 180000 in total. The exact size shows that a
    // long value is cut at the limit and not refused.
    for (int i = 0; i < 20000; ++i) folded += " yyyyyyyy\r\n";
    EXPECT_EQ(Field(folded, "Subject").size(), mailfields::kMaxFieldValue);
}
