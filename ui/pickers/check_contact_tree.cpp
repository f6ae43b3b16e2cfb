/*
 * Builds a two-level tree, groups at the root and contacts below, and keeps the check boxes of
 * both levels consistent. The check marks live in the tree items' state bits and a contact's uid
 * in its item data, so no second list has to be kept in step. Fill rebuilds the tree and Walk
 * updates it in place; both end each group with SetGroupFromMembers. Clicks, double clicks on a
 * box and the space key all go through ToggleCheck in place of the control's own flipping.
 * SetContactList must come before Fill for contacts to appear.
 */
#include "pickers/check_contact_tree.h"

#include "contacts/contact_list.h"
#include "quarry.h"
#include "transaction/presence_status.h"

IMPLEMENT_DYNAMIC(CCheckContactTree, SkinTreeCtrl)

// The main window's tree pictures: closed group, online, offline, busy,
// away, open group.
const UINT CCheckContactTree::kIcons[6] = {676, 301, 302, 375, 378, 675};

namespace {
// Positions in the control's state image list, which the item state holds from bit 12 up:
// unchecked is 0x1000 and checked is 0x2000.
const UINT kUnchecked = 1, kChecked = 2;
const UINT_PTR kRedrawTimer = 0x7C01;  // clear of the control's own timers
}

// The _EX forms let a handler decide who else sees the notification: FALSE passes it on to the
// parent window, TRUE ends it here.
BEGIN_MESSAGE_MAP(CCheckContactTree, SkinTreeCtrl)
    ON_NOTIFY_REFLECT_EX(NM_CLICK, OnClick)
    ON_NOTIFY_REFLECT_EX(TVN_ITEMEXPANDEDA, OnItemExpanded)
    ON_NOTIFY_REFLECT_EX(TVN_ITEMEXPANDEDW, OnItemExpanded)
END_MESSAGE_MAP()

CCheckContactTree::CCheckContactTree() : m_pContacts(NULL), m_dwExclude(0), m_dwFixed(0) {}

CCheckContactTree::~CCheckContactTree() {}

BOOL CCheckContactTree::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    if (!CContactTree::Create(style & ~TVS_CHECKBOXES, rect, parent, id, WS_EX_CLIENTEDGE)) return FALSE;
    // Set after creation: the control then makes its check-box pictures.
    ModifyStyle(0, TVS_CHECKBOXES);
    if (SkinTreeCtrl::AttachSkin(m_hWnd, parent) == NULL) return FALSE;
    // Without the pictures the tree still lists and checks everyone.
    SetImageList(kIcons, 16, 20, 6);
    return TRUE;
}

// A status other than online, offline or busy gets the away picture.
int CCheckContactTree::StatusImage(BYTE status) {
    switch (status) {
    case STATUS_ONLINE: return 1;
    case STATUS_OFFLINE: return 2;
    case STATUS_BUSY: return 3;
    default: return 4;
    }
}

void CCheckContactTree::SetCheck(HTREEITEM item, BOOL checked) {
    if (item == NULL) return;
    // Sets this one box only. Carrying a change over to the group or its members is left to the
    // callers.
    SetItemState(item, INDEXTOSTATEIMAGEMASK(checked ? kChecked : kUnchecked), TVIS_STATEIMAGEMASK);
    // The whole row drawn again: a click's passing highlight does not stay.
    RECT r;
    if (m_hWnd != NULL && GetItemRect(item, &r, FALSE)) InvalidateRect(&r, TRUE);
}

BOOL CCheckContactTree::IsChecked(HTREEITEM item) const {
    return item != NULL && (GetItemState(item, TVIS_STATEIMAGEMASK) >> 12) == kChecked;
}

// The item data is handed out whether or not the box is checked; with a NULL item the caller's
// variable is left untouched.
BOOL CCheckContactTree::GetCheck(HTREEITEM item, DWORD* lParam) const {
    if (item == NULL) return FALSE;
    if (lParam != NULL) *lParam = (DWORD)GetItemData(item);
    return IsChecked(item);
}

BOOL CCheckContactTree::Fill(DWORD excludeUid) {
    // Remembered for later, since Refresh and RefreshOnline take no uid and leave out this same
    // one.
    m_dwExclude = excludeUid;
    CStringArray groups;
    // The groups are read before the old items are deleted, so a failed read leaves the tree as it
    // was.
    if (WORD err = SDBContactList().GetGroups(groups)) {
        SDB::DBMessageBox(err, GetParent() != NULL ? GetParent()->m_hWnd : NULL);
        return FALSE;
    }
    DeleteAllItems();
    for (INT_PTR g = 0; g < groups.GetSize(); ++g) {
        HTREEITEM group = InsertItem(groups[g], IMAGE_GROUP, 0, TVI_ROOT, TVI_LAST);
        if (group == NULL) continue;
        SetCheck(group, FALSE);
        if (m_pContacts == NULL) continue;
        CDWordArray members;
        m_pContacts->GetGroupMembers(groups[g], members);
        for (INT_PTR i = 0; i < members.GetSize(); ++i) {
            const DWORD uid = members[i];
            if (uid == m_dwExclude) continue;
            HTREEITEM c = InsertItem(m_pContacts->GetDisplayName(uid), StatusImage(m_pContacts->GetUserStatus(uid)), uid,
                                     group, TVI_LAST);
            // Everyone starts unchecked except the fixed contact. A fixed uid of 0 means there is
            // none, hence the second test.
            SetCheck(c, uid == m_dwFixed && uid != 0);
        }
        SetGroupFromMembers(group);
    }
    return TRUE;
}

