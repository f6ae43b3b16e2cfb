/*
 * Writes start-up lines to a file and flushes after each, so what was written before a crash has
 * left the process; while no file is open, Write does nothing.
 */
#include "app/startup_log.h"

#include <stdarg.h>
#include <windows.h>

bool SStartupLog::OpenIfPresent(const char* path) {
    Close();
    if (path == NULL || *path == '\0' || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return false;
    m_pFile = fopen(path, "w");
    return m_pFile != NULL;
}

void SStartupLog::Close() {
    if (m_pFile != NULL) fclose(m_pFile);
    m_pFile = NULL;
}

void SStartupLog::Write(const char* format, ...) {
    if (m_pFile == NULL) return;
    va_list args;
    va_start(args, format);
    vfprintf(m_pFile, format, args);
    va_end(args);
    fflush(m_pFile);
}
