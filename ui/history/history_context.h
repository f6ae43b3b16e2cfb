// What the history window and the item viewer work with, passed to their
// constructors; tests build it from their own objects.
#pragma once

#include <afxwin.h>

#include <functional>

#include "windows/window_context.h"

class SContactList;
class SDBHOBase;
class CDialogRegistry;
class CWndManager;

struct SHistoryContext {
    // What every window is given: the contact list (names and nicks of the
    // users), the window manager (NULL keeps the window unregistered).
    SWindowContext context;
    // The name of an event kind as the main window and the preferences show it.
    void (*kindName)(int kind, CString& out) = NULL;
    // Questions and errors (tests answer them); NULL: the skinned message box.
    int (*messageBox)(HWND owner, LPCSTR text, LPCSTR caption, UINT type) = NULL;
    // Windows of other parts of the program, where they exist; an empty
    // one leaves its command disabled.
    std::function<void(DWORD uid)> showUserInfo;
    std::function<void(DWORD uid)> showMessageWindow;
    // A line for the program's log (records the list left out).
    std::function<void(const char* line)> log;
    // The store of the window (outbox or not); empty: the account's own.
    std::function<SDBHOBase*(BOOL outbox)> makeStore;
    // Delay before the list follows a tree selection made by keyboard.
    UINT keyboardDelayMs = 1000;
};
