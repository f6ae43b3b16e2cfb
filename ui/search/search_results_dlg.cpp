/*
 * Shows the found users in a sortable list and runs commands on the selected one. The dialog takes
 * the criteria and result records out of the caller's arrays and frees them itself, unless the
 * criteria move on to a new search. Each row stores its index into m_Results, which is how the
 * menus and commands get from a row to its record, so a change of the array's order must be
 * followed by FillList. Buttons, menu items and the double-click all end in RunCommand, which
 * reaches other windows through the functions of m_search and skips those that are empty.
 */
#include "search/search_results_dlg.h"

#include <tessel.h>

#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "contacts/contact_list.h"
#include "requests/user_search_request.h"
#include "wire/search_format.h"
#include "windows/wnd_manager.h"

namespace {

// The position is the column number that FillList writes to and SortBy's key reads from; a change
// of order has to be made in all three places.
struct Column {
    int textId;
    int width;
} const kColumns[] = {{CSearchResultsDlg::IDS_UID, 70},   {CSearchResultsDlg::IDS_FIRST, 100},
                      {CSearchResultsDlg::IDS_LAST, 100}, {CSearchResultsDlg::IDS_NICK, 100},
                      {CSearchResultsDlg::IDS_EMAIL, 125}, {CSearchResultsDlg::IDS_STATUS, 66}};
const int kColumnCount = 6;


}  // namespace

// The buttons have no entries here, because OnCommand handles them together with the menu items.
BEGIN_MESSAGE_MAP(CSearchResultsDlg, CBaseDialog)
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_CONTEXTMENU()
    ON_NOTIFY(LVN_COLUMNCLICK, IDC_RESULTS_LIST, OnColumnClick)
    ON_NOTIFY(NM_DBLCLK, IDC_RESULTS_LIST, OnDblClk)
END_MESSAGE_MAP()

CSearchResultsDlg::CSearchResultsDlg(CPtrArray* criteria, CPtrArray* results, const SSearchContext& context)
    : CBaseDialog(IDD_SEARCH_RESULTS, NULL), m_search(context), m_nSortColumn(-1), m_bDescending(FALSE),
      m_bCriteriaGiven(FALSE), m_bAutoDelete(FALSE) {
    // The pointers move over and the caller's array is emptied, so each record has one owner. The
    // array object itself stays with the caller.
    if (criteria != NULL) {
        m_Criteria.Append(*criteria);
        criteria->RemoveAll();
    }
    if (results != NULL) {
        m_Results.Append(*results);
        results->RemoveAll();
    }
}

// Criteria handed to a new search are not freed here, as RunCommand has already dealt with them;
// the results never leave the dialog.
CSearchResultsDlg::~CSearchResultsDlg() {
    if (!m_bCriteriaGiven) SUserSearchRequest::FreeCriteria(m_Criteria);
    SUserSearchRequest::FreeResults(m_Results);
}

BOOL CSearchResultsDlg::CreateWindowed() {
    if (!CBaseDialog::Create(IDD_SEARCH_RESULTS, NULL)) return FALSE;
    // Set only after the window exists. If creation fails the object does not delete itself and
    // still belongs to the caller.
    m_bAutoDelete = TRUE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

void CSearchResultsDlg::PostNcDestroy() {
    CBaseDialog::PostNcDestroy();
    // Must stay the last statement, since no member may be touched after it. It applies only to a
    // dialog opened by CreateWindowed.
    if (m_bAutoDelete) delete this;
}

void CSearchResultsDlg::DoDataExchange(CDataExchange* pDX) {
    CBaseDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_RESULTS_LIST, m_list);
}

BOOL CSearchResultsDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    // OnDestroy takes the entry out again.
    if (m_search.context.windows) m_search.context.windows->RegisterWindow(this, 0, 0);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    for (int i = 0; i < kColumnCount; ++i)
        m_list.InsertColumn(i, GetStrByID(kColumns[i].textId, NULL), LVCFMT_LEFT, kColumns[i].width);
    FillList();
    // A count of exactly kMaxResults shows the IDS_TOO_MANY text in place of the number; one
    // result fewer shows the count.
    if ((size_t)m_Results.GetSize() == user_search::kMaxResults) {
        SetStatus(GetStrByID(IDS_TOO_MANY, NULL));
    } else {
        CString n;
        n.Format("%d Items found.", (int)m_Results.GetSize());
        SetStatus(n);
    }
    CRect client;
    GetClientRect(&client);
    // The starting size for OnSize, which does nothing while it is still zero.
    m_szLast = client.Size();
    m_list.SetFocus();
    // FALSE tells the dialog manager to leave the focus on the list, where it was just set.
    return FALSE;
}

