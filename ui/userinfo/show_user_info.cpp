// The window manager's door to the user information window.
#include "userinfo/user_info_dlg.h"

#include "requests/update_own_info_request.h"
#include "windows/wnd_manager.h"

CDialog* CWndManager::ShowUserInfo(DWORD uid, int tab) {
    if (uid == 0) return NULL;
    if (CDialog* open = ActivateDialog(IDD_USER_INFO, uid)) {
        if (CUserInfoDlg* info = dynamic_cast<CUserInfoDlg*>(open)) info->SelectTab(tab);
        return open;
    }
    SUserInfoContext c;
    c.context = DialogContext();
    c.addContact = [this](DWORD who) { ShowAddContact(who); };
    // The own record goes to the server (uid 1) unless a test gives its own door.
    c.makeOwnInfoUpdate = m_MakeOwnInfoUpdate ? m_MakeOwnInfoUpdate : [](HWND owner, const UserInfo& record) {
        return std::unique_ptr<STransaction>(new SUpdateOwnInfoRequest(1, owner, record));
    };
    IWindowOpener* opener = c.context.opener;
    c.messageBox = [opener](LPCSTR text, LPCSTR caption, UINT type, HWND owner) {
        return opener->ShowMessageBox(text, caption, type, owner);
    };
    CUserDetailsDlg* dlg = new CUserDetailsDlg(uid, tab, IDD_USER_INFO, c);
    if (!dlg->CreateWindowed()) {
        delete dlg;
        return NULL;
    }
    // A window whose record could not be read is gone already.
    return IsRegistered(dlg) ? dlg : NULL;
}
