/*
 * Serves a per-user file archive with folders, resumable uploads, downloads and sharing lists,
 * keeping the records in SQLite and the contents as files beside it. ServeArchive passes a request
 * under one lock to SArchive::Serve, whose first body byte picks the handler; a handler returns a
 * status and writes reply fields that are sent only with status 0. Uploads are rows and outlast
 * the process, while downloads are entries in memory tied to a session. A file treated as cold is
 * first refused, and a notifier thread later tells the user that it can be fetched or that
 * fetching failed.
 */
#include "archive_service.h"

#include <sqlite3.h>
#include <stdio.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "wire/archive_format.h"
#include "client_conn.h"
#include "event_line.h"
#include "event_log.h"
#include "hub.h"
#include "wire/packet_format.h"

using packet::Reader;
using packet::Writer;

namespace {

// These three statuses carry their meaning to the client: no access or no such object of yours,
// the file is gone, and the file is in cold storage, so wait for the notice.
const WORD kDenied = archive::STATUS_DENIED;
const WORD kDeleted = archive::STATUS_FILE_DELETED;
const WORD kCold = archive::STATUS_COLD;
// What one reply may hold after the packet's header and before its tag.
const size_t kMaxReply = archive::kMaxPacket - archive::kPacketOverhead;
// Bytes per unit of the quota option: a setting of 2 allows 2048000 bytes.
const uint64_t kQuotaUnit = 1024000;
// Marks download handles. Upload handles are row numbers from the database, so this bit tells the
// two kinds apart when a client sends one back.
const DWORD kDownloadHandleBit = 0x80000000u;
// Open transfers per user: unfinished uploads (each may hold up to the free
// space on disk) and downloads.
const int kMaxUploads = 16;
const int kMaxDownloads = 16;

// Wraps one prepared SQL statement. If preparing fails the pointer stays NULL, the binds do
// nothing and Row and Done return false, so callers need to check only the last step. Parameters
// count from 1, columns from 0, and columns may be read only after Row returned true.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_st(NULL) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_st, NULL) != SQLITE_OK) m_st = NULL;
    }
    ~Statement() { sqlite3_finalize(m_st); }
    Statement& Int(int i, sqlite3_int64 v) {
        if (m_st) sqlite3_bind_int64(m_st, i, v);
        return *this;
    }
    Statement& Text(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before the
        // statement runs.
        if (m_st) sqlite3_bind_text(m_st, i, v.c_str(), (int)v.size(), SQLITE_TRANSIENT);
        return *this;
    }
    bool Row() { return m_st && sqlite3_step(m_st) == SQLITE_ROW; }
    // For statements without result rows. False covers a constraint violation as well, such as a
    // second file under the same owner and storage name.
    bool Done() { return m_st && sqlite3_step(m_st) == SQLITE_DONE; }
    sqlite3_int64 ColInt(int i) { return sqlite3_column_int64(m_st, i); }
    std::string ColText(int i) {
        const unsigned char* t = sqlite3_column_text(m_st, i);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    }

private:
    sqlite3_stmt* m_st;
};

// A storage name is unique per owner and serves as the client's key to a file; the name column is
// just the shown text. Folder 0 is the root and has no row. AUTOINCREMENT keeps the number of a
// deleted row from being given out again, which matters because disk files are named after these
// numbers.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS arc_folders(id INTEGER PRIMARY KEY AUTOINCREMENT, owner INTEGER NOT NULL,"
    " parent INTEGER NOT NULL, name TEXT NOT NULL, created INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS arc_files(id INTEGER PRIMARY KEY AUTOINCREMENT, owner INTEGER NOT NULL,"
    " folder INTEGER NOT NULL, storage TEXT NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL,"
    " stored INTEGER NOT NULL, UNIQUE(owner, storage));"
    "CREATE TABLE IF NOT EXISTS arc_uploads(handle INTEGER PRIMARY KEY AUTOINCREMENT, owner INTEGER NOT NULL,"
    " storage TEXT NOT NULL, size INTEGER NOT NULL, received INTEGER NOT NULL, UNIQUE(owner, storage));"
    "CREATE TABLE IF NOT EXISTS arc_sharing(owner INTEGER NOT NULL, viewer INTEGER NOT NULL,"
    " PRIMARY KEY(owner, viewer));";

// Refuses empty text, text over max bytes and control characters. The unsigned loop variable lets
// bytes from 0x80 up pass; as signed values they would fall below 0x20.
bool ValidText(const std::string& s, size_t max) {
    if (s.empty() || s.size() > max) return false;
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// A text item as the client's stream writes it: u32 length, bytes, NUL.
bool ReadText(Reader& r, uint32_t limit, std::string* out) {
    // One more byte than n must be left, for the NUL. The sum is formed as size_t, and n is held
    // to the limit before anything is copied.
    uint32_t n = 0;
    if (!r.u32(&n) || n > limit || r.left() < (size_t)n + 1) return false;
    out->assign(reinterpret_cast<const char*>(r.here()), n);
    uint8_t nul = 1;
    // A NUL inside the text is refused as well, because ColText would later read the stored value
    // only up to it.
    return r.skip(n) && r.u8(&nul) && nul == 0 && out->find('\0') == std::string::npos;
}

// The length leaves out the closing NUL, so "abc" takes 4 + 3 + 1 = 8 bytes. The reply size sums
// in SArchive count on this layout.
void PutText(Writer& w, const std::string& s) {
    w.u32((uint32_t)s.size());
    w.bytes(s.data(), s.size());
    w.u8(0);
}

// A download lives in the session that opened it, while its reader may
// read the file's owner's archive, and until it lies idle too long.
struct SDownload {
    DWORD owner;       // the asker who opened it
    // Only compared, never followed, so it tells sessions apart without keeping one alive.
    // SessionEnded has to remove the entry before another session can get the same address.
    const void* session;
    DWORD fileOwner;
    long long fileId;
    DWORD size;
    DWORD lastUse;     // GetTickCount
};

// One message for the notifier: flag 1 says that the file is now warm, flag 0 that fetching it
// failed. The storage name is copied, so the notice does not depend on the row still being there.
struct SNotice {
    DWORD due;         // GetTickCount
    DWORD uid;
    std::string storage;
    long long fileId;
    BYTE flag;
};

// Its state is guarded by m_Lock, which the callers of Serve and SessionEnded take; the methods do
// not take it themselves. Only the notice queue has a lock of its own.
class SArchive {
public:
    SArchive(SHub& hub) : m_Hub(hub), m_db(NULL), m_NextDownload(1) {}

    bool Open() {
        const std::string& data = m_Hub.Options().data;
        m_Folder = data + "\\archive";
        // The result is not looked at, because the call also fails when the folder is there
        // already, which is the usual case after the first start.
        CreateDirectoryA(m_Folder.c_str(), NULL);
        std::string path = data + "\\archive.db";
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            NULL) != SQLITE_OK)
            return false;
        // Waits up to 5 seconds for another connection's lock before a statement fails.
        sqlite3_busy_timeout(m_db, 5000);
        return Exec("PRAGMA journal_mode=WAL;") && Exec("PRAGMA synchronous=NORMAL;") && Exec(kSchema);
    }

    WORD Serve(DWORD asker, const void* session, const BYTE* body, size_t n, Writer& w, BYTE* kind);
    // The session's downloads end with it.
    void SessionEnded(const void* session);

