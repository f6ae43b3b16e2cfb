// The window manager's door to the user information window.
#include "userinfo/user_info_dlg.h"

#include "windows/wnd_manager.h"

CDialog* CWndManager::ShowUserInfo(DWORD uid, int tab) {
    if (uid == 0) return NULL;
    if (CDialog* open = ActivateDialog(IDD_USER_INFO, uid)) {
        if (CUserInfoDlg* info = dynamic_cast<CUserInfoDlg*>(open)) info->SelectTab(tab);
        return open;
    }
    SUserInfoContext c;
    if (m_WindowContext) c.context = m_WindowContext();
    c.context.windows = this;
    if (c.context.contacts == NULL) c.context.contacts = m_pContacts;
    c.addContact = [this](DWORD who) { ShowAddContact(who); };
    c.makeOwnInfoUpdate = m_MakeOwnInfoUpdate;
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
