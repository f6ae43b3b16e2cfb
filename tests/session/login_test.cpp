// Logging in against the stand-in: the handshake proves the user's key, the
// session stays up across keep-alives, presence reaches the other client,
// and the logout says which conferences were open.
#include "session_fixture.h"

#include "wire/packet_format.h"

#include <algorithm>

namespace {

const DWORD A = 40001, B = 40002, C = 40003;

struct Accounts {
    StandIn server;
    DWORD hServer = 0;
    DWORD keyA = 0, keyB = 0, keyC = 0;
    explicit Accounts(const std::vector<std::string>& args = {}) {
        hServer = server.ServerKey();
        // C lists A, A does not list C.
        std::vector<DWORD> keys = server.AddUsers({{A, {B}, {}}, {B, {}, {}}, {C, {}, {A}}});
        keyA = keys[0], keyB = keys[1], keyC = keys[2];
        EXPECT_TRUE(keyA && keyB && keyC && hServer);
        EXPECT_TRUE(server.Start(args));
    }
};

TEST(SessionLogin, DirectLoginGoesOnlineWithTheListenerAndAnEmptyList) {
    Accounts acc;
    Client a(acc.server, A, acc.keyA, acc.hServer);
    ASSERT_TRUE(a.Online());
    EXPECT_EQ(a.m_Session.GetLastFailure(), (DWORD)FAIL_NONE);
    EXPECT_TRUE(acc.server.WaitEvent("login 40001 status 1 flags 0047 session 0005 proxy 0 http 0", 5000)) << acc.server.Events();

    // The login reply closes with the status list: nobody of A's is online yet.
    ASSERT_TRUE(a.m_Sink.WaitCount(1, 5000));
    EXPECT_FALSE(a.m_Sink.WaitCount(2, 300));
    std::vector<PushRecord> pushes = a.m_Sink.Pushes();
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].code, 9);
    std::vector<StatusEntry> list;
    ASSERT_TRUE(DecodeStatusList(pushes[0].body, &list));
    EXPECT_TRUE(list.empty());

    // The login told the server where the listener is.
    const sockaddr_in* listen = reinterpret_cast<const sockaddr_in*>(a.m_Session.GetListenAddr());
    EXPECT_EQ(listen->sin_family, AF_INET);
    EXPECT_NE(listen->sin_port, 0);
}

TEST(SessionLogin, AKeyTheServerDoesNotHoldIsRefused) {
    Accounts acc;
    struct Case {
        DWORD uid;
        DWORD key;
        const char* event;
    } cases[] = {
        {A, acc.keyB, "login refused: key of 40001"},     // B's key for A's uid
        {40999, acc.keyA, "login refused: unknown user 40999"},
    };
    for (const Case& c : cases) {
        Client a(acc.server, c.uid, c.key, acc.hServer);
        a.m_Session.SetStatus(STATUS_ONLINE);
        EXPECT_EQ(a.NextState(20000), (int)SESSION_STOP_DEFAULT) << c.event;
        EXPECT_EQ(a.m_Session.GetLastFailure(), (DWORD)FAIL_KEY_REFUSED) << c.event;
        EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_IDLE);
        EXPECT_TRUE(acc.server.WaitEvent(c.event, 5000)) << acc.server.Events();
    }
    // A key made for another server is refused too.
    DWORD other = 0;
    ASSERT_TRUE(SCrypto::GenXKey(&other));
    Client a(acc.server, A, acc.keyA, other);
    a.m_Session.SetStatus(STATUS_ONLINE);
    EXPECT_EQ(a.NextState(20000), (int)SESSION_STOP_DEFAULT);
    EXPECT_EQ(acc.server.CountEvents("login 40001"), 0) << acc.server.Events();
}

