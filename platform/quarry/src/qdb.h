// A thin layer over SQLite: connections with the durability settings every
// store needs, prepared statements with bound parameters only, and results
// mapped to QuarryResult codes. Texts are bound and read as raw bytes, so
// what is stored reads back byte for byte whatever the code page.
#pragma once

#include <afx.h>
#include <sqlite3.h>

#include "quarry_errors.h"

class QDb {
public:
    QDb() : m_db(NULL) {}
    ~QDb() { Close(); }

    // Opens an existing file (create FALSE: QR_NOT_FOUND when missing) or
    // makes it. Every connection writes ahead to a log that reaches the disk
    // at every commit (a commit that returned is never lost, a kill at any
    // point leaves the file openable), and waits for a lock held by another
    // connection. The log goes when the last connection closes.
    WORD Open(const CString& path, BOOL create);
    void Close();
    BOOL IsOpen() const { return m_db != NULL; }
    sqlite3* Handle() const { return m_db; }

    WORD Exec(const char* sql);
    sqlite3_int64 LastInsertId() const { return sqlite3_last_insert_rowid(m_db); }
    int Changes() const { return sqlite3_changes(m_db); }

    static WORD MapError(int rc);
    static CString Utf8Path(const CString& ansiPath);

private:
    QDb(const QDb&);
    QDb& operator=(const QDb&);
    sqlite3* m_db;
};

class QStmt {
public:
    QStmt(QDb& db, const char* sql);
    ~QStmt();

    WORD Error() const { return m_error; }
    QStmt& Bind(int index, DWORD value);
    QStmt& BindInt(int index, sqlite3_int64 value);
    QStmt& BindText(int index, LPCSTR text);            // raw bytes, NULL as ""
    QStmt& BindText(int index, const CString& text);
    QStmt& BindBlob(int index, const void* data, DWORD size);
    QStmt& BindNull(int index);

    // TRUE while rows come; FALSE at the end or on an error (see Error).
    BOOL Next();
    // Runs a statement that returns no rows.
    WORD Run();
    void Reset();

    DWORD ColDword(int col) const { return DWORD(sqlite3_column_int64(m_stmt, col)); }
    sqlite3_int64 ColInt(int col) const { return sqlite3_column_int64(m_stmt, col); }
    BOOL ColIsNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
    CString ColText(int col) const;
    DWORD ColBytes(int col) const { return DWORD(sqlite3_column_bytes(m_stmt, col)); }
    const void* ColBlob(int col) const { return sqlite3_column_blob(m_stmt, col); }
    // A malloc'ed copy of a blob column (NULL for an empty one).
    BYTE* ColBlobCopy(int col, DWORD* size) const;

private:
    QStmt(const QStmt&);
    QStmt& operator=(const QStmt&);
    void Fail(int rc);
    QDb& m_db;
    sqlite3_stmt* m_stmt;
    WORD m_error;
};

// A write transaction, taken at once (so two writers never deadlock on a
// lock upgrade); rolled back unless committed.
class QTxn {
public:
    explicit QTxn(QDb& db);
    ~QTxn();
    WORD Error() const { return m_error; }
    WORD Commit();

private:
    QDb& m_db;
    WORD m_error;
    BOOL m_open;
};
