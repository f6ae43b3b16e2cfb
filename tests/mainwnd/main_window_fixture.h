// The main window opened in process on a test account's database, for the
// tests of what it answers other processes and of its about box.
#pragma once

#include <gtest/gtest.h>

#include <afxwin.h>

#include <memory>
#include <string>

#include "contacts_fixture.h"
#include "main/main_dialog.h"
#include "timer/timer_service.h"
#include "windows/wnd_manager.h"

// Dispatches this thread's messages until done() (or the time-out, ms).
bool PumpUntil(const std::function<bool()>& done, DWORD ms = 10000);

class MainWindowFixture : public ContactsTest {
protected:
    void SetUp() override;
    void TearDown() override;
    SWindowContext Context();
    void Open();
    void Close();
    void GoOnline(DWORD uid, BYTE status);

    STimerService m_timers;
    CWndManager m_windows;
    BYTE m_status = 2;
    DWORD m_methods = 15;
    std::unique_ptr<CMainDlg> m_dlg;
};
