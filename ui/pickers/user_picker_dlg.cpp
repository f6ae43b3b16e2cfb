/*
 * Moves contacts from a tree on one side to a list of picked users on the other. The list's rows
 * are the only record of what is picked: each row holds its uid as item data, which FindRow and
 * GetPicked read back. OnNotify sends tree and list events to handlers that keep both selections
 * on the same user and set the Add and Remove buttons. AddSelected and RemoveSelected change the
 * rows and enable OK only while there is at least one. Derived dialogs steer it through
 * IsUserExcluded and OnPicked.
 */
#include "pickers/user_picker_dlg.h"

#include <tessel.h>

#include "contacts/contact_list.h"
#include "list_helpers.h"
#include "quarry.h"

IMPLEMENT_DYNAMIC(CUserPickerDlg, CRequestDialog)

const int CUserPickerDlg::kColumnWidths[kColumns] = {60, 90, 90, 95, 140};
// "UID", "Никнейм", "Имя", "Фамилия", "Email".
const UINT CUserPickerDlg::kColumnTitles[kColumns] = {690, 372, 373, 374, 131};
// Image 2 is not used by the tree; it keeps the open group at 3.
const UINT CUserPickerDlg::kTreeIcons[4] = {IDI_PICKER_GROUP_CLOSED, IDI_PICKER_CONTACT, IDI_PICKER_SPARE,
                                           IDI_PICKER_GROUP_OPEN};

BEGIN_MESSAGE_MAP(CUserPickerDlg, CRequestDialog)
    ON_BN_CLICKED(IDC_PICKER_ADD, OnAdd)
    ON_BN_CLICKED(IDC_PICKER_REMOVE, OnRemove)
END_MESSAGE_MAP()

CUserPickerDlg::CUserPickerDlg(UINT templateId, const SWindowContext& context, CWnd* parent)
    : CRequestDialog(templateId, context, parent), m_nQuietTree(0) {}

CUserPickerDlg::~CUserPickerDlg() {}

// By default nobody is excluded. A derived dialog returns TRUE for users that must not be added;
// they still appear in the tree.
BOOL CUserPickerDlg::IsUserExcluded(DWORD) { return FALSE; }

// Called by OnOK with the picked uids; an override that returns FALSE keeps the dialog open.
BOOL CUserPickerDlg::OnPicked(const CDWordArray&) { return TRUE; }

// DDX_Control fails when its control does not exist, so a template given to the constructor must
// contain all seven ids.
void CUserPickerDlg::DoDataExchange(CDataExchange* pDX) {
    CRequestDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_ok);
    DDX_Control(pDX, IDCANCEL, m_cancel);
    DDX_Control(pDX, IDC_PICKER_ADD, m_add);
    DDX_Control(pDX, IDC_PICKER_REMOVE, m_remove);
    DDX_Control(pDX, IDC_PICKER_TREE, m_tree);
    DDX_Control(pDX, IDC_PICKER_LIST, m_list);
    DDX_Control(pDX, IDC_PICKER_LABEL, m_label);
}

// The base call comes first because it attaches the control members that FillTree and InitList
// use.
BOOL CUserPickerDlg::OnInitDialog() {
    CRequestDialog::OnInitDialog();
    FillTree();
    InitList();
    EnableItem(IDC_PICKER_ADD, FALSE);
    EnableItem(IDC_PICKER_REMOVE, FALSE);
    // Nothing chosen yet: nothing to confirm.
    EnableItem(IDOK, FALSE);
    m_add.SetTooltip("Add");
    m_remove.SetTooltip("Delete");
    return TRUE;
}

// The column order is fixed by AddUserRow, which writes uid, nick, first name, last name and
// e-mail to columns 0 to 4.
void CUserPickerDlg::InitList() {
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    for (int i = 0; i < kColumns; ++i)
        m_list.InsertColumn(i, GetStrByID(kColumnTitles[i], NULL), LVCFMT_LEFT, kColumnWidths[i]);
}

void CUserPickerDlg::FillTree() {
    // The cells of the main window's tree (the pictures are drawn for
    // them); without its pictures the tree still lists everyone.
    m_tree.SetImageList(kTreeIcons, 16, 20, 4);
    SContactList* contacts = m_ctx.contacts;
    if (contacts == NULL) return;
    // Filling can make the control select an item and report it. While the counter is above zero
    // OnNotify ignores selection changes, so every path from here on must reach the decrement.
    ++m_nQuietTree;
    CStringArray groups;
    contacts->GetGroups(groups);
    for (INT_PTR g = 0; g < groups.GetSize(); ++g) {
        // A group carries 0 as item data where a contact carries its uid.
        HTREEITEM group = m_tree.InsertItem(groups[g], IMAGE_GROUP_CLOSED, 0, TVI_ROOT, TVI_LAST);
        if (group == NULL) continue;
        CDWordArray members;
        contacts->GetGroupMembers(groups[g], members);
        for (INT_PTR i = 0; i < members.GetSize(); ++i)
            m_tree.InsertItem(contacts->GetDisplayName(members[i]), IMAGE_CONTACT, members[i], group, TVI_LAST);
    }
    --m_nQuietTree;
}

