// The main window. For now it holds no controls: it shows the program is
// running with an account and ends the program in order.
#pragma once

#include <afxwin.h>

#include "app/instance_guard.h"
#include "base_dialog.h"

class CMainDlg : public CBaseDialog {
public:
    enum { IDD = 285 };
    CMainDlg();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}      // Enter never closes the main window
    void OnCancel() override;
    afx_msg LRESULT OnMainExit(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()
};
