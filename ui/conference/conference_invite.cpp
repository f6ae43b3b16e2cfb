// The invite dialog: the user-picker base's tree and chosen list; Invite
// sends the chosen users in one request and waits for its answer.
#include "conference/conference_dlg.h"

#include <tessel.h>

#include "contacts/contact_list.h"
#include "messages/window_messages.h"
#include "skin_message_box.h"
#include "transaction/presence_status.h"

BEGIN_MESSAGE_MAP(CConfInviteDlg, CUserPickerDlg)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_CONFERENCE), OnConference)
END_MESSAGE_MAP()

CConfInviteDlg::CConfInviteDlg(const SConferenceServices& services, CConferenceDlg* window)
    : CUserPickerDlg(IDD_CONF_INVITE, services.context, window), m_Chosen(10), m_services(services), m_pWindow(window) {}

CConfInviteDlg::~CConfInviteDlg() { m_Pending.Abandon(); }

// The own user and the members still in the conference are held back from the tree. A member in
// STATE_LEFT is not, so he can be invited again; without a window or a conference only the own UID
// is excluded.
BOOL CConfInviteDlg::IsUserExcluded(DWORD uid) {
    if (uid == m_services.context.ownUid) return TRUE;
    SConference* c = m_pWindow != NULL ? m_pWindow->Conference() : NULL;
    if (c == NULL) return FALSE;
    for (POSITION pos = c->m_Members.GetHeadPosition(); pos != NULL;) {
        const SConferenceItem& m = c->m_Members.GetNext(pos);
        if (m.m_dwUID == uid && m.m_bState != SConferenceItem::STATE_LEFT) return TRUE;
    }
    return FALSE;
}

BOOL CConfInviteDlg::OnInitDialog() {
    CUserPickerDlg::OnInitDialog();
    // "Choose the users to invite into the conference".
    SetDlgItemText(IDC_PICKER_LABEL, "\xC2\xFB\xE1\xE5\xF0\xE8\xF2\xE5 \xEF\xEE\xEB\xFC\xE7\xEE\xE2\xE0\xF2\xE5\xEB\xE5\xE9, "
                                     "\xEA\xEE\xF2\xEE\xF0\xFB\xF5 \xED\xF3\xE6\xED\xEE \xEF\xF0\xE8\xE3\xEB\xE0\xF1\xE8\xF2\xFC "
                                     "\xE2 \xEA\xEE\xED\xF4\xE5\xF0\xE5\xED\xF6\xE8\xFE:");
    return TRUE;
}

void CConfInviteDlg::EnableButtons(BOOL enable) {
    EnableItem(IDOK, enable && m_list.GetItemCount() > 0);
    EnableItem(IDC_PICKER_ADD, enable);
    EnableItem(IDC_PICKER_REMOVE, enable && m_list.GetItemCount() > 0);
}

// Returns FALSE on each path: the dialog stays open while the request runs, and OnConference ends
// it once the answer is in. A call made during a running request does nothing.
BOOL CConfInviteDlg::OnPicked(const CDWordArray& uids) {
    if (m_Pending.IsRunning() || m_pWindow == NULL || uids.GetSize() == 0) return FALSE;
    if (m_services.ownStatus && m_services.ownStatus() == STATUS_OFFLINE) {
        SetDlgItemText(IDC_INVITE_STATUS, GetStrByID(IDS_CONF_OFFLINE, NULL));
        return FALSE;
    }
    // Rebuilt for each attempt, so that a retry sends the present choice and not the last one's as
    // well. OnConference reads this list on success, so it must stay as it was sent.
    m_Chosen.RemoveAll();
    for (INT_PTR i = 0; i < uids.GetSize(); ++i) {
        SConferenceItem item;
        item.m_dwUID = uids[i];
        const int row = FindRow(uids[i]);
        item.m_strNick = row >= 0 ? m_list.GetItemText(row, 1) : CString();
        m_Chosen.AddTail(item);
    }
    // A cancel left over from an earlier attempt would make OnConference choose the wrong failure
    // text.
    m_bCancelled = FALSE;
    SConferenceRequest* r = m_pWindow->Conference()->BuildInvite(m_hWnd, m_Chosen);
    m_Pending.Adopt(std::unique_ptr<SConferenceRequest>(r));
    EnableButtons(FALSE);
    SetDlgItemText(IDC_INVITE_STATUS, GetStrByID(IDS_CONF_IN_PROGRESS, NULL));
    ShowBusy(TRUE);
    return FALSE;
}

// During a request this only cancels it and leaves the dialog open; OnConference then shows the
// outcome and enables the buttons. With nothing running it closes the dialog.
void CConfInviteDlg::OnCancel() {
    if (m_Pending.IsRunning()) {
        m_Pending.CancelAll();
        m_bCancelled = TRUE;
        return;
    }
    EndDialog(IDCANCEL);
}

LRESULT CConfInviteDlg::OnConference(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<SConferenceRequest> r = m_Pending.Take<SConferenceRequest>(lParam);
    if (!r) return 0;
    ShowBusy(FALSE);
    const DWORD status = (DWORD)wParam;
    if (status == TX_OK) {
        for (POSITION pos = m_Chosen.GetHeadPosition(); pos != NULL;) {
            // A copy, so setting the state leaves m_Chosen unchanged. The window lists these users
            // as invited, not as present members.
            SConferenceItem item = m_Chosen.GetNext(pos);
            item.m_bState = SConferenceItem::STATE_INVITED;
            m_pWindow->ApplyMember(item);
        }
        EndDialog(IDOK);
        return 0;
    }
    if (status == 58) {
        m_pWindow->ShowBox(GetStrByID(IDS_CONF_CLOSED, NULL), GetStrByID(IDS_CONF_CAPTION, NULL), MB_OK | MB_ICONEXCLAMATION);
        EndDialog(IDOK);
        return 0;
    }
    // Any other failure keeps the dialog and its chosen list, so that OK can send the same choice
    // again.
    SetDlgItemText(IDC_INVITE_STATUS, GetStrByID(m_bCancelled ? IDS_CONF_CONNECTION_BROKEN : IDS_CONF_NO_CONNECTION, NULL));
    EnableButtons(TRUE);
    return 0;
}
