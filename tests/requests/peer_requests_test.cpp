// The exchanges with a peer: the info-changed notice read on the accepting
// side, and the picture asked for after the race, both over a loopback
// channel pair whose keys went through the real peer exchange.
#include "tx_fixture.h"

#include <thread>

#include "manager/incoming_factory.h"
#include "requests/core_builders.h"
#include "requests/get_picture_request.h"
#include "requests/info_changed_request.h"
#include "requests/status_list_request.h"

namespace {

struct Init {
    Init() { StartLayers(); }
} g_init;

// ---- 37 on the accepting side

// Bob accepts: the worker reads the request code, then the notice runs.
struct NoticeCase {
    const char* what;
    bool writeUid;
    DWORD uid;        // what Alice reports
    bool close;       // Alice hangs up instead
    DWORD status;
};

TEST(InfoChangedRequest, ReportedUidMustBeTheSender) {
    const NoticeCase cases[] = {
        {"her own change", true, kAlice, false, TX_OK},
        {"somebody else's", true, kBob + 7, false, TX_REFUSED},
        {"the receiver's own uid", true, kBob, false, TX_REFUSED},
        {"nothing after the code", false, 0, false, TX_TIMEOUT},
        {"hangs up after the code", false, 0, true, TX_BROKEN},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.what);
        PeerLink link;
        ASSERT_TRUE(link.ok);
        {
            RC4Stream out(link.pair.a.get(), link.aSend, link.aRecv);
            out << (WORD)REQ_INFO_CHANGED;
            if (c.writeUid) out << c.uid;
        }
        if (c.close) link.pair.a->Close();
        SNetChannel* ch = link.TakeB();
        CryptoKey* s = link.Take(link.bSend);
        CryptoKey* r = link.Take(link.bRecv);
        WORD code = 0;
        {
            RC4Stream in(ch, s, r);
            in >> code;
        }
        ASSERT_EQ(REQ_INFO_CHANGED, code);
        MessageLog manager;
        SInfoChangedRequest* t = new SInfoChangedRequest(ch, s, r, kAlice, manager.Wnd());
        t->m_ReadTimeout = 500;
        DWORD start = GetTickCount();
        t->Run();
        PostedMessage m;
        ASSERT_TRUE(manager.Wait(WM_TRANSACTION_DONE(REQ_INFO_CHANGED), 10000, &m));
        EXPECT_LT(GetTickCount() - start, 8000u);
        EXPECT_EQ((WPARAM)c.status, m.wp);
        EXPECT_EQ((LPARAM)t, m.lp);
        EXPECT_EQ(kAlice, t->m_Uid);   // the sender stays whatever the body said
        delete t;
    }
}

class NoFilter : public ISenderFilter {
public:
    BOOL IsBlocked(DWORD) override { return FALSE; }
    DWORD GetPolicy(DWORD, WORD) override { return 0; }
};

TEST(CoreBuilders, FactoryBuildsEachKindOnItsOwnRoute) {
    SIncomingFactory factory;
    NoFilter filter;
    factory.SetFilter(&filter);
    factory.SetOwnUid(kBob);
    ASSERT_TRUE(RegisterCoreRequestBuilders(factory));
    const BYTE body[] = {0, 0};   // an empty status list

    STransaction* t = NULL;
    STcpChannel* peer = new STcpChannel(tag(4));
    ASSERT_TRUE(factory.Create(&t, REQ_INFO_CHANGED, peer, NULL, NULL, kAlice));
    ASSERT_NE(nullptr, dynamic_cast<SInfoChangedRequest*>(t));
    EXPECT_EQ(kAlice, t->m_Uid);
    EXPECT_EQ(peer, t->GetChannel());
    delete t;   // and the channel with it

    // A notice needs a peer connection; a status list is the server's alone.
    EXPECT_TRUE(factory.Create(&t, REQ_INFO_CHANGED, NULL, NULL, NULL, 1, body, sizeof body));
    EXPECT_EQ(nullptr, t);
    STcpChannel other(tag(4));
    for (WORD code : {REQ_PUSH_STATUS, REQ_STATUS_LIST})
        EXPECT_FALSE(factory.Create(&t, code, &other, NULL, NULL, kAlice)) << code;

    for (WORD code : {REQ_PUSH_STATUS, REQ_STATUS_LIST}) {
        ASSERT_TRUE(factory.Create(&t, code, NULL, NULL, NULL, 1, body, sizeof body)) << code;
        SStatusListRequest* list = dynamic_cast<SStatusListRequest*>(t);
        ASSERT_NE(nullptr, list) << code;
        EXPECT_EQ(REQ_STATUS_LIST, t->GetCode());
        EXPECT_EQ((DWORD)TX_OK, t->GetStatus());
        EXPECT_TRUE(list->m_List.IsEmpty());
        delete t;
    }
    // A push with no body at all still completes, as a failed list.
    ASSERT_TRUE(factory.Create(&t, REQ_PUSH_STATUS, NULL, NULL, NULL, 1, NULL, 0));
    ASSERT_NE(nullptr, t);
    EXPECT_EQ((DWORD)TX_UNREACHABLE, t->GetStatus());
    delete t;
}

