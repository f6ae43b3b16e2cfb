// What every window is given when it is made: the objects it works with
// and the narrow interfaces through which it reaches the rest of the
// program. The application fills one for its windows; a test fills its own
// (a pointer left NULL is an object the window does without, an interface
// left alone is a null object that does nothing and answers empty).
#pragma once

#include <afxwin.h>
#include <stdio.h>

class SContactList;
class SServerSession;
class CTransactionManager;
class STimerService;
class CWndManager;
class SConnectionSettings;

// What opens other windows and shows the program's own boxes.
class IWindowOpener {
public:
    // The program's message box (a NULL owner gives the plain one).
    virtual int ShowMessageBox(LPCSTR text, LPCSTR caption, UINT type, HWND owner) = 0;
    // Asks where and writes the running account's key file over owner:
    // 0 error, 1 saved, 2 cancelled.
    virtual int ExportKeyFile(CWnd* owner) = 0;

protected:
    ~IWindowOpener() {}
};

// The account's keys and the connection settings a window edits.
class IAccountSettings {
public:
    // The settings being edited (the wizard's account page), or NULL.
    virtual SConnectionSettings* EditSettings() = 0;
    virtual void SetEditSettings(SConnectionSettings* settings) = 0;
    // The edited settings saved and handed to the threads.
    virtual void CommitEditSettings() = 0;
    // The personal key's handle (0: none); Set destroys the one it replaces.
    virtual DWORD PersonalKey() = 0;
    virtual void SetPersonalKey(DWORD key) = 0;
    // The stored personal and server keys read again.
    virtual void ReloadKeys() = 0;

protected:
    ~IAccountSettings() {}
};

// Shows nothing; a box answers 0.
class CNullWindowOpener : public IWindowOpener {
public:
    int ShowMessageBox(LPCSTR, LPCSTR, UINT, HWND) override { return 0; }
    int ExportKeyFile(CWnd*) override { return 0; }
};

// Nothing edited, no key.
class CNullAccountSettings : public IAccountSettings {
public:
    SConnectionSettings* EditSettings() override { return NULL; }
    void SetEditSettings(SConnectionSettings*) override {}
    void CommitEditSettings() override {}
    DWORD PersonalKey() override { return 0; }
    void SetPersonalKey(DWORD) override {}
    void ReloadKeys() override {}
};

IWindowOpener& NullWindowOpener();
IAccountSettings& NullAccountSettings();

struct SWindowContext {
    SContactList* contacts = NULL;
    SServerSession* session = NULL;
    CTransactionManager* manager = NULL;
    STimerService* timers = NULL;
    CWndManager* windows = NULL;  // the modeless windows
    IAccountSettings* settings = &NullAccountSettings();
    IWindowOpener* opener = &NullWindowOpener();
    BYTE* status = NULL;          // the user's presence as the program keeps it
    DWORD* peerMethods = NULL;    // the connect methods a race may use (other processes set it)
    HWND eventWnd = NULL;         // WM_CONNECTION_STATE
    DWORD ownUid = 0;             // the main window's title
    // The folder VantryHook.dll is loaded from (empty: the program's folder).
    CString hookFolder;
    FILE* log = NULL;             // the program's log while it is kept, else NULL
};
