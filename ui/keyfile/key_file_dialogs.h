// The key-file dialogs: the password that protects an exported key file
// and opens an imported one, the key selection at start-up when no personal
// key is stored, and the reminder to save the key file before the
// registration wizard replaces the account.
#pragma once

#include <afxwin.h>

#include "base_dialog.h"
#include "windows/window_context.h"
#include "keyfile/key_file_ids.h"

enum {
    IDS_KEY_CRYPTO_CAPTION = 10109,
    IDS_KEY_PROMPT_EXPORT = 10110,
    IDS_KEY_PROMPT_CONFIRM = 10111,
    IDS_KEY_CONFIRM_MISMATCH = 10112,
    IDS_KEY_PROMPT_IMPORT = 10281,
    IDS_KEY_PATH_UNUSABLE = 10107,
};

// mode 0 export (typed twice, an empty password refused), 2 import (once).
class CKeyPasswordDlg : public CBaseDialog {
public:
    CKeyPasswordDlg(int mode, CWnd* parent);
    ~CKeyPasswordDlg() override;
    BOOL OnInitDialog() override;

    int m_Mode;
    int m_State;          // 0 first entry, 1 confirmation
    CString m_First;
    CString m_Password;
    CString m_Prompt;

protected:
    void OnOK() override;
    void ShowPrompt(int id);
};

class CKeySelectDlg : public CBaseDialog {
public:
    explicit CKeySelectDlg(CWnd* parent);
    BOOL OnInitDialog() override;
    CString GetPath() const { return m_Path; }

    CString m_Path;

protected:
    void OnOK() override;
    afx_msg void OnChoose();
    DECLARE_MESSAGE_MAP()
};

class CSaveKeyFileDlg : public CBaseDialog {
public:
    CSaveKeyFileDlg(const SWindowContext& context, CWnd* parent);

protected:
    afx_msg void OnSave();
    afx_msg void OnDontSave();
    DECLARE_MESSAGE_MAP()

    IWindowOpener* m_pOpener;
};

// The key file's password prompt as SKeyFile asks it (over the active window).
int RunKeyPasswordDialog(int mode, CString* password);
