// The key file's bytes: the layout as written, every changed byte and every
// cut refused, no secret in the clear, the bounds, and the older formats.
#include "wire/key_file_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sigilon_core.h"

using namespace keyfile;

namespace {

const uint32_t kBuild = 1011;
const KdfParams kFast = {10, 1};   // 2^10: the tests run many reads
const char kPassword[] = "correct horse";

uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

void PutText(std::vector<uint8_t>& v, const std::string& s) {
    Put32(v, uint32_t(s.size()));
    v.insert(v.end(), s.begin(), s.end());
    v.push_back(0);
}

std::vector<uint8_t> Blob() {
    std::vector<uint8_t> b(66);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(0xA0 + i * 7);
    b[0] = 1;
    b[1] = 2;
    return b;
}

Contents Sample() {
    Contents c;
    c.personal.uid = 40001;
    c.personal.keyBlob = Blob();
    c.personal.server = "chat.example.net";
    c.personal.port = 7001;
    c.proxy.useProxy = 1;
    c.proxy.address = "proxy.example.net";
    c.proxy.port = 3128;
    c.proxy.user = "proxyuser";
    c.proxy.password = "proxysecret";
    c.proxy.type = 2;
    c.mail.checkFlags = 0x05;
    c.mail.period = 600000;
    MailAccount a;
    a.description = "work box";
    a.login = "mailuser";
    a.server = "pop.example.net";
    a.password = "mailsecret";
    c.mail.accounts.push_back(a);
    MailAccount empty;
    empty.login = "nopass";
    c.mail.accounts.push_back(empty);
    Contact k;
    k.uid = 40002;
    k.group = "Friends";
    k.displayName = "Anna";
    k.props = 0x80000001;
    k.propsMarker = 0x80000000;
    k.sounds.push_back({"ring.wav", "Message", 2});
    c.contacts.push_back(k);
    Contact bare;
    bare.uid = 40003;
    bare.group = "Work";
    bare.displayName = "Boris";
    c.contacts.push_back(bare);
    return c;
}

std::vector<uint8_t> Written(const Contents& c = Sample()) {
    std::vector<uint8_t> f;
    EXPECT_TRUE(Write(c, kPassword, kBuild, kFast, f));
    return f;
}

// A sentinel that a failed read must leave alone.
Contents Untouched() {
    Contents c;
    c.personal.uid = 777;
    return c;
}

ReadError ReadBack(const std::vector<uint8_t>& f, Contents& out, const std::string& pw = kPassword) {
    return Read(f.data(), f.size(), pw, std::vector<uint8_t>(), out);
}

bool Contains(const std::vector<uint8_t>& hay, const void* needle, size_t n) {
    if (n == 0 || hay.size() < n) return false;
    for (size_t i = 0; i + n <= hay.size(); ++i)
        if (std::memcmp(hay.data() + i, needle, n) == 0) return true;
    return false;
}

// A personal section of the older formats.
std::vector<uint8_t> PersonalBytes(uint32_t uid, const std::vector<uint8_t>& blob, const std::string& server,
                                   uint32_t port) {
    std::vector<uint8_t> v;
    Put32(v, uid);
    Put32(v, uint32_t(blob.size()));
    v.insert(v.end(), blob.begin(), blob.end());
    PutText(v, server);
    Put32(v, port);
    return v;
}

std::vector<uint8_t> OldFile(int build, const std::vector<uint8_t>& check, const std::vector<uint8_t>& personal) {
    std::vector<uint8_t> f(kTag, kTag + kTagLen);
    if (build >= 0) {
        f.insert(f.end(), kVer, kVer + kVerLen);
        Put32(f, uint32_t(build));
    }
    f.insert(f.end(), check.begin(), check.end());
    f.insert(f.end(), personal.begin(), personal.end());
    return f;
}

}  // namespace

