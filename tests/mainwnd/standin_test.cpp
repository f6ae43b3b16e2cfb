// The main window against the stand-in, in process: the window is the
// transaction manager's host and drives a real server session. The 128-bit
// refusal, the changed server key, the status choices, away and back through
// the hook module's tick, and the end of the Windows session.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <memory>
#include <string>

#include <tessel.h>
#include <quarry_version.h>

#include "main/main_dialog.h"
#include "manager/transaction_manager.h"
#include "session_fixture.h"
#include "skin_manager.h"
#include "timer/timer_service.h"
#include "vantryhook.h"

SkinManager theSkinManager;

namespace {

const DWORD kUid = 40001;

// Empties the queue at least once, even for 0 ms. The unsigned difference of tick counts stays
// right when the counter wraps.
void Pump(DWORD ms) {
    DWORD start = ::GetTickCount();
    do {
        MSG msg;
        while (::PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        ::Sleep(5);
    } while (::GetTickCount() - start < ms);
}

// Checks between slices of 20 ms and once more after the deadline, so a change made in the last
// slice still counts.
bool PumpUntil(DWORD ms, const std::function<bool()>& done) {
    for (DWORD start = ::GetTickCount(); ::GetTickCount() - start < ms;) {
        if (done()) return true;
        Pump(20);
    }
    return done();
}

std::vector<std::string> g_boxes;
// Takes the place of the message box and answers OK at once, so no modal loop holds up the test.
// Null text is stored as an empty string, because std::string cannot be built from a null pointer.
int RecordBox(HWND, LPCSTR text, LPCSTR, UINT) {
    g_boxes.push_back(text ? text : "");
    return IDOK;
}

BOOL NotEnhanced() { return FALSE; }

// 0xDEAD stands for a value that could not be read and equals none of the values the tests expect.
DWORD RegDword(const char* path, const char* name) {
    unsigned long v = 0;
    return ReadKey(path, name, v, REGROOT_PRODUCT_CU) ? (DWORD)v : 0xDEAD;
}

class StandInWindowTest : public ::testing::Test {
protected:
    // Runs before Start creates the dialog, so the window begins from these settings and not from
    // what an earlier test stored.
    void SetUp() override {
        StartLayers();
        g_boxes.clear();
        CMainDlg::s_pfnMessageBox = &RecordBox;
        WriteKey("", "ALWAYS_AUTO_ONLINE", 0, REGROOT_PRODUCT_CU);
        WriteKey("", "AUTO_ONLINE", 0, REGROOT_PRODUCT_CU);
        WriteKey("Prefs", "Last_status", 1, REGROOT_PRODUCT_CU);
        WriteKey("Prefs", "Away_delay", 0, REGROOT_PRODUCT_CU);
        WriteKey("Window\\MainWindow", "IsMinimized", 1, REGROOT_PRODUCT_CU);
        WriteKey("Window\\MainWindow", "TopLock", 0, REGROOT_PRODUCT_CU);
    }
    // The dialog goes first because it holds pointers to the session and the manager. The session
    // disconnects while the manager's window, which it notifies, still exists. The message box
    // hook stays until the end.
    void TearDown() override {
        if (m_dlg && m_dlg->m_hWnd) m_dlg->DestroyWindow();
        m_dlg.reset();
        m_session.Disconnect();
        if (m_manager.m_hWnd) m_manager.DestroyWindow();
        CMainDlg::s_pfnMessageBox = NULL;
    }
    // Each fault becomes two arguments, so "no-reply" is passed as --fault no-reply. The port, the
    // server key and the personal key can be read only once the server runs.
    void Start(const std::vector<std::string>& faults, BOOL (*isEnhanced)() = NULL) {
        std::vector<std::string> args;
        for (const std::string& f : faults) {
            args.push_back("--fault");
            args.push_back(f);
        }
        ASSERT_TRUE(m_server.Start(args));
        DWORD personal = m_server.AddUser(kUid);
        ASSERT_NE(personal, 0u);
        m_Settings.m_ServerAddress = "127.0.0.1";
        m_Settings.m_PortIndex = 0;
        m_Settings.m_ServerPort = m_server.Port();
        STransactionManagerConfig mc;
        // The lambdas ask the session at the time of the call, so the manager can be configured
        // before m_session.Init.
        mc.sessionState = [this] { return m_session.GetState(); };
        mc.wantedStatus = [this] { return m_session.GetWantedStatus(); };
        m_manager.Configure(mc);
        ASSERT_TRUE(m_manager.CreateManagerWindow());
        SServerSessionConfig c;
        c.settings = &m_SharedSettings;
        c.uid = kUid;
        c.version = PackVerInfo();
        c.hServerKey = m_server.ServerKey();
        c.hPersonalKey = personal;
        // The reason the manager's window is created before the session is initialised.
        c.hNotifyWnd = m_manager.m_hWnd;
        c.sink = &m_sink;
        c.isEnhanced = isEnhanced;
        c.registryPath = TestRegistryPath();
        m_session.Init(c);
        SWindowContext ctx;
        ctx.session = &m_session;
        ctx.manager = &m_manager;
        ctx.timers = &m_timers;
        ctx.status = &m_status;
        ctx.ownUid = kUid;
        m_dlg.reset(new CMainDlg(ctx));
        ASSERT_TRUE(m_dlg->Create(CMainDlg::IDD, NULL));
        Pump(30);
    }
    CString Text() {
        CString t;
        m_dlg->m_connectionText.GetWindowText(t);
        return t;
    }
    // Succeeds only when both ends agree: first the window's status, then the server's login
    // event. If the status never comes, the second wait is skipped.
    bool GoOnline(int status = 1) {
        m_dlg->SetStatus(status);
        return PumpUntil(20000, [&] { return m_status == status; }) &&
               m_server.WaitEvent("login 40001 status " + std::to_string(status), 10000);
    }

    StandIn m_server;
    SConnectionSettings m_Settings;
    // Points at m_Settings, which must therefore be declared before it.
    SSharedSettings m_SharedSettings{&m_Settings, nullptr};
    TestSink m_sink;
    CTransactionManager m_manager;
    SServerSession m_session;
    STimerService m_timers;
    BYTE m_status = STATUS_OFFLINE;
    // Declared last and so destroyed first, ahead of the members its context points to.
    std::unique_ptr<CMainDlg> m_dlg;
};

TEST_F(StandInWindowTest, AServerThatWantsEnhancedEncryptionIsExplainedAndNotRetried) {
    Start({"flag-040"}, &NotEnhanced);
    m_dlg->SetStatus(1);
    // Read before any message is pumped, so this is the text SetStatus itself put there; the later
    // text replaces it after the refusal.
    EXPECT_STREQ((LPCSTR)Text(), (LPCSTR)GetStrByID(417, NULL));
    ASSERT_TRUE(PumpUntil(20000, [] { return !g_boxes.empty(); })) << "no explanation";
    EXPECT_EQ(g_boxes[0], (LPCSTR)GetStrByID(181, NULL));
    EXPECT_STREQ((LPCSTR)Text(), (LPCSTR)GetStrByID(110, NULL));
    EXPECT_EQ(m_status, STATUS_OFFLINE);
    // KillTimer returns FALSE for a timer that does not exist, so this shows that no reconnect is
    // scheduled.
    EXPECT_FALSE(::KillTimer(m_dlg->m_hWnd, CMainDlg::TIMER_RECONNECT));
}

TEST_F(StandInWindowTest, AChangedServerKeyLogsInAgainAtOnce) {
    Start({"flag-100"});
    ASSERT_TRUE(GoOnline()) << "not online after the key change";
    // Waits for the second handshake: the first met the changed key, and the next followed without
    // a reconnect timer.
    EXPECT_TRUE(m_server.WaitEvent("handshake 40001", 1000, 2)) << m_server.Events();
    EXPECT_STREQ((LPCSTR)Text(), "");
    EXPECT_FALSE(::KillTimer(m_dlg->m_hWnd, CMainDlg::TIMER_RECONNECT));
}

TEST_F(StandInWindowTest, StatusChoicesReachTheServerAndOnlyChosenOnesAreKept) {
    Start({});
    ASSERT_TRUE(GoOnline(4));
    EXPECT_EQ(RegDword("Prefs", "Last_status"), 4u);
    EXPECT_EQ(m_dlg->m_status.GetStatus(), 4);
    // The rows build on each other: 1 is kept, 3 (away) leaves that 1 in place, and 4 replaces it.
    const struct {
        int status;
        DWORD kept;
    } rows[] = {{1, 1}, {3, 1}, {4, 4}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.status);
        m_dlg->SetStatus(r.status);
        EXPECT_TRUE(m_server.WaitEvent("status 40001 " + std::to_string(r.status), 10000));
        EXPECT_TRUE(PumpUntil(10000, [&] { return m_status == r.status; }));
        EXPECT_EQ(RegDword("Prefs", "Last_status"), r.kept);
        EXPECT_EQ(m_dlg->m_status.GetStatus(), r.status);
    }
    // Offline by hand: logged out, everything offline, nothing kept.
    m_dlg->SetStatus(2);
    EXPECT_TRUE(m_server.WaitEvent("logout 40001", 10000));
    EXPECT_EQ(m_status, STATUS_OFFLINE);
    EXPECT_EQ(RegDword("Prefs", "Last_status"), 4u);
}

TEST_F(StandInWindowTest, AwayAfterTheDelayWithoutInputAndBackOnInput) {
    Start({});
    WriteKey("Prefs", "Last_status", 4, REGROOT_PRODUCT_CU);
    ASSERT_TRUE(GoOnline(4));
    ASSERT_TRUE(m_dlg->HookLoaded());
    // Other tests on the same screen make input too: the module's watcher
    // (tested on its own) stops, so only the ticks written here count.
    ((VantryHookEntry)m_dlg->m_pHookObj[1])();
    // The window measures idle time from this tick in the hook module, so writing it plays the
    // part of input or of its absence.
    volatile DWORD* tick = (volatile DWORD*)m_dlg->m_pHookObj[2];
    // With a delay of 1, a last input 61 seconds ago lies just past the minute.
    WriteKey("Prefs", "Away_delay", 1, REGROOT_PRODUCT_CU);
    *tick = ::GetTickCount() - 61000;
    // The timer messages are sent by hand, so the test does not depend on the real timers'
    // periods.
    m_dlg->SendMessage(WM_TIMER, CMainDlg::TIMER_AUTO_AWAY, 0);
    EXPECT_TRUE(m_server.WaitEvent("status 40001 3", 10000));
    ASSERT_TRUE(PumpUntil(10000, [&] { return m_status == STATUS_AWAY; }));
    // Still no input: the restore timer leaves it away.
    m_dlg->SendMessage(WM_TIMER, CMainDlg::TIMER_AWAY_RESTORE, 0);
    // Leaves time for a wrong return to show itself before the status is checked.
    Pump(300);
    EXPECT_EQ(m_status, STATUS_AWAY);
    // Input: back to the chosen status, which stays what it was.
    *tick = ::GetTickCount();
    m_dlg->SendMessage(WM_TIMER, CMainDlg::TIMER_AWAY_RESTORE, 0);
    EXPECT_TRUE(m_server.WaitEvent("status 40001 4", 10000));
    EXPECT_TRUE(PumpUntil(10000, [&] { return m_status == STATUS_BUSY; }));
    EXPECT_EQ(RegDword("Prefs", "Last_status"), 4u);
}

TEST_F(StandInWindowTest, TheEndOfTheWindowsSessionLogsOutWithoutWaitingLong) {
    Start({"no-reply"});
    ASSERT_TRUE(GoOnline());
    DWORD start = ::GetTickCount();
    m_dlg->SendMessage(WM_ENDSESSION, TRUE, 0);
    DWORD took = ::GetTickCount() - start;
    // The wait for the logout is bounded (1200 ms); a generous bound for "no hang".
    EXPECT_LT(took, 4000u);
    // SetUp stored 0, so the 1 was written while the session's end was handled.
    EXPECT_EQ(RegDword("", "AUTO_ONLINE"), 1u);
    EXPECT_TRUE(m_server.WaitEvent("logout 40001", 10000));
}

}  // namespace