private:
    bool Exec(const char* sql) { return sqlite3_exec(m_db, sql, NULL, NULL, NULL) == SQLITE_OK; }
    // Paths are built from database numbers alone. The client's names live in the tables and do
    // not become part of a path.
    std::string FilePath(long long id) const { return m_Folder + "\\f" + std::to_string(id) + ".bin"; }
    std::string PartPath(long long handle) const { return m_Folder + "\\u" + std::to_string(handle) + ".part"; }

    // Asks the table at each call, so a change of the sharing list counts from the next request
    // on. Everyone may read his own archive.
    bool MayRead(DWORD asker, DWORD owner) {
        if (asker == owner) return true;
        Statement st(m_db, "SELECT 1 FROM arc_sharing WHERE owner = ? AND viewer = ?");
        return st.Int(1, owner).Int(2, asker).Row();
    }
    // The root, 0, has no row and belongs to every owner. Checking owner and id together keeps one
    // user from naming another's folder.
    bool OwnFolder(DWORD owner, DWORD folder) {
        if (folder == 0) return true;
        Statement st(m_db, "SELECT 1 FROM arc_folders WHERE owner = ? AND id = ?");
        return st.Int(1, owner).Int(2, folder).Row();
    }
    // Counts stored files only. Unfinished uploads are left out, so several of them can together
    // exceed the quota, and CommitUpload therefore checks the space again.
    uint64_t Used(DWORD owner) {
        Statement st(m_db, "SELECT COALESCE(SUM(size), 0) FROM arc_files WHERE owner = ?");
        return st.Int(1, owner).Row() ? (uint64_t)st.ColInt(0) : 0;
    }
    uint64_t Free(DWORD owner) {
        uint64_t quota = (uint64_t)m_Hub.Options().archiveQuota * kQuotaUnit, used = Used(owner);
        // The comparison comes first because the difference is unsigned: with a quota set below
        // what is already stored it would wrap to a huge value.
        return used >= quota ? 0 : quota - used;
    }
    // Reply fields have 32 bits; larger sums are sent as the highest value instead of losing their
    // upper part.
    static DWORD Clamp(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : (DWORD)v; }
    // The bytes the kind-1 reply of owner's tree takes, and kind 5's of a folder.
    size_t TreeReplyBytes(DWORD owner) {
        // The 17 is the fixed part of one record: id, parent, created and text length at 4 bytes
        // each, plus the NUL. The cast to BLOB makes LENGTH count bytes, not characters. With the
        // status (2) and three head fields (12), one folder named "Docs" gives 2 + 12 + 17 + 4 =
        // 35.
        Statement st(m_db, "SELECT COALESCE(SUM(LENGTH(CAST(name AS BLOB)) + 17), 0) FROM arc_folders WHERE owner = ?");
        return 2 + 12 + (st.Int(1, owner).Row() ? (size_t)st.ColInt(0) : 0);
    }
    size_t FolderReplyBytes(DWORD owner, DWORD folder) {
        // The 18 is the fixed part of one file record: two texts at 5 bytes each for length and
        // NUL, then size and stored time at 4 each. In front of the records stand the status and
        // the count.
        Statement st(m_db,
                     "SELECT COALESCE(SUM(LENGTH(CAST(name AS BLOB)) + LENGTH(CAST(storage AS BLOB)) + 18), 0)"
                     " FROM arc_files WHERE owner = ? AND folder = ?");
        return 2 + 4 + (st.Int(1, owner).Int(2, folder).Row() ? (size_t)st.ColInt(0) : 0);
    }
    // Removes the record and then the content. A download still open keeps its entry and gets the
    // deleted status at its next chunk, when the file cannot be opened.
    void DeleteFileRow(long long id) {
        Statement st(m_db, "DELETE FROM arc_files WHERE id = ?");
        st.Int(1, id).Done();
        ::DeleteFileA(FilePath(id).c_str());
    }
    // Drops the upload's row and its part file together, so the storage name is free again and the
    // upload no longer counts towards kMaxUploads.
    void DeleteUpload(long long handle) {
        Statement st(m_db, "DELETE FROM arc_uploads WHERE handle = ?");
        st.Int(1, handle).Done();
        ::DeleteFileA(PartPath(handle).c_str());
    }
    // The outputs are written only when the file is found. The owner is part of the search, so the
    // same storage name with two users means two files.
    bool FindFile(DWORD owner, const std::string& storage, long long* id, DWORD* size, std::string* name = NULL) {
        Statement st(m_db, "SELECT id, size, name FROM arc_files WHERE owner = ? AND storage = ?");
        if (!st.Int(1, owner).Text(2, storage).Row()) return false;
        *id = st.ColInt(0);
        *size = (DWORD)st.ColInt(1);
        if (name) *name = st.ColText(2);
        return true;
    }

    WORD GetFolders(DWORD asker, Reader& r, Writer& w);
    WORD NewFolder(DWORD asker, Reader& r, Writer& w);
    WORD DeleteFolder(DWORD asker, Reader& r, Writer& w);
    WORD RenameFolder(DWORD asker, Reader& r);
    WORD GetFiles(DWORD asker, Reader& r, Writer& w);
    WORD BeginUpload(DWORD asker, Reader& r, Writer& w);
    WORD BeginDownload(DWORD asker, const void* session, Reader& r, Writer& w);
    WORD EndTransfer(DWORD asker, Reader& r);
    WORD UploadChunk(DWORD asker, Reader& r);
    WORD DownloadChunk(DWORD asker, const void* session, Reader& r, Writer& w);
    // Drops the downloads that lay idle past the limit, or whose reader may
    // no longer read the owner's archive.
    void DropDownloads(const char* why, const std::function<bool(const SDownload&)>& drop);
    WORD CommitUpload(DWORD asker, Reader& r, Writer& w);
    WORD RenameFile(DWORD asker, Reader& r);
    WORD RemoveFile(DWORD asker, Reader& r);
    WORD SetSharing(DWORD asker, Reader& r);
    WORD ListSharing(DWORD asker, Reader& r, Writer& w, bool mine);

    void QueueNotice(const SNotice& n);
    void NotifierRun();

    SHub& m_Hub;
    sqlite3* m_db;
    std::string m_Folder;
    // Keyed by handle and held in memory alone, so downloads end with the process, whereas uploads
    // stay in the database.
    std::map<DWORD, SDownload> m_Downloads;
    DWORD m_NextDownload;
    // Files taken out of cold storage by a notice (flag 1), and those waiting for one.
    std::set<long long> m_Warm, m_Fetching;

    // Guards the notice queue only. BeginDownload takes it while m_Lock is held, so no thread may
    // wait for m_Lock while holding this one, or the two could block each other.
    std::mutex m_NoticeLock;
    std::condition_variable m_NoticeWake;
    std::deque<SNotice> m_Notices;
    std::unique_ptr<std::thread> m_Notifier;

