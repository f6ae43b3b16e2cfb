// Paths of the program's and the account's data, and folder making.
#include "quarry_paths.h"

#include <string.h>

#include "history_pool.h"
#include "qfiles.h"
#include "qpaths.h"
#include "qreg.h"
#include "qstate.h"
#include "quarry_errors.h"

BOOL IsValidServerName(LPCSTR server) {
    // A host name or a dotted IPv4 address; it names a folder and a registry
    // key, so nothing that could step out of them.
    if (!server) return FALSE;
    size_t n = strlen(server);
    if (n == 0 || n > 253) return FALSE;
    if (server[0] == '.' || server[0] == '-' || server[n - 1] == '.' || server[n - 1] == '-') return FALSE;
    if (strstr(server, "..")) return FALSE;
    for (size_t i = 0; i < n; ++i) {
        char c = server[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return FALSE;
    }
    return TRUE;
}

WORD GetAccountFolder(CString& path, DWORD uid, LPCSTR server) {
    path = qpaths::AccountFolder(uid, server);
    if (path.IsEmpty()) return QR_BAD_NAME;
    return qfiles::FolderExists(path) ? QR_OK : QR_NO_FOLDER;
}

namespace {

WORD Report(const CString& path, BOOL isFile) {
    BOOL exists = isFile ? qfiles::FileExists(path) : qfiles::FolderExists(path);
    return exists ? QR_OK : QR_NO_FOLDER;
}

CString UidName(DWORD uid, LPCSTR ext) {
    CString name;
    name.Format("%lu%s", (unsigned long)uid, ext);
    return name;
}

CString DownloadBase(const QAccount& a) {
    CString chosen;
    if (qreg::ReadString("Prefs", "DownloadPath", chosen) && !chosen.IsEmpty()) {
        chosen.TrimRight("\\/ ");
        if (!chosen.IsEmpty()) return chosen;
    }
    return qpaths::ReceiveRoot(a.folder);
}

}  // namespace

WORD GetVTXPath(CString& path, DWORD kind, DWORD /*reserved*/, DWORD uid) {
    path.Empty();
    switch (kind) {
    case VTX_PATH_ROOT:
        path = qpaths::Root();
        return Report(path, FALSE);
    case VTX_PATH_SOUNDS:
        path = qpaths::SoundFolder();
        return Report(path, FALSE);
    case VTX_PATH_LOG:
        path = qfiles::Join(qpaths::Root(), "Vantry.log");
        return Report(path, TRUE);
    default:
        break;
    }
    QAccount a = ActiveAccount();
    switch (kind) {
    case VTX_PATH_RECEIVE_ROOT:
    case VTX_PATH_HISTORY:
    case VTX_PATH_TEMP:
    case VTX_PATH_ACCOUNT:
    case VTX_PATH_USER:
    case VTX_PATH_USER_RECEIVE:
    case VTX_PATH_PACKAGES:
    case VTX_PATH_AUTOTEXT:
    case VTX_PATH_HOTKEYS:
    case VTX_PATH_OWN_PICTURE:
    case VTX_PATH_USER_PICTURE:
        if (!a.uid) return QR_NOT_OPEN;
        break;
    default:
        return QR_BAD_ARGUMENT;
    }
    switch (kind) {
    case VTX_PATH_RECEIVE_ROOT:
        path = qpaths::ReceiveRoot(a.folder);
        return Report(path, FALSE);
    case VTX_PATH_HISTORY:
        // Whoever asks for the history root is about to read or replace its
        // files raw (export, import): they are closed, whole and alone.
        CloseAllPairs();
        path = qpaths::HistoryRoot(a.folder);
        return Report(path, FALSE);
    case VTX_PATH_TEMP:
        path = qpaths::TempFolder(a.folder);
        return Report(path, FALSE);
    case VTX_PATH_ACCOUNT:
        path = a.folder;
        return Report(path, FALSE);
    case VTX_PATH_USER:
        path = qpaths::UserFolder(a.folder, uid);
        return Report(path, FALSE);
    case VTX_PATH_USER_RECEIVE:
        path = qfiles::Join(DownloadBase(a), UidName(uid, ""));
        return Report(path, FALSE);
    case VTX_PATH_PACKAGES:
        path = qpaths::PackageFolder(a.folder);
        return Report(path, FALSE);
    case VTX_PATH_AUTOTEXT:
        path = qfiles::Join(a.folder, "AutoText.txt");
        return Report(path, TRUE);
    case VTX_PATH_HOTKEYS:
        path = qfiles::Join(a.folder, "HotKeys.txt");
        return Report(path, TRUE);
    case VTX_PATH_OWN_PICTURE:
        path = qfiles::Join(a.folder, "Picture.jpeg");
        return Report(path, TRUE);
    case VTX_PATH_USER_PICTURE:
        path = qfiles::Join(qpaths::PictureFolder(a.folder), UidName(uid, ".jpeg"));
        return Report(path, TRUE);
    }
    return QR_BAD_ARGUMENT;
}

WORD GetFileReceiveFolder(DWORD uid, CString& folder) {
    folder.Empty();
    QAccount a = ActiveAccount();
    if (!a.uid) return QR_NOT_OPEN;
    CString path = qfiles::Join(DownloadBase(a), UidName(uid, ""));
    if (!qfiles::MakeFolders(path)) return QR_CREATE_DIR;
    folder = path;
    return QR_OK;
}

WORD GetFileReceiveFolder(CString& folder, DWORD uid) { return GetFileReceiveFolder(uid, folder); }

WORD CreateDir(LPCSTR path, BOOL lastIsFile) {
    CString full = qfiles::FullPath(path);
    if (full.IsEmpty()) return QR_BAD_NAME;
    if (lastIsFile) {
        int slash = full.ReverseFind('\\');
        if (slash <= 0) return QR_BAD_NAME;
        full = full.Left(slash);
    }
    return qfiles::MakeFolders(full) ? QR_OK : QR_CREATE_DIR;
}

WORD DeleteDir(LPCSTR path) {
    CString full = qfiles::FullPath(path);
    // Only data of the program goes this way: never the root, never outside it.
    if (full.IsEmpty() || !qfiles::IsInside(full, qpaths::Root())) return QR_BAD_NAME;
    if (!qfiles::FolderExists(full)) return QR_NO_FOLDER;
    ClosePairsUnder(full);
    return qfiles::DeleteTree(full) ? QR_OK : QR_DELETE;
}

WORD CreateDefaultShortcutFile(BOOL overwrite) {
    CString path;
    WORD err = GetVTXPath(path, VTX_PATH_HOTKEYS);
    if (err == QR_OK && !overwrite) return QR_OK;
    if (err != QR_OK && err != QR_NO_FOLDER) return err;
    if (!qfiles::MakeFolders(path.Left(path.ReverseFind('\\')))) return QR_CREATE_DIR;
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, overwrite ? CREATE_ALWAYS : CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS ? QR_OK : QR_IO;
    CloseHandle(h);
    return QR_OK;
}
