// The address book window (194) and the dialog that adds a user to it (199).
#include "contacts/contact_dialogs.h"

#include <algorithm>
#include <memory>

#include <tessel.h>
#include <quarry_sdb.h>
#include <quarry_stores.h>

#include "contacts/contact_list.h"
#include "contacts/user_rows.h"
#include "list_helpers.h"
#include "skin_message_box.h"
#include "requests/user_details_request.h"
#include "transaction/presence_status.h"
#include "windows/wnd_manager.h"

using namespace contact_dialogs;

namespace {

// Shows the stored address book as a sortable list, and fetches a user's details from the server
// before storing a new entry. CAddressBookDlg reads the database once, in OnInitDialog; later
// changes reach its list row by row, through DeleteUser or a WM_LIST_CHANGED message.
// CAddToAddressBookDlg starts a request in OnOK, and OnDetailsDone stores the answer, then sends
// that message to the book if it is open. Both work through m_ctx, whose pointers may be NULL and
// are tested before use.
enum { CMD_MESSAGE = 1000, CMD_CHAT = 2000, CMD_FILE_TRANSFER = 3000, CMD_USER_INFO = 8000, CMD_HISTORY = 11000, CMD_ADD_CONTACT = 9000, CMD_DELETE = 10000 };

// Reorders the arguments for ShowMessageBox, which takes the owner last and as a CWnd. DeleteUser
// reaches it through m_pfnAsk, so the answer can be supplied without a box.
int DefaultAsk(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return ::ShowMessageBox(text, caption, type, owner ? CWnd::FromHandle(owner) : NULL);
}

}  // namespace

BEGIN_MESSAGE_MAP(CAddressBookDlg, CBaseDialog)
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_CONTEXTMENU()
    ON_NOTIFY(LVN_COLUMNCLICK, IDC_CD_LIST, OnColumnClick)
    ON_MESSAGE(WM_LIST_CHANGED, OnListChanged)
END_MESSAGE_MAP()

CAddressBookDlg::CAddressBookDlg(const SWindowContext& context, CWnd* parent)
    : CBaseDialog(IDD_ADDRESS_BOOK, parent), m_pfnAsk(&DefaultAsk), m_SortState(MAKELONG(0, 0)), m_ctx(context),
      m_hList(NULL) {}

