// Blocking: the block dialog for one user (294), the filter dialog for
// everybody outside the list (506) and the ignore list window (505). The
// local ignore list changes only after the server took request 36.
#include "contacts/contact_dialogs.h"

#include <algorithm>
#include <memory>

#include <tessel.h>
#include <quarry_sdb.h>
#include <quarry_stores.h>

#include "contacts/contact_list.h"
#include "contacts/user_rows.h"
#include "list_helpers.h"
#include "requests/set_filter_request.h"
#include "skin_menu.h"
#include "transaction/presence_status.h"
#include "windows/wnd_manager.h"

using namespace contact_dialogs;

// ---------------------------------------------------------------- block dialog

BEGIN_MESSAGE_MAP(CIgnoreDlg, CRequestDialog)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_SET_FILTER), OnFilterDone)
END_MESSAGE_MAP()

CIgnoreDlg::CIgnoreDlg(BOOL filterMode, DWORD uid, const SWindowContext& context)
    : CRequestDialog(filterMode ? IDD_IGNORE_FILTER : IDD_IGNORE, context, NULL), m_bFilter(filterMode),
      m_bBlocked(0), m_bTyped(FALSE) {
    // The filter is kept in the ignore list under uid 0, so in filter mode any uid passed in is
    // dropped.
    m_Uid = filterMode ? 0 : uid;
}

