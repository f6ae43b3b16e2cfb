// A server that stops reading after the login: the session's writes fill
// the socket buffers, and the session must still notice the dead server,
// and Disconnect must still end it.
#include "session_fixture.h"

#include <atomic>
#include <memory>
#include <thread>

#include "packet/packet_format.h"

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

// Passes one connection through to the stand-in; Stall stops it reading
// what the client writes (the other way keeps flowing).
class StallingRelay {
public:
    explicit StallingRelay(WORD serverPort) : m_ServerPort(serverPort) {
        m_Stalled = CreateEventA(NULL, TRUE, FALSE, NULL);
        m_Listener.reset(new STcpChannel(kTag, 0, inet_addr("127.0.0.1")));
        EXPECT_TRUE(m_Listener->Listen());
        DWORD a;
        m_Listener->GetSockName(a, m_Port);
        m_Main = std::thread([this] { Run(); });
    }
    ~StallingRelay() {
        m_Listener->Cancel();
        m_Client.Cancel();
        m_Server.Cancel();
        m_Main.join();
        CloseHandle(m_Stalled);
    }
    WORD Port() const { return m_Port; }
    void Stall() { SetEvent(m_Stalled); }
    DWORD BytesUp() const { return m_Up; }

private:
    void Run() {
        try {
            m_Listener->Accept(&m_Client, 20000);
            m_Server.Connect("127.0.0.1", m_ServerPort, 5000);
        } catch (NetException&) {
            return;
        }
        std::thread down([this] { Pump(m_Server, m_Client, false); });
        Pump(m_Client, m_Server, true);
        down.join();
    }
    void Pump(STcpChannel& from, STcpChannel& to, bool up) {
        try {
            for (;;) {
                // Stalled: nothing more is read from the client, until the end.
                if (up && WaitForSingleObject(m_Stalled, 0) == WAIT_OBJECT_0) {
                    if (from.IsCancelled()) break;
                    Sleep(20);
                    continue;
                }
                BYTE buf[4096];
                DWORD n = 0;
                try {
                    n = from.ReadSome(buf, sizeof buf, 200);
                } catch (NetException& e) {
                    if (e.GetCode() == NET_TIMEOUT) continue;
                    throw;
                }
                if (up) m_Up += n;
                to.Write(buf, n, 5000);
            }
        } catch (NetException&) {
        }
        from.Cancel();
        to.Cancel();
    }

    WORD m_ServerPort;
    WORD m_Port = 0;
    HANDLE m_Stalled;
    std::unique_ptr<STcpChannel> m_Listener;
    STcpChannel m_Client{kTag}, m_Server{kTag};
    std::atomic<DWORD> m_Up{0};
    std::thread m_Main;
};

const DWORD kLargest = (DWORD)(packet::kMaxPacket - packet::kHeaderSize - packet::kTagSize);
const int kRequests = 160;   // about 10 MB: more than the socket buffers on both sides hold

// Logs in through the relay, stalls it and queues requests and status
// changes until far more is waiting than the buffers can take.
void FillAfterStall(Client& a, StallingRelay& relay, std::vector<std::unique_ptr<ProbeRequest>>& requests,
                    MessageLog& owner) {
    relay.Stall();
    Sleep(200);
    for (int i = 0; i < kRequests; ++i) {
        requests.emplace_back(new ProbeRequest(owner.Wnd(), kLargest));
        a.m_Session.SendRequest(requests.back().get(), SServerSession::kServerRequestTimeout);
        if (i % 40 == 0) a.m_Session.SetStatus(i % 80 ? STATUS_ONLINE : STATUS_AWAY);
    }
}

TEST(SessionStall, AServerThatStopsReadingIsFoundDead) {
    OneUser u;
    StallingRelay relay(u.server.Port());
    MessageLog owner;
    std::vector<std::unique_ptr<ProbeRequest>> requests;   // outlive the session, which fails them
    Client a(u.server, A, u.key, u.hServer, ProxyChoice(), 6000);
    a.m_Settings.m_ServerPort = relay.Port();
    ASSERT_TRUE(a.Online());
    DWORD start = GetTickCount();
    FillAfterStall(a, relay, requests, owner);

    // The write that cannot go out ends the connection like a missing reply.
    EXPECT_EQ(a.NextState(30000), (int)SESSION_STOP_DEFAULT) << "the session did not notice the stalled server";
    EXPECT_EQ(a.m_Session.GetLastFailure(), (DWORD)FAIL_WRITE_STALLED);
    EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_IDLE);
    EXPECT_LT(GetTickCount() - start, 30000u);
    // The writes were really held: far less reached the relay than was queued.
    EXPECT_LT(relay.BytesUp(), (DWORD)(kRequests / 2) * kLargest);
    // Every queued request was told.
    EXPECT_EQ(owner.Drain(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 1000), kRequests);
}

TEST(SessionStall, DisconnectEndsAWriteThatCannotGoOut) {
    OneUser u;
    StallingRelay relay(u.server.Port());
    MessageLog owner;
    std::vector<std::unique_ptr<ProbeRequest>> requests;
    Client a(u.server, A, u.key, u.hServer);   // limits of 70 s: only Disconnect ends it here
    a.m_Settings.m_ServerPort = relay.Port();
    ASSERT_TRUE(a.Online());
    FillAfterStall(a, relay, requests, owner);
    Sleep(1000);
    ASSERT_EQ(a.m_Session.GetState(), (DWORD)SESSION_ONLINE);

    HANDLE done = CreateEventA(NULL, TRUE, FALSE, NULL);
    std::thread t([&] {
        a.m_Session.Disconnect();
        SetEvent(done);
    });
    bool ended = WaitForSingleObject(done, 5000) == WAIT_OBJECT_0;
    if (!ended) WaitForSingleObject(done, INFINITE);   // nothing else could free it
    t.join();
    CloseHandle(done);
    EXPECT_TRUE(ended) << "Disconnect hung on the blocked write";
    EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_IDLE);
    EXPECT_EQ(owner.Drain(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 1000), kRequests);
}

}  // namespace
