/*
 * Shows stored events as a tree of users and their kinds beside a list of the chosen kind's
 * records, for either the history or the outbox. FillTree makes the nodes from the address book
 * and the files on disk. A tree selection runs through FollowTreeSelection and ShowKind to
 * ListItems, which reads the store into m_rows, where the list control gets its text. m_dwUser and
 * m_wKind name what is listed, 0 meaning nothing. Deleting changes the store before the rows and
 * nodes, and a user's node goes with its last kind.
 */
#include "history/history_dlg.h"

#include <tessel.h>

#include <algorithm>

#include "contacts/contact_list.h"
#include "history/view_message_dlg.h"
#include "quarry.h"
#include "skin_message_box.h"
#include "windows/wnd_manager.h"

// The kinds FillTree looks for, in the order they stand under a user. Kind 7 is absent because
// StoredKind turns it into 12.
const WORD CHistoryDlg::kKinds[7] = {12, 31, 33, 39, 43, 48, 62};

namespace {

// The first index is 0 for the history and 1 for the outbox. The outbox keeps its action column at
// width 0, so column numbers mean the same in both; each set adds up to 515.
const int kColumnWidths[2][4] = {{120, 70, 70, 255}, {120, 70, 0, 325}};
const UINT kColumnTitles[2][4] = {{IDS_COL_DATE, IDS_COL_TO_FROM, IDS_COL_ACTION, IDS_COL_DESCRIPTION},
                                  {IDS_COL_DATE, IDS_COL_TO, 0, IDS_COL_DESCRIPTION}};

// A kind not in kKinds gets 7 and so sorts behind the known ones.
int KindOrder(WORD kind) {
    for (int i = 0; i < 7; ++i)
        if (CHistoryDlg::kKinds[i] == kind) return i;
    return 7;
}

// Items of kind 7 are kept under 12. A kind from outside must pass through here before it is
// compared with a node or with m_wKind.
WORD StoredKind(WORD kind) { return kind == 7 ? 12 : kind; }

}  // namespace

BEGIN_MESSAGE_MAP(CHistoryDlg, CBaseDialog)
    ON_WM_SIZE()
    ON_WM_DESTROY()
    ON_WM_CONTEXTMENU()
    ON_WM_CLOSE()
    ON_WM_TIMER()
    ON_MESSAGE(WM_OUTBOX_ITEM_SENT, OnOutboxItemSent)
    ON_MESSAGE(WM_VIEW_FOCUSED, OnViewFocused)
    ON_MESSAGE(WM_VIEW_MARKED, OnViewMarked)
    ON_MESSAGE(WM_SEARCH_KIND, OnSearchKind)
    ON_MESSAGE(WM_DELETE_ROW, OnDeleteRow)
    ON_MESSAGE(WM_DELETE_NODE, OnDeleteNode)
END_MESSAGE_MAP()

CHistoryDlg::CHistoryDlg(BOOL isHistory, CWnd* parent, const SHistoryContext& context)
    : CBaseDialog(IDD_HISTORY, parent), m_ctx(context), m_bHistory(isHistory), m_rows(!isHistory), m_dwUser(0),
      m_wKind(0), m_nSortColumn(-1), m_bAscending(TRUE), m_bTreeFocus(FALSE), m_bAutoDelete(FALSE),
      m_nQuietTree(0) {}

CHistoryDlg::~CHistoryDlg() = default;

// The object must come from new, since PostNcDestroy deletes it. The flag is set only after Create
// succeeded, so on FALSE the caller still owns the object.
BOOL CHistoryDlg::CreateWindowed() {
    if (!CBaseDialog::Create(IDD_HISTORY, NULL)) return FALSE;
    m_bAutoDelete = TRUE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

void CHistoryDlg::PostNcDestroy() {
    CBaseDialog::PostNcDestroy();
    // Nothing may touch the object after this.
    if (m_bAutoDelete) delete this;
}

void CHistoryDlg::DoDataExchange(CDataExchange* pDX) {
    CBaseDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_HISTORY_TREE, m_tree);
    DDX_Control(pDX, IDC_HISTORY_LIST, m_list);
}