// Call it on an object made with new: once the window exists, PostNcDestroy deletes the object.
// The flag is set only after Create succeeds, so after a failure the caller still owns it.
BOOL CAddressBookDlg::CreateWindowed() {
    if (!Create(IDD_ADDRESS_BOOK, m_pParentWnd)) return FALSE;
    m_bAutoDelete = TRUE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CAddressBookDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    if (m_ctx.windows != NULL) m_ctx.windows->RegisterWindow(this, 0, 0);
    m_hList = ::GetDlgItem(m_hWnd, IDC_CD_LIST);
    CRect client;
    GetClientRect(&client);
    // The starting size from which OnSize works out how far the controls must grow or move.
    m_Client = client.Size();
    user_rows::AddColumns(m_hList);
    CAddressBookList items;
    // A read error is reported but doesn't stop the dialog: it opens with whatever rows were read,
    // possibly none.
    if (WORD err = SDBAddressBook().Get(items)) SDB::DBMessageBox(err, m_hWnd);
    for (POSITION pos = items.GetHeadPosition(); pos;) {
        const AddressBookItem& item = items.GetNext(pos);
        InsertRow(item.m_dwUID, item.m_strNick, item.m_strFirst, item.m_strLast, item.m_strEMail);
    }
    // OnContextMenu works on the selected row, so one is selected from the start unless the list
    // is empty.
    if (RowCount() > 0) ListView_SetItemState(m_hList, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    return TRUE;
}

void CAddressBookDlg::InsertRow(DWORD uid, LPCSTR nick, LPCSTR first, LPCSTR last, LPCSTR email) {
    user_rows::Insert(m_hList, uid, nick, first, last, email);
}

int CAddressBookDlg::RowCount() const { return m_hList ? ListView_GetItemCount(m_hList) : 0; }

DWORD CAddressBookDlg::RowUid(int row) const { return user_rows::UidOf(m_hList, row); }

int CAddressBookDlg::FindRow(DWORD uid) const { return user_rows::Find(m_hList, uid); }

void CAddressBookDlg::Renumber() { user_rows::Renumber(m_hList); }

// UID 0 and a user already listed are ignored, so a repeated notice can't produce a second row;
// the existing row keeps its texts. Resort gets the same m_SortState that Sort updates on a column
// click.
void CAddressBookDlg::AddRow(const UserInfo& info) {
    if (info.m_dwUID == 0 || FindRow(info.m_dwUID) >= 0) return;
    CString nick = SDB::ExtractFromNick(info.m_strNick, 0, "*|");
    InsertRow(info.m_dwUID, nick, info.m_strFirst, info.m_strLast, info.m_strEMail);
    user_rows::Resort(m_hList, m_SortState);
}

void CAddressBookDlg::Sort(int column) { user_rows::SortByColumn(m_hList, m_SortState, column); }

void CAddressBookDlg::OnColumnClick(NMHDR* nm, LRESULT* result) {
    Sort(reinterpret_cast<NMLISTVIEW*>(nm)->iSubItem);
    *result = 0;
}

// The meaning of lParam depends on wParam: with 0 it is the UID of a user who is gone, with 1 a
// pointer to a UserInfo to add. The pointer is used only during the call, so the message must be
// sent, not posted. Other values do nothing.
LRESULT CAddressBookDlg::OnListChanged(WPARAM wParam, LPARAM lParam) {
    if (wParam == 0) {
        int row = FindRow((DWORD)lParam);
        if (row >= 0) ListView_DeleteItem(m_hList, row);
        Renumber();
    } else if (wParam == 1 && lParam != 0) {
        AddRow(*reinterpret_cast<const UserInfo*>(lParam));
    }
    return 0;
}

void CAddressBookDlg::DeleteUser(DWORD uid) {
    if (m_pfnAsk(m_hWnd, GetStrByID(STR_BOOK_DELETE_QUESTION, NULL), GetStrByID(STR_ATTENTION, NULL),
                 MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return;
    // For a user who is also a contact, the work passes to the window manager's delete dialog;
    // neither the database nor the list is touched here.
    if (m_ctx.contacts != NULL && m_ctx.contacts->IsInContactList(uid)) {
        if (m_ctx.windows) m_ctx.windows->ShowDeleteUser(uid, TRUE, this);
        return;
    }
    // The database goes first: if it refuses, the row stays and the list still matches what is
    // stored.
    if (WORD err = SDBAddressBook().Delete(uid)) {
        SDB::DBMessageBox(err, m_hWnd);
        return;
    }
    // Looked up by UID only now, because rows can move or vanish while the question is on screen.
    int row = FindRow(uid);
    if (row >= 0) ListView_DeleteItem(m_hList, row);
    Renumber();
}

void CAddressBookDlg::OnContextMenu(CWnd* wnd, CPoint pos) {
    // WM_CONTEXTMENU also arrives from the other controls and the dialog itself; only the list has
    // a menu.
    if (wnd == NULL || wnd->m_hWnd != m_hList) return;
    int row = ListView_GetNextItem(m_hList, -1, LVNI_SELECTED);
    if (row < 0) return;
    // Taken before the menu opens: TrackPopupMenu runs a message loop, and the row number may no
    // longer fit the same user when it returns.
    DWORD uid = RowUid(row);
    BOOL contact = m_ctx.contacts != NULL && m_ctx.contacts->IsInContactList(uid);
    HMENU menu = ::CreatePopupMenu();
    // The conversation windows are reached through the window manager where
    // it has them; the others (voice, deal, e-mail) come with their windows.
    ::AppendMenuA(menu, MF_STRING | (m_ctx.windows && m_ctx.windows->m_ShowMessageWindow ? 0 : MF_GRAYED), CMD_MESSAGE,
                  GetStrByID(STR_MESSAGE, NULL));
    if (contact) {
        // The two commands are enabled together: if m_OpenContactWindow is set but
        // m_ShowFileTransfer is not, both are gray.
        const BOOL conversations = m_ctx.windows && m_ctx.windows->m_OpenContactWindow && m_ctx.windows->m_ShowFileTransfer;
        ::AppendMenuA(menu, MF_STRING | (conversations ? 0 : MF_GRAYED), CMD_CHAT, GetStrByID(STR_CHAT, NULL));
        ::AppendMenuA(menu, MF_STRING | (conversations ? 0 : MF_GRAYED), CMD_FILE_TRANSFER, GetStrByID(STR_FILE_TRANSFER, NULL));
    }
    ::AppendMenuA(menu, MF_SEPARATOR, 0, NULL);
    ::AppendMenuA(menu, MF_STRING, CMD_USER_INFO, GetStrByID(STR_USER_INFO, NULL));
    ::AppendMenuA(menu, MF_STRING, CMD_HISTORY, GetStrByID(10312, NULL));
    ::AppendMenuA(menu, MF_SEPARATOR, 0, NULL);
    if (!contact) ::AppendMenuA(menu, MF_STRING, CMD_ADD_CONTACT, GetStrByID(STR_ADD_TO_LIST, NULL));
    ::AppendMenuA(menu, MF_STRING, CMD_DELETE, GetStrByID(STR_DELETE, NULL));
    CPoint at = user_rows::MenuPoint(m_hList, row, pos);
    // TPM_RETURNCMD hands back the chosen id instead of posting WM_COMMAND, so the switch below is
    // the only handler. A dismissed menu gives 0 and falls to default.
    UINT cmd = (UINT)::TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, m_hWnd, NULL);
    ::DestroyMenu(menu);
    if (m_ctx.windows == NULL) return;
    switch (cmd) {
    case CMD_MESSAGE:
        if (m_ctx.windows->m_ShowMessageWindow) m_ctx.windows->m_ShowMessageWindow(uid);
        break;
    case CMD_CHAT:
        if (m_ctx.windows->m_OpenContactWindow) m_ctx.windows->m_OpenContactWindow(uid, 31);
        break;
    case CMD_FILE_TRANSFER:
        if (m_ctx.windows->m_ShowFileTransfer) m_ctx.windows->m_ShowFileTransfer(uid);
        break;
    case CMD_USER_INFO: m_ctx.windows->ShowUserInfo(uid, 0); break;
    case CMD_HISTORY: m_ctx.windows->ShowHistory(TRUE, uid, 0); break;
    case CMD_ADD_CONTACT: m_ctx.windows->ShowAddContact(uid); break;
    case CMD_DELETE: DeleteUser(uid); break;
    default: break;
    }
}

// Applies the change in client size to the controls. Going from 400x300 to 460x280 gives dx = 60
// and dy = -20: the list becomes 60 wider and 20 lower in height, and the close button moves 60
// right and 20 up.
void CAddressBookDlg::OnSize(UINT type, int cx, int cy) {
    CBaseDialog::OnSize(type, cx, cy);
    // Sizes that arrive before OnInitDialog has stored the list and m_Client have no base to
    // compare with. A minimized window reports 0x0, which would collapse the list and spoil the
    // base for the restore.
    if (m_hList == NULL || type == SIZE_MINIMIZED || m_Client.cx == 0) return;
    int dx = cx - m_Client.cx, dy = cy - m_Client.cy;
    m_Client = CSize(cx, cy);
    CRect r;
    ::GetWindowRect(m_hList, &r);
    ScreenToClient(&r);
    ::SetWindowPos(m_hList, NULL, 0, 0, r.Width() + dx, r.Height() + dy, SWP_NOMOVE | SWP_NOZORDER);
    CWnd* close = GetDlgItem(IDCANCEL);
    close->GetWindowRect(&r);
    ScreenToClient(&r);
    close->SetWindowPos(NULL, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Invalidate();
}

// The window is modeless, and EndDialog would only hide it; destroying it leads to OnDestroy and
// PostNcDestroy.
void CAddressBookDlg::OnCancel() { DestroyWindow(); }

void CAddressBookDlg::OnDestroy() {
    if (m_ctx.windows != NULL) m_ctx.windows->UnregisterWindow(this);
    CBaseDialog::OnDestroy();
}

void CAddressBookDlg::PostNcDestroy() {
    CBaseDialog::PostNcDestroy();
    // Must stay last, since no member may be touched afterwards. An object not shown by
    // CreateWindowed remains its creator's.
    if (m_bAutoDelete) delete this;
}

// ---------------------------------------------------------------- add to the address book

BEGIN_MESSAGE_MAP(CAddToAddressBookDlg, CRequestDialog)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_USER_DETAILS), OnDetailsDone)
END_MESSAGE_MAP()

CAddToAddressBookDlg::CAddToAddressBookDlg(DWORD uid, LPCSTR first, LPCSTR last, LPCSTR nick, LPCSTR email,
                                           const SWindowContext& context)
    : CRequestDialog(IDD_ADD_TO_ADDRESS_BOOK, context, NULL), m_First(first ? first : ""), m_Last(last ? last : ""),
      m_Nick(nick ? nick : ""), m_EMail(email ? email : "") {
    m_Uid = uid;
}

BOOL CAddToAddressBookDlg::CreateWindowed() {
    if (!Create(IDD_ADD_TO_ADDRESS_BOOK, NULL)) return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

// The fields show what the caller passed in. OnOK doesn't read them back; the stored details come
// from the server's answer.
BOOL CAddToAddressBookDlg::OnInitDialog() {
    CRequestDialog::OnInitDialog();
    CString uid;
    uid.Format("%lu", (unsigned long)m_Uid);
    SetDlgItemText(IDC_AB_UID, uid);
    SetDlgItemText(IDC_AB_FIRST, m_First);
    SetDlgItemText(IDC_AB_LAST, m_Last);
    SetDlgItemText(IDC_AB_NICK, m_Nick);
    SetDlgItemText(IDC_AB_EMAIL, m_EMail);
    return TRUE;
}

void CAddToAddressBookDlg::OnOK() {
    // One request at a time: a second OK while one is running is dropped.
    if (Request() != NULL) return;
    if (m_ctx.status == NULL || *m_ctx.status == STATUS_OFFLINE) {
        SetDlgItemText(IDC_CD_STATUS, GetStrByID(STR_GO_ONLINE, NULL));
        return;
    }
    // Cleared for each attempt, or a failure after a retry would be reported as interrupted
    // because of an earlier cancel.
    m_bCancelled = FALSE;
    SetDlgItemText(IDC_CD_STATUS, GetStrByID(STR_IN_PROGRESS, NULL));
    GetDlgItem(IDOK)->EnableWindow(FALSE);
    if (StartRequest(std::make_unique<SUserDetailsRequest>(1, m_hWnd, m_Uid), &SUserDetailsRequest::Start) == NULL) {
        SetDlgItemText(IDC_CD_STATUS, GetStrByID(STR_CANNOT_CONNECT, NULL));
        GetDlgItem(IDOK)->EnableWindow(TRUE);
        return;
    }
    ShowBusy(TRUE);
}

LRESULT CAddToAddressBookDlg::OnDetailsDone(WPARAM wParam, LPARAM lParam) {
    // The request now belongs to this function and lives until it returns, which keeps m_Info
    // valid for the SendMessage below.
    std::unique_ptr<SUserDetailsRequest> done = TakeCompletion<SUserDetailsRequest>(lParam);
    if (!done) return 0;
    ShowBusy(FALSE);
    // An abort wins over the result: even a successful answer is dropped unsaved.
    if (m_bAbort) {
        DestroyWindow();
        return 0;
    }
    if ((DWORD)wParam != TX_OK) {
        SetDlgItemText(IDC_CD_STATUS, GetStrByID(m_bCancelled ? STR_INTERRUPTED : STR_CANNOT_CONNECT, NULL));
        GetDlgItem(IDCANCEL)->EnableWindow(TRUE);
        // The button keeps its id, so a retry simply runs OnOK again with a new request.
        SetDlgItemText(IDOK, GetStrByID(STR_RETRY, NULL));
        GetDlgItem(IDOK)->EnableWindow(TRUE);
        return 0;
    }
    ContactListItem item;
    item.m_dwUID = m_Uid;
    item.m_strGroup = GetStrByID(STR_DEFAULT_GROUP, NULL);
    item.m_strNick = contact_names::CleanReceivedNick(done->m_Info.m_strNick);
    // If storing fails the dialog stays open, and another OK asks the server again.
    if (WORD err = SDBAddressBook().Add(item, done->m_Info)) {
        SDB::DBMessageBox(err, m_hWnd);
        GetDlgItem(IDOK)->EnableWindow(TRUE);
        return 0;
    }
    // Done only after the entry is stored. With no book open nothing is lost, as its OnInitDialog
    // reads the database.
    if (m_ctx.windows != NULL)
        if (CDialog* book = m_ctx.windows->FindDialog(IDD_ADDRESS_BOOK))
            book->SendMessage(WM_LIST_CHANGED, 1, (LPARAM)&done->m_Info);
    DestroyWindow();
    return 0;
}
