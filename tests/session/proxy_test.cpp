// Logging in through the real proxies: SOCKS4 and SOCKS5 (dante), SOCKS5
// with a password (microsocks), HTTP CONNECT with Basic auth (tinyproxy),
// where the session reads one reply after each write and has no reader,
// and fetches what waits at the server as soon as a reply says so.
#include "session_fixture.h"

namespace {

const DWORD A = 40001, B = 40002;

struct ProxyCase {
    const char* name;      // as proxies.sh lists it
    DWORD type;
    bool password;
    BYTE flagsByte;        // what the login says of the proxy
    bool http;
};

class SessionProxy : public ::testing::TestWithParam<ProxyCase> {
protected:
    ProxyChoice Choice(const ProxyCase& c) {
        std::string why;
        ProxyChoice p;
        p.use = true;
        p.type = c.type;
        p.port = ProxyPort(c.name, &why);
        if (c.password) {
            p.user = ProxyValue("user");
            p.password = ProxyValue("password");
        }
        m_Why = why;
        return p;
    }
    std::string m_Why;
};

TEST_P(SessionProxy, LogsInStaysAndHearsTheOtherClient) {
    const ProxyCase& c = GetParam();
    ProxyChoice proxy = Choice(c);
    if (proxy.port == 0) {
        if (m_Why.find("not installed") != std::string::npos) GTEST_SKIP() << m_Why;
        FAIL() << m_Why;
    }
    FastKeepAlives fast;
    StandIn server;
    DWORD hServer = server.ServerKey();
    std::vector<DWORD> keys = server.AddUsers({{A, {B}, {}}, {B, {}, {}}});
    DWORD keyA = keys[0], keyB = keys[1];
    ASSERT_TRUE(keyA && keyB && hServer);
    ASSERT_TRUE(server.Start(fast.Args()));

    Client a(server, A, keyA, hServer, proxy);
    ASSERT_TRUE(a.Online()) << "failure " << a.m_Session.GetLastFailure() << "\n" << server.Events();
    char login[96];
    // Behind an HTTP proxy the client does not offer relayed connections (bit 0).
    sprintf(login, "login 40001 status 1 flags 0057 session %04X proxy %u http %d", c.http ? 0x0004 : 0x0005,
            c.flagsByte, c.http ? 1 : 0);
    EXPECT_TRUE(server.WaitEvent(login, 5000)) << server.Events();

    // A status change through the proxy is answered.
    a.m_Session.SetStatus(STATUS_AWAY);
    EXPECT_EQ(a.NextState(10000), 0);
    EXPECT_TRUE(server.WaitEvent("status 40001 3 flags 0056", 5000)) << server.Events();

    // Another client comes online directly: A hears of it, through an HTTP
    // proxy at its next keep-alive (every second here).
    Client b(server, B, keyB, hServer);
    ASSERT_TRUE(b.Online()) << "failure " << b.m_Session.GetLastFailure() << "\n" << server.Events();
    EXPECT_TRUE(a.m_Sink.WaitStatus(B, STATUS_ONLINE, 25000));
    EXPECT_TRUE(b.m_Sink.WaitStatus(A, STATUS_AWAY, 2000));   // in B's login reply

    // Keep-alives through an HTTP proxy want no reply (0x0042), else they do (0x0046).
    EXPECT_TRUE(server.WaitEvent(c.http ? "keep-alive 40001 flags 0052" : "keep-alive 40001 flags 0056", 15000, 2))
        << server.Events();
    EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_ONLINE);
    EXPECT_EQ(a.NextState(200), -1);

    a.m_Session.SetStatus(STATUS_OFFLINE);
    EXPECT_TRUE(b.m_Sink.WaitStatus(A, STATUS_OFFLINE, 10000));
    EXPECT_TRUE(server.WaitEvent("logout 40001 flags 0052", 5000)) << server.Events();
    for (int i = 0; i < 200 && a.m_Session.GetState() != SESSION_IDLE; ++i) Sleep(50);
    EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_IDLE);
    EXPECT_EQ(a.m_Log.Drain(WM_SESSION_STATE, 200), 0);
}

INSTANTIATE_TEST_SUITE_P(Proxies, SessionProxy,
                         ::testing::Values(ProxyCase{"dante", PROXY_SOCKS4, false, 1, false},
                                           ProxyCase{"dante", PROXY_SOCKS5, false, 3, false},
                                           ProxyCase{"microsocks", PROXY_SOCKS5, true, 3, false},
                                           ProxyCase{"tinyproxy", PROXY_HTTP, true, 5, true},
                                           ProxyCase{"tinyproxy", PROXY_HTTPS, true, 7, true}),
                         [](const ::testing::TestParamInfo<ProxyCase>& i) {
                             return std::string(i.param.name) + "_type" + std::to_string(i.param.type);
                         });

