// History and outbox file pairs: names, opening with the data file attached,
// tables, removal.
#include "history_files.h"

#include <stdlib.h>
#include <string.h>

#include "qfiles.h"

namespace {

struct KindFiles {
    WORD kind;
    const char* index;
    const char* data;
};

// The names history export and import check, index and data per kind.
const KindFiles kKindFiles[] = {
    {12, "hMesg.hdb", "hMesgData.hdb"},        {31, "hChat.hdb", "hChatData.hdb"},
    {33, "hFile.hdb", "hFileData.hdb"},        {39, "hVoice.hdb", "hVoiceData.hdb"},
    {48, "hTranacMsg.hdb", "hTranacDataMsg.hdb"}, {43, "hVoiceMsg.hdb", "hVoiceMsgData.hdb"},
    {62, "hMulti.hdb", "hMultiData.hdb"},
};

const int kHistorySchemaVersion = 1;

// What a crash can leave beside a database file.
const char* const kLeftovers[] = {"-journal", "-wal", "-shm"};

void RemoveLeftovers(const CString& file) {
    for (const char* suffix : kLeftovers) qfiles::RemoveFile(file + suffix);
    // Super-journals of commits that covered both files of the pair.
    CString folder = file.Left(file.ReverseFind('\\'));
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(file + "-mj*", &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        qfiles::RemoveFile(qfiles::Join(folder, fd.cFileName));
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

}  // namespace

const WORD kStoredKinds[7] = {12, 31, 33, 39, 43, 48, 62};

const char kItemColumns[] =
    "i.id, i.uid, i.kind, i.name, i.description, i.state, i.checked, i.outgoing, i.time, i.size, i.sealed,"
    " i.nick, i.mode, i.year, i.month, i.weekday, i.day, i.hour, i.minute, i.only_online, i.minimized";

WORD StoredKind(WORD kind) {
    if (kind == 7) return 12;
    for (const KindFiles& k : kKindFiles)
        if (k.kind == kind) return kind;
    return 0;
}

BOOL KindFileNames(WORD kind, const char** index, const char** data) {
    WORD stored = StoredKind(kind);
    for (const KindFiles& k : kKindFiles) {
        if (k.kind == stored) {
            if (index) *index = k.index;
            if (data) *data = k.data;
            return TRUE;
        }
    }
    return FALSE;
}

CString HOFiles::IndexPath(const CString& folder, WORD kind) {
    const char* name = NULL;
    return KindFileNames(kind, &name, NULL) ? qfiles::Join(folder, name) : CString();
}

CString HOFiles::DataPath(const CString& folder, WORD kind) {
    const char* name = NULL;
    return KindFileNames(kind, NULL, &name) ? qfiles::Join(folder, name) : CString();
}

BOOL HOFiles::AnyExists(const CString& folder, WORD kind) {
    return qfiles::FileExists(IndexPath(folder, kind)) || qfiles::FileExists(DataPath(folder, kind));
}

WORD HOFiles::Open(const CString& folder, WORD kind, BOOL create) {
    Close();
    CString index = IndexPath(folder, kind), data = DataPath(folder, kind);
    if (index.IsEmpty()) return QR_BAD_KIND;
    if (!create && !qfiles::FileExists(index)) return QR_OK;
    if (create && !qfiles::MakeFolders(folder)) return QR_CREATE_DIR;
    WORD err = m_index.Open(index, create);
    if (err == QR_NOT_FOUND) return QR_OK;
    if (err) return err;
    int version = 0;
    {
        QStmt st(m_index, "PRAGMA user_version;");
        if (st.Next()) version = int(st.ColInt(0));
        if (st.Error()) err = st.Error();
    }
    if (!err && version > kHistorySchemaVersion) err = QR_NEWER_FORMAT;
    if (!err && version < kHistorySchemaVersion) {
        // A file made but never given its tables holds nothing.
        if (!create) {
            Close();
            return QR_OK;
        }
        err = MakeIndexTables();
    }
    if (!err && (create || qfiles::FileExists(data))) {
        err = m_data.Open(data, create);
        if (!err) err = MakeDataTable();
        if (err == QR_NOT_FOUND) err = QR_OK;
        m_hasData = !err && m_data.IsOpen();
    }
    if (err) {
        Close();
        return err;
    }
    m_exists = TRUE;
    return QR_OK;
}

void HOFiles::Close() {
    m_data.Close();
    m_index.Close();
    m_exists = FALSE;
    m_hasData = FALSE;
}

WORD HOFiles::MakeIndexTables() {
    QTxn txn(m_index);
    if (txn.Error()) return txn.Error();
    WORD err = m_index.Exec(
        "CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY AUTOINCREMENT, uid INTEGER NOT NULL,"
        " kind INTEGER NOT NULL, name BLOB, description BLOB, state INTEGER NOT NULL DEFAULT 0,"
        " checked INTEGER NOT NULL DEFAULT 1, outgoing INTEGER NOT NULL DEFAULT 0, time INTEGER NOT NULL DEFAULT 0,"
        " size INTEGER NOT NULL DEFAULT 0, sealed INTEGER NOT NULL DEFAULT 0, nick BLOB, mode INTEGER NOT NULL"
        " DEFAULT 0, year INTEGER NOT NULL DEFAULT 0, month INTEGER NOT NULL DEFAULT 0, weekday INTEGER NOT NULL"
        " DEFAULT 0, day INTEGER NOT NULL DEFAULT 0, hour INTEGER NOT NULL DEFAULT 0, minute INTEGER NOT NULL"
        " DEFAULT 0, only_online INTEGER NOT NULL DEFAULT 0, minimized INTEGER NOT NULL DEFAULT 0);"
        "CREATE INDEX IF NOT EXISTS items_unseen ON items(uid, time) WHERE checked=0;"
        "CREATE INDEX IF NOT EXISTS items_time ON items(time);");
    if (!err) {
        CString v;
        v.Format("PRAGMA user_version=%d;", kHistorySchemaVersion);
        err = m_index.Exec(v);
    }
    if (!err) err = txn.Commit();
    return err;
}

WORD HOFiles::MakeDataTable() {
    {
        QStmt st(m_data, "SELECT 1 FROM sqlite_master WHERE name='data';");
        if (st.Next()) return QR_OK;
        if (st.Error()) return st.Error();
    }
    return m_data.Exec("CREATE TABLE IF NOT EXISTS data(id INTEGER PRIMARY KEY, bytes BLOB NOT NULL);");
}

WORD HOFiles::RemoveClosed(const CString& folder, WORD kind) {
    CString index = IndexPath(folder, kind), data = DataPath(folder, kind);
    if (index.IsEmpty()) return QR_BAD_KIND;
    // The index goes first: without it the pair reads as empty, whatever
    // happens to the data file afterwards.
    if (!qfiles::RemoveFile(index)) return QR_DELETE;
    RemoveLeftovers(index);
    if (!qfiles::RemoveFile(data)) return QR_DELETE;
    RemoveLeftovers(data);
    return QR_OK;
}

std::vector<UserFolder> ListUserFolders(const CString& historyRoot) {
    std::vector<UserFolder> out;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(qfiles::Join(historyRoot, "*"), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        const char* name = fd.cFileName;
        size_t n = strlen(name);
        if (n == 0 || n > 10 || strspn(name, "0123456789") != n || name[0] == '0') continue;
        unsigned long long uid = strtoull(name, NULL, 10);
        if (uid == 0 || uid > 0xFFFFFFFFull) continue;
        UserFolder f;
        f.path = qfiles::Join(historyRoot, name);
        f.uid = DWORD(uid);
        out.push_back(f);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return out;
}
