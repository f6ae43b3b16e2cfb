// Exceptions: descriptions, the mapping of system errors, the throw helpers.
#include <afx.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CResourceException, CException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)

// Copies text into a caller's buffer, cut to fit and always terminated.
static BOOL CopyMessage(LPCSTR text, LPSTR lpszError, UINT nMaxError, PUINT pnHelpContext) {
    if (pnHelpContext) *pnHelpContext = 0;
    if (!lpszError || nMaxError == 0) return FALSE;
    lstrcpynA(lpszError, text, (int)(nMaxError > 0x7FFFFFFF ? 0x7FFFFFFF : nMaxError));
    return TRUE;
}

void CException::Delete() {
    if (m_bAutoDelete) delete this;
}

BOOL CException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, PUINT pnHelpContext) {
    if (pnHelpContext) *pnHelpContext = 0;
    if (lpszError && nMaxError) lpszError[0] = 0;
    return FALSE;
}

int CException::ReportError(UINT nType, UINT nMessageID) {
    char text[512];
    CString shown;
    if (GetErrorMessage(text, sizeof text)) shown = text;
    else if (nMessageID && shown.LoadString(nMessageID)) {}
    else shown = "No error message is available.";

    char caption[MAX_PATH] = "";
    char module[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, module, sizeof module);
    if (n && n < sizeof module) {
        const char* base = strrchr(module, '\\');
        base = base ? base + 1 : module;
        lstrcpynA(caption, base, sizeof caption);
        char* dot = strrchr(caption, '.');
        if (dot) *dot = 0;
    }
    return MessageBoxA(GetActiveWindow(), shown, caption, nType);
}

BOOL CMemoryException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, PUINT pnHelpContext) {
    return CopyMessage("Out of memory.", lpszError, nMaxError, pnHelpContext);
}

BOOL CNotSupportedException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, PUINT pnHelpContext) {
    return CopyMessage("The operation is not supported.", lpszError, nMaxError, pnHelpContext);
}

BOOL CResourceException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, PUINT pnHelpContext) {
    return CopyMessage("A system resource could not be created.", lpszError, nMaxError, pnHelpContext);
}

BOOL CInvalidArgException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, PUINT pnHelpContext) {
    return CopyMessage("An index or argument is out of range.", lpszError, nMaxError, pnHelpContext);
}

CFileException::CFileException(int cause, LONG lOsError, LPCSTR lpszFileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszFileName) {}

void CFileException::Set(int cause, LONG lOsError, LPCSTR lpszFileName) {
    m_cause = cause;
    m_lOsError = lOsError;
    m_strFileName = lpszFileName;
}

int AFXAPI CFileException::OsErrorToException(LONG lOsError) {
    switch (lOsError) {
    case NO_ERROR:
        return none;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
    case ERROR_MOD_NOT_FOUND:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BUFFER_OVERFLOW:
        return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_INVALID_ACCESS:
    case ERROR_DRIVE_LOCKED:
    case ERROR_NETWORK_ACCESS_DENIED:
        return accessDenied;
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_TARGET_HANDLE:
        return invalidFile;
    case ERROR_CURRENT_DIRECTORY:
        return removeCurrentDir;
    case ERROR_CANNOT_MAKE:
        return directoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK_ON_DEVICE:
        return badSeek;
    case ERROR_NOT_READY:
    case ERROR_BAD_UNIT:
    case ERROR_CRC:
    case ERROR_BAD_LENGTH:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_NOT_DOS_DISK:
    case ERROR_WRONG_DISK:
        return hardIO;
    case ERROR_SHARING_VIOLATION:
    case ERROR_SHARING_BUFFER_EXCEEDED:
        return sharingViolation;
    case ERROR_LOCK_VIOLATION:
    case ERROR_LOCK_FAILED:
        return lockViolation;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
        return diskFull;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    default:
        return generic;
    }
}

int AFXAPI CFileException::ErrnoToException(int nErrno) {
    switch (nErrno) {
    case 0: return none;
    case EPERM:
    case EACCES:
    case EEXIST: return accessDenied;
    case EBADF: return invalidFile;
    case EDEADLOCK: return sharingViolation;
    case EMFILE: return tooManyOpenFiles;
    case ENOENT:
    case ENFILE: return fileNotFound;
    case ENOSPC: return diskFull;
    case EINVAL:
    case EIO: return hardIO;
    default: return generic;
    }
}

void AFXAPI CFileException::ThrowOsError(LONG lOsError, LPCSTR lpszFileName) {
    throw new CFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
}

void AFXAPI CFileException::ThrowErrno(int nErrno, LPCSTR lpszFileName) {
    throw new CFileException(ErrnoToException(nErrno), nErrno, lpszFileName);
}

BOOL CFileException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, PUINT pnHelpContext) {
    static const char* const kCause[] = {
        "No error occurred",                                  // none
        "An unspecified error occurred",                      // generic
        "The file was not found",                             // fileNotFound
        "The path is not valid",                              // badPath
        "Too many files are open",                            // tooManyOpenFiles
        "Access was denied",                                  // accessDenied
        "The file handle is not valid",                       // invalidFile
        "The current directory cannot be removed",            // removeCurrentDir
        "The directory is full",                              // directoryFull
        "The file position could not be set",                 // badSeek
        "A hardware input or output error occurred",          // hardIO
        "The file is in use by another process (sharing violation)",  // sharingViolation
        "A locked region of the file was accessed (lock violation)",  // lockViolation
        "The disk is full",                                   // diskFull
        "The end of the file was reached",                    // endOfFile
    };
    const char* cause = (m_cause >= 0 && m_cause < (int)(sizeof kCause / sizeof kCause[0]))
                            ? kCause[m_cause] : kCause[generic];
    CString text;
    if (m_strFileName.IsEmpty()) text.Format("%s.", cause);
    else text.Format("%s: %s.", cause, (LPCSTR)m_strFileName);
    return CopyMessage(text, lpszError, nMaxError, pnHelpContext);
}

void AFXAPI AfxThrowMemoryException() {
    // Shared and never freed: making a new object may be what just failed.
    static CMemoryException s_memoryException(FALSE);
    throw &s_memoryException;
}

void AFXAPI AfxThrowNotSupportedException() { throw new CNotSupportedException; }
void AFXAPI AfxThrowResourceException() { throw new CResourceException; }
void AFXAPI AfxThrowInvalidArgException() { throw new CInvalidArgException; }

void AFXAPI AfxThrowFileException(int cause, LONG lOsError, LPCSTR lpszFileName) {
    throw new CFileException(cause, lOsError, lpszFileName);
}
