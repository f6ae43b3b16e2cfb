// CWnd: a C++ object for a window, its handle map, and the window-message
// entries of message maps.
//
// Handle map. A CWnd is permanent for its window once attached (Attach,
// SubclassWindow, or created through CreateEx / a dialog): FromHandle and
// FromHandlePermanent then give that object, on any thread. FromHandle of a
// window without one gives a temporary CWnd, deleted when the calling
// thread's message loop goes idle (a nested modal loop frees only the
// temporaries made inside it). The map is kept by the class library, never in
// the window's user data (GWLP_USERDATA stays the program's).
//
// Life cycle. A window created or subclassed through a CWnd is routed to the
// object's WindowProc. When it is destroyed, WM_NCDESTROY restores the
// window's former procedure, detaches the object and calls PostNcDestroy,
// where a heap-allocated window object may delete itself. Destroying a CWnd
// that still has its window destroys the window.
#pragma once

#include <afxmsgmap.h>
#include <afxstr.h>
#include <afxgeom.h>
#include <afxgdi.h>
#include <afxmenu.h>
#include <commctrl.h>

// Names of CWnd members that the system headers define as macros.
#undef GetNextWindow

#ifndef afx_msg
#define afx_msg
#endif

class CWnd;
inline HWND AfxSafeHwnd(const CWnd* pWnd);
class CScrollBar;
class CListBox;
class CDataExchange;
class COleDropTarget;
struct CCreateContext;

// Internal state bits of m_nFlags.
#define WF_MODALLOOP 0x0001      // a modal loop runs for this window
#define WF_CONTINUEMODAL 0x0002  // the modal loop goes on
#define WF_TEMPORARY 0x0004      // a temporary object of the handle map

// Flags of RunModalLoop.
#define MLF_NOIDLEMSG 0x0001     // no WM_ENTERIDLE to the parent
#define MLF_NOKICKIDLE 0x0002    // no WM_KICKIDLE to the window
#define MLF_SHOWONIDLE 0x0004    // show the window when the queue first runs empty

// The data of WM_CTLCOLOR entries (all WM_CTLCOLORxxx messages arrive as WM_CTLCOLOR).
struct AFX_CTLCOLOR {
    HWND hWnd;
    HDC hDC;
    UINT nCtlType;  // CTLCOLOR_MSGBOX ... CTLCOLOR_STATIC
};
#ifndef WM_CTLCOLOR
#define WM_CTLCOLOR 0x0019
#endif

class CWnd : public CCmdTarget {
    DECLARE_DYNCREATE(CWnd)
public:
    CWnd();
    explicit CWnd(HWND hWnd);  // a placeholder holding a handle value (the z-order markers below)
    ~CWnd() override;

    HWND m_hWnd;
    operator HWND() const { return m_hWnd; }
    // The handle, or NULL for a NULL object.
    HWND GetSafeHwnd() const;
    BOOL operator==(const CWnd& wnd) const { return wnd.m_hWnd == m_hWnd; }
    BOOL operator!=(const CWnd& wnd) const { return wnd.m_hWnd != m_hWnd; }

    // z-order markers for SetWindowPos.
    static const CWnd wndTop;
    static const CWnd wndBottom;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