TEST(SessionLogin, StaysOnlineAcrossKeepAlives) {
    FastKeepAlives fast;
    Accounts acc(fast.Args());
    Client a(acc.server, A, acc.keyA, acc.hServer);
    ASSERT_TRUE(a.Online());
    EXPECT_EQ(a.m_Session.GetKeepAliveInterval(), kFastKeepAlive);
    // One keep-alive a second: five, each answered, and the session holds.
    EXPECT_TRUE(acc.server.WaitEvent("keep-alive 40001 flags 0046", 30000, 5)) << acc.server.Events();
    EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_ONLINE);
    // Keep-alive replies do not announce themselves to the window.
    EXPECT_EQ(a.m_Log.Drain(WM_SESSION_STATE, 200), 0);
}

TEST(SessionLogin, KeepAliveIntervalIsHeldToItsRange) {
    struct Case {
        const char* given;
        DWORD used;
    } cases[] = {{"9999", 10000}, {"45000", 45000}, {"300001", 300000}};
    for (const Case& c : cases) {
        Accounts acc({"--keepalive", c.given});
        Client a(acc.server, A, acc.keyA, acc.hServer);
        ASSERT_TRUE(a.Online()) << c.given;
        EXPECT_EQ(a.m_Session.GetKeepAliveInterval(), c.used) << c.given;
        a.m_Session.SetStatus(STATUS_OFFLINE);
        ASSERT_TRUE(acc.server.WaitEvent("logout 40001", 10000));
        // After the connection the interval is the default again.
        for (int i = 0; i < 100 && a.m_Session.GetState() != SESSION_IDLE; ++i) Sleep(50);
        EXPECT_EQ(a.m_Session.GetKeepAliveInterval(), SServerSession::kDefaultKeepAlive);
    }
}

// "MinKeepAlive" lowers the 10 s floor, down to kLowestKeepAliveFloor and
// never above 10 s; the server's interval is then held to it.
TEST(SessionLogin, ALoweredKeepAliveFloorIsHeldToItsRange) {
    struct Case {
        DWORD floor;
        const char* given;
        DWORD used;
    } cases[] = {
        {1000, "400", 1000},
        {1000, "2500", 2500},
        {SServerSession::kLowestKeepAliveFloor - 1, "2500", 10000},   // too low: the floor stays 10 s
        {20000, "15000", 15000},                                      // it cannot be raised
    };
    for (const Case& c : cases) {
        FastKeepAlives floor(c.floor);
        Accounts acc({"--keepalive", c.given});
        Client a(acc.server, A, acc.keyA, acc.hServer);
        // The login's answer sets the interval before it is announced.
        ASSERT_TRUE(a.LoggedIn()) << c.floor << " " << c.given;
        EXPECT_EQ(a.m_Session.GetKeepAliveInterval(), c.used) << c.floor << " " << c.given;
    }
}

TEST(SessionPresence, StatusChangesReachTheOtherClientsList) {
    Accounts acc;
    Client a(acc.server, A, acc.keyA, acc.hServer);
    ASSERT_TRUE(a.Online());
    Client b(acc.server, B, acc.keyB, acc.hServer);
    ASSERT_TRUE(b.Online());

    // B's login reply lists A; A is told that B came.
    ASSERT_TRUE(b.m_Sink.WaitCount(1, 5000));
    std::vector<PushRecord> bp = b.m_Sink.Pushes();
    ASSERT_FALSE(bp.empty());
    std::vector<StatusEntry> list;
    ASSERT_TRUE(DecodeStatusList(bp[0].body, &list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].uid, A);
    EXPECT_EQ(list[0].status, STATUS_ONLINE);
    EXPECT_EQ(list[0].address, inet_addr("127.0.0.1"));
    EXPECT_EQ(list[0].text, "127.0.0.1");
    EXPECT_TRUE(a.m_Sink.WaitStatus(B, STATUS_ONLINE, 10000));

    // A goes away, then busy: B sees both; the session reports each accepted change.
    a.m_Session.SetStatus(STATUS_AWAY);
    EXPECT_EQ(a.NextState(10000), 0);
    EXPECT_TRUE(b.m_Sink.WaitStatus(A, STATUS_AWAY, 10000));
    a.m_Session.SetStatus(STATUS_BUSY);
    EXPECT_EQ(a.NextState(10000), 0);
    EXPECT_TRUE(b.m_Sink.WaitStatus(A, STATUS_BUSY, 10000));
    EXPECT_TRUE(acc.server.WaitEvent("status 40001 3 flags 0046", 5000)) << acc.server.Events();

    // C lists A but A does not list C: neither hears of the other.
    Client c(acc.server, C, acc.keyC, acc.hServer);
    ASSERT_TRUE(c.Online());
    ASSERT_TRUE(c.m_Sink.WaitCount(1, 5000));
    ASSERT_TRUE(DecodeStatusList(c.m_Sink.Pushes()[0].body, &list));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(a.m_Sink.WaitStatus(C, STATUS_ONLINE, 1500));

    // B logs out: A sees B offline, and B's window hears nothing of it.
    b.m_Session.SetStatus(STATUS_OFFLINE);
    EXPECT_TRUE(a.m_Sink.WaitStatus(B, STATUS_OFFLINE, 10000));
    EXPECT_EQ(b.m_Log.Drain(WM_SESSION_STATE, 300), 0);
    EXPECT_EQ(b.m_Session.GetState(), (DWORD)SESSION_IDLE);
}