public:
    // Public because ServeArchive and ArchiveSessionEnded take it around their calls. The notifier
    // takes it too, when it moves a file to the warm set.
    std::mutex m_Lock;   // one request at a time
};

// Idle downloads are swept at the start of each request, whoever sends it. There is no timer, so
// an idle one stays until the next request arrives.
WORD SArchive::Serve(DWORD asker, const void* session, const BYTE* body, size_t n, Writer& w, BYTE* kind) {
    const DWORD now = GetTickCount(), idle = m_Hub.Options().archiveIdleMs;
    // Unsigned subtraction survives the wrap of the tick counter: with lastUse at 0xFFFFFFF0 and
    // now at 0x10 the difference is 0x20, or 32 ms.
    DropDownloads("idle", [&](const SDownload& d) { return now - d.lastUse > idle; });
    Reader r(body, n);
    if (!r.u8(kind)) return ARCHIVE_INVALID;
    WORD result;
    switch (*kind) {
    case archive::KIND_GET_FOLDERS: result = GetFolders(asker, r, w); break;
    case archive::KIND_NEW_FOLDER: result = NewFolder(asker, r, w); break;
    case archive::KIND_DELETE_FOLDER: result = DeleteFolder(asker, r, w); break;
    case archive::KIND_RENAME_FOLDER: result = RenameFolder(asker, r); break;
    case archive::KIND_GET_FILES: result = GetFiles(asker, r, w); break;
    case archive::KIND_BEGIN_UPLOAD: result = BeginUpload(asker, r, w); break;
    case archive::KIND_BEGIN_DOWNLOAD: result = BeginDownload(asker, session, r, w); break;
    case archive::KIND_END_TRANSFER: result = EndTransfer(asker, r); break;
    case archive::KIND_UPLOAD_CHUNK: result = UploadChunk(asker, r); break;
    case archive::KIND_DOWNLOAD_CHUNK: result = DownloadChunk(asker, session, r, w); break;
    case archive::KIND_COMMIT_UPLOAD: result = CommitUpload(asker, r, w); break;
    case archive::KIND_RENAME_FILE: result = RenameFile(asker, r); break;
    case archive::KIND_DELETE_FILE: result = RemoveFile(asker, r); break;
    case archive::KIND_SET_SHARING: result = SetSharing(asker, r); break;
    case archive::KIND_GET_SHARING: result = ListSharing(asker, r, w, true); break;
    case archive::KIND_SHARED_WITH_ME: result = ListSharing(asker, r, w, false); break;
    default: result = ARCHIVE_INVALID; break;
    }
    return result;
}

// Sends one owner's complete tree in one reply. NewFolder and RenameFolder refuse what would push
// it over kMaxReply, which is why no size check is needed at this point.
WORD SArchive::GetFolders(DWORD asker, Reader& r, Writer& w) {
    uint32_t owner = 0;
    // Bytes left over make a request invalid, here as in the other handlers; a body has to match
    // its kind exactly.
    if (!r.u32(&owner) || r.left() != 0) return ARCHIVE_INVALID;
    if (!MayRead(asker, owner)) return kDenied;
    Statement st(m_db, "SELECT id, parent, created, name FROM arc_folders WHERE owner = ? ORDER BY id");
    st.Int(1, owner);
    // The count goes out before the records but is known only after the query, so the records are
    // collected apart.
    std::vector<BYTE> records;
    Writer rw(records);
    uint32_t count = 0;
    while (st.Row()) {
        rw.u32((uint32_t)st.ColInt(0));
        rw.u32((uint32_t)st.ColInt(1));
        rw.u32((uint32_t)st.ColInt(2));
        PutText(rw, st.ColText(3));
        ++count;
    }
    w.u32(m_Hub.Options().archiveQuota);
    w.u32(Clamp(Used(owner)));
    w.u32(count);
    w.bytes(records.data(), records.size());
    return 0;
}