    // Handle map.
    static CWnd* PASCAL FromHandle(HWND hWnd);
    static CWnd* PASCAL FromHandlePermanent(HWND hWnd);
    static void PASCAL DeleteTempMap();
    BOOL Attach(HWND hWndNew);
    HWND Detach();
    // Attaches and routes the window's messages through this object. FALSE
    // when the window already has a permanent object.
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    // Creation and destruction.
    virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, CCreateContext* pContext = NULL);
    BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                  int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = NULL);
    BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, LPVOID lpParam = NULL);
    virtual BOOL DestroyWindow();

    // Message handling.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return ::SendMessageA(m_hWnd, message, wParam, lParam); }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return ::PostMessageA(m_hWnd, message, wParam, lParam); }
    BOOL SendNotifyMessage(UINT message, WPARAM wParam, LPARAM lParam) { return ::SendNotifyMessageA(m_hWnd, message, wParam, lParam); }
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL bDeep = TRUE, BOOL bOnlyPerm = FALSE);
    // The message being handled on this thread (the innermost one).
    static const MSG* PASCAL GetCurrentMessage();
    // The default handling of the current message.
    LRESULT Default();
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // A notification that the parent passed back to this control; TRUE when handled here.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Hands the current message to hWndChild's object as a reflected notification.
    static BOOL PASCAL ReflectLastMsg(HWND hWndChild, LRESULT* pResult = NULL);
    BOOL SendChildNotifyLastMsg(LRESULT* pResult = NULL);
    // Calls PreTranslateMessage of every window object from pMsg's window up to
    // hWndStop (or the top); TRUE when one of them took the message.
    static BOOL PASCAL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);
    BOOL IsDialogMessage(LPMSG lpMsg) { return ::IsDialogMessageA(m_hWnd, lpMsg); }

    // Modal loop of a window (dialogs use it); ends with EndModalLoop.
    int RunModalLoop(DWORD dwFlags = 0);
    virtual BOOL ContinueModal();
    virtual void EndModalLoop(int nResult);

    // Dialog data exchange (dialogs and any window with controls).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

    // Styles and state.
    DWORD GetStyle() const { return (DWORD)::GetWindowLongA(m_hWnd, GWL_STYLE); }
    DWORD GetExStyle() const { return (DWORD)::GetWindowLongA(m_hWnd, GWL_EXSTYLE); }
    // nFlags: SetWindowPos flags to apply afterwards (0 for none; SWP_FRAMECHANGED is added).
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    static BOOL PASCAL ModifyStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags);
    static BOOL PASCAL ModifyStyleEx(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags);
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    int SetDlgCtrlID(int nID) { return (int)::SetWindowLongA(m_hWnd, GWL_ID, nID); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
    BOOL IsChild(const CWnd* pWnd) const { return ::IsChild(m_hWnd, AfxSafeHwnd(pWnd)); }

    // Text.
    void SetWindowText(LPCTSTR lpszString) { ::SetWindowTextA(m_hWnd, lpszString); }
    int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const { return ::GetWindowTextA(m_hWnd, lpszStringBuf, nMaxCount); }
    void GetWindowText(CString& rString) const;
    int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE) { SendMessage(WM_SETFONT, (WPARAM)AfxSafeHandle(pFont), bRedraw); }
    CFont* GetFont() const { return CFont::FromHandle((HFONT)::SendMessageA(m_hWnd, WM_GETFONT, 0, 0)); }
    HICON SetIcon(HICON hIcon, BOOL bBigIcon) { return (HICON)SendMessage(WM_SETICON, bBigIcon, (LPARAM)hIcon); }
    HICON GetIcon(BOOL bBigIcon) const { return (HICON)::SendMessageA(m_hWnd, WM_GETICON, bBigIcon, 0); }

    // Size and position.
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE) { ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint); }
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE) {
        ::MoveWindow(m_hWnd, lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
    }
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
        return ::SetWindowPos(m_hWnd, pWndInsertAfter ? pWndInsertAfter->m_hWnd : NULL, x, y, cx, cy, nFlags);
    }
    BOOL GetWindowPlacement(WINDOWPLACEMENT* lpwndpl) const { lpwndpl->length = sizeof(WINDOWPLACEMENT); return ::GetWindowPlacement(m_hWnd, lpwndpl); }
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* lpwndpl) { return ::SetWindowPlacement(m_hWnd, lpwndpl); }
    void GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
    void GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
    void ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }
    void ClientToScreen(LPRECT lpRect) const;
    void ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
    void ScreenToClient(LPRECT lpRect) const;
    void MapWindowPoints(CWnd* pwndTo, LPPOINT lpPoint, UINT nCount) const { ::MapWindowPoints(m_hWnd, AfxSafeHwnd(pwndTo), lpPoint, nCount); }
    void MapWindowPoints(CWnd* pwndTo, LPRECT lpRect) const { ::MapWindowPoints(m_hWnd, AfxSafeHwnd(pwndTo), (LPPOINT)lpRect, 2); }
    void CalcWindowRect(LPRECT lpClientRect, UINT nAdjustType = 0);
    // Centres on the owner (or pAlternateOwner), kept inside the work area.
    void CenterWindow(CWnd* pAlternateOwner = NULL);
    void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
    int SetWindowRgn(HRGN hRgn, BOOL bRedraw) { return ::SetWindowRgn(m_hWnd, hRgn, bRedraw); }
    int GetWindowRgn(HRGN hRgn) const { return ::GetWindowRgn(m_hWnd, hRgn); }

    // Painting.
    void Invalidate(BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, NULL, bErase); }
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
    void InvalidateRgn(CRgn* pRgn, BOOL bErase = TRUE) { ::InvalidateRgn(m_hWnd, (HRGN)AfxSafeHandle(pRgn), bErase); }
    void ValidateRect(LPCRECT lpRect) { ::ValidateRect(m_hWnd, lpRect); }
    void ValidateRgn(CRgn* pRgn) { ::ValidateRgn(m_hWnd, (HRGN)AfxSafeHandle(pRgn)); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    BOOL RedrawWindow(LPCRECT lpRectUpdate = NULL, CRgn* prgnUpdate = NULL, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
        return ::RedrawWindow(m_hWnd, lpRectUpdate, (HRGN)AfxSafeHandle(prgnUpdate), flags);
    }
    BOOL GetUpdateRect(LPRECT lpRect, BOOL bErase = FALSE) { return ::GetUpdateRect(m_hWnd, lpRect, bErase); }
    int GetUpdateRgn(CRgn* pRgn, BOOL bErase = FALSE) { return ::GetUpdateRgn(m_hWnd, (HRGN)AfxSafeHandle(pRgn), bErase); }
    void SetRedraw(BOOL bRedraw = TRUE) { SendMessage(WM_SETREDRAW, bRedraw, 0); }
    BOOL LockWindowUpdate() { return ::LockWindowUpdate(m_hWnd); }
    void UnlockWindowUpdate() { ::LockWindowUpdate(NULL); }
    CDC* GetDC();
    CDC* GetWindowDC();
    CDC* GetDCEx(CRgn* prgnClip, DWORD flags);
    int ReleaseDC(CDC* pDC);
    CDC* BeginPaint(LPPAINTSTRUCT lpPaint);
    void EndPaint(LPPAINTSTRUCT lpPaint) { ::EndPaint(m_hWnd, lpPaint); }
    BOOL FlashWindow(BOOL bInvert) { return ::FlashWindow(m_hWnd, bInvert); }
    BOOL ShowOwnedPopups(BOOL bShow = TRUE) { return ::ShowOwnedPopups(m_hWnd, bShow); }

    // Relatives.
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* SetParent(CWnd* pWndNewParent) { return FromHandle(::SetParent(m_hWnd, AfxSafeHwnd(pWndNewParent))); }
    CWnd* GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
    void SetOwner(CWnd* pOwnerWnd) { ::SetWindowLongA(m_hWnd, GWL_HWNDPARENT, (LONG)(LONG_PTR)AfxSafeHwnd(pOwnerWnd)); }
    // The first ancestor (through parents and owners) that is not a child window.
    CWnd* GetTopLevelParent() const;
    CWnd* GetTopLevelOwner() const;
    CWnd* GetParentOwner() const;
    CWnd* GetWindow(UINT nCmd) const { return FromHandle(::GetWindow(m_hWnd, nCmd)); }
    CWnd* GetNextWindow(UINT nFlag = GW_HWNDNEXT) const { return FromHandle(::GetWindow(m_hWnd, nFlag)); }
    CWnd* GetTopWindow() const { return FromHandle(::GetTopWindow(m_hWnd)); }
    CWnd* GetLastActivePopup() const { return FromHandle(::GetLastActivePopup(m_hWnd)); }
    CWnd* ChildWindowFromPoint(POINT point) const { return FromHandle(::ChildWindowFromPoint(m_hWnd, point)); }
    CWnd* ChildWindowFromPoint(POINT point, UINT nFlags) const { return FromHandle(::ChildWindowFromPointEx(m_hWnd, point, nFlags)); }
    CWnd* GetDescendantWindow(int nID, BOOL bOnlyPerm = FALSE) const;
    static CWnd* PASCAL WindowFromPoint(POINT point) { return FromHandle(::WindowFromPoint(point)); }
    static CWnd* PASCAL FindWindow(LPCTSTR lpszClassName, LPCTSTR lpszWindowName) { return FromHandle(::FindWindowA(lpszClassName, lpszWindowName)); }
    static CWnd* PASCAL GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }
    static CWnd* PASCAL GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
    CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
    static CWnd* PASCAL GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    static CWnd* PASCAL GetFocus() { return FromHandle(::GetFocus()); }
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* PASCAL GetCapture() { return FromHandle(::GetCapture()); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    // The owner a modal window of hParent should have, as the class library's
    // dialogs choose it (the top-level window; the main window when hParent is NULL).
    static HWND PASCAL GetSafeOwner_(HWND hParent, HWND* pWndTop);
    static CWnd* PASCAL GetSafeOwner(CWnd* pParent = NULL, HWND* pWndTop = NULL);

    // Dialog-style access to children.
    CWnd* GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
    void GetDlgItem(int nID, HWND* phWnd) const { *phWnd = ::GetDlgItem(m_hWnd, nID); }
    LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::SendDlgItemMessageA(m_hWnd, nID, message, wParam, lParam);
    }
    void SetDlgItemText(int nID, LPCTSTR lpszString) { ::SetDlgItemTextA(m_hWnd, nID, lpszString); }
    UINT GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const { return ::GetDlgItemTextA(m_hWnd, nID, lpStr, nMaxCount); }
    int GetDlgItemText(int nID, CString& rString) const;
    void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE) { ::SetDlgItemInt(m_hWnd, nID, nValue, bSigned); }
    UINT GetDlgItemInt(int nID, BOOL* lpTrans = NULL, BOOL bSigned = TRUE) const { return ::GetDlgItemInt(m_hWnd, nID, lpTrans, bSigned); }
    void CheckDlgButton(int nIDButton, UINT nCheck) { ::CheckDlgButton(m_hWnd, nIDButton, nCheck); }
    UINT IsDlgButtonChecked(int nIDButton) const { return ::IsDlgButtonChecked(m_hWnd, nIDButton); }
    void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
        ::CheckRadioButton(m_hWnd, nIDFirstButton, nIDLastButton, nIDCheckButton);
    }
    int GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton);
    CWnd* GetNextDlgTabItem(CWnd* pWndCtl, BOOL bPrevious = FALSE) const {
        return FromHandle(::GetNextDlgTabItem(m_hWnd, AfxSafeHwnd(pWndCtl), bPrevious));
    }
    CWnd* GetNextDlgGroupItem(CWnd* pWndCtl, BOOL bPrevious = FALSE) const {
        return FromHandle(::GetNextDlgGroupItem(m_hWnd, AfxSafeHwnd(pWndCtl), bPrevious));
    }
    // Fills controls from a RT_DLGINIT resource (combo and list box strings).
    BOOL ExecuteDlgInit(LPCTSTR lpszResourceName);

    // Menus.
    CMenu* GetMenu() const { return CMenu::FromHandle(::GetMenu(m_hWnd)); }
    BOOL SetMenu(CMenu* pMenu) { return ::SetMenu(m_hWnd, AfxSafeHmenu(pMenu)); }
    void DrawMenuBar() { ::DrawMenuBar(m_hWnd); }
    CMenu* GetSystemMenu(BOOL bRevert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert)); }
    BOOL HiliteMenuItem(CMenu* pMenu, UINT nIDHiliteItem, UINT nHilite) {
        return ::HiliteMenuItem(m_hWnd, AfxSafeHmenu(pMenu), nIDHiliteItem, nHilite);
    }

    // Timers, scrolling, clipboard, carets, drag and drop.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void (CALLBACK* lpfnTimer)(HWND, UINT, UINT_PTR, DWORD) = NULL) {
        return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
    }
    BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }
    int GetScrollPos(int nBar) const { return ::GetScrollPos(m_hWnd, nBar); }
    int SetScrollPos(int nBar, int nPos, BOOL bRedraw = TRUE) { return ::SetScrollPos(m_hWnd, nBar, nPos, bRedraw); }
    void GetScrollRange(int nBar, LPINT lpMinPos, LPINT lpMaxPos) const { ::GetScrollRange(m_hWnd, nBar, lpMinPos, lpMaxPos); }
    void SetScrollRange(int nBar, int nMinPos, int nMaxPos, BOOL bRedraw = TRUE) { ::SetScrollRange(m_hWnd, nBar, nMinPos, nMaxPos, bRedraw); }
    void ShowScrollBar(UINT nBar, BOOL bShow = TRUE) { ::ShowScrollBar(m_hWnd, nBar, bShow); }
    BOOL EnableScrollBar(int nSBFlags, UINT nArrowFlags = ESB_ENABLE_BOTH) { return ::EnableScrollBar(m_hWnd, nSBFlags, nArrowFlags); }
    BOOL SetScrollInfo(int nBar, LPSCROLLINFO lpScrollInfo, BOOL bRedraw = TRUE);
    BOOL GetScrollInfo(int nBar, LPSCROLLINFO lpScrollInfo, UINT nMask = SIF_ALL);
    int GetScrollLimit(int nBar);
    void ScrollWindow(int xAmount, int yAmount, LPCRECT lpRect = NULL, LPCRECT lpClipRect = NULL) {
        ::ScrollWindow(m_hWnd, xAmount, yAmount, lpRect, lpClipRect);
    }
    int ScrollWindowEx(int dx, int dy, LPCRECT lpRectScroll, LPCRECT lpRectClip, CRgn* prgnUpdate, LPRECT lpRectUpdate, UINT flags) {
        return ::ScrollWindowEx(m_hWnd, dx, dy, lpRectScroll, lpRectClip, (HRGN)AfxSafeHandle(prgnUpdate), lpRectUpdate, flags);
    }
    HWND SetClipboardViewer() { return ::SetClipboardViewer(m_hWnd); }
    BOOL ChangeClipboardChain(HWND hWndNext) { return ::ChangeClipboardChain(m_hWnd, hWndNext); }
    BOOL OpenClipboard() { return ::OpenClipboard(m_hWnd); }
    void CreateSolidCaret(int nWidth, int nHeight) { ::CreateCaret(m_hWnd, (HBITMAP)0, nWidth, nHeight); }
    void CreateGrayCaret(int nWidth, int nHeight) { ::CreateCaret(m_hWnd, (HBITMAP)1, nWidth, nHeight); }
    void HideCaret() { ::HideCaret(m_hWnd); }
    void ShowCaret() { ::ShowCaret(m_hWnd); }
    static void PASCAL SetCaretPos(POINT point) { ::SetCaretPos(point.x, point.y); }
    void DragAcceptFiles(BOOL bAccept = TRUE);

    // Message boxes: caption NULL gives the application's name.
    int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = NULL, UINT nType = MB_OK);

    int m_nFlags;            // WF_ bits
    WNDPROC m_pfnSuper;      // the procedure the window had before it was routed here
    COleDropTarget* m_pDropTarget;  // revoked when the window is destroyed

    // Default handlers, called by derived handlers and by the class's own map.
    // They pass the message to the window's former procedure.