BOOL CCheckContactTree::Refresh() { return Walk(FALSE); }

BOOL CCheckContactTree::RefreshOnline() { return Walk(TRUE); }

// Serves both refreshes. Items that stay are not recreated, which is how their check marks and the
// groups' expansion survive.
BOOL CCheckContactTree::Walk(BOOL onlineOnly) {
    CStringArray groups;
    if (WORD err = SDBContactList().GetGroups(groups)) {
        SDB::DBMessageBox(err, GetParent() != NULL ? GetParent()->m_hWnd : NULL);
        return FALSE;
    }
    for (INT_PTR g = 0; g < groups.GetSize(); ++g) {
        HTREEITEM group = FindGroup(groups[g]);
        if (group == NULL) {
            if (onlineOnly) continue;
            // A group made since the tree was filled.
            group = InsertItem(groups[g], IMAGE_GROUP, 0, TVI_ROOT, TVI_LAST);
            if (group == NULL) continue;
            SetCheck(group, FALSE);
        }
        CDWordArray members;
        // Without a contact list the array stays empty, so the loop below never reaches
        // m_pContacts.
        if (m_pContacts != NULL) m_pContacts->GetGroupMembers(groups[g], members);
        for (INT_PTR i = 0; i < members.GetSize(); ++i) {
            const DWORD uid = members[i];
            if (uid == m_dwExclude) continue;
            const BYTE status = m_pContacts->GetUserStatus(uid);
            // Looked up within this group, so a contact that belongs to two groups has an item in
            // each and both are updated.
            HTREEITEM c = FindContact(uid, groups[g]);
            if (onlineOnly && status == STATUS_OFFLINE) {
                // The check mark goes with the item. As the group's box is worked out again
                // afterwards, a group of three whose only unchecked member goes offline becomes
                // checked.
                if (c != NULL) CTreeCtrl::DeleteItem(c);
                continue;
            }
            if (c != NULL) {
                const int image = StatusImage(status);
                SetItemImage(c, image, image);
            } else if (!onlineOnly) {
                c = InsertItem(m_pContacts->GetDisplayName(uid), StatusImage(status), uid, group, TVI_LAST);
                SetCheck(c, uid == m_dwFixed && uid != 0);
            }
        }
        SetGroupFromMembers(group);
    }
    return TRUE;
}

// Checked only when there is at least one member and none is unchecked, so an empty group ends up
// unchecked.
void CCheckContactTree::SetGroupFromMembers(HTREEITEM group) {
    HTREEITEM c = GetChildItem(group);
    BOOL all = c != NULL;
    for (; c != NULL && all; c = GetNextSiblingItem(c))
        if (!IsChecked(c)) all = FALSE;
    SetCheck(group, all);
}

// The fixed contact is left alone. One unchecked member is enough to uncheck the group, so its
// other members need not be looked at.
void CCheckContactTree::Uncheck(DWORD uid) {
    if (m_pContacts == NULL || uid == 0 || uid == m_dwFixed) return;
    CString group = m_pContacts->GetGroupName(uid);
    HTREEITEM c = FindContact(uid, group);
    if (c == NULL) return;
    SetCheck(c, FALSE);
    SetCheck(GetParentItem(c), FALSE);
}

void CCheckContactTree::Check(DWORD uid) {
    if (uid == 0) return;
    HTREEITEM c = FindContactInAnyGroup(uid);
    if (c == NULL) return;
    SetCheck(c, TRUE);
    SetGroupFromMembers(GetParentItem(c));
}

// A group passes its new state down to its members, a contact passes its own up to its group. Both
// use SetCheck, which does not call back here, so the two directions cannot loop.
void CCheckContactTree::ToggleCheck(HTREEITEM item) {
    if (item == NULL) return;
    const BOOL checked = !IsChecked(item);
    HTREEITEM parent = GetParentItem(item);
    if (parent == NULL) {
        // A group: every contact follows it (the fixed one stays checked).
        SetCheck(item, checked);
        for (HTREEITEM c = GetChildItem(item); c != NULL; c = GetNextSiblingItem(c))
            SetCheck(c, checked || (DWORD)GetItemData(c) == m_dwFixed);
        // The fixed contact may still be checked. If it is the group's only member the group turns
        // checked again; with another member, now unchecked, it stays unchecked.
        if (!checked) SetGroupFromMembers(item);
        return;
    }
    // Refuses only the unchecking, so a fixed contact that is not checked yet can still be checked
    // by a click.
    if (!checked && m_dwFixed != 0 && (DWORD)GetItemData(item) == m_dwFixed) return;
    SetCheck(item, checked);
    SetGroupFromMembers(parent);
}

