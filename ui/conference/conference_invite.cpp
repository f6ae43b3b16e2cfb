// The invite dialog: the contacts not yet in the conference on the left,
// the chosen ones on the right, Invite sends them all in one request.
#include "conference/conference_dlg.h"

#include <tessel.h>

#include "contacts/contact_list.h"
#include "messages/window_messages.h"
#include "skin_message_box.h"
#include "transaction/presence_status.h"

BEGIN_MESSAGE_MAP(CConfInviteDlg, CRequestDialog)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_CONFERENCE), OnConference)
END_MESSAGE_MAP()

CConfInviteDlg::CConfInviteDlg(const SConferenceServices& services, CConferenceDlg* window)
    : CRequestDialog(IDD_CONF_INVITE, services.context, window), m_Chosen(10), m_services(services), m_pWindow(window) {}

CConfInviteDlg::~CConfInviteDlg() { m_Pending.Abandon(); }

BOOL CConfInviteDlg::IsUserExcluded(DWORD uid) const {
    SConference* c = m_pWindow != NULL ? m_pWindow->Conference() : NULL;
    if (c == NULL) return FALSE;
    if (uid == c->m_Creator.m_dwUID && uid == m_services.context.ownUid) return TRUE;
    for (POSITION pos = c->m_Members.GetHeadPosition(); pos != NULL;) {
        const SConferenceItem& m = c->m_Members.GetNext(pos);
        if (m.m_dwUID == uid && m.m_bState != SConferenceItem::STATE_LEFT) return TRUE;
    }
    return FALSE;
}

BOOL CConfInviteDlg::OnInitDialog() {
    CRequestDialog::OnInitDialog();
    m_users.SubclassDlgItem(IDC_INVITE_USERS, this);
    m_chosenList.SubclassDlgItem(IDC_INVITE_CHOSEN, this);
    for (CListCtrl* l : {&m_users, &m_chosenList}) {
        l->SetExtendedStyle(l->GetExtendedStyle() | LVS_EX_FULLROWSELECT);
        CRect r;
        l->GetClientRect(&r);
        l->InsertColumn(0, "UID", LVCFMT_LEFT, 70);
        l->InsertColumn(1, GetStrByID(434, NULL), LVCFMT_LEFT, r.Width() > 80 ? r.Width() - 74 : 40);
    }
    FillUsers();
    UpdateButtons();
    return TRUE;
}

void CConfInviteDlg::FillUsers() {
    SContactList* contacts = m_services.context.contacts;
    if (contacts == NULL) return;
    POSITION pos = contacts->m_contacts.GetStartPosition();
    while (pos != NULL) {
        DWORD uid = 0;
        ContactListItem* item = NULL;
        contacts->m_contacts.GetNextAssoc(pos, uid, item);
        if (uid == m_services.context.ownUid || IsUserExcluded(uid)) continue;
        CString text;
        text.Format("%lu", (unsigned long)uid);
        const int row = m_users.InsertItem(m_users.GetItemCount(), text);
        m_users.SetItemText(row, 1, contacts->GetNick(uid));
        m_users.SetItemData(row, uid);
    }
}

BOOL CConfInviteDlg::Choose(DWORD uid) {
    if (IsUserExcluded(uid)) return FALSE;
    for (int i = 0; i < m_users.GetItemCount(); ++i) {
        if ((DWORD)m_users.GetItemData(i) != uid) continue;
        const int row = m_chosenList.InsertItem(m_chosenList.GetItemCount(), m_users.GetItemText(i, 0));
        m_chosenList.SetItemText(row, 1, m_users.GetItemText(i, 1));
        m_chosenList.SetItemData(row, uid);
        m_users.DeleteItem(i);
        UpdateButtons();
        return TRUE;
    }
    return FALSE;
}

int CConfInviteDlg::ChosenCount() const { return m_chosenList.m_hWnd != NULL ? m_chosenList.GetItemCount() : 0; }

void CConfInviteDlg::UpdateButtons() {
    const BOOL idle = !m_Pending.IsRunning();
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(idle && ChosenCount() > 0);
    if (CWnd* add = GetDlgItem(IDC_INVITE_ADD)) add->EnableWindow(idle);
    if (CWnd* remove = GetDlgItem(IDC_INVITE_REMOVE)) remove->EnableWindow(idle);
}

BOOL CConfInviteDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && id == IDC_INVITE_ADD) {
        for (int i = m_users.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = m_users.GetNextItem(-1, LVNI_SELECTED))
            if (!Choose((DWORD)m_users.GetItemData(i))) break;
        return TRUE;
    }
    if (HIWORD(wParam) == BN_CLICKED && id == IDC_INVITE_REMOVE) {
        for (int i = m_chosenList.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = m_chosenList.GetNextItem(-1, LVNI_SELECTED)) {
            const int row = m_users.InsertItem(m_users.GetItemCount(), m_chosenList.GetItemText(i, 0));
            m_users.SetItemText(row, 1, m_chosenList.GetItemText(i, 1));
            m_users.SetItemData(row, m_chosenList.GetItemData(i));
            m_chosenList.DeleteItem(i);
        }
        UpdateButtons();
        return TRUE;
    }
    return CRequestDialog::OnCommand(wParam, lParam);
}

void CConfInviteDlg::OnOK() {
    CWnd* ok = GetDlgItem(IDOK);
    if (ok == NULL || !ok->IsWindowEnabled() || m_Pending.IsRunning() || m_pWindow == NULL) return;
    if (m_services.ownStatus && m_services.ownStatus() == STATUS_OFFLINE) {
        SetDlgItemText(IDC_INVITE_STATUS, GetStrByID(IDS_CONF_OFFLINE, NULL));
        return;
    }
    m_Chosen.RemoveAll();
    for (int i = 0; i < m_chosenList.GetItemCount(); ++i) {
        SConferenceItem item;
        item.m_dwUID = (DWORD)m_chosenList.GetItemData(i);
        item.m_strNick = m_chosenList.GetItemText(i, 1);
        m_Chosen.AddTail(item);
    }
    m_bCancelled = FALSE;
    SConferenceRequest* r = m_pWindow->Conference()->BuildInvite(m_hWnd, m_Chosen);
    m_Pending.Adopt(std::unique_ptr<SConferenceRequest>(r));
    UpdateButtons();
    SetDlgItemText(IDC_INVITE_STATUS, GetStrByID(IDS_CONF_IN_PROGRESS, NULL));
    ShowBusy(TRUE);
}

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
    SetDlgItemText(IDC_INVITE_STATUS, GetStrByID(m_bCancelled ? IDS_CONF_CONNECTION_BROKEN : IDS_CONF_NO_CONNECTION, NULL));
    UpdateButtons();
    return 0;
}