// A status outside 1 to 4 leaves the cell empty.
CString CSearchResultsDlg::StatusName(BYTE status) const {
    switch (status) {
    case 1: return GetStrByID(IDS_ONLINE, NULL);
    case 2: return GetStrByID(IDS_OFFLINE, NULL);
    case 3: return GetStrByID(IDS_AWAY, NULL);
    case 4: return GetStrByID(IDS_BUSY, NULL);
    default: return CString();
    }
}

// Rebuilds every row from m_Results in array order. Drawing is off meanwhile, so the list does not
// flicker.
void CSearchResultsDlg::FillList() {
    m_list.SetRedraw(FALSE);
    m_list.DeleteAllItems();
    for (int i = 0; i < (int)m_Results.GetSize(); ++i) {
        const SearchResult* r = static_cast<const SearchResult*>(m_Results[i]);
        CString uid;
        uid.Format("%lu", (unsigned long)r->m_dwUID);
        int row = m_list.InsertItem(i, uid);
        m_list.SetItemText(row, 1, r->m_strFirst);
        m_list.SetItemText(row, 2, r->m_strLast);
        m_list.SetItemText(row, 3, r->m_strNick);
        m_list.SetItemText(row, 4, r->m_strEMail);
        m_list.SetItemText(row, 5, StatusName(r->m_bStatus));
        // The link from the row to its record, which RowResult follows back.
        m_list.SetItemData(row, (DWORD_PTR)i);
    }
    // Selects the first row so that the commands have a user to work on. After a sort, too, the
    // selection returns to the top.
    if (m_list.GetItemCount() > 0) SelectRow(0);
    m_list.SetRedraw(TRUE);
    m_list.Invalidate();
}

// Gives 0 before the list window exists, so RowResult can be called at that time and finds
// nothing.
int CSearchResultsDlg::RowCount() const { return m_list.m_hWnd ? m_list.GetItemCount() : 0; }

CString CSearchResultsDlg::CellText(int row, int column) const { return m_list.GetItemText(row, column); }

CString CSearchResultsDlg::StatusText() const {
    CString text;
    GetDlgItemText(IDC_SEARCH_STATUS, text);
    return text;
}

void CSearchResultsDlg::SetStatus(LPCSTR text) { SetDlgItemText(IDC_SEARCH_STATUS, text); }

// Checks both the row and the index stored in it, and gives NULL when either is out of range. The
// pointer belongs to the dialog and is not to be freed.
const SearchResult* CSearchResultsDlg::RowResult(int row) const {
    if (row < 0 || row >= RowCount()) return NULL;
    INT_PTR i = (INT_PTR)m_list.GetItemData(row);
    return i >= 0 && i < m_Results.GetSize() ? static_cast<const SearchResult*>(m_Results[i]) : NULL;
}

int CSearchResultsDlg::SelectedRow() const { return m_list.m_hWnd ? m_list.GetNextItem(-1, LVNI_SELECTED) : -1; }

// The row must exist: the list control takes -1 in SetItemState as all items, so FillList calls
// this only when there are rows.
void CSearchResultsDlg::SelectRow(int row) {
    m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.EnsureVisible(row, FALSE);
}

