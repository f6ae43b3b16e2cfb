// The session's listeners: a connection to the port the login reported
// reaches the sink, on either listener, and no more than 32 are with it at once.
#include "session_fixture.h"

#include <memory>

namespace {

const DWORD A = 40001;
const NET_INFO kTag = {0, 1, 0, 0};

struct OneUser {
    StandIn server;
    DWORD hServer = 0, key = 0;
    OneUser() {
        hServer = server.ServerKey();
        key = server.AddUser(A);
        EXPECT_TRUE(key && hServer);
        EXPECT_TRUE(server.Start());
    }
};

WORD ListenPort(Client& c) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(c.m_Session.GetListenAddr())->sin_port);
}

bool WaitAccepted(TestSink& s, int n, DWORD ms) {
    DWORD start = GetTickCount();
    while (s.Accepted() < n && GetTickCount() - start < ms) Sleep(20);
    return s.Accepted() >= n;
}

// TRUE when the other end closed the connection within ms.
bool ClosedByPeer(STcpChannel& c, DWORD ms) {
    BYTE b;
    try {
        c.Read(&b, 1, ms);
    } catch (NetException& e) {
        return e.GetCode() == NET_BROKEN;
    }
    return false;
}

TEST(SessionListeners, AConnectionToTheReportedPortReachesTheSink) {
    OneUser u;
    Client a(u.server, A, u.key, u.hServer);
    ASSERT_TRUE(a.Online());
    WORD port = ListenPort(a);
    ASSERT_NE(port, 0);
    STcpChannel peer(kTag);
    peer.Connect("127.0.0.1", port, 5000);
    EXPECT_TRUE(WaitAccepted(a.m_Sink, 1, 5000));
    // This sink refuses: the session closes the connection.
    EXPECT_TRUE(ClosedByPeer(peer, 5000));

    // Offline, nobody listens any more.
    a.m_Session.SetStatus(STATUS_OFFLINE);
    for (int i = 0; i < 200 && a.m_Session.GetState() != SESSION_IDLE; ++i) Sleep(50);
    STcpChannel late(kTag);
    EXPECT_THROW(late.Connect("127.0.0.1", port, 3000), NetException);
}

TEST(SessionListeners, NoMoreThan32AcceptedConnectionsAtOnce) {
    OneUser u;
    Client a(u.server, A, u.key, u.hServer);
    a.m_Sink.m_bHold = true;
    ASSERT_TRUE(a.Online());
    WORD port = ListenPort(a);
    std::vector<std::unique_ptr<STcpChannel>> peers;
    for (int i = 0; i < 36; ++i) {
        peers.emplace_back(new STcpChannel(kTag));
        peers.back()->Connect("127.0.0.1", port, 5000);
        // One at a time, so that the order of acceptance is the order here.
        if (i < 32) ASSERT_TRUE(WaitAccepted(a.m_Sink, i + 1, 5000)) << i;
    }
    // The four over the cap are closed at once; the sink never saw them.
    for (int i = 32; i < 36; ++i) EXPECT_TRUE(ClosedByPeer(*peers[i], 5000)) << i;
    EXPECT_EQ(a.m_Sink.Accepted(), 32);
    EXPECT_FALSE(ClosedByPeer(*peers[0], 300));

    // A worker that ends makes room for one more.
    a.m_Session.IncomingDone();
    STcpChannel next(kTag);
    next.Connect("127.0.0.1", port, 5000);
    EXPECT_TRUE(WaitAccepted(a.m_Sink, 33, 5000));
    EXPECT_FALSE(ClosedByPeer(next, 300));
}

// The second listener, on the host's own address, takes connections like
// the first: they reach the sink, and with the session they end.
TEST(SessionListeners, TheSecondListenerAcceptsLikeTheFirst) {
    OneUser u;
    Client a(u.server, A, u.key, u.hServer);
    ASSERT_TRUE(a.Online());
    const sockaddr_in* first = reinterpret_cast<const sockaddr_in*>(a.m_Session.GetListenAddr());
    DWORD local = a.m_Session.GetLocalIp();
    ASSERT_EQ(first->sin_addr.s_addr, inet_addr("127.0.0.1"));   // where the server connection is
    if (local == 0 || local == first->sin_addr.s_addr)
        GTEST_SKIP() << "the host name gives no address besides loopback: no second listener";
    in_addr la;
    la.s_addr = local;
    const std::string second = inet_ntoa(la);
    WORD port = ListenPort(a);

    // Only the second listener is bound there; the first one is not.
    struct Case {
        const char* address;
        int accepted;
    } cases[] = {{second.c_str(), 1}, {"127.0.0.1", 2}, {second.c_str(), 3}};
    for (const Case& c : cases) {
        STcpChannel peer(kTag);
        ASSERT_NO_THROW(peer.Connect(c.address, port, 5000)) << c.address << ": nobody listens there";
        EXPECT_TRUE(WaitAccepted(a.m_Sink, c.accepted, 5000)) << c.address;
        sockaddr_in far_end = {};
        ASSERT_TRUE(peer.GetPeerName(&far_end));
        EXPECT_EQ(far_end.sin_addr.s_addr, inet_addr(c.address));
        EXPECT_TRUE(ClosedByPeer(peer, 5000)) << c.address;   // this sink refuses
    }

    a.m_Session.SetStatus(STATUS_OFFLINE);
    for (int i = 0; i < 200 && a.m_Session.GetState() != SESSION_IDLE; ++i) Sleep(50);
    STcpChannel late(kTag);
    EXPECT_THROW(late.Connect(second.c_str(), port, 3000), NetException);
}

}  // namespace