protected:
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg BOOL OnNcCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnClose();
    afx_msg void OnPaint();
    afx_msg void OnNcPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnSizing(UINT nSide, LPRECT lpRect);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnMoving(UINT nSide, LPRECT lpRect);
    afx_msg void OnWindowPosChanging(WINDOWPOS* lpwndpos);
    afx_msg void OnWindowPosChanged(WINDOWPOS* lpwndpos);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    afx_msg void OnActivateApp(BOOL bActive, DWORD dwThreadID);
    afx_msg BOOL OnNcActivate(BOOL bActive);
    afx_msg void OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* lpncsp);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg void OnEnable(BOOL bEnable);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint pos);
    afx_msg BOOL OnCopyData(CWnd* pWnd, COPYDATASTRUCT* pCopyDataStruct);
    afx_msg void OnHotKey(UINT nHotKeyId, UINT nKey1, UINT nKey2);
    afx_msg void OnDropFiles(HDROP hDropInfo);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSysKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSysKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSysChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg UINT OnGetDlgCode();
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnMButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnMButtonUp(UINT nFlags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg void OnMouseLeave();
    afx_msg void OnMouseHover(UINT nFlags, CPoint point);
    afx_msg int OnMouseActivate(CWnd* pDesktopWnd, UINT nHitTest, UINT message);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnCaptureChanged(CWnd* pWnd);
    afx_msg void OnCancelMode();
    afx_msg void OnNcMouseMove(UINT nHitTest, CPoint point);
    afx_msg void OnNcLButtonDown(UINT nHitTest, CPoint point);
    afx_msg void OnNcLButtonUp(UINT nHitTest, CPoint point);
    afx_msg void OnNcLButtonDblClk(UINT nHitTest, CPoint point);
    afx_msg void OnNcRButtonDown(UINT nHitTest, CPoint point);
    afx_msg void OnNcRButtonUp(UINT nHitTest, CPoint point);
    afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);
    afx_msg void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
    afx_msg int OnCompareItem(int nIDCtl, LPCOMPAREITEMSTRUCT lpCompareItemStruct);
    afx_msg void OnDeleteItem(int nIDCtl, LPDELETEITEMSTRUCT lpDeleteItemStruct);
    afx_msg int OnCharToItem(UINT nChar, CListBox* pListBox, UINT nIndex);
    afx_msg int OnVKeyToItem(UINT nKey, CListBox* pListBox, UINT nIndex);
    afx_msg void OnParentNotify(UINT message, LPARAM lParam);
    afx_msg void OnInitMenu(CMenu* pMenu);
    afx_msg void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
    afx_msg void OnMenuSelect(UINT nItemID, UINT nFlags, HMENU hSysMenu);
    afx_msg LRESULT OnMenuChar(UINT nChar, UINT nFlags, CMenu* pMenu);
    afx_msg void OnEnterMenuLoop(BOOL bIsTrackPopupMenu);
    afx_msg void OnExitMenuLoop(BOOL bIsTrackPopupMenu);
    afx_msg void OnEnterIdle(UINT nWhy, CWnd* pWho);
    afx_msg void OnEndSession(BOOL bEnding);
    afx_msg BOOL OnQueryEndSession();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnDrawClipboard();
    afx_msg void OnChangeCbChain(HWND hWndRemove, HWND hWndAfter);
    afx_msg void OnSettingChange(UINT uFlags, LPCTSTR lpszSection);
    afx_msg void OnSysColorChange();
    afx_msg LRESULT OnThemeChanged();
    afx_msg BOOL OnHelpInfo(HELPINFO* lpHelpInfo);
    afx_msg void OnStyleChanging(int nStyleType, LPSTYLESTRUCT lpStyleStruct);
    afx_msg void OnStyleChanged(int nStyleType, LPSTYLESTRUCT lpStyleStruct);
    afx_msg void OnPaletteChanged(CWnd* pFocusWnd);
    afx_msg BOOL OnQueryNewPalette();

