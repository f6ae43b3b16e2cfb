// The main window: the contact list as a tree of groups and contacts with
// their presence, the tool column, the main-menu and status buttons, the
// system-message label and the connection text. It is the contact list's
// view and the transaction manager's host, owns the user's presence
// (connecting, reconnecting, away) and runs the orderly exit.
#pragma once

#include <afxwin.h>
#include <afxcmn.h>

#include <list>
#include <memory>

// Before the toolkit, whose headers spell some of these numbers as macros.
#include "messages/window_messages.h"

#include "base_dialog.h"
#include "contacts/contact_list_view.h"
#include "main/copydata_queries.h"
#include "main/main_dialog_ids.h"
#include "main/toolbar_buttons.h"
#include "manager/incoming_item.h"
#include "skin_controls.h"
#include "tip_static.h"
#include "windows/window_context.h"
#include "wizard/account_window.h"

class CAnimIcon;
class CConversationWindows;
class CHotKeyTable;
class CMainTrayHost;
class CTrayWnd;
class DynamicUserInfo;
struct STimerNode;

// One pending event: a contact with unread items, the system-message
// label (item 1) or the connecting animation (item 0, uid 0).
struct SPendingEvent {
    CAnimIcon* anim;  // shared by the entries of one icon id; NULL when it did not load
    HTREEITEM item;
    UINT iconId;
    DWORD uid;
};

const HTREEITEM kPendingLabel = (HTREEITEM)1;

