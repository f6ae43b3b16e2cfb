// A process of this prefix by its file name, for the checks that look at
// a running Vantry.exe from another process.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <ctype.h>

#include <string>

inline std::string LowerText(std::string s) {
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

// The id of the first process whose file name is exe (any case), else 0.
inline DWORD FindProcess(const char* exe) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32 e = {sizeof(e)};
    DWORD pid = 0;
    const std::string want = LowerText(exe);
    for (BOOL ok = Process32First(snap, &e); ok && !pid; ok = Process32Next(snap, &e))
        if (LowerText(e.szExeFile) == want) pid = e.th32ProcessID;
    CloseHandle(snap);
    return pid;
}