public:
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    // Just after the object took the window, before any routed message.
    virtual void PreSubclassWindow();
    // After the window is gone and the object detached: a window object made
    // with new may delete itself here.
    virtual void PostNcDestroy();

protected:
    BOOL PreTranslateInput(LPMSG lpMsg);

    int m_nModalResult;

    DECLARE_MESSAGE_MAP()

    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
};

inline HWND AfxSafeHwnd(const CWnd* pWnd) { return pWnd ? pWnd->m_hWnd : NULL; }

// The window procedure of every window routed through a CWnd.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
// Calls pWnd's WindowProc as AfxWndProc does (current message, exceptions).
LRESULT AFXAPI AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
// Until AfxUnhookWindowCreate, the next window this thread creates becomes pWnd's.
void AFXAPI AfxHookWindowCreate(CWnd* pWnd);
// FALSE when the window that was hooked for was never created (pWnd stays without window).
BOOL AFXAPI AfxUnhookWindowCreate();

// Diagnostics: CWnd objects alive in the process (permanent and temporary).
LONG AFXAPI AfxGetLiveWindowObjectCount();
// Frees the calling thread's temporary objects (windows, DCs, GDI objects, menus, image lists).
void AFXAPI AfxDeleteTempObjects();

// Window-message entries. The handler names and signatures are fixed.
#define ON_WM_CREATE() { WM_CREATE, 0, 0, 0, AfxSig_is, AFX_MSGFN(int (CWnd::*)(LPCREATESTRUCT), OnCreate) },
#define ON_WM_NCCREATE() { WM_NCCREATE, 0, 0, 0, AfxSig_bs, AFX_MSGFN(BOOL (CWnd::*)(LPCREATESTRUCT), OnNcCreate) },
#define ON_WM_DESTROY() { WM_DESTROY, 0, 0, 0, AfxSig_vv, AFX_MSGFN(void (CWnd::*)(), OnDestroy) },
#define ON_WM_NCDESTROY() { WM_NCDESTROY, 0, 0, 0, AfxSig_vv, AFX_MSGFN(void (CWnd::*)(), OnNcDestroy) },
#define ON_WM_CLOSE() { WM_CLOSE, 0, 0, 0, AfxSig_vv, AFX_MSGFN(void (CWnd::*)(), OnClose) },
#define ON_WM_PAINT() { WM_PAINT, 0, 0, 0, AfxSig_vv, AFX_MSGFN(void (CWnd::*)(), OnPaint) },
#define ON_WM_NCPAINT() { WM_NCPAINT, 0, 0, 0, AfxSig_vv, AFX_MSGFN(void (CWnd::*)(), OnNcPaint) },
#define ON_WM_ERASEBKGND() { WM_ERASEBKGND, 0, 0, 0, AfxSig_bD, AFX_MSGFN(BOOL (CWnd::*)(CDC*), OnEraseBkgnd) },
#define ON_WM_SIZE() { WM_SIZE, 0, 0, 0, AfxSig_vwii, AFX_MSGFN(void (CWnd::*)(UINT, int, int), OnSize) },
#define ON_WM_SIZING() { WM_SIZING, 0, 0, 0, AfxSig_vwr, AFX_MSGFN(void (CWnd::*)(UINT, LPRECT), OnSizing) },
#define ON_WM_MOVE() { WM_MOVE, 0, 0, 0, AfxSig_vvii, AFX_MSGFN(void (CWnd::*)(int, int), OnMove) },
#define ON_WM_MOVING() { WM_MOVING, 0, 0, 0, AfxSig_vwr, AFX_MSGFN(void (CWnd::*)(UINT, LPRECT), OnMoving) },
#define ON_WM_WINDOWPOSCHANGING() \
    { WM_WINDOWPOSCHANGING, 0, 0, 0, AfxSig_vPOS, AFX_MSGFN(void (CWnd::*)(WINDOWPOS*), OnWindowPosChanging) },