// Reads the contacts' boxes and not the groups', so a checked group counts only through its
// members. A contact checked in two groups is added once, at its first place.
void CCheckContactTree::GetChecked(CDWordArray& uids) const {
    uids.RemoveAll();
    for (HTREEITEM g = GetRootItem(); g != NULL; g = GetNextSiblingItem(g))
        for (HTREEITEM c = GetChildItem(g); c != NULL; c = GetNextSiblingItem(c)) {
            if (!IsChecked(c)) continue;
            const DWORD uid = (DWORD)GetItemData(c);
            BOOL seen = FALSE;
            for (INT_PTR i = 0; i < uids.GetSize() && !seen; ++i) seen = uids[i] == uid;
            if (!seen) uids.Add(uid);
        }
}

// NM_CLICK carries no position, so it is taken from the message being handled. A click outside a
// check box returns FALSE and takes its normal course in the control and the parent.
BOOL CCheckContactTree::OnClick(NMHDR*, LRESULT* result) {
    const DWORD pos = ::GetMessagePos();
    TVHITTESTINFO hit = {};
    // Screen coordinates can be negative on a monitor left of or above the main one; the cast
    // keeps the sign, so 0xFFF6 is read as -10 and not 65526.
    hit.pt.x = (short)LOWORD(pos);
    hit.pt.y = (short)HIWORD(pos);
    ScreenToClient(&hit.pt);
    HTREEITEM item = HitTest(&hit);
    if (item == NULL || !(hit.flags & TVHT_ONITEMSTATEICON)) return FALSE;
    // The tree would flip the box itself after this; the whole change is
    // made here (groups and members together) and the control's is skipped.
    ToggleCheck(item);
    *result = 1;
    // The control draws the pressed item highlighted until its click is
    // over; the rows are drawn again once it is.
    SetTimer(kRedrawTimer, 1, NULL);
    return TRUE;
}

void CCheckContactTree::ExpandGroups() {
    // The control reports no expansion that it was asked for.
    for (HTREEITEM g = GetRootItem(); g != NULL; g = GetNextSiblingItem(g)) {
        if (GetChildItem(g) == NULL) continue;
        Expand(g, TVE_EXPAND);
        SetItemImage(g, IMAGE_GROUP_OPEN, IMAGE_GROUP_OPEN);
    }
}

BOOL CCheckContactTree::OnItemExpanded(NMHDR* nm, LRESULT*) {
    // The wide notification can be read through the same structure, as only the type of the text
    // pointers differs and just the item handle is used.
    NMTREEVIEWA* tv = (NMTREEVIEWA*)nm;
    HTREEITEM item = tv->itemNew.hItem;
    if (item == NULL || GetParentItem(item) != NULL) return FALSE;
    // The notification comes after the change, so the state read here is already the new one.
    const int image = (GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) ? IMAGE_GROUP_OPEN : IMAGE_GROUP;
    SetItemImage(item, image, image);
    return FALSE;
}

LRESULT CCheckContactTree::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Space toggles the selected item's box, as a click on the box does.
    if (message == WM_KEYDOWN && wParam == VK_SPACE) {
        ToggleCheck(GetSelectedItem());
        // Not passed on, or the control would flip the box a second time and undo the toggle.
        return 0;
    }
    // The key press also produces a character, which the control would take as the start of a
    // search by typing.
    if (message == WM_CHAR && wParam == ' ') return 0;
    if (message == WM_TIMER && wParam == kRedrawTimer) {
        // Windows timers repeat until they are killed, and one redraw is enough.
        KillTimer(kRedrawTimer);
        Invalidate();
        return 0;
    }
    // The second click of a double click on a box is a click of its own;
    // the control would flip the box without the groups following.
    if (message == WM_LBUTTONDBLCLK) {
        TVHITTESTINFO hit = {};
        // Unlike the position in OnClick, this one is already in client coordinates and needs no
        // conversion.
        hit.pt.x = (short)LOWORD(lParam);
        hit.pt.y = (short)HIWORD(lParam);
        HTREEITEM item = HitTest(&hit);
        if (item != NULL && (hit.flags & TVHT_ONITEMSTATEICON)) {
            ToggleCheck(item);
            return 0;
        }
    }
    return SkinTreeCtrl::WindowProc(message, wParam, lParam);
}
