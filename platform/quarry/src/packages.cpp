// Transfer package files: one stable name per (transfer id, type, side, peer),
// made of numbers and hex only, in the account's package folder.
#include <stdio.h>
#include <string.h>

#include "qfiles.h"
#include "qpaths.h"
#include "qstate.h"
#include "quarry_history.h"
#include "quarry_paths.h"

namespace {

const char kPackageExt[] = ".vtp";

// "<uid>_<32 hex>_<type>_<i|o>.vtp"
BOOL ParseName(const char* name, DWORD* type) {
    size_t n = strlen(name);
    if (n < 4 || _stricmp(name + n - 4, kPackageExt)) return FALSE;
    const char* p = strchr(name, '_');
    if (!p || p == name) return FALSE;
    for (const char* q = name; q < p; ++q)
        if (*q < '0' || *q > '9') return FALSE;
    ++p;
    for (int i = 0; i < 32; ++i, ++p)
        if (!*p || !strchr("0123456789ABCDEF", *p)) return FALSE;
    if (*p++ != '_' || *p < '0' || *p > '2') return FALSE;
    *type = DWORD(*p++ - '0');
    if (*p++ != '_' || (*p != 'i' && *p != 'o')) return FALSE;
    return strcmp(p + 1, kPackageExt) == 0;
}

}  // namespace

CString GetFtpFileName(const BYTE id[16], int type, BOOL incoming, DWORD uid) {
    QAccount a = ActiveAccount();
    CString folder = a.uid ? qpaths::PackageFolder(a.folder) : qfiles::Join(qpaths::Root(), "Packages");
    qfiles::MakeFolders(folder);
    char hex[33];
    for (int i = 0; i < 16; ++i) sprintf(hex + 2 * i, "%02X", id[i]);
    CString name;
    name.Format("%lu_%s_%d_%c%s", (unsigned long)uid, hex, type < 0 || type > 2 ? 0 : type, incoming ? 'i' : 'o',
                kPackageExt);
    return qfiles::Join(folder, name);
}

CString GetFtpFileName(const GUID& id, int type, BOOL incoming, DWORD uid) {
    BYTE bytes[16];
    memcpy(bytes, &id, 16);
    return GetFtpFileName(bytes, type, incoming, uid);
}

WORD SDBHOBase::DeleteFtpTmp(DWORD spanSeconds) {
    QAccount a = ActiveAccount();
    if (!a.uid) return Result(QR_NOT_OPEN);
    CString folder = qpaths::PackageFolder(a.folder);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER limit;
    limit.LowPart = now.dwLowDateTime;
    limit.HighPart = now.dwHighDateTime;
    limit.QuadPart -= ULONGLONG(spanSeconds) * 10000000ull;
    WORD result = QR_OK;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(qfiles::Join(folder, "*.vtp"), &fd);
    if (h == INVALID_HANDLE_VALUE) return Result(QR_OK);
    do {
        DWORD type = 0;
        // Only working packages: the outbox's and the history's stay.
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !ParseName(fd.cFileName, &type) || type != 0) continue;
        ULARGE_INTEGER written;
        written.LowPart = fd.ftLastWriteTime.dwLowDateTime;
        written.HighPart = fd.ftLastWriteTime.dwHighDateTime;
        if (written.QuadPart < limit.QuadPart && !qfiles::RemoveFile(qfiles::Join(folder, fd.cFileName)))
            result = QR_DELETE;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return Result(result);
}