CString CHistoryDlg::BaseCaption() const {
    return GetStrByID(m_bHistory ? IDS_EVENT_HISTORY : IDS_OUTBOX, NULL);
}

BOOL CHistoryDlg::OnInitDialog() {
    // The outbox shares the template but is a window of its own.
    if (!m_bHistory) m_nTemplateId = m_nSizeId = IDD_OUTBOX;
    CBaseDialog::OnInitDialog();
    SetWindowText(BaseCaption());
    // m_pStore owns whatever it gets. If makeStore is empty or returns NULL, the default store for
    // the mode steps in, so there is a store from here until OnDestroy.
    if (m_ctx.makeStore) m_pStore.reset(m_ctx.makeStore(!m_bHistory));
    if (!m_pStore && m_bHistory) m_pStore.reset(new SDBHistory);
    if (!m_pStore) m_pStore.reset(new SDBOutbox);
    if (m_ctx.context.windows) m_ctx.context.windows->RegisterWindow(this, 0, 0);
    CRect client;
    GetClientRect(&client);
    // OnSize works from differences, so it needs the starting size.
    m_szLast = client.Size();
    InitList();
    FillTree();
    m_tree.SetFocus();
    // FALSE tells the dialog manager that the focus is already set; TRUE would move it to the
    // first control.
    return FALSE;
}

// ---------------------------------------------------------------- the tree

CString CHistoryDlg::KindText(WORD kind) const {
    CString text;
    if (m_ctx.kindName) m_ctx.kindName(kind, text);
    // A kind without a name shows its number, so no node is blank.
    if (text.IsEmpty()) text.Format("%u", kind);
    return text;
}

// Tries the contact list's display name, the address book's nick, the contact list's nick and
// finally the number, so the result is never empty.
CString CHistoryDlg::UserText(DWORD uid, LPCSTR addressBookNick) const {
    if (uid == kSystemUid) return "SYSTEM";
    CString name = m_ctx.context.contacts ? m_ctx.context.contacts->GetDisplayName(uid) : CString();
    if (name.IsEmpty() && addressBookNick) name = addressBookNick;
    if (name.IsEmpty() && m_ctx.context.contacts) name = m_ctx.context.contacts->GetNick(uid);
    if (name.IsEmpty()) name.Format("%lu", uid);
    return name;
}

void CHistoryDlg::FillTree() {
    CAddressBookList book;
    SDBAddressBook addressBook;
    // After an error the filling goes on with what was read, and at least the system user is still
    // looked up.
    if (WORD err = addressBook.Get(book)) SDB::DBMessageBox(err, m_hWnd);
    AddressBookItem system;
    system.m_dwUID = kSystemUid;
    system.m_strNick = "SYSTEM";
    book.AddTail(system);
    // While this is above 0, OnNotify ignores selection changes. It is a counter, so nested
    // sections cannot end the silence too early.
    ++m_nQuietTree;
    for (POSITION pos = book.GetHeadPosition(); pos != NULL;) {
        const AddressBookItem& user = book.GetNext(pos);
        CString folder;
        // Uid 0 is skipped, as 0 stands for no user in m_dwUser.
        if (user.m_dwUID == 0 || GetVTXPath(folder, VTX_PATH_USER, 0, user.m_dwUID) != QR_OK) continue;
        HTREEITEM node = FindUserNode(user.m_dwUID);
        for (WORD kind : kKinds) {
            CString name;
            if (m_pStore->GetFileName(name, kind, 0) != QR_OK) continue;
            // The file's existence decides; whether it holds records is not looked at.
            if (::GetFileAttributesA(folder + "\\" + name) == INVALID_FILE_ATTRIBUTES) continue;
            // The user's node is made with the first kind found, so users without stored events do
            // not appear.
            if (node == NULL) node = AddUserNode(user.m_dwUID, user.m_strNick);
            AddKindNode(node, kind);
        }
    }
    --m_nQuietTree;
}