// A new column sorts ascending; the same column again flips the direction.
void CSearchResultsDlg::SortBy(int column) {
    if (column < 0 || column >= kColumnCount) return;
    // m_nSortColumn must still hold the previous column here. Clicking column 3 sorts ascending, 3
    // again descending, and then column 1 ascending.
    m_bDescending = column == m_nSortColumn ? !m_bDescending : FALSE;
    m_nSortColumn = column;
    // Only the pointers are copied, sorted and written back; the records stay where they are and
    // keep their owner.
    std::vector<SearchResult*> rows;
    for (INT_PTR i = 0; i < m_Results.GetSize(); ++i) rows.push_back(static_cast<SearchResult*>(m_Results[i]));
    auto key = [column, this](const SearchResult* r) -> CString {
        switch (column) {
        case 1: return r->m_strFirst;
        case 2: return r->m_strLast;
        case 3: return r->m_strNick;
        case 4: return r->m_strEMail;
        default: return StatusName(r->m_bStatus);
        }
    };
    // Stable, so rows that compare equal keep their former order: sorting by nick and then by last
    // name leaves equal last names in nick order.
    std::stable_sort(rows.begin(), rows.end(), [&](const SearchResult* a, const SearchResult* b) {
        // Uids are compared as numbers, so 9 comes before 10, which a text comparison would
        // reverse. The other columns are compared without regard to case.
        int c = column == 0 ? (a->m_dwUID < b->m_dwUID ? -1 : a->m_dwUID > b->m_dwUID ? 1 : 0)
                            : lstrcmpiA(key(a), key(b));
        // Descending tests c > 0 and does not negate the ascending test. Equal rows must give
        // false in both directions, as the sort requires.
        return m_bDescending ? c > 0 : c < 0;
    });
    for (size_t i = 0; i < rows.size(); ++i) m_Results[(int)i] = rows[i];
    // The header shows the sort column and its direction.
    if (CHeaderCtrl* header = m_list.GetHeaderCtrl()) {
        for (int i = 0; i < kColumnCount; ++i) {
            HDITEMA item = {};
            item.mask = HDI_FORMAT;
            // The present format is read first, so that only the arrow bits change and the
            // alignment survives.
            header->GetItem(i, &item);
            item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
            if (i == column) item.fmt |= m_bDescending ? HDF_SORTDOWN : HDF_SORTUP;
            header->SetItem(i, &item);
        }
    }
    // The indexes stored in the rows still follow the old order, so the list has to be filled
    // again.
    FillList();
}

void CSearchResultsDlg::OnColumnClick(NMHDR* nm, LRESULT* result) {
    SortBy(reinterpret_cast<NMLISTVIEW*>(nm)->iSubItem);
    *result = 0;
}

// Works on the selected row, not on the one in the notification; with none selected RunCommand
// does nothing.
void CSearchResultsDlg::OnDblClk(NMHDR*, LRESULT* result) {
    RunCommand(IDC_RESULTS_INFO);
    *result = 0;
}

// FALSE means that the query failed and its error has been reported, so the caller should show no
// menu. Without an isBlocked function the user counts as not blocked and the text is "Block".
BOOL CSearchResultsDlg::BlockText(DWORD uid, CString& text) {
    BYTE blocked = 0;
    if (m_search.isBlocked) {
        WORD error = m_search.isBlocked(uid, blocked);
        if (error != 0) {
            if (m_search.showDatabaseError) m_search.showDatabaseError(error);
            return FALSE;
        }
    }
    text = blocked ? "Unblock" : "Block";
    return TRUE;
}

// NULL when no row is selected or the block query failed. The menu made here belongs to the
// caller; ShowMenu destroys it.
HMENU CSearchResultsDlg::BuildContactsMenu() {
    const SearchResult* r = RowResult(SelectedRow());
    if (r == NULL) return NULL;
    CString block;
    if (!BlockText(r->m_dwUID, block)) return NULL;
    // The texts of menu 545; its items lead to the row's add commands.
    char toList[64] = "", toBook[64] = "";
    // The texts are copied into the buffers, so the loaded menu can be destroyed at once.
    if (HMENU source = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_RESULTS_CONTACTS))) {
        ::GetMenuStringA(source, ID_RESULTS_TO_LIST, toList, sizeof toList, MF_BYCOMMAND);
        ::GetMenuStringA(source, ID_RESULTS_TO_BOOK, toBook, sizeof toBook, MF_BYCOMMAND);
        ::DestroyMenu(source);
    }
    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuA(menu, MF_STRING, IDC_RESULTS_ADD_CONTACT, toList);
    ::AppendMenuA(menu, MF_STRING, IDC_RESULTS_ADD_BOOK, toBook);
    ::AppendMenuA(menu, MF_STRING, IDC_RESULTS_BLOCK, block);
    return menu;
}

