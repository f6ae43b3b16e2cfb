// Making and unpacking packages: the layout, a round trip of a real set,
// the zip part on its own, the bounds of names and paths, cancelling, and
// the file functions the zip library works through.
#include <gtest/gtest.h>

#include <ioapi.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "files_helpers.h"
#include "package/transfer_package.h"

namespace {

using namespace package_format;

uint32_t U32At(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    memcpy(&v, bytes.data() + at, 4);
    return v;
}
std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Record(uint32_t count, const std::string& name, uint32_t size = 0) {
    return U32(count) + U32((uint32_t)name.size()) + U32(size) + name + std::string(1, '\0');
}
// A package holding a tree and no zip part.
std::string TreeOnly(const std::string& tree) {
    uint32_t end = (uint32_t)(16 + tree.size());
    return U32(kMagic) + U32(0) + U32(end) + U32(end) + tree;
}

SFileTreeNode* Folder(const std::string& name) {
    return SFileTreeNode::Create(TRUE, name.c_str(), "", NULL, NULL, NULL, 0, 0, 0);
}

struct Calls {
    std::vector<std::string> names;
    unsigned long long startTotal = 0;
    int starts = 0;
    unsigned long long bytes = 0;
    int errors = 0;
    long cancelAtChunk = -1;
    long chunks = 0;
};
BOOL OnPackage(LPCSTR name, DWORD index, DWORD bytes, SFileTreeNode*, BOOL error, void* context) {
    Calls* c = static_cast<Calls*>(context);
    if (error) {
        ++c->errors;
        return FALSE;
    }
    if (name == NULL && index == 0xFFFFFFFF) {
        ++c->starts;
        c->startTotal = bytes;
        return TRUE;
    }
    if (bytes == 0) {
        c->names.push_back(name);
        return TRUE;
    }
    c->bytes += bytes;
    EXPECT_LE(bytes, 2048u) << "contents move in chunks of 2048 bytes";
    return ++c->chunks != c->cancelAtChunk;
}

// A set on disk: nested folders, an empty folder, an empty file, Cyrillic
// names and a file of 1 MiB.
struct LocalSet {
    explicit LocalSet(const ftest::Scratch& s) {
        top = s.Path("src");
        ftest::MakeFolder(top);
        std::mt19937 rng(20261219);
        std::string mib(1 << 20, '\0');
        for (char& c : mib) c = (char)rng();
        std::string cyr = ftest::Ansi("Документы");
        std::string deep = ftest::Ansi("Вложенная");
        ftest::MakeFolder(top + "\\" + cyr);
        ftest::MakeFolder(top + "\\" + cyr + "\\" + deep);
        ftest::MakeFolder(top + "\\" + cyr + "\\" + deep + "\\level3");
        ftest::MakeFolder(top + "\\empty folder");
        ftest::WriteBytes(top + "\\" + cyr + "\\" + ftest::Ansi("отчёт.txt"), "Report text\r\n");
        ftest::WriteBytes(top + "\\" + cyr + "\\" + deep + "\\level3\\big.bin", mib);
        ftest::WriteBytes(top + "\\" + cyr + "\\" + deep + "\\empty.dat", "");
        ftest::WriteBytes(top + "\\readme.txt", std::string(5000, 'r'));
        // File times two days back, so that a time taken from "now" shows.
        FILETIME ft;
        GetSystemTimeAsFileTime(&ft);
        ULARGE_INTEGER t;
        t.LowPart = ft.dwLowDateTime;
        t.HighPart = ft.dwHighDateTime;
        t.QuadPart -= 2ull * 86400 * 10000000ull;
        ft.dwLowDateTime = t.LowPart;
        ft.dwHighDateTime = t.HighPart;
        for (const auto& e : ftest::Snapshot(top)) {
            if (e.second == "<dir>") continue;
            HANDLE h = CreateFileA((top + "\\" + e.first).c_str(), FILE_WRITE_ATTRIBUTES, 0, NULL, OPEN_EXISTING, 0, NULL);
            SetFileTime(h, NULL, NULL, &ft);
            CloseHandle(h);
        }
        root = Folder("");
        WIN32_FIND_DATAA d;
        HANDLE h = FindFirstFileA((top + "\\*").c_str(), &d);
        do {
            std::string n = d.cFileName;
            if (n != "." && n != "..") root->AddPath((top + "\\" + n).c_str(), NULL, NULL, NULL);
        } while (FindNextFileA(h, &d));
        FindClose(h);
    }
    ~LocalSet() { DeleteTreeNode(root); }
    std::string top;
    SFileTreeNode* root;
};

TEST(Package, EmptyRootIsTheRootRecordAloneAndHasNoEntries) {
    ftest::Scratch s;
    SFileTreeNode* root = Folder("");
    std::string path = s.Path("empty.vtp");
    ASSERT_TRUE(STransferPackage::SaveTree(root, path.c_str()));
    std::string bytes = ftest::ReadBytes(path);
    ASSERT_EQ(bytes.size(), 16u + 13u);
    EXPECT_EQ(U32At(bytes, 0), kMagic);
    EXPECT_EQ(U32At(bytes, 4), 0u);
    EXPECT_EQ(U32At(bytes, 8), 29u);
    EXPECT_EQ(U32At(bytes, 12), 29u);
    EXPECT_EQ(bytes.substr(16), Record(0, ""));

    ASSERT_TRUE(MakePackage(root, path.c_str(), NULL, NULL));
    bytes = ftest::ReadBytes(path);
    EXPECT_EQ(U32At(bytes, 8), bytes.size());
    EXPECT_EQ(bytes.size(), 29u + 22u) << "the zip part is the end record alone";
    DWORD fault = 0;
    EXPECT_FALSE(ExtractPackage(path.c_str(), NULL, NULL, s.Path("out").c_str(), NULL, &fault));
    EXPECT_EQ(fault, (DWORD)kNoEntries);
    DeleteTreeNode(root);
}

TEST(Package, NamesOf260BytesReadBack261MakeTheTreeUnreadable) {
    ftest::Scratch s;
    const struct {
        size_t length;
        bool readable;
    } cases[] = {{1, true}, {259, true}, {260, true}, {261, false}, {4000, false}};
    for (const auto& c : cases) {
        std::string name(c.length, 'n');
        std::string path = s.Path("n.vtp");
        ftest::WriteBytes(path, TreeOnly(Record(1, "") + Record(0xFFFFFFFF, name, 9)));
        DWORD fault = 0;
        SFileTreeNode* root = STransferPackage::LoadTree(path.c_str(), &fault);
        EXPECT_EQ(root != NULL, c.readable) << c.length;
        if (root) {
            ASSERT_EQ(root->m_Children.size(), 1u);
            EXPECT_EQ((*root->m_Children.begin())->m_strName, name);
            EXPECT_EQ(root->m_dwTotalSize, 9u);
            DeleteTreeNode(root);
        } else {
            EXPECT_EQ(fault, (DWORD)kBadName) << c.length;
        }
    }
    // The writer makes no package a reader would refuse.
    SFileTreeNode* root = Folder("");
    root->AddChild(SFileTreeNode::Create(FALSE, std::string(261, 'n').c_str(), "", NULL, NULL, NULL, 1, 0, 0));
    EXPECT_FALSE(STransferPackage::SaveTree(root, s.Path("w.vtp").c_str()));
    DeleteTreeNode(root);
}

TEST(Package, LoadTreeRefusesDamagedHeadersAndTrees) {
    ftest::Scratch s;
    std::string tree = Record(1, "") + Record(0xFFFFFFFF, "a", 1);
    std::string good = TreeOnly(tree);
    const struct {
        const char* what;
        std::string bytes;
        DWORD fault;
    } cases[] = {
        {"sound", good, kOk},
        {"short header", good.substr(0, 12), kBadHeader},
        {"magic", U32(0x01020305) + good.substr(4), kBadHeader},
        {"zero field", good.substr(0, 4) + U32(1) + good.substr(8), kBadHeader},
        {"cut tree", good.substr(0, good.size() - 3), kBadHeader},
        {"zip offset past the total", good.substr(0, 8) + U32(20) + U32((uint32_t)good.size()) + tree, kBadHeader},
        {"the list part alone (the data part still coming)",
         U32(kMagic) + U32(0) + U32((uint32_t)good.size() + 5000) + U32((uint32_t)good.size()) + tree, kOk},
        {"bytes between tree and zip offset",
         U32(kMagic) + U32(0) + U32((uint32_t)good.size() + 4) + U32((uint32_t)good.size() + 4) + tree + U32(0),
         kBadTree},
    };
    for (const auto& c : cases) {
        std::string path = s.Path("t.vtp");
        ftest::WriteBytes(path, c.bytes);
        DWORD fault = 99;
        SFileTreeNode* root = STransferPackage::LoadTree(path.c_str(), &fault);
        EXPECT_EQ(fault, c.fault) << c.what;
        EXPECT_EQ(root != NULL, c.fault == kOk) << c.what;
        DeleteTreeNode(root);
    }
}

TEST(Package, ReadNodeReadsARecordWithItsSubtreeIntoAParent) {
    ftest::Scratch s;
    std::string path = s.Path("r.vtp");
    ftest::WriteBytes(path, Record(2, "sub") + Record(0xFFFFFFFF, "x", 4) + Record(0, "e") + "after");
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SFileTreeNode* parent = Folder("");
    DWORD fault = 99;
    SFileTreeNode* sub = STransferPackage::ReadNode(h, parent, &fault);
    ASSERT_TRUE(sub != NULL) << fault;
    EXPECT_TRUE(sub->m_pParent == parent);
    EXPECT_EQ(parent->m_dwTotalSize, 4u);
    EXPECT_TRUE(sub->FindChild("e") && sub->FindChild("e")->IsFolder());
    // The file is left just after the subtree.
    char rest[8] = {0};
    DWORD got = 0;
    ReadFile(h, rest, 5, &got, NULL);
    EXPECT_STREQ(rest, "after");
    // A second child of the same name fails and leaves the parent as it was.
    SetFilePointer(h, 0, NULL, FILE_BEGIN);
    EXPECT_TRUE(STransferPackage::ReadNode(h, parent, &fault) == NULL);
    EXPECT_EQ(fault, (DWORD)kDuplicateName);
    EXPECT_EQ(parent->m_Children.size(), 1u);
    CloseHandle(h);
    DeleteTreeNode(parent);
}

TEST(Package, AFileOfFourGiBCannotJoinASet) {
    ftest::Scratch s;
    std::string path = s.Path("huge.bin");
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at;
    at.QuadPart = 0x100000000ll;  // sparse where the file system allows
    BOOL grown = SetFilePointerEx(h, at, NULL, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    if (!grown) GTEST_SKIP() << "no room for a file of 4 GiB";
    EXPECT_TRUE(SFileTreeNode::FromPath(path.c_str(), NULL) == NULL);
    SFileTreeNode* root = Folder("");
    EXPECT_FALSE(root->AddPath(path.c_str(), NULL, NULL, NULL));
    EXPECT_TRUE(root->m_Children.empty());
    DeleteTreeNode(root);
    DeleteFileA(path.c_str());
}

TEST(Package, RoundTripOfASetWithNestedEmptyAndCyrillicEntries) {
    ftest::Scratch s;
    LocalSet set(s);
    ASSERT_EQ(set.root->m_dwFileCount, 4u);
    std::string package = s.Path("pkg\\set.vtp");  // the folder above is made
    Calls make;
    ASSERT_TRUE(MakePackage(set.root, package.c_str(), OnPackage, &make));
    EXPECT_EQ(make.starts, 1);
    EXPECT_EQ(make.startTotal, set.root->m_dwTotalSize);
    EXPECT_EQ(make.bytes, set.root->m_dwTotalSize);
    EXPECT_EQ(make.errors, 0);
    EXPECT_EQ(make.names.size(), 8u) << "every node but the root";

    std::string bytes = ftest::ReadBytes(package);
    EXPECT_EQ(U32At(bytes, 8), bytes.size());
    uint32_t zipOffset = U32At(bytes, 12);

    // The tree read back from the package.
    DWORD fault = 0;
    SFileTreeNode* back = STransferPackage::LoadTree(package.c_str(), &fault);
    ASSERT_TRUE(back != NULL) << fault;
    EXPECT_EQ(back->m_dwTotalSize, set.root->m_dwTotalSize);
    EXPECT_EQ(back->m_dwFileCount, 4u);
    EXPECT_EQ(back->m_dwFolderCount, set.root->m_dwFolderCount);

    Calls extract;
    std::string dest = s.Path("dest");
    ASSERT_TRUE(ExtractPackage(package.c_str(), OnPackage, &extract, dest.c_str(), back, &fault)) << FaultName(fault);
    EXPECT_EQ(fault, (DWORD)kOk);
    EXPECT_EQ(extract.startTotal, set.root->m_dwTotalSize);
    EXPECT_EQ(extract.bytes, set.root->m_dwTotalSize);
    DeleteTreeNode(back);

    // Names, kinds, sizes and bytes; file times within 2 s.
    auto want = ftest::Snapshot(set.top);
    auto got = ftest::Snapshot(dest);
    EXPECT_EQ(got.size(), want.size());
    for (const auto& e : want) {
        auto it = got.find(e.first);
        ASSERT_TRUE(it != got.end()) << e.first;
        EXPECT_TRUE(it->second == e.second) << e.first << " differs";
        if (e.second != "<dir>") {
            long long a = ftest::WriteTimeSeconds(set.top + "\\" + e.first);
            long long b = ftest::WriteTimeSeconds(dest + "\\" + e.first);
            EXPECT_LE(a > b ? a - b : b - a, 2) << e.first;
        }
    }
    EXPECT_TRUE(got.count("empty folder") && got["empty folder"] == "<dir>") << "folder entries make their folders";

    // The zip part cut at the zip offset, for unzip and Python's zipfile.
    std::string out = ftest::DataFolder("out");
    if (!out.empty()) {
        CreateDirectoryA(out.c_str(), NULL);
        ftest::WriteBytes(out + "\\set.zip", bytes.substr(zipOffset));
        std::string names;
        for (const auto& e : want) names += e.first + "\n";
        ftest::WriteBytes(out + "\\set.names", names);
    }
}

TEST(Package, ExtractionIntoFullTargetPathsOf259And260Characters) {
    ftest::Scratch s;
    std::string dest = s.Path("d");
    for (size_t target : {258u, 259u, 260u, 261u}) {
        // destination + '\' + name
        size_t nameLength = target - dest.size() - 1;
        ASSERT_LE(nameLength, 255u);
        std::string name(nameLength, 'p');
        std::string src = s.Path("src");
        ftest::MakeFolder(src);
        SFileTreeNode* root = Folder("");
        SFileTreeNode* f = SFileTreeNode::Create(FALSE, name.c_str(), (src + "\\x").c_str(), NULL, NULL, NULL, 3, 0, 0);
        ftest::WriteBytes(src + "\\x", "abc");
        root->AddChild(f);
        std::string package = s.Path("p.vtp");
        ASSERT_TRUE(MakePackage(root, package.c_str(), NULL, NULL));
        DeleteTreeNode(root);
        DWORD fault = 99;
        BOOL ok = ExtractPackage(package.c_str(), NULL, NULL, dest.c_str(), NULL, &fault);
        EXPECT_EQ(!!ok, target < 260) << target;
        EXPECT_EQ(fault, target < 260 ? (DWORD)kOk : (DWORD)kPathTooLong) << target;
        if (!ok) EXPECT_TRUE(ftest::Snapshot(dest).empty()) << target;
        DeleteFileA((dest + "\\" + name).c_str());
        RemoveDirectoryA(dest.c_str());
    }
}

// The zip method of each entry, read from the local headers of a package.
std::map<std::string, int> EntryMethods(const std::string& package) {
    const std::string bytes = ftest::ReadBytes(package);
    std::map<std::string, int> methods;
    for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos && at + 30 <= bytes.size();
         at = bytes.find("PK\x03\x04", at + 4)) {
        const auto u16 = [&](size_t o) { return (uint8_t)bytes[at + o] | ((uint8_t)bytes[at + o + 1] << 8); };
        const size_t nameLength = u16(26);
        if (at + 30 + nameLength <= bytes.size()) methods[bytes.substr(at + 30, nameLength)] = u16(8);
    }
    return methods;
}

// A large file whose start does not compress is stored, text is deflated,
// and both come out as they went in.
TEST(Package, ALargeFileThatDoesNotCompressIsStoredAndTextIsDeflated) {
    ftest::Scratch s;
    std::mt19937 rng(7);
    std::string noise(600 * 1024, '\0'), text, smallNoise(100 * 1024, '\0');
    for (char& c : noise) c = (char)rng();
    for (char& c : smallNoise) c = (char)rng();
    while (text.size() < 600 * 1024) text += "A line of a report that repeats itself. ";
    const std::string src = s.Path("in");
    ftest::MakeFolder(src);
    ftest::WriteBytes(src + "\\noise.bin", noise);
    ftest::WriteBytes(src + "\\report.txt", text);
    ftest::WriteBytes(src + "\\small.bin", smallNoise);
    SFileTreeNode* root = Folder("");
    ASSERT_TRUE(root->AddPath(src.c_str(), NULL, NULL, NULL));
    const std::string package = s.Path("p.vtp");
    ASSERT_TRUE(MakePackage(root, package.c_str(), NULL, NULL));
    DeleteTreeNode(root);
    std::map<std::string, int> methods = EntryMethods(package);
    EXPECT_EQ(0, methods["in\\noise.bin"]);
    EXPECT_EQ(Z_DEFLATED, methods["in\\report.txt"]);
    EXPECT_EQ(Z_DEFLATED, methods["in\\small.bin"]) << "files below the probe's size are deflated as before";
    const std::string dest = s.Path("out");
    ASSERT_TRUE(ExtractPackage(package.c_str(), NULL, NULL, dest.c_str()));
    EXPECT_TRUE(ftest::ReadBytes(dest + "\\in\\noise.bin") == noise);
    EXPECT_TRUE(ftest::ReadBytes(dest + "\\in\\report.txt") == text);
    EXPECT_TRUE(ftest::ReadBytes(dest + "\\in\\small.bin") == smallNoise);
}

TEST(Package, AnEmptyFileArrivesEmptyWithItsTime) {
    ftest::Scratch s;
    std::string src = s.Path("zero");
    ftest::WriteBytes(src, "");
    SFileTreeNode* root = Folder("");
    ASSERT_TRUE(root->AddPath(src.c_str(), NULL, NULL, NULL));
    SYSTEMTIME t = {2021, 3, 0, 14, 15, 9, 26, 0};  // 2021-03-14 15:09:26 local
    (*root->m_Children.begin())->m_Time = t;
    std::string package = s.Path("z.vtp");
    ASSERT_TRUE(MakePackage(root, package.c_str(), NULL, NULL));
    DeleteTreeNode(root);
    std::string dest = s.Path("out");
    ASSERT_TRUE(ExtractPackage(package.c_str(), NULL, NULL, dest.c_str()));
    std::string out = dest + "\\zero";
    EXPECT_EQ(ftest::ReadBytes(out), "");
    WIN32_FILE_ATTRIBUTE_DATA a;
    ASSERT_TRUE(GetFileAttributesExA(out.c_str(), GetFileExInfoStandard, &a));
    FILETIME local;
    SYSTEMTIME st;
    FileTimeToLocalFileTime(&a.ftLastWriteTime, &local);
    FileTimeToSystemTime(&local, &st);
    EXPECT_EQ(st.wYear, 2021);
    EXPECT_EQ(st.wMonth, 3);
    EXPECT_EQ(st.wDay, 14);
    EXPECT_EQ(st.wHour, 15);
    EXPECT_EQ(st.wMinute, 9);
    EXPECT_EQ(st.wSecond, 26);
}

TEST(Package, ACancelRemovesWhatIsBeingWritten) {
    ftest::Scratch s;
    LocalSet set(s);
    std::string package = s.Path("c.vtp");
    Calls stopMaking;
    stopMaking.cancelAtChunk = 3;
    EXPECT_FALSE(MakePackage(set.root, package.c_str(), OnPackage, &stopMaking));
    EXPECT_FALSE(ftest::Exists(package)) << "a cancelled package is deleted";

    ASSERT_TRUE(MakePackage(set.root, package.c_str(), NULL, NULL));
    Calls stop;
    stop.cancelAtChunk = 100;  // inside the 1 MiB file
    std::string dest = s.Path("dest");
    DWORD fault = 0;
    EXPECT_FALSE(ExtractPackage(package.c_str(), OnPackage, &stop, dest.c_str(), NULL, &fault));
    EXPECT_EQ(fault, (DWORD)kCancelled);
    for (const auto& e : ftest::Snapshot(dest))
        EXPECT_EQ(e.first.find("big.bin"), std::string::npos) << "the file being written is removed";
}

TEST(Package, TheAcceptedTreeMustBeThePackagesOwn) {
    ftest::Scratch s;
    LocalSet set(s);
    std::string package = s.Path("a.vtp");
    ASSERT_TRUE(MakePackage(set.root, package.c_str(), NULL, NULL));
    SFileTreeNode* accepted = set.root->Clone();
    SFileTreeNode* readme = accepted->FindChild("readme.txt");
    ASSERT_TRUE(readme != NULL);
    const struct {
        const char* what;
        DWORD size;
        const char* name;
        DWORD fault;
    } cases[] = {{"a size", 4999, "readme.txt", kSizeMismatch}, {"a name", 5000, "readme2.txt", kNotInTree}};
    for (const auto& c : cases) {
        readme->m_dwSize = c.size;
        readme->Rename(c.name);
        DWORD fault = 0;
        std::string dest = s.Path("dest");
        EXPECT_FALSE(ExtractPackage(package.c_str(), NULL, NULL, dest.c_str(), accepted, &fault)) << c.what;
        EXPECT_EQ(fault, c.fault) << c.what;
        EXPECT_FALSE(ftest::Exists(dest)) << c.what << ": nothing is written";
    }
    DeleteTreeNode(accepted);
    DWORD fault = 0;
    EXPECT_FALSE(ExtractPackage(package.c_str(), NULL, NULL, "", NULL, &fault));
    EXPECT_EQ(fault, (DWORD)kBadArgument);
    EXPECT_FALSE(ExtractPackage(NULL, NULL, NULL, s.Path("x").c_str(), NULL, &fault));
}

TEST(Package, AFileThatNoLongerHasItsSizeMakesNoPackage) {
    ftest::Scratch s;
    const struct {
        const char* what;
        size_t bytesOnDisk;
        bool made;
    } cases[] = {{"shrank", 4000, false}, {"grew", 7000, true}, {"same", 5000, true}};
    for (const auto& c : cases) {
        std::string src = s.Path("f.bin");
        ftest::WriteBytes(src, std::string(5000, 'f'));
        SFileTreeNode* root = Folder("");
        ASSERT_TRUE(root->AddPath(src.c_str(), NULL, NULL, NULL));
        ftest::WriteBytes(src, std::string(c.bytesOnDisk, 'g'));
        std::string package = s.Path("s.vtp");
        Calls calls;
        EXPECT_EQ(!!MakePackage(root, package.c_str(), OnPackage, &calls), c.made) << c.what;
        EXPECT_EQ(!!ftest::Exists(package), c.made) << c.what;
        EXPECT_EQ(calls.errors, c.made ? 0 : 1) << c.what;
        DeleteTreeNode(root);
        if (!c.made) continue;
        // The package agrees with its tree: exactly 5000 bytes arrive.
        std::string dest = s.Path("out");
        ASSERT_TRUE(ExtractPackage(package.c_str(), NULL, NULL, dest.c_str())) << c.what;
        EXPECT_EQ(ftest::ReadBytes(dest + "\\f.bin"), std::string(5000, 'g')) << c.what;
        DeleteFileA((dest + "\\f.bin").c_str());
        DeleteFileA(package.c_str());
    }
}

TEST(Package, AddPathStopsAtTheDepthAReceiverReads) {
    ftest::Scratch s;
    std::string path = s.Path("d");
    ftest::MakeFolder(path);
    std::string top = path;
    for (int i = 0; i < 66; ++i) {
        path += "\\d";
        ftest::MakeFolder(path);
    }
    ftest::WriteBytes(path + "\\deep.txt", "x");
    SFileTreeNode* root = Folder("");
    int errors = 0;
    auto onPath = [](LPCSTR, SFileTreeNode*, BOOL error, void* context) -> BOOL {
        if (error) ++*static_cast<int*>(context);
        return TRUE;
    };
    ASSERT_TRUE(root->AddPath(top.c_str(), onPath, &errors, NULL));
    EXPECT_EQ(errors, 1);
    unsigned depth = 0;
    for (const SFileTreeNode* n = root; !n->m_Children.empty(); n = *n->m_Children.begin()) ++depth;
    EXPECT_EQ(depth, package_format::kMaxDepth);
    // So its package is one a receiver takes.
    std::string package = s.Path("deep.vtp");
    ASSERT_TRUE(MakePackage(root, package.c_str(), NULL, NULL));
    DWORD fault = 99;
    SFileTreeNode* back = STransferPackage::LoadTree(package.c_str(), &fault);
    EXPECT_TRUE(back != NULL) << package_format::FaultName(fault);
    DeleteTreeNode(back);
    DeleteTreeNode(root);
}

TEST(Package, AddPathStopsAtTheNodesAReceiverReads) {
    ftest::Scratch s;
    std::string path = s.Path("one.txt");
    ftest::WriteBytes(path, "1");
    std::string other = s.Path("two.txt");
    ftest::WriteBytes(other, "2");
    SFileTreeNode* root = Folder("");
    // The root and 65 534 files: one more node is the last a receiver takes.
    for (size_t i = 2; i < package_format::kMaxNodes; ++i)
        ASSERT_TRUE(root->AddChild(SFileTreeNode::Create(FALSE, ("f" + std::to_string(i)).c_str(), "", NULL, NULL,
                                                         NULL, 0, 0, 0)));
    EXPECT_TRUE(root->AddPath(path.c_str(), NULL, NULL, NULL));
    EXPECT_EQ(root->m_dwFileCount + root->m_dwFolderCount, (DWORD)package_format::kMaxNodes);
    EXPECT_FALSE(root->AddPath(other.c_str(), NULL, NULL, NULL));
    EXPECT_EQ(root->m_Children.size(), package_format::kMaxNodes - 1);
    DeleteTreeNode(root);
}

TEST(Package, FileFunctionsCountFromTheZipOffset) {
    ftest::Scratch s;
    std::string path = s.Path("f.vtp");
    SFileTreeNode* root = Folder("");
    ASSERT_TRUE(STransferPackage::SaveTree(root, path.c_str()));
    DeleteTreeNode(root);
    const long zipOffset = 29;

    zlib_filefunc_def f;
    FillPackageFileFunc(&f);
    EXPECT_TRUE(f.opaque == NULL);
    EXPECT_TRUE(f.zopen_file(NULL, s.Path("none").c_str(), ZLIB_FILEFUNC_MODE_READ) == NULL);
    void* h = f.zopen_file(NULL, path.c_str(), ZLIB_FILEFUNC_MODE_WRITE | ZLIB_FILEFUNC_MODE_EXISTING);
    ASSERT_TRUE(h != NULL);
    EXPECT_EQ(f.ztell_file(NULL, h), 0);
    EXPECT_EQ(f.zwrite_file(NULL, h, "zipdata!", 8), 8u);
    EXPECT_EQ(f.ztell_file(NULL, h), 8);
    EXPECT_EQ(f.zseek_file(NULL, h, 2, ZLIB_FILEFUNC_SEEK_SET), 0);
    EXPECT_EQ(f.ztell_file(NULL, h), 2);
    EXPECT_EQ(f.zseek_file(NULL, h, 0, ZLIB_FILEFUNC_SEEK_END), 0);
    EXPECT_EQ(f.ztell_file(NULL, h), 8);
    EXPECT_EQ(f.zseek_file(NULL, h, (unsigned long)-10, ZLIB_FILEFUNC_SEEK_CUR), -2) << "before the zip part";
    EXPECT_EQ(f.ztell_file(NULL, h), -1);
    EXPECT_EQ(f.zerror_file(NULL, h), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(f.zseek_file(NULL, h, 0, 7), -1) << "no such origin";
    EXPECT_EQ(f.zclose_file(NULL, h), 0);
    EXPECT_EQ(f.zerror_file(NULL, NULL), -1);
    std::string bytes = ftest::ReadBytes(path);
    ASSERT_EQ(bytes.size(), (size_t)zipOffset + 8);
    EXPECT_EQ(U32At(bytes, 8), bytes.size()) << "close writes the final size";
    EXPECT_EQ(bytes.substr(zipOffset), "zipdata!");

    // A header whose total is not the file's size is refused.
    ftest::WriteBytes(path, bytes + "tail");
    EXPECT_TRUE(f.zopen_file(NULL, path.c_str(), ZLIB_FILEFUNC_MODE_READ) == NULL);
    ftest::WriteBytes(path, bytes);
    h = f.zopen_file(NULL, path.c_str(), ZLIB_FILEFUNC_MODE_READ);
    ASSERT_TRUE(h != NULL);
    char buf[16] = {0};
    EXPECT_EQ(f.zread_file(NULL, h, buf, sizeof(buf)), 8u);
    EXPECT_STREQ(buf, "zipdata!");
    EXPECT_EQ(f.zread_file(NULL, h, buf, sizeof(buf)), 0u);
    EXPECT_EQ(f.zerror_file(NULL, h), 0);
    EXPECT_EQ(f.zclose_file(NULL, h), 0);
}

}  // namespace
