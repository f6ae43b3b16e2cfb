// The user information window (template 162): one user's details on the
// General, Home, Business, Picture and Comment tabs. The own record is
// edited and sent; a contact's record comes from the local database and can
// be fetched again; any other user's is fetched from the server at once and
// only shown (three tabs). One window per UID (window manager).
#pragma once

#include "messages/window_messages.h"

#include <winsock2.h>
#include <afxwin.h>

#include <functional>
#include <memory>

#include <quarry_records.h>

#include "userinfo/user_info_ids.h"
#include "userinfo/user_pages.h"
#include "windows/request_dialog.h"

class CUserPicturePage;

struct SUserInfoContext {
    SWindowContext context;
    // The add-contact window of uid; empty: the button does nothing.
    std::function<void(DWORD uid)> addContact;
    // The own-info update (code 16) for record, not yet started; empty or
    // NULL: the own details cannot be sent, and the window says so.
    std::function<std::unique_ptr<STransaction>(HWND owner, const UserInfo& record)> makeOwnInfoUpdate;
    // How the pages show refusals (the program's message box when empty).
    user_forms::MessageBoxFn messageBox;
};

class CUserInfoDlg : public CRequestDialog {
public:
    enum { MODE_OWN = 0, MODE_CONTACT = 1, MODE_OTHER = 2 };
    enum { TAB_GENERAL = 0, TAB_HOME = 1, TAB_BUSINESS = 2, TAB_PICTURE = 3, TAB_COMMENT = 4, kTabs = 5 };
    enum { TIMER_COMMENT = 1, kCommentTimerMs = 3000 };
    enum { IDS_GO_ONLINE = 336, IDS_WAITING = 428, IDS_BROKEN = 745, IDS_CANNOT_CONNECT = 383, IDS_REPEAT = 715,
           IDS_UPDATING = 432, IDS_UPDATED = 429, IDS_COMMENT_SAVED = 10083, IDS_MY_INFO = 406 };

    CUserInfoDlg(DWORD uid, int initialTab, UINT templateId, const SUserInfoContext& context);
    ~CUserInfoDlg() override;

    BOOL CreateWindowed();

    void SetStatus(LPCSTR text, BOOL enableOk);
    CString StatusText() const;
    // Shows the page of tab (one of TAB_*); a tab the window lacks is ignored.
    void SelectTab(int tab);
    int ShownTab() const { return m_nTab; }
    void FillPages(UserInfo& record, BOOL init);
    // The details request (code 17); FALSE when nothing was sent.
    BOOL RequestDetails();
    // The picture request (code 35) to the user; FALSE when nothing was sent.
    virtual BOOL RequestPicture();

    int Mode() const { return m_nMode; }
    const SWindowContext& Context() const { return m_ctx; }
    CUserGeneralPage m_General;
    CUserHomePage m_Home;
    CUserBusinessPage m_Business;
    std::unique_ptr<CUserCommentPage> m_pComment;
    std::unique_ptr<CUserPicturePage> m_pPicture;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnDestroyDialog() override;
    afx_msg void OnAdd();
    afx_msg void OnCloseButton();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnTabChange(NMHDR* nm, LRESULT* result);
    // The common end of a request: busy off; FALSE when the window went with it.
    BOOL RequestEnded();
    afx_msg LRESULT OnDetailsDone(WPARAM status, LPARAM request);
    afx_msg LRESULT OnPictureDone(WPARAM status, LPARAM request);
    DECLARE_MESSAGE_MAP()

    BOOL IsOffline() const;
    void EnableControls(BOOL enable);
    CUserInfoPage* PageOf(int tab);

    SUserInfoContext m_info;
    int m_nMode;
    int m_nTab;
};

class CUserDetailsDlg : public CUserInfoDlg {
public:
    CUserDetailsDlg(DWORD uid, int initialTab, UINT templateId, const SUserInfoContext& context);

    // The own record sent (mode 0) or fetched again; FALSE when nothing was sent.
    BOOL Update();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { Update(); }
    afx_msg LRESULT OnOwnInfoDone(WPARAM status, LPARAM request);
    afx_msg LRESULT OnPictureChanged(WPARAM uid, LPARAM path);
    DECLARE_MESSAGE_MAP()

private:
    void EnableEditing(BOOL enable);
    UserInfo m_Sent;  // the own record while its update runs
};
