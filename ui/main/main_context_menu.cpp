// The tree's context menus: a group's, an empty item's, a sender's outside
// the list and a contact's, with their run-time items and enabling rules.
#include "main/main_dialog.h"

#include <algorithm>

#include <tessel.h>
#include <quarry_sdb.h>
#include <quarry_stores.h>

#include "contacts/contact_list.h"
#include "main/main_menu_ids.h"
#include "skin_menu.h"

namespace {

enum {
    IDS_NOT_IN_LIST = 334,
    IDS_DEFAULT_GROUP_NAME = 338,
    IDS_MOVE_TO_GROUP = 696,
    IDS_BLOCK = 10370,
    IDS_UNBLOCK = 10371,
};

// Command ids end at 0xFFFF: groups beyond that get no item.
const int kMaxMoveItems = 0xFFFF - ID_MOVE_TO_GROUP_FIRST + 1;

void Gray(HMENU menu, UINT id) { ::EnableMenuItem(menu, id, MF_BYCOMMAND | MF_DISABLED | MF_GRAYED); }
// Without MF_GRAYED the item cannot be chosen but keeps its normal look.
void Disable(HMENU menu, UINT id) { ::EnableMenuItem(menu, id, MF_BYCOMMAND | MF_DISABLED); }

// Block or unblock, when the ignore list answers.
void AppendBlockItem(HMENU menu, DWORD uid) {
    // Nonzero is an error, and then no item is added. Both texts below carry ID_CONTACT_BLOCK, so
    // OnContactCommand opens the same filter dialog for either.
    BYTE blocked = 0;
    if (SDBIgnoreList().IsBlocked(uid, blocked) != 0) return;
    ::AppendMenuA(menu, MF_STRING, ID_CONTACT_BLOCK, GetStrByID(blocked ? IDS_UNBLOCK : IDS_BLOCK, NULL));
}

}  // namespace

void CMainDlg::OnContextMenu(CWnd* pWnd, CPoint pos) {
    // Only a click on the tree itself opens these menus; other windows get the base class's
    // handling.
    if (pWnd == NULL || m_tree.m_hWnd == NULL || pWnd->m_hWnd != m_tree.m_hWnd) {
        CBaseDialog::OnContextMenu(pWnd, pos);
        return;
    }
    ShowContextMenu(pos);
}

void CMainDlg::ShowContextMenu(CPoint point) {
    if (m_tree.m_hWnd == NULL) return;
    HTREEITEM sel = m_tree.GetSelectedItem();
    if (sel == NULL) return;
    CRect item;
    m_tree.GetItemRect(sel, &item, TRUE);
    m_tree.ClientToScreen(&item);
    CPoint at = point;
    // The system sends -1, -1 when the menu is called from the keyboard. It then opens at the
    // middle of the selected item, drawn into the work area if the item is scrolled out: with a
    // right edge of 1920, an x of 1950 becomes 1919.
    if (point.x == -1 && point.y == -1) {
        at = item.CenterPoint();
        CRect work;
        if (::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
            at.x = std::min(std::max(at.x, work.left), work.right - 1);
            at.y = std::min(std::max(at.y, work.top), work.bottom - 1);
        }
    } else if (!item.PtInRect(point)) {
        CPoint client = point;
        m_tree.ScreenToClient(&client);
        UINT flags = 0;
        HTREEITEM hit = m_tree.HitTest(client, &flags);
        // A click on the empty part of the tree opens no menu and keeps the selection.
        if (hit == NULL) return;
        // The clicked item is selected first, because OnContactCommand acts on the selection and
        // not on the item the menu was built for.
        m_tree.Select(hit, TVGN_CARET);
        sel = hit;
    }
    HMENU root = NULL;
    HMENU popup = BuildContextMenu(sel, &root);
    if (popup) s_pfnTrackMenu(popup, TPM_RIGHTBUTTON, at.x, at.y, m_hWnd);
    if (root) ::DestroyMenu(root);
}