// Appends without looking for an existing row, so a caller that must avoid duplicates asks FindRow
// first. Returns the new row, left selected, or -1.
int CUserPickerDlg::AddUserRow(const UserInfo* info) {
    if (info == NULL) return -1;
    CString uid;
    uid.Format("%d", (int)info->m_dwUID);
    const int row = m_list.InsertItem(LVIF_TEXT | LVIF_PARAM, m_list.GetItemCount(), uid, 0, 0, 0,
                                      (LPARAM)info->m_dwUID);
    if (row < 0) return -1;
    // The nick comes from the contact list and not from info, so it can be shown even when no
    // details are stored.
    CString nick = m_ctx.contacts != NULL ? m_ctx.contacts->GetNick(info->m_dwUID) : CString();
    m_list.SetItemText(row, 1, nick);
    m_list.SetItemText(row, 2, info->m_strFirst);
    m_list.SetItemText(row, 3, info->m_strLast);
    m_list.SetItemText(row, 4, info->m_strEMail);
    SelectRow(row);
    return row;
}

int CUserPickerDlg::FindRow(DWORD uid) const {
    const int count = m_list.GetItemCount();
    for (int i = 0; i < count; ++i)
        if ((DWORD)m_list.GetItemData(i) == uid) return i;
    return -1;
}

void CUserPickerDlg::GetPicked(CDWordArray& uids) const {
    uids.RemoveAll();
    const int count = m_list.GetItemCount();
    for (int i = 0; i < count; ++i) uids.Add((DWORD)m_list.GetItemData(i));
}

void CUserPickerDlg::SelectRow(int row) {
    if (row < 0) return;
    // Index -1 addresses all rows, which clears the old selection before the new row is selected.
    m_list.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.EnsureVisible(row, FALSE);
}

void CUserPickerDlg::EnableItem(UINT id, BOOL enable) {
    if (CWnd* item = GetDlgItem(id)) item->EnableWindow(enable);
}

// Gives 0 for no item and for a group, which the callers take as "no contact here".
DWORD CUserPickerDlg::ContactOf(HTREEITEM item) const {
    if (item == NULL || m_tree.GetParentItem(item) == NULL) return 0;
    return (DWORD)m_tree.GetItemData(item);
}

// Adds the contact selected in the tree, or just selects its row when it is already in the list,
// so a user never gets a second row this way.
void CUserPickerDlg::AddSelected() {
    const DWORD uid = ContactOf(m_tree.GetSelectedItem());
    if (uid == 0 || IsUserExcluded(uid)) return;
    int row = FindRow(uid);
    if (row < 0) {
        UserInfo info(uid);
        WORD err = SDBUserInfo().GetUserInfo(uid, info);
        // Missing details are not an error here; any other failure is shown and nothing is added.
        if (err != QR_OK && err != QR_NOT_FOUND) {
            SDB::DBMessageBox(err, m_hWnd);
            return;
        }
        // A contact without stored details is still picked, by uid and nick.
        if (err != QR_OK) info = UserInfo(uid);
        // The row is keyed by this uid, which is what FindRow compares the next time the same
        // contact is chosen.
        info.m_dwUID = uid;
        row = AddUserRow(&info);
        if (row < 0) return;
    } else {
        SelectRow(row);
    }
    // The contact is in the list now, so it can be removed but not added again.
    EnableItem(IDC_PICKER_ADD, FALSE);
    EnableItem(IDC_PICKER_REMOVE, TRUE);
    EnableItem(IDOK, TRUE);
    m_list.SetFocus();
}

void CUserPickerDlg::RemoveSelected() {
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) return;
    // Taken before the row is deleted, since its item data goes with it.
    const DWORD uid = (DWORD)m_list.GetItemData(row);
    m_list.DeleteItem(row);
    // Moving the tree's selection runs OnTreeSelChanged at once. The row must be gone by then, or
    // the handler would find it and turn Add off.
    if (HTREEITEM item = m_tree.FindContactInAnyGroup(uid)) m_tree.Select(item, TVGN_CARET);
    // Set here as well, because no selection change is reported when the contact was already the
    // selected item.
    EnableItem(IDC_PICKER_ADD, !IsUserExcluded(uid));
    const int count = m_list.GetItemCount();
    if (count > 0) {
        // The next row moves up into the freed place. With three rows, removing row 1 selects the
        // new row 1; removing row 2 leaves two rows and selects row 1.
        SelectRow(row < count ? row : count - 1);
    } else {
        EnableItem(IDC_PICKER_REMOVE, FALSE);
        EnableItem(IDOK, FALSE);
    }
    m_tree.SetFocus();
}

