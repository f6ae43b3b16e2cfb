// A program with nothing but the single-instance guard, driven by the
// environment (which a restarted copy inherits):
//   GUARD_PROBE=hold:<ms>   pass the guard, mark the start, wait, end
//   GUARD_PROBE=switch      pass the guard, request a switch to GUARD_ACCOUNT, end;
//                           the restarted copy runs as hold:0
//   GUARD_MARK=<file>       appended with one line per start that passed the guard,
//                           with the module path of the copy that started
#include "app/instance_guard.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static SInstanceGuard g_guard(NULL);

int main() {
    const char* mode = getenv("GUARD_PROBE");
    const char* mark = getenv("GUARD_MARK");
    if (mark != NULL) {
        FILE* f = fopen(mark, "a");
        if (f != NULL) {
            char module[MAX_PATH] = {0};
            GetModuleFileNameA(NULL, module, MAX_PATH);
            fprintf(f, "started second=%d module=%s\n", g_guard.IsSecondInstance() ? 1 : 0, module);
            fclose(f);
        }
    }
    if (mode == NULL) return 2;
    if (strncmp(mode, "hold:", 5) == 0) {
        Sleep((DWORD)atoi(mode + 5));
        return 0;
    }
    if (strcmp(mode, "switch") == 0) {
        SetEnvironmentVariableA("GUARD_PROBE", "hold:0");
        // Empty names are refused, and only the first request counts.
        if (g_guard.RequestRestart("") || g_guard.RequestRestart(NULL)) return 4;
        if (!g_guard.RequestRestart(getenv("GUARD_ACCOUNT"))) return 3;
        if (g_guard.RequestRestart("other.host/1")) return 5;
        return 0;
    }
    return 2;
}
