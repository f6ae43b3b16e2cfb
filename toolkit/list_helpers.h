// Helpers for lists and dialog controls: sorting a report-style list view by
// one column, and enabling a set of dialog controls at once.
#pragma once

#include <afxwin.h>

// Items sorted by SortListView keep their position index in their item
// data: kind 0, the lParam is the index; any other kind, the lParam points
// to a record whose first DWORD is the index. Set them once when filling the
// list (0, 1, 2 ... in list order); every sort renews them.
//
// Kind 0 compares column 0 as decimal numbers, other kinds as dates
// "MM/DD/YYYY hh:mm AM" (another two-letter marker for the afternoon); any
// other column as text, by the user's locale. Returns the item count.
int SortListView(HWND list, int column, BOOL ascending, int kind);

// The date of a list text as minutes since year 0 (ordering only); -1 when
// the text is not such a date.
long long ListDateKey(const char* text);

// Enables or disables each listed control of the dialog, from the last id
// to the first; ids that are not the dialog's children are skipped.
void EnableDlgItems(const UINT* ids, int count, HWND dialog, BOOL enable);