BOOL CIgnoreDlg::CreateWindowed() {
    if (!Create(m_bFilter ? IDD_IGNORE_FILTER : IDD_IGNORE, NULL)) return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

// Finds out which way the dialog will work. For a given uid, or for the filter, the stored state
// is read now and m_bBlocked decides between blocking and unblocking. For uid 0 in block mode the
// user types the number, and the state is read in OnOK.
BOOL CIgnoreDlg::OnInitDialog() {
    CRequestDialog::OnInitDialog();
    BOOL focused = FALSE;
    if (!m_bFilter) {
        SendDlgItemMessage(IDC_IG_UID, EM_LIMITTEXT, 20, 0);
        if (m_Uid != 0) {
            CString uid;
            uid.Format("%lu", (unsigned long)m_Uid);
            SetDlgItemText(IDC_IG_UID, uid);
            GetDlgItem(IDC_IG_UID)->EnableWindow(FALSE);
        } else {
            GetDlgItem(IDC_IG_UID)->SetFocus();
            focused = TRUE;
            m_bTyped = TRUE;
        }
    }
    if (m_bFilter || m_Uid != 0) {
        if (WORD err = SDBIgnoreList().IsBlocked(m_bFilter ? 0 : m_Uid, m_bBlocked)) SDB::DBMessageBox(err, m_hWnd);
    }
    ShowTexts();
    // TRUE lets Windows set the focus to the first control. After the uid box got it by hand the
    // answer must be FALSE, or that choice would be lost.
    return !focused;
}

// The wording names what OK will do, so it is the opposite of the present state: a blocked user
// gets the unblock texts. The filter dialog takes only the new caption.
void CIgnoreDlg::ShowTexts() {
    SetWindowText(GetStrByID(m_bBlocked ? STR_UNBLOCK : STR_BLOCK, NULL));
    if (m_bFilter) return;
    SetDlgItemText(IDC_IG_STATUS_TEXT, GetStrByID(m_bBlocked ? STR_SHOW_REAL_TO : STR_SHOW_OFFLINE_TO, NULL));
    SetDlgItemText(IDC_IG_MESSAGES_TEXT, GetStrByID(m_bBlocked ? STR_ALLOW_MESSAGES : STR_IGNORE_MESSAGES, NULL));
}

void CIgnoreDlg::OnOK() {
    if (Request() != NULL) return;
    if (m_ctx.status == NULL || *m_ctx.status == STATUS_OFFLINE) {
        SetDlgItemText(IDC_CD_STATUS, GetStrByID(STR_GO_ONLINE, NULL));
        return;
    }
    if (!m_bFilter) {
        CString typed;
        GetDlgItemText(IDC_IG_UID, typed);
        DWORD uid = 0;
        // Refuses text that is no number, numbers below the user range and the user's own uid, all
        // before m_Uid is touched.
        if (!ParseUid(typed, &uid) || uid < kLowestUserUid || uid == m_ctx.ownUid) {
            SetDlgItemText(IDC_CD_STATUS, GetStrByID(STR_INVALID_UID, NULL));
            return;
        }
        // A typed number may differ at each OK, so its state is read each time. A user already
        // blocked is refused here; without this check the dialog, worded for blocking, would have
        // nothing to change.
        if (m_bTyped) {
            BYTE blocked = 0;
            if (WORD err = SDBIgnoreList().IsBlocked(uid, blocked)) {
                SDB::DBMessageBox(err, m_hWnd);
                return;
            }
            if (blocked) {
                SetDlgItemText(IDC_CD_STATUS, GetStrByID(STR_ALREADY_BLOCKED, NULL));
                return;
            }
            m_bBlocked = 0;
        }
        m_Uid = uid;
    }
    NextDlgCtrl();
    m_bCancelled = FALSE;
    GetDlgItem(IDOK)->EnableWindow(FALSE);
    // The pair sent depends on the mode and the present state. The filter uses its own on and off
    // flags with block 1 or 0. Unblocking a user is plain with block 0. Blocking one uses
    // kWithRecord when the local user record could be read, else kPlain.
    DWORD flags;
    BYTE block;
    if (m_bFilter) {
        flags = m_bBlocked ? SSetFilterRequest::kFilterOutsidersOff : SSetFilterRequest::kFilterOutsidersOn;
        block = m_bBlocked ? 0 : 1;
    } else if (m_bBlocked) {
        flags = SSetFilterRequest::kPlain;
        block = 0;
    } else {
        UserInfo info;
        flags = SDBUserInfo().GetUserInfo(m_Uid, info) == 0 ? SSetFilterRequest::kWithRecord : SSetFilterRequest::kPlain;
        block = 1;
    }
    if (StartRequest(std::make_unique<SSetFilterRequest>(1, m_hWnd, m_bFilter ? 0 : m_Uid, flags, block),
                     &SSetFilterRequest::Start) == NULL) {
        SetDlgItemText(IDC_CD_STATUS, GetStrByID(STR_CANNOT_CONNECT, NULL));
        // Nothing was started, so the button disabled above is given back at once.
        GetDlgItem(IDOK)->EnableWindow(TRUE);
        return;
    }
    SetDlgItemText(IDC_CD_STATUS, GetStrByID(STR_SETTING_FILTER, NULL));
    ShowBusy(TRUE);
}

// The contact's blocked bit, kept and shown.
void CIgnoreDlg::ApplyToContact(BOOL blocked) {
    if (m_ctx.contacts == NULL) return;
    ContactListItem* entry = m_ctx.contacts->FindUser(m_Uid);
    // Only members of the contact list have the bit changed; an outsider's item is left alone.
    if (entry == NULL || !m_ctx.contacts->IsInContactList(m_Uid)) return;
    if (blocked) entry->m_dwProps |= PROP_BLOCKED;
    else entry->m_dwProps &= ~(DWORD)PROP_BLOCKED;
    entry->m_dwPropsMarker |= PROPS_MARKER_SET;
    SDBContactList().UpdateUserProps(*entry);
    // Status and group are passed unchanged: the call is made so that the view shows the new
    // blocked bit.
    if (SContactListView* view = m_ctx.contacts->GetView()) view->UpdateStatus(m_Uid, entry->m_bStatus, entry->m_strGroup);
}

// Brings the local store, the open ignore list window and the contact in line with what the server
// accepted. Each window or contact change waits for the store to succeed, so a database error
// leaves them as they were.
LRESULT CIgnoreDlg::OnFilterDone(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<SSetFilterRequest> done = TakeCompletion<SSetFilterRequest>(lParam);
    if (!done) return 0;
    ShowBusy(FALSE);
    GetDlgItem(IDCANCEL)->EnableWindow(TRUE);
    DWORD status = (DWORD)wParam;
    if (status != TX_OK) {
        // An abort is looked at on failure only. After a success the local list must still follow
        // the server, and the dialog closes at the end anyway.
        if (m_bAbort) {
            DestroyWindow();
            return 0;
        }
        if (m_bCancelled) SetDlgItemText(IDC_CD_STATUS, GetStrByID(STR_INTERRUPTED, NULL));
        else if (status == TX_REFUSED) SetDlgItemText(IDC_CD_STATUS, NotAvailableText(m_Uid));
        else SetDlgItemText(IDC_CD_STATUS, GetStrByID(STR_CANNOT_CONNECT, NULL));
        GetDlgItem(IDOK)->EnableWindow(TRUE);
        return 0;
    }
    GetDlgItem(IDCANCEL)->EnableWindow(FALSE);
    // NULL when the ignore list window is not open. It then reads the store when it is next
    // created.
    CIgnoreListDlg* list =
        m_ctx.windows != NULL ? dynamic_cast<CIgnoreListDlg*>(m_ctx.windows->FindDialog(IDD_IGNORE_LIST)) : NULL;
    DWORD uid = m_bFilter ? 0 : m_Uid;
    WORD err;
    // m_bBlocked still holds the state from before the request, so a set value means that the
    // server has just unblocked.
    if (m_bBlocked) {
        err = SDBIgnoreList().Delete(uid);
        if (err == 0) {
            if (m_bFilter) {
                if (list) list->UpdateFilterButton();
            } else {
                if (list) list->RemoveRow(uid);
                ApplyToContact(FALSE);
            }
        }
    } else {
        // The filter's entry carries uid 0 and no names. For a user the names come from the
        // finished request, not from this dialog.
        SIgnoreListItem item(uid);
        if (!m_bFilter) {
            item.m_strNick = contact_names::CleanReceivedNick(done->m_Nick);
            item.m_strFirst = done->m_First;
            item.m_strLast = done->m_Last;
            item.m_strEMail = done->m_EMail;
        }
        err = SDBIgnoreList().Add(item);
        if (err == 0) {
            if (m_bFilter) {
                if (list) list->UpdateFilterButton();
            } else {
                if (list) list->AddRow(item);
                ApplyToContact(TRUE);
            }
        }
    }
    if (err != 0) {
        SDB::DBMessageBox(err, m_hWnd);
        // The dialog stays open after the database error, so Cancel must work again for the user
        // to close it.
        GetDlgItem(IDCANCEL)->EnableWindow(TRUE);
        return 0;
    }
    DestroyWindow();
    return 0;
}

// ---------------------------------------------------------------- ignore list

BEGIN_MESSAGE_MAP(CIgnoreListDlg, CBaseDialog)
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_CONTEXTMENU()
    ON_BN_CLICKED(IDC_IL_FILTER, OnFilterButton)
    ON_BN_CLICKED(IDC_IL_ADD, OnAddButton)
    ON_BN_CLICKED(IDC_IL_UNBLOCK, OnUnblockButton)
    ON_NOTIFY(LVN_COLUMNCLICK, IDC_CD_LIST, OnColumnClick)
END_MESSAGE_MAP()

CIgnoreListDlg::CIgnoreListDlg(const SWindowContext& context)
    : CBaseDialog(IDD_IGNORE_LIST, NULL), m_SortState(MAKELONG(0, 1)), m_ctx(context), m_hList(NULL),
      m_bFilterOn(FALSE) {}

CIgnoreListDlg::~CIgnoreListDlg() {}

BOOL CIgnoreListDlg::CreateWindowed() {
    if (!Create(IDD_IGNORE_LIST, NULL)) return FALSE;
    // Set only once the window exists. After a failed Create the caller deletes the object, and
    // PostNcDestroy must not delete it as well.
    m_bAutoDelete = TRUE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CIgnoreListDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    if (m_ctx.windows != NULL) m_ctx.windows->RegisterWindow(this, 0, 0);
    m_hList = ::GetDlgItem(m_hWnd, IDC_CD_LIST);
    CRect client;
    GetClientRect(&client);
    // The starting size against which OnSize measures its first change.
    m_Client = client.Size();
    user_rows::AddColumns(m_hList);
    CIgnoreItemList items;
    if (WORD err = SDBIgnoreList().GetList(items)) SDB::DBMessageBox(err, m_hWnd);
    for (POSITION pos = items.GetHeadPosition(); pos;) {
        const SIgnoreListItem& item = items.GetNext(pos);
        // The entry with uid 0 is the filter, which the button shows, so it gets no row.
        if (item.m_dwUID != 0)
            user_rows::Insert(m_hList, item.m_dwUID, item.m_strNick, item.m_strFirst, item.m_strLast, item.m_strEMail);
    }
    if (RowCount() > 0) {
        ListView_SetItemState(m_hList, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    } else {
        GetDlgItem(IDC_IL_UNBLOCK)->EnableWindow(FALSE);
    }
    // An underlined copy of the button's own font, used while the filter is on. If it cannot be
    // made the button keeps the plain font and differs by its text alone.
    if (CFont* font = GetDlgItem(IDC_IL_FILTER)->GetFont()) {
        LOGFONTA lf = {};
        font->GetLogFont(&lf);
        lf.lfUnderline = TRUE;
        m_Underlined.CreateFontIndirect(&lf);
    }
    UpdateFilterButton();
    return TRUE;
}

// Reads the filter's state from the store instead of taking it from the caller, so the block
// dialog can call this after either change. A read error is shown as off.
void CIgnoreListDlg::UpdateFilterButton() {
    BYTE on = 0;
    if (SDBIgnoreList().IsBlocked(0, on) != 0) on = 0;
    m_bFilterOn = on != 0;
    CWnd* button = GetDlgItem(IDC_IL_FILTER);
    button->SetWindowText(GetStrByID(on ? STR_FILTER_ON_BUTTON : STR_FILTER_OFF_BUTTON, NULL));
    CFont* plain = GetFont();
    // The button uses the font without owning it, so m_Underlined is a member and lives as long as
    // the window.
    if (on && m_Underlined.GetSafeHandle()) button->SetFont(&m_Underlined);
    else if (plain) button->SetFont(plain);
    button->Invalidate();
}

// Gives 0 before OnInitDialog has fetched the list control.
int CIgnoreListDlg::RowCount() const { return m_hList ? ListView_GetItemCount(m_hList) : 0; }
DWORD CIgnoreListDlg::RowUid(int row) const { return user_rows::UidOf(m_hList, row); }

int CIgnoreListDlg::FindRow(DWORD uid) const { return user_rows::Find(m_hList, uid); }

// Leaves out the filter's uid 0 and users already shown, so a uid has at most one row added by
// this way.
void CIgnoreListDlg::AddRow(const SIgnoreListItem& item) {
    if (item.m_dwUID == 0 || FindRow(item.m_dwUID) >= 0) return;
    int at = user_rows::Insert(m_hList, item.m_dwUID, item.m_strNick, item.m_strFirst, item.m_strLast, item.m_strEMail);
    ListView_EnsureVisible(m_hList, at, FALSE);
    // Index -1 addresses all rows. Clearing them first leaves the new row as the only selected
    // one, which SelectedUid relies on.
    ListView_SetItemState(m_hList, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(m_hList, at, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    GetDlgItem(IDC_IL_UNBLOCK)->EnableWindow(TRUE);
}

// Takes a user out and keeps a selection for the Unblock button. Unknown uids are ignored.
void CIgnoreListDlg::RemoveRow(DWORD uid) {
    int row = FindRow(uid);
    if (row < 0) return;
    int count = RowCount();
    BOOL selected = ListView_GetItemState(m_hList, row, LVIS_SELECTED) != 0;
    if (count == 1) {
        // The last row is going: nothing is left to unblock, and the focus is moved off a button
        // that may have held it.
        GetDlgItem(IDC_IL_UNBLOCK)->EnableWindow(FALSE);
        SetFocus();
    } else if (selected) {
        // The neighbour is chosen before the deletion, by the old indexes. Of five rows, removing
        // row 2 selects row 3, which then becomes row 2; removing row 4 selects row 3.
        int next = row + 1 < count ? row + 1 : row - 1;
        ListView_SetItemState(m_hList, next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    ListView_DeleteItem(m_hList, row);
    // Rows below the deleted one moved up, so their stored sort keys no longer match their places.
    user_rows::Renumber(m_hList);
}

DWORD CIgnoreListDlg::SelectedUid() const {
    int row = ListView_GetNextItem(m_hList, -1, LVNI_SELECTED);
    return row >= 0 ? RowUid(row) : 0;
}

// The window changes nothing itself. The dialog opened here calls UpdateFilterButton when the
// server and the store have taken the change.
void CIgnoreListDlg::OnFilterButton() {
    if (m_ctx.windows) m_ctx.windows->ShowFilterDialog(TRUE, 0);
}

void CIgnoreListDlg::OnAddButton() {
    if (m_ctx.windows) m_ctx.windows->ShowFilterDialog(FALSE, 0);
}

// A listed uid makes the dialog find the user blocked and offer to unblock him. Uid 0 must not get
// through: it would open the dialog for typing a new number, as the Add button does.
void CIgnoreListDlg::OnUnblockButton() {
    DWORD uid = SelectedUid();
    if (uid != 0 && m_ctx.windows) m_ctx.windows->ShowFilterDialog(FALSE, uid);
}

void CIgnoreListDlg::OnColumnClick(NMHDR* nm, LRESULT* result) {
    user_rows::SortByColumn(m_hList, m_SortState, reinterpret_cast<NMLISTVIEW*>(nm)->iSubItem);
    *result = 0;
}

// Serves only menus asked for on the list, and works on the selected row rather than on the point
// clicked.
void CIgnoreListDlg::OnContextMenu(CWnd* wnd, CPoint pos) {
    if (wnd == NULL || wnd->m_hWnd != m_hList) return;
    int row = ListView_GetNextItem(m_hList, -1, LVNI_SELECTED);
    if (row < 0) return;
    DWORD uid = RowUid(row);
    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuA(menu, MF_STRING, 100, GetStrByID(STR_UNBLOCK, NULL));
    ::AppendMenuA(menu, MF_SEPARATOR, 0, NULL);
    ::AppendMenuA(menu, MF_STRING, 200, GetStrByID(STR_USER_INFO_MENU, NULL));
    // Turns the keyboard's position of -1, -1 into a point on the row.
    CPoint at = user_rows::MenuPoint(m_hList, row, pos);
    // The choice comes back as the return value instead of a command message. Closing the menu
    // without a choice gives 0, which matches neither branch below.
    UINT cmd = (UINT)::TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, m_hWnd, NULL);
    ::DestroyMenu(menu);
    if (m_ctx.windows == NULL) return;
    if (cmd == 100) m_ctx.windows->ShowFilterDialog(FALSE, uid);
    else if (cmd == 200) m_ctx.windows->ShowUserInfo(uid, 0);
}

void CIgnoreListDlg::OnSize(UINT type, int cx, int cy) {
    CBaseDialog::OnSize(type, cx, cy);
    // Sizes arriving before OnInitDialog have no controls or starting size to work with. A
    // minimised size is skipped so that the stored one stays valid for the restore.
    if (m_hList == NULL || type == SIZE_MINIMIZED || m_Client.cx == 0) return;
    // The controls follow the change, not the absolute size. From 400 by 300 to 450 by 320 gives
    // dx 50 and dy 20: the list grows by both, Cancel moves by both, and the filter button moves
    // down 20 and widens by 50.
    int dx = cx - m_Client.cx, dy = cy - m_Client.cy;
    m_Client = CSize(cx, cy);
    // Keeps the top left corner and changes the size. The window rectangle is in screen
    // coordinates and is converted to the dialog's own first.
    auto grow = [&](UINT id, BOOL height) {
        CWnd* w = GetDlgItem(id);
        CRect r;
        w->GetWindowRect(&r);
        ScreenToClient(&r);
        w->SetWindowPos(NULL, 0, 0, r.Width() + dx, r.Height() + (height ? dy : 0), SWP_NOMOVE | SWP_NOZORDER);
    };
    auto move = [&](UINT id, int mx, int my) {
        CWnd* w = GetDlgItem(id);
        CRect r;
        w->GetWindowRect(&r);
        ScreenToClient(&r);
        w->SetWindowPos(NULL, r.left + mx, r.top + my, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    };
    grow(IDC_CD_LIST, TRUE);
    move(IDC_IL_FILTER, 0, dy);
    grow(IDC_IL_FILTER, FALSE);
    grow(IDC_IL_NOTE, FALSE);
    move(IDC_IL_ADD, 0, dy);
    move(IDC_IL_UNBLOCK, 0, dy);
    move(IDCANCEL, dx, dy);
    Invalidate();
}

// The window is modeless, so it is destroyed here; ending it like a modal dialog would only hide
// it.
void CIgnoreListDlg::OnCancel() { DestroyWindow(); }

void CIgnoreListDlg::OnDestroy() {
    if (m_ctx.windows != NULL) m_ctx.windows->UnregisterWindow(this);
    CBaseDialog::OnDestroy();
}

// The last message of the window has passed, so the object may free itself. Nothing may touch its
// members after the delete.
void CIgnoreListDlg::PostNcDestroy() {
    CBaseDialog::PostNcDestroy();
    if (m_bAutoDelete) delete this;
}
