// Where each kind of data lives, below the root and the account folder.
#pragma once

#include <afx.h>

namespace qpaths {

CString Root();
CString AccountFolder(DWORD uid, LPCSTR server);   // empty for a server name that may not name a folder
CString HistoryRoot(const CString& account);
// System senders (uids below 10000) share the folder "1".
DWORD FolderUid(DWORD uid);
CString UserFolder(const CString& account, DWORD uid);
CString OutboxFolder(const CString& account, DWORD uid);
CString TempFolder(const CString& account);
CString PackageFolder(const CString& account);
CString ReceiveRoot(const CString& account);
CString PictureFolder(const CString& account);
CString SoundFolder();

}  // namespace qpaths

// Repairs history and outbox files that a crash left mid-write (their journals
// are rolled back) and removes what such a crash left behind.
void RecoverHistoryFiles(const CString& account);