// The popup returned is a part of *root, which the caller destroys. *root may be set even when the
// result is NULL, so the caller tests the two separately.
HMENU CMainDlg::BuildContextMenu(HTREEITEM item, HMENU* root) {
    *root = NULL;
    if (item == NULL || m_tree.m_hWnd == NULL) return NULL;
    DWORD uid = (DWORD)m_tree.GetItemData(item);
    CString text = m_tree.GetItemText(item);
    *root = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAIN_MENUS));
    if (*root == NULL) return NULL;
    HMENU menu;
    if (uid == 0) {
        menu = ::GetSubMenu(*root, MENU_GROUP);
        if (menu && (text == GetStrByID(IDS_DEFAULT_GROUP_NAME, NULL) || text == GetStrByID(IDS_NOT_IN_LIST, NULL))) {
            Gray(menu, ID_GROUP_RENAME);
            Gray(menu, ID_GROUP_DELETE);
        }
        return menu;
    }
    // An item that has a uid but no text gets the general menu.
    if (text.IsEmpty()) return ::GetSubMenu(*root, MENU_GENERAL);

    SContactList* list = m_ctx.contacts;
    if (list == NULL || !list->IsInContactList(uid)) {
        menu = ::GetSubMenu(*root, MENU_OUTSIDER);
        if (menu == NULL) return NULL;
        // While offline, these four items are blocked and the menu returns before the address book
        // and ignore list are asked.
        if (OwnStatus() == STATUS_OFFLINE) {
            for (UINT id : {ID_OUTSIDER_MESSAGE, ID_OUTSIDER_USER_INFO, ID_OUTSIDER_ADD_CONTACT, ID_OUTSIDER_ADD_ADDRESS_BOOK})
                Disable(menu, id);
            return menu;
        }
        BOOL inBook = FALSE;
        WORD error = SDBAddressBook().IsIn(uid, inBook);
        if (error != 0) {
            // The menu is destroyed here and *root cleared, so that ShowContextMenu does not
            // destroy it a second time.
            SDB::DBMessageBox(error, m_hWnd);
            ::DestroyMenu(*root);
            *root = NULL;
            return NULL;
        }
        if (inBook) Gray(menu, ID_OUTSIDER_ADD_ADDRESS_BOOK);
        AppendBlockItem(menu, uid);
        return menu;
    }

    menu = ::GetSubMenu(*root, MENU_CONTACT);
    if (menu == NULL) return NULL;
    CStringArray groups;
    list->GetGroups(groups);
    // With a single group there is nowhere to move to, so the submenu is left out.
    if (groups.GetSize() > 1) {
        HMENU move = ::CreatePopupMenu();
        // The contact's own group stays in the list, greyed, so that an item's id minus
        // ID_MOVE_TO_GROUP_FIRST remains the group's index.
        CString own = list->GetGroupName(uid);
        int count = std::min((int)groups.GetSize(), kMaxMoveItems);
        for (int i = 0; i < count; ++i) {
            // A user's name: '&' shows as typed.
            ::AppendMenuA(move, MF_STRING | (groups[i] == own ? MF_DISABLED | MF_GRAYED : 0),
                          ID_MOVE_TO_GROUP_FIRST + i, MenuItemText(groups[i]));
        }
        ::AppendMenuA(menu, MF_POPUP, (UINT_PTR)move, GetStrByID(IDS_MOVE_TO_GROUP, NULL));
    }
    ::InsertMenuA(menu, 4, MF_BYPOSITION | MF_STRING, ID_CONTACT_MULTIMEDIA_CHAT, "Multimedia Chat");
    // No multimedia manager yet: no devices to talk or show with.
    Gray(menu, ID_CONTACT_VOICE_MESSAGE);
    Gray(menu, ID_CONTACT_VOICE_CHAT);
    Gray(menu, ID_CONTACT_MULTIMEDIA_CHAT);
    // No stored address (or none readable): nothing to write to.
    UserInfo info;
    // The error is tested first, so the address is looked at only after a successful read.
    if (SDBUserInfo().GetUserInfo(uid, info) != 0 || info.m_strEMail.IsEmpty()) Gray(menu, ID_CONTACT_EMAIL);
    AppendBlockItem(menu, uid);
    return menu;
}
