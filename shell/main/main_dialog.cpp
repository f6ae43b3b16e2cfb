#include "main/main_dialog.h"

BEGIN_MESSAGE_MAP(CMainDlg, CBaseDialog)
    ON_MESSAGE(WM_MAIN_EXIT, OnMainExit)
END_MESSAGE_MAP()

CMainDlg::CMainDlg() : CBaseDialog(IDD, NULL) {}

BOOL CMainDlg::OnInitDialog() {
    // The base sets the icons and places the window where it was left.
    CBaseDialog::OnInitDialog();
    return TRUE;
}

// Until the tray icon exists, closing the window is the way out.
void CMainDlg::OnCancel() { PostMessage(WM_MAIN_EXIT, 0, 0); }

LRESULT CMainDlg::OnMainExit(WPARAM, LPARAM) {
    EndDialog(IDOK);
    return 0;
}
