#include "archive/archive_request.h"

#include <afxfile.h>
#include <net_exception.h>
#include <net_stream.h>
#include <quarry_sdb.h>
#include <rpc.h>

#include <string.h>

#include <vector>

SArchiveRequest::SArchiveRequest()
    : m_Kind(0), m_Owner(0), m_Parent(0), m_Folder(0), m_Quota(0), m_Used(0), m_Size(0), m_ChunkSize(0),
      m_ChunkLength(0), m_Offset(0), m_Handle(0), m_TreeItem(0), m_pUids(NULL), m_pFolders(NULL), m_pFiles(NULL),
      m_pLocalFile(NULL), m_pBuffer(NULL), m_BufferSize(0) {}

SArchiveRequest::~SArchiveRequest() {
    delete m_pUids;
    delete m_pFolders;
    delete m_pFiles;
    CloseLocalFile();
    free(m_pBuffer);
}

void SArchiveRequest::CloseLocalFile() {
    if (m_pLocalFile == NULL) return;
    m_pLocalFile->Abort();
    delete m_pLocalFile;
    m_pLocalFile = NULL;
}

CString SArchiveRequest::NewStorageName() {
    UUID id;
    if (UuidCreate(&id) != RPC_S_OK) return CString();
    RPC_CSTR text = NULL;
    if (UuidToStringA(&id, &text) != RPC_S_OK || text == NULL) return CString();
    CString name((LPCSTR)text);
    RpcStringFreeA(&text);
    return name;
}

void SArchiveRequest::GetFolders(DWORD uid) {
    m_Kind = archive::KIND_GET_FOLDERS;
    m_Owner = uid;
}

void SArchiveRequest::NewFolder(DWORD parent, LPCSTR name) {
    m_Kind = archive::KIND_NEW_FOLDER;
    m_Parent = parent;
    m_strName = name ? name : "";
    m_Owner = SDB::GetActiveUser();
}

void SArchiveRequest::DeleteFolder(DWORD folder) {
    m_Kind = archive::KIND_DELETE_FOLDER;
    m_Folder = folder;
}

void SArchiveRequest::RenameFolder(DWORD folder, LPCSTR name, DWORD treeItem) {
    m_Kind = archive::KIND_RENAME_FOLDER;
    m_Folder = folder;
    m_strName = name ? name : "";
    m_TreeItem = treeItem;
}

void SArchiveRequest::GetFiles(DWORD uid, DWORD folder) {
    m_Kind = archive::KIND_GET_FILES;
    m_Owner = uid;
    m_Folder = folder;
}

BOOL SArchiveRequest::BeginUpload(DWORD folder, LPCSTR localPath) {
    m_Kind = archive::KIND_BEGIN_UPLOAD;
    m_Folder = folder;
    m_strLocalPath = localPath ? localPath : "";
    int slash = m_strLocalPath.ReverseFind('\\');
    m_strName = slash >= 0 ? m_strLocalPath.Mid(slash + 1) : m_strLocalPath;
    m_strStorageName = NewStorageName();
    m_Offset = 0;
    m_ChunkLength = 0;
    CloseLocalFile();
    if (m_strStorageName.IsEmpty()) return FALSE;
    CFile* file = new CFile;
    if (!file->Open(m_strLocalPath, CFile::modeRead | CFile::shareDenyWrite)) {
        delete file;
        return FALSE;
    }
    ULONGLONG length = 0;
    try {
        length = file->GetLength();
    } catch (CException* e) {
        e->Delete();
        length = ~0ULL;
    }
    if (length > 0xFFFFFFFFULL) {
        file->Abort();
        delete file;
        return FALSE;
    }
    m_pLocalFile = file;
    m_Size = (DWORD)length;
    return TRUE;
}

BOOL SArchiveRequest::BeginDownload(DWORD uid, LPCSTR storageName, LPCSTR localPath) {
    m_Kind = archive::KIND_BEGIN_DOWNLOAD;
    m_Owner = uid;
    m_strStorageName = storageName ? storageName : "";
    m_strLocalPath = localPath ? localPath : "";
    m_Offset = 0;
    m_Size = 0;
    CloseLocalFile();
    CFile* file = new CFile;
    if (!file->Open(m_strLocalPath, CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite)) {
        delete file;
        return FALSE;
    }
    m_pLocalFile = file;
    return TRUE;
}

void SArchiveRequest::EndTransfer() {
    m_Kind = archive::KIND_END_TRANSFER;
    CloseLocalFile();
}

