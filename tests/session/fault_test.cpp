// The stand-in's fault switches and what the session makes of each: every
// reply that cannot be trusted ends the connection with the right reason,
// and the next login works again.
#include "session_fixture.h"

#include <tessel.h>

#include "session/upgrade_notice.h"

namespace {

const DWORD A = 40001;

struct OneUser {
    StandIn server;
    DWORD hServer = 0, key = 0;
    explicit OneUser(const std::vector<std::string>& args) {
        hServer = server.ServerKey();
        key = server.AddUser(A);
        EXPECT_TRUE(key && hServer);
        EXPECT_TRUE(server.Start(args));
    }
};

struct BrokenReply {
    const char* fault;
    DWORD failure;
    bool once;   // the fault shows once per server run: the next login stays
};

class SessionFaults : public ::testing::TestWithParam<BrokenReply> {};

// The login goes through; the first keep-alive (right after it) gets the bad reply.
TEST_P(SessionFaults, ABadReplyEndsTheConnection) {
    const BrokenReply& c = GetParam();
    OneUser u({"--fault", c.fault});
    Client a(u.server, A, u.key, u.hServer);
    // Logged in (state 0). The bad reply to the keep-alive sent right after
    // can end the session before this thread looks, so its state is not
    // asked here: the stop below tells.
    a.m_Session.SetStatus(STATUS_ONLINE);
    ASSERT_EQ(a.NextState(20000), 0);
    EXPECT_EQ(a.NextState(15000), (int)SESSION_STOP_DEFAULT);
    EXPECT_EQ(a.m_Session.GetLastFailure(), c.failure);
    EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_IDLE);
    EXPECT_EQ(a.m_Session.GetWantedStatus(), STATUS_OFFLINE);
    if (c.once) {
        // As the main window would: log in again; this time it holds.
        ASSERT_TRUE(a.Online());
        ASSERT_TRUE(u.server.WaitEvent("keep-alive 40001", 10000, 2));
        EXPECT_EQ(a.NextState(1000), -1);
        EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_ONLINE);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, SessionFaults,
                         ::testing::Values(BrokenReply{"wrong-counter", FAIL_COUNTER, false},
                                           BrokenReply{"key-block", FAIL_KEY_BLOCK, false},
                                           BrokenReply{"empty-body", FAIL_EMPTY_BODY, false},
                                           BrokenReply{"tamper", FAIL_TAG, true},
                                           BrokenReply{"replay", FAIL_TAG, true},
                                           BrokenReply{"plain", FAIL_FRAME, true}),
                         [](const ::testing::TestParamInfo<BrokenReply>& i) {
                             std::string n = i.param.fault;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

TEST(SessionFaultSwitches, AShortStatusReplyFailsTheLogin) {
    OneUser u({"--fault", "short-status"});
    Client a(u.server, A, u.key, u.hServer);
    a.m_Session.SetStatus(STATUS_ONLINE);
    EXPECT_EQ(a.NextState(15000), (int)SESSION_STOP_DEFAULT);
    EXPECT_EQ(a.m_Session.GetLastFailure(), (DWORD)FAIL_STATUS_REPLY);
    EXPECT_EQ(a.m_Log.Drain(WM_SESSION_STATE, 300), 0);
}

TEST(SessionFaultSwitches, AnUnansweredKeepAliveEndsTheConnection) {
    OneUser u({"--fault", "no-reply"});
    Client a(u.server, A, u.key, u.hServer, ProxyChoice(), 6000);
    // Timed from the login, before the ageing passes (every 3 s) begin.
    DWORD start = GetTickCount();
    ASSERT_TRUE(a.LoggedIn());
    EXPECT_EQ(a.NextState(30000), (int)SESSION_STOP_DEFAULT);
    EXPECT_EQ(a.m_Session.GetLastFailure(), (DWORD)FAIL_AGEING);
    // The keep-alive goes with the login's answer; its 6 s run out at the
    // second ageing pass after it.
    EXPECT_GE(GetTickCount() - start, 6000u);
    EXPECT_TRUE(u.server.WaitEvent("keep-alive 40001", 1000));
}

BOOL NotEnhanced() { return FALSE; }

TEST(SessionFaultSwitches, EnhancedEncryptionRequired) {
    OneUser u({"--fault", "flag-040"});
    {
        // This side is always enhanced: the flag is accepted.
        Client a(u.server, A, u.key, u.hServer);
        ASSERT_TRUE(a.Online());
        EXPECT_TRUE(a.m_Session.GetServerFlags() & 0x040);
        ASSERT_TRUE(u.server.WaitEvent("keep-alive 40001", 10000));
        EXPECT_EQ(a.NextState(1000), -1);
    }
    Client b(u.server, A, u.key, u.hServer, ProxyChoice(), 70000, NotEnhanced);
    b.m_Session.SetStatus(STATUS_ONLINE);
    EXPECT_EQ(b.NextState(15000), (int)SESSION_STOP_NEED_128BIT);
    // The login said so: session flags without bit 2 (its handshake was
    // answered; the session ended before it went online).
    EXPECT_TRUE(u.server.WaitEvent("handshake 40001 status 1 flags 0047 session 0001", 1000)) << u.server.Events();
}

// The flag as this process's sessions keep it; back to 0 afterwards.
class StoredKeyFlag {
public:
    StoredKeyFlag() { WriteKey(TestRegistryPath(), "SrvrKey128", (unsigned long)0, REGROOT_PRODUCT_CU); }
    ~StoredKeyFlag() { DeleteKey(TestRegistryPath(), "SrvrKey128", REGROOT_PRODUCT_CU); }
    static DWORD Now() {
        unsigned long v = 7;
        return ReadKey(TestRegistryPath(), "SrvrKey128", v, REGROOT_PRODUCT_CU) ? v : 7;
    }
};

TEST(SessionFaultSwitches, AChangedKeySizeIsStoredAndTheLoginRepeated) {
    StoredKeyFlag keep;
    OneUser u({"--fault", "flag-100"});
    Client a(u.server, A, u.key, u.hServer);
    EXPECT_EQ(a.m_Session.GetServerKey128(), 0u);
    a.m_Session.SetStatus(STATUS_ONLINE);
    EXPECT_EQ(a.NextState(15000), (int)SESSION_STOP_KEY_CHANGED);
    EXPECT_EQ(StoredKeyFlag::Now(), 1u);
    EXPECT_EQ(a.m_Session.GetServerKey128(), 1u);
    // The next login carries 0x0080 and is accepted.
    ASSERT_TRUE(a.Online());
    EXPECT_TRUE(u.server.WaitEvent("login 40001 status 1 flags 00C7", 5000)) << u.server.Events();
}

TEST(SessionFaultSwitches, TheUpgradeNoticeReachesTheWindowManager) {
    OneUser u({"--upgrade", "http://127.0.0.1:9/vantry-2.24.exe", "1234567"});
    Client a(u.server, A, u.key, u.hServer);
    ASSERT_TRUE(a.Online());
    PostedMessage m;
    ASSERT_TRUE(a.m_Log.Wait(WM_UPGRADE_NOTICE, 5000, &m));
    char* url = SUpgradeNotice::Claim(m.wp);
    ASSERT_NE(nullptr, url);
    EXPECT_STREQ(url, "http://127.0.0.1:9/vantry-2.24.exe");
    EXPECT_EQ(m.lp, 1234567);
    EXPECT_EQ(nullptr, SUpgradeNotice::Claim(m.wp));   // taken once
    free(url);
}

}  // namespace
