// Small helpers: postcode check, system family, pass-phrase key, fixed answers.
#include <tessel.h>
#include "os_family.h"

#include <ctype.h>

int ZipCodeValidation(CString& text) {
    int digits = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        unsigned char c = (unsigned char)text[i];
        // Bytes beyond ASCII are no postcode characters in any code page.
        if (c >= 0x80) return 0;
        if (!isgraph(c)) continue;
        if (!isdigit(c)) return 0;
        ++digits;
    }
    return digits == 0 || (digits >= 3 && digits <= 6);
}

int GetOSVersion() {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(&info)) return 0;
    return OsFamily(info);
}

// Key files depend on this exact value: the pass phrase folded into a seed,
// then two draws of the runtime's linear congruential generator, computed
// here rather than through srand/rand so no other thread can interleave.
DWORD GenKey(const char* passphrase) {
    DWORD seed = 0;
    int shift = 0;
    for (const char* p = passphrase ? passphrase : ""; *p != '\0'; ++p) {
        seed ^= (DWORD)(LONG)(signed char)*p << shift;
        shift += 2;
        if (shift == 32) shift = 0;
    }
    DWORD state = seed;
    auto draw = [&state]() -> DWORD {
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7FFF;
    };
    DWORD r1 = draw();
    DWORD r2 = draw();
    return r1 * 65536 | r2;
}

bool IsAllowedMultyInstance() { return false; }

const CString GetMultyInstancePrefics() { return CString(); }

void sprint(const char*, ...) {}
void StartPrint() {}
void StopPrint() {}
