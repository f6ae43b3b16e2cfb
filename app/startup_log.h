// The start-up log: written only when its file already exists, so a user or
// support opts in by creating the file.
#pragma once

#include <stdio.h>

class SStartupLog {
public:
    SStartupLog() : m_pFile(NULL) {}
    ~SStartupLog() { Close(); }

    // Opens (and empties) the file when it exists; FALSE otherwise.
    bool OpenIfPresent(const char* path);
    void Close();
    void Write(const char* format, ...);
    FILE* File() const { return m_pFile; }

private:
    FILE* m_pFile;
};