TEST(KeyFileLayout, HeaderCheckBlockAndFourSectionsInOrder) {
    std::vector<uint8_t> f = Written();
    ASSERT_GE(f.size(), kHeaderLen + kCheckBlockLen);
    EXPECT_EQ(0, std::memcmp(f.data(), "VantrysVKFVer", 13));
    EXPECT_EQ(kBuild, Get32(f, 13));
    EXPECT_EQ(27u, Get32(f, 17));
    EXPECT_EQ(kKdfScrypt, f[21]);
    EXPECT_EQ(10, f[22]);
    EXPECT_EQ(1, f[23]);
    size_t pos = kHeaderLen + kCheckBlockLen;
    const uint32_t types[] = {1, 2, 8, 16};
    for (uint32_t t : types) {
        ASSERT_LE(pos + 8, f.size());
        uint32_t len = Get32(f, pos);
        EXPECT_EQ(t, Get32(f, pos + 4));
        EXPECT_GE(len, 8u + kNonceLen + kSealTagLen);
        pos += len;
    }
    EXPECT_EQ(f.size(), pos);
    uint32_t flags = 0;
    EXPECT_EQ(5, Probe(f.data(), f.size(), &flags));
    EXPECT_EQ(27u, flags);
}

TEST(KeyFileLayout, RoundTripKeepsEveryField) {
    std::vector<uint8_t> f = Written();
    Contents c;
    ASSERT_EQ(ReadError::none, ReadBack(f, c));
    Contents s = Sample();
    EXPECT_EQ(27u, c.flags);
    EXPECT_EQ(s.personal.uid, c.personal.uid);
    EXPECT_EQ(s.personal.keyBlob, c.personal.keyBlob);
    EXPECT_EQ(s.personal.server, c.personal.server);
    EXPECT_EQ(s.personal.port, c.personal.port);
    EXPECT_EQ(s.proxy.address, c.proxy.address);
    EXPECT_EQ(s.proxy.port, c.proxy.port);
    EXPECT_EQ(s.proxy.user, c.proxy.user);
    EXPECT_EQ(s.proxy.password, c.proxy.password);
    EXPECT_EQ(2u, c.proxy.type);
    EXPECT_EQ(1u, c.proxy.useProxy);
    EXPECT_EQ(0x05, c.mail.checkFlags);
    EXPECT_EQ(600000u, c.mail.period);
    ASSERT_EQ(2u, c.mail.accounts.size());
    EXPECT_EQ("mailsecret", c.mail.accounts[0].password);
    EXPECT_EQ("pop.example.net", c.mail.accounts[0].server);
    EXPECT_EQ("", c.mail.accounts[1].password);
    ASSERT_EQ(2u, c.contacts.size());
    EXPECT_EQ(40002u, c.contacts[0].uid);
    EXPECT_EQ("Friends", c.contacts[0].group);
    EXPECT_EQ("Anna", c.contacts[0].displayName);
    EXPECT_EQ(0x80000001u, c.contacts[0].props);
    ASSERT_EQ(1u, c.contacts[0].sounds.size());
    EXPECT_EQ("ring.wav", c.contacts[0].sounds[0].fileName);
    EXPECT_TRUE(c.contacts[1].sounds.empty());
}

TEST(KeyFileLayout, SaltAndNoncesDifferBetweenWrites) {
    EXPECT_NE(Written(), Written());
}

TEST(KeyFileSecrets, NothingSecretInTheClear) {
    std::vector<uint8_t> f = Written();
    Contents s = Sample();
    // No 6-byte run of the key blob, and no text of the account.
    for (size_t i = 0; i + 6 <= s.personal.keyBlob.size(); ++i)
        EXPECT_FALSE(Contains(f, s.personal.keyBlob.data() + i, 6)) << "blob bytes at " << i;
    const char* texts[] = {kPassword, "proxysecret", "mailsecret", "chat.example.net", "proxyuser", "mailuser",
                           "Friends", "Anna"};
    for (const char* t : texts) EXPECT_FALSE(Contains(f, t, std::strlen(t))) << t;
}

