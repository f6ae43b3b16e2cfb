/*
 * Fills, searches and sorts list controls whose first column is the uid as text. That text is the
 * only place a row keeps its uid, so UidOf and Find read it back, while the row's parameter holds
 * its index as the key for sorting. Deleting or reordering rows makes those keys stale, and
 * Renumber must then run before the next sort, as Resort does.
 */
#include "contacts/user_rows.h"

#include <commctrl.h>

#include <algorithm>

#include <tessel.h>

#include "contacts/contact_dialogs.h"
#include "list_helpers.h"

using namespace contact_dialogs;

namespace user_rows {

void AddColumns(HWND list) {
    static const struct {
        int text;
        int width;
    } columns[] = {{STR_COL_UID, 50}, {STR_COL_NICK, 80}, {STR_COL_FIRST, 80}, {STR_COL_LAST, 80}, {STR_COL_EMAIL, 140}};
    // The loop index is both column position and subitem number, so the table's order must match
    // the order of texts in Insert.
    for (int i = 0; i < 5; ++i) {
        CString text = GetStrByID(columns[i].text, NULL);
        LVCOLUMNA c = {};
        c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        c.pszText = const_cast<LPSTR>((LPCSTR)text);
        c.cx = columns[i].width;
        c.iSubItem = i;
        ::SendMessageA(list, LVM_INSERTCOLUMNA, i, (LPARAM)&c);
    }
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
}

int Insert(HWND list, DWORD uid, LPCSTR nick, LPCSTR first, LPCSTR last, LPCSTR email) {
    int at = ListView_GetItemCount(list);
    CString number;
    number.Format("%lu", (unsigned long)uid);
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = at;
    item.pszText = const_cast<LPSTR>((LPCSTR)number);
    // The new row's key is the index it is appended at.
    item.lParam = at;
    at = (int)::SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
    LPCSTR texts[4] = {nick, first, last, email};
    for (int i = 0; i < 4; ++i) {
        LVITEMA sub = {};
        sub.iSubItem = i + 1;
        sub.pszText = const_cast<LPSTR>(texts[i] ? texts[i] : "");
        ::SendMessageA(list, LVM_SETITEMTEXTA, at, (LPARAM)&sub);
    }
    return at;
}

DWORD UidOf(HWND list, int row) {
    char text[16] = "";
    ListView_GetItemText(list, row, 0, text, sizeof text);
    DWORD uid = 0;
    // Unreadable text gives 0, so searching for uid 0 would match such a row.
    return ParseUid(text, &uid) ? uid : 0;
}

int Find(HWND list, DWORD uid) {
    for (int i = 0, n = ListView_GetItemCount(list); i < n; ++i)
        if (UidOf(list, i) == uid) return i;
    return -1;
}

void Renumber(HWND list) {
    for (int i = 0, n = ListView_GetItemCount(list); i < n; ++i) {
        LVITEMA item = {};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        item.lParam = i;
        ::SendMessageA(list, LVM_SETITEMA, 0, (LPARAM)&item);
    }
}

void SortByColumn(HWND list, DWORD& state, int column) {
    BOOL ascending = TRUE;
    // From column 0 ascending, a click on column 0 gives descending; a click on column 2 then
    // gives column 2 ascending.
    if ((int)LOWORD(state) == column) ascending = !HIWORD(state);
    state = MAKELONG(column, ascending ? 1 : 0);
    Resort(list, state);
}

void Resort(HWND list, DWORD state) {
    Renumber(list);
    SortListView(list, LOWORD(state), HIWORD(state), 0);
}

CPoint MenuPoint(HWND list, int row, CPoint pos) {
    if (pos.x != -1 || pos.y != -1) return pos;
    RECT r = {};
    ListView_GetItemRect(list, row, &r, LVIR_BOUNDS);
    CPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ::ClientToScreen(list, &at);
    CRect work;
    if (::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
        // The right and bottom edges lie outside the work area, hence the minus one.
        at.x = std::min(std::max(at.x, work.left), work.right - 1);
        at.y = std::min(std::max(at.y, work.top), work.bottom - 1);
    }
    return at;
}

}  // namespace user_rows