// ---- 35, asking side

// The race is given: the link made beforehand is the connection it won.
class ReadyPictureRequest : public SGetPictureRequest {
public:
    ReadyPictureRequest(HWND owner) : SGetPictureRequest(kBob, owner) {}
    BOOL ConnectPeer(BOOL allowPeer, const DWORD*) override {
        m_bAllowed = allowPeer;
        return m_pChannel != NULL;
    }
    BOOL m_bAllowed = FALSE;
};

// What Bob's answering side does once it has read the code.
struct PeerScript {
    bool answerSize = true;
    DWORD size = 0;
    DWORD bytes = 0;          // how many picture bytes it then sends
    DWORD pauseAfter = 0;     // ms to keep the line open after those (ends early once the request is done)
    bool close = true;
};

std::vector<BYTE> Pattern(DWORD n) {
    std::vector<BYTE> v(n);
    for (DWORD i = 0; i < n; ++i) v[i] = BYTE(i * 7 + (i >> 9));
    return v;
}

struct PictureRun {
    DWORD status = 0xFFFFFFFF;
    WORD codeSeen = 0;
    DWORD ms = 0;
    std::unique_ptr<PictureParam> picture;
    BOOL allowed = FALSE;
};

PictureRun RunPicture(const PeerScript& script, DWORD reply = 5000, DWORD stall = 5000, DWORD total = 20000) {
    PictureRun run;
    PeerLink link;
    EXPECT_TRUE(link.ok);
    MessageLog owner;
    ReadyPictureRequest* r = new ReadyPictureRequest(owner.Wnd());
    r->m_ReplyTimeout = reply;
    r->m_StallTimeout = stall;
    r->m_TotalTimeout = total;
    r->SetChannel(std::unique_ptr<SNetChannel>(link.TakeA()));
    r->SetKeys(link.Take(link.aSend), link.Take(link.aRecv));

    STcpChannel* bob = link.pair.b.get();
    HANDLE done = CreateEventA(NULL, TRUE, FALSE, NULL);
    std::thread peer([&] {
        try {
            RC4Stream io(bob, link.bSend, link.bRecv);
            io >> run.codeSeen;
            if (script.answerSize) io << script.size;
            std::vector<BYTE> data = Pattern(script.bytes);
            if (!data.empty()) io.Write(data.data(), (DWORD)data.size());
        } catch (NetException&) {
        }
        if (script.pauseAfter) WaitForSingleObject(done, script.pauseAfter);
        if (script.close) bob->Close();
    });
    DWORD start = GetTickCount();
    r->Start();
    PostedMessage m;
    EXPECT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_PICTURE), 60000, &m));
    run.ms = GetTickCount() - start;
    run.status = (DWORD)m.wp;
    EXPECT_EQ((LPARAM)r, m.lp);
    run.picture.reset(r->DetachPicture());
    run.allowed = r->m_bAllowed;
    SetEvent(done);
    bob->Cancel();
    peer.join();
    CloseHandle(done);
    delete r;
    return run;
}

