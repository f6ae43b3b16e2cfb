// Deleting a group and deleting a contact: on the server first, then in the
// list, and only for what the server agreed to.
#include "contacts/contact_dialogs.h"

#include <algorithm>
#include <memory>

#include <tessel.h>
#include <quarry_sdb.h>
#include <quarry_stores.h>

#include "contacts/contact_list.h"
#include "requests/delete_contacts_request.h"
#include "transaction/presence_status.h"
#include "windows/wnd_manager.h"
#include "wire/request_bodies.h"

using namespace contact_dialogs;

namespace {

// A missing status pointer counts as offline, so callers need no NULL check of their own before
// refusing to send.
BOOL IsOffline(const SWindowContext& c) { return c.status == NULL || *c.status == STATUS_OFFLINE; }

// The close is posted, not sent: the info window goes when its message is read, not in the middle
// of the caller's work on the contact list.
void CloseUserInfo(const SWindowContext& c, DWORD uid) {
    if (c.windows == NULL) return;
    if (CDialog* info = c.windows->FindDialog(kUserInfoTemplate, uid)) info->PostMessage(WM_CLOSE);
}

}  // namespace

// ---------------------------------------------------------------- group

BEGIN_MESSAGE_MAP(CDeleteGroupDlg, CRequestDialog)
    ON_BN_CLICKED(IDC_DG_MOVE, OnMove)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_USER_LIST), OnDeleteDone)
END_MESSAGE_MAP()

CDeleteGroupDlg::CDeleteGroupDlg(LPCSTR group, const SWindowContext& context, CWnd* parent)
    : CRequestDialog(IDD_DELETE_GROUP, context, parent), m_Group(group ? group : ""), m_bComboFilled(FALSE),
      m_Removed(0) {}