BOOL SArchiveRequest::AllocateBuffer() {
    if (m_ChunkSize == 0 || m_ChunkSize > archive::kMaxChunk) return FALSE;
    if (m_pBuffer != NULL && m_BufferSize >= m_ChunkSize) return TRUE;
    free(m_pBuffer);
    m_pBuffer = (BYTE*)malloc(m_ChunkSize);
    m_BufferSize = m_pBuffer ? m_ChunkSize : 0;
    return m_pBuffer != NULL;
}

int SArchiveRequest::NextUploadChunk() {
    m_Kind = archive::KIND_UPLOAD_CHUNK;
    m_ChunkLength = 0;
    if (m_pLocalFile == NULL || !AllocateBuffer()) return 2;
    if (m_Offset >= m_Size) return 3;
    DWORD want = m_Size - m_Offset;
    if (want > m_ChunkSize) want = m_ChunkSize;
    UINT got = 0;
    try {
        got = m_pLocalFile->Read(m_pBuffer, want);
    } catch (CException* e) {
        e->Delete();
        return 2;
    }
    // The file shrank since its length was taken: what was announced cannot come.
    if (got == 0) return 2;
    m_ChunkLength = got;
    return 1;
}

BOOL SArchiveRequest::NextDownloadChunk() {
    m_Kind = archive::KIND_DOWNLOAD_CHUNK;
    return AllocateBuffer();
}

void SArchiveRequest::CommitUpload() { m_Kind = archive::KIND_COMMIT_UPLOAD; }

BYTE SArchiveRequest::PrepareUploadStep() {
    // Everything is there (an empty file right after kind 6): store it.
    if (m_Offset >= m_Size) {
        CommitUpload();
        return m_Kind;
    }
    return NextUploadChunk() == 1 ? m_Kind : 0;
}

BYTE SArchiveRequest::PrepareDownloadStep() {
    if (m_Offset >= m_Size) {
        EndTransfer();
        return m_Kind;
    }
    return NextDownloadChunk() ? m_Kind : 0;
}

void SArchiveRequest::RenameFile(LPCSTR storageName, LPCSTR name) {
    m_Kind = archive::KIND_RENAME_FILE;
    m_strStorageName = storageName ? storageName : "";
    m_strName = name ? name : "";
}

void SArchiveRequest::DeleteFile(LPCSTR storageName) {
    m_Kind = archive::KIND_DELETE_FILE;
    m_strStorageName = storageName ? storageName : "";
}

void SArchiveRequest::SetSharing(CDWordArray* uids, DWORD uid) {
    m_Kind = archive::KIND_SET_SHARING;
    if (uids != m_pUids) delete m_pUids;
    m_pUids = uids;
    m_Owner = uid;
}

void SArchiveRequest::GetSharing(DWORD uid) {
    m_Kind = archive::KIND_GET_SHARING;
    m_Owner = uid;
}

void SArchiveRequest::GetSharedWithMe(DWORD uid) {
    m_Kind = archive::KIND_SHARED_WITH_ME;
    m_Owner = uid;
}

BOOL SArchiveRequest::SeekToOffset() {
    if (m_pLocalFile == NULL || m_Offset > m_Size) return FALSE;
    try {
        return m_pLocalFile->Seek((LONGLONG)m_Offset, CFile::begin) == m_Offset;
    } catch (CException* e) {
        e->Delete();
        return FALSE;
    }
}

void SArchiveRequest::Serialize(SStream& s) {
    s << m_Kind;
    switch (m_Kind) {
    case archive::KIND_GET_FOLDERS: s << m_Owner; break;
    case archive::KIND_NEW_FOLDER: s << m_Parent << m_strName; break;
    case archive::KIND_DELETE_FOLDER: s << m_Folder; break;
    case archive::KIND_RENAME_FOLDER: s << m_Folder << m_strName; break;
    case archive::KIND_GET_FILES: s << m_Owner << m_Folder; break;
    case archive::KIND_BEGIN_UPLOAD: s << m_Size << m_strStorageName; break;
    case archive::KIND_BEGIN_DOWNLOAD: s << m_Owner << m_strStorageName; break;
    case archive::KIND_END_TRANSFER: s << m_Handle; break;
    case archive::KIND_UPLOAD_CHUNK:
        // A chunk is what NextUploadChunk read: never an empty one, never one past the buffer.
        if (m_ChunkLength == 0 || m_pBuffer == NULL || m_ChunkLength > m_BufferSize) throw NetException(NET_BAD_DATA);
        s << m_Handle << m_Offset << m_ChunkLength;
        s.Write(m_pBuffer, m_ChunkLength);
        m_Offset += m_ChunkLength;
        break;
    case archive::KIND_DOWNLOAD_CHUNK: s << m_Handle << m_Offset; break;
    case archive::KIND_COMMIT_UPLOAD: s << m_Folder << m_Size << m_strName << m_strStorageName; break;
    case archive::KIND_RENAME_FILE: s << m_strName << m_strStorageName; break;
    case archive::KIND_DELETE_FILE: s << m_strStorageName; break;
    case archive::KIND_SET_SHARING: {
        int n = m_pUids ? m_pUids->GetSize() : 0;
        if ((DWORD)n > archive::kMaxSharing) throw NetException(NET_BAD_DATA);
        s << n;
        for (int i = 0; i < n; ++i) s << (DWORD)m_pUids->GetAt(i);
        break;
    }
    case archive::KIND_GET_SHARING:
    case archive::KIND_SHARED_WITH_ME: s << m_Owner; break;
    default: throw NetException(NET_BAD_DATA);
    }
}

