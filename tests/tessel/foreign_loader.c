/* Loads Tessel.dll as any Win32 program would and reads texts by id. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static int check(HMODULE h, UINT id, const char* want) {
    char buf[256];
    int n = LoadStringA(h, id, buf, sizeof(buf));
    if ((want[0] == 0 && n != 0) || (want[0] != 0 && (n <= 0 || strcmp(buf, want) != 0))) {
        printf("FAIL id %u: got %d '%s', want '%s'\n", id, n, n > 0 ? buf : "", want);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    HMODULE h = LoadLibraryExA(argc > 1 ? argv[1] : "Tessel.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
    HMODULE full = LoadLibraryA(argc > 1 ? argv[1] : "Tessel.dll");
    int failed = 0;
    if (h == NULL || full == NULL) {
        printf("FAIL: Tessel.dll not loaded (%lu)\n", GetLastError());
        return 1;
    }
    failed += check(h, 328, "Software\\Orvane\\Vantry");
    failed += check(h, 713, "VTX");
    failed += check(h, 439, "Afghanistan");
    failed += check(h, 672, "Zambia");
    failed += check(h, 109, "");
    failed += check(full, 830, "AK-Alaska");
    if (GetProcAddress(full, "GetStrByID") == NULL || GetProcAddress(full, "ReadKeyString") == NULL) {
        printf("FAIL: plain export names missing\n");
        ++failed;
    }
    FreeLibrary(h);
    FreeLibrary(full);
    printf(failed ? "foreign loader: %d checks failed\n" : "foreign loader: all checks hold\n", failed);
    return failed != 0;
}
