// What the search windows are given: the window context and the doors to
// the windows they lead to. A door left empty does nothing (the windows
// behind some of them come with other parts of the program).
#pragma once

#include <winsock2.h>
#include <afxwin.h>
#include <afxcoll.h>

#include <functional>

#include <quarry_records.h>

#include "windows/window_context.h"

struct SSearchContext {
    SWindowContext context;
    std::function<void(DWORD uid, int tab)> showUserInfo;
    std::function<void(DWORD uid)> showMessage;
    std::function<void(DWORD uid)> addContact;
    std::function<void(const SearchResult& row)> addToAddressBook;
    // The block (or unblock) dialog of uid.
    std::function<void(DWORD uid)> showFilter;
    // The local lists the menus ask (a non-zero WORD is a database error).
    std::function<WORD(DWORD uid, BYTE& blocked)> isBlocked;
    std::function<WORD(DWORD uid, BOOL& in)> isInAddressBook;
    std::function<void(WORD error)> showDatabaseError;
    // A search dialog with these criteria (its own from then on); the
    // window manager's ShowUserSearch.
    std::function<void(CPtrArray* criteria)> newSearch;
};
