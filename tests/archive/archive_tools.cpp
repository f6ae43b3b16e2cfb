/*
 * Makes local files with repeatable contents and drives archive requests against a server, giving
 * each outcome as a status number. Every exchange goes through Run, which lends this user's
 * session to the global s_pSession, starts the transaction and waits for its done message. Upload
 * and Download keep one transaction and let its request prepare each next step, until the closing
 * step, a failure or a wanted stop. As the session pointer is shared by the process, two Runs must
 * not overlap.
 */
#include "archive_tools.h"

#include <afxfile.h>

#include <sstream>

#include "folder_tree.h"

LocalFolder::LocalFolder() {
    static LONG n = 0;
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    std::ostringstream s;
    // The process id keeps parallel test programs apart, and the counter keeps apart the folders
    // of one process.
    s << tmp << "vantry-archive-" << GetCurrentProcessId() << "-" << InterlockedIncrement(&n);
    m_Path = s.str();
    CreateDirectoryA(m_Path.c_str(), NULL);
}

LocalFolder::~LocalFolder() { DeleteFolderTree(m_Path); }

// The same n and seed give the same bytes, so a test can compare without keeping the file.
// Unsigned arithmetic wraps by definition. With seed 0, x starts at 1, becomes 1103527590, and the
// first byte is 198.
std::vector<BYTE> LocalFolder::Pattern(size_t n, unsigned seed) {
    std::vector<BYTE> v(n);
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = (BYTE)(x >> 16);
    }
    return v;
}

std::string LocalFolder::Write(const std::string& name, size_t n, unsigned seed) {
    std::string path = Path(name);
    std::vector<BYTE> v = Pattern(n, seed);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD done = 0;
    if (h != INVALID_HANDLE_VALUE) {
        if (!v.empty()) WriteFile(h, v.data(), (DWORD)v.size(), &done, NULL);
        CloseHandle(h);
    }
    return path;
}

// An empty result can mean a missing file, an empty one or a failed read.
std::vector<BYTE> LocalFolder::Read(const std::string& path) {
    std::vector<BYTE> v;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return v;
    DWORD size = GetFileSize(h, NULL), got = 0;
    v.resize(size);
    if (size && (!ReadFile(h, v.data(), size, &got, NULL) || got != size)) v.clear();
    CloseHandle(h);
    return v;
}

DWORD ArchiveUser::Run(SArchiveTransaction& t, DWORD ms) {
    SServerRequest::s_pSession = &m_Client.m_Session;
    t.Start();
    PostedMessage m;
    bool got = m_Log.Wait(WM_TRANSACTION_DONE(REQ_ARCHIVE), ms, &m);
    SServerRequest::s_pSession = NULL;
    if (!got) return 0xFFFF;
    // Catches a late message from another transaction.
    EXPECT_EQ((LPARAM)&t, m.lp);
    EXPECT_EQ(m.wp, t.GetStatus());
    return (DWORD)m.wp;
}

DWORD ArchiveUser::Ask(const std::function<void(SArchiveRequest&)>& set) {
    SArchiveRequest* r = new SArchiveRequest;
    set(*r);
    m_Last.reset(new SArchiveTransaction(m_Log.Wnd(), r));
    return Run(*m_Last);
}

// Besides transaction statuses it returns 0xFFFE when the upload cannot begin and 0xFFFD when no
// step can be prepared. A wanted stop returns 0, like a full upload.
DWORD ArchiveUser::Upload(DWORD folder, const std::string& local, std::string* storage, int stopAfter,
                          const std::string& reuseStorage, DWORD* resumedAt) {
    m_Chunks = 0;
    SArchiveRequest* r = new SArchiveRequest;
    SArchiveTransaction t(m_Log.Wnd(), r);
    if (!r->BeginUpload(folder, local.c_str())) return 0xFFFE;
    // The upload window keeps the name of an upload it resumes.
    if (!reuseStorage.empty()) r->m_strStorageName = reuseStorage.c_str();
    // Set after any reused name and before the first round trip, so the caller has the name even
    // if that fails.
    if (storage) *storage = (LPCSTR)r->m_strStorageName;
    DWORD status = Run(t);
    if (status != 0) return status;
    if (resumedAt) *resumedAt = r->m_Offset;
    for (;;) {
        // With stopAfter 2, two chunks are sent and the third is prepared but not started.
        BYTE kind = r->PrepareUploadStep();
        if (kind == 0) return 0xFFFD;
        // A cut upload stops before its next chunk, or before the commit.
        if (stopAfter >= 0 && (kind == archive::KIND_COMMIT_UPLOAD || m_Chunks >= stopAfter)) return 0;
        if (kind == archive::KIND_UPLOAD_CHUNK) ++m_Chunks;
        status = Run(t);
        if (status != 0 || kind == archive::KIND_COMMIT_UPLOAD) return status;
    }
}

DWORD ArchiveUser::Download(DWORD owner, const std::string& storage, const std::string& local) {
    m_Chunks = 0;
    SArchiveRequest* r = new SArchiveRequest;
    SArchiveTransaction t(m_Log.Wnd(), r);
    if (!r->BeginDownload(owner, storage.c_str(), local.c_str())) return 0xFFFE;
    DWORD status = Run(t);
    if (status != 0) return status;
    for (;;) {
        BYTE kind = r->PrepareDownloadStep();
        if (kind == 0) return 0xFFFD;
        if (kind == archive::KIND_DOWNLOAD_CHUNK) ++m_Chunks;
        status = Run(t);
        if (status != 0 || kind == archive::KIND_END_TRANSFER) return status;
    }
}
