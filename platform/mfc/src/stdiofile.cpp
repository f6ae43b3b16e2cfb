// CStdioFile: a C runtime stream over a file opened like CFile.
#include <afx.h>
#include <afxfile.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <limits.h>

IMPLEMENT_DYNAMIC(CStdioFile, CFile)

CStdioFile::CStdioFile() : m_pStream(NULL) {}

CStdioFile::CStdioFile(FILE* pOpenStream) : m_pStream(pOpenStream) {
    if (!pOpenStream) AfxThrowInvalidArgException();
    intptr_t h = _get_osfhandle(_fileno(pOpenStream));
    m_hFile = h == -1 ? hFileNull : reinterpret_cast<HANDLE>(h);
    m_bCloseOnDelete = FALSE;
}

CStdioFile::CStdioFile(LPCSTR lpszFileName, UINT nOpenFlags) : m_pStream(NULL) {
    CFileException e;
    if (!Open(lpszFileName, nOpenFlags, &e)) AfxThrowFileException(e.m_cause, e.m_lOsError, e.m_strFileName);
}

CStdioFile::~CStdioFile() {
    if (m_pStream && m_bCloseOnDelete) fclose(m_pStream);
    m_pStream = NULL;
    m_hFile = hFileNull;  // the stream owned the handle
}

BOOL CStdioFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    if (m_pStream) Abort();
    if (!CFile::Open(lpszFileName, nOpenFlags & ~(typeText | typeBinary), pError)) return FALSE;

    const bool binary = (nOpenFlags & typeBinary) != 0;
    int oflags = binary ? _O_BINARY : _O_TEXT;
    char mode[4] = {0, 0, 0, 0};
    switch (nOpenFlags & 3) {
    case modeRead: oflags |= _O_RDONLY; mode[0] = 'r'; break;
    case modeWrite: oflags |= _O_WRONLY; mode[0] = 'w'; break;
    default: oflags |= _O_RDWR; mode[0] = 'r'; mode[1] = '+'; break;
    }
    mode[mode[1] ? 2 : 1] = binary ? 'b' : 't';

    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(m_hFile), oflags);
    if (fd == -1) {
        CFile::Abort();
        if (pError) pError->Set(CFileException::tooManyOpenFiles, -1, lpszFileName);
        return FALSE;
    }
    // From here the C runtime owns the handle: _close or fclose closes it.
    m_pStream = _fdopen(fd, mode);
    if (!m_pStream) {
        int err = errno;
        _close(fd);
        m_hFile = hFileNull;
        m_bCloseOnDelete = FALSE;
        m_strFileName.Empty();
        if (pError) pError->Set(CFileException::ErrnoToException(err), err, lpszFileName);
        return FALSE;
    }
    return TRUE;
}

void CStdioFile::CheckStream() const {
    if (!m_pStream) AfxThrowFileException(CFileException::invalidFile, -1, m_strFileName);
}

void CStdioFile::ThrowStreamError() const {
    int err = errno;
    int cause = CFileException::ErrnoToException(err);
    if (cause == CFileException::none) cause = CFileException::generic;
    AfxThrowFileException(cause, err, m_strFileName);
}

void CStdioFile::WriteString(LPCSTR lpsz) {
    CheckStream();
    if (!lpsz) AfxThrowInvalidArgException();
    if (fputs(lpsz, m_pStream) == EOF) ThrowStreamError();
}

LPSTR CStdioFile::ReadString(LPSTR lpsz, UINT nMax) {
    CheckStream();
    if (!lpsz || nMax == 0) AfxThrowInvalidArgException();
    if (fgets(lpsz, nMax > INT_MAX ? INT_MAX : (int)nMax, m_pStream)) return lpsz;
    if (ferror(m_pStream)) ThrowStreamError();
    lpsz[0] = 0;
    return NULL;
}