TEST(KeyFileSecrets, EmptyPasswordRefusedWhenWriting) {
    std::vector<uint8_t> f;
    EXPECT_FALSE(Write(Sample(), "", kBuild, kFast, f));
    EXPECT_TRUE(f.empty());
}

TEST(KeyFileSecrets, WriterRefusesCostsOutsideTheReadersRange) {
    std::vector<uint8_t> f;
    EXPECT_FALSE(Write(Sample(), kPassword, kBuild, KdfParams{9, 1}, f));
    EXPECT_FALSE(Write(Sample(), kPassword, kBuild, KdfParams{18, 1}, f));
    EXPECT_FALSE(Write(Sample(), kPassword, 1010, kFast, f));
}

TEST(KeyFileTamper, WrongPasswordTakesNothing) {
    std::vector<uint8_t> f = Written();
    Contents c = Untouched();
    EXPECT_EQ(ReadError::wrong_password, ReadBack(f, c, "correct horsE"));
    EXPECT_EQ(777u, c.personal.uid);
    EXPECT_EQ(ReadError::wrong_password, ReadBack(f, c, ""));
    EXPECT_EQ(777u, c.personal.uid);
}

TEST(KeyFileTamper, EveryFlippedByteIsRefused) {
    std::vector<uint8_t> f = Written();
    for (size_t i = 0; i < f.size(); ++i) {
        std::vector<uint8_t> g = f;
        g[i] ^= (i % 2) ? 0x01 : 0x80;
        Contents c = Untouched();
        EXPECT_NE(ReadError::none, ReadBack(g, c)) << "byte " << i;
        EXPECT_EQ(777u, c.personal.uid) << "byte " << i;
    }
}

TEST(KeyFileTamper, EveryCutIsRefused) {
    std::vector<uint8_t> f = Written();
    for (size_t n = 0; n < f.size(); ++n) {
        Contents c = Untouched();
        EXPECT_NE(ReadError::none, Read(f.data(), n, kPassword, std::vector<uint8_t>(), c)) << "cut at " << n;
        EXPECT_EQ(777u, c.personal.uid);
    }
}

TEST(KeyFileTamper, AppendedBytesAreRefused) {
    for (size_t extra : {1, 7, 8, 40}) {
        std::vector<uint8_t> f = Written();
        f.insert(f.end(), extra, 0);
        Contents c = Untouched();
        EXPECT_NE(ReadError::none, ReadBack(f, c)) << extra;
    }
}

TEST(KeyFileTamper, MissingRepeatedUnknownAndSkippedSections) {
    struct Row {
        const char* name;
        uint32_t flags;
        std::vector<uint32_t> order;
        bool ok;
    };
    const Row rows[] = {
        {"as written", 27, {1, 2, 8, 16}, true},
        {"other order", 27, {16, 8, 2, 1}, true},
        {"contacts missing", 27, {1, 2, 8}, false},
        {"personal missing", 27, {2, 8, 16}, false},
        {"proxy repeated", 27, {1, 2, 2, 8, 16}, false},
        {"unknown type 4", 27, {1, 2, 4, 8, 16}, false},
        {"flag clear: mail skipped", 19, {1, 2, 8, 16}, true},
        {"flag clear and absent", 19, {1, 2, 16}, true},
        {"no personal flag", 26, {2, 8, 16}, false},
        {"flags 0", 0, {1, 2, 8, 16}, false},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> f;
        ASSERT_TRUE(WriteSections(Sample(), kPassword, kBuild, kFast, r.flags, r.order, f)) << r.name;
        Contents c = Untouched();
        EXPECT_EQ(r.ok, ReadBack(f, c) == ReadError::none) << r.name;
        if (r.ok) {
            EXPECT_EQ(40001u, c.personal.uid) << r.name;
            if (!(r.flags & KF_SECTION_MAIL)) EXPECT_TRUE(c.mail.accounts.empty()) << r.name;
        } else {
            EXPECT_EQ(777u, c.personal.uid) << r.name;
        }
    }
}