// The item data is the uid on a user's node but the kind on a child, so code must know the level
// before it reads the value.
HTREEITEM CHistoryDlg::AddUserNode(DWORD uid, LPCSTR addressBookNick) {
    return m_tree.InsertItem(UserText(uid, addressBookNick), 0, uid, TVI_ROOT, TVI_LAST);
}

HTREEITEM CHistoryDlg::AddKindNode(HTREEITEM user, WORD kind) {
    // Kinds keep their fixed order under the user.
    HTREEITEM after = TVI_FIRST;
    // after ends up as the last child that ranks before kind. With 12 and 39 present, a new 33
    // goes behind 12; with no lower one it becomes the first child.
    for (HTREEITEM c = m_tree.GetChildItem(user); c; c = m_tree.GetNextSiblingItem(c))
        if (KindOrder((WORD)m_tree.GetItemData(c)) < KindOrder(kind)) after = c;
    return m_tree.InsertItem(KindText(kind), 0, kind, user, after);
}

HTREEITEM CHistoryDlg::FindUserNode(DWORD uid) const {
    for (HTREEITEM n = m_tree.GetRootItem(); n; n = m_tree.GetNextSiblingItem(n))
        if ((DWORD)m_tree.GetItemData(n) == uid) return n;
    return NULL;
}

HTREEITEM CHistoryDlg::FindKindNode(HTREEITEM user, WORD kind) const {
    // Accepting NULL lets callers pass the result of FindUserNode straight in.
    if (user == NULL) return NULL;
    for (HTREEITEM c = m_tree.GetChildItem(user); c; c = m_tree.GetNextSiblingItem(c))
        if ((WORD)m_tree.GetItemData(c) == kind) return c;
    return NULL;
}

void CHistoryDlg::FollowTreeSelection() {
    HTREEITEM sel = m_tree.GetSelectedItem();
    if (sel == NULL) return;
    if (m_tree.GetParentItem(sel) != NULL) ShowKind(sel);
    else ShowUserOnly();
}

// Although a user is selected, m_dwUser becomes 0, because no records are listed. GetSelectedNode
// still gives that user.
void CHistoryDlg::ShowUserOnly() {
    EmptyList();
    m_dwUser = 0;
    m_wKind = 0;
    SetWindowText(BaseCaption());
}

void CHistoryDlg::ShowKind(HTREEITEM kindNode) {
    HTREEITEM user = m_tree.GetParentItem(kindNode);
    SetWindowText(BaseCaption() + "-  " + m_tree.GetItemText(user) + " \\ " + m_tree.GetItemText(kindNode));
    // Both fields must be set before ListItems, which reads what to load from them.
    m_dwUser = (DWORD)m_tree.GetItemData(user);
    m_wKind = (WORD)m_tree.GetItemData(kindNode);
    ListItems();
    if (m_rows.Count() > 0) SelectRow(0);
    // Gives the focus back to the tree, so the arrow keys go on moving through it.
    m_tree.SetFocus();
}

// kind 0 selects the user alone. An unknown user, or a kind without a node, falls back to the
// tree's first node.
void CHistoryDlg::SelectUser(DWORD uid, DWORD kind) {
    HTREEITEM user = FindUserNode(uid);
    if (user == NULL) {
        m_tree.CTreeCtrl::SelectItem(m_tree.GetRootItem());
        return;
    }
    if (!(m_tree.GetItemState(user, TVIS_EXPANDED) & TVIS_EXPANDED)) {
        m_tree.Expand(user, TVE_EXPAND);
        m_tree.EnsureVisible(user);
    }
    m_dwUser = uid;
    m_wKind = LOWORD(kind);
    EmptyList();
    HTREEITEM target = user;
    if (m_wKind != 0) {
        // A request for kind 7 finds the node of 12, and ShowKind then puts 12 into m_wKind.
        target = FindKindNode(user, StoredKind(m_wKind));
        if (target == NULL) target = m_tree.GetRootItem();
        else m_tree.EnsureVisible(target);
    }
    if (m_tree.GetSelectedItem() == target) FollowTreeSelection();  // no change to hear of
    else m_tree.CTreeCtrl::SelectItem(target);
}

