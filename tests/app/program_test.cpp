// Vantry.exe itself under Wine: it starts with a prepared account into its
// main dialog, a second copy ends with 100, and the main window's exit ends
// the program in order.
#include <gtest/gtest.h>
#include "app/instance_guard.h"
#include "account_fixture.h"

#include <string>

namespace {

std::string ProgramPath() {
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string p = path;
    return p.substr(0, p.find_last_of('\\') + 1) + "Vantry.exe";
}

HANDLE Start(DWORD* pid = nullptr) {
    STARTUPINFOA si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    std::string cmd = "\"" + ProgramPath() + "\"";
    if (!CreateProcessA(NULL, &cmd[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return NULL;
    CloseHandle(pi.hThread);
    if (pid) *pid = pi.dwProcessId;
    return pi.hProcess;
}

struct Find {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK OnWindow(HWND wnd, LPARAM lp) {
    Find* f = reinterpret_cast<Find*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    char title[64] = {0};
    GetWindowTextA(wnd, title, sizeof(title));
    // The main window's title is the account's uid.
    char uid[16];
    sprintf(uid, "%lu", (unsigned long)PreparedAccount::kUid);
    if (pid == f->pid && IsWindowVisible(wnd) && strcmp(title, uid) == 0) {
        f->found = wnd;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForMainWindow(DWORD pid, DWORD ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        Find f = {pid, NULL};
        EnumWindows(OnWindow, (LPARAM)&f);
        if (f.found) return f.found;
        Sleep(50);
    }
    return NULL;
}

TEST(Program, StartsIntoTheMainDialogOnceAndExitsInOrder) {
    PreparedAccount account;
    DWORD pid = 0;
    HANDLE first = Start(&pid);
    ASSERT_NE(first, (HANDLE)NULL);
    HWND main = WaitForMainWindow(pid, 20000);
    ASSERT_NE(main, (HWND)NULL) << "no main dialog";

    DWORD t0 = GetTickCount();
    HANDLE second = Start();
    ASSERT_NE(second, (HANDLE)NULL);
    ASSERT_EQ(WaitForSingleObject(second, 15000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(second, &code);
    EXPECT_EQ(code, 100u);
    EXPECT_GE(GetTickCount() - t0, 900u);
    CloseHandle(second);

    PostMessageA(main, WM_MAIN_EXIT, 0, 0);
    ASSERT_EQ(WaitForSingleObject(first, 15000), WAIT_OBJECT_0);
    GetExitCodeProcess(first, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(first);
}

}  // namespace
