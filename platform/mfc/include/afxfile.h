// Files: CFile over a Win32 file handle, CMemFile over a growable block of
// memory, CStdioFile over a C runtime stream (text lines).
//
// Failures throw CFileException* (Open reports through its pError argument
// instead). Positions and lengths are 64-bit; a memory file holds at most
// 2 GB.
#pragma once

#include <afxobj.h>
#include <afxexcept.h>
#include <afxstr.h>
#include <afxtime.h>

#include <stdio.h>

struct CFileStatus {
    CTime m_ctime;           // creation
    CTime m_mtime;           // last write
    CTime m_atime;           // last access
    ULONGLONG m_size;        // bytes
    BYTE m_attribute;        // CFile::Attribute bits
    BYTE _m_padding;
    char m_szFullName[MAX_PATH];
};

class CFile : public CObject {
    DECLARE_DYNAMIC(CFile)
public:
    enum OpenFlags {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,      // the same as shareExclusive
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,       // creates, or truncates an existing file
        modeNoTruncate = 0x2000,   // with modeCreate: opens an existing file as it is
        typeText = 0x4000,         // CStdioFile only
        typeBinary = (int)0x8000   // CStdioFile only
    };
    enum Attribute {
        normal = 0x00,
        readOnly = 0x01,
        hidden = 0x02,
        system = 0x04,
        volume = 0x08,
        directory = 0x10,
        archive = 0x20
    };
    enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };

    static inline const HANDLE hFileNull = INVALID_HANDLE_VALUE;

    CFile();
    // Wraps an open handle; the object does not close it on destruction.
    explicit CFile(HANDLE hFile);
    // Opens at once; throws CFileException* on failure.
    CFile(LPCSTR lpszFileName, UINT nOpenFlags);
    ~CFile() override;

    virtual BOOL Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError = NULL);
    virtual CFile* Duplicate() const;

    // Returns the bytes read: fewer than nCount only at the end of the file.
    virtual UINT Read(void* lpBuf, UINT nCount);
    // Writes all nCount bytes or throws (diskFull when only part was written).
    virtual void Write(const void* lpBuf, UINT nCount);

    // Returns the new position; a position before the start throws badSeek.
    virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    // Leaves the position at the new length.
    virtual void SetLength(ULONGLONG dwNewLen);

    virtual void LockRange(ULONGLONG dwPos, ULONGLONG dwCount);
    virtual void UnlockRange(ULONGLONG dwPos, ULONGLONG dwCount);

    virtual void Flush();
    virtual void Close();
    // Closes without throwing; for error paths and destructors.
    virtual void Abort();

    CString GetFileName() const;   // the name without its folder
    CString GetFileTitle() const;  // the name without folder and extension
    CString GetFilePath() const { return m_strFileName; }  // full path
    void SetFilePath(LPCSTR lpszNewName) { m_strFileName = lpszNewName; }

    BOOL GetStatus(CFileStatus& rStatus) const;
    static BOOL AFXAPI GetStatus(LPCSTR lpszFileName, CFileStatus& rStatus);
    // Sets the attributes and the times that are not 0; throws on failure.
    static void AFXAPI SetStatus(LPCSTR lpszFileName, const CFileStatus& status);
    static void AFXAPI Rename(LPCSTR lpszOldName, LPCSTR lpszNewName);
    static void AFXAPI Remove(LPCSTR lpszFileName);

    operator HANDLE() const { return m_hFile; }

    HANDLE m_hFile;

protected:
    BOOL m_bCloseOnDelete;
    CString m_strFileName;

    void CheckOpen() const;
    [[noreturn]] void ThrowLastError() const;
};

class CMemFile : public CFile {
    DECLARE_DYNAMIC(CMemFile)
public:
    // Grows in steps of nGrowBytes (rounded up to whole steps).
    explicit CMemFile(UINT nGrowBytes = 1024);
    CMemFile(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes = 0);
    ~CMemFile() override;

    // nGrowBytes 0: a fixed buffer that stays the caller's, holding
    // nBufferSize bytes of data; writing past its end throws CMemoryException*.
    // Otherwise the buffer (from malloc) becomes the file's and starts empty.
    void Attach(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes = 0);
    // Hands the buffer to the caller (free it with free()) and leaves the file
    // empty; read GetLength first. NULL when nothing was written.
    BYTE* Detach();

    ULONGLONG GetPosition() const override { return m_nPosition; }
    ULONGLONG GetLength() const override { return m_nFileSize; }
    ULONGLONG Seek(LONGLONG lOff, UINT nFrom) override;
    void SetLength(ULONGLONG dwNewLen) override;
    UINT Read(void* lpBuf, UINT nCount) override;
    void Write(const void* lpBuf, UINT nCount) override;
    void Abort() override;
    void Flush() override {}
    void Close() override;
    void LockRange(ULONGLONG dwPos, ULONGLONG dwCount) override;
    void UnlockRange(ULONGLONG dwPos, ULONGLONG dwCount) override;
    CFile* Duplicate() const override;
    BOOL Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError = NULL) override;

    // The data itself, valid until the next write or Detach.
    const BYTE* GetBuffer() const { return m_lpBuffer; }

protected:
    virtual BYTE* Alloc(SIZE_T nBytes);
    virtual BYTE* Realloc(BYTE* lpMem, SIZE_T nBytes);
    virtual void Free(BYTE* lpMem);
    virtual void GrowFile(SIZE_T dwNewLen);

    UINT m_nGrowBytes;
    SIZE_T m_nPosition;
    SIZE_T m_nBufferSize;
    SIZE_T m_nFileSize;
    BYTE* m_lpBuffer;
    BOOL m_bAutoDelete;  // the buffer is the file's and is freed with it
};

class CStdioFile : public CFile {
    DECLARE_DYNAMIC(CStdioFile)
public:
    CStdioFile();
    // Wraps an open stream; the object does not close it on destruction.
    explicit CStdioFile(FILE* pOpenStream);
    // Opens at once; throws CFileException* on failure.
    CStdioFile(LPCSTR lpszFileName, UINT nOpenFlags);
    ~CStdioFile() override;

    // Text mode unless typeBinary is given: CR LF reads as LF and LF writes as CR LF.
    BOOL Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError = NULL) override;

    // Writes the text as it stands (no line end is added).
    virtual void WriteString(LPCSTR lpsz);
    // Reads up to nMax - 1 characters, stopping after a line end, which is
    // kept; NULL at the end of the file.
    virtual LPSTR ReadString(LPSTR lpsz, UINT nMax);
    // Reads one whole line without its line end (LF, or CR LF in binary
    // mode); FALSE when the end of the file came before any character.
    virtual BOOL ReadString(CString& rString);

    UINT Read(void* lpBuf, UINT nCount) override;
    void Write(const void* lpBuf, UINT nCount) override;
    ULONGLONG Seek(LONGLONG lOff, UINT nFrom) override;
    ULONGLONG GetPosition() const override;
    ULONGLONG GetLength() const override;
    void SetLength(ULONGLONG dwNewLen) override;
    void Flush() override;
    void Close() override;
    void Abort() override;
    CFile* Duplicate() const override;
    void LockRange(ULONGLONG dwPos, ULONGLONG dwCount) override;
    void UnlockRange(ULONGLONG dwPos, ULONGLONG dwCount) override;

    FILE* m_pStream;

private:
    void CheckStream() const;
    [[noreturn]] void ThrowStreamError() const;
};