class CMainDlg : public CBaseDialog,
                 public SContactListView,
                 public IManagerHost,
                 public IToolbarOwner,
                 public IAccountWindow {
public:
    enum { IDD = IDD_MAIN_WINDOW };
    enum {
        TIMER_EXIT_WAIT = 1,
        TIMER_TRAY = 2,
        TIMER_RECONNECT = 4,
        TIMER_AUTO_AWAY = 6,
        TIMER_AWAY_RESTORE = 7,
    };
    enum { kConnectingIcon = 243, kExitTicks = 10, kEndSessionWait = 1200 };
    enum { IMAGE_GROUP_CLOSED = 0, IMAGE_GROUP_OPEN = 5 };
    // The history commands of the menus (a contact's: 32795 and its alias 32827).
    enum { kCommandHistory = 32795, kCommandHistoryOfContact = 32827, kCommandHistoryAll = 32799,
           kCommandOutboxAll = 32812, kCommandOutbox = 32836, kCommandOutboxOfContact = 32828 };
    static const UINT kToolIds[7];     // the tool column, top to bottom
    static const UINT kTreeIcons[6];

    explicit CMainDlg(const SWindowContext& context);
    ~CMainDlg() override;

    // ---- SContactListView
    HTREEITEM AddContact(LPCSTR name, LPCSTR group, int image, DWORD uid) override;
    int GetViewMode() override { return m_nViewMode; }
    void RemoveContact(DWORD uid, LPCSTR group, BOOL dropEvents) override;
    void SelectContact(LPCSTR group, DWORD uid) override;
    void SetContactText(LPCSTR text, LPCSTR group, DWORD uid) override;
    HTREEITEM MoveContact(DWORD uid, LPCSTR newGroup, LPCSTR oldGroup) override;
    void UpdateStatus(DWORD uid, BYTE status, LPCSTR group) override;
    HTREEITEM AddGroup(LPCSTR name) override;
    void RemoveGroup(LPCSTR name) override;
    void ExpandGroup(LPCSTR name) override;
    void RenameGroup(LPCSTR newName, LPCSTR oldName) override;
    void RemoveAll() override;
    void CloseUserInfo(DWORD uid) override;
    void ClearEventIcon(DWORD uid, WORD kind) override;
    void ShowEventIcon(WORD kind, DWORD uid, LPCSTR group) override;

    // ---- IManagerHost
    BOOL IsExiting() override { return m_bExitStarted; }
    void OnConnected(BYTE status) override;
    void OnConnectionLost(DWORD reason) override { OnConnectFailed(reason); }
    void ShowMainWindow() override;

    // ---- IToolbarOwner
    void SetViewMode(int mode) override;
    void ShowToolColumn(BOOL show) override;

    // ---- IAccountWindow: the caption and the tree of the account now active
    void ShowAccount(DWORD uid) override;

    // ---- the window's own operations
    void SetStatusText(LPCSTR text);
    void SetViewToggle(BOOL onlineOnly) { m_viewToggle.SetState(onlineOnly); }
    BOOL CheckListedByPeer(DWORD uid);
    // A contact opened by the user (double click, Enter): his next waiting
    // text, else his message window.
    void OpenContact(DWORD uid);
    // The conference creation window (tool button, main menu).
    void ShowNewConferenceWindow();
    // A click on the system-message label: the oldest waiting system text
    // in an incoming window, unless one is open.
    void OpenNextSystemMessage();
    CConversationWindows* Conversations() const { return m_pConversations.get(); }
    static void GetEventKindName(int kind, CString& out);
    static int IconForEventKind(int kind);
    static int EventKindForIcon(int iconId);
    // The image of a presence status; anything outside 1-4 shows away.
    static int ImageOfStatus(int status);
    void GetFirstPendingEvent(DWORD* uid, int* kind) const;
    void RemovePendingByIcon(UINT iconId);
    void ClearPendingEvents();
    const std::list<SPendingEvent>& PendingEvents() const { return m_Pending; }
    BOOL BlinkTickerRuns() const { return m_bTicker; }
    UINT BlinkStep() const { return m_nBlinkStep; }
    BOOL IsTopMost() const { return m_bTopMost; }
    // The about box, modally; when it is open already it comes to the front.
    void RunAboutBox();
    HWND AboutBox() const { return m_pAbout ? m_pAbout->GetSafeHwnd() : NULL; }

    // ---- presence, timers and the exit
    void SetStatus(int status);
    void ReconnectNow(int status);
    void OnConnectFailed(DWORD reason);
    void GoOffline();
    void Disconnect();
    void LogOff();
    void StartAwayTimers();
    static int ReadLastStatus();
    void ShowStatus(BYTE status, BOOL withTray);
    void RefreshStatusDisplay();
    // GetTickCount of the user's last input: the hook module's, else the system's.
    DWORD LastInputTick() const;
    BOOL HookLoaded() const { return m_pHookObj != NULL; }
    BYTE OwnStatus() const { return m_ctx.status ? *m_ctx.status : 2; }
    static DWORD ExitTicks() { return s_nExitTicks; }

    // ---- the menus (main_commands.cpp, main_context_menu.cpp)
    // The main-menu and status buttons' menus, under their buttons.
    void ShowMainMenu();
    void ShowStatusMenu();
    // The tree's context menu at point (screen; -1, -1 from the keyboard).
    void ShowContextMenu(CPoint point);
    // The popup item gets with its run-time items; root is the loaded menu
    // 228 that holds it (destroy it after use). NULL when item gets none.
    HMENU BuildContextMenu(HTREEITEM item, HMENU* root);
    // Where a button's menu opens: left + 3 while widest fits in the work
    // area, else leftwards from right - 3 (flags get TPM_RIGHTALIGN).
    static CPoint MenuPosition(const CRect& button, const CRect& work, LPCSTR widest, UINT* flags);
    // Every menu is tracked through here (tests read the menu instead).
    typedef BOOL (*TrackMenuFn)(HMENU menu, UINT flags, int x, int y, HWND owner);
    static TrackMenuFn s_pfnTrackMenu;
    // The shell's "open" of a folder or address; above 32: done.
    typedef INT_PTR (*ShellOpenFn)(HWND owner, LPCSTR file);
    static ShellOpenFn s_pfnShellOpen;

    // The add-contact dialog's notice: the window owns record from here. Only
    // records posted this way are taken (and freed) by WM_CONTACT_ADDED; the
    // number alone, from anywhere else, is ignored. FALSE (record freed)
    // when it could not be posted.
    static BOOL PostContactAdded(HWND main, DWORD uid, DynamicUserInfo* record);

    // Message boxes go through here (tests record them).
    typedef int (*MessageBoxFn)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
    static MessageBoxFn s_pfnMessageBox;

    // Members in the order of the window's parts.
    CMainMenuButton m_mainMenu;
    CStatusButton m_status;
    CTipStatic m_label;
    SkinStatic m_connectionText;
    SkinStatic m_frames[7];
    CArchiveButton m_archive;
    CFileTransferButton m_fileTransfer;
    CConferenceButton m_conference;
    CHistoryButton m_history;
    CSearchButton m_search;
    CMultimediaChatButton m_multimedia;
    CVoiceChatButton m_voice;
    CViewToggleButton m_viewToggle;
    CToolColumnButton m_columnToggle;
    SkinTreeCtrl m_tree;
    BOOL m_bExitStarted;
    int m_nViewMode;
    std::list<SPendingEvent> m_Pending;
    BOOL m_bEditingLabel;
    BOOL m_bTreeFocus;
    HTREEITEM m_hDragItem;
    BOOL m_bLaidOut;
    HMODULE m_hHook;
    const DWORD* m_pHookObj;
    HICON m_hIcon;

    // ---- the tray and the global hot keys (main_tray.cpp)
    CTrayWnd* Tray() const { return m_pTray; }
    CHotKeyTable* HotKeys() const { return m_pHotKeys; }
    // "TaskbarCreated": the notification area was made anew.
    static UINT s_nTaskbarRestart;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL InitMinTrackSize() override { return FALSE; }

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg void OnDestroy();
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnClose();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnEndSession(BOOL bEnding);
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint pos);
    afx_msg LRESULT OnMainExit(WPARAM, LPARAM);
    afx_msg LRESULT OnMainExitReady(WPARAM, LPARAM);
    afx_msg LRESULT OnMainBlink(WPARAM, LPARAM);
    afx_msg LRESULT OnContactCameOnline(WPARAM, LPARAM);
    afx_msg LRESULT OnContactAdded(WPARAM, LPARAM);
    afx_msg LRESULT OnCopyDataQuery(WPARAM, LPARAM);
    afx_msg void OnHotKey(UINT id, UINT modifiers, UINT vk);
    afx_msg LRESULT OnTaskbarRestart(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void Construct();
    void LoadContacts();
    void LoadHook();
    // The history tool button and the history commands; FALSE for others.
    BOOL OpenHistory(UINT id, UINT code, LPARAM control);
    // The menus' commands and the menu buttons' clicks; FALSE for others.
    BOOL OnMenuCommand(UINT id, UINT code, LPARAM control);
    BOOL OnContactCommand(UINT id);
    void EditNewGroupLabel();
    void EditSelectedLabel();
    // The caption: the own UID in decimal.
    void ShowCaption();
    void FullLayout();
    void ResizeLayout(int cx, int cy);
    void StoreVisibility(int state);
    void SetTopMost(BOOL on);
    void PostToEventWnd(LPARAM connected);
    HTREEITEM GroupOfItem(HTREEITEM item) const;
    void SetPendingItem(DWORD uid, HTREEITEM item);
    void ForgetItem(HTREEITEM item);
    BOOL RemoveFirstPending(DWORD uid);
    void PendingChanged(BOOL wasEmpty);
    void StopTicker();
    // The entry leaves the list; its animation goes unless another entry uses it.
    std::list<SPendingEvent>::iterator ErasePending(std::list<SPendingEvent>::iterator it);
    void DrawFrame(HDC dc, int x, int y, HICON frame, int cx, int cy, int image);
    void EndDrag(BOOL restoreSelection);
    void OnEndLabelEdit(NMTVDISPINFOA* info);
    void OnBeginDrag(NMTREEVIEWA* nm);
    LRESULT OnTreeCustomDraw(NMTVCUSTOMDRAW* cd);
    static void CALLBACK BlinkTick(STimerNode* node);
    int ShowBox(LPCSTR text, LPCSTR caption, UINT type);

    friend class CMainTrayHost;
    void RegisterHotKeys();
    void CreateTray();
    // Stores the tray's position, unregisters the hot keys, destroys both.
    void DestroyTray();
    void ShowTrayStatus(BYTE status);
    void ShowTrayFrame(HICON frame);
    void ShowTrayIcon();
    void DisableTray();
    void HideToTray();
    void OpenPendingFromTray(DWORD uid, int kind);
    void OpenSystemMessageFromTray();
    CTrayWnd* m_pTray;
    CMainTrayHost* m_pTrayHost;
    CHotKeyTable* m_pHotKeys;

    SWindowContext m_ctx;
    std::unique_ptr<CConversationWindows> m_pConversations;
    BOOL m_bTicker;
    UINT m_nBlinkStep;
    HIMAGELIST m_hTreeImages;  // fetched at the first blink
    BOOL m_bColumnShown;
    BOOL m_bTopMost;
    CSize m_szClient;      // the client size the controls are laid out for
    CSize m_szMinClient;   // the initial client size
    CImageList* m_pDragImage;
    CCopyDataQueries m_copyData;
    CWnd* m_pAbout = NULL;  // the about box while it runs
    static DWORD s_nExitTicks;
};
