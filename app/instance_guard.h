// One copy of the program per Windows session, and the account switch that
// restarts the program into another account.
#pragma once

#include <windows.h>
#include <scoped_handle.h>

// WM_MAIN_EXIT: the main window's orderly exit (logout, abort, exit wait)
// ends the modal loop.
#include "messages/window_messages.h"

class SInstanceGuard {
public:
    static const char* const kEventName;
    static const UINT kSecondInstanceExitCode = 100;
    static const DWORD kRestartWait = 1000;

    // A second copy waits for a restart signal and otherwise ends the process.
    explicit SInstanceGuard(const char* unused);
    // Runs a pending switch: the account becomes active and the program restarts.
    virtual ~SInstanceGuard();

    // Remembers the account and starts the main window's orderly exit.
    // FALSE when a switch is already pending or the name is empty.
    BOOL RequestRestart(const char* accountName);
    // Starts the program again and lets the new copy pass the check.
    BOOL Restart();

    BOOL IsSecondInstance() const { return m_bSecond; }
    const char* PendingAccount() const { return m_pPending; }

    // Where RequestRestart posts WM_MAIN_EXIT; the application sets it.
    static HWND (*s_pfnMainWindow)();

private:
    BOOL m_bSecond;
    const char* m_pUnused;
    char* m_pPending;
    ScopedHandle m_hEvent;
    char m_szModule[MAX_PATH];
};
