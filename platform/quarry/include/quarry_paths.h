// Folders and files of the program and of the active account. Folder paths
// have no trailing backslash.
#pragma once

#include <afx.h>

enum VTXPathKind : DWORD {
    VTX_PATH_ROOT = 0x0000,          // the folder that holds the account folders
    VTX_PATH_RECEIVE_ROOT = 0x0001,  // default folder for received files
    VTX_PATH_HISTORY = 0x0002,       // history root of the account
    VTX_PATH_TEMP = 0x0004,          // temporary files; emptied at every start
    VTX_PATH_ACCOUNT = 0x0008,       // the account's data folder
    VTX_PATH_USER = 0x0010,          // a user's history folder (system senders share "1")
    VTX_PATH_USER_RECEIVE = 0x0020,  // a user's received files
    VTX_PATH_SOUNDS = 0x0040,        // the program's sound folder
    VTX_PATH_PACKAGES = 0x0080,      // transfer packages
    VTX_PATH_LOG = 0x0200,           // the start-up log file
    VTX_PATH_AUTOTEXT = 0x0400,      // the auto-text table file
    VTX_PATH_HOTKEYS = 0x0800,       // the hot-key table file
    VTX_PATH_OWN_PICTURE = 0x1000,   // the own picture file
    VTX_PATH_USER_PICTURE = 0x2000,  // a user's cached picture file
};

// Fills path and returns 0 when the folder or file exists, QR_NO_FOLDER (53)
// when it does not, QR_NOT_OPEN when the kind belongs to an account and none
// is active (path empty), QR_BAD_ARGUMENT for an unknown kind. The third
// argument is not read.
WORD GetVTXPath(CString& path, DWORD kind, DWORD reserved = 0, DWORD uid = 0);

// The data folder of an account: the root folder, "%u %s" of uid and server.
// QR_BAD_NAME when the server text is not a host name or IPv4 address.
WORD GetAccountFolder(CString& path, DWORD uid, LPCSTR server);
BOOL IsValidServerName(LPCSTR server);

// The folder for files received from uid ("Prefs\DownloadPath" when the user
// chose one, else the default), made when missing.
WORD GetFileReceiveFolder(DWORD uid, CString& folder);
WORD GetFileReceiveFolder(CString& folder, DWORD uid);

// The transfer package of a transfer: type 0 working package, 1 kept in the
// outbox, 2 kept with the history; incoming on the receiving side.
CString GetFtpFileName(const GUID& id, int type, BOOL incoming, DWORD uid);
CString GetFtpFileName(const BYTE id[16], int type, BOOL incoming, DWORD uid);

// Makes every missing level of the path (with lastIsFile, of its folder).
WORD CreateDir(LPCSTR path, BOOL lastIsFile = FALSE);
// Deletes a folder with everything in it; only folders inside the root
// folder, never the root itself. QR_NO_FOLDER when it does not exist.
WORD DeleteDir(LPCSTR path);

// The hot-key table file, empty, when it is missing (or always, with overwrite).
WORD CreateDefaultShortcutFile(BOOL overwrite);