// All queries come before the menu is created, so the early returns leave no menu behind. A user
// who is already a contact has both add items greyed; one who is only in the address book has just
// the book item greyed.
HMENU CSearchResultsDlg::BuildContextMenu() {
    const SearchResult* r = RowResult(SelectedRow());
    if (r == NULL) return NULL;
    CString block;
    if (!BlockText(r->m_dwUID, block)) return NULL;
    BOOL inBook = FALSE;
    if (m_search.isInAddressBook) {
        WORD error = m_search.isInAddressBook(r->m_dwUID, inBook);
        if (error != 0) {
            if (m_search.showDatabaseError) m_search.showDatabaseError(error);
            return NULL;
        }
    }
    SContactList* contacts = m_search.context.contacts;
    BOOL contact = contacts != NULL && contacts->IsInContactList(r->m_dwUID);
    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuA(menu, MF_STRING, IDC_RESULTS_INFO, GetStrByID(IDS_INFO, NULL));
    ::AppendMenuA(menu, MF_STRING, IDC_RESULTS_MESSAGE, GetStrByID(IDS_MESSAGE, NULL));
    ::AppendMenuA(menu, MF_STRING | (contact ? MF_GRAYED : 0), IDC_RESULTS_ADD_CONTACT,
                  GetStrByID(IDS_ADD_CONTACT, NULL));
    ::AppendMenuA(menu, MF_STRING | (contact || inBook ? MF_GRAYED : 0), IDC_RESULTS_ADD_BOOK,
                  GetStrByID(IDS_ADD_BOOK, NULL));
    ::AppendMenuA(menu, MF_STRING, IDC_RESULTS_BLOCK, block);
    return menu;
}

// Takes ownership of the menu and accepts NULL, so a builder's result can be passed straight in.
// The choice reaches this window as a WM_COMMAND and so arrives in OnCommand.
void CSearchResultsDlg::ShowMenu(HMENU menu, CPoint at) {
    if (menu == NULL) return;
    ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, NULL);
    ::DestroyMenu(menu);
}

void CSearchResultsDlg::OnContextMenu(CWnd* wnd, CPoint at) {
    // Right-clicks on other controls of the dialog bring up no menu.
    if (wnd == NULL || wnd->m_hWnd != m_list.m_hWnd) return;
    int row = SelectedRow();
    if (row < 0) return;
    // Windows sends -1, -1 when the menu was asked for by key and there is no mouse position.
    if (at.x == -1 && at.y == -1) {
        // From the keyboard: the row's centre, kept in the work area.
        CRect r;
        m_list.GetItemRect(row, &r, LVIR_BOUNDS);
        m_list.ClientToScreen(&r);
        at = r.CenterPoint();
        CRect work;
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        // The right and bottom edges lie just outside the work area, hence the - 1. With a work
        // area from 0 to 1920, a centre at 2000 is moved to 1919.
        at.x = std::max(work.left, std::min(at.x, work.right - 1));
        at.y = std::max(work.top, std::min(at.y, work.bottom - 1));
    }
    ShowMenu(BuildContextMenu(), at);
}

