// The system family that GetOSVersion reports, from the version numbers.
#pragma once

#include <windows.h>

// 0 unknown, 1 Windows 95, 2 another Windows 9x, 3 NT 3.x, 4 NT 4, 5 NT 5.x;
// NT 6 and later are unknown to it, so they give 0.
inline int OsFamily(const OSVERSIONINFOA& v) {
    if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return v.dwMinorVersion == 0 ? 1 : 2;
    if (v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion >= 3 && v.dwMajorVersion <= 5)
        return (int)v.dwMajorVersion;
    return 0;
}
