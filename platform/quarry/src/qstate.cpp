// Process-wide state and the account database with its tables.
#include "qstate.h"

#include <stdarg.h>

#include "qfiles.h"
#include "user_rows.h"

namespace {

// Version of the account tables; a database of a later version is not touched.
const int kAccountSchemaVersion = 1;
const char kAccountFile[] = "Account.db";

CString AccountSchema() {
    CString user = UserColumns();
    CString userCols;
    // Every text column holds raw bytes; numbers default to 0.
    for (int i = 0, start = 0; i <= user.GetLength(); ++i) {
        if (i == user.GetLength() || user[i] == ',') {
            CString col = user.Mid(start, i - start);
            userCols += col;
            userCols += (col == "filter_nc" || col == "gender" || col == "filtered") ? " INTEGER NOT NULL DEFAULT 0,"
                                                                                      : " BLOB,";
            start = i + 1;
        }
    }
    CString sql;
    sql += "CREATE TABLE IF NOT EXISTS groups(pos INTEGER PRIMARY KEY AUTOINCREMENT, name BLOB NOT NULL UNIQUE);";
    sql += "CREATE TABLE IF NOT EXISTS users(uid INTEGER PRIMARY KEY, " + userCols +
           " grp BLOB, in_cl INTEGER NOT NULL DEFAULT 0, cl_seq INTEGER NOT NULL DEFAULT 0,"
           " ab_seq INTEGER NOT NULL DEFAULT 0, props INTEGER NOT NULL DEFAULT 0, marker INTEGER NOT NULL DEFAULT 0);";
    sql += "CREATE TABLE IF NOT EXISTS self(id INTEGER PRIMARY KEY CHECK(id = 1), uid INTEGER NOT NULL, " + userCols +
           " unused INTEGER);";
    sql += "CREATE TABLE IF NOT EXISTS keys(uid INTEGER PRIMARY KEY, key BLOB NOT NULL);";
    sql += "CREATE TABLE IF NOT EXISTS comments(uid INTEGER PRIMARY KEY, text BLOB NOT NULL);";
    sql += "CREATE TABLE IF NOT EXISTS ignore_list(uid INTEGER PRIMARY KEY, seq INTEGER NOT NULL, nick BLOB,"
           " first BLOB, last BLOB, email BLOB);";
    sql += "CREATE TABLE IF NOT EXISTS user_sounds(uid INTEGER NOT NULL, idx INTEGER NOT NULL, file BLOB, name BLOB,"
           " type INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(uid, idx));";
    return sql;
}

}  // namespace

QState& State() {
    static QState state;
    return state;
}

QAccount ActiveAccount() {
    QState& s = State();
    QGuard g(s.lock);
    QAccount a;
    a.uid = s.uid;
    a.server = s.server;
    a.folder = s.accountFolder;
    return a;
}

AccountSession::AccountSession() : m_error(QR_OK) {
    State().dbLock.Enter();
    if (!State().accountDb.IsOpen()) m_error = QR_NOT_OPEN;
}

AccountSession::~AccountSession() { State().dbLock.Leave(); }

WORD OpenAccountDatabase(const CString& folder) {
    QDb& db = State().accountDb;
    db.Close();
    if (!qfiles::MakeFolders(folder)) return QR_CREATE_DIR;
    WORD err = db.Open(qfiles::Join(folder, kAccountFile), TRUE);
    if (err) return err;
    int version = 0;
    {
        QStmt st(db, "PRAGMA user_version;");
        if (st.Next()) version = int(st.ColInt(0));
        if (st.Error()) err = st.Error();
    }
    if (!err && version > kAccountSchemaVersion) err = QR_NEWER_FORMAT;
    if (!err && version < kAccountSchemaVersion) {
        QTxn txn(db);
        err = txn.Error();
        if (!err) err = db.Exec(AccountSchema());
        if (!err) {
            CString v;
            v.Format("PRAGMA user_version=%d;", kAccountSchemaVersion);
            err = db.Exec(v);
        }
        if (!err) err = txn.Commit();
    }
    if (err) db.Close();
    return err;
}

void QuarryLog(const char* fmt, ...) {
    QState& s = State();
    QGuard g(s.lock);
    if (!s.log) return;
    va_list args;
    va_start(args, fmt);
    vfprintf(s.log, fmt, args);
    va_end(args);
    fflush(s.log);
}
