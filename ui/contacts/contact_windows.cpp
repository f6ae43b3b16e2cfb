// The window manager's doors to the contact dialogs.
#include "contacts/contact_dialogs.h"

#include <tessel.h>

#include "contacts/contact_list.h"
#include "windows/wnd_manager.h"

namespace {

// Takes ownership of a freshly built dialog. If CreateWindowed fails there is no window that could
// end the object later, so it is deleted here and the caller gets NULL. T is the concrete class
// because CreateWindowed is called on it directly.
template <class T>
CDialog* Made(T* dlg) {
    if (dlg->CreateWindowed()) return dlg;
    delete dlg;
    return NULL;
}

}  // namespace

CDialog* CWndManager::ShowAddContact(DWORD uid) {
    if (CDialog* open = ActivateDialog(IDD_ADD_CONTACT)) return open;
    // An unread item of his comes first: adding him would take it out of the outsiders' group.
    const SWindowContext ctx = DialogContext();
    SContactList* list = ctx.contacts;
    // The check covers a known uid outside the contact list. Uid 0 skips it and goes straight to
    // the dialog.
    if (uid != 0 && list != NULL && !list->IsInContactList(uid)) {
        ContactListItem* entry = list->FindUser(uid);
        CPtrList* pending = entry ? static_cast<CPtrList*>(entry->m_pPending) : NULL;
        if (pending != NULL && !pending->IsEmpty()) {
            if (ctx.opener) ctx.opener->ShowMessageBox("You have unread message(s), answer and try again.", "Vantry",
                                                   MB_OK | MB_ICONEXCLAMATION, NULL);
            return NULL;
        }
    }
    return Made(new CAddContactDlg(uid, ctx));
}

CDialog* CWndManager::ShowAddressBook() {
    if (CDialog* open = ActivateDialog(IDD_ADDRESS_BOOK)) return open;
    return Made(new CAddressBookDlg(DialogContext(), NULL));
}

CDialog* CWndManager::ShowAddToAddressBook(DWORD uid, LPCSTR first, LPCSTR last, LPCSTR nick, LPCSTR email) {
    // The uid is part of the search here, so an open dialog is asked for by template and user
    // together.
    if (CDialog* open = ActivateDialog(IDD_ADD_TO_ADDRESS_BOOK, uid)) return open;
    return Made(new CAddToAddressBookDlg(uid, first, last, nick, email, DialogContext()));
}

CDialog* CWndManager::ShowDeleteUser(DWORD uid, BOOL fromAddressBook, CWnd* parent) {
    // Both delete dialogs are looked for, so that neither a group nor a contact deletion starts
    // while either window is open.
    if (CDialog* open = ActivateDialog(IDD_DELETE_GROUP)) return open;
    if (CDialog* open = ActivateDialog(IDD_DELETE_CONTACT)) return open;
    return Made(new CDeleteContactDlg(uid, fromAddressBook, DialogContext(), parent));
}

CDialog* CWndManager::ShowDeleteGroup(LPCSTR group) {
    SContactList* list = DialogContext().contacts;
    if (list == NULL || group == NULL) return NULL;
    // A group without members goes at once: nothing to ask the server.
    if (CString(group) != SContactList::NotInListGroup() && list->IsGroupEmpty(group)) {
        list->DeleteGroup(group);
        return NULL;
    }
    if (CDialog* open = ActivateDialog(IDD_DELETE_GROUP)) return open;
    if (CDialog* open = ActivateDialog(IDD_DELETE_CONTACT)) return open;
    return Made(new CDeleteGroupDlg(group, DialogContext(), NULL));
}

CDialog* CWndManager::ShowFilterDialog(BOOL filter, DWORD uid) {
    // The two modes have separate templates, so an open filter dialog does not stand in for the
    // block dialog, nor the other way round.
    if (CDialog* open = ActivateDialog(filter ? IDD_IGNORE_FILTER : IDD_IGNORE)) return open;
    return Made(new CIgnoreDlg(filter, uid, DialogContext()));
}

CDialog* CWndManager::ShowIgnoreList() {
    if (CDialog* open = ActivateDialog(IDD_IGNORE_LIST)) return open;
    return Made(new CIgnoreListDlg(DialogContext()));
}
