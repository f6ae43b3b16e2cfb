// What the registration wizard changes in a running main window once an
// account was made or taken over: its caption becomes the own UID and its
// contact list comes again from the database, now the new account's.
// The main window implements it; the wizard gets it from whoever opens it
// (none at start-up, before the main window exists).
#pragma once

#include <windows.h>

class IAccountWindow {
public:
    // User-interface thread; the new account's database is the active one.
    virtual void ShowAccount(DWORD uid) = 0;

protected:
    ~IAccountWindow() {}
};
