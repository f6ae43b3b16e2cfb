// CFile over a Win32 file handle.
#include <afx.h>
#include <afxfile.h>

#include <string.h>

IMPLEMENT_DYNAMIC(CFile, CObject)

// 100 ns units between 1601-01-01 and 1970-01-01.
static const ULONGLONG kEpochDifference = 116444736000000000ULL;

static FILETIME ToFileTime(const CTime& t) {
    ULONGLONG v = (ULONGLONG)t.GetTime() * 10000000ULL + kEpochDifference;
    FILETIME ft;
    ft.dwLowDateTime = (DWORD)v;
    ft.dwHighDateTime = (DWORD)(v >> 32);
    return ft;
}

static BYTE ToAttribute(DWORD attributes) {
    return (BYTE)(attributes & (CFile::readOnly | CFile::hidden | CFile::system | CFile::volume |
                                CFile::directory | CFile::archive));
}

CFile::CFile() : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {}

CFile::CFile(HANDLE hFile) : m_hFile(hFile), m_bCloseOnDelete(FALSE) {}

CFile::CFile(LPCSTR lpszFileName, UINT nOpenFlags) : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {
    CFileException e;
    if (!Open(lpszFileName, nOpenFlags, &e)) AfxThrowFileException(e.m_cause, e.m_lOsError, e.m_strFileName);
}

CFile::~CFile() {
    if (m_hFile != hFileNull && m_bCloseOnDelete) CFile::Abort();
}

void CFile::CheckOpen() const {
    if (m_hFile == hFileNull) AfxThrowFileException(CFileException::invalidFile, -1, m_strFileName);
}

void CFile::ThrowLastError() const {
    CFileException::ThrowOsError((LONG)GetLastError(), m_strFileName);
}

BOOL CFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    if (m_hFile != hFileNull) Abort();  // a second Open drops the first file, not its handle
    m_bCloseOnDelete = FALSE;
    m_strFileName.Empty();

    auto fail = [&](int cause, LONG lOsError) {
        if (pError) pError->Set(cause, lOsError, lpszFileName);
        return FALSE;
    };
    if (!lpszFileName) return fail(CFileException::badPath, -1);

    DWORD access;
    switch (nOpenFlags & 3) {
    case modeRead: access = GENERIC_READ; break;
    case modeWrite: access = GENERIC_WRITE; break;
    case modeReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    default: return fail(CFileException::generic, ERROR_INVALID_PARAMETER);
    }
    DWORD share;
    switch (nOpenFlags & 0x70) {
    case shareCompat:
    case shareExclusive: share = 0; break;
    case shareDenyWrite: share = FILE_SHARE_READ; break;
    case shareDenyRead: share = FILE_SHARE_WRITE; break;
    case shareDenyNone: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: return fail(CFileException::generic, ERROR_INVALID_PARAMETER);
    }
    DWORD creation = OPEN_EXISTING;
    if (nOpenFlags & modeCreate) creation = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;

    SECURITY_ATTRIBUTES sa;
    sa.nLength = sizeof sa;
    sa.lpSecurityDescriptor = NULL;
    sa.bInheritHandle = (nOpenFlags & modeNoInherit) == 0;

    HANDLE h = CreateFileA(lpszFileName, access, share, &sa, creation, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        LONG err = (LONG)GetLastError();
        return fail(CFileException::OsErrorToException(err), err);
    }
    m_hFile = h;
    m_bCloseOnDelete = TRUE;

    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(lpszFileName, sizeof full, full, NULL);
    m_strFileName = (n > 0 && n < sizeof full) ? full : lpszFileName;
    return TRUE;
}

