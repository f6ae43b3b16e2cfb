// Requests through the session's queue: replies reach their reader, the
// packet limit, waiting for the login, ageing and cancelling.
#include "session_fixture.h"

#include "wire/packet_format.h"

#include <algorithm>

namespace {

const DWORD A = 40001;

// The account and both key handles are made by commands on the data folder before the server
// process starts. Failures are recorded with EXPECT, since ASSERT cannot be used in a constructor,
// and the test body still runs after one.
struct OneUser {
    StandIn server;
    DWORD hServer = 0, key = 0;
    explicit OneUser(const std::vector<std::string>& args = {}) {
        hServer = server.ServerKey();
        key = server.AddUser(A);
        EXPECT_TRUE(key && hServer);
        EXPECT_TRUE(server.Start(args));
    }
};

// The largest body a request may have: header, body and tag fill 65535 bytes.
const DWORD kLargest = (DWORD)(packet::kMaxPacket - packet::kHeaderSize - packet::kTagSize);

// The owner hears of the end by a posted message: the result is in wParam and the request's
// address in lParam. Once it is done the request's sequence is back at 0xFFFFFFFF, the value that
// also stands for "not sent".
TEST(SessionRequests, ReplyReachesTheReaderAndTheOwner) {
    OneUser u;
    Client a(u.server, A, u.key, u.hServer);
    ASSERT_TRUE(a.Online());
    MessageLog owner;
    ProbeRequest r(owner.Wnd(), 4);
    DWORD seq = a.m_Session.SendRequest(&r, SServerSession::kServerRequestTimeout);
    ASSERT_NE(seq, 0xFFFFFFFFu);
    PostedMessage m;
    ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 10000, &m));
    EXPECT_EQ(m.wp, (WPARAM)TX_OK);
    EXPECT_EQ(m.lp, (LPARAM)&r);
    EXPECT_TRUE(r.m_bReplied);
    EXPECT_EQ(r.m_ResultRead, 0);   // a known user: the stand-in answers with his record
    EXPECT_EQ(r.m_Sequence, 0xFFFFFFFFu);
    EXPECT_TRUE(u.server.WaitEvent("request 40001 code 17 body 4", 5000));
}

// The cases sit on both sides of the limit: kLargest fills the packet to exactly 65535 bytes, one
// byte more would make 65536. An empty body is a valid request.
TEST(SessionRequests, PacketLimitIs65535Bytes) {
    OneUser u;
    Client a(u.server, A, u.key, u.hServer);
    ASSERT_TRUE(a.Online());
    struct Case {
        DWORD bytes;
        bool sent;
    } cases[] = {{kLargest, true}, {kLargest + 1, false}, {0, true}, {200000, false}};
    for (const Case& c : cases) {
        // A log for each case, so that a message from an earlier request cannot end this wait.
        MessageLog owner;
        ProbeRequest r(owner.Wnd(), c.bytes);
        DWORD seq = a.m_Session.SendRequest(&r, SServerSession::kServerRequestTimeout);
        PostedMessage m;
        ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 15000, &m)) << c.bytes;
        if (c.sent) {
            EXPECT_NE(seq, 0xFFFFFFFFu);
            EXPECT_EQ(m.wp, (WPARAM)TX_OK) << c.bytes;
            EXPECT_TRUE(u.server.WaitEvent("code 17 body " + std::to_string(c.bytes), 5000)) << c.bytes;
        } else {
            // A refused request fails twice over: the call returns no sequence number, and the
            // owner is still told, so code that waits for the message alone does not hang.
            EXPECT_EQ(seq, 0xFFFFFFFFu) << c.bytes;
            EXPECT_EQ(m.wp, (WPARAM)TX_UNREACHABLE) << c.bytes;
            EXPECT_FALSE(r.m_bReplied);
        }
    }
    EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_ONLINE);
}

TEST(SessionRequests, NoSessionMeansUnreachableAtOnce) {
    OneUser u;
    Client a(u.server, A, u.key, u.hServer);
    MessageLog owner;
    ProbeRequest r(owner.Wnd(), 4);
    EXPECT_EQ(a.m_Session.SendRequest(&r, 70000), 0xFFFFFFFFu);
    PostedMessage m;
    ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 1000, &m));
    EXPECT_EQ(m.wp, (WPARAM)TX_UNREACHABLE);
}

// SetStatus returns while the login is still under way, so the request enters the queue before
// there is a connection to carry it. The offsets in the server's log then prove the order of the
// two.
TEST(SessionRequests, QueuedWhileConnectingGoesOutAfterTheLogin) {
    OneUser u;
    Client a(u.server, A, u.key, u.hServer);
    MessageLog owner;
    ProbeRequest r(owner.Wnd(), 8);
    a.m_Session.SetStatus(STATUS_ONLINE);
    ASSERT_EQ(a.m_Session.GetState(), (DWORD)SESSION_CONNECTING);
    ASSERT_NE(a.m_Session.SendRequest(&r, 70000), 0xFFFFFFFFu);
    PostedMessage m;
    ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 15000, &m));
    EXPECT_EQ(m.wp, (WPARAM)TX_OK);
    std::string events = u.server.Events();
    size_t login = events.find("login 40001"), request = events.find("request 40001 code 17 body 8");
    ASSERT_NE(login, std::string::npos) << events;
    ASSERT_NE(request, std::string::npos) << events;
    EXPECT_LT(login, request);
}

