// The system family that GetOSVersion reports, from the version numbers.
#pragma once

// 0 unknown, 1 Windows 95, 2 another Windows 9x, 3 NT 3.x, 4 NT 4, 5 NT 5.x;
// NT 6 and later are unknown to it, so they give 0.
inline int OsFamily(unsigned long platformId, unsigned long major, unsigned long minor) {
    if (platformId == 1) return minor == 0 ? 1 : 2;
    if (platformId == 2 && major >= 3 && major <= 5) return (int)major;
    return 0;
}
