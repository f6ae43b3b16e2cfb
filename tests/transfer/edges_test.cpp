// The exchange's edges: peer versions, acknowledgements and ranges from a
// hostile receiver, declining and closing, the per-sender bound on waiting
// packages, a missing receive folder, and the old exchange with its names.
#include "transfer_fixture.h"

#include <quarry_paths.h>
#include <tessel.h>

#include "folder_tree.h"

namespace {

// g_init is built during static initialization, so StartLayers has run before the first test body
// starts.
struct Init {
    Init() { StartLayers(); }
} g_init;

// Each test passes its own n, which gives it two ids of its own: n = 5 makes alice 62010 and bob
// 62011. Package paths are built from the peer's id, so tests with different numbers do not meet
// each other's files. A new test needs an n that is not yet taken in this file.
struct Users {
    DWORD alice, bob;
    explicit Users(DWORD n) : alice(62000 + 2 * n), bob(62001 + 2 * n) {}
};

using Sent = STestPackage;

AttemptPlan Plan(const Users& u, const Sent& s) { return s.Plan(u.alice, u.bob); }

// The process id in the name keeps two runs at the same time apart. Whatever an earlier run left
// under that name is deleted first, since CreateDirectoryA fails on an existing folder and a stale
// file would change the names the receiver picks. The caller deletes the folder at the end of its
// test.
CString TempFolder(LPCSTR name) {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    CString f;
    f.Format("%sxfer_%s_%lu", base, name, GetCurrentProcessId());
    DeleteFolderTree((LPCSTR)f);
    CreateDirectoryA(f, NULL);
    return f;
}

TEST(TransferVersions, TwoTwentyThreeAndLaterGetTheNewExchange) {
    // The rows sit around the border 2.23. The pairs 3.0 and 1.99 show that the major number
    // decides first: a minor of 0 is enough under major 3, and a minor of 99 does not help under
    // major 1.
    struct Case {
        DWORD major, minor;
        BOOL fresh;
    } cases[] = {{2, 22, FALSE}, {2, 23, TRUE}, {2, 24, TRUE}, {3, 0, TRUE}, {1, 99, FALSE}, {0, 0, FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
        SFileTransfer t(1, "", NULL);
        t.m_PeerVersion = Version(c.major, c.minor);
        t.CheckPeerVersion();
        EXPECT_EQ(c.fresh, t.m_bNewProtocol);
    }
}

// A list part of three blocks (8192, 8192, the rest) acknowledged as the rows say.
TEST(TransferWindow, AcknowledgementsUpToWhatIsOutstanding) {
    Users u(1);
    Sent s(u, 800, 1000, 21);
    const DWORD list = s.ZipOffset();
    // More than 16384 bytes means that two full blocks and a rest go out, which the rows with 2 *
    // 8192 rely on.
    ASSERT_GT(list, 2u * 8192);
    // An acknowledgement may not exceed what is sent and not yet acknowledged. In the last row
    // 8192 is taken off first, so list - 8192 is still outstanding and one byte more breaks the
    // rule, although that single value is smaller than the list.
    struct Case {
        const char* what;
        std::vector<DWORD> acks;
        DWORD result;
    } cases[] = {
        {"all at once", {list}, 0},
        {"0 is legal and changes nothing", {0, 8192, 0, list - 8192}, 0},
        {"several blocks in one", {2 * 8192, list - 2 * 8192}, 0},
        {"one byte too many at once", {list + 1}, SFileTransfer::RESULT_PROTOCOL},
        {"one byte too many after a part", {8192, list - 8192 + 1}, SFileTransfer::RESULT_PROTOCOL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a connection of its own, because a pump that ended with a protocol error
        // leaves its stream in no state for the next row.
        CutLink link(u.alice, u.bob);
        ASSERT_TRUE(link.ok);
        // The lambda plays the receiver in the order the sender expects: read the 16-byte header,
        // ask for a range as offset and count, take the blocks, acknowledge them. The blocks are
        // read from the channel itself and not through the stream, since they carry their own
        // encryption and tags. All of them are read before the first acknowledgement, so the whole
        // list is outstanding when the row's values arrive.
        DWORD result = PumpAgainst(link, u.bob, s.id, TRUE, [&](RC4Stream& in, SNetChannel* ch) {
            BYTE header[16];
            in.Read(header, 16, 10000);
            DWORD range[2] = {0, list};
            in.Write(range, 8, 10000);
            std::vector<BYTE> wire((size_t)BlockWireBytes(list));
            ch->Read(wire.data(), (DWORD)wire.size(), 10000);
            for (DWORD a : c.acks) in.Write(&a, 4, 10000);
        });
        EXPECT_EQ(c.result, result);
    }
}

TEST(TransferWindow, RangesOutsideThePartAreRefused) {
    Users u(2);
    Sent s(u, 20, 30000, 22);
    // The package is the list part, bytes 0 up to zip, followed by the data part, bytes zip up to
    // total. A range has to lie inside the part being pumped, and an empty range at the part's
    // very end is legal.
    const DWORD zip = s.ZipOffset(), total = s.Total();
    // The wrapping row asks for 2 bytes at 0xFFFFFFFF. In 32 bits that offset plus count is 1,
    // which is below total, so a check that only compares the sum would let it through.
    struct Case {
        const char* what;
        BOOL listPart;
        DWORD offset, count, result;
    } cases[] = {
        {"list: nothing at its end", TRUE, zip, 0, 0},
        {"list: one byte past", TRUE, 0, zip + 1, SFileTransfer::RESULT_PROTOCOL},
        {"list: starting at the data part", TRUE, zip, 1, SFileTransfer::RESULT_PROTOCOL},
        {"data: nothing at its end", FALSE, total, 0, 0},
        {"data: one byte before it", FALSE, zip - 1, 1, SFileTransfer::RESULT_PROTOCOL},
        {"data: one byte past", FALSE, zip, total - zip + 1, SFileTransfer::RESULT_PROTOCOL},
        {"data: wrapping around", FALSE, 0xFFFFFFFF, 2, SFileTransfer::RESULT_PROTOCOL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CutLink link(u.alice, u.bob);
        ASSERT_TRUE(link.ok);
        DWORD result = PumpAgainst(link, u.bob, s.id, c.listPart, [&](RC4Stream& in, SNetChannel*) {
            BYTE header[16];
            in.Read(header, 16, 10000);
            DWORD range[2] = {c.offset, c.count};
            // The lambda returns right after the range. A refused range needs nothing more from
            // this side, and the two empty ranges have no blocks to read or acknowledge.
            in.Write(range, 8, 10000);
        });
        EXPECT_EQ(c.result, result);
    }
}

TEST(TransferAnswer, DeclinedEndsWithoutDataAndLeavesNoPackage) {
    Users u(3);
    Sent s(u, 10, 50000, 23);
    AttemptPlan p = Plan(u, s);
    p.decision = Decision::kDecline;
    AttemptResult r = RunAttempt(p);
    // Declining is a regular end for the receiver's Run, hence TX_OK there, while the sender
    // learns of it through its own result code.
    EXPECT_EQ(TX_OK, r.receiverStatus);
    EXPECT_EQ(SFileTransfer::RESULT_DECLINED, r.sender);
    EXPECT_FALSE(Exists(s.receiverPath));
    // Nothing of the data part went out: the offer, one header and the list part.
    EXPECT_EQ(OfferBytes("files for you") + RecordBytes(16) + BlockWireBytes(s.ZipOffset()), r.sentAB);
}

TEST(TransferAnswer, AReceiverThatClosesInsteadOfAnsweringEndsWith5) {
    Users u(4);
    Sent s(u, 10, 50000, 24);
    AttemptPlan p = Plan(u, s);
    p.decision = Decision::kClose;
    // The sender is waiting for the answer at this point, so a closed connection has to reach it
    // as a broken transfer and not as a decline.
    EXPECT_EQ(SFileTransfer::RESULT_BROKEN, RunAttempt(p).sender);
}

TEST(TransferDisk, ASenderGetsAFewWaitingPackagesAtATime) {
    Users u(5);
    Sent s(u, 10, 5000, 25);
    std::vector<CString> waiting;
    // Fills the sender's quota with other packages, each under an id of its own. They lie where
    // the receiver keeps packages from alice: the TRUE in GetFtpFileName selects the receiving
    // side and the last argument is the peer.
    for (int i = 0; i < SFileTransfer::kMaxWaitingPerSender; ++i) {
        BYTE other[16];
        MakeId(other, 500 + i);
        waiting.push_back(GetFtpFileName(other, 0, TRUE, u.alice));
        ASSERT_TRUE(WriteWhole(waiting.back(), std::vector<BYTE>(16, 1)));
    }
    // Another sender's packages do not count against this one.
    BYTE foreign[16];
    MakeId(foreign, 600);
    CString foreignPath = GetFtpFileName(foreign, 0, TRUE, u.alice + 100);
    ASSERT_TRUE(WriteWhole(foreignPath, std::vector<BYTE>(16, 1)));

    // The offered package would be one more than the bound. The receiver turns it down during its
    // Run, and the sender sees only that the connection broke.
    AttemptResult r = RunAttempt(Plan(u, s));
    EXPECT_EQ(TX_REFUSED, r.receiverStatus);
    EXPECT_EQ(SFileTransfer::RESULT_BROKEN, r.sender);
    EXPECT_FALSE(Exists(s.receiverPath));   // refused before anything was written

    // One file less leaves kMaxWaitingPerSender - 1 waiting, so the same offer now fits and runs
    // through on both sides.
    DeleteFileA(waiting.back());
    waiting.pop_back();
    AttemptResult ok = RunAttempt(Plan(u, s));
    EXPECT_EQ(TX_OK, ok.receiverStatus);
    EXPECT_EQ(0u, ok.sender);
    // Its own package (a resume) is no new one: still let in with the others back.
    ASSERT_TRUE(WriteWhole(waiting.front() + ".x", std::vector<BYTE>(1, 1)));
    BYTE fourth[16];
    // One package was taken out of the list above and one is put in here, so the list is again as
    // long as the bound and the next attempt is expected to be refused.
    MakeId(fourth, 700);
    waiting.push_back(GetFtpFileName(fourth, 0, TRUE, u.alice));
    ASSERT_TRUE(WriteWhole(waiting.back(), std::vector<BYTE>(16, 1)));
    EXPECT_EQ(TX_REFUSED, RunAttempt(Plan(u, s)).receiverStatus);
    for (const CString& w : waiting) DeleteFileA(w);
    DeleteFileA(waiting.front() + ".x");
    DeleteFileA(foreignPath);
}

// Offers of one sender arriving together: each is counted with the
// packages the others made, so no more than the bound are ever waiting.
TEST(TransferDisk, ParallelOffersNeverLeaveMoreThanTheBoundWaiting) {
    Users u(12);
    const int kOffers = 12;
    std::vector<std::unique_ptr<CutLink>> links;
    std::vector<CString> paths;
    // Everything that needs no concurrency is done here, one link after the other. A package left
    // from an earlier run is deleted, because it would count as waiting and shift the numbers at
    // the end.
    for (int i = 0; i < kOffers; ++i) {
        links.emplace_back(new CutLink(u.alice, u.bob));
        ASSERT_TRUE(links.back()->ok);
        BYTE id[16];
        MakeId(id, 1200 + i);
        paths.push_back(GetFtpFileName(id, 0, TRUE, u.alice));
        DeleteFileA(paths.back());
        // The whole offer is there before the receivers start, then the sender goes.
        CutLink& l = *links.back();
        RC4Stream a(l.a, l.aSend, l.aRecv);
        // The offer consists of the request code, a text, a DWORD and the 16-byte id. No package
        // header follows before the close, so a receiver that is let in cannot get further than
        // waiting for it, and no Run takes long.
        a << (WORD)REQ_FILE_TRANSFER << CString("x") << (DWORD)0;
        a.Write(id, 16, 10000);
        l.a->Close();
    }
    std::vector<SFileTransfer*> receivers;
    // AcceptOn has already taken the request code off the stream when it returns, so the threads
    // below start directly at the part of Run that counts and creates packages.
    for (auto& l : links) {
        WORD code = 0;
        receivers.push_back(AcceptOn(*l, u.alice, Version(2, 23), &code));
        ASSERT_EQ(REQ_FILE_TRANSFER, code);
    }
    // A start line for the threads: each one counts itself in and spins until all twelve are
    // there, so the Run calls overlap as closely as possible. Started one by one, the first could
    // be finished before the last begins, and a gap between counting the packages and making one
    // would not show.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    // r is captured by value because the loop variable changes while earlier threads are still
    // starting.
    for (SFileTransfer* r : receivers)
        threads.emplace_back([&, r] {
            ++ready;
            while (ready.load() < kOffers) std::this_thread::yield();
            r->Run();
        });
    for (std::thread& t : threads) t.join();
    int refused = 0, waiting = 0;
    for (SFileTransfer* r : receivers) refused += r->GetStatus() == TX_REFUSED;
    for (const CString& p : paths) waiting += Exists(p);
    // The files may be fewer than the bound, since an admitted receiver loses its sender right
    // away, but the refusals must be exact: every offer beyond the bound is turned down and none
    // below it.
    EXPECT_LE(waiting, SFileTransfer::kMaxWaitingPerSender);
    EXPECT_EQ(kOffers - SFileTransfer::kMaxWaitingPerSender, refused);
    for (SFileTransfer* r : receivers) delete r;
    for (const CString& p : paths) DeleteFileA(p);
}

// The offer's setting, lowered for one test and put back after it.
class OfferDeadlineSetting {
public:
    // The destructor deletes the value and does not write back an earlier one. The tests therefore
    // expect nothing to be stored when they start, and the default applies again after each of
    // them.
    explicit OfferDeadlineSetting(unsigned long ms) { WriteKey("Prefs", "OfferDeadline", ms, REGROOT_PRODUCT_CU); }
    ~OfferDeadlineSetting() { DeleteKey("Prefs", "OfferDeadline", REGROOT_PRODUCT_CU); }
};

TEST(TransferDeadline, TheDefaultHoldsUnlessTheSettingGivesOneWithinBounds) {
    // A stored value counts only from kMinOfferDeadline to kMaxOfferDeadline. One below, one above
    // and 0 are not moved to the nearest bound but replaced by the default.
    struct Case {
        unsigned long stored;
        DWORD used;
    } cases[] = {{2000, 2000},
                 {SFileTransfer::kMinOfferDeadline - 1, SFileTransfer::kOfferDeadline},
                 {SFileTransfer::kMaxOfferDeadline + 1, SFileTransfer::kOfferDeadline},
                 {0, SFileTransfer::kOfferDeadline}};
    EXPECT_EQ(SFileTransfer::kOfferDeadline, SFileTransfer::OfferDeadline()) << "nothing stored";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        OfferDeadlineSetting set(c.stored);
        EXPECT_EQ(c.used, SFileTransfer::OfferDeadline());
    }
}

// A sender trickling its list part a byte at a time, each well inside the
// read time-out, is cut when the offer's deadline passes.
TEST(TransferDeadline, ATricklingSenderIsCutAtTheOfferDeadline) {
    const DWORD kDeadline = 2000;
    // Stored before the receiver is created, so that the lowered deadline is in force whenever the
    // receiver reads the setting.
    OfferDeadlineSetting set(kDeadline);
    Users u(13);
    Sent s(u, 300, 1000, 30);
    CutLink link(u.alice, u.bob);
    ASSERT_TRUE(link.ok);
    RC4Stream a(link.a, link.aSend, link.aRecv);
    // Alice's side is played by hand on the test's thread. The offer is small enough to be written
    // before anybody runs the receiver.
    a << (WORD)REQ_FILE_TRANSFER << CString("slow") << (DWORD)0;
    a.Write(s.id, 16, 10000);
    WORD code = 0;
    SFileTransfer* r = AcceptOn(link, u.alice, Version(2, 23), &code);
    ASSERT_EQ(REQ_FILE_TRANSFER, code);
    // The time is taken before the thread starts and again on the thread when Run returns, so the
    // sender's own pace after the cut does not enter into spent.
    const DWORD start = GetTickCount();
    std::atomic<DWORD> spent{0};
    std::thread receiving([&] {
        r->Run();
        spent = GetTickCount() - start;
    });
    // The first 16 bytes of the package are the header. The receiver answers with offset and
    // count, and the count must be the complete list part, because it has nothing of this package
    // yet.
    a.Write(s.package.data(), 16, 10000);
    DWORD range[2] = {};
    a.Read(range, 8, 10000);
    ASSERT_EQ(s.ZipOffset(), range[1]);
    // A correctly encrypted first block, so the bytes are those a real sender would send. At most
    // 200 of its 8192 bytes go out, hence the block is never complete and only the deadline can
    // end the wait.
    std::vector<BYTE> block(s.package.begin(), s.package.begin() + 8192);
    ASSERT_TRUE(SCrypto::Encrypt(link.aRecv, block.data(), 8192, 0));
    // One byte every 100 ms; after 20 s the sender gives up of its own.
    // The receiver writes nothing before a whole block: anything to read is its close.
    STcpChannel* sender = static_cast<STcpChannel*>(link.a);
    bool closed = false;
    // With a deadline of 2000 ms and one byte per 100 ms the cut is due after about 20 rounds of
    // the 200. It can show in two ways: a read that returns 0 bytes, or an exception from writing
    // to or reading from a connection that is already gone. Both count as closed.
    for (DWORD i = 0; i < 200 && !closed; ++i) {
        try {
            sender->Write(&block[i], 1, 5000);
            if (sender->Select(1, 100)) {
                BYTE b;
                closed = sender->ReadSome(&b, 1, 1000) == 0;
            }
        } catch (NetException&) {
            closed = true;
        }
    }
    // The join comes before spent and the status are read, so both are final.
    receiving.join();
    EXPECT_TRUE(closed) << "the receiver closed the connection";
    // The 100 ms below the deadline allow for the coarse steps of GetTickCount. The upper limit of
    // 7000 ms stays far under the 20 s after which the sender would stop, so passing means that
    // the receiver ended it.
    EXPECT_GE(spent.load(), kDeadline - 100);
    EXPECT_LE(spent.load(), kDeadline + 5000);
    EXPECT_EQ(TX_TIMEOUT, r->GetStatus());
    delete r;
}

TEST(TransferReceive, NoReceiveFolderIsRefusedBeforeTheDataPart) {
    Users u(6);
    Sent s(u, 10, 5000, 26);
    AttemptPlan p = Plan(u, s);
    // The folder matters only when the package is received through Transfer, so the plan has to
    // take that way. The receiver must report the file error, while the sender is only required to
    // fail, with whichever code the closed connection gives it.
    p.receiveThroughTransfer = true;
    p.receiveFolder = "";
    AttemptResult r = RunAttempt(p);
    EXPECT_EQ(SFileTransfer::RESULT_FILE_ERROR, r.receiver);
    EXPECT_NE(0u, r.sender);
}

TEST(TransferReceive, ADataPartTheTreeCannotHoldIsRefusedBeforeItIsFetched) {
    Users u(40);
    // Ten files of one byte each, and a megabyte behind them.
    BYTE id[16];
    MakeId(id, 77);
    // The package is built raw because its two halves must disagree: the tree accounts for 10
    // bytes, while 1048576 bytes of data are claimed behind it. The receiver can see this from the
    // list part alone, which is why no byte of the data part may be requested.
    std::vector<BYTE> package = RawPackageSized(10, 1u << 20, 77, 1);
    CString senderPath = GetFtpFileName(id, 0, FALSE, u.bob), receiverPath = GetFtpFileName(id, 0, TRUE, u.alice);
    ASSERT_TRUE(WriteWhole(senderPath, package));
    DeleteFileA(receiverPath);
    AttemptPlan p;
    p.alice = u.alice;
    p.bob = u.bob;
    p.id = id;
    AttemptResult r = RunAttempt(p);
    EXPECT_EQ(SFileTransfer::RESULT_PROTOCOL, r.receiver);
    EXPECT_FALSE(Exists(receiverPath));
    // Nothing of the data part was asked for.
    EXPECT_EQ(0u, r.dataCount);
    DeleteFileA(senderPath);
}

// The old exchange played by the test as an old sender: announced names,
// blocks of at most 1024 bytes, and the control words.
struct OldSender {
    RC4Stream& s;
    // Writes the number of files, then name and size of each, then the text and one more DWORD. It
    // goes out once, before the first SendFile, and the files must then be sent in the announced
    // order.
    void Announce(const std::vector<std::pair<CString, DWORD>>& files) {
        s << (WORD)files.size();
        for (const auto& f : files) s << f.first << f.second;
        s << CString("old text") << (DWORD)1234;
    }
    // One file's data in blocks; the receiver's answer x decides whether more follow.
    void SendFile(const std::string& bytes, DWORD x) {
        // The receiver opens each file with two DWORDs. They have to be taken off the stream
        // although their values are not used, or the read of done below would get the first of
        // them.
        DWORD a = 0, b = 0;
        s >> a >> b;
        // Each block is its length, its bytes and the word 6. 2500 bytes go out as 1024, 1024 and
        // 452; an empty file has no block at all and consists of the closing pair only.
        for (size_t at = 0; at < bytes.size(); at += 1024) {
            DWORD n = (DWORD)std::min<size_t>(1024, bytes.size() - at);
            s << n;
            s.Write(bytes.data() + at, n, 10000);
            s << (DWORD)6;
        }
        // A length of 0 in place of a block, followed by 4, ends the file. The receiver then sends
        // one word, and x is what this side writes in reply.
        s << (DWORD)0 << (DWORD)4;
        DWORD done = 0;
        s >> done;
        s << x;
    }
};

// Bob receives from an old sender through his Transfer; runs old(stream) on Alice's end.
DWORD ReceiveFromOld(const Users& u, const CString& folder, const std::function<void(OldSender&)>& old,
                     DWORD* status) {
    CutLink link(u.alice, u.bob);
    // The result 0xFFFFFFFF stands for no transfer result: the link failed, Run did not end with
    // TX_OK, or no done message came in time. In the first case status is not written, so callers
    // set it beforehand.
    if (!link.ok) return 0xFFFFFFFF;
    MessageLog page;
    DWORD result = 0xFFFFFFFF;
    // A refusing receiver closes while Alice may still be writing or waiting for a word. The
    // exception this raises is an expected end here, and it must not leave the thread function,
    // which would terminate the process.
    std::thread alice([&] {
        try {
            RC4Stream s(link.a, link.aSend, link.aRecv);
            s << (WORD)REQ_FILE_TRANSFER;
            OldSender o{s};
            old(o);
        } catch (NetException&) {
        }
    });
    WORD code = 0;
    // Version 2.22 is the last one below the border, so the receiver takes the old exchange.
    SFileTransfer* r = AcceptOn(link, u.alice, Version(2, 22), &code);
    r->Run();
    *status = r->GetStatus();
    if (*status == TX_OK) {
        // The result arrives as a message to the page's window. The wait is inside this block so
        // that the panel handed to Transfer is still alive until the message has come.
        TestPanel panel(page.Wnd());
        panel.m_Folder = folder;
        r->Transfer(FALSE, &panel);
        PostedMessage done = {};
        if (page.Wait(WM_TRANSFER_DONE, 30000, &done)) result = (DWORD)done.wp;
    }
    delete r;   // closes Bob's end: an old sender still writing ends too
    alice.join();
    return result;
}

std::string ReadText(const CString& path) {
    std::vector<BYTE> b;
    // A text no test sends, so that a missing file cannot be mistaken for an empty one such as
    // fresh.bin.
    if (!ReadWhole(path, &b)) return "<missing>";
    return std::string(b.begin(), b.end());
}

TEST(TransferOld, ExistingNamesGetANumberBeforeTheFirstDot) {
    Users u(7);
    CString folder = TempFolder("old_names");
    for (LPCSTR existing : {"report.doc", "report", "a.b.c", "twice.txt", "twice_001.txt"})
        ASSERT_TRUE(WriteWhole(folder + "\\" + existing, std::vector<BYTE>(3, 'x')));
    // 2500 bytes need three blocks, so this file also shows that blocks are joined in order and
    // that the shorter last one is written in full.
    const std::string big(2500, 'B');
    DWORD status = 0;
    DWORD result = ReceiveFromOld(u, folder, [&](OldSender& o) {
        // The number goes before the first dot, so a.b.c becomes a_001.b.c, and to the end of a
        // name without a dot. twice_001.txt is taken as well, so the search moves on to
        // twice_002.txt. fresh.bin is free and keeps its name.
        o.Announce({{"report.doc", 5}, {"report", 6}, {"a.b.c", 2500}, {"twice.txt", 1}, {"fresh.bin", 0}});
        o.SendFile("hello", 0);
        o.SendFile("plain!", 0);
        o.SendFile(big, 0);
        o.SendFile("2", 0);
        o.SendFile("", 0);
    }, &status);
    EXPECT_EQ(TX_OK, status);
    EXPECT_EQ(0u, result);
    EXPECT_EQ("hello", ReadText(folder + "\\report_001.doc"));
    EXPECT_EQ("plain!", ReadText(folder + "\\report_001"));
    EXPECT_EQ(big, ReadText(folder + "\\a_001.b.c"));
    EXPECT_EQ("2", ReadText(folder + "\\twice_002.txt"));
    EXPECT_EQ("", ReadText(folder + "\\fresh.bin"));
    EXPECT_EQ("xxx", ReadText(folder + "\\report.doc"));   // what was there stays
    DeleteFolderTree((LPCSTR)folder);
}

TEST(TransferOld, AnnouncementsOutsideTheRulesAreRefused) {
    Users u(8);
    CString folder = TempFolder("old_refused");
    // Each row breaks one rule for a name or a list. Windows ignores case in file names, so
    // same.txt and SAME.txt would be one file, and it treats NUL.txt as the device despite the
    // extension. In the last row the sizes add up to 4294967296, which is 0 in 32 bits, so the sum
    // has to be checked for overflow.
    struct Case {
        const char* what;
        std::vector<std::pair<CString, DWORD>> files;
    } cases[] = {
        {"a path", {{"..\\evil.txt", 1}}},
        {"a drive", {{"C:evil.txt", 1}}},
        {"a device", {{"NUL.txt", 1}}},
        {"a trailing dot", {{"name.", 1}}},
        {"twice", {{"same.txt", 1}, {"SAME.txt", 1}}},
        {"past 4 GiB together", {{"one", 0xFFFFFFFF}, {"two", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DWORD status = 0;
        // Only the announcement is sent. The refusal has to come from Run itself, before a folder
        // is chosen, so the transfer result is of no interest and only the status is checked.
        ReceiveFromOld(u, folder, [&](OldSender& o) { o.Announce(c.files); }, &status);
        EXPECT_EQ(TX_EXCEPTION, status);
    }
    // Nothing was written for any of them.
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(folder + "\\*", &fd);
    int entries = 0;
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (lstrcmpA(fd.cFileName, ".") && lstrcmpA(fd.cFileName, "..")) ++entries;
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    EXPECT_EQ(0, entries);
    // The folder lies directly in the temporary directory, so ..\evil.txt would have landed there
    // and not in the folder counted above.
    char parent[MAX_PATH];
    GetTempPathA(MAX_PATH, parent);
    EXPECT_FALSE(Exists(CString(parent) + "evil.txt"));
    DeleteFolderTree((LPCSTR)folder);
}

TEST(TransferOld, NoFileGrowsPastItsAnnouncedSize) {
    Users u(9);
    CString folder = TempFolder("old_long");
    DWORD status = 0;
    DWORD result = ReceiveFromOld(u, folder, [&](OldSender& o) {
        o.Announce({{"short.txt", 4}});
        // Five bytes for an announced size of four. The announcement itself is legal, so Run ends
        // well and the error can come only from the transfer. Whether a partial file remains is
        // left open, but it may not hold more than four bytes.
        o.SendFile("12345", 0);
    }, &status);
    EXPECT_EQ(TX_OK, status);
    EXPECT_EQ(SFileTransfer::RESULT_PROTOCOL, result);
    std::vector<BYTE> got;
    if (ReadWhole(folder + "\\short.txt", &got)) EXPECT_LE(got.size(), 4u);
    DeleteFolderTree((LPCSTR)folder);
}

}  // namespace

namespace {

// A sender that puts the next record right behind the last block: the
// receiver reads no byte past its part, so the record is still there.
TEST(TransferBlocks, TheReceiverReadsNothingPastThePart) {
    Users u(10);
    Sent s(u, 300, 1000, 27);
    CutLink link(u.alice, u.bob);
    ASSERT_TRUE(link.ok);
    // The receiving transfer is set up by hand and no offer is exchanged, so it has to be given
    // the id that names its package file.
    SFileTransfer* r = new SFileTransfer(link.b, link.bSend, link.bRecv, u.alice, NULL, 0);
    r->SetTransferId(s.id);
    // The transfer now owns the channel and both keys. Clearing the link's pointers keeps the link
    // from releasing them a second time.
    link.b = NULL;
    link.bSend = link.bRecv = NULL;
    DWORD result = 0xFFFFFFFF;
    std::thread receiving([&] { result = SFileTransfer::ResultOf([&] { r->Pump(FALSE, TRUE, NULL); }); });
    {
        RC4Stream a(link.a, link.aSend, link.aRecv);
        a.Write(s.package.data(), 16, 10000);
        DWORD range[2] = {};
        a.Read(range, 8, 10000);
        ASSERT_EQ(0u, range[0]);
        ASSERT_EQ(s.ZipOffset(), range[1]);
        std::vector<BYTE> wire;
        // Puts the part into its wire form: each block is encrypted in place, then a 16-byte tag
        // over the encrypted bytes follows it. A part of 20000 bytes would become blocks of 8192,
        // 8192 and 3616 bytes and take 20048 bytes on the wire.
        for (DWORD at = 0; at < range[1]; at += 8192) {
            const DWORD n = std::min<DWORD>(8192, range[1] - at);
            std::vector<BYTE> block(s.package.begin() + at, s.package.begin() + at + n);
            ASSERT_TRUE(SCrypto::Encrypt(link.aRecv, block.data(), n, 0));
            BYTE tag[16];
            ASSERT_TRUE(SCrypto::MakeTag(link.aRecv, block.data(), n, tag));
            wire.insert(wire.end(), block.begin(), block.end());
            wire.insert(wire.end(), tag, tag + 16);
        }
        // The blocks go straight to the channel in one write, and the record follows through the
        // stream at once. The receiver can then have both in its socket together, which is when a
        // read that asks for too much would swallow the record.
        link.a->Write(wire.data(), (DWORD)wire.size(), 10000);
        a << (DWORD)0xC0FFEE;
    }
    receiving.join();
    EXPECT_EQ(0u, result);
    DWORD next = 0;
    try {
        // A new stream on the same channel sees only what is still unread there. Had the pump
        // taken some of the record's bytes, next would keep its 0 or come out wrong.
        RC4Stream b(r->GetChannel(), r->m_pSendKey, r->m_pReceiveKey);
        b.Read(&next, 4, 5000);
    } catch (NetException&) {
    }
    EXPECT_EQ(0xC0FFEEu, next);
    std::vector<BYTE> held;
    ASSERT_TRUE(ReadWhole(s.receiverPath, &held));
    EXPECT_TRUE(held.size() == s.ZipOffset() && std::equal(held.begin(), held.end(), s.package.begin()));
    delete r;
}

}  // namespace

namespace {

// A list part whose tree does not read: the receiver reports the failure to
// its manager and closes, so the sender is not left waiting for an answer.
TEST(TransferReceive, AnUnreadableTreeIsReportedAndClosesTheConnection) {
    Users u(11);
    Sent s(u, 3, 1000, 28);
    // The second file's name gets a '/' inside: no name of a tree may.
    std::vector<BYTE> bad = s.package;
    const char* name = "file0001.bin";
    auto at = std::search(bad.begin(), bad.end(), name, name + strlen(name));
    ASSERT_TRUE(at != bad.end());
    // Turns file0001.bin into file/001.bin. One byte is replaced by another, so all lengths and
    // offsets in the package stay right and the name is the only thing wrong with the tree.
    at[4] = '/';
    ASSERT_TRUE(WriteWhole(s.senderPath, bad));
    MessageLog manager;
    AttemptPlan p = Plan(u, s);
    // The window that is to get the done message. Its number depends on the request code, and its
    // wParam carries the same status that Run leaves in the transfer.
    p.receiverOwner = manager.Wnd();
    const DWORD started = GetTickCount();
    AttemptResult r = RunAttempt(p);
    EXPECT_EQ(TX_EXCEPTION, r.receiverStatus);
    EXPECT_EQ(SFileTransfer::RESULT_BROKEN, r.sender);
    EXPECT_LT(GetTickCount() - started, 60000u);   // not the answer's ten minutes
    PostedMessage done = {};
    ASSERT_TRUE(manager.Wait(WM_TRANSACTION_DONE(REQ_FILE_TRANSFER), 5000, &done));
    EXPECT_EQ((WPARAM)TX_EXCEPTION, done.wp);
}

}  // namespace
