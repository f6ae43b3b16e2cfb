// CCommonDialog and the hook procedure shared by the common dialogs.
#include "wnd_state.h"

#include <afxdlgs.h>

IMPLEMENT_DYNAMIC(CCommonDialog, CDialog)

CCommonDialog::CCommonDialog(CWnd* pParentWnd) : CDialog((UINT)0, pParentWnd) {}

void CCommonDialog::OnOK() { Default(); }
void CCommonDialog::OnCancel() { Default(); }

namespace {
UINT MsgFileOK() {
    static UINT m = ::RegisterWindowMessageA(FILEOKSTRINGA);
    return m;
}
UINT MsgLBSelChange() {
    static UINT m = ::RegisterWindowMessageA(LBSELCHSTRINGA);
    return m;
}
UINT MsgShareViolation() {
    static UINT m = ::RegisterWindowMessageA(SHAREVISTRINGA);
    return m;
}
}  // namespace

UINT_PTR CALLBACK AfxCommDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hWnd == NULL) return 0;
    // The first call for the hook window: the waiting object takes it.
    vfc::ThreadState& ts = vfc::GetThreadState();
    if (ts.pAlternateWndInit != NULL && CWnd::FromHandlePermanent(hWnd) == NULL) {
        CWnd* pWnd = ts.pAlternateWndInit;
        ts.pAlternateWndInit = NULL;
        pWnd->SubclassWindow(hWnd);
    }
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    if (message == WM_INITDIALOG) {
        // This message reached the hook directly, not through the window procedure.
        CDialog* pDlg = DYNAMIC_DOWNCAST(CDialog, pWnd);
        return pDlg != NULL ? (UINT_PTR)pDlg->OnInitDialog() : 1;
    }
    if (message < 0xC000) return 0;
    CFileDialog* pFileDlg = DYNAMIC_DOWNCAST(CFileDialog, pWnd);
    if (pFileDlg == NULL) return 0;
    // The old-style dialog's notifications. An Explorer-style dialog may send
    // FILEOKSTRING after CDN_FILEOK as well: the check ran for that already.
    if (message == MsgFileOK())
        return (pFileDlg->m_ofn.Flags & OFN_EXPLORER) ? 0 : (UINT_PTR)pFileDlg->OnFileNameOK();
    if (message == MsgShareViolation()) return (UINT_PTR)pFileDlg->OnShareViolation(reinterpret_cast<LPCTSTR>(lParam));
    if (message == MsgLBSelChange()) {
        pFileDlg->OnLBSelChangedNotify((UINT)wParam, LOWORD(lParam), HIWORD(lParam));
        return 0;
    }
    return 0;
}