TEST(SessionHttpProxy, AnEmptyAnswerIsAcceptedThere) {
    std::string why;
    ProxyChoice p;
    p.use = true;
    p.type = PROXY_HTTP;
    p.port = ProxyPort("tinyproxy", &why);
    p.user = ProxyValue("user");
    p.password = ProxyValue("password");
    if (!p.port) {
        if (why.find("not installed") != std::string::npos) GTEST_SKIP() << why;
        FAIL() << why;
    }
    StandIn server;
    DWORD hServer = server.ServerKey(), key = server.AddUser(A);
    ASSERT_TRUE(server.Start({"--fault", "empty-body"}));
    Client a(server, A, key, hServer, p);
    ASSERT_TRUE(a.Online());
    // The keep-alive after the login is answered with nothing: fine through HTTP.
    ASSERT_TRUE(server.WaitEvent("keep-alive 40001", 10000));
    EXPECT_EQ(a.NextState(2000), -1);
    EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_ONLINE);
}

TEST(SessionProxy, AWrongProxyPasswordEndsTheConnect) {
    std::string why;
    ProxyChoice p;
    p.use = true;
    p.type = PROXY_SOCKS5;
    p.port = ProxyPort("microsocks", &why);
    p.user = ProxyValue("user");
    p.password = "not-the-password";
    if (!p.port) {
        if (why.find("not installed") != std::string::npos) GTEST_SKIP() << why;
        FAIL() << why;
    }
    StandIn server;
    DWORD hServer = server.ServerKey(), key = server.AddUser(A);
    ASSERT_TRUE(server.Start());
    Client a(server, A, key, hServer, p);
    a.m_Session.SetStatus(STATUS_ONLINE);
    EXPECT_EQ(a.NextState(20000), (int)SESSION_STOP_DEFAULT);
    EXPECT_EQ(a.m_Session.GetLastFailure(), (DWORD)FAIL_CONNECT);
    EXPECT_EQ(server.CountEvents("login 40001"), 0);
}

}  // namespace

namespace {

// Through an HTTP proxy the server can only answer; a reply that says more
// is waiting (reply flag 0x02) makes the sender fetch it with keep-alives at
// once, not at the next keep-alive (300 s here).
TEST(SessionHttpMore, WaitingPushesAreFetchedAtOnce) {
    const DWORD A = 40001, B = 40002, C = 40003;
    StandIn server;
    DWORD hServer = server.ServerKey();
    std::vector<DWORD> keys = server.AddUsers({{A, {B, C}, {}}, {B, {}, {}}, {C, {}, {}}});
    ASSERT_TRUE(keys[0] && keys[1] && keys[2] && hServer);
    ASSERT_TRUE(server.Start({"--keepalive", "300000"}));
    SessionRelay proxy(server.Port(), true);
    ProxyChoice http;
    http.use = true;
    http.type = PROXY_HTTP;
    http.port = proxy.Port();
    Client a(server, A, keys[0], hServer, http);
    ASSERT_TRUE(a.Online());
    ASSERT_EQ(a.m_Session.GetKeepAliveInterval(), 300000u);
    // The first keep-alive (with the login's answer) is by; the next is minutes away.
    ASSERT_TRUE(server.WaitEvent("keep-alive 40001", 10000)) << server.Events();

    // B and C come: two pushes wait at the server for A.
    Client b(server, B, keys[1], hServer), c(server, C, keys[2], hServer);
    ASSERT_TRUE(b.Online());
    ASSERT_TRUE(c.Online());
    ASSERT_TRUE(server.WaitEvent("push 40003 status 1 to 40001", 5000)) << server.Events();
    EXPECT_FALSE(a.m_Sink.WaitStatus(B, STATUS_ONLINE, 500));

    // A's status change is answered with "more": A fetches both pushes.
    a.m_Session.SetStatus(STATUS_AWAY);
    EXPECT_EQ(a.NextState(5000), 0);
    EXPECT_TRUE(a.m_Sink.WaitStatus(B, STATUS_ONLINE, 5000));
    EXPECT_TRUE(a.m_Sink.WaitStatus(C, STATUS_ONLINE, 5000));
    // Two more keep-alives, each wanting no reply (0x0052: through a proxy, no 0x0004).
    EXPECT_TRUE(server.WaitEvent("keep-alive 40001 flags 0052", 2000, 3)) << server.Events();
    EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_ONLINE);
}

}  // namespace
