// A real set (nested and empty folders, an empty file, Cyrillic names, a
// file of 1 MiB) made into a package and carried by both sides' Transfer,
// once cut in the data part and resumed: it arrives equal and the
// receiver's temporary package is gone.
#include "transfer_fixture.h"

#include <quarry_paths.h>

#include <random>

#include "files_helpers.h"
#include "package/transfer_package.h"

namespace {

struct Init {
    Init() { StartLayers(); }
} g_init;

std::string Random(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

TEST(TransferPackage, ASetArrivesEqualAfterACutAndAResume) {
    const DWORD alice = 64001, bob = 64002;
    ftest::Scratch src, dst;
    const std::string cyr = ftest::Ansi("Отчёты");
    ftest::MakeFolder(src.Path(cyr));
    ftest::MakeFolder(src.Path(cyr + "\\nested"));
    ftest::WriteBytes(src.Path(cyr + "\\nested\\deep.txt"), "deep down");
    ftest::MakeFolder(src.Path("empty folder"));
    ftest::WriteBytes(src.Path(ftest::Ansi("пустой.txt")), "");
    ftest::WriteBytes(src.Path("one.bin"), Random(1 << 20, 5));

    SFileTreeNode* root = SFileTreeNode::Create(TRUE, "", "", NULL, NULL, NULL, 0, 0, 0);
    for (const std::string& leaf : {cyr, std::string("empty folder"), ftest::Ansi("пустой.txt"), std::string("one.bin")})
        ASSERT_TRUE(root->AddPath(src.Path(leaf).c_str(), NULL, NULL, NULL)) << leaf;
    BYTE id[16];
    MakeId(id, 99);
    const CString senderPath = GetFtpFileName(id, 0, FALSE, bob);
    const CString receiverPath = GetFtpFileName(id, 0, TRUE, alice);
    DeleteFileA(receiverPath);
    ASSERT_TRUE(MakePackage(root, senderPath, NULL, NULL));
    std::vector<BYTE> package;
    ASSERT_TRUE(ReadWhole(senderPath, &package));
    const DWORD zip = SPackageHeader::From(package.data()).zipOffset;

    AttemptPlan p;
    p.alice = alice;
    p.bob = bob;
    p.id = id;
    p.set = root;
    p.receiveThroughTransfer = true;
    p.receiveFolder = dst.root.c_str();
    p.cutAB = OfferBytes("files for you") + RecordBytes(16) + BlockWireBytes(zip) + RecordBytes(16) + 300000;
    AttemptResult cut = RunAttempt(p);
    EXPECT_EQ(SFileTransfer::RESULT_BROKEN, cut.sender);
    EXPECT_NE(0u, cut.receiver);
    EXPECT_TRUE(Exists(receiverPath));   // kept for the next attempt

    p.cutAB = kNoCut;
    AttemptResult r = RunAttempt(p);
    EXPECT_EQ(0u, r.sender);
    EXPECT_EQ(0u, r.receiver);
    EXPECT_GT(r.dataOffset, zip);        // resumed, not started again
    EXPECT_EQ(ftest::Snapshot(src.root), ftest::Snapshot(dst.root));
    EXPECT_FALSE(Exists(receiverPath));
    DeleteFileA(senderPath);
    DeleteTreeNode(root);
}

}  // namespace