#define ON_WM_WINDOWPOSCHANGED() \
    { WM_WINDOWPOSCHANGED, 0, 0, 0, AfxSig_vPOS, AFX_MSGFN(void (CWnd::*)(WINDOWPOS*), OnWindowPosChanged) },
#define ON_WM_GETMINMAXINFO() { WM_GETMINMAXINFO, 0, 0, 0, AfxSig_vMMI, AFX_MSGFN(void (CWnd::*)(MINMAXINFO*), OnGetMinMaxInfo) },
#define ON_WM_SHOWWINDOW() { WM_SHOWWINDOW, 0, 0, 0, AfxSig_vbw, AFX_MSGFN(void (CWnd::*)(BOOL, UINT), OnShowWindow) },
#define ON_WM_ACTIVATE() { WM_ACTIVATE, 0, 0, 0, AfxSig_vwWb, AFX_MSGFN(void (CWnd::*)(UINT, CWnd*, BOOL), OnActivate) },
#define ON_WM_ACTIVATEAPP() { WM_ACTIVATEAPP, 0, 0, 0, AfxSig_vbd, AFX_MSGFN(void (CWnd::*)(BOOL, DWORD), OnActivateApp) },
#define ON_WM_NCACTIVATE() { WM_NCACTIVATE, 0, 0, 0, AfxSig_bb, AFX_MSGFN(BOOL (CWnd::*)(BOOL), OnNcActivate) },
#define ON_WM_NCCALCSIZE() \
    { WM_NCCALCSIZE, 0, 0, 0, AfxSig_vCALC, AFX_MSGFN(void (CWnd::*)(BOOL, NCCALCSIZE_PARAMS*), OnNcCalcSize) },
