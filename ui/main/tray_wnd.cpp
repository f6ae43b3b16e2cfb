/*
 * Runs a window that is kept hidden and exists to receive the notification icon's mouse messages.
 * Create makes the window, whose WM_CREATE builds the CTrayIcon that Create then adds to the
 * shell. OnTrayNotify turns a left click into Activate and a right click into ShowMenu; the menu's
 * choice comes back as WM_COMMAND to OnCommand, which forwards it to the ITrayHost. The host
 * pointer may be NULL, and each use of it is guarded.
 */
#include "main/tray_wnd.h"

#include "main/main_menu_ids.h"
#include "main/tray_icon.h"
#include "skin_menu.h"

namespace {

// The status items' pictures: online, busy, offline.
const struct {
    UINT command;
    UINT icon;
} kStatusIcons[3] = {{ID_STATUS_ONLINE, 301}, {ID_STATUS_BUSY, 375}, {ID_STATUS_OFFLINE, 302}};

HICON SmallIcon(UINT id) {
    return (HICON)::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, 0);
}

// The popup of the menu that holds command (the status submenu).
HMENU PopupWith(HMENU menu, UINT command) {
    // GetMenuState answers -1 for a command the popup does not hold, so the first popup that has
    // it wins. An invalid menu counts -1 items and the loop never starts.
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i)
        if (HMENU sub = ::GetSubMenu(menu, i))
            if (::GetMenuState(sub, command, MF_BYCOMMAND) != (UINT)-1) return sub;
    return NULL;
}

}  // namespace

const char CTrayWnd::kClassName[] = "VantryMainWindow";
const char CTrayWnd::kTitle[] = "SVantryWindow";
const char CTrayWnd::kFirstTip[] = "VTX";

BEGIN_MESSAGE_MAP(CTrayWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_CLOSE()
    ON_WM_WINDOWPOSCHANGED()
    ON_MESSAGE(WM_TRAY_NOTIFY, OnTrayNotify)
END_MESSAGE_MAP()

CTrayWnd::CTrayWnd(ITrayHost* host) : m_pHost(host), m_hFirstIcon(NULL) {}

CTrayWnd::~CTrayWnd() {
    // The icon goes before the window it reports to.
    m_pIcon.reset();
    if (m_hWnd) DestroyWindow();
}

BOOL CTrayWnd::Create(int x, int y, HICON icon) {
    HINSTANCE instance = AfxGetInstanceHandle();
    WNDCLASSA wc;
    if (!::GetClassInfoA(instance, kClassName, &wc)) {
        memset(&wc, 0, sizeof wc);
        wc.style = CS_DBLCLKS | CS_SAVEBITS | CS_BYTEALIGNWINDOW;
        // Messages reach the message map all the same: MFC subclasses the window while CreateEx
        // makes it.
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursorA(NULL, IDC_ARROW);
        wc.hbrBackground = NULL;
        // No menu name: "TRAY" names no menu resource.
        wc.lpszClassName = kClassName;
        if (!::RegisterClassA(&wc)) return FALSE;
    }
    // Must be set before CreateEx, which sends WM_CREATE before it returns: OnCreate builds the
    // icon from m_hFirstIcon.
    m_hFirstIcon = icon;
    if (!CreateEx(WS_EX_CONTROLPARENT | WS_EX_TOOLWINDOW, kClassName, kTitle, WS_POPUP, x, y, kSize, kSize, NULL, NULL,
                  NULL))
        return FALSE;
    ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
    SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (m_pIcon) {
        m_pIcon->Add();
        m_pIcon->SetIcon(icon);
    }
    ShowWindow(SW_HIDE);
    return TRUE;
}

int CTrayWnd::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    m_pIcon.reset(new CTrayIcon(m_hWnd, kIconId, WM_TRAY_NOTIFY, m_hFirstIcon, kFirstTip));
    return 0;
}

void CTrayWnd::SetTrayIcon(HICON icon) {
    if (m_pIcon) m_pIcon->SetIcon(icon);
}

