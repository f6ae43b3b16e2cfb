// CFileDialog: file open and save, Explorer style or the old style with a template.
#include "wnd_state.h"

#include <afxdlgs.h>

IMPLEMENT_DYNAMIC(CFileDialog, CCommonDialog)

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd)
    : CCommonDialog(pParentWnd), m_bOpenFileDialog(bOpenFileDialog) {
    ZeroMemory(&m_ofn, sizeof m_ofn);
    m_szFileName[0] = '\0';
    m_szFileTitle[0] = '\0';
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = _MAX_PATH;
    m_ofn.lpstrDefExt = lpszDefExt;
    m_ofn.lpstrFileTitle = m_szFileTitle;
    m_ofn.nMaxFileTitle = sizeof m_szFileTitle;
    m_ofn.Flags = dwFlags | OFN_ENABLEHOOK | OFN_EXPLORER;
    m_ofn.hInstance = AfxGetResourceHandle();
    m_ofn.lpfnHook = AfxCommDlgProc;
    if (lpszFileName != NULL) lstrcpynA(m_szFileName, lpszFileName, sizeof m_szFileName);
    if (lpszFilter != NULL) {
        // "text|pattern|...|" becomes the system's "text\0pattern\0...\0\0".
        m_strFilter = lpszFilter;
        int nLen = m_strFilter.GetLength();
        LPSTR p = m_strFilter.GetBufferSetLength(nLen + 1);
        p[nLen] = '\0';
        for (int i = 0; i < nLen; ++i)
            if (p[i] == '|') p[i] = '\0';
        m_strFilter.ReleaseBuffer(nLen + 1);
        m_ofn.lpstrFilter = m_strFilter;
    }
}

INT_PTR CFileDialog::DoModal() {
    if (m_hWnd != NULL) return -1;
    // Without a folder part the name is the proposal, not a starting folder.
    if (m_ofn.lpstrFile != NULL && m_ofn.nMaxFile > 0) m_ofn.lpstrFile[m_ofn.nMaxFile - 1] = '\0';
    if ((m_ofn.Flags & OFN_ENABLETEMPLATE) && m_ofn.lpTemplateName != NULL)
        m_ofn.hInstance = AfxFindResourceHandle(m_ofn.lpTemplateName, RT_DIALOG);
    m_ofn.hwndOwner = PreModal();
    vfc::ThreadState& ts = vfc::GetThreadState();
    CWnd* pOldInit = ts.pAlternateWndInit;
    ts.pAlternateWndInit = this;
    BOOL bResult = m_bOpenFileDialog ? ::GetOpenFileNameA(&m_ofn) : ::GetSaveFileNameA(&m_ofn);
    ts.pAlternateWndInit = pOldInit;
    PostModal();
    if (m_hWnd != NULL) Detach();  // the system destroyed its dialog
    return bResult ? IDOK : IDCANCEL;
}

namespace {
bool IsExplorerRunning(const CFileDialog* p) { return (p->m_ofn.Flags & OFN_EXPLORER) && p->m_hWnd != NULL; }

CString AskParent(HWND hWndChild, UINT msg) {
    HWND hParent = ::GetParent(hWndChild);
    CString s;
    int nLen = (int)::SendMessageA(hParent, msg, 0, 0);
    if (nLen <= 0) return s;
    int nGot = (int)::SendMessageA(hParent, msg, (WPARAM)(nLen + 1), (LPARAM)s.GetBufferSetLength(nLen));
    s.ReleaseBuffer(nGot < 0 ? 0 : -1);
    return s;
}
}  // namespace

CString CFileDialog::GetPathName() const {
    if (IsExplorerRunning(this)) return AskParent(m_hWnd, CDM_GETFILEPATH);
    return CString(m_ofn.lpstrFile);
}

CString CFileDialog::GetFileName() const {
    if (IsExplorerRunning(this)) return AskParent(m_hWnd, CDM_GETSPEC);
    return CString(m_ofn.lpstrFileTitle ? m_ofn.lpstrFileTitle : "");
}

CString CFileDialog::GetFileExt() const {
    CString name = IsExplorerRunning(this) ? GetFileName() : GetPathName();
    int nSlash = name.ReverseFind('\\');
    int nDot = name.ReverseFind('.');
    return nDot > nSlash ? name.Mid(nDot + 1) : CString();
}

CString CFileDialog::GetFileTitle() const {
    CString name = GetFileName();
    int nDot = name.ReverseFind('.');
    return nDot >= 0 ? name.Left(nDot) : name;
}