WORD SArchive::NewFolder(DWORD asker, Reader& r, Writer& w) {
    uint32_t parent = 0;
    std::string name;
    if (!r.u32(&parent) || !ReadText(r, archive::kMaxName, &name) || r.left() != 0) return ARCHIVE_INVALID;
    // A new folder may be placed only under the asker's own folder or the root, even if he can
    // read other archives.
    if (!OwnFolder(asker, parent)) return kDenied;
    if (!ValidText(name, archive::kMaxName)) return ARCHIVE_INVALID;
    // The tree goes in one reply; a folder that would not fit is not made.
    if (TreeReplyBytes(asker) + 17 + name.size() > kMaxReply) return ARCHIVE_FULL;
    DWORD now = (DWORD)time(NULL);
    Statement st(m_db, "INSERT INTO arc_folders(owner, parent, name, created) VALUES(?, ?, ?, ?)");
    if (!st.Int(1, asker).Int(2, parent).Text(3, name).Int(4, now).Done()) return ARCHIVE_FAILED;
    // The last row id belongs to the connection, so it is this insert's only because m_Lock keeps
    // other requests out in between.
    w.u32((uint32_t)sqlite3_last_insert_rowid(m_db));
    w.u32(now);
    return 0;
}

WORD SArchive::DeleteFolder(DWORD asker, Reader& r, Writer& w) {
    uint32_t folder = 0;
    if (!r.u32(&folder) || r.left() != 0) return ARCHIVE_INVALID;
    // The root cannot be deleted: it has no row, and its number stands for the top of the tree.
    if (folder == 0 || !OwnFolder(asker, folder)) return kDenied;
    // The folder and everything below it.
    std::vector<long long> todo{folder}, all;
    // All numbers are gathered before anything is deleted. A folder's parent is set when it is
    // made and no request changes it, so the tree has no loops and the walk ends.
    while (!todo.empty()) {
        long long f = todo.back();
        todo.pop_back();
        all.push_back(f);
        Statement st(m_db, "SELECT id FROM arc_folders WHERE owner = ? AND parent = ?");
        st.Int(1, asker).Int(2, f);
        while (st.Row()) todo.push_back(st.ColInt(0));
    }
    // One transaction makes the rows disappear together and saves a commit per row. The disk files
    // removed by DeleteFileRow are not part of it.
    Exec("BEGIN");
    for (long long f : all) {
        // The ids are read out completely and the query is closed before the rows it ran over are
        // deleted.
        std::vector<long long> files;
        {
            Statement st(m_db, "SELECT id FROM arc_files WHERE owner = ? AND folder = ?");
            st.Int(1, asker).Int(2, f);
            while (st.Row()) files.push_back(st.ColInt(0));
        }
        for (long long id : files) DeleteFileRow(id);
        Statement st(m_db, "DELETE FROM arc_folders WHERE owner = ? AND id = ?");
        st.Int(1, asker).Int(2, f).Done();
    }
    Exec("COMMIT");
    // The reply is the space still used, so the client can update its display without asking for
    // the tree.
    w.u32(Clamp(Used(asker)));
    return 0;
}

// Only the name changes; the folder keeps its number, parent and date, so what is inside does not
// need touching.
WORD SArchive::RenameFolder(DWORD asker, Reader& r) {
    uint32_t folder = 0;
    std::string name;
    if (!r.u32(&folder) || !ReadText(r, archive::kMaxName, &name) || r.left() != 0) return ARCHIVE_INVALID;
    if (folder == 0 || !OwnFolder(asker, folder)) return kDenied;
    if (!ValidText(name, archive::kMaxName)) return ARCHIVE_INVALID;
    std::string old;
    {
        Statement st(m_db, "SELECT name FROM arc_folders WHERE id = ?");
        if (st.Int(1, folder).Row()) old = st.ColText(0);
    }
    // The old name is part of the sum, so taking it off cannot go below 0. From "Docs" to
    // "Documents" a 35-byte tree reply becomes 35 - 4 + 9 = 40.
    if (TreeReplyBytes(asker) - old.size() + name.size() > kMaxReply) return ARCHIVE_FULL;
    Statement st(m_db, "UPDATE arc_folders SET name = ? WHERE owner = ? AND id = ?");
    return st.Text(1, name).Int(2, asker).Int(3, folder).Done() ? 0 : ARCHIVE_FAILED;
}

WORD SArchive::GetFiles(DWORD asker, Reader& r, Writer& w) {
    uint32_t owner = 0, folder = 0;
    if (!r.u32(&owner) || !r.u32(&folder) || r.left() != 0) return ARCHIVE_INVALID;
    // The folder is checked against the archive's owner, not the asker, so a viewer can list
    // shared folders and a number from a third user's tree is refused.
    if (!MayRead(asker, owner) || !OwnFolder(owner, folder)) return kDenied;
    Statement st(m_db, "SELECT name, storage, size, stored FROM arc_files WHERE owner = ? AND folder = ? ORDER BY id");
    st.Int(1, owner).Int(2, folder);
    std::vector<BYTE> records;
    Writer rw(records);
    uint32_t count = 0;
    while (st.Row()) {
        PutText(rw, st.ColText(0));
        PutText(rw, st.ColText(1));
        rw.u32((uint32_t)st.ColInt(2));
        rw.u32((uint32_t)st.ColInt(3));
        ++count;
    }
    w.u32(count);
    w.bytes(records.data(), records.size());
    return 0;
}

