// Connection settings: the port list, proxy type, the password at rest.
#include <gtest/gtest.h>
#include "settings/connection_settings.h"
#include "registry_snapshot.h"

#include <string>

namespace {

class Settings : public ::testing::Test {
protected:
    RegistrySnapshot snapshot_{{"ServerIP", "ServerPort", "ServerPortIndex"}, {"Proxy"}};
};

struct PortCase {
    DWORD index;
    DWORD port;
};

TEST_F(Settings, PortList) {
    const PortCase cases[] = {{0, 7001}, {1, 80}, {2, 443}, {4, 20}, {5, 23}, {18, 5190}, {19, 6667}, {20, 7001},
                              {0xFFFFFFFF, 7001}};
    for (const PortCase& c : cases) {
        SConnectionSettings s;
        s.m_ServerPort = 7001;
        s.m_PortIndex = c.index;
        EXPECT_EQ(s.GetPort(), c.port) << c.index;
        if (c.index > 19) EXPECT_EQ(s.m_PortIndex, 0u);
    }
}

TEST_F(Settings, DefaultsWhenNothingIsStored) {
    SConnectionSettings s;
    EXPECT_EQ(s.Load(), (DWORD)PROXY_SOCKS5);
    EXPECT_STREQ(s.m_ServerAddress, GetStrByID(761, NULL));
    EXPECT_EQ(s.m_ServerPort, 7001u);
    EXPECT_EQ(s.m_PortIndex, 0u);
    EXPECT_FALSE(s.m_bUseProxy);
    EXPECT_EQ(s.GetFlagsByte(), 0);
}

SConnectionSettings Sample() {
    SConnectionSettings s;
    s.m_ServerAddress = "srv.example";
    s.m_ServerPort = 7100;
    s.m_PortIndex = 3;
    s.m_bUseProxy = TRUE;
    s.m_ProxyType = PROXY_HTTP;
    s.m_HttpAddress = "127.0.0.1";
    s.m_HttpPort = 8888;
    s.m_Socks5Address = "socks.example";
    s.m_ProxyUser = "user";
    s.m_ProxyPassword = "p@ss \"w\xF0rd\" %s";
    return s;
}

TEST_F(Settings, SaveLoadRoundTripWithoutThePasswordInTheClear) {
    SConnectionSettings s = Sample();
    s.Save();
    SConnectionSettings back;
    EXPECT_EQ(back.Load(), (DWORD)PROXY_HTTP);
    EXPECT_STREQ(back.m_ServerAddress, "srv.example");
    EXPECT_EQ(back.m_ServerPort, 7100u);
    EXPECT_EQ(back.GetPort(), 21u);
    EXPECT_TRUE(back.m_bUseProxy);
    EXPECT_STREQ(back.GetProxyAddress(), "127.0.0.1");
    EXPECT_EQ(back.GetProxyPort(), 8888u);
    EXPECT_STREQ(back.m_ProxyPassword, s.m_ProxyPassword);
    EXPECT_EQ(back.GetFlagsByte(), 1 | (2 << 1));
    EXPECT_TRUE(back.IsEqual(s));

    BYTE raw[1024];
    unsigned long n = 0;
    ASSERT_EQ(ReadKey("Proxy", "UserPass", (void*)raw, sizeof(raw), n, REGROOT_PRODUCT_CU), 1);
    std::string stored((char*)raw, n);
    EXPECT_EQ(stored.find("p@ss"), std::string::npos);
}

TEST_F(Settings, UnknownProxyTypeLoadsAsSocks5) {
    SConnectionSettings s = Sample();
    s.m_ProxyType = 7;
    s.Save();
    SConnectionSettings back;
    EXPECT_EQ(back.Load(), 7u);
    EXPECT_EQ(back.m_ProxyType, (DWORD)PROXY_SOCKS5);
    EXPECT_STREQ(back.GetProxyTypeName(), "SOCKS5");
    EXPECT_STREQ(back.GetProxyAddress(), "socks.example");
}

TEST_F(Settings, OneMissingProxyValueLeavesThePasswordEmpty) {
    Sample().Save();
    ASSERT_EQ(DeleteKey("Proxy", "UseFireWall", REGROOT_PRODUCT_CU), 1);
    SConnectionSettings back;
    back.Load();
    EXPECT_TRUE(back.m_ProxyPassword.IsEmpty());
    EXPECT_STREQ(back.m_ProxyUser, "user");
}

TEST_F(Settings, DamagedPasswordGivesAnEmptyOne) {
    Sample().Save();
    BYTE junk[40] = {1, 2, 3};
    ASSERT_EQ(WriteKey("Proxy", "UserPass", (void*)junk, sizeof(junk), REGROOT_PRODUCT_CU), 1);
    SConnectionSettings back;
    back.Load();
    EXPECT_TRUE(back.m_ProxyPassword.IsEmpty());
}

TEST_F(Settings, EqualityIgnoresTheServer) {
    SConnectionSettings a = Sample(), b = Sample();
    b.m_ServerAddress = "other";
    b.m_ServerPort = 1;
    EXPECT_TRUE(a.IsEqual(b));
    b.m_HttpPort = 1;
    EXPECT_FALSE(a.IsEqual(b));
    b = a;
    b.m_Socks4Address = "x";  // not the proxy in use
    EXPECT_TRUE(a.IsEqual(b));
    b.m_bUseProxy = FALSE;
    EXPECT_FALSE(a.IsEqual(b));
    a.m_bUseProxy = FALSE;
    a.m_ProxyPassword = "different";
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_STREQ(SConnectionSettings().GetProxyTypeName(), "SOCKS5");
}

}  // namespace
