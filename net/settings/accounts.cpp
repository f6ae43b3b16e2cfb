/*
 * Moves account records between the active values at the product key and the stored keys below it.
 * Activating copies a stored key up into the active values, saving copies the active values down
 * into a key named from their own address and UID, and deleting removes the data folder and then
 * the key. CopyValues does the copying in both directions, and ReadActive reads address and UID
 * from either place, because stored accounts use the same value names. Names are checked before
 * they become part of a key or folder path.
 */
#include "settings/accounts.h"

#include <tessel.h>
#include <scoped_handle.h>
#include <quarry_paths.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <vector>

namespace {

const char* const kAccountValues[] = {"ActiveUser", "dbPath", "PersonalKey", "ServerIP", "ServerKey", "ServerPort"};
const char* const kServerValues[] = {"ServerIP", "ServerKey", "ServerPort"};
const DWORD kMaxValue = 65536;

// Copies each named value with its type and size; a value missing in the
// source is skipped. FALSE when an attempted write failed.
BOOL CopyValues(HKEY from, HKEY to, const char* const* names, int count) {
    // Stays TRUE for skipped values, so a source that holds none of the names still counts as
    // success. A value larger than kMaxValue fails the query and is skipped like a missing one.
    BOOL ok = TRUE;
    std::vector<BYTE> buf(kMaxValue);
    for (int i = 0; i < count; ++i) {
        // Set anew for each value: the query overwrites size with the stored length, which would
        // otherwise become the limit for the next value.
        DWORD type = 0, size = kMaxValue;
        if (RegQueryValueExA(from, names[i], NULL, &type, buf.data(), &size) != ERROR_SUCCESS) continue;
        if (RegSetValueExA(to, names[i], 0, type, buf.data(), size) != ERROR_SUCCESS) ok = FALSE;
    }
    return ok;
}

BOOL ReadActive(HKEY product, CString& address, DWORD& uid) {
    char ip[261] = {0};
    DWORD type = 0, size = 260;
    if (RegQueryValueExA(product, "ServerIP", NULL, &type, (BYTE*)ip, &size) != ERROR_SUCCESS || type != REG_SZ)
        return FALSE;
    ip[size < 260 ? size : 260] = '\0';
    DWORD value = 0;
    size = sizeof(value);
    if (RegQueryValueExA(product, "ActiveUser", NULL, &type, (BYTE*)&value, &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(value))
        return FALSE;
    // Both outputs are set only after both reads succeeded, so a failure leaves the caller's
    // variables as they were.
    address = ip;
    uid = value;
    return TRUE;
}

}  // namespace

BOOL ParseAccountName(const char* name, CString* address, DWORD* uid) {
    if (name == NULL) return FALSE;
    CString text = name;
    int slash = text.ReverseFind('/');
    // Covers no slash (-1), an empty address (0) and an empty UID (slash at the end). "host/12"
    // has its slash at 4 and length 7, so it passes.
    if (slash <= 0 || slash == text.GetLength() - 1) return FALSE;
    CString addr = text.Left(slash), digits = text.Mid(slash + 1);
    // Ten digits is the length of 4294967295. The limit also keeps the sum below at 9999999999 or
    // less, which fits 64 bits, so the range check after the loop sees the true value.
    if (!IsValidServerName(addr) || digits.GetLength() > 10) return FALSE;
    unsigned long long value = 0;
    for (int i = 0; i < digits.GetLength(); ++i) {
        if (digits[i] < '0' || digits[i] > '9') return FALSE;
        value = value * 10 + (digits[i] - '0');
    }
    if (value > 0xFFFFFFFFull) return FALSE;
    // Either output may be NULL; the callers in this file pass NULL for both and use the function
    // purely as a check.
    if (address) *address = addr;
    if (uid) *uid = (DWORD)value;
    return TRUE;
}

CString GetProgramFolder() {
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(NULL, path, MAX_PATH);
    PathRemoveFileSpecA(path);
    CString folder = path;
    // PathRemoveFileSpecA keeps the backslash of a drive root such as "C:\" but drops it
    // elsewhere. DeleteAccount relies on the trailing backslash when it compares path prefixes.
    if (folder.Right(1) != "\\") folder += '\\';
    return folder;
}

BOOL ActivateAccount(const char* name, BOOL fromServers) {
    // A backslash would turn the name into a path to a deeper key. Machine server entries get just
    // this check, since their names need not carry a UID.
    if (name == NULL || *name == '\0' || strchr(name, '\\') != NULL) return FALSE;
    if (!fromServers && !ParseAccountName(name, NULL, NULL)) return FALSE;

    ScopedRegKey sourceProduct(Path2Key(NULL, fromServers ? REGROOT_PRODUCT_LM : REGROOT_PRODUCT_CU));
    if (!sourceProduct) return FALSE;
    CString sub;
    sub.Format("%s\\%s", fromServers ? "Servers" : "Accounts", name);
    ScopedRegKey source;
    LONG st = RegOpenKeyExA(sourceProduct.Get(), sub, 0, KEY_READ, source.Receive());
    // An opened subkey does not depend on its parent's handle, so the parent can be closed before
    // the result is examined.
    sourceProduct.Reset();
    if (st != ERROR_SUCCESS) return FALSE;

    BOOL ok = TRUE;
    ScopedRegKey dest(Path2Key(NULL, REGROOT_PRODUCT_CU));
    if (dest) {
        // A server entry supplies the three connection values, so ActiveUser, dbPath and
        // PersonalKey keep their active contents. The counts must match the lengths of the two
        // name arrays.
        ok = fromServers ? CopyValues(source.Get(), dest.Get(), kServerValues, 3)
                         : CopyValues(source.Get(), dest.Get(), kAccountValues, 6);
    }
    return ok;
}

BOOL SaveActiveAccount() {
    ScopedRegKey product(Path2Key(NULL, REGROOT_PRODUCT_CU));
    if (!product) return FALSE;
    CString address;
    DWORD uid = 0;
    BOOL ok = FALSE;
    if (ReadActive(product.Get(), address, uid) && IsValidServerName(address)) {
        CString sub;
        sub.Format("%s\\%s/%u", "Accounts", (LPCSTR)address, uid);
        ScopedRegKey account;
        // Opens the key when it already exists, so saving the same account again overwrites its
        // values.
        if (RegCreateKeyExA(product.Get(), sub, 0, NULL, 0, KEY_ALL_ACCESS, NULL, account.Receive(), NULL) ==
            ERROR_SUCCESS) {
            ok = CopyValues(product.Get(), account.Get(), kAccountValues, 6);
        }
    }
    return ok;
}

BOOL DeleteAccount(const char* name) {
    // Must come first: SHDeleteKeyA below removes a whole key tree, and an empty name would point
    // it at the account list itself.
    if (!ParseAccountName(name, NULL, NULL)) return FALSE;
    CString sub;
    sub.Format("%s\\%s\\%s", (LPCSTR)GetRegFullPath(1), "Accounts", name);

    BOOL folderDeleted = FALSE;
    ScopedRegKey account;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, sub, 0, KEY_READ, account.Receive()) == ERROR_SUCCESS) {
        CString address;
        DWORD uid = 0;
        if (ReadActive(account.Get(), address, uid) && IsValidServerName(address)) {
            CString base = GetProgramFolder();
            CString folder;
            folder.Format("%s%u %s", (LPCSTR)base, uid, (LPCSTR)address);
            char full[MAX_PATH];
            DWORD n = GetFullPathNameA(folder, MAX_PATH, full, NULL);
            // Only a folder directly inside the program's folder is ever removed.
            if (n > 0 && n < MAX_PATH && _strnicmp(full, base, base.GetLength()) == 0 &&
                strchr(full + base.GetLength(), '\\') == NULL && PathIsDirectoryA(full)) {
                char from[MAX_PATH + 2] = {0};
                lstrcpynA(from, full, MAX_PATH);  // double terminated
                SHFILEOPSTRUCTA op = {};
                op.wFunc = FO_DELETE;
                op.pFrom = from;
                op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
                // The shell can return 0 although part of the operation was aborted, so both signs
                // are checked.
                folderDeleted = SHFileOperationA(&op) == 0 && !op.fAnyOperationsAborted;
            }
        }
    }
    // Comes after the folder step, which needs the key's values to find the folder. The key is
    // deleted even if the folder was not, and the result is FALSE then.
    BOOL keyDeleted = SHDeleteKeyA(HKEY_CURRENT_USER, sub) == ERROR_SUCCESS;
    return folderDeleted && keyDeleted;
}
