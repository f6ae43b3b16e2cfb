// CRichEditCtrl: the Rich Edit 2.0 control.
#include "wnd_state.h"

#include <afxcmn.h>

#include <vector>

IMPLEMENT_DYNAMIC(CRichEditCtrl, CWnd)

BOOL CRichEditCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    if (!AfxInitRichEdit2()) return FALSE;
    return CWnd::Create("RichEdit20A", NULL, dwStyle, rect, pParentWnd, nID);
}

void CRichEditCtrl::GetSel(long& nStartChar, long& nEndChar) const {
    CHARRANGE cr = {0, 0};
    ::SendMessageA(m_hWnd, EM_EXGETSEL, 0, (LPARAM)&cr);
    nStartChar = cr.cpMin;
    nEndChar = cr.cpMax;
}

int CRichEditCtrl::GetLine(int nIndex, LPTSTR lpszBuffer, int nMaxLength) const {
    if (nMaxLength < (int)sizeof(WORD)) return 0;
    *reinterpret_cast<WORD*>(lpszBuffer) = (WORD)(nMaxLength > 0xFFFF ? 0xFFFF : nMaxLength);
    return (int)::SendMessageA(m_hWnd, EM_GETLINE, nIndex, (LPARAM)lpszBuffer);
}

CString CRichEditCtrl::GetSelText() const {
    CHARRANGE cr = {0, 0};
    ::SendMessageA(m_hWnd, EM_EXGETSEL, 0, (LPARAM)&cr);
    long nLen = cr.cpMax - cr.cpMin;
    if (nLen <= 0) return CString();
    // Characters may take two bytes in the ANSI code page.
    std::vector<char> buffer((size_t)nLen * 2 + 1, '\0');
    ::SendMessageA(m_hWnd, EM_GETSELTEXT, 0, (LPARAM)buffer.data());
    return CString(buffer.data());
}

long CRichEditCtrl::GetTextRange(long nFirst, long nLast, CString& refString) const {
    refString.Empty();
    if (nLast < 0) nLast = GetTextLength();
    if (nLast <= nFirst) return 0;
    std::vector<char> buffer((size_t)(nLast - nFirst) * 2 + 1, '\0');
    TEXTRANGEA tr;
    tr.chrg.cpMin = nFirst;
    tr.chrg.cpMax = nLast;
    tr.lpstrText = buffer.data();
    long n = (long)::SendMessageA(m_hWnd, EM_GETTEXTRANGE, 0, (LPARAM)&tr);
    refString = buffer.data();
    return n;
}

void CRichEditCtrl::PasteSpecial(UINT nClipFormat, DWORD dvAspect, HMETAFILE hMF) {
    REPASTESPECIAL reps = {dvAspect, (DWORD_PTR)hMF};
    SendMessage(EM_PASTESPECIAL, nClipFormat, (LPARAM)&reps);
}