// The stand-in announces a login only with the session's first tagged
// packet after its answer: that packet goes at once, so a contact hears of
// the login long before the first keep-alive would be due (3 s after the
// connect, then every 300 s here).
TEST(SessionPresence, AContactSeesTheLoginWithoutWaitingForAKeepAlive) {
    Accounts acc({"--keepalive", "300000"});
    Client a(acc.server, A, acc.keyA, acc.hServer);
    ASSERT_TRUE(a.Online());
    Client b(acc.server, B, acc.keyB, acc.hServer);
    ASSERT_TRUE(b.LoggedIn());
    EXPECT_EQ(b.m_Session.GetKeepAliveInterval(), 300000u);
    EXPECT_TRUE(a.m_Sink.WaitStatus(B, STATUS_ONLINE, 1500)) << acc.server.Events();
    EXPECT_TRUE(acc.server.WaitEvent("login 40002 status 1", 1000)) << acc.server.Events();
    // The packet that took B online: a keep-alive wanting its answer.
    EXPECT_TRUE(acc.server.WaitEvent("keep-alive 40002 flags 0046", 1000)) << acc.server.Events();
    EXPECT_EQ(b.m_Session.GetState(), (DWORD)SESSION_ONLINE);
}

TEST(SessionLogout, SaysWhichConferencesWereOpen) {
    struct Case {
        int conferences;
        const char* event;
    } cases[] = {
        {0, "logout 40001 flags 0042 conferences 0 first -"},
        {1, "logout 40001 flags 0062 conferences 1 first 000102030405060708090A0B0C0D0E0F"},
        {3, "logout 40001 flags 0062 conferences 3 first 000102030405060708090A0B0C0D0E0F"},
    };
    for (const Case& c : cases) {
        Accounts acc;
        Client a(acc.server, A, acc.keyA, acc.hServer);
        for (int i = 0; i < c.conferences; ++i) {
            std::vector<BYTE> id(16);
            for (int j = 0; j < 16; ++j) id[j] = (BYTE)(i * 16 + j);
            a.m_Sink.m_Conferences.push_back(id);
        }
        ASSERT_TRUE(a.Online());
        a.m_Session.SetStatus(STATUS_OFFLINE);
        EXPECT_TRUE(acc.server.WaitEvent(c.event, 10000)) << acc.server.Events();
        EXPECT_EQ(acc.server.CountEvents("(malformed)"), 0);
    }
}