TEST(KeyFileBounds, FieldsOutsideTheirBoundsFailTheFile) {
    struct Row {
        const char* name;
        void (*change)(Contents&);
    };
    const Row rows[] = {
        {"uid below 10000", [](Contents& c) { c.personal.uid = 9999; }},
        {"key blob empty", [](Contents& c) { c.personal.keyBlob.clear(); }},
        {"key blob 4097", [](Contents& c) { c.personal.keyBlob.assign(4097, 1); }},
        {"server with a path", [](Contents& c) { c.personal.server = "..\\..\\x"; }},
        {"server empty", [](Contents& c) { c.personal.server = ""; }},
        {"server port 65536", [](Contents& c) { c.personal.port = 65536; }},
        {"proxy type 4", [](Contents& c) { c.proxy.type = 4; }},
        {"proxy port 70000", [](Contents& c) { c.proxy.port = 70000; }},
        {"proxy address with a slash", [](Contents& c) { c.proxy.address = "a/b"; }},
        {"proxy user 1025", [](Contents& c) { c.proxy.user.assign(1025, 'u'); }},
        {"mail text 1025", [](Contents& c) { c.mail.accounts[0].description.assign(1025, 'd'); }},
        {"sound list 65", [](Contents& c) { c.contacts[0].sounds.assign(65, SoundEvent{"a.wav", "e", 1}); }},
    };
    for (const Row& r : rows) {
        Contents s = Sample();
        r.change(s);
        std::vector<uint8_t> f;
        ASSERT_TRUE(Write(s, kPassword, kBuild, kFast, f)) << r.name;
        Contents c = Untouched();
        EXPECT_EQ(ReadError::damaged, ReadBack(f, c)) << r.name;
        EXPECT_EQ(777u, c.personal.uid) << r.name;
    }
    Contents edge = Sample();
    edge.personal.keyBlob.assign(4096, 2);
    edge.personal.port = 65535;
    edge.proxy.user.assign(1024, 'u');
    edge.contacts[0].sounds.assign(64, SoundEvent{"a.wav", "e", 1});
    Contents c;
    EXPECT_EQ(ReadError::none, ReadBack(Written(edge), c)) << "at the bounds";
}

TEST(KeyFileBounds, CountsAreBoundedByTheBytesLeft) {
    std::vector<uint8_t> mail = {5};
    Put32(mail, 1000);
    Put32(mail, 0x7FFFFFFF);
    Mail m;
    EXPECT_FALSE(DecodeMail(mail.data(), mail.size(), m));
    std::vector<uint8_t> contacts;
    Put32(contacts, 0x40000000);
    std::vector<Contact> k;
    EXPECT_FALSE(DecodeContacts(contacts.data(), contacts.size(), k));
    // A contact list that could not be read is written with no data.
    EXPECT_TRUE(DecodeContacts(contacts.data(), 0, k));
    EXPECT_TRUE(k.empty());
    // A text whose NUL is missing, or one with a NUL inside.
    std::vector<uint8_t> p = PersonalBytes(40001, Blob(), "host", 1);
    p[4 + 4 + 66 + 4 + 4] = 'x';
    Personal out;
    EXPECT_FALSE(DecodePersonal(p.data(), p.size(), out));
    p = PersonalBytes(40001, Blob(), "host", 1);
    p[4 + 4 + 66 + 4 + 1] = 0;
    EXPECT_FALSE(DecodePersonal(p.data(), p.size(), out));
}

