// CControlBar and CToolBar.
#include "wnd_state.h"

#include <afxext.h>

#include <vector>

IMPLEMENT_DYNAMIC(CControlBar, CWnd)
IMPLEMENT_DYNAMIC(CToolBar, CControlBar)

int CControlBar::GetCount() const { return (int)::SendMessageA(m_hWnd, TB_BUTTONCOUNT, 0, 0); }

BOOL CToolBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    return CreateEx(pParentWnd, 0, dwStyle, CRect(0, 0, 0, 0), nID);
}

BOOL CToolBar::CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle, DWORD dwStyle, CRect rcBorders, UINT nID) {
    if (pParentWnd == NULL || pParentWnd->m_hWnd == NULL) return FALSE;
    vfc::EnsureCommonControls();
    m_dwStyle = dwStyle & CBRS_ALL;
    m_rcBorders = rcBorders;
    // The bar is placed by its owner: no aligning or resizing by the control itself.
    DWORD dwWndStyle = (dwStyle & ~CBRS_ALL) | dwCtrlStyle | WS_CHILD | CCS_NOPARENTALIGN | CCS_NOMOVEY |
                       CCS_NODIVIDER | CCS_NORESIZE;
    if (dwStyle & CBRS_TOOLTIPS) dwWndStyle |= TBSTYLE_TOOLTIPS;
    if (!CWnd::CreateEx(0, TOOLBARCLASSNAMEA, NULL, dwWndStyle, CRect(0, 0, 0, 0), pParentWnd, nID)) return FALSE;
    SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    return TRUE;
}

BOOL CToolBar::SetButtons(const UINT* lpIDArray, int nIDCount) {
    if (nIDCount < 0) return FALSE;
    while (SendMessage(TB_BUTTONCOUNT, 0, 0) > 0)
        if (!SendMessage(TB_DELETEBUTTON, 0, 0)) break;
    if (nIDCount == 0) return TRUE;
    std::vector<TBBUTTON> buttons((size_t)nIDCount);
    int iImage = 0;
    for (int i = 0; i < nIDCount; ++i) {
        TBBUTTON& b = buttons[(size_t)i];
        b = TBBUTTON();
        b.fsState = TBSTATE_ENABLED;
        b.iString = -1;
        UINT nID = lpIDArray ? lpIDArray[i] : ID_SEPARATOR;
        if (nID == ID_SEPARATOR) {
            b.fsStyle = TBSTYLE_SEP;
            b.iBitmap = 0;
        } else {
            b.fsStyle = TBSTYLE_BUTTON;
            b.idCommand = (int)nID;
            b.iBitmap = iImage++;
        }
    }
    return (BOOL)SendMessage(TB_ADDBUTTONSA, nIDCount, (LPARAM)buttons.data());
}

void CToolBar::SetSizes(SIZE sizeButton, SIZE sizeImage) {
    m_sizeImage = sizeImage;
    SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(sizeImage.cx, sizeImage.cy));
    SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(sizeButton.cx, sizeButton.cy));
}

void CToolBar::SetHeight(int cyHeight) {
    CRect rc;
    GetWindowRect(&rc);
    SetWindowPos(NULL, 0, 0, rc.Width(), cyHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CToolBar::LoadBitmap(LPCTSTR lpszResourceName) {
    HINSTANCE hInst = AfxFindResourceHandle(lpszResourceName, RT_BITMAP);
    HBITMAP hbm = ::LoadBitmapA(hInst, lpszResourceName);
    if (hbm == NULL) return FALSE;
    return SetBitmap(hbm);
}

BOOL CToolBar::SetBitmap(HBITMAP hbmImageWell) {
    BITMAP bm;
    if (hbmImageWell == NULL || !::GetObjectA(hbmImageWell, sizeof bm, &bm) || m_sizeImage.cx <= 0) return FALSE;
    TBADDBITMAP tbab = {NULL, (UINT_PTR)hbmImageWell};
    return SendMessage(TB_ADDBITMAP, bm.bmWidth / m_sizeImage.cx, (LPARAM)&tbab) != -1;
}

int CToolBar::CommandToIndex(UINT nIDFind) const { return (int)::SendMessageA(m_hWnd, TB_COMMANDTOINDEX, nIDFind, 0); }

UINT CToolBar::GetItemID(int nIndex) const {
    TBBUTTON b = {};
    if (!::SendMessageA(m_hWnd, TB_GETBUTTON, nIndex, (LPARAM)&b)) return 0;
    return (b.fsStyle & TBSTYLE_SEP) ? ID_SEPARATOR : (UINT)b.idCommand;
}

void CToolBar::GetItemRect(int nIndex, LPRECT lpRect) const {
    if (!::SendMessageA(m_hWnd, TB_GETITEMRECT, nIndex, (LPARAM)lpRect)) ::SetRectEmpty(lpRect);
}

void CToolBar::GetButtonInfo(int nIndex, UINT& nID, UINT& nStyle, int& iImage) const {
    TBBUTTON b = {};
    if (!::SendMessageA(m_hWnd, TB_GETBUTTON, nIndex, (LPARAM)&b)) {
        nID = 0;
        nStyle = 0;
        iImage = 0;
        return;
    }
    nID = (b.fsStyle & TBSTYLE_SEP) ? ID_SEPARATOR : (UINT)b.idCommand;
    nStyle = MAKELONG(b.fsStyle, b.fsState ^ TBSTATE_ENABLED);
    iImage = b.iBitmap;
}

void CToolBar::SetButtonInfo(int nIndex, UINT nID, UINT nStyle, int iImage) {
    TBBUTTONINFOA info = {};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_BYINDEX | TBIF_COMMAND | TBIF_STYLE | TBIF_STATE | TBIF_IMAGE;
    info.idCommand = (int)nID;
    info.fsStyle = (BYTE)LOWORD(nStyle);
    info.fsState = (BYTE)(HIWORD(nStyle) ^ TBSTATE_ENABLED);
    info.iImage = (LOWORD(nStyle) & TBSTYLE_SEP) ? 0 : iImage;
    SendMessage(TB_SETBUTTONINFOA, nIndex, (LPARAM)&info);
}

UINT CToolBar::GetButtonStyle(int nIndex) const {
    UINT nID, nStyle;
    int iImage;
    GetButtonInfo(nIndex, nID, nStyle, iImage);
    return nStyle;
}

void CToolBar::SetButtonStyle(int nIndex, UINT nStyle) {
    UINT nID, nOldStyle;
    int iImage;
    GetButtonInfo(nIndex, nID, nOldStyle, iImage);
    SetButtonInfo(nIndex, nID, nStyle, iImage);
}

BOOL CToolBar::SetButtonText(int nIndex, LPCTSTR lpszText) {
    TBBUTTONINFOA info = {};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_BYINDEX | TBIF_TEXT;
    info.pszText = const_cast<LPSTR>(lpszText);
    if (!SendMessage(TB_SETBUTTONINFOA, nIndex, (LPARAM)&info)) return FALSE;
    SendMessage(TB_AUTOSIZE, 0, 0);
    return TRUE;
}

CString CToolBar::GetButtonText(int nIndex) const {
    char buffer[260] = "";
    TBBUTTONINFOA info = {};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_BYINDEX | TBIF_TEXT;
    info.pszText = buffer;
    info.cchText = sizeof buffer;
    ::SendMessageA(m_hWnd, TB_GETBUTTONINFOA, nIndex, (LPARAM)&info);
    return CString(buffer);
}
