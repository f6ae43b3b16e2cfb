/*
 * Adds a user to the contact list by UID, into an existing group or a new one. OnOK checks the
 * input and starts a lookup of the user; OnLookupDone takes the answer, adds the contact and
 * destroys the window, or shows the reason and offers a retry. The inputs stay disabled between
 * the two, because the group is read from the controls only after the answer. m_Asked carries the
 * UID from the request to its completion.
 */
#include "contacts/contact_dialogs.h"

#include <memory>

#include <tessel.h>
#include <quarry_sdb.h>

#include "contacts/contact_list.h"
#include "requests/get_user_info_request.h"
#include "transaction/presence_status.h"
#include "windows/wnd_manager.h"

using namespace contact_dialogs;

namespace contact_dialogs {

// Accepts one to ten decimal digits with blanks around them; signs and inner blanks fail. Ten
// digits can exceed a DWORD, so the sum is kept in 64 bits and checked at the end: 4294967295
// passes, 4294967296 doesn't. *uid is written only on success, and a NULL text counts as empty.
BOOL ParseUid(LPCSTR text, DWORD* uid) {
    CString t = text ? text : "";
    t.TrimLeft();
    t.TrimRight();
    if (t.IsEmpty() || t.GetLength() > 10) return FALSE;
    unsigned long long v = 0;
    for (int i = 0; i < t.GetLength(); ++i) {
        char c = t[i];
        if (c < '0' || c > '9') return FALSE;
        v = v * 10 + (unsigned)(c - '0');
    }
    if (v > 0xFFFFFFFFull) return FALSE;
    *uid = (DWORD)v;
    return TRUE;
}

CString NotAvailableText(DWORD uid) {
    CString s;
    s.Format("UID %lu is not available.", (unsigned long)uid);
    return s;
}

}  // namespace contact_dialogs

BEGIN_MESSAGE_MAP(CAddContactDlg, CRequestDialog)
    ON_BN_CLICKED(IDC_AC_INTO_GROUP, OnIntoGroup)
    ON_BN_CLICKED(IDC_AC_NEW_GROUP, OnNewGroup)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_USER_LIST), OnLookupDone)
END_MESSAGE_MAP()

CAddContactDlg::CAddContactDlg(DWORD presetUid, const SWindowContext& context)
    : CRequestDialog(IDD_ADD_CONTACT, context, NULL), m_PresetUid(presetUid), m_Asked(0) {}

