// Packed versions and the texts of version resources.
#include "quarry_version.h"

#include <stdlib.h>
#include <string.h>

namespace {

// The program's own version: peers compare 2.23 and later for the new file
// exchange; the file version's digits give key-file build 1011 and later.
const DWORD kMajor = 2, kMinor = 23, kBuild = 1;

const char* const kFieldNames[12] = {"Comments",         "CompanyName",      "FileDescription", "FileVersion",
                                     "InternalName",     "LegalCopyright",   "LegalTrademarks", "OriginalFilename",
                                     "PrivateBuild",     "ProductName",      "ProductVersion",  "SpecialBuild"};

const char* const kBuiltIn[12] = {"",        "Orvane",     "Vantry", "1.0.1.1", "Vantry", "Copyright (C) Orvane",
                                  "",        "Vantry.exe", "",       "Vantry",  "2.23",   ""};

CString ReadField(LPCSTR module, const char* field, BOOL* found) {
    *found = FALSE;
    char path[MAX_PATH];
    if (module) {
        lstrcpynA(path, module, sizeof path);
    } else {
        DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
        if (n == 0 || n >= sizeof path) return CString();
    }
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (!size || size > (1u << 20)) return CString();
    BYTE* data = new BYTE[size];
    CString result;
    if (GetFileVersionInfoA(path, 0, size, data)) {
        struct LangCodePage {
            WORD lang, codePage;
        }* pages = NULL;
        UINT pagesLen = 0;
        char query[128];
        if (VerQueryValueA(data, "\\VarFileInfo\\Translation", (LPVOID*)&pages, &pagesLen) &&
            pagesLen >= sizeof(LangCodePage))
            wsprintfA(query, "\\StringFileInfo\\%04x%04x\\%s", pages[0].lang, pages[0].codePage, field);
        else
            wsprintfA(query, "\\StringFileInfo\\040904b0\\%s", field);
        char* value = NULL;
        UINT len = 0;
        if (VerQueryValueA(data, query, (LPVOID*)&value, &len) && value) {
            result = CString(value, int(strnlen(value, len)));
            *found = TRUE;
        }
    }
    delete[] data;
    return result;
}

}  // namespace

DWORD PackVerInfo(DWORD major, DWORD minor, DWORD build) {
    return (major & 0xFF) << 24 | (minor & 0xFF) << 16 | (build & 0xFFFF);
}

DWORD PackVerInfo() { return PackVerInfo(kMajor, kMinor, kBuild); }

DWORD UnpackVerInfo(DWORD packed, int part) {
    switch (part) {
    case 0: return packed >> 24;
    case 1: return (packed >> 16) & 0xFF;
    case 2: return packed & 0xFFFF;
    default: return 0;
    }
}

CString GetVersionInfo(int index, LPCSTR module) {
    if (index == 12) {
        CString v;
        v.Format("%lu.%lu", (unsigned long)kMajor, (unsigned long)kMinor);
        return v;
    }
    if (index < 0 || index > 11) return CString();
    BOOL found = FALSE;
    CString value = ReadField(module, kFieldNames[index], &found);
    // The program without a version resource (a test host) reports ours.
    if (!found && !module) value = kBuiltIn[index];
    return value;
}

CString GetBuidInfo() {
    // __DATE__ is "Mmm dd yyyy".
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;
    int month = int((strstr(months, CString(date, 3)) - months) / 3) + 1;
    CString out;
    out.Format("%.4s-%02d-%02d", date + 7, month, atoi(date + 4));
    return out;
}

CString FileVersionNormalize(const CString& version) {
    CString out;
    for (int i = 0; i < version.GetLength(); ++i) {
        char c = version[i];
        if (c == ',' || c == '.')
            out += '.';
        else if (c != ' ' && c != '\t')
            out += c;
    }
    return out;
}
