// CAccountPage: template 160. In the registration wizard it is the server
// step: it lists the machine's servers and activates the chosen one. For
// its lifetime it installs its own connection settings as the ones under
// edit (the application's m_pEditSettings).
#pragma once

#include <afxwin.h>

#include "pref_page.h"
#include "settings/connection_settings.h"
#include "windows/window_context.h"
#include "prefs/pref_page_ids.h"

enum {
    IDS_ACCOUNT_PAGE_TITLE = 10032,
    IDS_ACCOUNT_COMMENT_HINT = 10240,
};

class CAccountPage : public CPrefPage {
public:
    // Installs its settings as the ones under edit while it lives.
    explicit CAccountPage(const SWindowContext& context);
    ~CAccountPage() override;

    CString GetTitle() override;
    BOOL OnApply() override;
    BOOL CanClose() override { return TRUE; }
    int GetBackStep() override { return m_bNewAccount ? -1 : -5; }
    UINT GetTemplateId() override { return IDD_ACCOUNT_PAGE; }

    // Lists the machine's servers and selects the one whose address is the
    // one under edit; FALSE when none is.
    BOOL FillServers();
    void SetNewAccount(BOOL value) { m_bNewAccount = value; }

    int m_ServerCount;
    int m_Current;
    // The server entry of the account active before the wizard (restored on Close).
    CString m_PreviousServer;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    afx_msg void OnSelChange();
    DECLARE_MESSAGE_MAP()

    // The selected entry's address and port into the settings under edit.
    void TakeSelection();

    SConnectionSettings m_Settings;
    SConnectionSettings* m_pPrevEdit;
    IAccountSettings* m_pAccount;
    BOOL m_bNewAccount;
};
