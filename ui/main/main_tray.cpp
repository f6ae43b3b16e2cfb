// The main window's tray icon and global hot keys: the tray window's host,
// the status and blink frames on the icon, the hot-key table's keys.
#include "main/main_dialog.h"

#include <tessel.h>

#include "contacts/contact_history.h"
#include "contacts/contact_list.h"
#include "main/hot_key_table.h"
#include "main/tray_icon.h"
#include "main/tray_wnd.h"
#include "manager/transaction_manager.h"
#include "message/conversation_windows.h"
#include "message/message_wnd.h"
#include "windows/wnd_manager.h"
#include "transaction/transaction.h"

#include <stdio.h>

namespace {

const char kMainWindowKey[] = "Window\\MainWindow";
const char kTrayKey[] = "Window\\TrayWnd";
const DWORD CU = REGROOT_PRODUCT_CU;
const UINT kFirstContactUid = 10000;  // below: the system's senders
enum { kComposeTemplate = 161 };

// The position is kept as an unsigned long, so a left edge of -5 is stored as 4294967291 and the
// cast through long turns it back into -5. A missing, negative or too large value gives 20, which
// keeps the window's corner on the primary screen. With a limit of 1920, 1920 is still accepted
// and 1921 becomes 20.
int TrayCoordinate(const char* name, int limit) {
    unsigned long v = 0;
    if (!ReadKey(kTrayKey, name, v, CU)) return 20;
    int value = (int)(long)v;
    return value < 0 || value > limit ? 20 : value;
}

}  // namespace

// The shell broadcasts this registered message when it creates the taskbar anew. Its number is
// known only at run time, so it is a variable and not a constant.
UINT CMainDlg::s_nTaskbarRestart = ::RegisterWindowMessageA("TaskbarCreated");

// The tray window's view of the main window.
class CMainTrayHost : public ITrayHost {
public:
    // The host keeps a plain pointer, so the main window must outlive it. CreateTray makes the
    // host and DestroyTray deletes it.
    explicit CMainTrayHost(CMainDlg* main) : m_main(main) {}

    // The state is read from the window's user data. The code here stores 0 after hiding, 1 after
    // showing and 2 after minimising.
    int VisibilityState() override { return (int)::GetWindowLongA(m_main->m_hWnd, GWL_USERDATA); }
    void GetFirstPendingEvent(DWORD* uid, int* kind) override { m_main->GetFirstPendingEvent(uid, kind); }
    void OpenPending(DWORD uid, int kind) override { m_main->OpenPendingFromTray(uid, kind); }
    void ShowNormal() override {
        m_main->ShowWindow(SW_SHOWNORMAL);
        m_main->SetForegroundWindow();
        m_main->StoreVisibility(1);
    }
    void Restore() override {
        // A hidden window (state 0) comes back with SW_SHOW in the size it had, while a minimised
        // one needs SW_RESTORE. The state has to be read before StoreVisibility(1) replaces it.
        m_main->ShowWindow(VisibilityState() != 0 ? SW_RESTORE : SW_SHOW);
        m_main->SetForegroundWindow();
        m_main->StoreVisibility(1);
    }
    void Minimize() override {
        m_main->ShowWindow(SW_MINIMIZE);
        m_main->StoreVisibility(2);
    }
    void SetStatus(int status) override { m_main->SetStatus(status); }
    // Posted, so the call returns at once and the main window acts on it from its message queue,
    // not inside the tray window's call.
    void PostExit() override { m_main->PostMessage(WM_MAIN_EXIT, 0, 0); }
    void PostClose() override { m_main->PostMessage(WM_CLOSE, 0, 0); }

private:
    CMainDlg* m_main;
};

// The table made here lives until DestroyTray, which unregisters the keys and deletes it.
void CMainDlg::RegisterHotKeys() {
    m_pHotKeys = new CHotKeyTable(CHotKeyTable::KIND_HOTKEYS);
    // A key another program holds costs that key only: told in the log.
    FILE* log = m_ctx.log;
    // Set before RegisterAll, so that what registration reports reaches the log. The lambda holds
    // a copy of the FILE pointer, so the log must stay open as long as the table may report.
    m_pHotKeys->SetReport([log](const CString& line) {
        if (log == NULL) return;
        fprintf(log, "\n %s", (LPCSTR)line);
        fflush(log);
    });
    m_pHotKeys->RegisterAll(m_hWnd);
}

