// One-time upgrades of stored data; they run before the database opens.
#include "quarry_patch.h"

#include <stdlib.h>
#include <string.h>

#include "qfiles.h"
#include "qpaths.h"
#include "qreg.h"
#include "quarry_paths.h"
#include "quarry_sdb.h"

namespace {

BOOL AllDigits(const CString& s) {
    if (s.IsEmpty() || s.GetLength() > 10) return FALSE;
    for (int i = 0; i < s.GetLength(); ++i)
        if (s[i] < '0' || s[i] > '9') return FALSE;
    return TRUE;
}

}  // namespace

DWORD CPatch::NtMoveFolderTree() {
    DWORD uid = 0;
    CString server;
    if (!qreg::ReadDword("", "ActiveUser", uid) || !uid || !qreg::ReadString("", "ServerIP", server)) return 1;
    CString name;
    name.Format("%lu", (unsigned long)uid);
    CString old = qfiles::Join(qpaths::Root(), name);
    CString now = qpaths::AccountFolder(uid, server);
    if (!qfiles::FolderExists(old) || now.IsEmpty()) return 1;
    if (qfiles::FolderExists(now)) return 1;  // already moved; the old folder is left as it is
    return MoveFileA(old, now) ? 1 : 0;
}

DWORD CPatch::ChangeAccountNameStyle() {
    std::vector<CString> names;
    if (!qreg::EnumSubkeys("Accounts", names)) return 1;
    DWORD ok = 1;
    for (const CString& n : names) {
        int slash = n.Find('/');
        if (slash <= 0) continue;
        CString uid = n.Left(slash), server = n.Mid(slash + 1);
        // Only "uid/server" names; "server/uid" ones are the style in use.
        if (!AllDigits(uid) || AllDigits(server) || !IsValidServerName(server)) continue;
        if (!qreg::RenameKey("Accounts", n, server + "/" + uid)) ok = 0;
    }
    return ok;
}

DWORD CPatch::ChangeProxyPasswordEcryption() {
    std::vector<BYTE> stored;
    if (!qreg::ReadBinary("Proxy", "UserPass", stored) || stored.size() < 2) return 1;
    if (SDB::IsProtectedSecret(stored.data(), DWORD(stored.size()))) return 1;
    // The old value: the password and its NUL under the keyed transform,
    // keyed with the Windows user name.
    char user[257];
    DWORD userLen = sizeof user;
    if (!GetUserNameA(user, &userLen)) return 0;
    if (!SDB::Crypt(0, stored.data(), DWORD(stored.size()), user)) return 0;
    BYTE* sealed = NULL;
    DWORD sealedLen = 0;
    WORD err = SDB::ProtectSecret(stored.data(), DWORD(stored.size()), &sealed, &sealedLen);
    SecureZeroMemory(stored.data(), stored.size());
    if (err) return 0;
    BOOL written = qreg::WriteBinary("Proxy", "UserPass", sealed, sealedLen);
    free(sealed);
    return written ? 1 : 0;
}

DWORD CPatch::ChangeRecFilesFolderNames() { return 1; }
