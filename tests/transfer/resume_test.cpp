// Both parts between two real transfers, whole and cut: seeded cuts in
// either direction, also in the offer, the header, the range and one byte
// either side of each part's end; a package the receiver holds changed.
#include "transfer_fixture.h"

#include <quarry_paths.h>

#include <random>

namespace {

struct Init {
    Init() { StartLayers(); }
} g_init;

// Each test its own pair of users, so that packages never meet.
struct Users {
    DWORD alice, bob;
    explicit Users(DWORD n) : alice(61000 + 2 * n), bob(61001 + 2 * n) {}
};

using Sent = STestPackage;

AttemptPlan Plan(const Users& u, const Sent& s) { return s.Plan(u.alice, u.bob); }

// After a held package was thrown away: the next attempt fetches the list
// part from its start and completes.
void ExpectFetchedAgainWhole(const Users& u, const Sent& s) {
    AttemptResult again = RunAttempt(Plan(u, s));
    EXPECT_EQ(0u, again.listOffset);
    EXPECT_EQ(s.ZipOffset(), again.listCount);
    EXPECT_EQ(0u, again.sender);
    EXPECT_TRUE(s.ReceiverHasAll());
}

TEST(TransferParts, WholeTransferMovesBothPartsExactly) {
    Users u(1);
    Sent s(u, 40, 300000, 11);
    AttemptResult r = RunAttempt(Plan(u, s));
    ASSERT_TRUE(r.linked);
    EXPECT_EQ(TX_OK, r.receiverStatus);
    EXPECT_EQ(0u, r.receiver);
    EXPECT_EQ(0u, r.sender);
    EXPECT_EQ(0u, r.listOffset);
    EXPECT_EQ(s.ZipOffset(), r.listCount);
    EXPECT_EQ(s.ZipOffset(), r.dataOffset);
    EXPECT_EQ(s.Total() - s.ZipOffset(), r.dataCount);
    EXPECT_TRUE(s.ReceiverHasAll());
    // Every block once: blocks count from each range's start.
    const DWORD blocks = (s.ZipOffset() + 8191) / 8192 + (s.Total() - s.ZipOffset() + 8191) / 8192;
    EXPECT_EQ(blocks, r.blocksSent);
    // What went A to B is the offer, two headers and the blocks with their tags, nothing else.
    const ULONGLONG ab = OfferBytes("files for you") + 2 * RecordBytes(16) + BlockWireBytes(s.ZipOffset()) +
                         BlockWireBytes(s.Total() - s.ZipOffset());
    EXPECT_EQ(ab, r.sentAB);
}

// The page's progress keeps counts of its own: the pump's loop and the
// progress line never subtract one block twice.
TEST(TransferParts, TheProgressLineReachesTheWholePart) {
    Users u(8);
    Sent s(u, 40, 2000000, 18);
    AttemptResult r = RunAttempt(Plan(u, s));
    ASSERT_EQ(0u, r.sender);
    const DWORD data = s.Total() - s.ZipOffset();
    EXPECT_EQ(data, r.senderPosition);   // the position the data part ended at
    EXPECT_EQ(0u, r.senderRange);        // reset when the part is done
    std::string last;
    for (const std::string& line : r.senderStatuses)
        if (line.rfind("Sending files: ", 0) == 0) last = line;
    char kb[32];
    wsprintfA(kb, "%u", data / 1000 + 1);
    std::string total = std::string(kb).insert(std::string(kb).size() - 3, ",");
    EXPECT_NE(std::string::npos, last.find(total + " of " + total + " KB at ")) << last;
    EXPECT_NE(std::string::npos, last.find("; 0s remain")) << last;
    bool listed = false, waited = false;
    for (const std::string& line : r.senderStatuses) {
        listed = listed || line.rfind("Sending file list: ", 0) == 0;
        waited = waited || line == "Waiting for reply...";
    }
    EXPECT_TRUE(listed);
    EXPECT_TRUE(waited);
}

TEST(TransferParts, AlreadyHeldPartsAreAskedWithCountZero) {
    Users u(2);
    Sent s(u, 30, 50000, 12);
    ASSERT_EQ(0u, RunAttempt(Plan(u, s)).sender);
    ASSERT_TRUE(s.ReceiverHasAll());
    // The whole package again: both ranges empty, nothing sent, still done.
    AttemptResult again = RunAttempt(Plan(u, s));
    EXPECT_EQ(0u, again.sender);
    EXPECT_EQ(0u, again.receiver);
    EXPECT_EQ(s.ZipOffset(), again.listOffset);
    EXPECT_EQ(0u, again.listCount);
    EXPECT_EQ(s.Total(), again.dataOffset);
    EXPECT_EQ(0u, again.dataCount);
    EXPECT_EQ(0u, again.blocksSent);
    EXPECT_TRUE(s.ReceiverHasAll());
}

TEST(TransferParts, LongerLocalPackageIsCutBackToTheSendersSize) {
    Users u(3);
    Sent s(u, 10, 20000, 13);
    std::vector<BYTE> longer = s.package;
    longer.insert(longer.end(), 5000, 0xAB);
    ASSERT_TRUE(WriteWhole(s.receiverPath, longer));
    AttemptResult r = RunAttempt(Plan(u, s));
    EXPECT_EQ(s.ZipOffset(), r.listOffset);
    EXPECT_EQ(0u, r.listCount);
    EXPECT_EQ(s.Total(), r.dataOffset);
    EXPECT_EQ(0u, r.dataCount);
    EXPECT_EQ(0u, r.sender);
    EXPECT_TRUE(s.ReceiverHasAll());
}

// The seeded cuts: every attempt but the last is cut once; all of them
// with the same transfer id end with the sender's package at the receiver.
TEST(TransferResume, SeededCutsEndWithTheWholePackage) {
    unsigned seed = (unsigned)GetTickCount();
    if (const char* env = getenv("VANTRY_TRANSFER_SEED")) seed = (unsigned)strtoul(env, NULL, 10);
    printf("transfer resume seed %u (VANTRY_TRANSFER_SEED)\n", seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    Users u(4);
    Sent s(u, 600, 3u << 20, seed);
    const DWORD list = s.ZipOffset(), data = s.Total() - s.ZipOffset();
    const ULONGLONG offer = OfferBytes("files for you");
    const ULONGLONG listEnd = offer + RecordBytes(16) + BlockWireBytes(list);
    const ULONGLONG dataEnd = listEnd + RecordBytes(16) + BlockWireBytes(data);
    struct Cut {
        const char* where;
        ULONGLONG ab, ba;
    };
    // A cut that leaves a part whole is a cut all the same: the attempt may end
    // well or not, the next one goes on from what the receiver holds.
    std::vector<Cut> cuts = {
        {"in the offer", offer / 2, kNoCut},
        {"in the list header", offer + 7, kNoCut},
        {"in the list range", kNoCut, 9},
        {"one byte before the list part's end", listEnd - 1, kNoCut},
        {"one byte after the list part's end", listEnd + 1, kNoCut},
        {"in the data header", listEnd + 5, kNoCut},
        {"one byte before the data part's end", dataEnd - 1, kNoCut},
    };
    for (int i = 0; i < 5; ++i) cuts.push_back({"seeded, A to B", 1 + rng() % (dataEnd - 1), kNoCut});
    for (int i = 0; i < 2; ++i) cuts.push_back({"seeded, B to A", kNoCut, 1 + rng() % 600});
    DWORD blocks = 0;
    for (const Cut& c : cuts) {
        SCOPED_TRACE(testing::Message() << c.where << " ab " << c.ab << " ba " << c.ba);
        AttemptPlan p = Plan(u, s);
        p.cutAB = c.ab;
        p.cutBA = c.ba;
        AttemptResult r = RunAttempt(p);
        ASSERT_TRUE(r.linked);
        // A cut ends as a broken connection, never as a protocol or file fault.
        EXPECT_TRUE(r.sender == 0 || r.sender == SFileTransfer::RESULT_BROKEN) << r.sender;
        blocks += r.blocksSent;
    }
    AttemptResult last = RunAttempt(Plan(u, s));
    EXPECT_EQ(0u, last.sender);
    EXPECT_EQ(0u, last.receiver);
    blocks += last.blocksSent;
    EXPECT_TRUE(s.ReceiverHasAll());
    // Resumed, not sent again: both parts once, and at most a window (and
    // the block it ends in) again per cut.
    const DWORD partBlocks = (list + 8191) / 8192 + (data + 8191) / 8192;
    const DWORD perCut = SFileTransfer::kWindow / SFileTransfer::kBlock + 2;
    EXPECT_LE(blocks, partBlocks + perCut * (DWORD)cuts.size());
    EXPECT_GE(blocks, partBlocks);
}

// The user sees that an attempt goes on where the last one stopped.
TEST(TransferResume, AResumedDataPartSaysSoOnItsProgressLines) {
    Users u(7);
    Sent s(u, 20, 400000, 17);
    AttemptPlan p = Plan(u, s);
    p.cutAB = OfferBytes("files for you") + RecordBytes(16) + BlockWireBytes(s.ZipOffset()) + RecordBytes(16) + 100000;
    AttemptResult first = RunAttempt(p);
    EXPECT_EQ(SFileTransfer::RESULT_BROKEN, first.sender);
    bool resumedFirst = false;
    for (const std::string& line : first.senderStatuses) resumedFirst = resumedFirst || line.rfind("Resuming files: ", 0) == 0;
    EXPECT_FALSE(resumedFirst);
    AttemptResult again = RunAttempt(Plan(u, s));
    ASSERT_EQ(0u, again.sender);
    bool resumed = false, fresh = false;
    for (const std::string& line : again.senderStatuses) {
        resumed = resumed || line.rfind("Resuming files: ", 0) == 0;
        fresh = fresh || line.rfind("Sending files: ", 0) == 0;
    }
    EXPECT_TRUE(resumed);
    EXPECT_FALSE(fresh);
    EXPECT_TRUE(s.ReceiverHasAll());
}

TEST(TransferResume, ChangedHeaderBetweenAttemptsIsDeletedAndFetchedAgain) {
    Users u(5);
    Sent s(u, 20, 400000, 15);
    // First attempt: the list part whole, the data part cut half-way.
    AttemptPlan p = Plan(u, s);
    p.cutAB = OfferBytes("files for you") + RecordBytes(16) + BlockWireBytes(s.ZipOffset()) + RecordBytes(16) + 100000;
    EXPECT_EQ(SFileTransfer::RESULT_BROKEN, RunAttempt(p).sender);
    std::vector<BYTE> held;
    ASSERT_TRUE(ReadWhole(s.receiverPath, &held));
    ASSERT_GT(held.size(), s.ZipOffset());
    // The package held here no longer has the sender's header.
    held[8] ^= 0x40;
    ASSERT_TRUE(WriteWhole(s.receiverPath, held));
    AttemptResult r = RunAttempt(Plan(u, s));
    EXPECT_EQ(TX_EXCEPTION, r.receiverStatus);
    EXPECT_EQ(SFileTransfer::RESULT_BROKEN, r.sender);
    EXPECT_FALSE(Exists(s.receiverPath));
    ExpectFetchedAgainWhole(u, s);
}

TEST(TransferResume, HeaderChangedWhileWaitingEndsTheDataPartWith25) {
    Users u(6);
    Sent s(u, 20, 100000, 16);
    AttemptPlan p = Plan(u, s);
    const CString path = s.receiverPath;
    p.beforeAnswer = [path](SFileTransfer*) {
        std::vector<BYTE> held;
        if (!ReadWhole(path, &held) || held.size() < 16) return;
        held[12] ^= 0x01;
        WriteWhole(path, held);
    };
    AttemptResult r = RunAttempt(p);
    EXPECT_EQ(TX_OK, r.receiverStatus);
    EXPECT_EQ(SFileTransfer::RESULT_PROTOCOL, r.receiver);
    EXPECT_FALSE(Exists(s.receiverPath));
    ExpectFetchedAgainWhole(u, s);
}

TEST(TransferBlocks, AChangedBlockFailsItsTagAndOnlyCheckedBytesAreKept) {
    Users u(7);
    Sent s(u, 5, 200000, 17);
    // A byte inside the data part's third block.
    const ULONGLONG dataStart = OfferBytes("files for you") + RecordBytes(16) + BlockWireBytes(s.ZipOffset()) + RecordBytes(16);
    AttemptPlan p = Plan(u, s);
    p.flipAB = dataStart + 2 * (8192 + 16) + 100;
    AttemptResult r = RunAttempt(p);
    EXPECT_EQ(SFileTransfer::RESULT_BROKEN, r.receiver);
    std::vector<BYTE> held;
    ASSERT_TRUE(ReadWhole(s.receiverPath, &held));
    // The list part and the two blocks before the changed one, exactly.
    ASSERT_EQ(size_t(s.ZipOffset()) + 2 * 8192, held.size());
    EXPECT_TRUE(std::equal(held.begin(), held.end(), s.package.begin()));
    AttemptResult again = RunAttempt(Plan(u, s));
    EXPECT_EQ(0u, again.sender);
    EXPECT_EQ(s.ZipOffset() + 2 * 8192, again.dataOffset);
    EXPECT_TRUE(s.ReceiverHasAll());
}

}  // namespace