// The host comes first because the tray window is constructed with it. If Create fails, m_pTray
// goes back to NULL. The other tray methods test for that, so the main window runs on without a
// tray.
void CMainDlg::CreateTray() {
    m_pTrayHost = new CMainTrayHost(this);
    m_pTray = new CTrayWnd(m_pTrayHost);
    int x = TrayCoordinate("TrayLeft", ::GetSystemMetrics(SM_CXSCREEN));
    int y = TrayCoordinate("TrayTop", ::GetSystemMetrics(SM_CYSCREEN));
    // LR_SHARED leaves the icon to the system, so nobody here destroys it.
    HICON offline = (HICON)::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(348), IMAGE_ICON, 16, 16, LR_SHARED);
    if (!m_pTray->Create(x, y, offline)) {
        delete m_pTray;
        m_pTray = NULL;
    }
}

// The order matters: the hot keys are released while the main window still has its handle, the
// position is read while the tray window exists, and the host goes after the tray that uses it.
// The pointers are cleared, so a second call does nothing.
void CMainDlg::DestroyTray() {
    if (m_pHotKeys) {
        if (m_hWnd) m_pHotKeys->UnregisterAll(m_hWnd);
        delete m_pHotKeys;
        m_pHotKeys = NULL;
    }
    if (m_pTray) {
        if (m_pTray->m_hWnd) {
            CRect r;
            m_pTray->GetWindowRect(&r);
            WriteKey(kTrayKey, "TrayLeft", (unsigned long)r.left, CU);
            WriteKey(kTrayKey, "TrayTop", (unsigned long)r.top, CU);
        }
        delete m_pTray;
        m_pTray = NULL;
    }
    delete m_pTrayHost;
    m_pTrayHost = NULL;
}

// Status 1, 3 and 4 have an icon and a text of their own. Any other value, 2 included, keeps the
// offline pair 348 and 10327 set at the top.
void CMainDlg::ShowTrayStatus(BYTE status) {
    if (m_pTray == NULL) return;
    UINT icon = 348, text = 10327;
    switch (status) {
    case 1: icon = 349; text = 10326; break;
    case 3: icon = 377; text = 10324; break;
    case 4: icon = 376; text = 10325; break;
    default: break;
    }
    HICON h = (HICON)::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(icon), IMAGE_ICON, 16, 16, LR_SHARED);
    CString tip = CString("VTX ") + "is " + GetStrByID(text, NULL);
    m_pTray->SetIconAndTip(h, tip);
}

// A NULL frame is ignored, and the icon keeps the picture it has.
void CMainDlg::ShowTrayFrame(HICON frame) {
    if (m_pTray && frame) m_pTray->SetTrayIcon(frame);
}

void CMainDlg::ShowTrayIcon() {
    if (m_pTray) m_pTray->Show();
}

void CMainDlg::DisableTray() {
    if (m_pTray && m_pTray->m_hWnd) m_pTray->EnableWindow(FALSE);
}

// State 0 is the one for which Restore and the show-main hot key use SW_SHOW.
void CMainDlg::HideToTray() {
    ShowWindow(SW_HIDE);
    StoreVisibility(0);
}

// A new taskbar starts without the icons the old one held, so the icon has to be added again.
LRESULT CMainDlg::OnTaskbarRestart(WPARAM, LPARAM) {
    ShowTrayIcon();
    return 0;
}

// The kind is not used: the first item of the sender's queue decides what opens. Uids below 10000
// go to the system queue, so 9999 is a system sender and 10000 a contact. An unknown contact or an
// empty queue opens nothing.
void CMainDlg::OpenPendingFromTray(DWORD uid, int kind) {
    (void)kind;
    if (uid < kFirstContactUid) {
        OpenSystemMessageFromTray();
        return;
    }
    if (m_ctx.contacts == NULL || m_pConversations == NULL) return;
    ContactListItem* entry = m_ctx.contacts->FindUser(uid);
    CPtrList* pending = entry ? static_cast<CPtrList*>(entry->m_pPending) : NULL;
    if (pending == NULL || pending->IsEmpty()) return;
    STransaction* head = static_cast<STransaction*>(pending->GetHead());
    // The model clears and marks the event again as it hands the items out.
    if (IsTextKind(head->GetCode())) {
        m_pConversations->OpenWaitingTexts(uid);
        // The conversation model opens the texts without handing back a window, so the compose
        // dialog is looked up by its template and uid to bring it to the front. It may not be
        // found.
        CDialog* compose = m_ctx.windows ? m_ctx.windows->FindDialog(kComposeTemplate, uid, 12) : NULL;
        if (compose != NULL) {
            compose->ShowWindow(SW_SHOWNORMAL);
            compose->SetForegroundWindow();
        }
        return;
    }
    // Other kinds open with the windows of their own.
    m_pConversations->OpenNextPendingItem(uid, this);
}