BOOL CSearchResultsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    switch (id) {
    case IDC_RESULTS_NEW_SEARCH: case IDC_RESULTS_INFO: case IDC_RESULTS_MESSAGE: case IDC_RESULTS_CONTACTS:
    case IDC_RESULTS_ADD_CONTACT: case IDC_RESULTS_ADD_BOOK: case IDC_RESULTS_BLOCK:
        // A menu item comes with lParam 0 and a button with BN_CLICKED. Other notifications from
        // the same buttons go on to the base class.
        if (HIWORD(wParam) == BN_CLICKED || lParam == 0) {
            RunCommand(id);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return CBaseDialog::OnCommand(wParam, lParam);
}

// A new search is handled first because it needs no selected row; the other commands end quietly
// without one.
void CSearchResultsDlg::RunCommand(UINT id) {
    if (id == IDC_RESULTS_NEW_SEARCH) {
        // Tested before anything moves, so without this function the criteria stay with the dialog
        // and its window stays open.
        if (!m_search.newSearch) return;
        CPtrArray* given = new CPtrArray;
        // The pointers go into a new array and leave m_Criteria, so that they are never held by
        // two owners. The receiver takes records by removing them from the array.
        given->Append(m_Criteria);
        m_Criteria.RemoveAll();
        m_bCriteriaGiven = TRUE;
        m_search.newSearch(given);
        // Whatever the new dialog did not take is freed here.
        SUserSearchRequest::FreeCriteria(*given);
        delete given;
        // For a dialog from CreateWindowed this leads to PostNcDestroy and deletes the object, so
        // nothing but the return may follow.
        DestroyWindow();
        return;
    }
    const SearchResult* r = RowResult(SelectedRow());
    if (r == NULL) return;
    const DWORD uid = r->m_dwUID;
    switch (id) {
    case IDC_RESULTS_INFO:
        if (m_search.showUserInfo) m_search.showUserInfo(uid, 0);
        break;
    case IDC_RESULTS_MESSAGE:
        if (m_search.showMessage) m_search.showMessage(uid);
        break;
    case IDC_RESULTS_CONTACTS: {
        CRect button;
        GetDlgItem(IDC_RESULTS_CONTACTS)->GetWindowRect(&button);
        // Opens the menu under the button's lower left corner. The window rectangle is already in
        // screen coordinates, which the menu needs.
        ShowMenu(BuildContactsMenu(), CPoint(button.left, button.bottom));
        break;
    }
    case IDC_RESULTS_ADD_CONTACT:
        // Tested here as well because the contacts menu does not grey its items for a user who is
        // already a contact.
        if (m_search.context.contacts != NULL && m_search.context.contacts->IsInContactList(uid)) {
            SetStatus(GetStrByID(IDS_IS_CONTACT, NULL));
            break;
        }
        // Clears what an earlier command left in the status line.
        SetStatus("");
        if (m_search.addContact) m_search.addContact(uid);
        break;
    case IDC_RESULTS_ADD_BOOK: {
        // Stays FALSE when there is no isInAddressBook function, and the user is then treated as
        // not yet in the book.
        BOOL in = FALSE;
        if (m_search.isInAddressBook) {
            WORD error = m_search.isInAddressBook(uid, in);
            if (error != 0) {
                if (m_search.showDatabaseError) m_search.showDatabaseError(error);
                break;
            }
        }
        if (in) {
            SetStatus(GetStrByID(IDS_IN_BOOK, NULL));
            break;
        }
        SetStatus("");
        // A copy, so that the "N/A" put into empty fields goes to the address book only and not
        // into the result list.
        SearchResult row = *r;
        for (CString* s : {&row.m_strFirst, &row.m_strLast, &row.m_strNick, &row.m_strEMail})
            if (s->IsEmpty()) *s = "N/A";
        if (m_search.addToAddressBook) m_search.addToAddressBook(row);
        break;
    }
    case IDC_RESULTS_BLOCK:
        SetStatus("");
        if (m_search.showFilter) m_search.showFilter(uid);
        break;
    default:
        break;
    }
}

// Works with the change in size, not with fixed positions. If the client area grows from 500x300
// to 540x320, the list gains 40 by 20, the IDCANCEL button moves by the same amounts, and the
// status line moves down 20 and widens by 40.
void CSearchResultsDlg::OnSize(UINT type, int cx, int cy) {
    CBaseDialog::OnSize(type, cx, cy);
    // Minimizing does not touch m_szLast, so the size after restoring is compared with the last
    // real one. Calls before OnInitDialog has measured the window are skipped too.
    if (!m_list.m_hWnd || type == SIZE_MINIMIZED || m_szLast.cx == 0) return;
    int dx = cx - m_szLast.cx, dy = cy - m_szLast.cy;
    m_szLast = CSize(cx, cy);
    if (dx == 0 && dy == 0) return;
    CRect r;
    m_list.GetWindowRect(&r);
    // GetWindowRect gives screen coordinates, while SetWindowPos expects a child's position
    // relative to the dialog.
    ScreenToClient(&r);
    m_list.SetWindowPos(NULL, 0, 0, r.Width() + dx, r.Height() + dy, SWP_NOMOVE | SWP_NOZORDER);
    if (CWnd* close = GetDlgItem(IDCANCEL)) {
        close->GetWindowRect(&r);
        ScreenToClient(&r);
        close->SetWindowPos(NULL, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    if (CWnd* status = GetDlgItem(IDC_SEARCH_STATUS)) {
        status->GetWindowRect(&r);
        ScreenToClient(&r);
        status->SetWindowPos(NULL, r.left, r.top + dy, r.Width() + dx, r.Height(), SWP_NOZORDER);
    }
    Invalidate();
}

void CSearchResultsDlg::OnDestroy() {
    // Unregisters while the window handle still exists, and before PostNcDestroy can delete the
    // object, so the window manager keeps no pointer to a dead dialog.
    if (m_search.context.windows) m_search.context.windows->UnregisterWindow(this);
    CBaseDialog::OnDestroy();
}
