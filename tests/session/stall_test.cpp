// A server that stops reading after the login: the session's writes fill
// the socket buffers, and the session must still notice the dead server,
// and Disconnect must still end it.
#include "session_fixture.h"

#include <memory>

#include "wire/packet_format.h"

namespace {

const DWORD A = 40001;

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

const DWORD kLargest = (DWORD)(packet::kMaxPacket - packet::kHeaderSize - packet::kTagSize);
const int kRequests = 160;   // about 10 MB: more than the socket buffers on both sides hold

// Logs in through the relay, stalls it and queues requests and status
// changes until far more is waiting than the buffers can take.
void FillAfterStall(Client& a, SessionRelay& relay, std::vector<std::unique_ptr<ProbeRequest>>& requests,
                    MessageLog& owner) {
    relay.StallUp();
    Sleep(200);
    for (int i = 0; i < kRequests; ++i) {
        requests.emplace_back(new ProbeRequest(owner.Wnd(), kLargest));
        a.m_Session.SendRequest(requests.back().get(), SServerSession::kServerRequestTimeout);
        if (i % 40 == 0) a.m_Session.SetStatus(i % 80 ? STATUS_ONLINE : STATUS_AWAY);
    }
}

TEST(SessionStall, AServerThatStopsReadingIsFoundDead) {
    OneUser u;
    SessionRelay relay(u.server.Port());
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
    SessionRelay relay(u.server.Port());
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
