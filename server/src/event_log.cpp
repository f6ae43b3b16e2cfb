#include "event_log.h"

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>

#include <mutex>

namespace {
FILE* g_log = NULL;
std::mutex g_lock;
}  // namespace

bool OpenEventLog(const std::string& folder) {
    std::lock_guard<std::mutex> g(g_lock);
    g_log = fopen((folder + "\\events.log").c_str(), "a");
    return g_log != NULL;
}

void LogEvent(const char* format, ...) {
    char line[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> g(g_lock);
    DWORD t = GetTickCount();
    if (g_log) {
        fprintf(g_log, "%lu %s\n", (unsigned long)t, line);
        fflush(g_log);
    }
    printf("%s\n", line);
    fflush(stdout);
}
