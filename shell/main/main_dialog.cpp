#include "main/main_dialog.h"

BEGIN_MESSAGE_MAP(CMainDlg, SkinDialog)
    ON_MESSAGE(WM_MAIN_EXIT, OnMainExit)
END_MESSAGE_MAP()

CMainDlg::CMainDlg() : SkinDialog(IDD, NULL) {}

BOOL CMainDlg::OnInitDialog() {
    HICON icon = AfxGetApp()->LoadIcon(128);
    if (icon != NULL) {
        SendMessage(WM_SETICON, ICON_BIG, (LPARAM)icon);
        SendMessage(WM_SETICON, ICON_SMALL, (LPARAM)icon);
    }
    // With the icons set first, the caption band shows the small one.
    SkinDialog::OnInitDialog();
    return TRUE;
}

// Until the tray icon exists, closing the window is the way out.
void CMainDlg::OnCancel() { PostMessage(WM_MAIN_EXIT, 0, 0); }

LRESULT CMainDlg::OnMainExit(WPARAM, LPARAM) {
    EndDialog(IDOK);
    return 0;
}