void CUserPickerDlg::OnAdd() { AddSelected(); }

void CUserPickerDlg::OnRemove() { RemoveSelected(); }

void CUserPickerDlg::OnOK() {
    CWnd* ok = GetDlgItem(IDOK);
    // Pressing Enter can bring the dialog here while the button is disabled, so its state is
    // tested again before anything is confirmed.
    if (ok == NULL || !ok->IsWindowEnabled()) return;
    CDWordArray uids;
    GetPicked(uids);
    if (!OnPicked(uids)) return;
    // EndDialog only ends a modal loop; a modeless dialog has to destroy its window.
    if (m_bModal) EndDialog(IDOK);
    else DestroyWindow();
}

void CUserPickerDlg::OnTreeExpanded(NMTREEVIEWA* tv) {
    HTREEITEM item = tv->itemNew.hItem;
    if (item == NULL || m_tree.GetParentItem(item) != NULL) return;
    const int image = (m_tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) ? IMAGE_GROUP_OPEN : IMAGE_GROUP_CLOSED;
    m_tree.SetItemImage(item, image, image);
    RECT r;
    // The whole row is redrawn so that the new group picture shows.
    if (m_tree.GetItemRect(item, &r, FALSE)) m_tree.InvalidateRect(&r);
}

// Add is offered only for a contact that is neither in the list nor excluded. If it is in the
// list, its row is selected and Remove is offered.
void CUserPickerDlg::OnTreeSelChanged(NMTREEVIEWA* tv) {
    const DWORD uid = ContactOf(tv->itemNew.hItem);
    if (uid == 0) {
        EnableItem(IDC_PICKER_ADD, FALSE);
        return;
    }
    const int row = FindRow(uid);
    if (row >= 0) {
        SelectRow(row);
        EnableItem(IDC_PICKER_ADD, FALSE);
        EnableItem(IDC_PICKER_REMOVE, TRUE);
        return;
    }
    // An excluded user cannot be added by the button either.
    EnableItem(IDC_PICKER_ADD, !IsUserExcluded(uid));
}

// Works on the item under the mouse. A contact already in the list only has its row selected, and
// an excluded one is not added.
void CUserPickerDlg::OnTreeDblClick() {
    const DWORD uid = ContactOf(m_tree.SelectItemUnderCursor());
    if (uid == 0) return;
    if (IsUserExcluded(uid)) {
        EnableItem(IDC_PICKER_ADD, FALSE);
        if (m_list.GetItemCount() == 0) EnableItem(IDC_PICKER_REMOVE, FALSE);
        return;
    }
    const int row = FindRow(uid);
    if (row >= 0) {
        SelectRow(row);
        EnableItem(IDC_PICKER_ADD, FALSE);
        EnableItem(IDC_PICKER_REMOVE, TRUE);
        return;
    }
    // AddSelected takes its contact from the tree's selection, so it relies on
    // SelectItemUnderCursor having selected this item.
    AddSelected();
}

void CUserPickerDlg::OnListClick(NMITEMACTIVATE* item) {
    // A click below the last row arrives with index -1.
    if (item->iItem < 0) {
        EnableItem(IDC_PICKER_REMOVE, FALSE);
        return;
    }
    const DWORD uid = (DWORD)m_list.GetItemData(item->iItem);
    // The tree follows the list. The selection change this causes is handled before the call
    // returns, so the button states set below are the final ones.
    if (HTREEITEM contact = m_tree.FindContactInAnyGroup(uid)) m_tree.Select(contact, TVGN_CARET);
    EnableItem(IDC_PICKER_ADD, FALSE);
    EnableItem(IDC_PICKER_REMOVE, TRUE);
}

BOOL CUserPickerDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    NMHDR* nm = (NMHDR*)lParam;
    // Before the controls are attached their handle is NULL, and the second test keeps a
    // notification without a sender from matching it.
    if (nm != NULL && nm->hwndFrom == m_tree.m_hWnd && m_tree.m_hWnd != NULL) {
        switch (nm->code) {
        case TVN_ITEMEXPANDEDA:
        case TVN_ITEMEXPANDEDW: OnTreeExpanded((NMTREEVIEWA*)nm); break;
        case TVN_SELCHANGEDA:
        case TVN_SELCHANGEDW:
            if (m_nQuietTree == 0) OnTreeSelChanged((NMTREEVIEWA*)nm);
            break;
        case NM_DBLCLK: OnTreeDblClick(); break;
        default: break;
        }
    }
    if (nm != NULL && nm->hwndFrom == m_list.m_hWnd && m_list.m_hWnd != NULL && nm->code == NM_CLICK)
        OnListClick((NMITEMACTIVATE*)nm);
    // Notifications handled above are passed on too, so the base class and the controls' own
    // reflected handlers still get them.
    return CRequestDialog::OnNotify(wParam, lParam, pResult);
}
