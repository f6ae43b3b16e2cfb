// The window manager's door to the user search.
#include "search/user_search_dlg.h"

#include <quarry_stores.h>

#include "windows/wnd_manager.h"

namespace {

// The callbacks keep wm as a bare pointer and the dialogs store their own copy of this context, so
// the manager has to outlive the windows that hold one.
SSearchContext MakeSearchContext(CWndManager* wm) {
    SSearchContext c;
    c.context = wm->DialogContext();
    // Asked when used: the message door may be set or cleared after the window opens.
    c.showUserInfo = [wm](DWORD uid, int tab) { wm->ShowUserInfo(uid, tab); };
    c.showMessage = [wm](DWORD uid) {
        if (wm->m_ShowMessageWindow) wm->m_ShowMessageWindow(uid);
    };
    c.addContact = [wm](DWORD uid) { wm->ShowAddContact(uid); };
    c.addToAddressBook = [wm](const SearchResult& r) {
        wm->ShowAddToAddressBook(r.m_dwUID, r.m_strFirst, r.m_strLast, r.m_strNick, r.m_strEMail);
    };
    c.showFilter = [wm](DWORD uid) { wm->ShowFilterDialog(FALSE, uid); };
    // A store object is made for each question. The answer comes back through the reference, and
    // the store's return value is passed on unchanged.
    c.isBlocked = [](DWORD uid, BYTE& blocked) { return SDBIgnoreList().IsBlocked(uid, blocked); };
    c.isInAddressBook = [](DWORD uid, BOOL& in) { return SDBAddressBook().IsIn(uid, in); };
    c.showDatabaseError = [](WORD error) { SDB::DBMessageBox(error); };
    c.newSearch = [wm](CPtrArray* criteria) { wm->ShowUserSearch(criteria); };
    return c;
}

}  // namespace

CDialog* CWndManager::ShowUserSearch(CPtrArray* criteria) {
    // With a search dialog already open, criteria is not touched: its entries stay in the caller's
    // array.
    if (CDialog* open = ActivateDialog(IDD_USER_SEARCH)) return open;
    CUserSearchDlg* dlg = new CUserSearchDlg(criteria, MakeSearchContext(this));
    if (!dlg->CreateWindowed()) {
        // The constructor has already emptied the caller's array, so this delete also frees any
        // criteria the dialog still holds.
        delete dlg;
        return NULL;
    }
    return dlg;
}