TEST(SessionRequests, AnUnansweredRequestAgesOutAndTheSessionStays) {
    OneUser u({"--fault", "no-reply"});
    Client a(u.server, A, u.key, u.hServer);
    ASSERT_TRUE(a.Online());
    MessageLog owner;
    ProbeRequest r(owner.Wnd(), 4);
    DWORD start = GetTickCount();
    ASSERT_NE(a.m_Session.SendRequest(&r, 5000), 0xFFFFFFFFu);
    PostedMessage m;
    ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 20000, &m));
    DWORD took = GetTickCount() - start;
    EXPECT_EQ(m.wp, (WPARAM)TX_UNREACHABLE);
    EXPECT_EQ(r.m_Sequence, 0xFFFFFFFFu);
    // Ageing runs every 3 s: a 5 s limit ends between the second and the third pass.
    EXPECT_GE(took, 4000u);
    // The request can be queued anywhere in the 3 s cycle, so it ends some 5 to 8 s after sending.
    // The bounds leave slack on both sides for a slow machine.
    EXPECT_LE(took, 12000u);
    EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_ONLINE);
    // 3500 ms is longer than one ageing pass, so a second notice from the next pass would be seen.
    EXPECT_EQ(owner.Drain(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 3500), 0);
}

TEST(SessionRequests, CancelNotifiesOnceAndTheLateReplyIsIgnored) {
    OneUser u({"--fault", "no-reply"});
    Client a(u.server, A, u.key, u.hServer);
    ASSERT_TRUE(a.Online());
    // Cancelling names no session, so the static queue pointer has to be this one. The cast turns
    // the session's address into that of its queue base, which is what the pointer holds.
    ASSERT_EQ(STransaction::s_pQueue, static_cast<STransactionQueue*>(&a.m_Session));
    MessageLog owner;
    ProbeRequest r(owner.Wnd(), 4);
    ASSERT_NE(a.m_Session.SendRequest(&r, 70000), 0xFFFFFFFFu);
    // The server has the request before it is cancelled, so this covers one already sent and not
    // one still queued.
    ASSERT_TRUE(u.server.WaitEvent("request 40001 code 17", 5000));
    r.CancelAll();
    PostedMessage m;
    ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 2000, &m));
    EXPECT_EQ(m.wp, (WPARAM)TX_CANCELLED);
    EXPECT_EQ(r.m_Sequence, 0xFFFFFFFFu);
    // A second cancel, and the end of the connection, tell the owner nothing more.
    r.Cancel();
    a.m_Session.Disconnect();
    EXPECT_EQ(owner.Drain(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 500), 0);
}

TEST(SessionRequests, TheEndOfTheConnectionFailsWhatIsQueued) {
    OneUser u({"--fault", "no-reply"});
    Client a(u.server, A, u.key, u.hServer);
    ASSERT_TRUE(a.Online());
    MessageLog owner;
    ProbeRequest r1(owner.Wnd(), 4), r2(owner.Wnd(), 4);
    ASSERT_NE(a.m_Session.SendRequest(&r1, 70000), 0xFFFFFFFFu);
    ASSERT_NE(a.m_Session.SendRequest(&r2, 70000), 0xFFFFFFFFu);
    ASSERT_TRUE(u.server.WaitEvent("request 40001 code 17", 5000, 2));
    u.server.Stop();
    // This wait dispatches messages for the whole thread, so the owner's two notices may be
    // collected during it and are then found at once.
    EXPECT_EQ(a.NextState(20000), (int)SESSION_STOP_DEFAULT);
    PostedMessage m1, m2;
    ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 2000, &m1));
    ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 2000, &m2));
    EXPECT_EQ(m1.wp, (WPARAM)TX_UNREACHABLE);
    EXPECT_EQ(m2.wp, (WPARAM)TX_UNREACHABLE);
    // Different addresses show that each request was reported, not one of them twice.
    EXPECT_NE(m1.lp, m2.lp);
}

TEST(SessionRequests, RelayPermissionsFollowTheServerFlags) {
    // The flags are given in decimal. Bit 0x04 alone allows 31, bit 0x02 allows both 33 and 35,
    // and 62 adds 39, 43 and 55. Codes 12 and 61 are allowed in none of the cases.
    struct Case {
        const char* flags;
        std::vector<WORD> allowed;
    } cases[] = {
        {"0", {}},
        {"4", {31}},
        {"2", {33, 35}},
        {"62", {31, 33, 35, 39, 43, 55}},   // 0x3E: every relay bit
    };
    const WORD codes[] = {12, 31, 33, 35, 39, 43, 55, 61};
    for (const Case& c : cases) {
        // The flags go on the server's command line, so each case needs a server and a login of
        // its own.
        OneUser u({"--server-flags", c.flags});
        Client a(u.server, A, u.key, u.hServer);
        ASSERT_TRUE(a.Online()) << c.flags;
        for (WORD code : codes) {
            bool want = std::find(c.allowed.begin(), c.allowed.end(), code) != c.allowed.end();
            EXPECT_EQ(a.m_Session.IsRelayAllowed(code) != FALSE, want) << c.flags << " code " << code;
        }
    }
}

}  // namespace