void CMainDlg::OpenSystemMessageFromTray() {
    CTransactionManager* manager = m_ctx.manager;
    if (manager == NULL || m_pConversations == NULL || manager->m_SystemItems.IsEmpty()) return;
    STransaction* head = static_cast<STransaction*>(manager->m_SystemItems.GetHead());
    // The mail item opens with the mail window.
    if (!IsTextKind(head->GetCode())) return;
    // The item leaves the queue before its window opens, so the test at the end sees only what
    // still waits. With two items queued, the first opens and the event icon is shown again for
    // the second.
    manager->m_SystemItems.RemoveHead();
    // The system's entry is the label's (uid 1), whoever sent the message.
    ClearEventIcon(1, head->GetCode());
    CMessageWnd* wnd = m_pConversations->OpenIncoming(head, this);
    if (wnd != NULL) wnd->SetForegroundWindow();
    if (!manager->m_SystemItems.IsEmpty())
        ShowEventIcon(static_cast<STransaction*>(manager->m_SystemItems.GetHead())->GetCode(), 1, NULL);
}

// Hot keys arrive whatever program has the focus, so the cases check the window's state first. The
// view and menu keys work only in state 1; the show key switches between shown and minimised.
void CMainDlg::OnHotKey(UINT id, UINT, UINT) {
    int state = (int)::GetWindowLongA(m_hWnd, GWL_USERDATA);
    switch (id) {
    case HOTKEY_SHOW_MAIN:
        if (state == 1) {
            ShowWindow(SW_MINIMIZE);
            StoreVisibility(2);
        } else {
            // Reached from hidden (0) or minimised (2). SW_SHOW would leave a minimised window
            // minimised, hence SW_SHOWNORMAL for it.
            ShowWindow(state == 0 ? SW_SHOW : SW_SHOWNORMAL);
            StoreVisibility(1);
            SetForegroundWindow();
        }
        return;
    case HOTKEY_VIEW_MODE:
        if (state != 1) return;
        {
            // Any mode other than online-only switches to online-only, and online-only switches to
            // all users. The toggle's picture, the list and the stored VIEW_ONLINE value are set
            // together so that they agree.
            int mode = m_nViewMode == VIEW_ONLINE_ONLY ? VIEW_ALL_USERS : VIEW_ONLINE_ONLY;
            SetViewToggle(mode == VIEW_ONLINE_ONLY);
            SetViewMode(mode);
            WriteKey("", "VIEW_ONLINE", mode == VIEW_ONLINE_ONLY ? 1 : 0, CU);
        }
        return;
    case HOTKEY_ACTIVATE:
        if (m_pTray) m_pTray->Activate();
        return;
    case HOTKEY_MAIN_MENU:
    case HOTKEY_STATUS_MENU:
        // The keys are taken system-wide: they open what their buttons open.
        if (state == 1) {
            UINT button = id == HOTKEY_MAIN_MENU ? IDC_MAIN_MENU_BUTTON : IDC_STATUS_BUTTON;
            // Posts the same WM_COMMAND a click sends, so the menu opens after this handler has
            // returned. If the button does not exist, nothing is posted.
            if (CWnd* b = GetDlgItem(button)) PostMessage(WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)b->m_hWnd);
        }
        return;
    case HOTKEY_CONTEXT_MENU:
        // The tree's context menu, as from the keyboard.
        if (state == 1 && m_tree.m_hWnd) SendMessage(WM_CONTEXTMENU, (WPARAM)m_tree.m_hWnd, MAKELPARAM(-1, -1));
        return;
    default:
        return;
    }
}