BOOL CStdioFile::ReadString(CString& rString) {
    CheckStream();
    rString.Empty();
    char buf[256];
    int n = 0;
    bool any = false;
    for (;;) {
        int c = getc(m_pStream);
        if (c == EOF) {
            if (ferror(m_pStream)) ThrowStreamError();
            break;
        }
        any = true;
        if (c == '\n') {
            if (n > 0 && buf[n - 1] == '\r') --n;  // a CR is flushed only with a following character
            break;
        }
        if (n == (int)sizeof buf) {
            rString += CString(buf, n);
            n = 0;
        }
        buf[n++] = (char)c;
    }
    if (n) rString += CString(buf, n);
    return any;
}

UINT CStdioFile::Read(void* lpBuf, UINT nCount) {
    CheckStream();
    if (nCount == 0) return 0;
    if (!lpBuf) AfxThrowInvalidArgException();
    size_t n = fread(lpBuf, 1, nCount, m_pStream);
    if (n < nCount && ferror(m_pStream)) ThrowStreamError();
    return (UINT)n;
}

void CStdioFile::Write(const void* lpBuf, UINT nCount) {
    CheckStream();
    if (nCount == 0) return;
    if (!lpBuf) AfxThrowInvalidArgException();
    if (fwrite(lpBuf, 1, nCount, m_pStream) != nCount) {
        int err = errno;
        int cause = CFileException::ErrnoToException(err);
        if (cause == CFileException::none || cause == CFileException::generic) cause = CFileException::diskFull;
        AfxThrowFileException(cause, err, m_strFileName);
    }
}

ULONGLONG CStdioFile::Seek(LONGLONG lOff, UINT nFrom) {
    CheckStream();
    static const int kOrigin[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (nFrom > end) AfxThrowFileException(CFileException::badSeek, -1, m_strFileName);
    if (fseeko64(m_pStream, lOff, kOrigin[nFrom]) != 0)
        AfxThrowFileException(CFileException::badSeek, errno, m_strFileName);
    return GetPosition();
}

ULONGLONG CStdioFile::GetPosition() const {
    CheckStream();
    long long pos = ftello64(m_pStream);
    if (pos < 0) AfxThrowFileException(CFileException::badSeek, errno, m_strFileName);
    return (ULONGLONG)pos;
}

ULONGLONG CStdioFile::GetLength() const {
    CheckStream();
    long long here = ftello64(m_pStream);
    if (here < 0 || fseeko64(m_pStream, 0, SEEK_END) != 0)
        AfxThrowFileException(CFileException::badSeek, errno, m_strFileName);
    long long length = ftello64(m_pStream);
    fseeko64(m_pStream, here, SEEK_SET);
    if (length < 0) AfxThrowFileException(CFileException::badSeek, errno, m_strFileName);
    return (ULONGLONG)length;
}

void CStdioFile::SetLength(ULONGLONG dwNewLen) {
    CheckStream();
    if (fflush(m_pStream) != 0) ThrowStreamError();
    CFile::SetLength(dwNewLen);
    // The stream learns the new position from the handle again.
    fseeko64(m_pStream, (long long)dwNewLen, SEEK_SET);
}

void CStdioFile::Flush() {
    if (m_pStream && fflush(m_pStream) != 0) ThrowStreamError();
}

void CStdioFile::Close() {
    if (!m_pStream) return;
    int r = fclose(m_pStream);
    int err = errno;
    m_pStream = NULL;
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    CString name = m_strFileName;
    m_strFileName.Empty();
    if (r != 0) AfxThrowFileException(CFileException::ErrnoToException(err), err, name);
}

void CStdioFile::Abort() {
    if (m_pStream && m_bCloseOnDelete) fclose(m_pStream);
    m_pStream = NULL;
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    m_strFileName.Empty();
}

CFile* CStdioFile::Duplicate() const { AfxThrowNotSupportedException(); }
void CStdioFile::LockRange(ULONGLONG, ULONGLONG) { AfxThrowNotSupportedException(); }
void CStdioFile::UnlockRange(ULONGLONG, ULONGLONG) { AfxThrowNotSupportedException(); }