TEST(KeyFileBounds, GroupsAndNamesCleanedAsTheContactListTakesThem) {
    struct Row {
        std::string in, out;
    };
    const Row rows[] = {
        {"Friends", "Friends"},
        {"  Fr\x01iends\t ", "Friends"},
        {"A*|B", "A*B"},
        {"123456789012345678901234", "12345678901234567890"},
        {"\x02\x03", ""},
    };
    for (const Row& r : rows) {
        Contents s = Sample();
        s.contacts[0].group = r.in;
        s.contacts[0].displayName = r.in;
        Contents c;
        ASSERT_EQ(ReadError::none, ReadBack(Written(s), c)) << r.in;
        EXPECT_EQ(r.out, c.contacts[0].group) << r.in;
        EXPECT_EQ(r.out, c.contacts[0].displayName) << r.in;
    }
}

TEST(KeyFileFormats, FormatFromBuildAndBuildNumber) {
    const std::pair<int, int> builds[] = {{2000, 5}, {1011, 5}, {1010, 4}, {1009, 3}, {1006, 3}, {1005, 2},
                                          {1004, 1}, {1002, 1}, {1001, 0}, {1000, -1}, {0, -1}, {-5, -1}};
    for (auto& b : builds) EXPECT_EQ(b.second, FormatFromBuild(b.first)) << b.first;
    const std::pair<const char*, int> versions[] = {
        {"1.0.1.1", 1011}, {"1.0.0.0", 1000}, {"1.0.1.1 beta", 1011}, {"1.0a2", 10}, {"beta", 0}, {"", 0},
        {"2.23.0.7", 22307}};
    for (auto& v : versions) EXPECT_EQ(v.second, BuildNumber(v.first)) << v.first;
}

TEST(KeyFileFormats, OlderFormatsReadTheirOnePersonalSection) {
    std::vector<uint8_t> personal = PersonalBytes(40005, Blob(), "10.0.0.1", 7001);
    const std::vector<uint8_t> check = {0x11, 0x22, 0x33};
    struct Row {
        const char* name;
        int build;        // -1: the tag followed by other bytes than "Ver"
        bool withCheck;
        int format;
    };
    const Row rows[] = {
        {"format 0 without Ver", -1, false, 0},
        {"format 0 build 1001", 1001, false, 0},
        {"format 1 build 1003", 1003, false, 1},
        {"format 2 build 1005", 1005, true, 2},
        {"format 3 build 1007", 1007, true, 3},
        {"format 4 build 1010", 1010, true, 4},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> f;
        if (r.build < 0) {
            f.assign(kTag, kTag + kTagLen);
            f.insert(f.end(), personal.begin(), personal.end());
        } else {
            f = OldFile(r.build, r.withCheck ? check : std::vector<uint8_t>(), personal);
            if (r.format == 0) {
                // Build 1001 writes the tag and the personal section only.
                f.assign(kTag, kTag + kTagLen);
                f.insert(f.end(), personal.begin(), personal.end());
            }
        }
        uint32_t flags = 0;
        EXPECT_EQ(r.format, Probe(f.data(), f.size(), &flags)) << r.name;
        EXPECT_EQ(1u, flags) << r.name;
        Contents c;
        ASSERT_EQ(ReadError::none, Read(f.data(), f.size(), "any", check, c)) << r.name;
        EXPECT_EQ(1u, c.flags) << r.name;
        EXPECT_EQ(40005u, c.personal.uid) << r.name;
        EXPECT_EQ(Blob(), c.personal.keyBlob) << r.name;
        EXPECT_EQ("10.0.0.1", c.personal.server) << r.name;
        EXPECT_EQ(7001u, c.personal.port) << r.name;
        if (r.withCheck) {
            Contents d = Untouched();
            const std::vector<uint8_t> wrong = {0x11, 0x22, 0x34};
            EXPECT_EQ(ReadError::wrong_password, Read(f.data(), f.size(), "any", wrong, d)) << r.name;
            EXPECT_EQ(777u, d.personal.uid) << r.name;
        }
    }
}

