// A client that has only what "adduser --client-registry" wrote: the
// account, the server's address and key, the personal key under DPAPI and
// the local database. It must log in with them. Run by client_registry.sh
// in a prefix of its own.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <afx.h>
#include <quarry_sdb.h>
#include <quarry_stores.h>
#include <quarry_version.h>
#include <sigilon.h>
#include <tessel.h>
#include <tether.h>

#include <algorithm>

#include "session/server_session.h"
#include "settings/connection_settings.h"
#include "settings/shared_settings.h"

namespace {

TEST(ClientRegistry, TheWrittenAccountLogsIn) {
    ASSERT_TRUE(SIpChannel::StartSock());
    ASSERT_TRUE(SCrypto::InitSCrypto(NULL));
    ASSERT_EQ(SDB::Init(NULL), 0);
    DWORD uid = SDB::GetActiveUser();
    EXPECT_EQ(uid, 40901u);
    UserInfo self;
    ASSERT_EQ(SDBSelfInfo().GetSelfInfo(self), 0);
    EXPECT_STREQ(self.m_strNick, "regcheck");

    // The program's start-up takes the account as set up.
    unsigned long flags = 0;
    EXPECT_TRUE(ReadKey(NULL, (LPCSTR)GetStrByID(10267, NULL), flags, REGROOT_PRODUCT_CU));
    EXPECT_EQ(flags & 1, 1u);

    SConnectionSettings settings;
    settings.Load();
    EXPECT_STREQ(settings.m_ServerAddress, "127.0.0.1");
    EXPECT_FALSE(settings.m_bUseProxy);

    SCrypto crypto;
    CryptoKey server, personal;
    ASSERT_TRUE(crypto.LoadKey("ServerKey", server));
    ASSERT_TRUE(crypto.LoadKey("PersonalKey", personal));
    EXPECT_FALSE(server.HasPrivate());
    EXPECT_TRUE(personal.HasPrivate());
    // The personal key is not in the registry as it is.
    BYTE blob[512];
    DWORD n = personal.GetXBlob(blob, sizeof blob);
    BYTE stored[4096];
    unsigned long storedLength = 0;
    ASSERT_TRUE(ReadKey(NULL, "PersonalKey", (void*)stored, sizeof stored, storedLength, REGROOT_PRODUCT_CU));
    ASSERT_GT(n, 32u);
    EXPECT_TRUE(std::search(stored, stored + storedLength, blob + n - 32, blob + n) == stored + storedLength);
    SecureZeroMemory(blob, sizeof blob);

    HWND wnd = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    SServerSession session;
    SSharedSettings shared(&settings, NULL);
    SServerSessionConfig c;
    c.settings = &shared;
    c.uid = uid;
    c.version = PackVerInfo();
    c.hServerKey = server.GetHandle();
    c.hPersonalKey = personal.GetHandle();
    c.hNotifyWnd = wnd;
    session.Init(c);
    session.SetStatus(STATUS_ONLINE);
    int state = -1;
    for (DWORD start = GetTickCount(); state < 0 && GetTickCount() - start < 20000;) {
        MSG m;
        if (PeekMessageA(&m, wnd, WM_SESSION_STATE, WM_SESSION_STATE, PM_REMOVE)) state = (int)m.wParam;
        else MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_POSTMESSAGE);
    }
    EXPECT_EQ(state, 0);
    EXPECT_EQ(session.GetState(), (DWORD)SESSION_ONLINE);
    session.SetStatus(STATUS_OFFLINE);
    for (int i = 0; i < 100 && session.GetState() != SESSION_IDLE; ++i) Sleep(50);
    DestroyWindow(wnd);
    SDB::Down();
}

}  // namespace
