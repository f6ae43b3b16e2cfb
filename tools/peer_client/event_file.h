// One line per thing a driven client saw, appended and flushed at once, so
// that the script that drives it can wait for a line while it runs. Each
// line starts with the milliseconds since the driver started.
#pragma once

#include <windows.h>

#include <string>

class SEventFile {
public:
    SEventFile();
    ~SEventFile();
    SEventFile(const SEventFile&) = delete;
    SEventFile& operator=(const SEventFile&) = delete;

    // Appends to path (made when missing); FALSE when it cannot be opened.
    BOOL Open(const std::string& path);
    // printf-style; safe from any thread. Without a file the line goes to stdout.
    void Line(const char* format, ...);

private:
    HANDLE m_File;
    DWORD m_Start;
    CRITICAL_SECTION m_Lock;
};

// Writes text as the whole content of path (a result file), replacing it.
BOOL WriteWholeFile(const std::string& path, const std::string& text);
