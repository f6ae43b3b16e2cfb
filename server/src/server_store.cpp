#include "server_store.h"

#include <sqlite3.h>
#include <quarry_sdb.h>
#include <sigilon.h>

#include <stdlib.h>

namespace {

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_st(NULL) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_st, NULL) != SQLITE_OK) m_st = NULL;
    }
    ~Statement() { sqlite3_finalize(m_st); }
    bool ok() const { return m_st != NULL; }
    Statement& Int(int i, sqlite3_int64 v) {
        if (m_st) sqlite3_bind_int64(m_st, i, v);
        return *this;
    }
    Statement& Text(int i, const std::string& v) {
        if (m_st) sqlite3_bind_text(m_st, i, v.c_str(), (int)v.size(), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Blob(int i, const std::vector<BYTE>& v) {
        if (m_st) sqlite3_bind_blob(m_st, i, v.data(), (int)v.size(), SQLITE_TRANSIENT);
        return *this;
    }
    int Step() { return m_st ? sqlite3_step(m_st) : SQLITE_ERROR; }
    bool Done() { return Step() == SQLITE_DONE; }
    sqlite3_int64 ColInt(int i) { return sqlite3_column_int64(m_st, i); }
    std::string ColText(int i) {
        const unsigned char* t = sqlite3_column_text(m_st, i);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    }
    std::vector<BYTE> ColBlob(int i) {
        const BYTE* p = static_cast<const BYTE*>(sqlite3_column_blob(m_st, i));
        int n = sqlite3_column_bytes(m_st, i);
        return p && n > 0 ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
    }

private:
    sqlite3_stmt* m_st;
};

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS server_key(id INTEGER PRIMARY KEY CHECK(id = 1), sealed BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS users(uid INTEGER PRIMARY KEY, nick TEXT NOT NULL, public_key BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS records(uid INTEGER PRIMARY KEY, record BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS ignores(owner INTEGER NOT NULL, uid INTEGER NOT NULL, nick TEXT NOT NULL,"
    " first TEXT NOT NULL, last TEXT NOT NULL, email TEXT NOT NULL, PRIMARY KEY(owner, uid));"
    "CREATE TABLE IF NOT EXISTS contacts(owner INTEGER NOT NULL, contact INTEGER NOT NULL,"
    " PRIMARY KEY(owner, contact));"
    "CREATE TABLE IF NOT EXISTS online(uid INTEGER PRIMARY KEY, status INTEGER NOT NULL,"
    " version INTEGER NOT NULL, port INTEGER NOT NULL, since INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS offline_texts(id INTEGER PRIMARY KEY AUTOINCREMENT, recipient INTEGER NOT NULL,"
    " body BLOB NOT NULL);"
    "CREATE INDEX IF NOT EXISTS offline_texts_recipient ON offline_texts(recipient, id);";

}  // namespace

SServerStore::~SServerStore() {
    if (m_db) sqlite3_close(m_db);
}

bool SServerStore::Exec(const char* sql) { return sqlite3_exec(m_db, sql, NULL, NULL, NULL) == SQLITE_OK; }

bool SServerStore::Open(const std::string& folder) {
    std::lock_guard<std::mutex> g(m_lock);
    std::string path = folder + "\\server.db";
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        NULL) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(m_db, 5000);
    // WAL with NORMAL: a commit survives the process; presence changes need no flush each.
    return Exec("PRAGMA journal_mode=WAL;") && Exec("PRAGMA synchronous=NORMAL;") && Exec(kSchema);
}

bool SServerStore::ServerKey(DWORD* handle) {
    std::lock_guard<std::mutex> g(m_lock);
    {
        Statement st(m_db, "SELECT sealed FROM server_key WHERE id = 1");
        if (st.ok() && st.Step() == SQLITE_ROW) {
            std::vector<BYTE> sealed = st.ColBlob(0);
            BYTE* plain = NULL;
            DWORD n = 0;
            if (sealed.empty() || SDB::UnprotectSecret(sealed.data(), (DWORD)sealed.size(), &plain, &n) != 0)
                return false;
            CryptoKey k;
            BOOL ok = SCrypto::SetBlob(&k, plain, n);
            SecureZeroMemory(plain, n);
            free(plain);
            if (!ok || !k.HasPrivate()) return false;
            *handle = k.Detach();
            return true;
        }
    }
    CryptoKey k;
    if (!SCrypto::GenXKey(k)) return false;
    DWORD n = k.GetXLength();
    std::vector<BYTE> blob(n);
    if (n == 0 || k.GetXBlob(blob.data(), n) != n) return false;
    BYTE* sealed = NULL;
    DWORD sealedLength = 0;
    WORD rc = SDB::ProtectSecret(blob.data(), n, &sealed, &sealedLength);
    SecureZeroMemory(blob.data(), blob.size());
    if (rc != 0) return false;
    std::vector<BYTE> stored(sealed, sealed + sealedLength);
    free(sealed);
    Statement ins(m_db, "INSERT INTO server_key(id, sealed) VALUES(1, ?)");
    if (!ins.Blob(1, stored).Done()) return false;
    *handle = k.Detach();
    return true;
}

bool SServerStore::AddUser(DWORD uid, const std::string& nick, const std::vector<BYTE>& publicBlob) {
    std::lock_guard<std::mutex> g(m_lock);
    Statement st(m_db, "INSERT OR REPLACE INTO users(uid, nick, public_key) VALUES(?, ?, ?)");
    return st.Int(1, uid).Text(2, nick).Blob(3, publicBlob).Done();
}

bool SServerStore::HasUser(DWORD uid) {
    std::lock_guard<std::mutex> g(m_lock);
    Statement st(m_db, "SELECT 1 FROM users WHERE uid = ?");
    return st.Int(1, uid).Step() == SQLITE_ROW;
}

std::vector<DWORD> SServerStore::Users() {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<DWORD> out;
    Statement st(m_db, "SELECT uid FROM users ORDER BY uid");
    while (st.Step() == SQLITE_ROW) out.push_back((DWORD)st.ColInt(0));
    return out;
}

bool SServerStore::UserKey(DWORD uid, std::vector<BYTE>& publicBlob) {
    std::lock_guard<std::mutex> g(m_lock);
    Statement st(m_db, "SELECT public_key FROM users WHERE uid = ?");
    if (st.Int(1, uid).Step() != SQLITE_ROW) return false;
    publicBlob = st.ColBlob(0);
    return !publicBlob.empty();
}

std::string SServerStore::Nick(DWORD uid) {
    std::lock_guard<std::mutex> g(m_lock);
    Statement st(m_db, "SELECT nick FROM users WHERE uid = ?");
    return st.Int(1, uid).Step() == SQLITE_ROW ? st.ColText(0) : std::string();
}

bool SServerStore::AddContact(DWORD owner, DWORD contact) {
    std::lock_guard<std::mutex> g(m_lock);
    Statement st(m_db, "INSERT OR IGNORE INTO contacts(owner, contact) VALUES(?, ?)");
    return st.Int(1, owner).Int(2, contact).Done();
}

bool SServerStore::RemoveContact(DWORD owner, DWORD contact) {
    std::lock_guard<std::mutex> g(m_lock);
    Statement st(m_db, "DELETE FROM contacts WHERE owner = ? AND contact = ?");
    return st.Int(1, owner).Int(2, contact).Done() && sqlite3_changes(m_db) > 0;
}

bool SServerStore::Lists(DWORD owner, DWORD contact) {
    std::lock_guard<std::mutex> g(m_lock);
    Statement st(m_db, "SELECT 1 FROM contacts WHERE owner = ? AND contact = ?");
    return st.Int(1, owner).Int(2, contact).Step() == SQLITE_ROW;
}

std::vector<DWORD> SServerStore::Contacts(DWORD owner) {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<DWORD> out;
    Statement st(m_db, "SELECT contact FROM contacts WHERE owner = ? ORDER BY contact");
    st.Int(1, owner);
    while (st.Step() == SQLITE_ROW) out.push_back((DWORD)st.ColInt(0));
    return out;
}

void SServerStore::SetOnline(const SOnlineRow& r) {
    std::lock_guard<std::mutex> g(m_lock);
    Statement st(m_db, "INSERT OR REPLACE INTO online(uid, status, version, port, since) VALUES(?, ?, ?, ?, ?)");
    st.Int(1, r.uid).Int(2, r.status).Int(3, r.version).Int(4, r.port).Int(5, (sqlite3_int64)time(NULL)).Done();
}

void SServerStore::SetOffline(DWORD uid) {
    std::lock_guard<std::mutex> g(m_lock);
    Statement st(m_db, "DELETE FROM online WHERE uid = ?");
    st.Int(1, uid).Done();
}

void SServerStore::ClearOnline() {
    std::lock_guard<std::mutex> g(m_lock);
    Exec("DELETE FROM online");
}

int SServerStore::QueueText(DWORD recipient, const std::vector<BYTE>& body) {
    std::lock_guard<std::mutex> g(m_lock);
    Statement count(m_db, "SELECT COUNT(*) FROM offline_texts WHERE recipient = ?");
    count.Int(1, recipient);
    if (count.Step() != SQLITE_ROW) return TEXT_QUEUE_ERROR;
    if (count.ColInt(0) >= (sqlite3_int64)kMaxQueuedTexts) return TEXT_QUEUE_FULL;
    if (body.size() < 8) return TEXT_QUEUE_ERROR;
    Statement mine(m_db, "SELECT COUNT(*) FROM offline_texts WHERE recipient = ? AND substr(body, 5, 4) = ?");
    mine.Int(1, recipient).Blob(2, std::vector<BYTE>(body.begin() + 4, body.begin() + 8));
    if (mine.Step() != SQLITE_ROW) return TEXT_QUEUE_ERROR;
    if (mine.ColInt(0) >= (sqlite3_int64)kMaxQueuedPerSender) return TEXT_SENDER_QUOTA;
    Statement ins(m_db, "INSERT INTO offline_texts(recipient, body) VALUES(?, ?)");
    return ins.Int(1, recipient).Blob(2, body).Done() ? TEXT_QUEUED : TEXT_QUEUE_ERROR;
}

std::vector<SQueuedText> SServerStore::QueuedTexts(DWORD recipient) {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<SQueuedText> out;
    Statement st(m_db, "SELECT id, body FROM offline_texts WHERE recipient = ? ORDER BY id");
    st.Int(1, recipient);
    while (out.size() < kMaxQueuedTexts && st.Step() == SQLITE_ROW) out.push_back({st.ColInt(0), st.ColBlob(1)});
    return out;
}

void SServerStore::DeleteTextsUpTo(DWORD recipient, long long lastId) {
    std::lock_guard<std::mutex> g(m_lock);
    // One statement, one commit: a commit for each text took longer than its push.
    Statement st(m_db, "DELETE FROM offline_texts WHERE recipient = ? AND id <= ?");
    st.Int(1, recipient).Int(2, lastId).Done();
}

bool SServerStore::Register(DWORD firstUid, const std::string& nick, const std::vector<BYTE>& publicBlob,
                            const std::vector<BYTE>& record, DWORD* uid) {
    std::lock_guard<std::mutex> g(m_lock);
    // One account per key: a request sent again finds its key taken.
    {
        Statement held(m_db, "SELECT 1 FROM users WHERE public_key = ?");
        if (held.Blob(1, publicBlob).Step() == SQLITE_ROW) return false;
    }
    sqlite3_int64 next = firstUid;
    {
        Statement top(m_db, "SELECT MAX(uid) FROM users");
        if (top.Step() == SQLITE_ROW && top.ColInt(0) + 1 > next) next = top.ColInt(0) + 1;
    }
    if (next > 0xFFFFFFFELL) return false;
    if (!Exec("BEGIN")) return false;
    Statement ins(m_db, "INSERT INTO users(uid, nick, public_key) VALUES(?, ?, ?)");
    Statement rec(m_db, "INSERT OR REPLACE INTO records(uid, record) VALUES(?, ?)");
    bool ok = ins.Int(1, next).Text(2, nick).Blob(3, publicBlob).Done() && rec.Int(1, next).Blob(2, record).Done();
    Exec(ok ? "COMMIT" : "ROLLBACK");
    if (ok) *uid = (DWORD)next;
    return ok;
}

bool SServerStore::HasKey(const std::vector<BYTE>& publicBlob) {
    std::lock_guard<std::mutex> g(m_lock);
    Statement st(m_db, "SELECT 1 FROM users WHERE public_key = ?");
    return st.Blob(1, publicBlob).Step() == SQLITE_ROW;
}

bool SServerStore::Record(DWORD uid, std::vector<BYTE>& record) {
    std::lock_guard<std::mutex> g(m_lock);
    Statement st(m_db, "SELECT record FROM records WHERE uid = ?");
    if (st.Int(1, uid).Step() != SQLITE_ROW) return false;
    record = st.ColBlob(0);
    return !record.empty();
}

bool SServerStore::AddIgnore(DWORD owner, const SIgnoreRow& row) {
    std::lock_guard<std::mutex> g(m_lock);
    Statement st(m_db, "INSERT OR REPLACE INTO ignores(owner, uid, nick, first, last, email) VALUES(?, ?, ?, ?, ?, ?)");
    return st.Int(1, owner).Int(2, row.uid).Text(3, row.nick).Text(4, row.first).Text(5, row.last).Text(6, row.email)
        .Done();
}

bool SServerStore::SetRecord(DWORD uid, const std::vector<BYTE>& record) {
    std::lock_guard<std::mutex> g(m_lock);
    Statement st(m_db, "INSERT OR REPLACE INTO records(uid, record) VALUES(?, ?)");
    return st.Int(1, uid).Blob(2, record).Done();
}

bool SServerStore::RemoveIgnore(DWORD owner, DWORD uid) {
    std::lock_guard<std::mutex> g(m_lock);
    Statement st(m_db, "DELETE FROM ignores WHERE owner = ? AND uid = ?");
    return st.Int(1, owner).Int(2, uid).Done() && sqlite3_changes(m_db) > 0;
}

bool SServerStore::Ignores(DWORD owner, DWORD uid) {
    std::lock_guard<std::mutex> g(m_lock);
    Statement st(m_db, "SELECT 1 FROM ignores WHERE owner = ? AND uid = ?");
    return st.Int(1, owner).Int(2, uid).Step() == SQLITE_ROW;
}

std::vector<SIgnoreRow> SServerStore::Ignores(DWORD owner) {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<SIgnoreRow> out;
    Statement st(m_db, "SELECT uid, nick, first, last, email FROM ignores WHERE owner = ? ORDER BY uid");
    st.Int(1, owner);
    while (st.Step() == SQLITE_ROW)
        out.push_back({(DWORD)st.ColInt(0), st.ColText(1), st.ColText(2), st.ColText(3), st.ColText(4)});
    return out;
}