// Opens a new upload or resumes an old one. Both replies have the same three fields, handle, chunk
// size and bytes already received, and the client continues at the third.
WORD SArchive::BeginUpload(DWORD asker, Reader& r, Writer& w) {
    uint32_t size = 0;
    std::string storage;
    if (!r.u32(&size) || !ReadText(r, archive::kMaxStorageName, &storage) || r.left() != 0) return ARCHIVE_INVALID;
    if (!ValidText(storage, archive::kMaxStorageName)) return ARCHIVE_INVALID;
    long long id = 0;
    DWORD stored = 0;
    if (FindFile(asker, storage, &id, &stored)) return ARCHIVE_INVALID;   // stored already under that name
    // An early refusal only. The space is not reserved, so CommitUpload tests it again.
    if (size > Free(asker)) return ARCHIVE_FULL;
    const DWORD chunk = m_Hub.Options().archiveChunk;
    {
        // An unfinished upload of the same name and size goes on where it stopped.
        Statement st(m_db, "SELECT handle, size, received FROM arc_uploads WHERE owner = ? AND storage = ?");
        if (st.Int(1, asker).Text(2, storage).Row()) {
            long long handle = st.ColInt(0);
            if ((DWORD)st.ColInt(1) == size) {
                w.u32((uint32_t)handle);
                w.u32(chunk);
                w.u32((uint32_t)st.ColInt(2));
                return 0;
            }
            // The same name with another size is a different content, so the old part is thrown
            // away and a fresh upload starts below.
            DeleteUpload(handle);
        }
    }
    {
        // Checked after the resume above, so a user at the limit can still finish what he began.
        Statement count(m_db, "SELECT COUNT(*) FROM arc_uploads WHERE owner = ?");
        if (!count.Int(1, asker).Row() || count.ColInt(0) >= kMaxUploads) return ARCHIVE_FULL;
    }
    Statement st(m_db, "INSERT INTO arc_uploads(owner, storage, size, received) VALUES(?, ?, ?, 0)");
    if (!st.Int(1, asker).Text(2, storage).Int(3, size).Done()) return ARCHIVE_FAILED;
    long long handle = sqlite3_last_insert_rowid(m_db);
    // UploadChunk opens the file with "r+b", which needs it to exist, so an empty one is made now.
    // If that fails the row goes again, as an upload without its file could take no chunk.
    FILE* f = fopen(PartPath(handle).c_str(), "wb");
    if (f == NULL) {
        DeleteUpload(handle);
        return ARCHIVE_FAILED;
    }
    fclose(f);
    w.u32((uint32_t)handle);
    w.u32(chunk);
    w.u32(0);
    return 0;
}

WORD SArchive::UploadChunk(DWORD asker, Reader& r) {
    uint32_t handle = 0, offset = 0, length = 0;
    if (!r.u32(&handle) || !r.u32(&offset) || !r.u32(&length) || r.left() != length) return ARCHIVE_INVALID;
    Statement st(m_db, "SELECT size, received FROM arc_uploads WHERE owner = ? AND handle = ?");
    // Rows are looked up with the owner, so a handle guessed from another user's upload is denied
    // like an unknown one.
    if ((handle & kDownloadHandleBit) || !st.Int(1, asker).Int(2, handle).Row()) return kDenied;
    // The stored count decides where the next chunk goes. The room left is tested as size -
    // received, which cannot overflow as a sum might: with 900 of 1000 bytes present, a chunk of
    // 200 exceeds the 100 left.
    DWORD size = (DWORD)st.ColInt(0), received = (DWORD)st.ColInt(1);
    // In order, within the announced size, at most one chunk.
    if (offset != received || length == 0 || length > m_Hub.Options().archiveChunk || length > size - received)
        return ARCHIVE_INVALID;
    FILE* f = fopen(PartPath(handle).c_str(), "r+b");
    if (f == NULL) return ARCHIVE_FAILED;
    bool ok = _fseeki64(f, (__int64)offset, SEEK_SET) == 0 && fwrite(r.here(), 1, length, f) == length;
    // Buffered data may reach the disk only at fclose, so its result counts as well. It is called
    // first so that the file is closed even after a failed write.
    ok = fclose(f) == 0 && ok;
    if (!ok) return ARCHIVE_FAILED;
    // The count moves on only after the write succeeded. After a failure the client can send the
    // same offset again, and the bytes there are overwritten.
    Statement up(m_db, "UPDATE arc_uploads SET received = ? WHERE handle = ?");
    return up.Int(1, (sqlite3_int64)received + length).Int(2, handle).Done() ? 0 : ARCHIVE_FAILED;
}