#define ON_WM_NCHITTEST() { WM_NCHITTEST, 0, 0, 0, AfxSig_lp, AFX_MSGFN(LRESULT (CWnd::*)(CPoint), OnNcHitTest) },
#define ON_WM_SETFOCUS() { WM_SETFOCUS, 0, 0, 0, AfxSig_vW, AFX_MSGFN(void (CWnd::*)(CWnd*), OnSetFocus) },
#define ON_WM_KILLFOCUS() { WM_KILLFOCUS, 0, 0, 0, AfxSig_vW, AFX_MSGFN(void (CWnd::*)(CWnd*), OnKillFocus) },
#define ON_WM_ENABLE() { WM_ENABLE, 0, 0, 0, AfxSig_vb, AFX_MSGFN(void (CWnd::*)(BOOL), OnEnable) },
#define ON_WM_TIMER() { WM_TIMER, 0, 0, 0, AfxSig_vw, AFX_MSGFN(void (CWnd::*)(UINT_PTR), OnTimer) },
#define ON_WM_SYSCOMMAND() { WM_SYSCOMMAND, 0, 0, 0, AfxSig_vwl, AFX_MSGFN(void (CWnd::*)(UINT, LPARAM), OnSysCommand) },
#define ON_WM_CONTEXTMENU() { WM_CONTEXTMENU, 0, 0, 0, AfxSig_vWp, AFX_MSGFN(void (CWnd::*)(CWnd*, CPoint), OnContextMenu) },
#define ON_WM_COPYDATA() { WM_COPYDATA, 0, 0, 0, AfxSig_bWCDS, AFX_MSGFN(BOOL (CWnd::*)(CWnd*, COPYDATASTRUCT*), OnCopyData) },
#define ON_WM_HOTKEY() { WM_HOTKEY, 0, 0, 0, AfxSig_vwww, AFX_MSGFN(void (CWnd::*)(UINT, UINT, UINT), OnHotKey) },
#define ON_WM_DROPFILES() { WM_DROPFILES, 0, 0, 0, AfxSig_vH, AFX_MSGFN(void (CWnd::*)(HDROP), OnDropFiles) },
#define ON_WM_KEYDOWN() { WM_KEYDOWN, 0, 0, 0, AfxSig_vwww, AFX_MSGFN(void (CWnd::*)(UINT, UINT, UINT), OnKeyDown) },
#define ON_WM_KEYUP() { WM_KEYUP, 0, 0, 0, AfxSig_vwww, AFX_MSGFN(void (CWnd::*)(UINT, UINT, UINT), OnKeyUp) },
#define ON_WM_CHAR() { WM_CHAR, 0, 0, 0, AfxSig_vwww, AFX_MSGFN(void (CWnd::*)(UINT, UINT, UINT), OnChar) },
#define ON_WM_SYSKEYDOWN() { WM_SYSKEYDOWN, 0, 0, 0, AfxSig_vwww, AFX_MSGFN(void (CWnd::*)(UINT, UINT, UINT), OnSysKeyDown) },
#define ON_WM_SYSKEYUP() { WM_SYSKEYUP, 0, 0, 0, AfxSig_vwww, AFX_MSGFN(void (CWnd::*)(UINT, UINT, UINT), OnSysKeyUp) },
#define ON_WM_SYSCHAR() { WM_SYSCHAR, 0, 0, 0, AfxSig_vwww, AFX_MSGFN(void (CWnd::*)(UINT, UINT, UINT), OnSysChar) },
#define ON_WM_GETDLGCODE() { WM_GETDLGCODE, 0, 0, 0, AfxSig_wv, AFX_MSGFN(UINT (CWnd::*)(), OnGetDlgCode) },
#define ON_WM_MOUSEMOVE() { WM_MOUSEMOVE, 0, 0, 0, AfxSig_vwp, AFX_MSGFN(void (CWnd::*)(UINT, CPoint), OnMouseMove) },
#define ON_WM_LBUTTONDOWN() { WM_LBUTTONDOWN, 0, 0, 0, AfxSig_vwp, AFX_MSGFN(void (CWnd::*)(UINT, CPoint), OnLButtonDown) },
#define ON_WM_LBUTTONUP() { WM_LBUTTONUP, 0, 0, 0, AfxSig_vwp, AFX_MSGFN(void (CWnd::*)(UINT, CPoint), OnLButtonUp) },
#define ON_WM_LBUTTONDBLCLK() { WM_LBUTTONDBLCLK, 0, 0, 0, AfxSig_vwp, AFX_MSGFN(void (CWnd::*)(UINT, CPoint), OnLButtonDblClk) },
#define ON_WM_RBUTTONDOWN() { WM_RBUTTONDOWN, 0, 0, 0, AfxSig_vwp, AFX_MSGFN(void (CWnd::*)(UINT, CPoint), OnRButtonDown) },
#define ON_WM_RBUTTONUP() { WM_RBUTTONUP, 0, 0, 0, AfxSig_vwp, AFX_MSGFN(void (CWnd::*)(UINT, CPoint), OnRButtonUp) },
#define ON_WM_RBUTTONDBLCLK() { WM_RBUTTONDBLCLK, 0, 0, 0, AfxSig_vwp, AFX_MSGFN(void (CWnd::*)(UINT, CPoint), OnRButtonDblClk) },
#define ON_WM_MBUTTONDOWN() { WM_MBUTTONDOWN, 0, 0, 0, AfxSig_vwp, AFX_MSGFN(void (CWnd::*)(UINT, CPoint), OnMButtonDown) },
#define ON_WM_MBUTTONUP() { WM_MBUTTONUP, 0, 0, 0, AfxSig_vwp, AFX_MSGFN(void (CWnd::*)(UINT, CPoint), OnMButtonUp) },
#define ON_WM_MOUSEWHEEL() { WM_MOUSEWHEEL, 0, 0, 0, AfxSig_bwsp, AFX_MSGFN(BOOL (CWnd::*)(UINT, short, CPoint), OnMouseWheel) },
#define ON_WM_MOUSELEAVE() { WM_MOUSELEAVE, 0, 0, 0, AfxSig_vv, AFX_MSGFN(void (CWnd::*)(), OnMouseLeave) },
#define ON_WM_MOUSEHOVER() { WM_MOUSEHOVER, 0, 0, 0, AfxSig_vwp, AFX_MSGFN(void (CWnd::*)(UINT, CPoint), OnMouseHover) },
#define ON_WM_MOUSEACTIVATE() \
    { WM_MOUSEACTIVATE, 0, 0, 0, AfxSig_iWww, AFX_MSGFN(int (CWnd::*)(CWnd*, UINT, UINT), OnMouseActivate) },
