// The compose window's recipients panel: below the window, the contact list
// with check boxes (the window's contact checked and kept so), "Только в
// онлайне" and a hint; what is checked at Send gets the text too. The tree
// follows presence changes while it is open.
#include "message/message_wnd.h"

#include "contacts/contact_list.h"
#include "message/send_later_page.h"
#include "messages/window_messages.h"
#include "pickers/check_contact_tree.h"
#include "pickers/pickers_ids.h"

namespace {
// "Отмеченные тоже получат текст": the checked ones get the text too.
const char kHint[] = "\xCE\xF2\xEC\xE5\xF7\xE5\xED\xED\xFB\xE5 \xF2\xEE\xE6\xE5 \xEF\xEE\xEB\xF3\xF7\xE0\xF2 "
                     "\xF2\xE5\xEA\xF1\xF2";
}  // namespace

BEGIN_MESSAGE_MAP(CComposeWnd, CMessageWnd)
    ON_MESSAGE(WM_PRESENCE_CHANGED, OnPresenceChanged)
END_MESSAGE_MAP()

void CComposeWnd::ToggleRecipients() {
    CString caption;
    GetDlgItemText(IDC_NEXT, caption);
    if (m_pRecipientsTree != NULL) {
        CloseRecipients();
        return;
    }
    SContactList* contacts = m_services.context.contacts;
    if (contacts == NULL) return;
    // One panel at a time.
    if (m_pSendLater != NULL) {
        if (!m_pSendLater->Validate()) return;
        TogglePostpone();
    }
    CRect client;
    GetClientRect(&client);
    CRect units(6, 3, 100, 16);
    MapDialogRect(&units);
    CCheckContactTree* tree = new CCheckContactTree;
    tree->SetContactList(contacts);
    tree->SetFixedUid(m_Uid);
    CRect place(units.left, client.bottom + units.bottom, client.right - units.left, client.bottom + m_nPanelHeight - units.top);
    if (!tree->Create(WS_CHILD | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, place,
                      this, IDC_RECIPIENTS_TREE)) {
        delete tree;
        return;
    }
    m_pRecipientsTree = tree;
    tree->Fill(m_services.context.ownUid);
    tree->Check(m_Uid);
    // The extras of an earlier Send keep their marks.
    for (INT_PTR i = 0; i < m_Recipients.GetSize(); ++i) tree->Check(m_Recipients[i]);
    tree->ExpandGroups();
    if (HTREEITEM own = tree->FindContactInAnyGroup(m_Uid)) tree->EnsureVisible(own);
    ResizeForPanel(m_nPanelHeight);
    CWnd* online = GetDlgItem(IDC_ONLY_ONLINE);
    CWnd* hint = GetDlgItem(IDC_PANEL_HINT);
    if (online != NULL) {
        CRect r;
        online->GetWindowRect(&r);
        online->SetWindowPos(NULL, units.left, client.bottom + units.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        online->ShowWindow(SW_SHOW);
        online->EnableWindow(TRUE);
        // Opened again with the box still set: only the online ones.
        if (((CButton*)online)->GetCheck() == BST_CHECKED) tree->RefreshOnline();
    }
    if (hint != NULL) {
        CRect r;
        hint->GetWindowRect(&r);
        hint->SetWindowText(kHint);
        const int left = units.right;
        const int width = client.right - units.left - left > 0 ? client.right - units.left - left : r.Width();
        hint->SetWindowPos(NULL, left, client.bottom + units.top, width, r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        hint->ShowWindow(SW_SHOW);
    }
    tree->ShowWindow(SW_SHOW);
    contacts->AddPresenceWatcher(m_hWnd);
    caption.Replace(">>", "<<");
    SetDlgItemText(IDC_NEXT, caption);
}

void CComposeWnd::CloseRecipients() {
    if (m_pRecipientsTree == NULL) return;
    if (m_services.context.contacts != NULL) m_services.context.contacts->RemovePresenceWatcher(m_hWnd);
    // What was checked stays the recipients until the next Send reads it again.
    TakeCheckedRecipients();
    CCheckContactTree* tree = m_pRecipientsTree;
    m_pRecipientsTree = NULL;
    tree->DestroyWindow();
    delete tree;
    if (CWnd* online = GetDlgItem(IDC_ONLY_ONLINE)) online->ShowWindow(SW_HIDE);
    if (CWnd* hint = GetDlgItem(IDC_PANEL_HINT)) hint->ShowWindow(SW_HIDE);
    if (m_hWnd != NULL && ::IsWindow(m_hWnd)) ResizeForPanel(-m_nPanelHeight);
    CString caption;
    GetDlgItemText(IDC_NEXT, caption);
    caption.Replace("<<", ">>");
    SetDlgItemText(IDC_NEXT, caption);
}

void CComposeWnd::TakeCheckedRecipients() {
    if (m_pRecipientsTree == NULL || m_pRecipientsTree->m_hWnd == NULL) return;
    CDWordArray checked;
    m_pRecipientsTree->GetChecked(checked);
    m_Recipients.RemoveAll();
    for (INT_PTR i = 0; i < checked.GetSize(); ++i)
        if (checked[i] != m_Uid) m_Recipients.Add(checked[i]);
}

void CComposeWnd::UncheckRecipient(DWORD uid) {
    if (m_pRecipientsTree != NULL && m_pRecipientsTree->m_hWnd != NULL) m_pRecipientsTree->Uncheck(uid);
}

void CComposeWnd::RefreshRecipients() {
    if (m_pRecipientsTree == NULL || m_pRecipientsTree->m_hWnd == NULL) return;
    CButton* online = (CButton*)GetDlgItem(IDC_ONLY_ONLINE);
    // Refresh first: a contact who came online since is added, then the
    // offline ones leave.
    m_pRecipientsTree->Refresh();
    if (online != NULL && online->GetCheck() == BST_CHECKED) m_pRecipientsTree->RefreshOnline();
    m_pRecipientsTree->ExpandGroups();
}

LRESULT CComposeWnd::OnPresenceChanged(WPARAM, LPARAM) {
    RefreshRecipients();
    return 0;
}
