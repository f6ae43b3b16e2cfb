/*
 * Prepares registry values and a silent message box, then creates the main dialog on demand. SetUp
 * runs the base fixture first and has to come before Open, so that the keys are in place before a
 * dialog exists. Context hands the dialog pointers to the fixture's own members, which therefore
 * have to outlive it. TearDown closes the window before it clears the message box pointer and lets
 * the base clean up. PumpUntil lets a test wait for results that arrive through messages.
 */
#include "main_window_fixture.h"

#include <tessel.h>

#include "skin_manager.h"

SkinManager theSkinManager;

namespace {

int QuietBox(HWND, LPCSTR, LPCSTR, UINT) { return IDOK; }

std::string ExeFolder() {
    char path[MAX_PATH] = {0};
    ::GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string s(path);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

}  // namespace

bool PumpUntil(const std::function<bool()>& done, DWORD ms) {
    DWORD start = ::GetTickCount();
    while (!done()) {
        // Unsigned subtraction keeps the elapsed time right when the tick count wraps. done() is
        // asked before the clock, so a condition already met succeeds even with ms 0.
        if (::GetTickCount() - start > ms) return false;
        MSG msg;
        while (::PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (!AfxGetThread() || !AfxGetThread()->PreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageA(&msg);
            }
        }
        ::MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

void MainWindowFixture::SetUp() {
    ContactsTest::SetUp();
    CMainDlg::s_pfnMessageBox = &QuietBox;
    WriteKey("", "ALWAYS_AUTO_ONLINE", 0, REGROOT_PRODUCT_CU);
    WriteKey("", "AUTO_ONLINE", 0, REGROOT_PRODUCT_CU);
    WriteKey("", "TB_Visible", 1, REGROOT_PRODUCT_CU);
    WriteKey("Window\\MainWindow", "TopLock", 0, REGROOT_PRODUCT_CU);
    WriteKey("Window\\MainWindow", "IsMinimized", 1, REGROOT_PRODUCT_CU);
}

void MainWindowFixture::TearDown() {
    Close();
    CMainDlg::s_pfnMessageBox = NULL;
    ContactsTest::TearDown();
}

SWindowContext MainWindowFixture::Context() {
    SWindowContext c;
    c.contacts = &m_list;
    c.timers = &m_timers;
    c.windows = &m_windows;
    c.status = &m_status;
    c.peerMethods = &m_methods;
    c.ownUid = kUid;
    c.hookFolder = ExeFolder().c_str();
    return c;
}

void MainWindowFixture::Open() {
    m_dlg.reset(new CMainDlg(Context()));
    ASSERT_TRUE(m_dlg->Create(CMainDlg::IDD, NULL));
    m_dlg->ShowWindow(SW_SHOW);
}

void MainWindowFixture::Close() {
    if (m_dlg && m_dlg->m_hWnd) m_dlg->DestroyWindow();
    m_dlg.reset();
}

void MainWindowFixture::GoOnline(DWORD uid, BYTE status) {
    ContactListItem* entry = m_list.FindUser(uid);
    ASSERT_NE(entry, (ContactListItem*)NULL);
    DynamicUserInfo r = OnlineRecord(uid, status);
    m_list.UpdateUserStatus(entry, r);
}
