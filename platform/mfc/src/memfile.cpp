// CMemFile: a file in a block of memory that grows in fixed steps.
#include <afx.h>
#include <afxfile.h>

#include <stdlib.h>
#include <string.h>

IMPLEMENT_DYNAMIC(CMemFile, CFile)

// A memory file stays addressable by a signed 32-bit length.
static const SIZE_T kMaxMemFile = 0x7FFFFFFF;

CMemFile::CMemFile(UINT nGrowBytes)
    : m_nGrowBytes(nGrowBytes), m_nPosition(0), m_nBufferSize(0), m_nFileSize(0), m_lpBuffer(NULL),
      m_bAutoDelete(TRUE) {}

CMemFile::CMemFile(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes)
    : m_nGrowBytes(0), m_nPosition(0), m_nBufferSize(0), m_nFileSize(0), m_lpBuffer(NULL),
      m_bAutoDelete(TRUE) {
    Attach(lpBuffer, nBufferSize, nGrowBytes);
}

CMemFile::~CMemFile() { CMemFile::Close(); }

BYTE* CMemFile::Alloc(SIZE_T nBytes) { return static_cast<BYTE*>(malloc(nBytes)); }
BYTE* CMemFile::Realloc(BYTE* lpMem, SIZE_T nBytes) { return static_cast<BYTE*>(realloc(lpMem, nBytes)); }
void CMemFile::Free(BYTE* lpMem) { free(lpMem); }

void CMemFile::Attach(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes) {
    if (!lpBuffer && nBufferSize) AfxThrowInvalidArgException();
    if (nBufferSize > kMaxMemFile) AfxThrowInvalidArgException();
    if (m_lpBuffer && m_bAutoDelete) Free(m_lpBuffer);
    m_lpBuffer = lpBuffer;
    m_nBufferSize = nBufferSize;
    m_nGrowBytes = nGrowBytes;
    m_nPosition = 0;
    m_nFileSize = nGrowBytes == 0 ? nBufferSize : 0;
    m_bAutoDelete = nGrowBytes != 0;
}

BYTE* CMemFile::Detach() {
    BYTE* lpBuffer = m_lpBuffer;
    m_lpBuffer = NULL;
    m_nBufferSize = 0;
    m_nFileSize = 0;
    m_nPosition = 0;
    m_bAutoDelete = TRUE;  // later growth allocates a buffer of the file's own
    return lpBuffer;
}

void CMemFile::GrowFile(SIZE_T dwNewLen) {
    if (dwNewLen <= m_nBufferSize) return;
    if (dwNewLen > kMaxMemFile) AfxThrowMemoryException();
    // A fixed buffer (no grow step) or one the caller keeps cannot move.
    if (m_nGrowBytes == 0 || (m_lpBuffer && !m_bAutoDelete)) AfxThrowMemoryException();
    unsigned long long size = ((unsigned long long)dwNewLen + m_nGrowBytes - 1) / m_nGrowBytes * m_nGrowBytes;
    if (size > kMaxMemFile) size = dwNewLen;
    BYTE* lpNew = m_lpBuffer ? Realloc(m_lpBuffer, (SIZE_T)size) : Alloc((SIZE_T)size);
    if (!lpNew) AfxThrowMemoryException();
    m_lpBuffer = lpNew;
    m_nBufferSize = (SIZE_T)size;
}

UINT CMemFile::Read(void* lpBuf, UINT nCount) {
    if (nCount == 0 || m_nPosition >= m_nFileSize) return 0;
    if (!lpBuf) AfxThrowInvalidArgException();
    SIZE_T nRead = m_nFileSize - m_nPosition;
    if (nRead > nCount) nRead = nCount;
    memcpy(lpBuf, m_lpBuffer + m_nPosition, nRead);
    m_nPosition += nRead;
    return (UINT)nRead;
}

void CMemFile::Write(const void* lpBuf, UINT nCount) {
    if (nCount == 0) return;
    if (!lpBuf) AfxThrowInvalidArgException();
    if (nCount > kMaxMemFile - m_nPosition) AfxThrowMemoryException();
    SIZE_T end = m_nPosition + nCount;
    const BYTE* src = static_cast<const BYTE*>(lpBuf);
    // The source may be this file's own buffer, which growing can move.
    bool inside = m_lpBuffer && src >= m_lpBuffer && src < m_lpBuffer + m_nBufferSize;
    SIZE_T srcOffset = inside ? (SIZE_T)(src - m_lpBuffer) : 0;
    if (end > m_nBufferSize) GrowFile(end);
    if (inside) src = m_lpBuffer + srcOffset;
    // Bytes between the old end and a position sought beyond it read as zeros.
    if (m_nPosition > m_nFileSize) memset(m_lpBuffer + m_nFileSize, 0, m_nPosition - m_nFileSize);
    memmove(m_lpBuffer + m_nPosition, src, nCount);
    m_nPosition = end;
    if (m_nPosition > m_nFileSize) m_nFileSize = m_nPosition;
}

ULONGLONG CMemFile::Seek(LONGLONG lOff, UINT nFrom) {
    LONGLONG base;
    switch (nFrom) {
    case begin: base = 0; break;
    case current: base = (LONGLONG)m_nPosition; break;
    case end: base = (LONGLONG)m_nFileSize; break;
    default: AfxThrowFileException(CFileException::badSeek);
    }
    if ((lOff > 0 && lOff > (LONGLONG)kMaxMemFile - base) || base + lOff < 0)
        AfxThrowFileException(CFileException::badSeek);
    m_nPosition = (SIZE_T)(base + lOff);
    return m_nPosition;
}

// Unlike CFile, the position stays where it was unless it is past the new end.
void CMemFile::SetLength(ULONGLONG dwNewLen) {
    if (dwNewLen > kMaxMemFile) AfxThrowMemoryException();
    SIZE_T n = (SIZE_T)dwNewLen;
    if (n > m_nBufferSize) GrowFile(n);
    if (n > m_nFileSize) memset(m_lpBuffer + m_nFileSize, 0, n - m_nFileSize);
    m_nFileSize = n;
    if (m_nPosition > n) m_nPosition = n;
}

void CMemFile::Close() {
    if (m_lpBuffer && m_bAutoDelete) Free(m_lpBuffer);
    m_lpBuffer = NULL;
    m_nBufferSize = 0;
    m_nFileSize = 0;
    m_nPosition = 0;
    m_bAutoDelete = TRUE;
}

void CMemFile::Abort() { CMemFile::Close(); }

void CMemFile::LockRange(ULONGLONG, ULONGLONG) { AfxThrowNotSupportedException(); }
void CMemFile::UnlockRange(ULONGLONG, ULONGLONG) { AfxThrowNotSupportedException(); }
CFile* CMemFile::Duplicate() const { AfxThrowNotSupportedException(); }

BOOL CMemFile::Open(LPCSTR lpszFileName, UINT, CFileException* pError) {
    if (pError) pError->Set(CFileException::generic, ERROR_NOT_SUPPORTED, lpszFileName);
    return FALSE;
}
