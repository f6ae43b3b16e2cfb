// The history window's menus, keys and notifications.
#include "history/history_dlg.h"

#include <tessel.h>

#include <algorithm>

#include "skin_menu.h"

// A menu opened by key has no mouse position, so it goes to the centre of the item's screen
// rectangle, pulled into the work area. right and bottom lie just outside the area, hence the - 1:
// with right at 1920, a centre at 2000 becomes 1919.
CPoint CHistoryDlg::KeyboardPoint(const CRect& item) const {
    // The full primary screen is used if the work area cannot be read.
    CRect work(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    CPoint p = item.CenterPoint();
    p.x = std::min(std::max(p.x, work.left), work.right - 1);
    p.y = std::min(std::max(p.y, work.top), work.bottom - 1);
    return p;
}

// Destroys menu when the popup closes, so a caller must not use the handle afterwards.
void CHistoryDlg::TrackMenu(HMENU menu, CPoint point) {
    TrackSkinnedPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, m_hWnd, NULL, FALSE);
    ::DestroyMenu(menu);
}

HMENU CHistoryDlg::MenuForRow() const {
    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuA(menu, MF_STRING, CMD_SHOW, GetStrByID(IDS_SHOW, NULL));
    ::AppendMenuA(menu, MF_SEPARATOR, 0, NULL);
    ::AppendMenuA(menu, MF_STRING, CMD_DELETE_ROW, GetStrByID(IDS_DELETE, NULL));
    return menu;
}

// A node's depth tells what it is: with a parent it is a kind, without one a user. The caller owns
// the returned menu until TrackMenu takes it.
HMENU CHistoryDlg::MenuForNode(HTREEITEM node) const {
    HMENU menu = ::CreatePopupMenu();
    if (m_tree.GetParentItem(node) != NULL) {
        ::AppendMenuA(menu, MF_STRING, CMD_DELETE_KIND, GetStrByID(IDS_DELETE, NULL));
        ::AppendMenuA(menu, MF_SEPARATOR, 0, NULL);
        // Searching a kind comes with the search dialog.
        ::AppendMenuA(menu, MF_STRING | MF_GRAYED, CMD_SEARCH, GetStrByID(IDS_SEARCH, NULL));
        return menu;
    }
    ::AppendMenuA(menu, MF_STRING, CMD_DELETE_USER, GetStrByID(IDS_DELETE, NULL));
    ::AppendMenuA(menu, MF_SEPARATOR, 0, NULL);
    UINT info = InfoAllowed((DWORD)m_tree.GetItemData(node)) ? 0 : MF_GRAYED;
    ::AppendMenuA(menu, MF_STRING | info, CMD_INFO, GetStrByID(IDS_INFO, NULL));
    return menu;
}

// The commands act on the selection, so a right click first selects what lies under the pointer.
// Empty space in the list or tree, or a key press with nothing selected, brings no menu.
void CHistoryDlg::OnContextMenu(CWnd* pWnd, CPoint point) {
    // Windows reports a context menu asked for by keyboard as the point (-1, -1).
    BOOL keyboard = point.x == -1 && point.y == -1;
    CRect item;
    HMENU menu = NULL;
    if (pWnd != NULL && pWnd->m_hWnd == m_list.m_hWnd) {
        int row = SelectedRow();
        if (!keyboard) {
            CPoint client = point;
            m_list.ScreenToClient(&client);
            if ((row = m_list.HitTest(client)) >= 0) SelectRow(row);
        }
        if (row < 0) return;
        m_list.GetItemRect(row, &item, LVIR_BOUNDS);
        m_list.ClientToScreen(&item);
        menu = MenuForRow();
    } else if (pWnd != NULL && pWnd->m_hWnd == m_tree.m_hWnd) {
        HTREEITEM node = m_tree.GetSelectedItem();
        if (!keyboard) {
            CPoint client = point;
            m_tree.ScreenToClient(&client);
            // This selection change comes back through OnNotify and fills the list at once, as it
            // was not made by keyboard.
            if ((node = m_tree.HitTest(client)) != NULL) m_tree.CTreeCtrl::SelectItem(node);
        }
        if (node == NULL) return;
        m_tree.GetItemRect(node, &item, TRUE);
        m_tree.ClientToScreen(&item);
        menu = MenuForNode(node);
    } else {
        return;
    }
    TrackMenu(menu, keyboard ? KeyboardPoint(item) : point);
}

BOOL CHistoryDlg::InfoAllowed(DWORD uid) const { return uid >= kFirstUserUid && m_ctx.showUserInfo != nullptr; }