TEST(KeyFileFormats, EmptyOlderCheckValueMatchesAndOldFilesKeepTheirBounds) {
    std::vector<uint8_t> f = OldFile(1007, {}, PersonalBytes(40005, Blob(), "host", 1));
    Contents c;
    EXPECT_EQ(ReadError::none, Read(f.data(), f.size(), "", {}, c));
    // A key length not below the section's length.
    std::vector<uint8_t> bad = PersonalBytes(40005, Blob(), "host", 1);
    bad[4] = uint8_t(bad.size());
    f = OldFile(1003, {}, bad);
    EXPECT_EQ(ReadError::damaged, Read(f.data(), f.size(), "", {}, c));
    f = OldFile(1003, {}, PersonalBytes(40005, Blob(), "a:b", 1));
    EXPECT_EQ(ReadError::damaged, Read(f.data(), f.size(), "", {}, c));
}

TEST(KeyFileFormats, NotAKeyFile) {
    const std::vector<std::vector<uint8_t>> files = {
        {}, {'V', 'a', 'n'}, std::vector<uint8_t>(kTag, kTag + 9),
        {'X', 'a', 'n', 't', 'r', 'y', 's', 'V', 'K', 'F', 'V', 'e', 'r', 0xF3, 3, 0, 0},
        OldFile(1000, {}, PersonalBytes(40005, Blob(), "host", 1)),
        OldFile(0, {}, PersonalBytes(40005, Blob(), "host", 1)),
    };
    for (size_t i = 0; i < files.size(); ++i) {
        uint32_t flags = 99;
        EXPECT_EQ(-1, Probe(files[i].data(), files[i].size(), &flags)) << i;
        Contents c;
        EXPECT_EQ(ReadError::not_key_file, Read(files[i].data(), files[i].size(), "", {}, c)) << i;
    }
    // "Ver" and a cut build number: not readable.
    std::vector<uint8_t> cut(kTag, kTag + kTagLen);
    cut.insert(cut.end(), {'V', 'e', 'r', 0xF3, 3});
    EXPECT_EQ(-1, Probe(cut.data(), cut.size(), NULL));
}

TEST(KeyFileSections, NextSectionNeedsEightBytesAndAGrowingPosition) {
    struct Row {
        const char* name;
        std::vector<uint32_t> words;   // length, type pairs laid out one after another
        int sections;
    };
    const Row rows[] = {
        {"two sections", {8, 1, 8, 2}, 2},
        {"length 0", {0, 1}, 0},
        {"length 7", {7, 1}, 0},
        {"second length 0", {8, 1, 0, 2}, 1},
        {"length past the end", {8, 1, 100, 2}, 2},
        {"type 0 ends", {8, 1, 8, 0}, 1},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> f;
        for (uint32_t w : r.words) Put32(f, w);
        uint32_t pos = 0, header[2] = {0, 0};
        int n = 0;
        while (NextSection(f.data(), f.size(), &pos, header, 5) && n < 100) ++n;
        EXPECT_EQ(r.sections, n) << r.name;
    }
    std::vector<uint8_t> old = OldFile(1003, {}, PersonalBytes(40005, Blob(), "host", 1));
    uint32_t pos = 17, header[2] = {0, 0};
    EXPECT_EQ(1u, NextSection(old.data(), old.size(), &pos, header, 1));
    EXPECT_EQ(old.size() - 17, header[0]);
    EXPECT_EQ(0u, NextSection(old.data(), old.size(), &pos, header, 1));
}

TEST(KeyFileSections, SafeServerAddresses) {
    const std::pair<const char*, bool> rows[] = {
        {"127.0.0.1", true}, {"chat.example.net", true}, {"a-b.c", true}, {"", false}, {"..", false},
        {"a..b", false}, {".a", false}, {"a.", false}, {"-a", false}, {"a\\b", false}, {"a/b", false},
        {"c:", false}, {"a b", false}, {"host:7001", false}};
    for (auto& r : rows) EXPECT_EQ(r.second, IsSafeServerAddress(r.first)) << r.first;
    EXPECT_TRUE(IsSafeServerAddress(std::string(253, 'a')));
    EXPECT_FALSE(IsSafeServerAddress(std::string(254, 'a')));
}
