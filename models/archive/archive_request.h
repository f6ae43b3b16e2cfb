// One exchange with the server's file store (request code 64): the kind
// says what to do, the setters fill the fields of that kind, Serialize
// writes the request and ParseReply reads the answer into the same object.
// Transfers move the file in chunks of the server's size, each one more
// round trip with the same object (see archive_transaction.h).
#pragma once

#include <winsock2.h>
#include <afx.h>
#include <afxcoll.h>
#include <afxtempl.h>

#include "wire/archive_format.h"

class SStream;

class SArchiveFolder {
public:
    SArchiveFolder() : m_Id(0), m_Parent(0) {}
    virtual ~SArchiveFolder() {}
    CString m_strName;
    DWORD m_Id;
    DWORD m_Parent;
    CTime m_Created;
};

class SArchiveFile {
public:
    SArchiveFile() : m_Size(0) {}
    virtual ~SArchiveFile() {}
    CString m_strStorageName;
    CString m_strName;
    CTime m_Stored;
    DWORD m_Size;
};

typedef CArray<SArchiveFolder, const SArchiveFolder&> CArchiveFolderArray;
typedef CArray<SArchiveFile, const SArchiveFile&> CArchiveFileArray;

// A non-zero reply status.
class ARC_Exception {
public:
    explicit ARC_Exception(WORD status) : m_Status(status) {}
    WORD m_Status;
};

class SArchiveRequest {
public:
    SArchiveRequest();
    virtual ~SArchiveRequest();
    SArchiveRequest(const SArchiveRequest&) = delete;
    SArchiveRequest& operator=(const SArchiveRequest&) = delete;

    // Each sets the kind and the fields named; other fields keep their values.
    void GetFolders(DWORD uid);
    void NewFolder(DWORD parent, LPCSTR name);
    void DeleteFolder(DWORD folder);
    void RenameFolder(DWORD folder, LPCSTR name, DWORD treeItem);
    void GetFiles(DWORD uid, DWORD folder);
    // Opens the local file for reading; FALSE when it cannot be opened or
    // is longer than a DWORD can say.
    BOOL BeginUpload(DWORD folder, LPCSTR localPath);
    // Creates the local file for writing; FALSE when it cannot be created.
    BOOL BeginDownload(DWORD uid, LPCSTR storageName, LPCSTR localPath);
    void EndTransfer();
    // The next upload chunk into the buffer: 1 data, 3 nothing left, 2 a
    // read error. Reads at most what is left of size after offset, so a
    // file that grew meanwhile never sends more than was announced.
    int NextUploadChunk();
    // FALSE when no chunk size is known yet (no kind-7 reply) or no buffer.
    BOOL NextDownloadChunk();
    void CommitUpload();
    // The chunk loops' next step after a kind 6 or 9 reply: 9 with the next
    // chunk, 11 once offset reached size (at once for an empty file), 0 on
    // a read error. After a kind 7 or 10 reply: 10, or 8 at the end.
    BYTE PrepareUploadStep();
    BYTE PrepareDownloadStep();
    void RenameFile(LPCSTR storageName, LPCSTR name);
    void DeleteFile(LPCSTR storageName);
    // The object takes the list over (its destructor deletes it).
    void SetSharing(CDWordArray* uids, DWORD uid);
    void GetSharing(DWORD uid);
    void GetSharedWithMe(DWORD uid);

    // The request's body. Throws NetException on a stream failure.
    void Serialize(SStream& s);
    // The reply's body, from a stream over a file (the session's packet).
    // Throws ARC_Exception with a non-zero status, NetException (bad data)
    // on a body that breaks the format or a bound, CFileException when the
    // local file cannot be written.
    void ParseReply(SStream& s);

    // A kind-6 reply's offset is where the upload goes on: the local file
    // is placed there. FALSE when it cannot be.
    BOOL SeekToOffset();

    BYTE m_Kind;
    DWORD m_Owner;
    DWORD m_Parent;
    DWORD m_Folder;
    DWORD m_Quota;
    DWORD m_Used;
    DWORD m_Size;
    DWORD m_ChunkSize;
    DWORD m_ChunkLength;
    DWORD m_Offset;
    DWORD m_Handle;
    CTime m_Time;
    CString m_strName;
    CString m_strLocalPath;
    CString m_strStorageName;
    DWORD m_TreeItem;
    CDWordArray* m_pUids;
    CArchiveFolderArray* m_pFolders;
    CArchiveFileArray* m_pFiles;
    CFile* m_pLocalFile;
    BYTE* m_pBuffer;

    // The text of a new UUID (the storage name of an upload); empty on failure.
    static CString NewStorageName();

private:
    BOOL AllocateBuffer();
    void CloseLocalFile();
    DWORD m_BufferSize;   // what m_pBuffer holds; a reused object may get a larger chunk size
};
