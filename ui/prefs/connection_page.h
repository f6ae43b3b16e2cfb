// CPrefConnectionPage: template 274, the server port and an optional proxy
// of the connection settings under edit. Its wizard half: the fields, the
// checks and Next.
#pragma once

#include <afxwin.h>

#include "pref_page.h"
#include "settings/connection_settings.h"
#include "windows/window_context.h"
#include "prefs/pref_page_ids.h"

enum {
    IDS_CONN_PAGE_TITLE = 10105,
    IDS_CONN_BAD_PORT = 10062,
    IDS_CONN_BAD_ADDRESS = 747,
    IDS_CONN_NOT_SET = 10412,
};

class CPrefConnectionPage : public CPrefPage {
public:
    explicit CPrefConnectionPage(const SWindowContext& context);

    CString GetTitle() override;
    BOOL OnApply() override;
    BOOL CanClose() override { return TRUE; }
    int GetNextStep() override { return -1; }
    BOOL OnNext() override;
    BOOL OnBack() override { return OnApply(); }
    UINT GetTemplateId() override { return IDD_CONNECTION_PAGE; }

    BOOL m_bConfigured;   // an automatic configuration has run

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    afx_msg void OnProxyCheck() { Enable(); }
    afx_msg void OnTypeChange();
    DECLARE_MESSAGE_MAP()

    SConnectionSettings* Edit() const;
    void Enable();
    // The shown address and port into (or out of) the slot of a type.
    void StoreSlot(DWORD type);
    void ShowSlot(DWORD type);
    DWORD ShownType();

    int Box(int textId, UINT type);

    SWindowContext m_ctx;
    SConnectionSettings m_Original;
    DWORD m_ShownType;
};