CFile* CFile::Duplicate() const {
    CheckOpen();
    HANDLE h;
    if (!DuplicateHandle(GetCurrentProcess(), m_hFile, GetCurrentProcess(), &h, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        ThrowLastError();
    CFile* pFile = new CFile(h);
    pFile->m_bCloseOnDelete = TRUE;
    pFile->m_strFileName = m_strFileName;
    return pFile;
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
    CheckOpen();
    if (nCount == 0) return 0;
    if (!lpBuf) AfxThrowInvalidArgException();
    DWORD nRead = 0;
    if (!ReadFile(m_hFile, lpBuf, nCount, &nRead, NULL)) ThrowLastError();
    return nRead;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
    CheckOpen();
    if (nCount == 0) return;
    if (!lpBuf) AfxThrowInvalidArgException();
    DWORD nWritten = 0;
    if (!WriteFile(m_hFile, lpBuf, nCount, &nWritten, NULL)) ThrowLastError();
    if (nWritten != nCount) AfxThrowFileException(CFileException::diskFull, -1, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
    CheckOpen();
    static const DWORD kMethod[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    if (nFrom > end) AfxThrowFileException(CFileException::badSeek, -1, m_strFileName);
    LARGE_INTEGER li;
    li.QuadPart = lOff;
    SetLastError(NO_ERROR);
    li.LowPart = SetFilePointer(m_hFile, (LONG)li.LowPart, &li.HighPart, kMethod[nFrom]);
    if (li.LowPart == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) ThrowLastError();
    return (ULONGLONG)li.QuadPart;
}

ULONGLONG CFile::GetPosition() const {
    CheckOpen();
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(m_hFile, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) ThrowLastError();
    return ((ULONGLONG)(DWORD)high << 32) | low;
}

ULONGLONG CFile::GetLength() const {
    CheckOpen();
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(m_hFile, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) ThrowLastError();
    return ((ULONGLONG)high << 32) | low;
}

void CFile::SetLength(ULONGLONG dwNewLen) {
    if (dwNewLen > 0x7FFFFFFFFFFFFFFFULL) AfxThrowFileException(CFileException::badSeek, -1, m_strFileName);
    CFile::Seek((LONGLONG)dwNewLen, begin);
    if (!SetEndOfFile(m_hFile)) ThrowLastError();
}

void CFile::LockRange(ULONGLONG dwPos, ULONGLONG dwCount) {
    CheckOpen();
    if (!LockFile(m_hFile, (DWORD)dwPos, (DWORD)(dwPos >> 32), (DWORD)dwCount, (DWORD)(dwCount >> 32)))
        ThrowLastError();
}

void CFile::UnlockRange(ULONGLONG dwPos, ULONGLONG dwCount) {
    CheckOpen();
    if (!UnlockFile(m_hFile, (DWORD)dwPos, (DWORD)(dwPos >> 32), (DWORD)dwCount, (DWORD)(dwCount >> 32)))
        ThrowLastError();
}

void CFile::Flush() {
    if (m_hFile == hFileNull) return;
    // A handle opened for reading has nothing to flush.
    if (!FlushFileBuffers(m_hFile) && GetLastError() != ERROR_ACCESS_DENIED) ThrowLastError();
}

void CFile::Close() {
    if (m_hFile == hFileNull) return;
    BOOL ok = CloseHandle(m_hFile);
    LONG err = ok ? 0 : (LONG)GetLastError();
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    CString name = m_strFileName;
    m_strFileName.Empty();
    if (!ok) CFileException::ThrowOsError(err, name);
}

void CFile::Abort() {
    if (m_hFile != hFileNull) CloseHandle(m_hFile);
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    m_strFileName.Empty();
}

CString CFile::GetFileName() const {
    int cut = -1;
    for (int i = 0; i < m_strFileName.GetLength(); ++i) {
        char c = m_strFileName[i];
        if (c == '\\' || c == '/' || c == ':') cut = i;
    }
    return m_strFileName.Mid(cut + 1);
}

CString CFile::GetFileTitle() const {
    CString name = GetFileName();
    int dot = name.ReverseFind('.');
    return dot > 0 ? name.Left(dot) : name;
}

BOOL CFile::GetStatus(CFileStatus& rStatus) const {
    rStatus = CFileStatus();
    if (m_hFile == hFileNull) return FALSE;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(m_hFile, &info)) return FALSE;
    lstrcpynA(rStatus.m_szFullName, m_strFileName, MAX_PATH);
    rStatus.m_ctime = CTime(info.ftCreationTime);
    rStatus.m_atime = CTime(info.ftLastAccessTime);
    rStatus.m_mtime = CTime(info.ftLastWriteTime);
    rStatus.m_size = ((ULONGLONG)info.nFileSizeHigh << 32) | info.nFileSizeLow;
    rStatus.m_attribute = ToAttribute(info.dwFileAttributes);
    return TRUE;
}

BOOL AFXAPI CFile::GetStatus(LPCSTR lpszFileName, CFileStatus& rStatus) {
    rStatus = CFileStatus();
    // A pattern names no single file.
    if (!lpszFileName || !*lpszFileName || strpbrk(lpszFileName, "*?")) return FALSE;
    DWORD n = GetFullPathNameA(lpszFileName, MAX_PATH, rStatus.m_szFullName, NULL);
    if (n == 0 || n >= MAX_PATH) {
        rStatus.m_szFullName[0] = 0;
        return FALSE;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(lpszFileName, GetFileExInfoStandard, &data)) {
        rStatus.m_szFullName[0] = 0;
        return FALSE;
    }
    rStatus.m_ctime = CTime(data.ftCreationTime);
    rStatus.m_atime = CTime(data.ftLastAccessTime);
    rStatus.m_mtime = CTime(data.ftLastWriteTime);
    rStatus.m_size = ((ULONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    rStatus.m_attribute = ToAttribute(data.dwFileAttributes);
    return TRUE;
}

void AFXAPI CFile::SetStatus(LPCSTR lpszFileName, const CFileStatus& status) {
    DWORD current = GetFileAttributesA(lpszFileName);
    if (current == INVALID_FILE_ATTRIBUTES) CFileException::ThrowOsError((LONG)GetLastError(), lpszFileName);

    bool anyTime = status.m_ctime.GetTime() > 0 || status.m_atime.GetTime() > 0 ||
                   status.m_mtime.GetTime() > 0;
    if (anyTime) {
        // A read-only file takes no new times; lift the flag for the moment.
        if (current & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(lpszFileName, current & ~FILE_ATTRIBUTE_READONLY);
        HANDLE h = CreateFileA(lpszFileName, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
        LONG err = 0;
        if (h == INVALID_HANDLE_VALUE) {
            err = (LONG)GetLastError();
        } else {
            FILETIME c = ToFileTime(status.m_ctime), a = ToFileTime(status.m_atime),
                     m = ToFileTime(status.m_mtime);
            if (!SetFileTime(h, status.m_ctime.GetTime() > 0 ? &c : NULL,
                             status.m_atime.GetTime() > 0 ? &a : NULL,
                             status.m_mtime.GetTime() > 0 ? &m : NULL))
                err = (LONG)GetLastError();
            CloseHandle(h);
        }
        if (err) {
            SetFileAttributesA(lpszFileName, current);
            CFileException::ThrowOsError(err, lpszFileName);
        }
    }
    DWORD wanted = status.m_attribute & (readOnly | hidden | system | archive);
    if (!SetFileAttributesA(lpszFileName, wanted ? wanted : FILE_ATTRIBUTE_NORMAL))
        CFileException::ThrowOsError((LONG)GetLastError(), lpszFileName);
}

void AFXAPI CFile::Rename(LPCSTR lpszOldName, LPCSTR lpszNewName) {
    if (!MoveFileA(lpszOldName, lpszNewName)) CFileException::ThrowOsError((LONG)GetLastError(), lpszOldName);
}

void AFXAPI CFile::Remove(LPCSTR lpszFileName) {
    if (!DeleteFileA(lpszFileName)) CFileException::ThrowOsError((LONG)GetLastError(), lpszFileName);
}
