// The session's listeners: a connection to the port the login reported
// reaches the sink, on either listener, no more than 32 are with it at
// once, and no more than four of them come from one address.
#include "session_fixture.h"

#include <memory>
#include <string>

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

// A connection from a chosen loopback address (127.0.0.x), with plain
// sockets: channels cannot choose the address they connect from.
class FromAddress {
public:
    FromAddress(const char* source, WORD port) {
        m_Socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr(source);
        if (bind(m_Socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = inet_addr("127.0.0.1");
        m_Ok = connect(m_Socket, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~FromAddress() { closesocket(m_Socket); }
    bool Ok() const { return m_Ok; }
    // TRUE when the other end closed the connection within ms.
    bool Closed(DWORD ms) {
        fd_set r;
        FD_ZERO(&r);
        FD_SET(m_Socket, &r);
        timeval tv = {LONG(ms / 1000), LONG(ms % 1000) * 1000};
        if (select(0, &r, NULL, NULL, &tv) != 1) return false;
        char b;
        return recv(m_Socket, &b, 1, 0) <= 0;
    }

private:
    SOCKET m_Socket = INVALID_SOCKET;
    bool m_Ok = false;
};

std::string Loopback(int i) { return "127.0.0." + std::to_string(1 + i); }

TEST(SessionListeners, NoMoreThan32AcceptedConnectionsAtOnce) {
    OneUser u;
    Client a(u.server, A, u.key, u.hServer);
    a.m_Sink.m_bHold = true;
    ASSERT_TRUE(a.Online());
    WORD port = ListenPort(a);
    // Four from each of nine addresses: within every address's share, so
    // only the cap on all of them closes the last four.
    std::vector<std::unique_ptr<FromAddress>> peers;
    for (int i = 0; i < 36; ++i) {
        peers.emplace_back(new FromAddress(Loopback(i / 4).c_str(), port));
        ASSERT_TRUE(peers.back()->Ok()) << i;
        // One at a time, so that the order of acceptance is the order here.
        if (i < 32) ASSERT_TRUE(WaitAccepted(a.m_Sink, i + 1, 5000)) << i;
    }
    // The four over the cap are closed at once; the sink never saw them.
    for (int i = 32; i < 36; ++i) EXPECT_TRUE(peers[i]->Closed(5000)) << i;
    EXPECT_EQ(a.m_Sink.Accepted(), 32);
    EXPECT_FALSE(peers[0]->Closed(300));

    // A worker that ends makes room for one more.
    a.m_Session.IncomingDone(inet_addr("127.0.0.1"));
    FromAddress next("127.0.0.1", port);
    EXPECT_TRUE(WaitAccepted(a.m_Sink, 33, 5000));
    EXPECT_FALSE(next.Closed(300));
}

TEST(SessionListeners, OneAddressGetsNoMoreThanFourPlaces) {
    OneUser u;
    Client a(u.server, A, u.key, u.hServer);
    a.m_Sink.m_bHold = true;
    ASSERT_TRUE(a.Online());
    WORD port = ListenPort(a);
    std::vector<std::unique_ptr<FromAddress>> flood;
    for (int i = 0; i < 6; ++i) {
        flood.emplace_back(new FromAddress("127.0.0.7", port));
        ASSERT_TRUE(flood.back()->Ok()) << i;
        if (i < 4) ASSERT_TRUE(WaitAccepted(a.m_Sink, i + 1, 5000)) << i;
    }
    for (int i = 4; i < 6; ++i) EXPECT_TRUE(flood[i]->Closed(5000)) << "over the address's share " << i;
    EXPECT_EQ(a.m_Sink.Accepted(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(flood[i]->Closed(100)) << i;

    // Other hosts still get in, each with its own share.
    FromAddress other("127.0.0.8", port), third("127.0.0.1", port);
    EXPECT_TRUE(WaitAccepted(a.m_Sink, 6, 5000));
    EXPECT_FALSE(other.Closed(300));
    EXPECT_FALSE(third.Closed(100));

    // The flooding host gets a place back when one of its workers ends, not before.
    FromAddress early("127.0.0.7", port);
    EXPECT_TRUE(early.Closed(5000));
    a.m_Session.IncomingDone(inet_addr("127.0.0.7"));
    FromAddress later("127.0.0.7", port);
    EXPECT_TRUE(WaitAccepted(a.m_Sink, 7, 5000));
    EXPECT_FALSE(later.Closed(300));
    EXPECT_EQ(a.m_Sink.Accepted(), 7);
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