void CHistoryDlg::GetSelection(DWORD* uid, WORD* kind) const {
    if (uid) *uid = m_dwUser;
    if (kind) *kind = m_wKind;
}

// Reports the node selected in the tree, whereas GetSelection reports what is listed; the two
// differ while the keyboard delay runs. A user's node gives kind 0. text needs room for
// kNodeTextLimit + 1 characters.
BOOL CHistoryDlg::GetSelectedNode(DWORD* uid, WORD* kind, char* text) const {
    HTREEITEM sel = m_tree.GetSelectedItem();
    if (sel == NULL) return FALSE;
    HTREEITEM parent = m_tree.GetParentItem(sel);
    if (uid) *uid = (DWORD)m_tree.GetItemData(parent ? parent : sel);
    if (kind) *kind = parent ? (WORD)m_tree.GetItemData(sel) : 0;
    if (text) lstrcpynA(text, m_tree.GetItemText(sel), kNodeTextLimit + 1);
    return TRUE;
}

// Adds the nodes that are missing for this user and kind. If the kind's node is there and its
// records are on show, they are read again.
void CHistoryDlg::AddUserKind(DWORD uid, DWORD kindIn) {
    WORD kind = StoredKind(LOWORD(kindIn));
    HTREEITEM user = FindUserNode(uid);
    if (user == NULL) {
        AddKindNode(AddUserNode(uid, NULL), kind);
        return;
    }
    if (FindKindNode(user, kind) == NULL) AddKindNode(user, kind);
    else if (uid == m_dwUser && kind == m_wKind) ListItems();
}

// The kind's records must be gone from the store already; only the user is deleted there, once no
// kind is left. TRUE means the user's node went too, and a caller showing that user must then
// clear m_dwUser.
BOOL CHistoryDlg::RemoveKindNode(HTREEITEM kindNode) {
    HTREEITEM user = m_tree.GetParentItem(kindNode);
    // Deleting the selected node makes the control select another, which would otherwise load that
    // node's records here.
    ++m_nQuietTree;
    m_tree.CTreeCtrl::DeleteItem(kindNode);
    BOOL userGone = FALSE;
    if (user != NULL && m_tree.GetChildItem(user) == NULL) {
        DWORD uid = (DWORD)m_tree.GetItemData(user);
        m_tree.CTreeCtrl::DeleteItem(user);
        if (WORD err = m_pStore->DeleteUser(uid)) SDB::DBMessageBox(err, m_hWnd);
        userGone = TRUE;
    }
    --m_nQuietTree;
    return userGone;
}

// ---------------------------------------------------------------- the list

void CHistoryDlg::InitList() {
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES);
    // A first column is always left-aligned by the control; a dummy takes
    // that place and goes, so the real first column keeps its own format.
    m_list.InsertColumn(0, "", LVCFMT_LEFT, 10);
    int set = m_bHistory ? 0 : 1;
    for (int i = 0; i < SHistoryRows::kColumns; ++i) {
        UINT title = kColumnTitles[set][i];
        m_list.InsertColumn(i + 1, title ? GetStrByID(title, NULL) : CString(), LVCFMT_LEFT, kColumnWidths[set][i]);
    }
    // The columns were inserted from 1 on; now they move down to 0..3 and match the column numbers
    // of m_rows.
    m_list.DeleteColumn(0);
    m_nSortColumn = -1;
}