CString CFileDialog::GetFolderPath() const {
    if (IsExplorerRunning(this)) return AskParent(m_hWnd, CDM_GETFOLDERPATH);
    CString path = GetPathName();
    int nSlash = path.ReverseFind('\\');
    return nSlash >= 0 ? path.Left(nSlash) : CString();
}

POSITION CFileDialog::GetStartPosition() const {
    if (m_ofn.lpstrFile == NULL || m_ofn.lpstrFile[0] == '\0') return NULL;
    return (POSITION)m_ofn.lpstrFile;
}

CString CFileDialog::GetNextPathName(POSITION& pos) const {
    LPCSTR pStart = m_ofn.lpstrFile;
    LPCSTR pEnd = pStart + m_ofn.nMaxFile;  // never read past the buffer
    LPCSTR p = reinterpret_cast<LPCSTR>(pos);
    if (p == NULL || p < pStart || p >= pEnd) {
        pos = NULL;
        return CString();
    }
    // Explorer: "folder\0name\0name\0\0"; old style: "folder name name".
    const char chDelimiter = (m_ofn.Flags & OFN_EXPLORER) ? '\0' : ' ';
    auto fieldEnd = [&](LPCSTR q) {
        while (q < pEnd && *q != '\0' && *q != chDelimiter) ++q;
        return q;
    };
    LPCSTR pFolderEnd = fieldEnd(pStart);
    bool bMulti = (m_ofn.Flags & OFN_ALLOWMULTISELECT) && pFolderEnd + 1 < pEnd && *pFolderEnd == chDelimiter &&
                  pFolderEnd[1] != '\0';
    if (!bMulti) {
        // One file: the whole text is its path.
        pos = NULL;
        return CString(pStart, (int)(pFolderEnd - pStart));
    }
    if (p == pStart) p = pFolderEnd + 1;
    LPCSTR pNameEnd = fieldEnd(p);
    CString strName(p, (int)(pNameEnd - p));
    LPCSTR pNext = pNameEnd + 1;
    bool bMore = pNameEnd < pEnd && *pNameEnd == chDelimiter && pNext < pEnd && *pNext != '\0';
    pos = bMore ? (POSITION)pNext : NULL;
    CString strPath(pStart, (int)(pFolderEnd - pStart));
    if (!strPath.IsEmpty()) {
        char last = strPath[strPath.GetLength() - 1];
        if (last != '\\' && last != '/') strPath += '\\';
    }
    return strPath + strName;
}

void CFileDialog::SetControlText(int nID, LPCTSTR lpsz) {
    ::SendMessageA(::GetParent(m_hWnd), CDM_SETCONTROLTEXT, (WPARAM)nID, (LPARAM)lpsz);
}

void CFileDialog::HideControl(int nID) { ::SendMessageA(::GetParent(m_hWnd), CDM_HIDECONTROL, (WPARAM)nID, 0); }

void CFileDialog::SetDefExt(LPCSTR lpsz) { ::SendMessageA(::GetParent(m_hWnd), CDM_SETDEFEXT, 0, (LPARAM)lpsz); }

BOOL CFileDialog::OnFileNameOK() { return FALSE; }
void CFileDialog::OnLBSelChangedNotify(UINT, UINT, UINT) {}
void CFileDialog::OnInitDone() {}
void CFileDialog::OnFileNameChange() {}
void CFileDialog::OnFolderChange() {}
void CFileDialog::OnTypeChange() {}
UINT CFileDialog::OnShareViolation(LPCTSTR) { return OFN_SHAREWARN; }

BOOL CFileDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (CCommonDialog::OnNotify(wParam, lParam, pResult)) return TRUE;
    OFNOTIFYA* pNotify = reinterpret_cast<OFNOTIFYA*>(lParam);
    switch (pNotify->hdr.code) {
    case CDN_INITDONE:
        OnInitDone();
        return TRUE;
    case CDN_SELCHANGE:
        OnFileNameChange();
        return TRUE;
    case CDN_FOLDERCHANGE:
        OnFolderChange();
        return TRUE;
    case CDN_TYPECHANGE:
        OnTypeChange();
        return TRUE;
    case CDN_SHAREVIOLATION:
        // The dialog reads the answer of a hook dialog from its message result.
        *pResult = OnShareViolation(pNotify->pszFile);
        ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, *pResult);
        return TRUE;
    case CDN_FILEOK:
        *pResult = OnFileNameOK();
        ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, *pResult);
        return TRUE;
    default:
        return FALSE;
    }
}
