// The module watches the desktop's input from a thread of its own: every
// 100 ms it asks GetLastInputInfo and, when that moved, stores its tick. A
// tick written by someone else stays until the next real input, so the
// value is the last input the module has seen, not merely the system's.
#include "vantryhook.h"

namespace {

volatile DWORD g_LastTick = 0;
HANDLE g_hThread = NULL;
HANDLE g_hStop = NULL;

DWORD WINAPI WatchInput(LPVOID) {
    LASTINPUTINFO info = {sizeof(info), 0};
    DWORD seen = GetLastInputInfo(&info) ? info.dwTime : 0;
    while (WaitForSingleObject(g_hStop, 100) == WAIT_TIMEOUT) {
        info.cbSize = sizeof(info);
        if (GetLastInputInfo(&info) && info.dwTime != seen) {
            seen = info.dwTime;
            g_LastTick = seen;
        }
    }
    return 0;
}

void __cdecl Start() {
    if (g_hThread != NULL) return;
    g_LastTick = GetTickCount();
    g_hStop = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (g_hStop == NULL) return;
    g_hThread = CreateThread(NULL, 0, WatchInput, NULL, 0, NULL);
    if (g_hThread == NULL) {
        CloseHandle(g_hStop);
        g_hStop = NULL;
    }
}

void __cdecl Stop() {
    if (g_hThread == NULL) return;
    SetEvent(g_hStop);
    WaitForSingleObject(g_hThread, INFINITE);
    CloseHandle(g_hThread);
    CloseHandle(g_hStop);
    g_hThread = NULL;
    g_hStop = NULL;
}

}  // namespace

extern "C" __declspec(dllexport) SVantryHookObj g_HookObj = {
    (DWORD)(VantryHookEntry)&Start, (DWORD)(VantryHookEntry)&Stop, (DWORD)&g_LastTick};
