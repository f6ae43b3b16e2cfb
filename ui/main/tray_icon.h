// CTrayIcon: the shell's notification-icon record of the tray window, in
// its first (88-byte) layout, which every shell takes.
#pragma once

#include <windows.h>

struct STrayIconRecord {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    CHAR szTip[64];
};
static_assert(sizeof(STrayIconRecord) == 88, "the first notification-icon layout");

class CTrayIcon {
public:
    enum { kTipMax = 63 };
    // Fills the record; the icon is not added.
    CTrayIcon(HWND wnd, UINT id, UINT callbackMessage, HICON icon, const char* tip);
    ~CTrayIcon();
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    BOOL Add();
    BOOL SetIcon(HICON icon);
    // An empty tip for NULL or ""; a longer one is cut to 63 characters.
    BOOL SetIconAndTip(HICON icon, const char* tip);
    // Modify, else add: the icon comes back after the notification area was rebuilt.
    BOOL Show();

    HICON Icon() const { return m_rec.hIcon; }
    const char* Tip() const { return m_rec.szTip; }
    const STrayIconRecord& Record() const { return m_rec; }

    // The shell's call (tests count and answer it).
    typedef BOOL (*NotifyFn)(DWORD message, STrayIconRecord* record);
    static NotifyFn s_pfnNotify;

private:
    BOOL Call(DWORD message);
    void SetTip(const char* tip);

    STrayIconRecord m_rec;
};
