// The connection settings as the threads share them: a copy is the one
// whole state of the settings at one moment, even while the user-interface
// thread keeps changing them, and the reload flag is the one given.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "registry_snapshot.h"
#include "settings/shared_settings.h"

namespace {

// Two states whose fields belong together; a copy mixing them is torn.
SConnectionSettings State(int which) {
    SConnectionSettings s;
    s.m_ServerAddress = which ? "server-b.example.invalid" : "a.example";
    s.m_ServerPort = which ? 7002 : 7001;
    s.m_bUseProxy = which;
    s.m_ProxyType = which ? PROXY_HTTP : PROXY_SOCKS5;
    s.m_ProxyUser = which ? "user-of-b-with-a-longer-name" : "ua";
    s.m_HttpAddress = which ? "proxy-b.example.invalid" : "";
    s.m_HttpPort = which ? 3128 : 80;
    return s;
}

int WhichState(const SConnectionSettings& s) {
    for (int which = 0; which < 2; ++which) {
        SConnectionSettings w = State(which);
        if (s.m_ServerAddress == w.m_ServerAddress && s.m_ServerPort == w.m_ServerPort &&
            s.m_bUseProxy == w.m_bUseProxy && s.m_ProxyType == w.m_ProxyType && s.m_ProxyUser == w.m_ProxyUser &&
            s.m_HttpAddress == w.m_HttpAddress && s.m_HttpPort == w.m_HttpPort)
            return which;
    }
    return -1;
}

TEST(SharedSettings, ACopyIsOneWholeStateWhileTheSettingsChange) {
    SConnectionSettings live = State(0);
    SSharedSettings shared(&live, NULL);
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (int i = 0; i < 20000 && !stop; ++i) shared.Assign(State(i & 1));
    });
    int torn = 0, seen[2] = {0, 0};
    for (int i = 0; i < 20000; ++i) {
        int which = WhichState(shared.Snapshot());
        if (which < 0) ++torn;
        else ++seen[which];
    }
    stop = true;
    editor.join();
    EXPECT_EQ(0, torn);
    EXPECT_GT(seen[0] + seen[1], 0);
}

TEST(SharedSettings, ACopyIsNotTheLiveSettings) {
    SConnectionSettings live = State(0);
    SSharedSettings shared(&live, NULL);
    SConnectionSettings copy = shared.Snapshot();
    shared.Assign(State(1));
    EXPECT_EQ(0, WhichState(copy));
    copy.m_ServerAddress = "changed by a worker";
    EXPECT_EQ(1, WhichState(live));
}

class SharedSettingsReload : public ::testing::Test {
protected:
    RegistrySnapshot snapshot_{{"ServerIP", "ServerPort", "ServerPortIndex"}, {"Proxy"}};
};

TEST_F(SharedSettingsReload, OnlyARequestedReloadReadsTheRegistryAndItClearsTheFlag) {
    WriteKey(NULL, "ServerIP", "10.9.8.7", REGROOT_PRODUCT_CU);
    WriteKey(NULL, "ServerPort", 7777, REGROOT_PRODUCT_CU);
    WriteKey(NULL, "ServerPortIndex", 0, REGROOT_PRODUCT_CU);
    SConnectionSettings live = State(0);
    BOOL flag = FALSE;   // as the application's m_bReloadSettings
    SSharedSettings shared(&live, &flag);
    EXPECT_FALSE(shared.ReloadIfRequested());
    EXPECT_EQ(0, WhichState(live));
    shared.RequestReload();
    EXPECT_TRUE(flag) << "the request sets the flag it was given";
    EXPECT_TRUE(shared.IsReloadRequested());
    EXPECT_TRUE(shared.ReloadIfRequested());
    EXPECT_FALSE(flag);
    EXPECT_STREQ("10.9.8.7", live.m_ServerAddress);
    EXPECT_EQ(7777u, live.GetPort());
    // Set directly, as the account page does: the next connect reloads.
    WriteKey(NULL, "ServerPort", 7778, REGROOT_PRODUCT_CU);
    flag = TRUE;
    EXPECT_TRUE(shared.ReloadIfRequested());
    EXPECT_EQ(7778u, shared.Snapshot().GetPort());
    EXPECT_FALSE(shared.ReloadIfRequested());
}

}  // namespace