void CHistoryDlg::SetRowCount() {
    // The control is told only the number of rows. The flags stop it from repainting and scrolling
    // by itself, so the repaint has to be asked for.
    ListView_SetItemCountEx(m_list.m_hWnd, m_rows.Count(), LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    m_list.Invalidate(FALSE);
}

void CHistoryDlg::EmptyList() {
    m_rows.Clear();
    if (m_list.m_hWnd) {
        // -1 addresses all rows. The control remembers selection by row number, so an old one
        // would otherwise pass to whatever is listed next.
        m_list.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        ListView_SetItemCountEx(m_list.m_hWnd, 0, 0);
    }
}

void CHistoryDlg::ListItems() {
    // Emptying first means a failed read leaves no old rows under the new caption.
    EmptyList();
    if (m_dwUser == 0 || m_wKind == 0 || !m_pStore) return;
    CPtrList items;
    if (WORD err = m_pStore->GetItemList(m_dwUser, m_wKind, items)) {
        // On an error the items read so far are freed here. After a good read nothing in this
        // method frees them; they are handed to Fill.
        DeleteHistoryItems(items);
        SDB::DBMessageBox(err, m_hWnd);
        return;
    }
    m_rows.Fill(items, m_wKind);
    if (m_rows.Skipped() > 0) {
        CString line;
        line.Format("history: %d damaged records of %lu, kind %u left out of the list", m_rows.Skipped(), m_dwUser,
                    m_wKind);
        Note(line);
    }
    // A sort order chosen earlier carries over to the next kind; with -1 the order stays as Fill
    // left it.
    if (m_nSortColumn >= 0) m_rows.Sort(m_nSortColumn, m_bAscending);
    SetRowCount();
}

void CHistoryDlg::Note(LPCSTR line) {
    if (m_ctx.log) m_ctx.log(line);
}

void CHistoryDlg::SelectRow(int row) {
    // Callers may pass -1 for a record that was not found; nothing changes then.
    if (row < 0 || row >= m_rows.Count()) return;
    m_list.SetItemState(-1, 0, LVIS_SELECTED);
    m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // OnViewMarked opens the row at this mark, so it has to move along with the selection.
    m_list.SetSelectionMark(row);
    m_list.EnsureVisible(row, FALSE);
}

int CHistoryDlg::SelectedRow() const { return m_list.GetNextItem(-1, LVNI_SELECTED); }

// A new column starts ascending and the same one again reverses: clicks on 0, 0, 3 give 0
// ascending, 0 descending, 3 ascending.
void CHistoryDlg::SortBy(int column) {
    if (column < 0 || column >= SHistoryRows::kColumns) return;
    if (column != m_nSortColumn) {
        if (m_nSortColumn >= 0) UpdateSortMark(m_nSortColumn, 0);
        m_nSortColumn = column;
        m_bAscending = TRUE;
    } else {
        m_bAscending = !m_bAscending;
    }
    int selected = SelectedRow();
    // Sorting moves records to other rows, so the selected one is remembered by its id and found
    // again afterwards.
    DWORD id = selected >= 0 ? m_rows.At(selected).id : 0;
    m_rows.Sort(column, m_bAscending);
    UpdateSortMark(column, m_bAscending ? HDF_SORTUP : HDF_SORTDOWN);
    if (selected >= 0) SelectRow(m_rows.FindId(id));
    m_list.Invalidate(FALSE);
}

void CHistoryDlg::UpdateSortMark(int column, int mark) {
    HWND header = m_list.GetHeaderCtrlHwnd();
    HDITEMA item = {};
    item.mask = HDI_FORMAT;
    if (!Header_GetItem(header, column, &item)) return;
    // Both arrow bits are cleared first so that only one can be set; a mark of 0 leaves the column
    // without an arrow.
    item.fmt = (item.fmt & ~(HDF_SORTUP | HDF_SORTDOWN)) | mark;
    Header_SetItem(header, column, &item);
}

// ---------------------------------------------------------------- items

BOOL CHistoryDlg::GetSelectedItem(SHistoryItemRecord* out, int row) {
    if (out == NULL || row < 0 || row >= m_rows.Count() || !m_pStore) return FALSE;
    const SHistoryRow& r = m_rows.At(row);
    free(out->data);
    out->data = NULL;
    out->size = 0;
    if (m_pStore->GetItemData(m_dwUser, m_wKind, r.id, &out->data, &out->size) != QR_OK) return FALSE;
    out->id = r.id;
    out->uid = m_dwUser;
    out->kind = m_wKind;
    out->nick = m_ctx.context.contacts ? m_ctx.context.contacts->GetNick(m_dwUser) : CString();
    out->description = r.description;
    // The direction is taken from the cell text, so ToFromText must use this same string for
    // outgoing records.
    out->outgoing = m_rows.ToFromText(r) == GetStrByID(IDS_TO, NULL);
    out->time = r.time;
    return TRUE;
}

void CHistoryDlg::DeleteSelectedItem() {
    int row = SelectedRow();
    if (row < 0 || !m_pStore) return;
    // The store comes first: if it fails, the row stays and still matches what is stored.
    if (WORD err = m_pStore->DeleteItem(m_dwUser, m_wKind, m_rows.At(row).id, TRUE)) {
        SDB::DBMessageBox(err, m_hWnd);
        return;
    }
    m_rows.Remove(row);
    m_list.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    SetRowCount();
    if (m_rows.Count() > 0) {
        // Selects the row above the deleted one: after row 3 it is row 2, after row 0 the new row
        // 0.
        SelectRow(std::max(row - 1, 0));
        return;
    }
    if (WORD err = m_pStore->DeleteClass(m_dwUser, m_wKind)) {
        SDB::DBMessageBox(err, m_hWnd);
        return;
    }
    // The node is looked up while m_wKind still names the kind. m_dwUser is cleared only if the
    // user's node went as well.
    HTREEITEM kindNode = FindKindNode(FindUserNode(m_dwUser), m_wKind);
    m_wKind = 0;
    if (kindNode != NULL && RemoveKindNode(kindNode)) m_dwUser = 0;
    SetWindowText(BaseCaption());
}

void CHistoryDlg::DeleteNode(HTREEITEM node) {
    if (node == NULL || !m_pStore) return;
    HTREEITEM parent = m_tree.GetParentItem(node);
    if (parent != NULL) {
        // Both values are read before the node goes, since its item data goes with it.
        DWORD uid = (DWORD)m_tree.GetItemData(parent);
        WORD kind = (WORD)m_tree.GetItemData(node);
        if (WORD err = m_pStore->DeleteClass(uid, kind)) {
            SDB::DBMessageBox(err, m_hWnd);
            return;
        }
        BOOL shown = uid == m_dwUser && kind == m_wKind;
        BOOL userGone = RemoveKindNode(node);
        // Deleting a kind that is not listed leaves the list and caption alone.
        if (shown) {
            EmptyList();
            m_wKind = 0;
            if (userGone) m_dwUser = 0;
            SetWindowText(BaseCaption());
        }
        return;
    }
    DWORD uid = (DWORD)m_tree.GetItemData(node);
    if (WORD err = m_pStore->DeleteUser(uid)) {
        SDB::DBMessageBox(err, m_hWnd);
        return;
    }
    ++m_nQuietTree;
    m_tree.CTreeCtrl::DeleteItem(node);
    --m_nQuietTree;
    if (uid == m_dwUser) {
        EmptyList();
        m_dwUser = 0;
        m_wKind = 0;
        SetWindowText(BaseCaption());
    }
}

void CHistoryDlg::ViewRow(int row) {
    // Also catches the -1 that the list gives when no row is focused or marked.
    if (row < 0 || row >= m_rows.Count()) return;
    CViewMessageDlg viewer(this, row);
    viewer.DoModal();
}

LRESULT CHistoryDlg::OnViewFocused(WPARAM, LPARAM) {
    ViewRow(m_list.GetNextItem(-1, LVNI_FOCUSED));
    return 0;
}

LRESULT CHistoryDlg::OnViewMarked(WPARAM, LPARAM) {
    ViewRow(m_list.GetSelectionMark());
    return 0;
}

int CHistoryDlg::Box(LPCSTR text, LPCSTR caption, UINT type) {
    if (m_ctx.messageBox) return m_ctx.messageBox(m_hWnd, text, caption, type);
    return ShowSkinMessageBox(text, caption, type, this);
}

BOOL CHistoryDlg::ConfirmDelete() {
    return Box(GetStrByID(IDS_CONFIRM_DELETE, NULL), GetStrByID(IDS_BOX_CAPTION, NULL),
               MB_YESNO | MB_ICONQUESTION) == IDYES;
}

LRESULT CHistoryDlg::OnDeleteRow(WPARAM, LPARAM) {
    if (SelectedRow() >= 0 && ConfirmDelete()) DeleteSelectedItem();
    return 0;
}

LRESULT CHistoryDlg::OnDeleteNode(WPARAM, LPARAM) {
    HTREEITEM node = m_tree.GetSelectedItem();
    if (node != NULL && ConfirmDelete()) DeleteNode(node);
    return 0;
}

// Drops an item from view once it has been sent. lParam points to the sender's item, which must
// stay valid until this returns.
LRESULT CHistoryDlg::OnOutboxItemSent(WPARAM, LPARAM lParam) {
    const OutboxItem* item = (const OutboxItem*)lParam;
    if (m_bHistory || item == NULL || !m_pStore) return 0;
    WORD kind = StoredKind(item->m_wKind);
    // The cast holds only if the store really is an SDBOutbox, so makeStore must return one when
    // asked for the outbox.
    SDBOutbox* outbox = static_cast<SDBOutbox*>(m_pStore.get());
    if (item->m_dwUID != m_dwUser || kind != m_wKind) {
        BOOL empty = FALSE;
        // For a kind that is not listed only the node matters, and it goes once the store reports
        // the kind empty.
        if (outbox->IsEmpty(item->m_dwUID, kind, empty) == QR_OK && empty) {
            HTREEITEM node = FindKindNode(FindUserNode(item->m_dwUID), kind);
            if (node != NULL) RemoveKindNode(node);
        }
        return 0;
    }
    int row = m_rows.FindId(item->m_dwID);
    if (row < 0) return 0;
    m_rows.Remove(row);
    m_list.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    SetRowCount();
    if (m_rows.Count() > 0) {
        // Keeps the row number, so the next item gets selected: removing row 2 of 5 selects 2,
        // removing row 4 selects 3.
        SelectRow(std::min(row, m_rows.Count() - 1));
        return 0;
    }
    HTREEITEM node = FindKindNode(FindUserNode(m_dwUser), m_wKind);
    m_wKind = 0;
    if (node != NULL && RemoveKindNode(node)) m_dwUser = 0;
    SetWindowText(BaseCaption());
    return 0;
}

// ---------------------------------------------------------------- size and end

void CHistoryDlg::OnSize(UINT nType, int cx, int cy) {
    CBaseDialog::OnSize(nType, cx, cy);
    // Minimizing is skipped and m_szLast kept, so the next real size is compared with the last
    // visible one.
    if (nType == SIZE_MINIMIZED || !m_bInitialised || m_tree.m_hWnd == NULL || m_list.m_hWnd == NULL) return;
    // The tree keeps its width and the list takes the rest. Going from 600x400 to 700x450 makes
    // both 50 taller and the list 100 wider.
    int dx = cx - m_szLast.cx, dy = cy - m_szLast.cy;
    m_szLast = CSize(cx, cy);
    CRect r;
    m_tree.GetWindowRect(&r);
    ScreenToClient(&r);
    m_tree.SetWindowPos(NULL, 0, 0, r.Width(), std::max(0, r.Height() + dy), SWP_NOMOVE | SWP_NOZORDER);
    m_list.GetWindowRect(&r);
    ScreenToClient(&r);
    m_list.SetWindowPos(NULL, 0, 0, std::max(0, r.Width() + dx), std::max(0, r.Height() + dy),
                        SWP_NOMOVE | SWP_NOZORDER);
}

// Destroying the window leads to PostNcDestroy, which frees an object made through CreateWindowed.
void CHistoryDlg::OnClose() { DestroyWindow(); }

void CHistoryDlg::OnDestroy() {
    KillTimer(TIMER_FOLLOW);
    CBaseDialog::OnDestroy();
    EmptyList();
    // From here on, methods that test m_pStore, such as ListItems and DeleteNode, do nothing.
    m_pStore.reset();
    if (m_ctx.context.windows) m_ctx.context.windows->UnregisterWindow(this);
}
