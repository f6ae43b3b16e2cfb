// Transfer package format: name rules, tree bounds, header checks and
// FormatKBytes, natively under the sanitizers.
#include "wire/package_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace package_format;

namespace {

// Feeds hand-made names, byte lists and headers to the package_format functions and compares the
// answers with expected results. Tree tests assemble records with Writer, pass its bytes to Decode
// and inspect the returned TreeRecord. Records are laid out parent first, and a folder's count
// says how many child subtrees follow it, so the order of Writer calls is the shape of the tree.
// HostileTrees builds refused inputs, and BoundsHoldUpToTheirLimits builds the nearest accepted
// ones for depth and node count, which pins those limits from both sides.
struct NameCase {
    const char* name;
    uint32_t expected;
};

// The device rows fix how far a reserved name reaches: COM1 and com9.log are refused while COM10
// and LPT0 pass, and neither case, an extension nor a space before the extension frees a name.
TEST(PackageNames, TreeNameRules) {
    const NameCase cases[] = {
        {"report.txt", kOk},      {"Отчёт за год", kOk},   {"a b", kOk},        {".hidden", kOk},
        {"con.txt.bak2", kBadName}, {"COM10", kOk},        {"LPT0", kOk},       {"console", kOk},
        {"", kBadName},           {".", kBadName},         {"..", kBadName},    {"a\\b", kBadName},
        {"a/b", kBadName},        {"c:x", kBadName},       {"a<b", kBadName},   {"a>b", kBadName},
        {"a\"b", kBadName},       {"a|b", kBadName},       {"a?b", kBadName},   {"a*b", kBadName},
        {"name.", kBadName},      {"name ", kBadName},     {"tab\tx", kBadName}, {"\x01", kBadName},
        {"del\x7f", kBadName},    {"CON", kBadName},       {"prn", kBadName},   {"Aux", kBadName},
        {"NUL", kBadName},        {"nul.txt", kBadName},   {"COM1", kBadName},  {"com9.log", kBadName},
        {"LPT1", kBadName},       {"lpt9", kBadName},      {"CONIN$", kBadName}, {"conout$.x", kBadName},
        {"NUL .txt", kBadName},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(CheckTreeName(c.name, strlen(c.name)), c.expected) << "'" << c.name << "'";
    // "con.txt.bak2" is the device CON with an extension.
    EXPECT_TRUE(IsReservedDeviceName("con.txt.bak2", 12));
}

TEST(PackageNames, TreeNameLengths) {
    std::string n260(260, 'a'), n261(261, 'a');
    EXPECT_EQ(CheckTreeName(n260.data(), n260.size()), kOk);
    EXPECT_EQ(CheckTreeName(n261.data(), n261.size()), kBadName);
    // A NUL inside is a control character, not the end of the name.
    EXPECT_EQ(CheckTreeName("ab\0cd", 5), kBadName);
}

TEST(PackageNames, EntryNameRules) {
    const NameCase cases[] = {
        {"a", kOk},               {"docs\\a.txt", kOk},     {"docs/inner/x", kOk}, {"\\abs", kBadName},
        {"/abs", kBadName},       {"C:\\x", kBadName},      {"c:x", kBadName},     {"a\\..\\b", kBadName},
        {"..\\x", kBadName},      {"a\\.\\b", kBadName},    {"a\\\\b", kBadName},  {"a\\", kBadName},
        {"a\\con", kBadName},     {"a\\b.", kBadName},      {"a\\b:c", kBadName},  {"", kBadName},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(CheckEntryName(c.name, strlen(c.name)), c.expected) << "'" << c.name << "'";
    std::string longest(260, 'a'), over(261, 'a');
    // The separator at index 100 splits 260 bytes into parts of 100 and 159, and 261 bytes into
    // 100 and 160. Each part is well under the limit for one name, so the longer path can only be
    // refused by a limit on the whole.
    longest[100] = '\\';
    over[100] = '\\';
    EXPECT_EQ(CheckEntryName(longest.data(), longest.size()), kOk);
    EXPECT_EQ(CheckEntryName(over.data(), over.size()), kBadName);
}

// Tree records by hand: count, length, size, name, NUL.
struct Writer {
    std::vector<uint8_t> out;
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
    }
    // A record is 12 bytes of numbers, the name and one NUL, so an empty name gives 13 bytes. The
    // stored length counts bytes, not letters, and leaves out the NUL.
    void Record(uint32_t count, const std::string& name, uint32_t size = 0) {
        U32(count);
        U32((uint32_t)name.size());
        U32(size);
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    }
    // Writes only the folder's own record; the caller must follow it with as many child subtrees
    // as count promises.
    void Folder(uint32_t count, const std::string& name) { Record(count, name, 0); }
    // A file has no children to count, so that field holds kFileChildCount as the mark that tells
    // it from a folder.
    void File(const std::string& name, uint32_t size) { Record(kFileChildCount, name, size); }
};

// root starts out null and a refused decode is expected to leave it so, which callers see through
// out.
uint32_t Decode(const std::vector<uint8_t>& bytes, std::unique_ptr<TreeRecord>* out = nullptr,
                size_t* used = nullptr) {
    std::unique_ptr<TreeRecord> root;
    size_t n = 0;
    uint32_t r = DecodeTree(bytes.data(), bytes.size(), root, &n);
    if (out) *out = std::move(root);
    if (used) *used = n;
    return r;
}

TEST(PackageTree, EmptyRootIsItsRecordAlone) {
    Writer w;
    w.Folder(0, "");
    ASSERT_EQ(w.out.size(), 13u);
    std::unique_ptr<TreeRecord> root;
    size_t used = 0;
    ASSERT_EQ(Decode(w.out, &root, &used), kOk);
    EXPECT_EQ(used, 13u);
    EXPECT_TRUE(root->folder);
    EXPECT_TRUE(root->children.empty());
}

TEST(PackageTree, RoundTripKeepsNamesSizesAndOrder) {
    Writer w;
    w.Folder(3, "root");
    // The next two records belong to this folder. That completes it, so empty.dat is the root's
    // second child and the long name its third.
    w.Folder(2, "Папка");
    w.File("файл.txt", 12345);
    w.Folder(0, "empty");
    w.File("empty.dat", 0);
    w.File(std::string(260, 'n'), 0xFFFFFFFF - 12345);
    std::unique_ptr<TreeRecord> root;
    ASSERT_EQ(Decode(w.out, &root), kOk);
    ASSERT_EQ(root->children.size(), 3u);
    EXPECT_EQ(root->children[0]->name, "Папка");
    EXPECT_EQ(root->children[0]->total, 12345u);
    EXPECT_EQ(root->children[2]->size, 0xFFFFFFFFu - 12345);
    EXPECT_EQ(root->total, 0xFFFFFFFFull);  // exactly the largest tree
    std::vector<uint8_t> again;
    EncodeTree(*root, again);
    EXPECT_EQ(again, w.out);
}

struct TreeCase {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t expected;
};

std::vector<TreeCase> HostileTrees() {
    std::vector<TreeCase> cases;
    // Copies the writer's bytes but keeps only the pointer to the label, so a label must outlive
    // the vector, as string literals do.
    auto add = [&](const char* what, const Writer& w, uint32_t expected) { cases.push_back({what, w.out, expected}); };
    {
        Writer w;
        w.Folder(1, "");
        w.File(std::string(261, 'a'), 1);
        add("261-byte name", w, kBadName);
    }
    {
        Writer w;
        w.Folder(0, std::string(261, 'r'));
        add("261-byte root name", w, kBadName);
    }
    {
        Writer w;
        w.Folder(2, "");
        w.File("Name.txt", 1);
        w.Folder(0, "NAME.TXT");
        add("file and folder differing in case", w, kDuplicateName);
    }
    {
        Writer w;
        w.Folder(2, "");
        w.File("a", 1);
        w.File("a", 1);
        add("a name twice", w, kDuplicateName);
    }
    const char* bad[] = {"..", ".", "", "a\\b", "a/b", "x:", "nul", "COM3.txt", "e.", "s ", "q?", "\x1f"};
    for (const char* b : bad) {
        Writer w;
        w.Folder(1, "");
        w.File(b, 1);
        add(b, w, kBadName);
    }
    {
        Writer w;
        w.Folder(1, "");
        // Adds five zero bytes, fewer than the 13 that the smallest record takes.
        w.out.resize(w.out.size() + 5);
        add("cut in a record", w, kBadTree);
    }
    {
        Writer w;
        w.U32(0);
        w.U32(3);
        w.U32(0);
        w.out.push_back('a');
        w.out.push_back('b');
        w.out.push_back('c');
        w.out.push_back('x');  // no NUL after the name
        add("missing NUL", w, kBadTree);
    }
    {
        Writer w;
        w.File("root", 5);
        add("a file as root", w, kBadTree);
    }
    {
        Writer w;
        w.Folder(1, "");
        w.Record(0, "folder", 7);
        add("folder with a size", w, kBadTree);
    }
    {
        Writer w;
        // No child records follow, yet the expected answer is kTooManyNodes and not kBadTree: the
        // count is judged before the missing bytes are noticed.
        w.Folder(0xFFFFFFFE, "");
        add("child count past the nodes", w, kTooManyNodes);
    }
    {
        Writer w;
        w.Folder(1000, "");
        w.File("one", 1);
        add("child count past the bytes", w, kBadTree);
    }
    {
        Writer w;
        w.Folder(2, "");
        // The two sizes add up to 4294967296, which would wrap to 0 in 32 bits and pass for an
        // empty tree.
        w.File("big1", 0xFFFFFFFF);
        w.File("big2", 1);
        add("tree past 4 GiB - 1", w, kTooLarge);
    }
    {
        Writer w;
        w.Folder(1, "");
        // Puts folders on levels 1 to kMaxDepth below the root, so the file lands one level past
        // the limit. The accepted twin starts its loop at 1 and has one folder fewer.
        for (unsigned d = 0; d < kMaxDepth; ++d) w.Folder(1, "d");
        w.File("f", 1);
        add("65 levels", w, kTooDeep);
    }
    {
        Writer w;
        // The root counts as a node too, so kMaxNodes children make one too many. Numbered names
        // keep the duplicate check from answering first.
        w.Folder((uint32_t)kMaxNodes, "");
        for (size_t i = 0; i < kMaxNodes; ++i) w.File("f" + std::to_string(i), 0);
        add("65 537 nodes", w, kTooManyNodes);
    }
    return cases;
}

TEST(PackageTree, HostileTreesAreRefused) {
    for (const TreeCase& c : HostileTrees()) {
        std::unique_ptr<TreeRecord> root;
        EXPECT_EQ(Decode(c.bytes, &root), c.expected) << c.what;
        EXPECT_FALSE(root) << c.what;
    }
}

TEST(PackageTree, BoundsHoldUpToTheirLimits) {
    {
        Writer w;
        w.Folder(1, "");
        for (unsigned d = 1; d < kMaxDepth; ++d) w.Folder(1, "d");
        w.File("f", 1);
        EXPECT_EQ(Decode(w.out), kOk) << "64 levels";
    }
    {
        Writer w;
        w.Folder((uint32_t)kMaxNodes - 1, "");
        for (size_t i = 1; i < kMaxNodes; ++i) w.File("f" + std::to_string(i), 0);
        EXPECT_EQ(Decode(w.out), kOk) << "65 536 nodes";
    }
    // Read as records, these zeros begin with a valid empty root, so it is the length of the input
    // that has to be refused.
    std::vector<uint8_t> huge(kMaxListPart + 1, 0);
    EXPECT_EQ(Decode(huge), kTooLarge);
}

TEST(PackageHeader, Checks) {
    Header good;
    // magic is not set here: the checks below rely on a new Header already holding kMagic.
    good.total = 1000;
    good.zipOffset = 29;
    uint8_t bytes[kHeaderSize];
    EncodeHeader(good, bytes);
    Header back = DecodeHeader(bytes);
    EXPECT_EQ(back.magic, kMagic);
    EXPECT_EQ(back.total, 1000u);
    EXPECT_EQ(back.zipOffset, 29u);
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(CheckHeader(good, 1000), kOk);
    // Header rows list the magic, the zero field, total and zipOffset in that order. In the last
    // row the size cut to 32 bits would be 0 and equal the total, so it must be judged in 64 bits.
    struct {
        const char* what;
        Header h;
        uint64_t size;
        uint32_t expected;
    } cases[] = {
        {"magic", {0x04030201, 0, 1000, 29}, 1000, kBadHeader},
        {"zero field", {kMagic, 1, 1000, 29}, 1000, kBadHeader},
        {"total not the file's size", {kMagic, 0, 1000, 29}, 1001, kBadHeader},
        {"zip offset past the total", {kMagic, 0, 1000, 1001}, 1000, kBadHeader},
        {"zip offset inside the header", {kMagic, 0, 1000, 8}, 1000, kBadHeader},
        {"list part past 16 MiB", {kMagic, 0, 0x2000000, 0x1000001}, 0x2000000, kTooLarge},
        {"file past 4 GiB - 1", {kMagic, 0, 0, 29}, 0x100000000ull, kTooLarge},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckHeader(c.h, c.size), c.expected) << c.what;
}

// The non-zero rows follow bytes / 1000 + 1, so 999 gives 1 but a round 1000 already gives 2; 0
// stays 0.
TEST(PackageFormat, FormatKBytes) {
    struct {
        uint32_t bytes;
        const char* text;
    } cases[] = {{0, "0"},           {1, "1"},          {999, "1"},         {1000, "2"},
                 {999001, "1,000"},  {998999, "999"},   {1234567, "1,235"}, {123455999, "123,456"},
                 {0xFFFFFFFF, "4,294,968"}};
    for (const auto& c : cases) EXPECT_EQ(FormatKBytes(c.bytes), c.text) << c.bytes;
}

TEST(PackageFormat, ZipPartBoundGrowsWithTheTree) {
    EXPECT_GT(MaxZipPart(1 << 20, 3), (uint64_t)(1 << 20));
    EXPECT_LT(MaxZipPart(1 << 20, 3), (uint64_t)(1 << 20) + (1 << 18));
    // With the first argument at 0, the growth from 10 to 1000 shows that the second adds to the
    // bound by itself.
    EXPECT_GT(MaxZipPart(0, 1000), MaxZipPart(0, 10));
}

}  // namespace