BOOL CHistoryDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // lParam is 0 for menu and accelerator commands; a control's notification carries its window
    // handle and goes on to the base class. Deleting and viewing are posted, so their dialogs open
    // only after this handler has returned.
    if (lParam == 0) {
        switch (LOWORD(wParam)) {
        case CMD_DELETE_ROW: PostMessage(WM_DELETE_ROW); return TRUE;
        case CMD_DELETE_KIND:
        case CMD_DELETE_USER: PostMessage(WM_DELETE_NODE); return TRUE;
        case CMD_SHOW: PostMessage(WM_VIEW_MARKED); return TRUE;
        case CMD_INFO: {
            DWORD uid = 0;
            // For a kind node this is the uid of its parent. InfoAllowed is asked here too,
            // because the call would fail on an empty showUserInfo.
            if (GetSelectedNode(&uid, NULL, NULL) && InfoAllowed(uid)) m_ctx.showUserInfo(uid);
            return TRUE;
        }
        case CMD_SEARCH: return TRUE;
        default: break;
        }
    }
    return CBaseDialog::OnCommand(wParam, lParam);
}

// Enter does not close the window, since the base handler is not called. It opens the focused row
// unless the tree has the focus.
void CHistoryDlg::OnOK() {
    if (!m_bTreeFocus) PostMessage(WM_VIEW_FOCUSED);
}

BOOL CHistoryDlg::PreTranslateMessage(MSG* pMsg) {
    // The key is consumed even when nothing is selected or the question is answered with no. Other
    // controls still get it.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_DELETE) {
        if (pMsg->hwnd == m_tree.m_hWnd) {
            HTREEITEM node = m_tree.GetSelectedItem();
            if (node != NULL && ConfirmDelete()) DeleteNode(node);
            return TRUE;
        }
        if (pMsg->hwnd == m_list.m_hWnd) {
            if (SelectedRow() >= 0 && ConfirmDelete()) DeleteSelectedItem();
            return TRUE;
        }
    }
    return CBaseDialog::PreTranslateMessage(pMsg);
}

BOOL CHistoryDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    NMHDR* nm = (NMHDR*)lParam;
    if (nm != NULL && nm->idFrom == IDC_HISTORY_LIST) {
        switch (nm->code) {
        case LVN_GETDISPINFOA: {
            LVITEMA& item = ((NMLVDISPINFOA*)nm)->item;
            // The list holds no text of its own and asks for each cell when it draws. The copy is
            // cut to the control's buffer, terminator included.
            if ((item.mask & LVIF_TEXT) && item.pszText != NULL && item.cchTextMax > 0)
                lstrcpynA(item.pszText, m_rows.CellText(item.iItem, item.iSubItem), item.cchTextMax);
            *pResult = 0;
            return TRUE;
        }
        case LVN_COLUMNCLICK:
            SortBy(((NMLISTVIEW*)nm)->iSubItem);
            *pResult = 0;
            return TRUE;
        case NM_DBLCLK: {
            // iItem is -1 when the double click hit no row.
            int row = ((NMITEMACTIVATE*)nm)->iItem;
            if (row >= 0) ViewRow(row);
            *pResult = 0;
            return TRUE;
        }
        default: break;
        }
    }
    if (nm != NULL && nm->idFrom == IDC_HISTORY_TREE) {
        switch (nm->code) {
        case NM_SETFOCUS: m_bTreeFocus = TRUE; break;
        case NM_KILLFOCUS: m_bTreeFocus = FALSE; break;
        case TVN_SELCHANGEDA: {
            // Nodes are being added or removed by the code itself; following now would reload the
            // list halfway through.
            if (m_nQuietTree > 0) break;
            NMTREEVIEWA* tv = (NMTREEVIEWA*)nm;
            KillTimer(TIMER_FOLLOW);
            // Each key press restarts the delay, so moving through the tree reads only the node
            // where the user stops. With 1000 ms, three presses 300 ms apart give one load, a
            // second after the last.
            if (tv->action == TVC_BYKEYBOARD) SetTimer(TIMER_FOLLOW, m_ctx.keyboardDelayMs, NULL);
            else FollowTreeSelection();
            break;
        }
        default: break;
        }
    }
    return CBaseDialog::OnNotify(wParam, lParam, pResult);
}

void CHistoryDlg::OnTimer(UINT_PTR id) {
    if (id != TIMER_FOLLOW) {
        CBaseDialog::OnTimer(id);
        return;
    }
    // A window timer repeats until killed, and one follow is enough. The node loaded is the one
    // selected now.
    KillTimer(TIMER_FOLLOW);
    FollowTreeSelection();
}