#define ON_WM_SETCURSOR() { WM_SETCURSOR, 0, 0, 0, AfxSig_bWww, AFX_MSGFN(BOOL (CWnd::*)(CWnd*, UINT, UINT), OnSetCursor) },
#define ON_WM_CAPTURECHANGED() { WM_CAPTURECHANGED, 0, 0, 0, AfxSig_vWl, AFX_MSGFN(void (CWnd::*)(CWnd*), OnCaptureChanged) },
#define ON_WM_CANCELMODE() { WM_CANCELMODE, 0, 0, 0, AfxSig_vv, AFX_MSGFN(void (CWnd::*)(), OnCancelMode) },
#define ON_WM_NCMOUSEMOVE() { WM_NCMOUSEMOVE, 0, 0, 0, AfxSig_vwp, AFX_MSGFN(void (CWnd::*)(UINT, CPoint), OnNcMouseMove) },
#define ON_WM_NCLBUTTONDOWN() { WM_NCLBUTTONDOWN, 0, 0, 0, AfxSig_vwp, AFX_MSGFN(void (CWnd::*)(UINT, CPoint), OnNcLButtonDown) },
#define ON_WM_NCLBUTTONUP() { WM_NCLBUTTONUP, 0, 0, 0, AfxSig_vwp, AFX_MSGFN(void (CWnd::*)(UINT, CPoint), OnNcLButtonUp) },
#define ON_WM_NCLBUTTONDBLCLK() \
    { WM_NCLBUTTONDBLCLK, 0, 0, 0, AfxSig_vwp, AFX_MSGFN(void (CWnd::*)(UINT, CPoint), OnNcLButtonDblClk) },
#define ON_WM_NCRBUTTONDOWN() { WM_NCRBUTTONDOWN, 0, 0, 0, AfxSig_vwp, AFX_MSGFN(void (CWnd::*)(UINT, CPoint), OnNcRButtonDown) },
#define ON_WM_NCRBUTTONUP() { WM_NCRBUTTONUP, 0, 0, 0, AfxSig_vwp, AFX_MSGFN(void (CWnd::*)(UINT, CPoint), OnNcRButtonUp) },
#define ON_WM_HSCROLL() { WM_HSCROLL, 0, 0, 0, AfxSig_vwwx, AFX_MSGFN(void (CWnd::*)(UINT, UINT, CScrollBar*), OnHScroll) },
#define ON_WM_VSCROLL() { WM_VSCROLL, 0, 0, 0, AfxSig_vwwx, AFX_MSGFN(void (CWnd::*)(UINT, UINT, CScrollBar*), OnVScroll) },
#define ON_WM_CTLCOLOR() { WM_CTLCOLOR, 0, 0, 0, AfxSig_hDWw, AFX_MSGFN(HBRUSH (CWnd::*)(CDC*, CWnd*, UINT), OnCtlColor) },
#define ON_WM_DRAWITEM() { WM_DRAWITEM, 0, 0, 0, AfxSig_vOWNER, AFX_MSGFN(void (CWnd::*)(int, LPDRAWITEMSTRUCT), OnDrawItem) },
#define ON_WM_MEASUREITEM() \
    { WM_MEASUREITEM, 0, 0, 0, AfxSig_vOWNER, AFX_MSGFN(void (CWnd::*)(int, LPMEASUREITEMSTRUCT), OnMeasureItem) },
#define ON_WM_COMPAREITEM() \
    { WM_COMPAREITEM, 0, 0, 0, AfxSig_iis, AFX_MSGFN(int (CWnd::*)(int, LPCOMPAREITEMSTRUCT), OnCompareItem) },
#define ON_WM_DELETEITEM() \
    { WM_DELETEITEM, 0, 0, 0, AfxSig_vOWNER, AFX_MSGFN(void (CWnd::*)(int, LPDELETEITEMSTRUCT), OnDeleteItem) },
#define ON_WM_CHARTOITEM() \
    { WM_CHARTOITEM, 0, 0, 0, AfxSig_iwWw, AFX_MSGFN(int (CWnd::*)(UINT, CListBox*, UINT), OnCharToItem) },
#define ON_WM_VKEYTOITEM() \
    { WM_VKEYTOITEM, 0, 0, 0, AfxSig_iwWw, AFX_MSGFN(int (CWnd::*)(UINT, CListBox*, UINT), OnVKeyToItem) },
#define ON_WM_PARENTNOTIFY() { WM_PARENTNOTIFY, 0, 0, 0, AfxSig_vwl, AFX_MSGFN(void (CWnd::*)(UINT, LPARAM), OnParentNotify) },
#define ON_WM_INITMENU() { WM_INITMENU, 0, 0, 0, AfxSig_vM, AFX_MSGFN(void (CWnd::*)(CMenu*), OnInitMenu) },
#define ON_WM_INITMENUPOPUP() \
    { WM_INITMENUPOPUP, 0, 0, 0, AfxSig_vMwb, AFX_MSGFN(void (CWnd::*)(CMenu*, UINT, BOOL), OnInitMenuPopup) },
