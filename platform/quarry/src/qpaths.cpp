// Layout of the program's and the account's folders.
#include "qpaths.h"

#include "qfiles.h"
#include "quarry_paths.h"
#include "quarry_sdb.h"

namespace qpaths {

CString Root() { return SDB::GetRootFolder(); }

CString AccountFolder(DWORD uid, LPCSTR server) {
    if (!uid || !IsValidServerName(server)) return CString();
    CString name;
    name.Format("%lu %s", (unsigned long)uid, server);
    return qfiles::Join(Root(), name);
}

CString HistoryRoot(const CString& account) { return qfiles::Join(account, "History"); }

DWORD FolderUid(DWORD uid) { return uid < 10000 ? 1 : uid; }

CString UserFolder(const CString& account, DWORD uid) {
    CString name;
    name.Format("%lu", (unsigned long)FolderUid(uid));
    return qfiles::Join(HistoryRoot(account), name);
}

CString OutboxFolder(const CString& account, DWORD uid) { return qfiles::Join(UserFolder(account, uid), "Outbox"); }

CString TempFolder(const CString& account) { return qfiles::Join(account, "Temp"); }
CString PackageFolder(const CString& account) { return qfiles::Join(account, "Packages"); }
CString ReceiveRoot(const CString& account) { return qfiles::Join(account, "Received"); }
CString PictureFolder(const CString& account) { return qfiles::Join(account, "Pictures"); }
CString SoundFolder() { return qfiles::Join(Root(), "Sound"); }

}  // namespace qpaths