void CTrayWnd::SetIconAndTip(HICON icon, const char* tip) {
    if (m_pIcon) m_pIcon->SetIconAndTip(icon, tip);
}

BOOL CTrayWnd::Show() { return m_pIcon ? m_pIcon->Show() : FALSE; }

LRESULT CTrayWnd::OnTrayNotify(WPARAM, LPARAM lParam) {
    // A disabled tray (the exit runs) answers nothing.
    if (!IsWindowEnabled()) return 0;
    switch ((UINT)lParam) {
    case WM_LBUTTONUP: Activate(); break;
    case WM_RBUTTONUP: ShowMenu(); break;
    default: break;
    }
    return 0;
}

void CTrayWnd::Activate() {
    if (m_pHost == NULL) return;
    DWORD uid = 0;
    // Preset, so a host that writes nothing reads as nothing pending.
    int kind = -1;
    m_pHost->GetFirstPendingEvent(&uid, &kind);
    // The connecting animation has no kind: nothing waits to be opened.
    if (kind == -1) m_pHost->ShowNormal();
    else m_pHost->OpenPending(uid, kind);
}

void CTrayWnd::ShowMenu() {
    // The loaded menu owns its popups: destroying it takes tray along, so tray is not destroyed on
    // its own.
    HMENU menus = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAIN_MENUS));
    HMENU tray = menus ? ::GetSubMenu(menus, MENU_TRAY) : NULL;
    if (tray == NULL) {
        if (menus) ::DestroyMenu(menus);
        return;
    }
    // Without a host the main window counts as shown: state 1 greys restore, while 0 or 2 greys
    // minimise.
    int state = m_pHost ? m_pHost->VisibilityState() : 1;
    if (state == 1) ::EnableMenuItem(tray, ID_TRAY_RESTORE, MF_BYCOMMAND | MF_DISABLED | MF_GRAYED);
    if (state == 0 || state == 2) ::EnableMenuItem(tray, ID_TRAY_MINIMIZE, MF_BYCOMMAND | MF_DISABLED | MF_GRAYED);
    if (HMENU status = PopupWith(tray, ID_STATUS_ONLINE))
        for (const auto& s : kStatusIcons) SetMenuItemIcon(status, s.command, FALSE, SmallIcon(s.icon));
    POINT at;
    ::GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only while its owner is in front.
    SetForegroundWindow();
    // No TPM_RETURNCMD here: the choice arrives at this window as WM_COMMAND, in OnCommand.
    TrackSkinnedPopupMenu(tray, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, m_hWnd, NULL, FALSE, TRUE);
    // An empty message after the menu, the usual step that lets a notification icon's menu close
    // properly and open again next time.
    PostMessage(WM_NULL, 0, 0);
    ::DestroyMenu(menus);
}

BOOL CTrayWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (m_pHost == NULL) return CWnd::OnCommand(wParam, lParam);
    switch (LOWORD(wParam)) {
    case ID_TRAY_RESTORE: m_pHost->Restore(); return TRUE;
    case ID_TRAY_MINIMIZE: m_pHost->Minimize(); return TRUE;
    case ID_STATUS_ONLINE: m_pHost->SetStatus(1); return TRUE;
    case ID_STATUS_BUSY: m_pHost->SetStatus(4); return TRUE;
    case ID_STATUS_OFFLINE: m_pHost->SetStatus(2); return TRUE;
    case ID_TRAY_EXIT: m_pHost->PostExit(); return TRUE;
    default: return CWnd::OnCommand(wParam, lParam);
    }
}

// CWnd::OnClose is not called, so WM_CLOSE by itself destroys nothing; the host decides.
void CTrayWnd::OnClose() {
    if (m_pHost) m_pHost->PostClose();
}

void CTrayWnd::OnWindowPosChanged(WINDOWPOS* pos) {
    CWnd::OnWindowPosChanged(pos);
    // Hiding sends this message again, but the window is then no longer visible, so the nesting
    // ends after one step.
    if (IsWindowVisible()) ShowWindow(SW_HIDE);
}
