// SInitWizard: the modal wizard through which a user gets an account on
// this computer, either a new one registered with the server (request 1)
// or an existing UID taken over from a key file (request 3). A frame
// (template 182) shows one of nine step pages at a time.
#pragma once

#include <afxwin.h>

#include <memory>

#include <quarry_records.h>

#include "anim_icon.h"
#include "base_dialog.h"
#include "keyfile/key_file.h"
#include "picture_static.h"
#include "pref_page.h"
#include "requests/registration_request.h"
#include "transaction/request_owner.h"
#include "userinfo/user_pages.h"
#include "windows/window_context.h"
#include "wizard/account_window.h"
#include "wizard/wizard_ids.h"

class CAccountPage;
class CPrefConnectionPage;
class SInitWizard;

// Pages that know their frame.
class CWizardPage : public CPrefPage {
public:
    // Picture id of Tessel's "IMAGES" into the picture static, sized to it at (x, y).
    static void ShowPicture(CPictureStatic& picture, UINT id, int x, int y);

public:
    CWizardPage(SInitWizard* frame, UINT templateId) : m_pFrame(frame), m_Template(templateId) {}
    UINT GetTemplateId() override { return m_Template; }
    BOOL CanClose() override { return TRUE; }
    // The frame's context.
    const SWindowContext& Context() const;

protected:
    void OnOK() override {}
    void OnCancel() override {}
    SInitWizard* m_pFrame;
    UINT m_Template;
};

class CWelcomePage : public CWizardPage {
public:
    explicit CWelcomePage(SInitWizard* frame) : CWizardPage(frame, IDD_WIZARD_WELCOME) {}
    CString GetTitle() override;
    BOOL OnApply() override { return TRUE; }
    int GetBackStep() override { return -1; }

    CPictureStatic m_Picture;
    CPictureStatic m_Banner;

protected:
    BOOL OnInitDialog() override;
};

class CRegistrationPage;

class CAccountChoicePage : public CWizardPage {
public:
    CAccountChoicePage(SInitWizard* frame) : CWizardPage(frame, IDD_WIZARD_CHOICE), m_bNewAccount(TRUE) {}
    CString GetTitle() override;
    BOOL OnApply() override;
    int GetNextStep() override { return m_bNewAccount ? 2 : 1; }

    BOOL m_bNewAccount;
    CPictureStatic m_Picture;

protected:
    BOOL OnInitDialog() override;
};

class CKeyFilePage : public CWizardPage {
public:
    explicit CKeyFilePage(SInitWizard* frame) : CWizardPage(frame, IDD_WIZARD_KEY_FILE) {}
    CString GetTitle() override;
    BOOL OnApply() override;
    int GetNextStep() override { return 4; }

    CString m_Path;
    SKeyFile m_File;
    CPictureStatic m_Picture;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnBrowse();
    DECLARE_MESSAGE_MAP()
};

// Pages 3 to 5: a user information page (General, Home, Business) inside
// the step page, on the registration page's record.
class CUserFormStep : public CWizardPage {
public:
    CUserFormStep(SInitWizard* frame, UINT templateId, CUserInfoPage* form, int titleId);
    ~CUserFormStep() override;
    CString GetTitle() override;
    BOOL OnApply() override;

    CUserInfoPage* m_pForm;

protected:
    BOOL OnInitDialog() override;
    int m_TitleId;
};

class CGeneralInfoPage : public CUserFormStep {
public:
    explicit CGeneralInfoPage(SInitWizard* frame);
    int GetBackStep() override { return -2; }
    BOOL OnApply() override;
};

class CHomeInfoPage : public CUserFormStep {
public:
    explicit CHomeInfoPage(SInitWizard* frame);
    BOOL OnApply() override;
};

class CBusinessInfoPage : public CUserFormStep {
public:
    explicit CBusinessInfoPage(SInitWizard* frame);
    BOOL OnApply() override;
};

class CRegistrationPage : public CWizardPage {
public:
    explicit CRegistrationPage(SInitWizard* frame);
    ~CRegistrationPage() override;

    CString GetTitle() override;
    BOOL OnApply() override;   // the registration action
    void OnSetActive() override;
    BOOL CanClose() override;
    int GetNextStep() override;
    int GetBackStep() override;
    BOOL OnNext() override { return m_bRetry ? TRUE : OnApply(); }
    BOOL WantsKeyExport() override { return m_bNewAccount; }

    UserInfo m_Info;
    BOOL m_bNewAccount;
    BOOL m_bCancelRequested;
    BOOL m_bRetry;
    BOOL m_bDone;
    CKeyFilePage* m_pKeyFile;
    CString m_ServerText;
    // The attempt running and what it fills (freed after the request).
    TRequestOwner<SRegistrationRequest> m_Request;
    std::unique_ptr<SRegistrationData> m_pData;
    DWORD m_hNewKey;
    CPictureStatic m_Picture;

protected:
    BOOL OnInitDialog() override;
    afx_msg LRESULT OnDone(WPARAM status, LPARAM request);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

    void Show(UINT id, BOOL show);
    void SetText(UINT id, int stringId);
    void StopBusy();
    WORD StoreAccount(SRegistrationData* data);
    WORD ImportAccount(SFetchAccountData* data);
    void Succeed();

    CFont m_BigFont;
    CBrush m_Brush;
    CAnimIcon m_Busy;
    HWND m_hBusy;
};

class SInitWizard : public CBaseDialog {
public:
    enum { kPageCount = 9, kAccountPage = 6, kRegistrationPage = 7, kConnectionPage = 8 };

    // mainWindow: the running main window that shows the account once it is
    // taken (NULL when none exists yet, as at start-up).
    SInitWizard(CWnd* parent, const SWindowContext& context, IAccountWindow* mainWindow = NULL);
    ~SInitWizard() override;

    const SWindowContext& Context() const { return m_ctx; }

    IAccountWindow* MainWindow() const { return m_pMainWindow; }

    // The key file's mail accounts and check state, stored when Finish
    // takes the account (Close keeps the ones stored before).
    static void SaveMail(const SKeyFileMail& mail);

    CPrefPage* Page(int i) const { return i >= 0 && i < kPageCount ? m_pPages[i] : NULL; }
    int Current() const { return m_Current; }
    void ShowPage(int i);
    void EnableButton(UINT id, BOOL enable);
    void ShowButton(UINT id, BOOL show);
    void FocusButton(UINT id);
    // Close as button 2 does (the page may keep the frame open).
    void Close() { OnCancel(); }

    BOOL m_bReloadKeys;
    CAccountPage* m_pAccountPage;
    CPrefConnectionPage* m_pConnectionPage;
    CAccountChoicePage* m_pChoicePage;
    CKeyFilePage* m_pKeyFilePage;
    CRegistrationPage* m_pRegistrationPage;
    // The key file's mail accounts, kept for Finish.
    BOOL m_bHaveMail;
    SKeyFileMail m_Mail;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnNext();
    afx_msg void OnBack();
    DECLARE_MESSAGE_MAP()

    // The account page's window (made before its server list is filled).
    BOOL EnsureCreated(int i);

    CPrefPage* m_pPages[kPageCount];
    CRect m_rcPage;
    int m_Current;
    IAccountWindow* m_pMainWindow;
    SWindowContext m_ctx;
};