// Turns a complete upload into a stored file. It is found by storage name, not by handle, and the
// request's size has to agree with both the announced and the received size.
WORD SArchive::CommitUpload(DWORD asker, Reader& r, Writer& w) {
    uint32_t folder = 0, size = 0;
    std::string name, storage;
    if (!r.u32(&folder) || !r.u32(&size) || !ReadText(r, archive::kMaxName, &name) ||
        !ReadText(r, archive::kMaxStorageName, &storage) || r.left() != 0)
        return ARCHIVE_INVALID;
    long long handle = 0;
    DWORD upSize = 0, received = 0;
    {
        Statement st(m_db, "SELECT handle, size, received FROM arc_uploads WHERE owner = ? AND storage = ?");
        if (!st.Int(1, asker).Text(2, storage).Row()) return kDenied;
        handle = st.ColInt(0);
        upSize = (DWORD)st.ColInt(1);
        received = (DWORD)st.ColInt(2);
    }
    if (!OwnFolder(asker, folder)) return kDenied;
    // Stored only whole, under a name a listing can carry.
    if (size != upSize || received != upSize || !ValidText(name, archive::kMaxName)) return ARCHIVE_INVALID;
    // Other uploads may have been committed since this one began, so the quota is tested against
    // what is stored now. On refusal the upload stays and can be committed later.
    if (size > Free(asker)) return ARCHIVE_FULL;
    // Listing a folder takes one reply as well, so a file whose record would not fit is refused
    // here, before it is stored.
    if (FolderReplyBytes(asker, folder) + 18 + name.size() + storage.size() > kMaxReply) return ARCHIVE_FULL;
    DWORD now = (DWORD)time(NULL);
    // The insert comes first because its id names the final file. If the insert or the move fails,
    // the rollback leaves the upload row and its part file for another try.
    Exec("BEGIN");
    Statement st(m_db, "INSERT INTO arc_files(owner, folder, storage, name, size, stored) VALUES(?, ?, ?, ?, ?, ?)");
    if (!st.Int(1, asker).Int(2, folder).Text(3, storage).Text(4, name).Int(5, size).Int(6, now).Done()) {
        Exec("ROLLBACK");
        return ARCHIVE_FAILED;
    }
    long long id = sqlite3_last_insert_rowid(m_db);
    // Takes the part file over by renaming within the archive folder, so the content is not
    // copied. An old file at the target is replaced.
    if (!MoveFileExA(PartPath(handle).c_str(), FilePath(id).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        Exec("ROLLBACK");
        return ARCHIVE_FAILED;
    }
    Statement del(m_db, "DELETE FROM arc_uploads WHERE handle = ?");
    del.Int(1, handle).Done();
    Exec("COMMIT");
    w.u32(now);
    return 0;
}

// Walks all downloads and ends those the test picks, logging the reason. erase returns the next
// entry, so the loop steps forward by itself only when one is kept.
void SArchive::DropDownloads(const char* why, const std::function<bool(const SDownload&)>& drop) {
    for (auto it = m_Downloads.begin(); it != m_Downloads.end();) {
        if (!drop(it->second)) {
            ++it;
            continue;
        }
        LogEvent("archive download %08lX of %lu ended: %s", (unsigned long)it->first, (unsigned long)it->second.owner,
                 why);
        it = m_Downloads.erase(it);
    }
}

void SArchive::SessionEnded(const void* session) {
    DropDownloads("session ended", [&](const SDownload& d) { return d.session == session; });
}

WORD SArchive::BeginDownload(DWORD asker, const void* session, Reader& r, Writer& w) {
    uint32_t owner = 0;
    std::string storage;
    if (!r.u32(&owner) || !ReadText(r, archive::kMaxStorageName, &storage) || r.left() != 0) return ARCHIVE_INVALID;
    if (!MayRead(asker, owner)) return kDenied;
    long long id = 0;
    DWORD size = 0;
    if (!FindFile(owner, storage, &id, &size)) return kDeleted;
    const SServerOptions& o = m_Hub.Options();
    // Applies only if a delay or a failure is configured. A file that a notice has warmed once
    // stays warm until the process ends.
    if ((o.archiveColdMs > 0 || o.archiveColdFail) && !m_Warm.count(id)) {
        // While a notice is pending, further requests get the cold status without queueing
        // another. The notifier clears the mark, so after a failure notice the next request starts
        // a new fetch.
        if (!m_Fetching.count(id)) {
            m_Fetching.insert(id);
            QueueNotice(SNotice{GetTickCount() + o.archiveColdMs, asker, storage, id, BYTE(o.archiveColdFail ? 0 : 1)});
        }
        return kCold;
    }
    // Counts the asker's downloads over all his sessions; the comparison adds 1 for each match.
    int open = 0;
    for (const auto& d : m_Downloads) open += d.second.owner == asker;
    if (open >= kMaxDownloads) return ARCHIVE_FULL;
    // The counter is cut to 31 bits and the marker bit is added, so the first handle is
    // 0x80000001.
    DWORD handle = kDownloadHandleBit | (m_NextDownload++ & 0x7FFFFFFF);
    // The size is fixed here and used for all later chunks, without asking the database again.
    m_Downloads[handle] = SDownload{asker, session, owner, id, size, GetTickCount()};
    w.u32(handle);
    w.u32(o.archiveChunk);
    w.u32(size);
    return 0;
}

WORD SArchive::DownloadChunk(DWORD asker, const void* session, Reader& r, Writer& w) {
    uint32_t handle = 0, offset = 0;
    if (!r.u32(&handle) || !r.u32(&offset) || r.left() != 0) return ARCHIVE_INVALID;
    auto it = m_Downloads.find(handle);
    // The handle works only for the user and the session that opened it. An unknown, expired or
    // foreign handle gets the same answer.
    if (it == m_Downloads.end() || it->second.owner != asker || it->second.session != session) return kDenied;
    // Access at every chunk: a sharing that ended ends the download here.
    if (!MayRead(asker, it->second.fileOwner)) {
        DropDownloads("no longer shared", [&](const SDownload& d) { return &d == &it->second; });
        return kDenied;
    }
    // Each chunk request restarts the idle time, so a slow download lives on as long as its
    // requests keep coming.
    it->second.lastUse = GetTickCount();
    const SDownload& d = it->second;
    // Any offset up to the size is allowed, so a client may repeat or skip. An offset equal to the
    // size gives an empty chunk. With size 1000 and chunks of 400, offset 800 returns 200 bytes.
    if (offset > d.size) return ARCHIVE_INVALID;
    DWORD length = d.size - offset;
    if (length > m_Hub.Options().archiveChunk) length = m_Hub.Options().archiveChunk;
    std::vector<BYTE> bytes(length);
    // The file is opened anew for each chunk, so no open handle is held between requests and a
    // delete in the meantime can go through.
    FILE* f = fopen(FilePath(d.fileId).c_str(), "rb");
    if (f == NULL) return kDeleted;   // deleted since the download began
    bool ok = _fseeki64(f, (__int64)offset, SEEK_SET) == 0 && (length == 0 || fread(bytes.data(), 1, length, f) == length);
    fclose(f);
    if (!ok) return ARCHIVE_FAILED;
    w.u32(length);
    w.bytes(bytes.data(), bytes.size());
    return 0;
}

// Ends either kind of transfer. Giving up an upload discards the bytes received; to pause one, the
// client simply stops sending and calls for it again through BeginUpload.
WORD SArchive::EndTransfer(DWORD asker, Reader& r) {
    uint32_t handle = 0;
    if (!r.u32(&handle) || r.left() != 0) return ARCHIVE_INVALID;
    auto it = m_Downloads.find(handle);
    if (it != m_Downloads.end() && it->second.owner == asker) {
        m_Downloads.erase(it);
        return 0;
    }
    // A handle with the marker bit that is not among the asker's downloads must not be looked up
    // as an upload.
    if (handle & kDownloadHandleBit) return kDenied;
    // An upload given up.
    Statement st(m_db, "SELECT 1 FROM arc_uploads WHERE owner = ? AND handle = ?");
    if (!st.Int(1, asker).Int(2, handle).Row()) return kDenied;
    DeleteUpload(handle);
    return 0;
}

// Changes the shown name alone. The storage name stays as the key, so open downloads and other
// clients' references keep working.
WORD SArchive::RenameFile(DWORD asker, Reader& r) {
    std::string name, storage;
    if (!ReadText(r, archive::kMaxName, &name) || !ReadText(r, archive::kMaxStorageName, &storage) || r.left() != 0)
        return ARCHIVE_INVALID;
    long long id = 0;
    DWORD size = 0;
    std::string old;
    if (!FindFile(asker, storage, &id, &size, &old)) return kDenied;
    if (!ValidText(name, archive::kMaxName)) return ARCHIVE_INVALID;
    DWORD folder = 0;
    {
        Statement st(m_db, "SELECT folder FROM arc_files WHERE id = ?");
        if (st.Int(1, id).Row()) folder = (DWORD)st.ColInt(0);
    }
    // Same sum as for a folder rename: the listing with the old name's bytes replaced by the new
    // one's has to fit in one reply.
    if (FolderReplyBytes(asker, folder) - old.size() + name.size() > kMaxReply) return ARCHIVE_FULL;
    Statement st(m_db, "UPDATE arc_files SET name = ? WHERE id = ?");
    return st.Text(1, name).Int(2, id).Done() ? 0 : ARCHIVE_FAILED;
}

WORD SArchive::RemoveFile(DWORD asker, Reader& r) {
    std::string storage;
    if (!ReadText(r, archive::kMaxStorageName, &storage) || r.left() != 0) return ARCHIVE_INVALID;
    long long id = 0;
    DWORD size = 0;
    // Searches the asker's own files only, so being able to read a shared archive does not allow
    // deleting from it.
    if (!FindFile(asker, storage, &id, &size)) return kDenied;
    DeleteFileRow(id);
    return 0;
}

// Replaces the whole list; a count of 0 ends all sharing. The users are checked before the first
// change, so one wrong number leaves the old list in force.
WORD SArchive::SetSharing(DWORD asker, Reader& r) {
    uint32_t raw = 0;
    if (!r.u32(&raw)) return ARCHIVE_INVALID;
    int n = (int)raw;
    // A count of 0xFFFFFFFF turns into -1 and is refused. As the remaining length must be exactly
    // 4 bytes per user, the reads in the loop cannot run short.
    if (n < 0 || (uint32_t)n > archive::kMaxSharing || r.left() != (size_t)n * 4) return ARCHIVE_INVALID;
    // The set removes repeated numbers, which would otherwise break the table's primary key and
    // fail the whole request.
    std::set<DWORD> uids;
    for (int i = 0; i < n; ++i) {
        uint32_t uid = 0;
        r.u32(&uid);
        if (uid == asker || !m_Hub.Store().HasUser(uid)) return ARCHIVE_INVALID;
        uids.insert(uid);
    }
    Exec("BEGIN");
    Statement del(m_db, "DELETE FROM arc_sharing WHERE owner = ?");
    bool ok = del.Int(1, asker).Done();
    for (DWORD uid : uids) {
        Statement st(m_db, "INSERT INTO arc_sharing(owner, viewer) VALUES(?, ?)");
        // Done comes first in the expression so that each insert is tried, while one failure is
        // remembered and leads to the rollback.
        ok = st.Int(1, asker).Int(2, uid).Done() && ok;
    }
    Exec(ok ? "COMMIT" : "ROLLBACK");
    // Who is off the list loses his open downloads of this archive now.
    if (ok)
        DropDownloads("no longer shared", [&](const SDownload& d) { return d.fileOwner == asker && d.owner != asker && !uids.count(d.owner); });
    return ok ? 0 : ARCHIVE_FAILED;
}

// One handler for both directions: mine lists who may read the asker's archive, otherwise whose
// archives he may read. The request names an owner, but only the asker himself is accepted.
WORD SArchive::ListSharing(DWORD asker, Reader& r, Writer& w, bool mine) {
    uint32_t owner = 0;
    if (!r.u32(&owner) || r.left() != 0) return ARCHIVE_INVALID;
    if (owner != asker) return kDenied;
    Statement st(m_db, mine ? "SELECT viewer FROM arc_sharing WHERE owner = ? ORDER BY viewer LIMIT 1000"
                            : "SELECT owner FROM arc_sharing WHERE viewer = ? ORDER BY owner LIMIT 1000");
    st.Int(1, owner);
    std::vector<uint32_t> uids;
    while (st.Row()) uids.push_back((uint32_t)st.ColInt(0));
    w.u32((uint32_t)uids.size());
    for (uint32_t uid : uids) w.u32(uid);
    return 0;
}

// Called with m_Lock held. The thread is started by the first notice, so a server without cold
// files has none; it waits on m_NoticeLock until this function returns.
void SArchive::QueueNotice(const SNotice& n) {
    std::lock_guard<std::mutex> g(m_NoticeLock);
    m_Notices.push_back(n);
    // The stand-in serves until its process ends; the notifier lives as long.
    if (!m_Notifier) m_Notifier.reset(new std::thread([this] { NotifierRun(); }));
    m_NoticeWake.notify_all();
}

// Sends notices when they are due. Each wait is followed by a fresh look at the queue, so early or
// needless wakeups do no harm. Only the front is examined: notices are queued in time order, each
// due after the configured delay.
void SArchive::NotifierRun() {
    std::unique_lock<std::mutex> g(m_NoticeLock);
    for (;;) {
        if (m_Notices.empty()) {
            m_NoticeWake.wait(g);
            continue;
        }
        SNotice n = m_Notices.front();
        // The signed difference stays right when the tick counter wraps between queueing and due
        // time.
        LONG wait = (LONG)(n.due - GetTickCount());
        if (wait > 0) {
            m_NoticeWake.wait_for(g, std::chrono::milliseconds(wait));
            continue;
        }
        m_Notices.pop_front();
        // The queue lock is released before m_Lock is taken, as a request may hold m_Lock while it
        // waits to queue a notice.
        g.unlock();
        {
            std::lock_guard<std::mutex> served(m_Lock);
            // The state changes before the push, so a client that asks again the moment the notice
            // arrives finds the file warm.
            m_Fetching.erase(n.fileId);
            if (n.flag) m_Warm.insert(n.fileId);
        }
        // The notice has a fixed size filled with zeros. A storage name longer than its field is
        // cut off.
        std::vector<BYTE> notice(archive::kNoticeSize, 0);
        memcpy(notice.data(), n.storage.data(), n.storage.size() < archive::kNoticeNameEnd ? n.storage.size()
                                                                                          : archive::kNoticeNameEnd);
        notice[archive::kNoticeFlag] = n.flag;
        // A user who is offline misses the notice, as it is not kept. The file's new state stands,
        // so his next request can succeed anyway.
        std::shared_ptr<SClientConn> to = m_Hub.Online(n.uid);
        bool pushed = to && to->Push(packet::CODE_ARCHIVE_NOTIFY, notice);
        LogEvent("archive notice %lu %s flag %u: %s", (unsigned long)n.uid, event_line::LogText(n.storage).c_str(), n.flag,
                 pushed ? "pushed" : "not pushed");
        g.lock();
    }
}

std::atomic<SArchive*> g_Archive(nullptr);   // once made: sessions that end look here

// The static's initialiser runs once even if several threads arrive together. The pointer for
// ending sessions is published after Open, so those threads do not meet a half-opened archive.
SArchive* TheArchive(SHub& hub) {
    // Made on first use and kept for the process (its notifier runs as long).
    static SArchive* archive = [&hub]() {
        SArchive* a = new SArchive(hub);
        if (!a->Open()) LogEvent("archive: the store did not open");
        g_Archive = a;
        return a;
    }();
    return archive;
}

// A reply of status 0 that the client must refuse.
void HostileReply(BYTE kind, Writer& w) {
    // Writes the status itself because ServeArchive sends this reply as it stands. Each case
    // breaks one limit a client should check, such as a count, a chunk size or a length.
    w.u16(0);
    switch (kind) {
    case archive::KIND_GET_FOLDERS:   // a count far above the one record that follows
        w.u32(1);
        w.u32(0);
        w.u32(0x7FFFFFFF);
        w.u32(1);
        w.u32(0);
        w.u32(0);
        PutText(w, "one");
        break;
    case archive::KIND_GET_FILES:     // n = -1
        w.u32(0xFFFFFFFF);
        PutText(w, "a");
        break;
    case archive::KIND_GET_SHARING:
    case archive::KIND_SHARED_WITH_ME:   // 1000 announced, 2 there
        w.u32(1000);
        w.u32(40001);
        w.u32(40002);
        break;
    case archive::KIND_BEGIN_UPLOAD:   // a chunk size of 0
        w.u32(1);
        w.u32(0);
        w.u32(0);
        break;
    case archive::KIND_BEGIN_DOWNLOAD:   // a chunk past one packet
        w.u32(0x80000001u);
        w.u32(archive::kMaxChunk + 1);
        w.u32(1000000);
        break;
    case archive::KIND_DOWNLOAD_CHUNK: {   // a length far above any chunk, and some bytes
        w.u32(0x00FFFFFF);
        std::vector<BYTE> some(64, 0xCC);
        w.bytes(some.data(), some.size());
        break;
    }
    default:   // cut: the status and half a DWORD
        w.u16(7);
        break;
    }
}

}  // namespace

