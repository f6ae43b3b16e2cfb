/*
 * Writes the event log line by line and result files as a whole. Line formats into a buffer on its
 * own stack and takes the lock just for the output, so threads do not wait for each other's
 * formatting and their lines do not mix.
 */
#include "event_file.h"

#include <stdarg.h>
#include <stdio.h>

SEventFile::SEventFile() : m_File(INVALID_HANDLE_VALUE), m_Start(GetTickCount()) { InitializeCriticalSection(&m_Lock); }

SEventFile::~SEventFile() {
    if (m_File != INVALID_HANDLE_VALUE) CloseHandle(m_File);
    DeleteCriticalSection(&m_Lock);
}

BOOL SEventFile::Open(const std::string& path) {
    // Shared for reading: the driving script reads it while it grows.
    m_File = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, NULL);
    return m_File != INVALID_HANDLE_VALUE;
}

void SEventFile::Line(const char* format, ...) {
    char text[1024];
    int n = _snprintf(text, sizeof text, "%lu ", (unsigned long)(GetTickCount() - m_Start));
    if (n < 0) n = 0;
    va_list args;
    va_start(args, format);
    // Two bytes are held back for the newline and the terminator. After the prefix "1234 " n is 5,
    // which leaves 1017 characters; a longer text returns a negative count, and the newline then
    // goes to index 1022.
    int m = _vsnprintf(text + n, sizeof text - n - 2, format, args);
    va_end(args);
    // A line cut at the buffer's end still ends the line.
    n = m < 0 ? (int)sizeof text - 2 : n + m;
    text[n++] = '\n';
    text[n] = 0;
    EnterCriticalSection(&m_Lock);
    if (m_File != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(m_File, text, (DWORD)n, &written, NULL);
        FlushFileBuffers(m_File);
    } else {
        fputs(text, stdout);
        fflush(stdout);
    }
    LeaveCriticalSection(&m_Lock);
}

BOOL WriteWholeFile(const std::string& path, const std::string& text) {
    // Written beside and renamed, so a reader never sees half a result.
    std::string temp = path + ".part";
    HANDLE f = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE) return FALSE;
    DWORD written = 0;
    // A short write counts as a failure.
    BOOL ok = WriteFile(f, text.data(), (DWORD)text.size(), &written, NULL) && written == text.size();
    // CloseHandle stands first so that it runs even after a failed write; the file was opened
    // unshared and must be closed before the rename.
    ok = CloseHandle(f) && ok;
    if (ok) ok = MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!ok) DeleteFileA(temp.c_str());
    return ok;
}