#define ON_WM_MENUSELECT() { WM_MENUSELECT, 0, 0, 0, AfxSig_vwwh, AFX_MSGFN(void (CWnd::*)(UINT, UINT, HMENU), OnMenuSelect) },
#define ON_WM_MENUCHAR() { WM_MENUCHAR, 0, 0, 0, AfxSig_lwwM, AFX_MSGFN(LRESULT (CWnd::*)(UINT, UINT, CMenu*), OnMenuChar) },
#define ON_WM_ENTERMENULOOP() { WM_ENTERMENULOOP, 0, 0, 0, AfxSig_vb, AFX_MSGFN(void (CWnd::*)(BOOL), OnEnterMenuLoop) },
#define ON_WM_EXITMENULOOP() { WM_EXITMENULOOP, 0, 0, 0, AfxSig_vb, AFX_MSGFN(void (CWnd::*)(BOOL), OnExitMenuLoop) },
#define ON_WM_ENTERIDLE() { WM_ENTERIDLE, 0, 0, 0, AfxSig_vwW, AFX_MSGFN(void (CWnd::*)(UINT, CWnd*), OnEnterIdle) },
#define ON_WM_ENDSESSION() { WM_ENDSESSION, 0, 0, 0, AfxSig_vb, AFX_MSGFN(void (CWnd::*)(BOOL), OnEndSession) },
#define ON_WM_QUERYENDSESSION() { WM_QUERYENDSESSION, 0, 0, 0, AfxSig_bv, AFX_MSGFN(BOOL (CWnd::*)(), OnQueryEndSession) },
#define ON_WM_QUERYDRAGICON() { WM_QUERYDRAGICON, 0, 0, 0, AfxSig_hv, AFX_MSGFN(HCURSOR (CWnd::*)(), OnQueryDragIcon) },
#define ON_WM_DRAWCLIPBOARD() { WM_DRAWCLIPBOARD, 0, 0, 0, AfxSig_vv, AFX_MSGFN(void (CWnd::*)(), OnDrawClipboard) },
#define ON_WM_CHANGECBCHAIN() { WM_CHANGECBCHAIN, 0, 0, 0, AfxSig_vHH, AFX_MSGFN(void (CWnd::*)(HWND, HWND), OnChangeCbChain) },
#define ON_WM_SETTINGCHANGE() { WM_SETTINGCHANGE, 0, 0, 0, AfxSig_vws, AFX_MSGFN(void (CWnd::*)(UINT, LPCTSTR), OnSettingChange) },
#define ON_WM_SYSCOLORCHANGE() { WM_SYSCOLORCHANGE, 0, 0, 0, AfxSig_vv, AFX_MSGFN(void (CWnd::*)(), OnSysColorChange) },
#define ON_WM_THEMECHANGED() { 0x031A, 0, 0, 0, AfxSig_lv, AFX_MSGFN(LRESULT (CWnd::*)(), OnThemeChanged) },
#define ON_WM_HELPINFO() { WM_HELP, 0, 0, 0, AfxSig_bHELPINFO, AFX_MSGFN(BOOL (CWnd::*)(HELPINFO*), OnHelpInfo) },
#define ON_WM_STYLECHANGING() \
    { WM_STYLECHANGING, 0, 0, 0, AfxSig_viSS, AFX_MSGFN(void (CWnd::*)(int, LPSTYLESTRUCT), OnStyleChanging) },
#define ON_WM_STYLECHANGED() { WM_STYLECHANGED, 0, 0, 0, AfxSig_viSS, AFX_MSGFN(void (CWnd::*)(int, LPSTYLESTRUCT), OnStyleChanged) },
#define ON_WM_PALETTECHANGED() { WM_PALETTECHANGED, 0, 0, 0, AfxSig_vW, AFX_MSGFN(void (CWnd::*)(CWnd*), OnPaletteChanged) },
#define ON_WM_QUERYNEWPALETTE() { WM_QUERYNEWPALETTE, 0, 0, 0, AfxSig_bv, AFX_MSGFN(BOOL (CWnd::*)(), OnQueryNewPalette) },

// Any message: LRESULT handler(WPARAM, LPARAM).
#define ON_MESSAGE(message, fn) { (UINT)(message), 0, 0, 0, AfxSig_lwl, AFX_MSGFN(LRESULT (CWnd::*)(WPARAM, LPARAM), fn) },
// A message id from RegisterWindowMessage, held in the UINT variable nMessageVariable.
#define ON_REGISTERED_MESSAGE(nMessageVariable, fn) \
    { 0xC000, 0, 0, (UINT)(UINT_PTR)(&(nMessageVariable)), AfxSig_lwl, AFX_MSGFN(LRESULT (CWnd::*)(WPARAM, LPARAM), fn) },

// Reflected messages, handled by the control that caused them.
#define ON_WM_CTLCOLOR_REFLECT() \
    { WM_CTLCOLOR + WM_REFLECT_BASE, 0, 0, 0, AfxSig_hDw, AFX_MSGFN(HBRUSH (CWnd::*)(CDC*, UINT), CtlColor) },
#define ON_WM_DRAWITEM_REFLECT() \
    { WM_DRAWITEM + WM_REFLECT_BASE, 0, 0, 0, AfxSig_vs, AFX_MSGFN(void (CWnd::*)(LPDRAWITEMSTRUCT), DrawItem) },
#define ON_WM_MEASUREITEM_REFLECT() \
    { WM_MEASUREITEM + WM_REFLECT_BASE, 0, 0, 0, AfxSig_vs, AFX_MSGFN(void (CWnd::*)(LPMEASUREITEMSTRUCT), MeasureItem) },
#define ON_WM_DELETEITEM_REFLECT() \
    { WM_DELETEITEM + WM_REFLECT_BASE, 0, 0, 0, AfxSig_vs, AFX_MSGFN(void (CWnd::*)(LPDELETEITEMSTRUCT), DeleteItem) },
#define ON_WM_COMPAREITEM_REFLECT() \
    { WM_COMPAREITEM + WM_REFLECT_BASE, 0, 0, 0, AfxSig_ics, AFX_MSGFN(int (CWnd::*)(LPCOMPAREITEMSTRUCT), CompareItem) },
#define ON_WM_HSCROLL_REFLECT() { WM_HSCROLL + WM_REFLECT_BASE, 0, 0, 0, AfxSig_vwwrefl, AFX_MSGFN(void (CWnd::*)(UINT, UINT), HScroll) },
#define ON_WM_VSCROLL_REFLECT() { WM_VSCROLL + WM_REFLECT_BASE, 0, 0, 0, AfxSig_vwwrefl, AFX_MSGFN(void (CWnd::*)(UINT, UINT), VScroll) },
#define ON_WM_PARENTNOTIFY_REFLECT() \
    { WM_PARENTNOTIFY + WM_REFLECT_BASE, 0, 0, 0, AfxSig_vwl, AFX_MSGFN(void (CWnd::*)(UINT, LPARAM), ParentNotify) },
