/*
 * Keeps a named event open as the mark of a running copy and uses its signal to let a restarted
 * copy in. The constructor claims the event or waits on it. RequestRestart only stores the account
 * name and posts the exit message; the destructor then switches the account and starts the new
 * process.
 */
#include "app/instance_guard.h"
#include "settings/accounts.h"

#include <string.h>

const char* const SInstanceGuard::kEventName = "FB1991F5-55BE-4771-9C4F-EF7E4BC01108";
HWND (*SInstanceGuard::s_pfnMainWindow)() = NULL;

SInstanceGuard::SInstanceGuard(const char* unused)
    : m_bSecond(FALSE), m_pUnused(unused), m_pPending(NULL) {
    m_szModule[0] = '\0';
    GetModuleFileNameA(NULL, m_szModule, MAX_PATH);

    m_hEvent.Reset(CreateEventA(NULL, TRUE, FALSE, kEventName));
    if (!m_hEvent.IsValid() || GetLastError() != ERROR_ALREADY_EXISTS) return;

    m_bSecond = TRUE;
    // A restarted copy comes through here too: it finds the old copy's event and has 1000 ms to
    // see Restart's signal. Without a signal the process ends with code 100.
    if (WaitForSingleObject(m_hEvent.Get(), kRestartWait) != WAIT_OBJECT_0) ExitProcess(kSecondInstanceExitCode);
    // The event is manual-reset, so without this it would stay signalled and let a later second
    // copy in.
    ResetEvent(m_hEvent.Get());
}

SInstanceGuard::~SInstanceGuard() {
    if (m_pPending != NULL) {
        ActivateAccount(m_pPending, FALSE);
        Restart();
    }
    delete[] m_pPending;
    m_pPending = NULL;
}

BOOL SInstanceGuard::RequestRestart(const char* accountName) {
    if (m_pPending != NULL || accountName == NULL || *accountName == '\0') return FALSE;
    size_t n = strlen(accountName) + 1;
    m_pPending = new char[n];
    memcpy(m_pPending, accountName, n);
    HWND main = s_pfnMainWindow ? s_pfnMainWindow() : NULL;
    if (main != NULL) PostMessageA(main, WM_MAIN_EXIT, 0, 0);
    return TRUE;
}

BOOL SInstanceGuard::Restart() {
    STARTUPINFOA si;
    GetStartupInfoA(&si);
    // The full path, quoted: a folder or file name may hold blanks.
    char cmd[MAX_PATH + 3];
    wsprintfA(cmd, "\"%s\"", m_szModule);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(NULL, cmd, NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, NULL, &si, &pi)) return TRUE;
    ScopedHandle process(pi.hProcess), thread(pi.hThread);
    ResumeThread(thread.Get());
    if (m_hEvent) SetEvent(m_hEvent.Get());
    return TRUE;
}