void SArchiveRequest::ParseReply(SStream& s) {
    CFile* file = s.GetFile();
    if (file == NULL) throw NetException(NET_BAD_DATA);
    ULONGLONG left = file->GetLength() - file->GetPosition();
    if (left > archive::kMaxPacket) throw NetException(NET_BAD_DATA);
    std::vector<BYTE> body((size_t)left);
    if (!body.empty() && file->Read(body.data(), (UINT)body.size()) != (UINT)body.size())
        throw NetException(NET_BROKEN);

    archive::Transfer t;
    t.size = m_Size;
    t.chunkSize = m_ChunkSize;
    t.offset = m_Offset;
    archive::Reply r;
    archive::ReplyResult result = archive::ReadReply(m_Kind, body.data(), body.size(), t, &r);
    if (result == archive::ReplyResult::refused) throw ARC_Exception(r.status);
    if (result != archive::ReplyResult::ok) throw NetException(NET_BAD_DATA);

    switch (m_Kind) {
    case archive::KIND_GET_FOLDERS:
        m_Quota = r.quota;
        m_Used = r.used;
        delete m_pFolders;
        m_pFolders = NULL;
        if (!r.folders.empty()) {
            m_pFolders = new CArchiveFolderArray;
            m_pFolders->SetSize(0, (int)r.folders.size());
            for (const archive::Folder& f : r.folders) {
                SArchiveFolder a;
                a.m_Id = f.id;
                a.m_Parent = f.parent;
                a.m_Created = CTime((time_t)f.time);
                a.m_strName = f.name.c_str();
                m_pFolders->Add(a);
            }
        }
        break;
    case archive::KIND_NEW_FOLDER: {
        delete m_pFolders;
        m_pFolders = new CArchiveFolderArray;
        SArchiveFolder a;
        a.m_Id = r.folderId;
        a.m_Parent = m_Parent;
        a.m_Created = CTime((time_t)r.time);
        a.m_strName = m_strName;
        m_pFolders->Add(a);
        break;
    }
    case archive::KIND_DELETE_FOLDER: m_Used = r.used; break;
    case archive::KIND_GET_FILES:
        delete m_pFiles;
        m_pFiles = NULL;
        if (!r.files.empty()) {
            m_pFiles = new CArchiveFileArray;
            m_pFiles->SetSize(0, (int)r.files.size());
            for (const archive::File& f : r.files) {
                SArchiveFile a;
                a.m_strName = f.display.c_str();
                a.m_strStorageName = f.storage.c_str();
                a.m_Size = f.size;
                a.m_Stored = CTime((time_t)f.time);
                m_pFiles->Add(a);
            }
        }
        break;
    case archive::KIND_BEGIN_UPLOAD:
        m_Handle = r.handle;
        m_ChunkSize = r.chunkSize;
        m_Offset = r.offset;
        // A resumed upload goes on from where the server stands, in the local file too.
        if (!SeekToOffset()) throw NetException(NET_BAD_DATA);
        break;
    case archive::KIND_BEGIN_DOWNLOAD:
        m_Handle = r.handle;
        m_ChunkSize = r.chunkSize;
        m_Size = r.size;
        m_Offset = 0;
        break;
    case archive::KIND_DOWNLOAD_CHUNK:
        // The reader checked the length against the chunk size and what is left.
        if (m_pLocalFile == NULL || !AllocateBuffer()) throw NetException(NET_BAD_DATA);
        memcpy(m_pBuffer, r.data, r.length);
        m_pLocalFile->Write(m_pBuffer, r.length);
        m_Offset += r.length;
        break;
    case archive::KIND_COMMIT_UPLOAD: m_Time = CTime((time_t)r.time); break;
    case archive::KIND_GET_SHARING:
    case archive::KIND_SHARED_WITH_ME:
        delete m_pUids;
        m_pUids = NULL;
        if (!r.uids.empty()) {
            m_pUids = new CDWordArray;
            m_pUids->SetSize(0, (int)r.uids.size());
            for (uint32_t uid : r.uids) m_pUids->Add(uid);
        }
        break;
    default: break;
    }
}