BOOL CDeleteGroupDlg::CreateWindowed() {
    if (!Create(IDD_DELETE_GROUP, m_pParentWnd)) return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

// Takes the member list once, and the later batches work from this copy, not from the live group.
// Moving is offered only for an ordinary group with members. The target box starts disabled and is
// opened by OnMove when the box is ticked.
BOOL CDeleteGroupDlg::OnInitDialog() {
    CRequestDialog::OnInitDialog();
    CString caption;
    GetWindowText(caption);
    SetWindowText(caption + ": " + m_Group);
    if (m_Group == SContactList::NotInListGroup()) {
        GetDlgItem(IDC_DG_MOVE)->EnableWindow(FALSE);
    } else {
        if (m_ctx.contacts != NULL) m_ctx.contacts->GetGroupMembers(m_Group, m_Members);
        if (m_Members.GetSize() == 0) GetDlgItem(IDC_DG_MOVE)->EnableWindow(FALSE);
    }
    GetDlgItem(IDC_DG_TARGET)->EnableWindow(FALSE);
    return TRUE;
}

void CDeleteGroupDlg::OnMove() {
    CComboBox* combo = static_cast<CComboBox*>(GetDlgItem(IDC_DG_TARGET));
    if (IsDlgButtonChecked(IDC_DG_MOVE) != BST_CHECKED) {
        combo->EnableWindow(FALSE);
        return;
    }
    combo->EnableWindow(TRUE);
    // The group names are read on the first tick only. Later ticks just enable the box again, so
    // no name is added twice and the user's choice is kept.
    if (m_bComboFilled || m_ctx.contacts == NULL) return;
    m_bComboFilled = TRUE;
    CStringArray groups;
    m_ctx.contacts->GetGroups(groups);
    CString fallback = GetStrByID(STR_DEFAULT_GROUP, NULL);
    int selected = 0;
    for (int i = 0; i < groups.GetSize(); ++i) {
        // Neither the group being deleted nor the outsiders' group can be a target.
        if (groups[i] == m_Group || groups[i] == SContactList::NotInListGroup()) continue;
        int at = combo->AddString(groups[i]);
        if (groups[i].CompareNoCase(fallback) == 0) selected = at;
    }
    // With no other group the box stays without a selection, and OnOK then stops at the empty
    // target.
    combo->SetCurSel(combo->GetCount() > 0 ? selected : -1);
}

// Chooses among four ways: the outsiders' group is dropped locally, a ticked move box shifts the
// members, an empty group is deleted at once, and otherwise the members are deleted on the server
// in batches. A request still running makes a second OK do nothing.
void CDeleteGroupDlg::OnOK() {
    if (Request() != NULL || m_ctx.contacts == NULL) return;
    SetDlgItemText(IDC_CD_STATUS, "");
    m_bCancelled = FALSE;
    if (m_Group == SContactList::NotInListGroup()) {
        m_ctx.contacts->DeleteGroup(m_Group);
        DestroyWindow();
        return;
    }
    BOOL moving = IsDlgButtonChecked(IDC_DG_MOVE) == BST_CHECKED;
    if (moving) {
        CString target;
        GetDlgItemText(IDC_DG_TARGET, target);
        // Checked before the controls are disabled, so the user can still pick a target.
        if (target.IsEmpty()) return;
        GetDlgItem(IDC_DG_MOVE)->EnableWindow(FALSE);
        GetDlgItem(IDC_DG_TARGET)->EnableWindow(FALSE);
        // Moving sends no delete request, which is why this branch stands before the offline check
        // and works without a connection. The members must leave the group before Finish deletes
        // it.
        for (INT_PTR i = 0; i < m_Members.GetSize(); ++i) m_ctx.contacts->MoveToGroup(target, m_Members[i], TRUE);
        Finish();
        return;
    }
    if (m_Members.GetSize() == 0) {
        Finish();
        return;
    }
    if (IsOffline(m_ctx)) {
        SetDlgItemText(IDC_CD_STATUS, GetStrByID(STR_GO_ONLINE, NULL));
        return;
    }
    GetDlgItem(IDC_DG_MOVE)->EnableWindow(FALSE);
    GetDlgItem(IDC_DG_TARGET)->EnableWindow(FALSE);
    SetDlgItemText(IDC_CD_STATUS, GetStrByID(STR_DELETING, NULL));
    GetDlgItem(IDOK)->EnableWindow(FALSE);
    // Counts the members at the front of m_Members that the server has removed. It is also the
    // index at which the next batch starts.
    m_Removed = 0;
    if (!SendNextBatch()) {
        Fail(TX_ERROR);
        return;
    }
    ShowBusy(TRUE);
}

// The count on the wire is one byte: a large group goes in requests of 255.
BOOL CDeleteGroupDlg::SendNextBatch() {
    // Copies the next slice of m_Members into m_Batch, which OnDeleteDone later uses to know what
    // this request covered. With 600 members the slices are 0 to 254, 255 to 509 and 510 to 599;
    // the last is cut short by the minimum.
    m_Batch.RemoveAll();
    INT_PTR end = std::min<INT_PTR>(m_Members.GetSize(), m_Removed + (INT_PTR)core_requests::kMaxDeleteUids);
    for (INT_PTR i = m_Removed; i < end; ++i) m_Batch.Add(m_Members[i]);
    return StartRequest(std::make_unique<SDeleteContactsRequest>(1, m_hWnd, &m_Batch),
                        &SDeleteContactsRequest::Start) != NULL;
}

// Last step of both the move and the delete. If the model reports an error the dialog stays open.
// The contact list must not be NULL here; OnOK checks that before any way leads to this point.
void CDeleteGroupDlg::Finish() {
    if (m_ctx.contacts->DeleteGroup(m_Group) != 0) return;  // the model showed the error
    DestroyWindow();
}

// The status argument is not used: the text depends on whether the user cancelled. Moving is
// offered again only while some members have not been removed.
void CDeleteGroupDlg::Fail(DWORD) {
    SetDlgItemText(IDC_CD_STATUS, GetStrByID(m_bCancelled ? STR_INTERRUPTED : STR_CANNOT_CONNECT, NULL));
    GetDlgItem(IDOK)->EnableWindow(TRUE);
    GetDlgItem(IDCANCEL)->EnableWindow(TRUE);
    GetDlgItem(IDC_DG_MOVE)->EnableWindow(m_Members.GetSize() > m_Removed);
    GetDlgItem(IDC_DG_TARGET)->EnableWindow(IsDlgButtonChecked(IDC_DG_MOVE) == BST_CHECKED);
}

// Handles the end of one batch and either sends the next, finishes the group or returns the dialog
// to the user. The busy state stays on between batches. A cancel or abort during a batch does not
// undo it: its members are taken out locally first, and only then is the wish to stop looked at.
LRESULT CDeleteGroupDlg::OnDeleteDone(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<SDeleteContactsRequest> done = TakeCompletion<SDeleteContactsRequest>(lParam);
    if (!done) return 0;
    if ((DWORD)wParam == TX_OK) {
        // What the server removed goes locally at once, whatever comes next.
        for (INT_PTR i = 0; i < m_Batch.GetSize(); ++i) CloseUserInfo(m_ctx, m_Batch[i]);
        if (m_ctx.contacts != NULL) m_ctx.contacts->RemoveContacts(m_Batch);
        m_Removed += m_Batch.GetSize();
        if (m_Removed < m_Members.GetSize() && !m_bCancelled && !m_bAbort) {
            if (SendNextBatch()) return 0;
            ShowBusy(FALSE);
            Fail(TX_ERROR);
            return 0;
        }
        ShowBusy(FALSE);
        // When the last batch went through, a cancel that came too late changes nothing and the
        // group is deleted as planned.
        if (m_Removed >= m_Members.GetSize()) {
            Finish();
            return 0;
        }
    }
    ShowBusy(FALSE);
    if (m_bAbort) {
        DestroyWindow();
        return 0;
    }
    // Those removed already stay removed; the rest is tried again.
    m_Members.RemoveAt(0, m_Removed);
    // With 300 members, a first batch of 255 done and the second failed, the 255 are cut from the
    // front, 45 remain and the count restarts at 0. A further OK then begins with the first member
    // still present.
    m_Removed = 0;
    Fail((DWORD)wParam);
    return 0;
}

// ---------------------------------------------------------------- contact

BEGIN_MESSAGE_MAP(CDeleteContactDlg, CRequestDialog)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_USER_LIST), OnDeleteDone)
END_MESSAGE_MAP()

