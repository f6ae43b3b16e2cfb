// CTrayWnd: the hidden window that owns the notification icon and takes its
// mouse messages: a left click opens the oldest waiting item or brings the
// main window back, a right click offers restore, minimise, the status and
// exit. It reaches the main window only through ITrayHost.
#pragma once

#include <afxwin.h>

#include <memory>

#include "messages/window_messages.h"

class CTrayIcon;

class ITrayHost {
public:
    virtual ~ITrayHost() = default;
    // 0 hidden in the tray, 1 shown, 2 minimised.
    virtual int VisibilityState() = 0;
    // The oldest pending event: kind -1 when there is none (uid untouched).
    virtual void GetFirstPendingEvent(DWORD* uid, int* kind) = 0;
    // Opens what waits for uid, as a left click on the icon asks.
    virtual void OpenPending(DWORD uid, int kind) = 0;
    // SW_SHOWNORMAL, the foreground, state 1.
    virtual void ShowNormal() = 0;
    // The menu's restore (SW_RESTORE, or SW_SHOW from hidden) and minimise.
    virtual void Restore() = 0;
    virtual void Minimize() = 0;
    virtual void SetStatus(int status) = 0;
    virtual void PostExit() = 0;
    virtual void PostClose() = 0;
};

class CTrayWnd : public CWnd {
public:
    enum { kIconId = 101, kSize = 32 };
    static const char kClassName[];
    static const char kTitle[];
    static const char kFirstTip[];

    explicit CTrayWnd(ITrayHost* host);
    ~CTrayWnd() override;

    // Registers the class, makes the hidden top-most tool window at (x, y)
    // and adds the icon. TRUE whenever the window exists: an icon the shell
    // refuses now comes with the next Show.
    BOOL Create(int x, int y, HICON icon);
    void SetTrayIcon(HICON icon);
    void SetIconAndTip(HICON icon, const char* tip);
    // The icon again (modify, else add).
    BOOL Show();
    // The left click's action; also the main window's hot key.
    void Activate();
    // The right click's menu at the cursor.
    void ShowMenu();
    CTrayIcon* Icon() const { return m_pIcon.get(); }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnClose();
    afx_msg void OnWindowPosChanged(WINDOWPOS* pos);
    afx_msg LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    ITrayHost* m_pHost;
    std::unique_ptr<CTrayIcon> m_pIcon;
    HICON m_hFirstIcon;
};