BOOL CAddContactDlg::CreateWindowed() {
    if (!Create(IDD_ADD_CONTACT, NULL)) return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CAddContactDlg::OnInitDialog() {
    CRequestDialog::OnInitDialog();
    SendDlgItemMessage(IDC_AC_NEW_GROUP_NAME, EM_LIMITTEXT, contact_names::kMaxGroupName, 0);
    // Longer than the ten digits ParseUid takes, which leaves room for blanks around a pasted
    // number.
    SendDlgItemMessage(IDC_AC_UID, EM_LIMITTEXT, 20, 0);
    CheckDlgButton(IDC_AC_INTO_GROUP, BST_CHECKED);
    GetDlgItem(IDC_AC_INTO_GROUP)->EnableWindow(FALSE);
    CheckDlgButton(IDC_AC_NEW_GROUP, BST_UNCHECKED);
    GetDlgItem(IDC_AC_NEW_GROUP_NAME)->EnableWindow(FALSE);
    CComboBox* combo = static_cast<CComboBox*>(GetDlgItem(IDC_AC_GROUP));
    int selected = 0;
    if (m_ctx.contacts != NULL) {
        CStringArray groups;
        m_ctx.contacts->GetGroups(groups);
        CString fallback = GetStrByID(STR_DEFAULT_GROUP, NULL);
        for (int i = 0; i < groups.GetSize(); ++i) {
            combo->AddString(groups[i]);
            // The index in groups serves as the position in the combo box, which holds only while
            // the box keeps the order of insertion.
            if (groups[i].CompareNoCase(fallback) == 0) selected = i;
        }
    }
    combo->SetCurSel(combo->GetCount() > 0 ? selected : -1);
    if (m_PresetUid != 0) {
        CString uid;
        uid.Format("%lu", (unsigned long)m_PresetUid);
        SetDlgItemText(IDC_AC_UID, uid);
        GetDlgItem(IDC_AC_UID)->EnableWindow(FALSE);
        combo->SetFocus();
    } else {
        GetDlgItem(IDC_AC_UID)->SetFocus();
    }
    // The focus was set above; TRUE would let the dialog manager move it to the first control.
    return FALSE;
}

void CAddContactDlg::SetStatusText(LPCSTR text) { SetDlgItemText(IDC_CD_STATUS, text); }

// The two check boxes work as a pair of radio buttons. The checked one is disabled, so a click
// can't clear it and leave neither chosen; OnNewGroup is the mirror image.
void CAddContactDlg::OnIntoGroup() {
    CheckDlgButton(IDC_AC_INTO_GROUP, BST_CHECKED);
    GetDlgItem(IDC_AC_INTO_GROUP)->EnableWindow(FALSE);
    CheckDlgButton(IDC_AC_NEW_GROUP, BST_UNCHECKED);
    GetDlgItem(IDC_AC_NEW_GROUP)->EnableWindow(TRUE);
    GetDlgItem(IDC_AC_GROUP)->EnableWindow(TRUE);
    GetDlgItem(IDC_AC_NEW_GROUP_NAME)->EnableWindow(FALSE);
    GetDlgItem(IDC_AC_GROUP)->SetFocus();
}

void CAddContactDlg::OnNewGroup() {
    CheckDlgButton(IDC_AC_NEW_GROUP, BST_CHECKED);
    GetDlgItem(IDC_AC_NEW_GROUP)->EnableWindow(FALSE);
    CheckDlgButton(IDC_AC_INTO_GROUP, BST_UNCHECKED);
    GetDlgItem(IDC_AC_INTO_GROUP)->EnableWindow(TRUE);
    GetDlgItem(IDC_AC_GROUP)->EnableWindow(FALSE);
    GetDlgItem(IDC_AC_NEW_GROUP_NAME)->EnableWindow(TRUE);
    GetDlgItem(IDC_AC_NEW_GROUP_NAME)->SetFocus();
}

// The check boxes keep their choice: the one checked stays disabled.
void CAddContactDlg::EnableInputs(BOOL enable) {
    BOOL intoGroup = IsDlgButtonChecked(IDC_AC_INTO_GROUP) == BST_CHECKED;
    GetDlgItem(IDOK)->EnableWindow(enable);
    GetDlgItem(IDC_AC_GROUP)->EnableWindow(enable && intoGroup);
    GetDlgItem(IDC_AC_INTO_GROUP)->EnableWindow(enable && !intoGroup);
    GetDlgItem(IDC_AC_NEW_GROUP)->EnableWindow(enable && intoGroup);
    GetDlgItem(IDC_AC_NEW_GROUP_NAME)->EnableWindow(enable && !intoGroup);
    // A preset UID stays locked, also when the inputs are enabled again after a failure.
    GetDlgItem(IDC_AC_UID)->EnableWindow(enable && m_PresetUid == 0);
}

void CAddContactDlg::OnOK() {
    // One lookup at a time: Enter can still arrive here while a request runs.
    if (Request() != NULL) return;
    if (m_ctx.status == NULL || *m_ctx.status == STATUS_OFFLINE) {
        SetStatusText(GetStrByID(STR_GO_ONLINE, NULL));
        return;
    }
    CString typed;
    GetDlgItemText(IDC_AC_UID, typed);
    typed.TrimLeft();
    typed.TrimRight();
    if (typed.IsEmpty()) {
        SetStatusText(GetStrByID(STR_NO_UID, NULL));
        return;
    }
    DWORD uid = 0;
    BOOL parsed = ParseUid(typed, &uid);
    // Tested before the range check, so a UID already in the list gets its own message. The lookup
    // is skipped when parsing failed, as uid is then still 0.
    if (parsed && m_ctx.contacts != NULL && m_ctx.contacts->IsInContactList(uid)) {
        SetStatusText(GetStrByID(STR_ALREADY_CONTACT, NULL));
        return;
    }
    if (!parsed || uid < kLowestUserUid || uid == m_ctx.ownUid) {
        SetStatusText("Error! Invalid UID.");
        return;
    }
    // Checked before the request is sent, so that a bad group name doesn't show up only after the
    // answer.
    if (IsDlgButtonChecked(IDC_AC_NEW_GROUP) == BST_CHECKED) {
        CString name;
        GetDlgItemText(IDC_AC_NEW_GROUP_NAME, name);
        if (!contact_names::IsAcceptableGroupName(name)) {
            SetStatusText(GetStrByID(STR_ENTER_GROUP, NULL));
            return;
        }
    }
    m_bCancelled = FALSE;
    m_Asked = uid;
    SetStatusText(GetStrByID(STR_IN_PROGRESS, NULL));
    EnableInputs(FALSE);
    // Cancel must stay usable during the lookup. It also takes the focus, which would otherwise
    // remain on a control that has just been disabled.
    GetDlgItem(IDCANCEL)->EnableWindow(TRUE);
    GetDlgItem(IDCANCEL)->SetFocus();
    if (StartRequest(std::make_unique<SGetUserInfoRequest>(1, m_hWnd, uid), &SGetUserInfoRequest::Start) == NULL) {
        // Nothing was started, so no completion will come to restore the inputs; it is done here.
        SetStatusText(GetStrByID(STR_CANNOT_CONNECT, NULL));
        EnableInputs(TRUE);
        return;
    }
    ShowBusy(TRUE);
}

LRESULT CAddContactDlg::OnLookupDone(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<SGetUserInfoRequest> done = TakeCompletion<SGetUserInfoRequest>(lParam);
    if (!done) return 0;
    ShowBusy(FALSE);
    DWORD status = (DWORD)wParam;
    if (status == TX_OK && m_ctx.contacts != NULL) {
        // An open information window for this user is closed. The message is posted, so that
        // window handles it after this handler and not in the middle of it.
        if (m_ctx.windows != NULL)
            if (CDialog* info = m_ctx.windows->FindDialog(kUserInfoTemplate, m_Asked)) info->PostMessage(WM_CLOSE);
        CString group;
        if (IsDlgButtonChecked(IDC_AC_INTO_GROUP) == BST_CHECKED) GetDlgItemText(IDC_AC_GROUP, group);
        else GetDlgItemText(IDC_AC_NEW_GROUP_NAME, group);
        if (group.IsEmpty()) group = GetStrByID(STR_DEFAULT_GROUP, NULL);
        WORD err = m_ctx.contacts->AddToContactList(&done->m_User, done->m_Key.data(), (DWORD)done->m_Key.size(), group);
        if (err == 0) {
            if (ContactListItem* entry = m_ctx.contacts->FindUser(m_Asked)) {
                m_ctx.contacts->UpdateUserStatus(entry, done->m_Presence);
                // The user sees whom he added, also in a group that was closed or new.
                if (SContactListView* view = m_ctx.contacts->GetView()) {
                    view->ExpandGroup(entry->m_strGroup);
                    view->SelectContact(entry->m_strGroup, m_Asked);
                }
            }
            // Sent and not posted: the message carries a pointer into done, which is freed when
            // this handler returns.
            if (m_ctx.windows != NULL)
                if (CDialog* book = m_ctx.windows->FindDialog(IDD_ADDRESS_BOOK))
                    book->SendMessage(WM_LIST_CHANGED, 1, (LPARAM)&done->m_User);
            DestroyWindow();
            return 0;
        }
        // The contact could not be stored. The dialog stays, and the code below prepares it for a
        // retry.
        SDB::DBMessageBox(err, m_hWnd);
    } else if (m_bAbort) {
        // The abort is tested before the cancel and the failure texts, since there is no use in
        // writing a status into a window about to go.
        DestroyWindow();
        return 0;
    } else if (m_bCancelled) {
        SetStatusText(GetStrByID(STR_INTERRUPTED, NULL));
    } else if (status == TX_REFUSED) {
        SetStatusText(NotAvailableText(m_Asked));
    } else {
        SetStatusText(GetStrByID(STR_CANNOT_CONNECT, NULL));
    }
    GetDlgItem(IDCANCEL)->EnableWindow(TRUE);
    GetDlgItem(IDCANCEL)->SetFocus();
    // Each failure that keeps the dialog ends here. The button still runs OnOK, so a retry checks
    // the inputs afresh and may use another UID or group.
    SetDlgItemText(IDOK, GetStrByID(STR_RETRY, NULL));
    EnableInputs(TRUE);
    return 0;
}
