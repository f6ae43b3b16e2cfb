// The lifecycles of the server, incoming and event bases: where each runs,
// what it posts to whom, and how a failure becomes its status.
#include "tx_fixture.h"

#include <time.h>

#include "contacts/event_policy.h"
#include "transaction/event_request.h"
#include "transaction/incoming_request.h"
#include "transaction/peer_request.h"
#include "transaction/server_request.h"

namespace {

struct Init {
    Init() { StartLayers(); }
} g_init;

// A request whose race and body are given: it records the thread the body
// ran on and may fail in either step.
class TestServerRequest : public SServerRequest {
public:
    TestServerRequest(DWORD uid, HWND owner, BOOL reachable, int throwCode)
        : SServerRequest(uid, owner), m_bReachable(reachable), m_ThrowCode(throwCode) {}
    WORD GetCode() const override { return REQ_USER_DETAILS; }
    BOOL ConnectPeer(BOOL allowPeer, const DWORD* enable) override {
        m_bAllowSeen = allowPeer;
        m_bEnableWasNull = enable == NULL;
        if (!allowPeer || !m_bReachable) {
            m_Status = TX_UNREACHABLE;
            return FALSE;
        }
        return TRUE;
    }
    void Execute() override {
        m_ExecThread = GetCurrentThreadId();
        if (m_ThrowCode) throw NetException(m_ThrowCode);
    }
    BOOL m_bReachable;
    int m_ThrowCode;
    BOOL m_bAllowSeen = -1;
    bool m_bEnableWasNull = false;
    DWORD m_ExecThread = 0;
};

TEST(ServerRequest, NotQueuedRunsOnAWorkerAgainstThePeer) {
    struct {
        const char* what;
        DWORD uid;
        BOOL reachable;
        int throwCode;
        DWORD status;
        bool executed;
    } cases[] = {
        {"peer reached", 50001, TRUE, 0, TX_OK, true},
        {"peer unreachable", 50001, FALSE, 0, TX_UNREACHABLE, false},
        {"body breaks", 50001, TRUE, NET_BROKEN, TX_BROKEN, true},
        {"body times out", 50001, TRUE, NET_TIMEOUT, TX_TIMEOUT, true},
        {"the server is never raced to", 1, TRUE, 0, TX_UNREACHABLE, false},
    };
    for (auto& c : cases) {
        MessageLog wnd;
        TestServerRequest r(c.uid, wnd.Wnd(), c.reachable, c.throwCode);
        r.Start();
        PostedMessage m;
        ASSERT_TRUE(wnd.Wait(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 10000, &m)) << c.what;
        EXPECT_EQ(m.wp, (WPARAM)c.status) << c.what;
        EXPECT_EQ(m.lp, (LPARAM)&r) << c.what;
        EXPECT_EQ(r.m_bAllowSeen, c.uid != 1 ? TRUE : FALSE) << c.what;
        EXPECT_TRUE(r.m_bEnableWasNull) << c.what;
        EXPECT_EQ(r.m_ExecThread != 0, c.executed) << c.what;
        if (c.executed) {
            EXPECT_NE(r.m_ExecThread, GetCurrentThreadId()) << c.what;
        }
        EXPECT_EQ(wnd.Drain(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 100), 0) << c.what << ": notified once";
    }
}

TEST(ServerRequest, TheBaseReachesNoPeer) {
    MessageLog wnd;
    SServerRequest r(50001, wnd.Wnd());
    r.Start();
    PostedMessage m;
    ASSERT_TRUE(wnd.Wait(WM_TRANSACTION_DONE(0), 10000, &m));
    EXPECT_EQ(m.wp, (WPARAM)TX_UNREACHABLE);
}

// A queued request of code 17 with a u32 body and a reader of the u16 result.
class QueuedRequest : public SServerRequest {
public:
    explicit QueuedRequest(HWND owner) : SServerRequest(1, owner) {
        m_bQueued = TRUE;
        m_pWriter = Write;
        m_pReader = Read;
    }
    WORD GetCode() const override { return REQ_USER_DETAILS; }
    void Execute() override { m_bExecuted = TRUE; }
    static void Write(CFile* file, void*, WORD*) {
        BYTE body[4] = {0x41, 0x9C, 0, 0};
        file->Write(body, 4);
    }
    static BOOL Read(CFile* file, void* self) {
        SStream s(file, 1);
        s >> static_cast<QueuedRequest*>(self)->m_ResultRead;
        static_cast<QueuedRequest*>(self)->m_bReplied = TRUE;
        return TRUE;
    }
    WORD m_ResultRead = 0;
    BOOL m_bReplied = FALSE;
    BOOL m_bExecuted = FALSE;
};

TEST(ServerRequest, QueuedWithoutASessionIsUnreachableAtOnce) {
    SServerRequest::s_pSession = NULL;
    MessageLog wnd;
    QueuedRequest r(wnd.Wnd());
    r.Start();
    PostedMessage m;
    ASSERT_TRUE(wnd.Wait(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 1000, &m));
    EXPECT_EQ(m.wp, (WPARAM)TX_UNREACHABLE);
    EXPECT_EQ(m.lp, (LPARAM)&r);
    EXPECT_EQ(wnd.Drain(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 100), 0);
}

TEST(ServerRequest, QueuedGoesThroughTheSessionToTheServer) {
    StandIn server;
    DWORD hServer = server.ServerKey();
    DWORD key = server.AddUser(kAlice);
    ASSERT_TRUE(hServer && key);
    ASSERT_TRUE(server.Start());
    Client alice(server, kAlice, key, hServer);
    struct SessionScope {
        explicit SessionScope(SServerSession* s) { SServerRequest::s_pSession = s; }
        ~SessionScope() { SServerRequest::s_pSession = NULL; }
    } scope(&alice.m_Session);
    MessageLog wnd;
    QueuedRequest offline(wnd.Wnd());
    offline.Start();   // not logged in yet: nothing is queued
    PostedMessage m;
    ASSERT_TRUE(wnd.Wait(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 5000, &m));
    EXPECT_EQ(m.wp, (WPARAM)TX_UNREACHABLE);
    EXPECT_EQ(m.lp, (LPARAM)&offline);
    ASSERT_TRUE(alice.Online());
    QueuedRequest r(wnd.Wnd());
    r.Start();
    ASSERT_TRUE(wnd.Wait(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 10000, &m));
    EXPECT_EQ(m.wp, (WPARAM)TX_OK);
    EXPECT_EQ(m.lp, (LPARAM)&r);
    EXPECT_TRUE(r.m_bReplied);
    EXPECT_FALSE(r.m_bExecuted);   // the session's reader does the work
    EXPECT_TRUE(server.WaitEvent("request 40001 code 17 body 4", 5000));
}

class TestIncoming : public SIncomingRequest {
public:
    TestIncoming(HWND owner, int throwCode)
        : SIncomingRequest(NULL, NULL, NULL, 50001, owner), m_ThrowCode(throwCode) {}
    WORD GetCode() const override { return REQ_TEXT_MESSAGE; }
    void Execute() override {
        m_ExecThread = GetCurrentThreadId();
        if (m_ThrowCode) throw NetException(m_ThrowCode);
    }
    int m_ThrowCode;
    volatile DWORD m_ExecThread = 0;
};

TEST(IncomingRequest, RunsOnAWorkerAndHandsItselfToTheOwner) {
    struct { int throwCode; DWORD status; } cases[] = {
        {0, TX_OK}, {NET_BROKEN, TX_BROKEN}, {NET_CANCELLED, TX_CANCELLED}, {NET_BAD_DATA, TX_NET_ERROR},
    };
    for (auto& c : cases) {
        MessageLog wnd;
        TestIncoming t(wnd.Wnd(), c.throwCode);
        t.Run();
        PostedMessage m;
        ASSERT_TRUE(wnd.Wait(WM_TRANSACTION_DONE(REQ_TEXT_MESSAGE), 10000, &m)) << c.throwCode;
        EXPECT_EQ(m.wp, (WPARAM)c.status) << c.throwCode;
        EXPECT_EQ(m.lp, (LPARAM)&t);
        EXPECT_NE(t.m_ExecThread, 0u);
        EXPECT_NE(t.m_ExecThread, GetCurrentThreadId());
    }
}

TEST(EventRequest, ConstructorsFillTheEventFields) {
    HWND owner = (HWND)0x1234;
    DWORD now = (DWORD)time(NULL);
    SEventRequest in(NULL, NULL, NULL, 50001, owner, 0x6);
    SEventRequest out(50001, "текст", owner);
    SEventRequest toServer(owner);
    struct {
        const char* what;
        SEventRequest* r;
        BOOL outgoing;
        DWORD uid, extra;
        const char* text;
        bool timed;
    } cases[] = {
        {"incoming", &in, FALSE, 50001, 0x6, "", false},
        {"outgoing", &out, TRUE, 50001, 0, "текст", true},
        {"to the server", &toServer, TRUE, 1, 0, "", true},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.r->m_bOutgoing, c.outgoing) << c.what;
        EXPECT_EQ(c.r->m_Uid, c.uid) << c.what;
        EXPECT_EQ(c.r->m_Extra, c.extra) << c.what;
        EXPECT_EQ(c.r->m_HistoryId, 0xFFFFFFFFu) << c.what;
        EXPECT_STREQ((LPCSTR)c.r->m_strText, c.text) << c.what;
        EXPECT_EQ(c.r->m_hOwner, owner) << c.what;
        if (c.timed) {
            EXPECT_GE(c.r->m_Time + 2, now) << c.what;
            EXPECT_LE(c.r->m_Time, (DWORD)time(NULL)) << c.what;
        } else {
            EXPECT_EQ(c.r->m_Time, 0u) << c.what;
        }
    }
    SPeerRequest peerIn(NULL, NULL, NULL, 50001, owner, EVENT_AUTO_ACCEPT);
    SPeerRequest peerOut(50001, "x", owner);
    for (SPeerRequest* p : {&peerIn, &peerOut}) {
        EXPECT_EQ(p->m_Answer, 0u);
        for (DWORD e : p->m_MethodEnable) EXPECT_EQ(e, 0u);
    }
}

}  // namespace
