/*
 * Sorts a report-style list view by one column and switches sets of dialog controls. SortListView
 * first copies the column's texts into a SortContext, then lets the control call Compare with that
 * context, and last renumbers the items. The number kept with an item is its key into the copied
 * texts, so the numbers must equal the list order when a sort starts.
 */
#include "list_helpers.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// A whole cell text is compared, not only its first characters.
const int kMaxCellText = 260;

struct SortContext {
    std::vector<std::string> texts;  // by the items' indexes before the sort
    int column;
    int direction;
    int kind;
};

int IndexOf(LPARAM data, int kind) {
    if (kind == 0)
        return (int)data;
    return data ? (int)*(const DWORD*)data : -1;
}

const std::string* TextOf(const SortContext& c, LPARAM data) {
    int i = IndexOf(data, c.kind);
    return i >= 0 && i < (int)c.texts.size() ? &c.texts[i] : NULL;
}

// Reduces a wide difference to -1, 0 or 1. 2000000000 against -2000000000 differ by 4000000000,
// which would not fit the int that a comparison returns.
int Sign(long long v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int CALLBACK Compare(LPARAM a, LPARAM b, LPARAM context) {
    const SortContext& c = *(const SortContext*)context;
    const std::string* ta = TextOf(c, a);
    const std::string* tb = TextOf(c, b);
    // An index outside the copied texts gives NULL and makes the pair equal, so a wrong number in
    // the item data does not read past the vector.
    if (ta == tb || !ta || !tb)
        return 0;
    int result;
    if (c.column != 0)
        result = ::lstrcmpA(ta->c_str(), tb->c_str());
    else if (c.kind == 0)
        result = Sign((long long)atoi(ta->c_str()) - atoi(tb->c_str()));
    else
        result = Sign(ListDateKey(ta->c_str()) - ListDateKey(tb->c_str()));
    return result * c.direction;
}

std::string CellText(HWND list, int item, int column) {
    char buffer[kMaxCellText] = "";
    LVITEMA lvi = {};
    lvi.iSubItem = column;
    lvi.pszText = buffer;
    lvi.cchTextMax = sizeof(buffer);
    ::SendMessageA(list, LVM_GETITEMTEXTA, item, (LPARAM)&lvi);
    return buffer;
}

LPARAM ItemData(HWND list, int item) {
    LVITEMA lvi = {};
    lvi.mask = LVIF_PARAM;
    lvi.iItem = item;
    ::SendMessageA(list, LVM_GETITEMA, 0, (LPARAM)&lvi);
    return lvi.lParam;
}

void RenewIndex(HWND list, int item, int kind) {
    if (kind == 0) {
        LVITEMA lvi = {};
        lvi.mask = LVIF_PARAM;
        lvi.iItem = item;
        lvi.lParam = item;
        ::SendMessageA(list, LVM_SETITEMA, 0, (LPARAM)&lvi);
    } else if (LPARAM data = ItemData(list, item)) {
        *(DWORD*)data = (DWORD)item;
    }
}
}  // namespace

long long ListDateKey(const char* text) {
    int month, day, year, hour, minute;
    char marker[3] = "";
    if (!text || sscanf(text, "%2d/%2d/%4d %2d:%2d %2c", &month, &day, &year, &hour, &minute, marker) != 6)
        return -1;
    BOOL am = marker[0] == 'A' && marker[1] == 'M';
    // 12 AM is hour 0 and 12 PM stays 12, while 1 PM becomes 13.
    if (hour == 12 && am)
        hour = 0;
    else if (hour < 12 && !am)
        hour += 12;
    // Each factor exceeds the largest value of the field it makes room for, so a later field
    // cannot outweigh an earlier one. 01/02/2000 12:05 AM gives ((26001 * 32 + 2) * 24 + 0) * 60 +
    // 5 = 1198128965.
    return ((((long long)year * 13 + month) * 32 + day) * 24 + hour) * 60 + minute;
}

int SortListView(HWND list, int column, BOOL ascending, int kind) {
    if (!::IsWindow(list) || column < 0)
        return 0;
    int count = (int)::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    SortContext c{{}, column, ascending ? 1 : -1, kind};
    c.texts.reserve(count);
    for (int i = 0; i < count; ++i)
        c.texts.push_back(CellText(list, i, column));
    ::SendMessageA(list, LVM_SORTITEMS, (WPARAM)&c, (LPARAM)Compare);
    for (int i = 0; i < count; ++i)
        RenewIndex(list, i, kind);
    return count;
}

void EnableDlgItems(const UINT* ids, int count, HWND dialog, BOOL enable) {
    if (!ids || !::IsWindow(dialog))
        return;
    for (int i = count - 1; i >= 0; --i) {
        HWND item = ::GetDlgItem(dialog, (int)ids[i]);
        if (item && ::GetParent(item) == dialog)
            ::EnableWindow(item, enable);
    }
}