// The reply is the status word, followed by the handler's fields only if the status is 0. A
// handler may therefore fail after writing some fields without the client seeing them.
void ServeArchive(SHub& hub, SClientConn& asker, const BYTE* body, size_t length, std::vector<BYTE>& reply) {
    // This mode answers without touching the archive, so no database is opened. An empty body
    // counts as kind 0.
    if (hub.Options().archiveHostile) {
        BYTE kind = length > 0 ? body[0] : 0;
        reply.clear();
        Writer w(reply);
        HostileReply(kind, w);
        LogEvent("archive %lu kind %u: hostile reply", (unsigned long)asker.Uid(), kind);
        return;
    }
    SArchive* a = TheArchive(hub);
    std::vector<BYTE> fields;
    Writer fw(fields);
    BYTE kind = 0;
    WORD result;
    {
        // The lock covers the handler alone; the reply is put together and logged after its
        // release. The connection's address passed here identifies the session for its downloads.
        std::lock_guard<std::mutex> g(a->m_Lock);
        result = a->Serve(asker.Uid(), &asker, body, length, fw, &kind);
    }
    reply.clear();
    Writer w(reply);
    w.u16(result);
    if (result == 0) w.bytes(fields.data(), fields.size());
    LogEvent("archive %lu kind %u: result %u", (unsigned long)asker.Uid(), kind, result);
}

void ArchiveSessionEnded(const SClientConn& session) {
    // Reads the pointer instead of calling TheArchive, so that a session which ends before any
    // archive request does not create the store.
    SArchive* a = g_Archive;
    if (a == nullptr) return;
    std::lock_guard<std::mutex> g(a->m_Lock);
    // The address must be that of the same connection object ServeArchive was given, or its
    // downloads would not be recognised.
    a->SessionEnded(&session);
}
