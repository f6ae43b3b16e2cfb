// SQLite connections, statements and transactions for the stores.
#include "qdb.h"

#include <stdlib.h>
#include <string.h>

namespace {

// A lock held by another connection is waited for this long.
const int kBusyTimeoutMs = 15000;

BOOL FileExists(const CString& path) {
    DWORD attr = GetFileAttributesA(path);
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

CString QDb::Utf8Path(const CString& ansiPath) {
    int wide = MultiByteToWideChar(CP_ACP, 0, ansiPath, ansiPath.GetLength(), NULL, 0);
    if (wide <= 0) return CString();
    WCHAR* w = new WCHAR[wide];
    MultiByteToWideChar(CP_ACP, 0, ansiPath, ansiPath.GetLength(), w, wide);
    int n = WideCharToMultiByte(CP_UTF8, 0, w, wide, NULL, 0, NULL, NULL);
    CString out;
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, w, wide, out.GetBuffer(n), n, NULL, NULL);
        out.ReleaseBuffer(n);
    }
    delete[] w;
    return out;
}

WORD QDb::MapError(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return QR_OK;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QR_BUSY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QR_CORRUPT;
    case SQLITE_FULL:
        return QR_DISK_FULL;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
        return QR_OPEN_FAILED;
    case SQLITE_CONSTRAINT:
        return QR_EXISTS;
    case SQLITE_TOOBIG:
        return QR_TOO_LARGE;
    case SQLITE_NOMEM:
        return QR_TOO_LARGE;
    case SQLITE_MISUSE:
    case SQLITE_RANGE:
        return QR_BAD_ARGUMENT;
    default:
        return QR_IO;
    }
}

WORD QDb::Open(const CString& path, BOOL create) {
    Close();
    if (!create && !FileExists(path)) return QR_NOT_FOUND;
    CString utf8 = Utf8Path(path);
    if (utf8.IsEmpty()) return QR_BAD_NAME;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(utf8, &m_db, flags, NULL);
    if (rc != SQLITE_OK) {
        WORD err = MapError(rc);
        Close();
        return err == QR_OK ? QR_OPEN_FAILED : err;
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // A file that is no database shows here, before any store trusts it.
    WORD err = Exec("PRAGMA journal_mode=WAL;");
    if (!err) err = Exec("PRAGMA synchronous=FULL; PRAGMA foreign_keys=OFF; PRAGMA trusted_schema=OFF;");
    if (!err) err = Exec("SELECT count(*) FROM sqlite_master;");
    if (err) Close();
    return err;
}

void QDb::Close() {
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = NULL;
    }
}

WORD QDb::Exec(const char* sql) {
    if (!m_db) return QR_NOT_OPEN;
    return MapError(sqlite3_exec(m_db, sql, NULL, NULL, NULL));
}

QStmt::QStmt(QDb& db, const char* sql) : m_db(db), m_stmt(NULL), m_error(QR_OK) {
    if (!db.Handle()) {
        m_error = QR_NOT_OPEN;
        return;
    }
    int rc = sqlite3_prepare_v2(db.Handle(), sql, -1, &m_stmt, NULL);
    if (rc != SQLITE_OK) Fail(rc);
}

QStmt::~QStmt() {
    if (m_stmt) sqlite3_finalize(m_stmt);
}

void QStmt::Fail(int rc) {
    if (!m_error) m_error = QDb::MapError(rc);
    if (!m_error) m_error = QR_IO;
}

QStmt& QStmt::Bind(int index, DWORD value) { return BindInt(index, sqlite3_int64(value)); }

QStmt& QStmt::BindInt(int index, sqlite3_int64 value) {
    if (m_stmt && !m_error) {
        int rc = sqlite3_bind_int64(m_stmt, index, value);
        if (rc != SQLITE_OK) Fail(rc);
    }
    return *this;
}

QStmt& QStmt::BindText(int index, LPCSTR text) {
    if (!text) text = "";
    return BindBlob(index, text, DWORD(strlen(text)));
}

QStmt& QStmt::BindText(int index, const CString& text) {
    return BindBlob(index, (LPCSTR)text, DWORD(text.GetLength()));
}

QStmt& QStmt::BindBlob(int index, const void* data, DWORD size) {
    if (m_stmt && !m_error) {
        static const char empty = 0;
        int rc = sqlite3_bind_blob(m_stmt, index, size ? data : &empty, int(size), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK) Fail(rc);
    }
    return *this;
}

QStmt& QStmt::BindNull(int index) {
    if (m_stmt && !m_error) {
        int rc = sqlite3_bind_null(m_stmt, index);
        if (rc != SQLITE_OK) Fail(rc);
    }
    return *this;
}

BOOL QStmt::Next() {
    if (!m_stmt || m_error) return FALSE;
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return TRUE;
    if (rc != SQLITE_DONE) Fail(rc);
    return FALSE;
}

WORD QStmt::Run() {
    while (Next()) {
    }
    return m_error;
}

void QStmt::Reset() {
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    m_error = m_stmt ? QR_OK : m_error;
}

CString QStmt::ColText(int col) const {
    const void* p = sqlite3_column_blob(m_stmt, col);
    int n = sqlite3_column_bytes(m_stmt, col);
    if (!p || n <= 0) return CString();
    // A stored text is cut at an inner NUL, as a C string would be.
    const char* c = static_cast<const char*>(p);
    const void* nul = memchr(c, 0, size_t(n));
    if (nul) n = int(static_cast<const char*>(nul) - c);
    return CString(c, n);
}

BYTE* QStmt::ColBlobCopy(int col, DWORD* size) const {
    const void* p = sqlite3_column_blob(m_stmt, col);
    int n = sqlite3_column_bytes(m_stmt, col);
    if (size) *size = 0;
    if (!p || n <= 0) return NULL;
    BYTE* out = static_cast<BYTE*>(malloc(size_t(n)));
    if (!out) return NULL;
    memcpy(out, p, size_t(n));
    if (size) *size = DWORD(n);
    return out;
}

QTxn::QTxn(QDb& db) : m_db(db), m_error(QR_OK), m_open(FALSE) {
    m_error = db.Exec("BEGIN IMMEDIATE;");
    m_open = m_error == QR_OK;
}

QTxn::~QTxn() {
    if (m_open) m_db.Exec("ROLLBACK;");
}

WORD QTxn::Commit() {
    if (!m_open) return m_error ? m_error : QR_IO;
    m_error = m_db.Exec("COMMIT;");
    if (m_error) {
        m_db.Exec("ROLLBACK;");
    }
    m_open = FALSE;
    return m_error;
}
