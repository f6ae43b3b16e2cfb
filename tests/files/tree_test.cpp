// The in-memory set: counts and sums along the parents, one child per name
// without case, renaming, cloning, order, and adding local paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files_helpers.h"
#include "package/file_tree_node.h"
#include "package/transfer_package.h"

namespace {

// The node comes back detached and belongs to the caller until an AddChild succeeds. Its size is
// 0, so a folder's total comes from its children alone.
SFileTreeNode* Folder(const std::string& name) {
    return SFileTreeNode::Create(TRUE, name.c_str(), "", NULL, NULL, NULL, 0, 0, 0);
}
// The size goes in as the node's own byte count. The attributes lack the directory bit, in keeping
// with the FALSE for the folder flag.
SFileTreeNode* File(const std::string& name, DWORD size) {
    return SFileTreeNode::Create(FALSE, name.c_str(), "", NULL, NULL, NULL, size, FILE_ATTRIBUTE_ARCHIVE, 0);
}

// The destructor also runs when an ASSERT leaves a test early. The tests count on the root taking
// its attached nodes with it, so they delete by hand only nodes that are detached or that they
// want gone sooner.
struct Tree {
    SFileTreeNode* root = Folder("");
    ~Tree() { DeleteTreeNode(root); }
};

TEST(FileTree, CreateSetsKindValues) {
    SFileTreeNode* f = Folder("docs");
    SFileTreeNode* x = File("a.txt", 1234);
    EXPECT_EQ(f->m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(f->m_strTypeText, "File Folder");
    // A folder counts itself, so a lone one has a folder count of 1. Every folder count below
    // therefore includes the node it is read from.
    EXPECT_EQ(f->m_dwFolderCount, 1u);
    EXPECT_EQ(f->m_dwFileCount, 0u);
    EXPECT_EQ(f->m_dwTotalSize, 0u);
    EXPECT_EQ(x->m_dwTotalSize, 1234u);
    EXPECT_EQ(x->m_dwFileCount, 1u);
    EXPECT_EQ(x->m_dwFolderCount, 0u);
    EXPECT_EQ(x->m_bChanged, 1);
    EXPECT_TRUE(x->m_pParent == NULL);
    DeleteTreeNode(f);
    DeleteTreeNode(x);
}

TEST(FileTree, MovesKeepSumsAlongBothLinesOfParents) {
    Tree t;
    SFileTreeNode* a = Folder("a");
    SFileTreeNode* b = Folder("b");
    SFileTreeNode* inner = Folder("inner");
    ASSERT_TRUE(t.root->AddChild(a));
    ASSERT_TRUE(t.root->AddChild(b));
    ASSERT_TRUE(a->AddChild(inner));
    ASSERT_TRUE(inner->AddChild(File("x", 100)));
    ASSERT_TRUE(inner->AddChild(File("y", 23)));
    EXPECT_EQ(t.root->m_dwTotalSize, 123u);
    EXPECT_EQ(t.root->m_dwFileCount, 2u);
    // The four are root, a, b and inner.
    EXPECT_EQ(t.root->m_dwFolderCount, 4u);
    EXPECT_EQ(a->m_dwFolderCount, 2u);
    // A created node starts with its changed flag set, as the test above shows for a file.
    // Clearing the flags here makes the checks after the move prove that the move itself set them.
    a->m_bChanged = b->m_bChanged = t.root->m_bChanged = 0;
    // The whole subtree moves: 123 bytes and 2 files leave a and arrive at b. The root lies above
    // both, so its total loses and regains 123 and must end where it began.
    ASSERT_TRUE(inner->SetParent(b));
    EXPECT_EQ(a->m_dwTotalSize, 0u);
    EXPECT_EQ(a->m_dwFolderCount, 1u);
    EXPECT_EQ(b->m_dwTotalSize, 123u);
    EXPECT_EQ(b->m_dwFileCount, 2u);
    EXPECT_EQ(t.root->m_dwTotalSize, 123u);
    EXPECT_EQ(a->m_bChanged, 1);
    EXPECT_EQ(b->m_bChanged, 1);
    EXPECT_EQ(t.root->m_bChanged, 1);
    // A parent keeps its children in two containers, one sorted and one by arrival. A move has to
    // take the node out of both, or one would still point to a child that now belongs elsewhere.
    EXPECT_EQ(a->m_Children.size(), 0u);
    EXPECT_EQ(a->m_ChildOrder.size(), 0u);
    // A folder cannot go below itself.
    EXPECT_FALSE(b->SetParent(inner));
    SFileTreeNode* y = inner->FindChild("Y");
    ASSERT_TRUE(y != NULL);
    // Deleting an attached node also takes it off the sums of its parents: 123 - 23 leaves 100 at
    // the root, and b goes from 2 files to 1.
    DeleteTreeNode(y);
    EXPECT_EQ(t.root->m_dwTotalSize, 100u);
    EXPECT_EQ(b->m_dwFileCount, 1u);
}

TEST(FileTree, OneChildPerNameWithoutCase) {
    const struct {
        BOOL firstFolder;
        const char* first;
        BOOL secondFolder;
        const char* second;
        bool secondAttaches;
    } cases[] = {
        {FALSE, "Name.txt", FALSE, "NAME.TXT", false},
        {FALSE, "Name", TRUE, "nAME", false},
        {TRUE, "Name", FALSE, "name", false},
        {FALSE, "Файл", FALSE, "ФАЙЛ", false},
        {TRUE, "Папка", FALSE, "папка", false},
        {FALSE, "a", FALSE, "b", true},
        {FALSE, "Файл", FALSE, "Файл2", true},
    };
    for (const auto& c : cases) {
        Tree t;
        // Node names are narrow strings, so the table's literals are converted first. The Cyrillic
        // rows then test case folding beyond ASCII.
        std::string first = ftest::Ansi(c.first), second = ftest::Ansi(c.second);
        ASSERT_TRUE(t.root->AddChild(SFileTreeNode::Create(c.firstFolder, first.c_str(), "", NULL, NULL, NULL, 1, 0, 0)));
        SFileTreeNode* n = SFileTreeNode::Create(c.secondFolder, second.c_str(), "", NULL, NULL, NULL, 1, 0, 0);
        EXPECT_EQ(!!t.root->AddChild(n), c.secondAttaches) << c.first << " / " << c.second;
        // A refused AddChild leaves the node with no parent and still owned by the caller, so it
        // is deleted here. An attached one must not be, since the Tree deletes it at the end of
        // the row.
        if (!c.secondAttaches) {
            EXPECT_EQ(t.root->m_Children.size(), 1u);
            EXPECT_TRUE(n->m_pParent == NULL);
            DeleteTreeNode(n);
        }
    }
}

TEST(FileTree, AFolderAndAFileOfOneNameApartInTheOrderStillClash) {
    // Folders sort before files: "B" (folder) would go next to "z" (folder)
    // and never meet the file "b" in the order.
    Tree t;
    ASSERT_TRUE(t.root->AddChild(Folder("z")));
    ASSERT_TRUE(t.root->AddChild(File("b", 1)));
    // The sorted order is now a, z, b. A folder "B" belongs between a and z, where neither
    // neighbour has its name, so comparing neighbours alone would let it in.
    ASSERT_TRUE(t.root->AddChild(Folder("a")));
    SFileTreeNode* clash = Folder("B");
    EXPECT_FALSE(t.root->AddChild(clash));
    DeleteTreeNode(clash);
    EXPECT_EQ(t.root->m_Children.size(), 3u);
}

TEST(FileTree, OrderIsFoldersFirstThenNamesWithoutCase) {
    Tree t;
    for (SFileTreeNode* n : {File("b.txt", 1), Folder("Zeta"), File("A.txt", 1), Folder("alpha"), File("c", 1)})
        ASSERT_TRUE(t.root->AddChild(n));
    std::vector<std::string> order, arrival;
    for (SFileTreeNode* c : t.root->m_Children) order.push_back(c->m_strName);
    for (SFileTreeNode* c : t.root->m_ChildOrder) arrival.push_back(c->m_strName);
    // Plain byte order would put "Zeta" before "alpha", because capitals have lower codes;
    // ignoring case puts alpha first. The second list keeps the order of the AddChild calls,
    // whatever the kind or name.
    EXPECT_EQ(order, (std::vector<std::string>{"alpha", "Zeta", "A.txt", "b.txt", "c"}));
    EXPECT_EQ(arrival, (std::vector<std::string>{"b.txt", "Zeta", "A.txt", "alpha", "c"}));
}

TEST(FileTree, RenameKeepsTheOldNameWhenASiblingHasTheNew) {
    Tree t;
    SFileTreeNode* a = File("a", 5);
    ASSERT_TRUE(t.root->AddChild(a));
    ASSERT_TRUE(t.root->AddChild(File("b", 7)));
    // "B" equals the sibling "b" without case. The refusal must leave everything as it was: name,
    // parent, two children and the sum 5 + 7 = 12.
    EXPECT_FALSE(a->Rename("B"));
    EXPECT_EQ(a->m_strName, "a");
    EXPECT_TRUE(a->m_pParent == t.root);
    EXPECT_EQ(t.root->m_dwTotalSize, 12u);
    EXPECT_EQ(t.root->m_Children.size(), 2u);
    EXPECT_TRUE(a->Rename("c"));
    // Finding the node under its new name, and nothing under the old one, shows that the lookup
    // follows the rename.
    EXPECT_TRUE(t.root->FindChild("C") == a);
    EXPECT_TRUE(t.root->FindChild("a") == NULL);
    // The root has no siblings, so no name can clash.
    EXPECT_TRUE(t.root->Rename("anything"));
}

TEST(FileTree, CloneCopiesTheSubtree) {
    Tree t;
    SFileTreeNode* d = Folder("d");
    t.root->AddChild(d);
    d->AddChild(File("x", 3));
    d->AddChild(Folder("e"));
    SFileTreeNode* c = t.root->Clone();
    ASSERT_TRUE(c != NULL);
    EXPECT_EQ(c->m_dwTotalSize, 3u);
    // Root, d and e make three.
    EXPECT_EQ(c->m_dwFolderCount, 3u);
    SFileTreeNode* cd = c->FindChild("d");
    // The copy must have its own d. If both trees held the same node, deleting both would free it
    // twice.
    ASSERT_TRUE(cd != NULL && cd != d);
    ASSERT_TRUE(cd->FindChild("x") != NULL);
    EXPECT_EQ(cd->FindChild("x")->m_dwSize, 3u);
    EXPECT_TRUE(cd->FindChild("e")->IsFolder());
    DeleteTreeNode(c);
}

TEST(FileTree, TheWholeSetStaysBelowFourGiB) {
    Tree t;
    ASSERT_TRUE(t.root->AddChild(File("a", 0xFFFFFFF0)));
    SFileTreeNode* d = Folder("d");
    ASSERT_TRUE(t.root->AddChild(d));
    SFileTreeNode* over = File("b", 0x10);
    // 0xFFFFFFF0 + 0x10 is 0x100000000, which wraps to 0 in a DWORD. The folder d is still empty,
    // so the limit has to be checked along the parents up to the root, not just at the direct
    // parent.
    EXPECT_FALSE(d->AddChild(over)) << "the set would pass 4 GiB - 1";
    DeleteTreeNode(over);
    // 0xF more gives exactly 0xFFFFFFFF, the largest total that fits.
    EXPECT_TRUE(d->AddChild(File("c", 0xF)));
    EXPECT_EQ(t.root->m_dwTotalSize, 0xFFFFFFFFu);
}

struct PathCalls {
    std::vector<std::string> seen;
    std::vector<std::string> errors;
    // Far above the number of nodes in these tests, so a walk runs to its end unless a test lowers
    // it.
    size_t cancelAfter = 1000;
};
// AddPath hands its context pointer back here. The node is read only when there is no error; the
// return value decides whether the walk goes on.
BOOL OnPath(LPCSTR path, SFileTreeNode* node, BOOL error, void* context) {
    PathCalls* c = static_cast<PathCalls*>(context);
    if (error) {
        c->errors.push_back(path);
        return TRUE;  // go on with the rest
    }
    c->seen.push_back(node->m_strName);
    // With cancelAfter at 1, the first node makes the size 1, and 1 < 1 is false, so the walk
    // stops after one call.
    return c->seen.size() < c->cancelAfter;
}

TEST(FileTree, AddPathTakesAFolderWithEverythingBelowIt) {
    ftest::Scratch s;
    std::string top = s.Path(ftest::Ansi("Папка"));
    ftest::MakeFolder(top);
    ftest::MakeFolder(top + "\\empty");
    ftest::MakeFolder(top + "\\inner");
    ftest::WriteBytes(top + "\\inner\\x.bin", std::string(3000, 'x'));
    ftest::WriteBytes(top + "\\" + ftest::Ansi("файл.txt"), "hello");
    ftest::WriteBytes(top + "\\zero", "");

    Tree t;
    PathCalls calls;
    ASSERT_TRUE(t.root->AddPath(top.c_str(), OnPath, &calls, NULL));
    // One call per node: the top folder, empty, inner, x.bin, the text file and zero. The root was
    // there before and is not reported.
    EXPECT_EQ(calls.seen.size(), 6u);
    SFileTreeNode* p = t.root->FindChild(ftest::Ansi("папка").c_str());
    ASSERT_TRUE(p != NULL);
    // The lookup above used a small first letter, but the node keeps the spelling found on disk.
    EXPECT_EQ(p->m_strName, ftest::Ansi("Папка"));
    EXPECT_EQ(p->m_strPath, top);
    // 3000 + 5 + 0 bytes; the empty file adds nothing here but counts among the 3 files.
    EXPECT_EQ(t.root->m_dwTotalSize, 3005u);
    EXPECT_EQ(t.root->m_dwFileCount, 3u);
    EXPECT_EQ(t.root->m_dwFolderCount, 4u);
    ASSERT_TRUE(p->FindChild("inner") && p->FindChild("inner")->FindChild("x.bin"));
    EXPECT_EQ(p->FindChild("inner")->FindChild("x.bin")->m_dwSize, 3000u);
    EXPECT_TRUE(p->FindChild("empty")->IsFolder());

    // The same path again: a sibling of that name exists, the callback hears it.
    EXPECT_TRUE(t.root->AddPath(top.c_str(), OnPath, &calls, NULL));
    // A single error for the whole path: the clash is met at the top folder, and nothing below it
    // is reported. AddPath still succeeds because OnPath answers an error with TRUE.
    EXPECT_EQ(calls.errors.size(), 1u);
    // A missing path without a callback fails.
    EXPECT_FALSE(t.root->AddPath(s.Path("missing").c_str(), NULL, NULL, NULL));
    EXPECT_FALSE(t.root->AddPath("", NULL, NULL, NULL));

    // FALSE from the callback cancels at once; the node stays.
    Tree u;
    PathCalls stop;
    stop.cancelAfter = 1;
    EXPECT_FALSE(u.root->AddPath(top.c_str(), OnPath, &stop, NULL));
    EXPECT_EQ(stop.seen.size(), 1u);
    // The top folder is reported before its contents and is already attached by then, so it is the
    // one child left.
    EXPECT_EQ(u.root->m_Children.size(), 1u);
}

TEST(FileTree, FromPathReadsTheFile) {
    ftest::Scratch s;
    std::string path = s.Path("note.txt");
    ftest::WriteBytes(path, std::string(777, 'n'));
    SFileTreeNode* n = SFileTreeNode::FromPath(path.c_str(), NULL);
    ASSERT_TRUE(n != NULL);
    EXPECT_EQ(n->m_strName, "note.txt");
    EXPECT_EQ(n->m_dwSize, 777u);
    EXPECT_FALSE(n->IsFolder());
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Comparing just the year leaves room for the time that passes between writing the file and
    // this check.
    EXPECT_EQ(n->m_Time.wYear, now.wYear);
    DeleteTreeNode(n);
    EXPECT_TRUE(SFileTreeNode::FromPath(s.Path("none").c_str(), NULL) == NULL);
}

// Files of one type share the shell's icon of that type, which outlives the
// nodes; a program's own icon is its node's and goes with it.
TEST(FileTree, FilesOfOneTypeShareTheirIconAndAProgramHasItsOwn) {
    ftest::Scratch s;
    // The two spellings of the .txt extension check that the type is matched without case.
    for (const char* name : {"a.txt", "b.TXT", "c.exe"}) ftest::WriteBytes(s.Path(name), "x");
    SFileTreeNode* a = SFileTreeNode::FromPath(s.Path("a.txt").c_str(), NULL);
    SFileTreeNode* b = SFileTreeNode::FromPath(s.Path("b.TXT").c_str(), NULL);
    SFileTreeNode* c = SFileTreeNode::FromPath(s.Path("c.exe").c_str(), NULL);
    ASSERT_TRUE(a != NULL && b != NULL && c != NULL);
    EXPECT_EQ(a->m_strTypeText, b->m_strTypeText);
    if (a->m_hIcon == NULL) GTEST_SKIP() << "the shell gives no icon for .txt here";
    EXPECT_EQ(a->m_hIcon, b->m_hIcon);
    EXPECT_TRUE(a->m_bSharedIcon && b->m_bSharedIcon);
    EXPECT_FALSE(c->m_bSharedIcon);
    // The handle is copied because the node that holds it is deleted next.
    const HICON shared = a->m_hIcon;
    DeleteTreeNode(a);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(shared, &info)) << "the type's icon went with the first node";
    // GetIconInfo creates new bitmaps that the caller must delete. The colour one is NULL for a
    // black and white icon.
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteTreeNode(b);
    DeleteTreeNode(c);
}

TEST(FileTree, FormatKBytes) {
    // The unit is 1000 bytes, rounded up: 1 gives 1, 998999 gives 999 and 999001 gives 1,000. The
    // last row guards against overflow: adding 999 to 0xFFFFFFFF in 32 bits would wrap to 998 and
    // show 0.
    const struct {
        DWORD bytes;
        const char* text;
    } cases[] = {{0, "0"}, {1, "1"}, {999001, "1,000"}, {998999, "999"}, {1234567, "1,235"}, {0xFFFFFFFF, "4,294,968"}};
    for (const auto& c : cases) {
        char out[32];
        FormatKBytes(c.bytes, out);
        EXPECT_STREQ(out, c.text) << c.bytes;
    }
}

TEST(FileTree, TheSystemCodePageIsCyrillic) {
    // The Cyrillic cases mean something only in code page 1251.
    EXPECT_EQ(GetACP(), 1251u);
}

}  // namespace
