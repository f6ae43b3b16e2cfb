// Start-up and shut-down of the database and the active account.
#include "quarry_sdb.h"

#include <tessel.h>

#include "history_pool.h"
#include "qfiles.h"
#include "qpaths.h"
#include "qreg.h"
#include "qstate.h"
#include "quarry_paths.h"

// Makes (uid, server) the active account and opens its database; used by
// Init and by RegisterUser.
WORD ActivateQuarryAccount(DWORD uid, const CString& server) {
    QState& s = State();
    CString folder = qpaths::AccountFolder(uid, server);
    if (folder.IsEmpty()) return QR_BAD_NAME;
    CloseAllPairs();
    WORD err;
    {
        QGuard db(s.dbLock);
        err = OpenAccountDatabase(folder);
    }
    QGuard g(s.lock);
    if (err) {
        s.uid = 0;
        s.server.Empty();
        s.accountFolder.Empty();
        return err;
    }
    s.uid = uid;
    s.server = server;
    s.accountFolder = folder;
    return QR_OK;
}

WORD SDB::Init(FILE* log) {
    QState& s = State();
    {
        QGuard g(s.lock);
        s.log = log;
    }
    DWORD uid = 0;
    CString server;
    if (!qreg::ReadDword("", "ActiveUser", uid) || uid == 0 || !qreg::ReadString("", "ServerIP", server)) {
        QuarryLog("\n Quarry: no account yet");
        Down();
        return QR_NO_ACCOUNT;
    }
    WORD err = ActivateQuarryAccount(uid, server);
    if (err) {
        QuarryLog("\n Quarry: the database of %lu could not be opened (%u)", (unsigned long)uid, err);
        return err;
    }
    QAccount a = ActiveAccount();
    qreg::WriteString("", "dbPath", a.folder);
    RecoverHistoryFiles(a.folder);
    QuarryLog("\n Quarry: %s", (LPCSTR)a.folder);
    return QR_OK;
}

void SDB::Down() {
    CloseAllPairs();
    QState& s = State();
    {
        QGuard db(s.dbLock);
        s.accountDb.Close();
    }
    QGuard g(s.lock);
    s.uid = 0;
    s.server.Empty();
    s.accountFolder.Empty();
    s.log = NULL;
}

DWORD SDB::GetActiveUser() {
    QState& s = State();
    QGuard g(s.lock);
    return s.uid;
}

BOOL SDB::IsOpen() { return GetActiveUser() != 0; }

void SDB::SetHostPaths(LPCSTR rootFolder, LPCSTR registryBase) {
    QState& s = State();
    QGuard g(s.lock);
    s.rootOverride = rootFolder ? qfiles::FullPath(rootFolder) : CString();
    s.registryOverride = registryBase ? registryBase : "";
}

CString SDB::GetRootFolder() {
    QState& s = State();
    {
        QGuard g(s.lock);
        if (!s.rootOverride.IsEmpty()) return s.rootOverride;
    }
    return qfiles::ModuleFolder();
}

CString SDB::GetRegistryBase() {
    QState& s = State();
    {
        QGuard g(s.lock);
        if (!s.registryOverride.IsEmpty()) return s.registryOverride;
    }
    return GetRegFullPath(1);
}

void SDB::SetKeyFactory(SDBKeyFactory factory) {
    QState& s = State();
    QGuard g(s.lock);
    s.keyFactory = factory;
}

SDBKeyFactory SDB::GetKeyFactory() {
    QState& s = State();
    QGuard g(s.lock);
    return s.keyFactory;
}
