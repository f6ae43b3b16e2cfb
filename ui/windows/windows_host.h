// IWindowsHost: what the windows ask of the application object above them
// (its message box, the settings under edit, the personal key, the key-file
// export, the objects the main window shows). The application object
// registers itself while it lives; without one the windows do without.
#pragma once

#include <winsock2.h>
#include <afxwin.h>

class SConnectionSettings;
class SServerSession;
struct SMainWindowContext;

class IWindowsHost {
public:
    // The program's message box (a NULL owner gives the plain one).
    virtual int HostMessageBox(LPCSTR text, LPCSTR caption, UINT type, HWND owner) = 0;
    // The connection settings a page edits (NULL when none is open); the
    // account page puts its own there while it lives.
    virtual SConnectionSettings*& EditedSettings() = 0;
    // The settings under edit become the ones the threads share.
    virtual void ShareEditedSettings() = 0;
    // The program's personal key handle (0: none).
    virtual DWORD& PersonalKey() = 0;
    // The personal and server keys read again from the registry.
    virtual void ReloadKeys() = 0;
    // Asks where and writes the running account: 0 error, 1 saved, 2 cancelled.
    virtual int ExportAccountKeyFile(CWnd* owner) = 0;
    virtual SServerSession* HostSession() = 0;
    // The program's objects the main window shows (all but the own uid).
    virtual void FillMainWindowContext(SMainWindowContext* context) = 0;

protected:
    ~IWindowsHost() {}
};

// The registered host, or NULL (user-interface thread).
IWindowsHost*& WindowsHost();
