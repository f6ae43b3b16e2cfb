// A screenshot of this moment, asked of the check script that runs a
// phase beside the program: VANTRY_SHOT_DIR\NAME.now, answered by
// NAME.done once the screen is kept (shots_on_ask in tests/run/check_steps.sh).
#pragma once

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

inline void ShotNow(const char* name) {
    const char* dir = getenv("VANTRY_SHOT_DIR");
    if (dir == NULL || *dir == 0) return;
    std::string now = std::string(dir) + "\\" + name + ".now", done = std::string(dir) + "\\" + name + ".done";
    FILE* f = fopen(now.c_str(), "wb");
    if (!f) return;
    fclose(f);
    // Bounded: a script that takes no screenshots leaves the phase going on.
    DWORD start = GetTickCount();
    while (GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 20000) Sleep(100);
    if (GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES) printf("no screenshot %s\n", name);
    DeleteFileA(done.c_str());
}
