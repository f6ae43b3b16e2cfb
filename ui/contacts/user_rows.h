// The five-column lists of users (UID, nick, first name, last name, e-mail)
// that the address book and the ignore list show: their columns, rows, order
// and the place of a row's menu.
#pragma once

#include <winsock2.h>
#include <afxwin.h>

namespace user_rows {

void AddColumns(HWND list);
// The row's index after the insert.
int Insert(HWND list, DWORD uid, LPCSTR nick, LPCSTR first, LPCSTR last, LPCSTR email);
// 0 for a row without a readable UID.
DWORD UidOf(HWND list, int row);
int Find(HWND list, DWORD uid);
// The sort keys follow the rows' places (a sort compares them).
void Renumber(HWND list);
// state: the column in its low word, ascending in its high word. The same
// column again turns the order; another sorts ascending.
void SortByColumn(HWND list, DWORD& state, int column);
// Sorted again by state, after rows came.
void Resort(HWND list, DWORD state);
// At the mouse, or for the keyboard (pos -1, -1) at the row's centre kept
// inside the work area.
CPoint MenuPoint(HWND list, int row, CPoint pos);

}  // namespace user_rows