TEST(GetPictureRequest, AnswersOfThePeer) {
    const DWORD big = 3 * SGetPictureRequest::kChunk + 1234;   // several records and chunks
    struct Case {
        const char* what;
        PeerScript script;
        DWORD status;
        DWORD pictureSize;   // 0: no picture
    } const cases[] = {
        {"no picture", {true, 0, 0}, TX_NO_PICTURE, 0},
        {"a small picture", {true, 1000, 1000}, TX_OK, 1000},
        {"one byte", {true, 1, 1}, TX_OK, 1},
        {"several chunks", {true, big, big}, TX_OK, big},
        {"cut off in the middle", {true, 1000, 10}, TX_BROKEN, 0},
        {"hangs up before the size", {false}, TX_BROKEN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureRun run = RunPicture(c.script);
        EXPECT_EQ(REQ_PICTURE, run.codeSeen);
        EXPECT_EQ(c.status, run.status);
        EXPECT_TRUE(run.allowed);   // a peer, not the server
        if (c.pictureSize == 0) {
            EXPECT_EQ(nullptr, run.picture.get());
            continue;
        }
        ASSERT_NE(nullptr, run.picture.get());
        ASSERT_EQ(c.pictureSize, run.picture->m_dwSize);
        std::vector<BYTE> want = Pattern(c.pictureSize);
        EXPECT_EQ(0, memcmp(want.data(), run.picture->m_pData, want.size()));
    }
}

TEST(GetPictureRequest, SizeAboveTheBoundIsRefusedWithoutReading) {
    for (DWORD size : {DWORD(PictureParam::kMaxSize + 1), DWORD(0x7FFFFFFF), DWORD(0xFFFFFFFF)}) {
        SCOPED_TRACE(size);
        // The peer would send a few bytes and then keep the line open.
        PeerScript script{true, size, 16, 20000, true};
        PictureRun run = RunPicture(script);
        EXPECT_EQ((DWORD)TX_ERROR, run.status);
        EXPECT_EQ(nullptr, run.picture.get());
        EXPECT_LT(run.ms, 5000u);   // refused at once, not after waiting for bytes
    }
    // The bound itself is accepted.
    PeerScript atBound{true, PictureParam::kMaxSize, PictureParam::kMaxSize};
    PictureRun run = RunPicture(atBound, 5000, 10000, 60000);
    EXPECT_EQ((DWORD)TX_OK, run.status);
    ASSERT_NE(nullptr, run.picture.get());
    EXPECT_EQ((DWORD)PictureParam::kMaxSize, run.picture->m_dwSize);
}

TEST(GetPictureRequest, SlowPeerTimesOut) {
    struct Case {
        const char* what;
        PeerScript script;
        DWORD reply, stall, total;
        DWORD atLeast, atMost;   // ms the request took
    } const cases[] = {
        {"never answers the size", {false, 0, 0, 20000}, 500, 5000, 20000, 400, 8000},
        {"stalls inside the picture", {true, 1000, 100, 20000}, 5000, 500, 20000, 400, 8000},
        // Each chunk comes in time, the whole picture does not.
        {"the whole picture takes too long", {true, 200000, 70000, 20000}, 5000, 10000, 800, 700, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureRun run = RunPicture(c.script, c.reply, c.stall, c.total);
        EXPECT_EQ((DWORD)TX_TIMEOUT, run.status);
        EXPECT_EQ(nullptr, run.picture.get());
        EXPECT_GE(run.ms, c.atLeast);
        EXPECT_LE(run.ms, c.atMost);
    }
}

TEST(GetPictureRequest, CancelEndsAWaitingRequest) {
    PeerLink link;
    ASSERT_TRUE(link.ok);
    MessageLog owner;
    ReadyPictureRequest* r = new ReadyPictureRequest(owner.Wnd());
    r->SetChannel(std::unique_ptr<SNetChannel>(link.TakeA()));
    r->SetKeys(link.Take(link.aSend), link.Take(link.aRecv));
    r->Start();   // the peer never answers
    Sleep(200);
    DWORD start = GetTickCount();
    r->CancelAll();
    PostedMessage m;
    ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_PICTURE), 5000, &m));
    EXPECT_LT(GetTickCount() - start, 3000u);
    EXPECT_EQ((WPARAM)TX_CANCELLED, m.wp);
    EXPECT_EQ(nullptr, r->m_pPicture);
    delete r;
}

}  // namespace