// Offline while connecting ends the connection without a logout: before
// the login went out, and while its answer is still on the way (the relay
// holds the server's packets back).
TEST(SessionLogin, GoingOfflineWhileConnectingSendsNoLogout) {
    struct Case {
        const char* moment;
        bool loginOut;
    } cases[] = {{"before the login", false}, {"login sent, no answer yet", true}};
    for (const Case& c : cases) {
        Accounts acc;
        SessionRelay relay(acc.server.Port());
        Client a(acc.server, A, acc.keyA, acc.hServer, ProxyChoice(), 20000);
        a.m_Settings.m_ServerPort = relay.Port();
        if (c.loginOut) relay.HoldDown();
        a.m_Session.SetStatus(STATUS_ONLINE);
        if (c.loginOut) {
            ASSERT_TRUE(relay.WaitCode(packet::CODE_LOGIN, 10000)) << c.moment;
            EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_CONNECTING) << c.moment;
        }
        a.m_Session.SetStatus(STATUS_OFFLINE);
        // The connection ends at once, not when the login's answer or its time runs out.
        EXPECT_TRUE(relay.WaitClientEnd(5000)) << c.moment;
        for (int i = 0; i < 100 && a.m_Session.GetState() != SESSION_IDLE; ++i) Sleep(50);
        EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_IDLE) << c.moment;
        // What reached the server: at most the login, never a logout.
        std::vector<WORD> sent = relay.CodesUp();
        std::vector<WORD> expected;
        if (c.loginOut) expected.push_back(packet::CODE_LOGIN);
        if (!c.loginOut && !sent.empty()) expected = {packet::CODE_LOGIN};   // the login was quicker
        EXPECT_EQ(sent, expected) << c.moment;
        EXPECT_EQ(acc.server.CountEvents("logout 40001"), 0) << acc.server.Events();
        EXPECT_EQ(a.m_Log.Drain(WM_SESSION_STATE, 200), 0) << c.moment;
    }
}

// Online again while the logout is under way (the logout written, its
// answer held back by the relay, through an HTTP proxy where the sender
// waits for it): the old connection is closed first, then a new login.
TEST(SessionLogin, OnlineDuringTheLogoutClosesFirstThenLogsIn) {
    Accounts acc;
    SessionRelay relay(acc.server.Port(), true);
    ProxyChoice http;
    http.use = true;
    http.type = PROXY_HTTP;
    http.port = relay.Port();
    Client a(acc.server, A, acc.keyA, acc.hServer, http);
    ASSERT_TRUE(a.Online());
    // Past the first keep-alive and its answer, so that nothing else is in flight.
    ASSERT_TRUE(acc.server.WaitEvent("keep-alive 40001", 10000)) << acc.server.Events();
    Sleep(500);
    relay.HoldDown();
    a.m_Session.SetStatus(STATUS_OFFLINE);
    ASSERT_TRUE(relay.WaitCode(packet::CODE_LOGOUT, 5000));
    ASSERT_EQ(a.m_Session.GetState(), (DWORD)SESSION_LOGGING_OUT) << a.m_Session.GetLastFailure() << "\n" << acc.server.Events();
    EXPECT_FALSE(relay.WaitClientEnd(0));

    // The next connection goes straight to the server.
    a.m_Settings.m_bUseProxy = FALSE;
    a.m_Settings.m_ServerPort = acc.server.Port();
    a.m_Session.SetStatus(STATUS_AWAY);
    // SetStatus closed the old connection before it returned.
    EXPECT_TRUE(relay.WaitClientEnd(2000));
    EXPECT_EQ(a.NextState(20000), 0);
    EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_ONLINE);
    EXPECT_TRUE(acc.server.WaitEvent("login 40001 status 3", 5000)) << acc.server.Events();
    EXPECT_EQ(acc.server.CountEvents("login 40001"), 2) << acc.server.Events();
    // The first connection: the login first, the logout last, once.
    std::vector<WORD> sent = relay.CodesUp();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front(), packet::CODE_LOGIN);
    EXPECT_EQ(sent.back(), packet::CODE_LOGOUT);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), (WORD)packet::CODE_LOGOUT), 1);
}

TEST(SessionLogin, ReconnectsAfterTheServerGoesAway) {
    Accounts acc;
    Client a(acc.server, A, acc.keyA, acc.hServer);
    ASSERT_TRUE(a.Online());
    acc.server.Stop();
    EXPECT_EQ(a.NextState(20000), (int)SESSION_STOP_DEFAULT);
    EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_IDLE);
    // The same data folder, a new port: the main window would log in again.
    ASSERT_TRUE(acc.server.Start());
    a.m_Settings.m_ServerPort = acc.server.Port();
    EXPECT_TRUE(a.Online());
}

}  // namespace