CDeleteContactDlg::CDeleteContactDlg(DWORD uid, BOOL fromAddressBook, const SWindowContext& context, CWnd* parent)
    : CRequestDialog(IDD_DELETE_CONTACT, context, parent), m_bFromAddressBook(fromAddressBook) {
    m_Uid = uid;
    // The request and RemoveContacts both take an array, so the single uid is kept as a list of
    // one.
    m_Uids.Add(uid);
}

BOOL CDeleteContactDlg::CreateWindowed() {
    if (!Create(IDD_DELETE_CONTACT, m_pParentWnd)) return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CDeleteContactDlg::OnInitDialog() {
    CRequestDialog::OnInitDialog();
    CString text = GetStrByID(STR_SURE_DELETE, NULL);
    CString number;
    if (m_ctx.contacts != NULL && m_ctx.contacts->IsInContactList(m_Uid)) {
        number.Format("%lu", (unsigned long)m_Uid);
        text += "\n" + m_ctx.contacts->GetDisplayName(m_Uid) + " (" + number + ")";
    } else {
        // Outside the list there is no name to show, and the number is padded to ten places: 12345
        // comes out after five blanks, which keep it apart from the question text.
        number.Format("%10lu", (unsigned long)m_Uid);
        text += number;
    }
    text += GetStrByID(STR_QUESTION_MARK, NULL);
    SetDlgItemText(IDC_CD_STATUS, text);
    if (m_bFromAddressBook) {
        // The address book's caller gets no question: OK is pressed by a posted message, so OnOK
        // runs after this initialisation has returned.
        PostMessage(WM_COMMAND, IDOK, 0);
    } else {
        SetDlgItemText(IDOK, GetStrByID(STR_YES, NULL));
        SetDlgItemText(IDCANCEL, GetStrByID(STR_NO, NULL));
    }
    return TRUE;
}

// A contact in the list is deleted on the server first, and the local removal waits for
// OnDeleteDone. One outside the list is handled here to the end, without a request and therefore
// also while offline.
void CDeleteContactDlg::OnOK() {
    if (Request() != NULL || m_ctx.contacts == NULL) return;
    m_bCancelled = FALSE;
    SetDlgItemText(IDC_CD_STATUS, "");
    if (!m_ctx.contacts->IsInContactList(m_Uid)) {
        // A sender outside the list: the model forgets him, the server knows nothing of him.
        GetDlgItem(IDOK)->EnableWindow(FALSE);
        GetDlgItem(IDCANCEL)->EnableWindow(FALSE);
        m_ctx.contacts->RemoveContacts(m_Uids);
        DestroyWindow();
        return;
    }
    // The question has been answered with Yes, so from here on the buttons name the action. They
    // keep these names if the attempt fails and the user tries again.
    if (!m_bFromAddressBook) {
        SetDlgItemText(IDOK, GetStrByID(STR_DELETE, NULL));
        SetDlgItemText(IDCANCEL, GetStrByID(STR_CANCEL, NULL));
    }
    if (IsOffline(m_ctx)) {
        SetDlgItemText(IDC_CD_STATUS, GetStrByID(STR_GO_ONLINE, NULL));
        return;
    }
    GetDlgItem(IDOK)->EnableWindow(FALSE);
    SetDlgItemText(IDC_CD_STATUS, GetStrByID(STR_DELETING, NULL));
    if (StartRequest(std::make_unique<SDeleteContactsRequest>(1, m_hWnd, &m_Uids), &SDeleteContactsRequest::Start) ==
        NULL) {
        SetDlgItemText(IDC_CD_STATUS, GetStrByID(STR_CANNOT_CONNECT, NULL));
        // No request is running, so no completion will come to enable the button; it has to be
        // done here.
        GetDlgItem(IDOK)->EnableWindow(TRUE);
        return;
    }
    ShowBusy(TRUE);
}

LRESULT CDeleteContactDlg::OnDeleteDone(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<SDeleteContactsRequest> done = TakeCompletion<SDeleteContactsRequest>(lParam);
    if (!done) return 0;
    ShowBusy(FALSE);
    if ((DWORD)wParam == TX_OK) {
        CloseUserInfo(m_ctx, m_Uid);
        // The sharing window is sent its message, so it has handled it before the contact is taken
        // out of the list below.
        if (m_ctx.windows != NULL)
            if (CDialog* sharing = m_ctx.windows->FindDialog(kSharingTemplate)) sharing->SendMessage(0x7E8, m_Uid, 0);
        if (m_ctx.contacts != NULL) m_ctx.contacts->RemoveContacts(m_Uids);
        if (m_bFromAddressBook) {
            // The address book is told by a posted message, which it reads after the record has
            // been deleted below.
            if (m_ctx.windows != NULL)
                if (CDialog* book = m_ctx.windows->FindDialog(IDD_ADDRESS_BOOK))
                    book->PostMessage(WM_LIST_CHANGED, 0, m_Uid);
            // A database error is shown but does not keep the dialog open, since the contact is
            // already gone from the server and the list.
            if (WORD err = SDBAddressBook().Delete(m_Uid)) SDB::DBMessageBox(err, m_hWnd);
        }
        DestroyWindow();
        return 0;
    }
    // An abort closes the dialog without a text; a plain cancel leaves it open for another try.
    if (m_bAbort) {
        DestroyWindow();
        return 0;
    }
    SetDlgItemText(IDC_CD_STATUS, GetStrByID(m_bCancelled ? STR_INTERRUPTED : STR_CANNOT_CONNECT, NULL));
    GetDlgItem(IDOK)->EnableWindow(TRUE);
    GetDlgItem(IDCANCEL)->EnableWindow(TRUE);
    return 0;
}
