/*
 * Runs the main window: contact tree, tool column, presence, waiting events and the exit.
 * OnInitDialog builds the conversation windows, then links this window to the contact model and
 * the transaction manager; OnDestroy takes those links back. SetStatus passes a wish to the
 * session, and OnConnected or GoOffline writes the result into the context's shared status byte.
 * Waiting events sit in m_Pending, and a ticker posts messages that draw their frames. The exit
 * goes through WM_MAIN_EXIT, a polling timer and WM_MAIN_EXIT_READY, in that order.
 */
#include "main/main_dialog.h"

#include <tessel.h>
#include <quarry_sdb.h>

#include "contacts/contact_list.h"
#include "manager/transaction_manager.h"
#include "message/conversation_windows.h"
#include "messages/window_messages.h"
#include "conference/conference_pages.h"
#include "session/server_session.h"
#include "session/session_messages.h"
#include "timer/timer_service.h"
#include "anim_icon.h"
#include "command_ids.h"
#include "skin_message_box.h"
#include "windows/wnd_manager.h"

#include <algorithm>
#include <set>
#include <vector>

#include "vantryhook.h"

namespace {

const char kMainWindowKey[] = "Window\\MainWindow";
const DWORD CU = REGROOT_PRODUCT_CU;

enum {
    IDS_ALWAYS_ON_TOP = 10305,
    IDS_ABOUT = 415,
    IDS_LABEL_TIP = 10310,
    IDS_CONNECTING = 417,
    IDS_CONNECTION_BROKEN = 683,
    IDS_CANNOT_CONNECT = 110,
    IDS_NEED_128BIT = 181,
    IDS_VTX = 713,
    IDS_ONLINE = 10326,
    IDS_AWAY = 10324,
    IDS_BUSY = 10325,
    IDS_OFFLINE = 10327,
};

// kFrameIds, kFrameBitmaps and m_frames run in parallel: index i is the same frame in each, so an
// entry must be added or moved in both tables together.
const UINT kFrameIds[7] = {IDC_TOOL_FRAME, IDC_BANNER,     IDC_FRAME_AFTER_STATUS, IDC_FRAME_BEFORE_STATUS,
                           IDC_FRAME_LEFT, IDC_FRAME_LINE, IDC_FRAME_RIGHT};
const UINT kFrameBitmaps[7] = {651, 650, 652, 652, 665, 678, 677};

int DefaultMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return ::ShowMessageBox(text, caption, type, owner ? CWnd::FromHandle(owner) : NULL);
}

enum { IDD_CONFERENCE = 439, IDD_USER_INFO = 162 };

// Returns the fallback when the value cannot be read. A caller that must tell a missing value from
// a stored one equal to the fallback passes present.
DWORD ReadDword(const char* path, const char* name, DWORD fallback, BOOL* present = NULL) {
    unsigned long v = 0;
    BOOL ok = ReadKey(path, name, v, CU) != 0;
    if (present) *present = ok;
    return ok ? (DWORD)v : fallback;
}

// Records posted with WM_CONTACT_ADDED and not yet taken (user-interface thread).
std::set<DynamicUserInfo*>& PostedRecords() {
    // Holds addresses only and frees nothing: PostContactAdded puts a record in, and whoever takes
    // it out deletes it.
    static std::set<DynamicUserInfo*> records;
    return records;
}

}  // namespace

// The order is the one on screen: FullLayout puts entry i at height i times the button's height.
const UINT CMainDlg::kToolIds[7] = {IDC_FILE_TRANSFER_BUTTON, IDC_VOICE_CHAT_BUTTON, IDC_MULTIMEDIA_BUTTON,
                                    IDC_ARCHIVE_BUTTON,       IDC_CONFERENCE_BUTTON, IDC_HISTORY_BUTTON,
                                    IDC_SEARCH_BUTTON};
// The position here is the image index in the tree, so the order must agree with the IMAGE_
// constants.
const UINT CMainDlg::kTreeIcons[6] = {676, 301, 302, 375, 378, 675};
CMainDlg::MessageBoxFn CMainDlg::s_pfnMessageBox = &DefaultMessageBox;
// Counts the ticks of TIMER_EXIT_WAIT; OnMainExit sets it back to 0.
DWORD CMainDlg::s_nExitTicks = 0;

BEGIN_MESSAGE_MAP(CMainDlg, CBaseDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_TIMER()
    ON_WM_CLOSE()
    ON_WM_QUERYDRAGICON()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_ENDSESSION()
    ON_WM_CONTEXTMENU()
    ON_MESSAGE(WM_MAIN_EXIT_READY, OnMainExitReady)
    ON_MESSAGE(WM_MAIN_BLINK, OnMainBlink)
    ON_MESSAGE(WM_CONTACT_CAME_ONLINE, OnContactCameOnline)
    ON_MESSAGE(WM_CONTACT_ADDED, OnContactAdded)
    ON_MESSAGE(WM_MAIN_EXIT, OnMainExit)
    ON_MESSAGE(WM_COPYDATA, OnCopyDataQuery)
    ON_WM_HOTKEY()
    ON_REGISTERED_MESSAGE(s_nTaskbarRestart, OnTaskbarRestart)
END_MESSAGE_MAP()

CMainDlg::CMainDlg(const SWindowContext& context) : CBaseDialog(IDD, NULL), m_ctx(context) { Construct(); }

void CMainDlg::Construct() {
    // No window exists yet, so this sets only members; what needs a window waits for OnInitDialog.
    m_bExitStarted = FALSE;
    m_nViewMode = VIEW_ALL_USERS;
    m_bEditingLabel = FALSE;
    m_bTreeFocus = FALSE;
    m_hDragItem = NULL;
    m_bLaidOut = FALSE;
    m_hHook = NULL;
    m_pHookObj = NULL;
    m_bTicker = FALSE;
    m_nBlinkStep = 0;
    m_hTreeImages = NULL;
    m_bColumnShown = TRUE;
    m_bTopMost = FALSE;
    m_pDragImage = NULL;
    m_pTray = NULL;
    m_pTrayHost = NULL;
    m_pHotKeys = NULL;
    // The caption's pin: always on top.
    m_bHasCustomButton = TRUE;
    // Without an application object the icon comes straight from the resource module.
    m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(128) : ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(128));
    for (int i = 0; i < 7; ++i) m_frames[i].SetSkinBitmaps(kFrameBitmaps[i], 0);
    m_viewToggle.SetOwnerWindow(this);
    m_columnToggle.SetOwnerWindow(this);
    LoadHook();
}

// Loads the module that records the last user input. Its export is a table of DWORDs: [0] the
// start function, [1] an optional stop function, [2] the address of the tick of the last input.
// Addresses kept in DWORDs tie this to a 32-bit process. On failure m_pHookObj stays NULL and
// LastInputTick asks the system instead.
void CMainDlg::LoadHook() {
    // By the full path of the program's folder: a module of that name
    // anywhere else on the search path must not run.
    CString folder = m_ctx.hookFolder;
    if (folder.IsEmpty()) {
        char path[MAX_PATH] = {0};
        DWORD n = ::GetModuleFileNameA(NULL, path, MAX_PATH);
        // A result of MAX_PATH or more means the path was cut, and a cut path would name the wrong
        // folder.
        if (n == 0 || n >= MAX_PATH) return;
        char* slash = strrchr(path, '\\');
        if (slash == NULL) return;
        // Cuts behind the last backslash and keeps it: "C:\App\x.exe" becomes "C:\App\".
        slash[1] = '\0';
        folder = path;
    }
    if (folder.Right(1) != "\\" && folder.Right(1) != "/") folder += "\\";
    // The full path with this flag also makes the module's own dependencies be looked for first in
    // its folder.
    m_hHook = ::LoadLibraryExA(folder + VANTRY_HOOK_DLL, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (m_hHook == NULL) return;
    m_pHookObj = (const DWORD*)::GetProcAddress(m_hHook, VANTRY_HOOK_EXPORT);
    // A table without the start function or the tick's address is of no use, so the module is
    // unloaded again.
    if (m_pHookObj == NULL || m_pHookObj[0] == 0 || m_pHookObj[2] == 0) {
        m_pHookObj = NULL;
        ::FreeLibrary(m_hHook);
        m_hHook = NULL;
        return;
    }
    ((VantryHookEntry)m_pHookObj[0])();
}

CMainDlg::~CMainDlg() {
    // The tray and the ticker go first, as the ticker's callback holds a pointer to this object.
    // ErasePending then frees the animations.
    DestroyTray();
    StopTicker();
    while (!m_Pending.empty()) ErasePending(m_Pending.begin());
    if (m_hHook != NULL) {
        // The stop function lies inside the module, so it has to run before FreeLibrary.
        if (m_pHookObj && m_pHookObj[1]) ((VantryHookEntry)m_pHookObj[1])();
        ::FreeLibrary(m_hHook);
        m_hHook = NULL;
        m_pHookObj = NULL;
    }
    m_Pending.clear();
    if (m_pDragImage) delete m_pDragImage;
}

DWORD CMainDlg::LastInputTick() const {
    // The value is written outside this code's view; volatile makes each call read memory again.
    if (m_pHookObj != NULL) return *(volatile const DWORD*)m_pHookObj[2];
    LASTINPUTINFO info = {sizeof(info), 0};
    // If the system gives no answer, the present moment counts as the last input, so the idle time
    // is about 0 and nobody is set to away.
    return ::GetLastInputInfo(&info) ? info.dwTime : ::GetTickCount();
}

int CMainDlg::ShowBox(LPCSTR text, LPCSTR caption, UINT type) {
    // A NULL pointer in s_pfnMessageBox falls back to the program's own box.
    return (s_pfnMessageBox ? s_pfnMessageBox : &DefaultMessageBox)(m_hWnd, text, caption, type);
}

void CMainDlg::DoDataExchange(CDataExchange* pDX) {
    CBaseDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MAIN_MENU_BUTTON, m_mainMenu);
    DDX_Control(pDX, IDC_STATUS_BUTTON, m_status);
    DDX_Control(pDX, IDC_SYSTEM_LABEL, m_label);
    DDX_Control(pDX, IDC_CONNECTION_TEXT, m_connectionText);
    for (int i = 0; i < 7; ++i) DDX_Control(pDX, kFrameIds[i], m_frames[i]);
    DDX_Control(pDX, IDC_ARCHIVE_BUTTON, m_archive);
    DDX_Control(pDX, IDC_FILE_TRANSFER_BUTTON, m_fileTransfer);
    DDX_Control(pDX, IDC_CONFERENCE_BUTTON, m_conference);
    DDX_Control(pDX, IDC_HISTORY_BUTTON, m_history);
    DDX_Control(pDX, IDC_SEARCH_BUTTON, m_search);
    DDX_Control(pDX, IDC_MULTIMEDIA_BUTTON, m_multimedia);
    DDX_Control(pDX, IDC_VOICE_CHAT_BUTTON, m_voice);
    DDX_Control(pDX, IDC_VIEW_TOGGLE, m_viewToggle);
    DDX_Control(pDX, IDC_TOOL_COLUMN_TOGGLE, m_columnToggle);
    DDX_Control(pDX, IDC_CONTACT_TREE, m_tree);
}

BOOL CMainDlg::OnInitDialog() {
    CToolbarButton* buttons[11] = {&m_archive, &m_fileTransfer, &m_conference, &m_history,    &m_search,  &m_multimedia,
                                   &m_voice,   &m_viewToggle,   &m_columnToggle, &m_mainMenu, &m_status};
    // The buttons are set up in two halves around the base's OnInitDialog, which in MFC runs
    // DoDataExchange: InitFirst before the objects are attached to their controls, InitSecond
    // afterwards.
    for (CToolbarButton* b : buttons) b->InitFirst();
    // The windows the window manager makes get this window's context,
    // unless the program gave it its own.
    if (m_ctx.windows && !m_ctx.windows->m_WindowContext) {
        // Captured by value, so the function stays usable after this dialog is gone.
        const SWindowContext ctx = m_ctx;
        m_ctx.windows->m_WindowContext = [ctx] { return ctx; };
    }
    CBaseDialog::OnInitDialog();
    for (CToolbarButton* b : buttons) b->InitSecond();

    if (!m_tree.SetImageList(kTreeIcons, 16, 20, 6)) {
        // A FALSE would not stop the dialog: say so and end in order.
        ShowBox("The contact list's pictures could not be loaded.", GetStrByID(IDS_VTX, NULL), MB_OK | MB_ICONERROR);
        // The early return leaves m_pConversations empty, which is why the commands that use it
        // test it first.
        PostMessage(WM_MAIN_EXIT, 0, 0);
        return TRUE;
    }

    if (m_ctx.contacts) {
        SMessageWindowServices services;
        services.context = m_ctx;
        services.history = m_ctx.contacts;
        // The application's status outlives this window; the windows may too.
        BYTE* status = m_ctx.status;
        // 2 is the offline status, used when the context has no status byte.
        services.ownStatus = [status]() { return status ? *status : (BYTE)2; };
        m_pConversations.reset(new CConversationWindows(services));
        // The model only borrows the pointer; m_pConversations remains the owner and OnDestroy
        // takes the pointer back.
        m_ctx.contacts->SetConversationWindows(m_pConversations.get());
        SConferenceServices extras;
        extras.mainWnd = m_hWnd;
        // The functions below hold this bare pointer, so they are valid only until OnDestroy
        // replaces the extras with empty ones.
        CConversationWindows* conversations = m_pConversations.get();
        extras.showMessageWindow = [conversations](DWORD uid, int show) { return conversations->ShowMessageWindow(uid, show); };
        extras.showFileTransfer = [conversations](DWORD uid) { return conversations->ShowFileTransfer(uid); };
        extras.openContactWindow = [conversations](DWORD uid, WORD kind) { conversations->OpenContactWindow(uid, kind); };
        CWndManager* windows = m_ctx.windows;
        if (windows) extras.showUserInfo = [windows](DWORD uid) { windows->ShowUserInfo(uid, 0); };
        SetConferenceExtras(extras);
    }

    BOOL topLock = ReadDword(kMainWindowKey, "TopLock", 0) != 0;
    if (CMenu* menu = GetSystemMenu(FALSE)) {
        // The check mark starts from the stored value. Later changes are made in OnSysCommand,
        // since SetTopMost does not touch the menu.
        menu->AppendMenu(MF_STRING | (topLock ? MF_CHECKED : MF_UNCHECKED), kCmdTopLock,
                         GetStrByID(IDS_ALWAYS_ON_TOP, NULL));
        CString about = GetStrByID(IDS_ABOUT, NULL);
        if (!about.IsEmpty()) {
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, kCmdAbout, about);
        }
    }

    if (m_hIcon != NULL) {
        SetDialogIcon(m_hIcon, TRUE);
        SetDialogIcon(m_hIcon, FALSE);
    }
    m_label.SetTooltip(GetStrByID(IDS_LABEL_TIP, NULL));

    ShowCaption();

    FullLayout();
    // FullLayout has placed the controls for a shown column; hiding it afterwards shifts them to
    // the left.
    if (!m_columnToggle.ColumnShown()) ShowToolColumn(FALSE);

    // The window exists: the model and the manager may reach it now.
    if (m_ctx.contacts) {
        // The window handles come before the contacts, because Load fills the tree through this
        // dialog.
        m_ctx.contacts->SetWindows(m_hWnd, m_ctx.eventWnd, m_tree.m_hWnd);
        LoadContacts();
    }
    // Comes after the contacts are loaded: ShowEventIcon looks in the tree for the sender's item.
    if (m_ctx.manager) m_ctx.manager->SetHost(this);

    m_mainMenu.SendMessage(BM_SETIMAGE, IMAGE_ICON,
                           (LPARAM)::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(548), IMAGE_ICON, 16, 16, 0));
    SetTimer(TIMER_TRAY, 1000, NULL);
    m_bExitStarted = FALSE;
    RegisterHotKeys();
    CreateTray();

    SetViewToggle(FALSE);
    RefreshStatusDisplay();

    // ALWAYS_AUTO_ONLINE counts as set when it is missing, so a first start connects. AUTO_ONLINE
    // is what the last exit stored: 1 if the program was online then.
    if (ReadDword("", "ALWAYS_AUTO_ONLINE", 1) != 0 || ReadDword("", "AUTO_ONLINE", 0) != 0)
        ReconnectNow(ReadLastStatus());

    SetTopMost(topLock);

    // 0 is hidden in the tray, 1 shown, 2 minimized; another stored value is taken as 1. The
    // window's user data carries the state until OnDestroy writes it back.
    int state = (int)ReadDword(kMainWindowKey, "IsMinimized", 1);
    if (state < 0 || state > 2) state = 1;
    ::SetWindowLongA(m_hWnd, GWL_USERDATA, state);
    if (state == 2) ShowWindow(SW_MINIMIZE);
    // The dialog shows itself once this returns: hidden in the tray just after.
    if (state == 0) PostMessage(WM_CLOSE, 0, 0);
    return TRUE;
}

// ---------------------------------------------------------------- layout

void CMainDlg::FullLayout() {
    // Places the controls from the bitmap sizes. With a client of 200 x 400 and a status bitmap 20
    // high, yA is 362 and yB is 382. Seven tool buttons of 36 fill 0 to 252, a column toggle of 20
    // sits at 342, and the tool frame takes the 90 pixels between.
    CRect client;
    GetClientRect(&client);
    int W = client.Width(), H = client.Height();
    // A bitmap that did not load may report 0; the lower bound of 1 keeps the rows from vanishing.
    int tw = std::max(m_archive.m_nBitmapWidth, 1), th = std::max(m_archive.m_nBitmapHeight, 1);
    int colH = std::max(m_columnToggle.m_nBitmapHeight, 1);
    int rowA = std::max(m_status.m_nBitmapHeight, 1), rowB = 18;
    int yA = H - rowA - rowB, yB = H - rowB;
    // A control missing from the template is skipped, and a negative size in a small window
    // becomes 0.
    auto place = [this](UINT id, int x, int y, int w, int h) {
        if (CWnd* c = GetDlgItem(id)) c->SetWindowPos(NULL, x, y, std::max(w, 0), std::max(h, 0), SWP_NOZORDER | SWP_NOACTIVATE);
    };
    for (int i = 0; i < 7; ++i) place(kToolIds[i], 0, i * th, tw, th);
    place(IDC_TOOL_COLUMN_TOGGLE, 0, yA - colH, tw, colH);
    place(IDC_TOOL_FRAME, 0, 7 * th, tw, yA - colH - 7 * th);
    int x0 = m_bColumnShown ? tw : 0;
    int vw = m_viewToggle.m_nBitmapWidth, vh = m_viewToggle.m_nBitmapHeight;
    place(IDC_VIEW_TOGGLE, x0, 0, vw, vh);
    place(IDC_BANNER, x0 + vw, 0, W - x0 - vw, vh);
    place(IDC_CONTACT_TREE, x0, vh, W - x0, yA - vh);
    int sw = m_status.m_nBitmapWidth, mw = m_mainMenu.m_nBitmapWidth;
    // The status button is centred and the frames fill the rest. With W 200, a button of 80 and a
    // menu button of 30, it starts at 60; the frame before it is 52 wide, the one after it 30.
    int sx = (W - sw) / 2;
    place(IDC_FRAME_LEFT, 0, yA, 8, rowA);
    place(IDC_FRAME_BEFORE_STATUS, 8, yA, sx - 8, rowA);
    place(IDC_STATUS_BUTTON, sx, yA, sw, rowA);
    place(IDC_FRAME_AFTER_STATUS, sx + sw, yA, W - mw - sx - sw, rowA);
    place(IDC_MAIN_MENU_BUTTON, W - mw, yA, mw, m_mainMenu.m_nBitmapHeight);
    place(IDC_FRAME_LINE, 0, yB, W - 26, 2);
    place(IDC_CONNECTION_TEXT, 2, yB + 2, W - 30, rowB - 2);
    place(IDC_SYSTEM_LABEL, W - 26, yB, 24, rowB);
    place(IDC_FRAME_RIGHT, W - 2, yB, 2, rowB);
    // The size ResizeLayout measures its next change from. The first layout's size also becomes
    // the smallest one the controls are arranged for.
    m_szClient = CSize(W, H);
    if (!m_bLaidOut) m_szMinClient = m_szClient;
    m_bLaidOut = TRUE;
}

void CMainDlg::OnSize(UINT nType, int cx, int cy) {
    CBaseDialog::OnSize(nType, cx, cy);
    // Size messages arrive before the first layout and also for a minimized window, whose client
    // area is empty; neither may move the controls.
    if (nType == SIZE_MINIMIZED || !m_bLaidOut || m_tree.m_hWnd == NULL) return;
    ResizeLayout(cx, cy);
}

// Moves or stretches the controls by the difference from the last size. Below the smallest size
// they stay as they are and the window clips them.
void CMainDlg::ResizeLayout(int cx, int cy) {
    cx = std::max(cx, (int)m_szMinClient.cx);
    cy = std::max(cy, (int)m_szMinClient.cy);
    int dx = cx - m_szClient.cx, dy = cy - m_szClient.cy;
    if (dx == 0 && dy == 0) return;
    struct Move {
        UINT id;
        CRect r;
    };
    // In the order the controls move when the window gets narrower.
    const UINT order[] = {IDC_TOOL_FRAME,         IDC_BANNER,         IDC_CONTACT_TREE,        IDC_MAIN_MENU_BUTTON,
                          IDC_FRAME_AFTER_STATUS, IDC_STATUS_BUTTON,  IDC_FRAME_BEFORE_STATUS, IDC_TOOL_COLUMN_TOGGLE,
                          IDC_FRAME_LEFT,         IDC_FRAME_LINE,     IDC_FRAME_RIGHT,         IDC_SYSTEM_LABEL,
                          IDC_CONNECTION_TEXT};
    Move moves[13];
    CRect status, menu;
    // A control that is missing keeps an empty rectangle and is skipped again when the moves are
    // applied.
    for (int i = 0; i < 13; ++i) {
        moves[i].id = order[i];
        CWnd* c = GetDlgItem(order[i]);
        if (c) {
            c->GetWindowRect(&moves[i].r);
            ScreenToClient(&moves[i].r);
        }
    }
    // Returns a reference, so the lines below change the entries of moves directly. An id outside
    // order[] would end at the first entry, so a control used below must be listed there.
    auto rect = [&](UINT id) -> CRect& {
        for (Move& m : moves)
            if (m.id == id) return m.r;
        return moves[0].r;
    };
    rect(IDC_TOOL_FRAME).bottom += dy;
    rect(IDC_BANNER).right += dx;
    rect(IDC_CONTACT_TREE).right += dx;
    rect(IDC_CONTACT_TREE).bottom += dy;
    rect(IDC_MAIN_MENU_BUTTON).OffsetRect(dx, dy);
    // The status button is centred anew instead of being shifted by dx. Growing from 200 to 260
    // with a button of 80 puts it at 90 to 170, where it was at 60 to 140.
    CRect& s = rect(IDC_STATUS_BUTTON);
    s.OffsetRect(0, dy);
    int sw = s.Width();
    s.left = (cx - sw) / 2;
    s.right = s.left + sw;
    CRect& f1785 = rect(IDC_FRAME_AFTER_STATUS);
    f1785.OffsetRect(0, dy);
    // Needs the new places of both neighbours, so it follows the moves of the status and menu
    // buttons. In the same example the frame now spans 170 to 230.
    f1785.left = s.right;
    f1785.right = rect(IDC_MAIN_MENU_BUTTON).left;
    CRect& f1786 = rect(IDC_FRAME_BEFORE_STATUS);
    f1786.OffsetRect(0, dy);
    f1786.right = s.left;
    rect(IDC_TOOL_COLUMN_TOGGLE).OffsetRect(0, dy);
    rect(IDC_FRAME_LEFT).OffsetRect(0, dy);
    rect(IDC_FRAME_LINE).OffsetRect(0, dy);
    rect(IDC_FRAME_LINE).right += dx;
    rect(IDC_FRAME_RIGHT).OffsetRect(dx, dy);
    rect(IDC_SYSTEM_LABEL).OffsetRect(dx, dy);
    rect(IDC_CONNECTION_TEXT).OffsetRect(0, dy);
    rect(IDC_CONNECTION_TEXT).right += dx;
    auto apply = [this](const Move& m) {
        if (CWnd* c = GetDlgItem(m.id))
            c->SetWindowPos(NULL, m.r.left, m.r.top, std::max(0, (int)m.r.Width()), std::max(0, (int)m.r.Height()),
                            SWP_NOZORDER | SWP_NOACTIVATE);
    };
    // A growing or equal width applies the list backwards, so the right-hand controls move before
    // the banner and tree spread towards them.
    if (dx < 0)
        for (int i = 0; i < 13; ++i) apply(moves[i]);
    else
        for (int i = 12; i >= 0; --i) apply(moves[i]);
    // The clamped size, not the window's own. With a minimum of 200 and a window of 150, storing
    // 150 would make the next difference 50 too large.
    m_szClient = CSize(cx, cy);
    Invalidate(TRUE);
}

void CMainDlg::ShowToolColumn(BOOL show) {
    // Made exactly TRUE or FALSE, because the next line compares it with the stored flag.
    show = show ? TRUE : FALSE;
    if (show == m_bColumnShown || m_tree.m_hWnd == NULL) {
        // Before the tree exists only the flag is kept; FullLayout reads it when it places the
        // controls.
        m_bColumnShown = show;
        return;
    }
    m_bColumnShown = show;
    for (UINT id : kToolIds)
        if (CWnd* c = GetDlgItem(id)) c->ShowWindow(show ? SW_SHOW : SW_HIDE);
    if (CWnd* c = GetDlgItem(IDC_TOOL_FRAME)) c->ShowWindow(show ? SW_SHOW : SW_HIDE);
    int w = m_archive.m_nBitmapWidth;
    CRect r;
    m_viewToggle.GetWindowRect(&r);
    ScreenToClient(&r);
    m_viewToggle.SetWindowPos(NULL, show ? w : 0, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_tree.GetWindowRect(&r);
    ScreenToClient(&r);
    // The right edge stays and the left one moves. With a column of 40 and a right edge at 200,
    // the tree is 160 wide beside the column and 200 without it.
    m_tree.SetWindowPos(NULL, show ? w : 0, r.top, r.right - (show ? w : 0), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    if (CWnd* banner = GetDlgItem(IDC_BANNER)) {
        banner->GetWindowRect(&r);
        ScreenToClient(&r);
        // The banner starts behind the view toggle, so it is shifted by the column's width and not
        // set to a fixed place. Its right edge stays too.
        int left = r.left + (show ? w : -w);
        banner->SetWindowPos(NULL, left, r.top, r.right - left, r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// ---------------------------------------------------------------- view interface

int CMainDlg::ImageOfStatus(int status) {
    switch (status) {
    case 1: return IMAGE_ONLINE;
    case 2: return IMAGE_OFFLINE;
    case 3: return IMAGE_AWAY;
    case 4: return IMAGE_BUSY;
    // A status without a picture of its own is shown as away.
    default: return IMAGE_AWAY;
    }
}

// Tree handles change whenever an item is inserted again, so the waiting event has to follow to
// the new one. The label's entry has no tree item and is passed over. A uid has at most one entry,
// as ShowEventIcon refuses a second.
void CMainDlg::SetPendingItem(DWORD uid, HTREEITEM item) {
    for (SPendingEvent& e : m_Pending)
        if (e.uid == uid && e.item != kPendingLabel) {
            e.item = item;
            return;
        }
}

// Must run before a tree item is deleted: OnMainBlink would otherwise draw at a handle that no
// longer exists. The event itself stays waiting, with no item.
void CMainDlg::ForgetItem(HTREEITEM item) {
    if (item == NULL) return;
    for (SPendingEvent& e : m_Pending)
        if (e.item == item) e.item = NULL;
}

HTREEITEM CMainDlg::AddContact(LPCSTR name, LPCSTR group, int image, DWORD uid) {
    if (m_tree.m_hWnd == NULL) return NULL;
    // An index outside the six pictures becomes the away picture.
    if (image < 0 || image > 5) image = IMAGE_AWAY;
    HTREEITEM parent = m_tree.FindGroup(group);
    if (parent == NULL) return NULL;
    HTREEITEM item = m_tree.InsertItem(name, image, uid, parent, TVI_LAST);
    // An event may have come before its sender had an item; from here on it blinks at this one.
    if (item != NULL) SetPendingItem(uid, item);
    return item;
}

void CMainDlg::RemoveContact(DWORD uid, LPCSTR group, BOOL dropEvents) {
    // Without dropEvents the event stays in the list and only loses its tree item further down.
    if (dropEvents && !m_Pending.empty()) {
        if (RemoveFirstPending(uid)) {
            if (m_Pending.empty()) StopTicker();
            RefreshStatusDisplay();
        }
    }
    if (m_tree.m_hWnd == NULL) return;
    // The handle is looked up before DeleteItem, while the item can still be found.
    HTREEITEM item = m_tree.FindContact(uid, group);
    ForgetItem(item);
    m_tree.DeleteItem(group, uid);
}

void CMainDlg::SelectContact(LPCSTR group, DWORD uid) {
    if (m_tree.m_hWnd) m_tree.SelectItem(group, uid);
}

void CMainDlg::SetContactText(LPCSTR text, LPCSTR group, DWORD uid) {
    if (m_tree.m_hWnd) m_tree.SetItemText(text, group, uid);
}

// Three outcomes: the item moved and the event follows it; nothing was inserted and the contact is
// in no group, so the old handle is dead and is forgotten; or nothing was inserted but the contact
// is still in the tree, so the event keeps its handle.
HTREEITEM CMainDlg::MoveContact(DWORD uid, LPCSTR newGroup, LPCSTR oldGroup) {
    if (m_tree.m_hWnd == NULL) return NULL;
    HTREEITEM old = m_tree.FindContact(uid, oldGroup);
    HTREEITEM item = m_tree.MoveContact(uid, newGroup, oldGroup);
    if (item != NULL)
        SetPendingItem(uid, item);
    else if (old != NULL && m_tree.FindContactInAnyGroup(uid) == NULL)
        ForgetItem(old);  // deleted, and not inserted again
    return item;
}

void CMainDlg::UpdateStatus(DWORD uid, BYTE status, LPCSTR group) {
    if (m_tree.m_hWnd == NULL) return;
    HTREEITEM item = m_tree.FindContact(uid, group);
    // The event is tied to the item of the group given, in case the contact's item was made anew
    // since.
    if (item != NULL) SetPendingItem(uid, item);
    m_tree.SetContactImage(group, uid, ImageOfStatus(status));
}

HTREEITEM CMainDlg::AddGroup(LPCSTR name) {
    if (m_tree.m_hWnd == NULL) return NULL;
    // Item data 0 is what marks a group; the rest of the code tells groups from contacts by it.
    HTREEITEM item = m_tree.InsertItem(name, IMAGE_GROUP_CLOSED, 0, TVI_ROOT, TVI_LAST);
    if (item != NULL) m_tree.EnsureVisible(item);
    return item;
}

void CMainDlg::RemoveGroup(LPCSTR name) {
    if (!m_Pending.empty() && m_ctx.contacts) {
        CDWordArray members;
        // The members are asked from the model and not from the tree, which may lack the offline
        // ones in the online-only view.
        m_ctx.contacts->GetGroupMembers(name, members);
        BOOL removed = FALSE;
        // The |= calls RemoveFirstPending for each member even after one has been removed.
        for (INT_PTR i = 0; i < members.GetSize(); ++i) removed |= RemoveFirstPending(members[i]);
        if (removed) {
            if (m_Pending.empty()) StopTicker();
            RefreshStatusDisplay();
        }
    }
    if (m_tree.m_hWnd == NULL) return;
    HTREEITEM g = m_tree.FindGroup(name);
    // Members may still have handles in the waiting list, so these are cleared before the group's
    // items go.
    if (g != NULL)
        for (HTREEITEM c = m_tree.GetChildItem(g); c; c = m_tree.GetNextSiblingItem(c)) ForgetItem(c);
    m_tree.DeleteItem(name, 0);
}

void CMainDlg::ExpandGroup(LPCSTR name) {
    if (m_tree.m_hWnd) m_tree.ExpandGroup(name, TRUE);
}

void CMainDlg::RenameGroup(LPCSTR newName, LPCSTR oldName) {
    if (m_tree.m_hWnd) m_tree.SetItemText(newName, oldName, 0);
}

void CMainDlg::RemoveAll() {
    // Comes first, so that no waiting event points to an item the next line deletes.
    ClearPendingEvents();
    if (m_tree.m_hWnd) m_tree.DeleteAllItems();
}

void CMainDlg::CloseUserInfo(DWORD uid) {
    if (m_ctx.windows == NULL) return;
    // Posted, so the dialog closes from its own message and not inside this call.
    if (CDialog* info = m_ctx.windows->FindDialog(IDD_USER_INFO, uid)) info->PostMessage(WM_CLOSE, 0, 0);
}

// ---------------------------------------------------------------- pending events

int CMainDlg::IconForEventKind(int kind) {
    // Kinds 39 and 62 share icon 261. -1 means the kind has no icon, and ShowEventIcon then adds
    // nothing.
    switch (kind) {
    case 12: return 233;
    case 31: return 238;
    case 32: return 235;
    case 33: return 237;
    case 39: return 261;
    case 62: return 261;
    case 43: return 298;
    case 48: return 364;
    case 60: return 467;
    default: return -1;
    }
}

int CMainDlg::EventKindForIcon(int iconId) {
    // The way back is not exact: icon 261 answers 39, also for an event that came as kind 62.
    switch (iconId) {
    case 233: return 12;
    case 238: return 31;
    case 235: return 32;
    case 237: return 33;
    case 261: return 39;
    case 298: return 43;
    case 364: return 48;
    case 467: return 60;
    default: return -1;
    }
}

// Entries with the same icon share one animation, so it is deleted only with its last user. With
// two events of icon 233, erasing the first keeps the animation and erasing the second frees it.
// The iterator passed in is dead afterwards; the next one is returned.
std::list<SPendingEvent>::iterator CMainDlg::ErasePending(std::list<SPendingEvent>::iterator it) {
    CAnimIcon* anim = it->anim;
    UINT icon = it->iconId;
    auto next = m_Pending.erase(it);
    BOOL shared = FALSE;
    for (const SPendingEvent& e : m_Pending)
        if (e.iconId == icon && e.anim == anim) shared = TRUE;
    if (!shared) delete anim;
    return next;
}

// Only posts a message and leaves the drawing to OnMainBlink, which runs when the window's thread
// handles it. Then it writes 200 back into the node's remaining count.
void CALLBACK CMainDlg::BlinkTick(STimerNode* node) {
    CMainDlg* self = (CMainDlg*)node->context;
    if (self->m_hWnd) ::PostMessageA(self->m_hWnd, WM_MAIN_BLINK, 0, 0);
    node->remaining = 200;
}

// May be called when no ticker runs. The step starts again at 0 next time, and the tree's image
// list is fetched anew.
void CMainDlg::StopTicker() {
    if (!m_bTicker) return;
    // The same pair of function and context that AddTimer was given identifies the timer.
    if (m_ctx.timers) m_ctx.timers->RemoveTimer(&CMainDlg::BlinkTick, this);
    m_bTicker = FALSE;
    m_nBlinkStep = 0;
    m_hTreeImages = NULL;
}

void CMainDlg::PendingChanged(BOOL wasEmpty) {
    // Nothing to show without frames: no ticker for animations that did not load.
    BOOL frames = FALSE;
    for (const SPendingEvent& e : m_Pending)
        if (e.anim && e.anim->IsLoaded()) frames = TRUE;
    (void)wasEmpty;
    // Starts the ticker at most once, however many events are added.
    if (frames && !m_bTicker && m_ctx.timers) {
        m_ctx.timers->AddTimer(&CMainDlg::BlinkTick, this);
        m_bTicker = TRUE;
    }
    if (m_Pending.empty()) StopTicker();
}

// Removes the entry but neither stops the ticker nor refreshes the status; the callers do both,
// once after their last removal.
BOOL CMainDlg::RemoveFirstPending(DWORD uid) {
    for (auto it = m_Pending.begin(); it != m_Pending.end(); ++it)
        if (it->uid == uid) {
            // The last frame was drawn straight onto the label, so it has to be repainted to
            // disappear.
            if (it->item == kPendingLabel && m_label.m_hWnd) m_label.Invalidate(TRUE);
            ErasePending(it);
            return TRUE;
        }
    return FALSE;
}

// Adds a waiting event, one per uid: a later event of the same uid is ignored until the first is
// cleared. With a group the event blinks at the contact's item; without one, uid 1 means the
// system label; for other uids the kind is itself the icon's resource id, as with kConnectingIcon
// in ReconnectNow.
void CMainDlg::ShowEventIcon(WORD kind, DWORD uid, LPCSTR group) {
    for (const SPendingEvent& e : m_Pending)
        if (e.uid == uid) return;
    // Kind 99999 (group "Default") does not fit the interface's WORD; no caller sends it.
    CString groupName = group ? group : "";
    SPendingEvent e;
    if (!groupName.IsEmpty()) {
        int icon = IconForEventKind(kind);
        if (icon < 0) return;
        e.iconId = icon;
        // NULL if the contact has no item now; AddContact, MoveContact or UpdateStatus supplies it
        // later through SetPendingItem.
        e.item = m_tree.m_hWnd ? m_tree.FindContact(uid, groupName) : NULL;
    } else if (uid == 1) {
        int icon = IconForEventKind(kind);
        if (icon < 0) return;
        e.iconId = icon;
        e.item = kPendingLabel;
    } else {
        e.iconId = kind;
        e.item = NULL;
    }
    e.uid = uid;
    e.anim = NULL;
    // An animation already loaded for this icon is used again, which is why ErasePending checks
    // for other users.
    for (const SPendingEvent& other : m_Pending)
        if (other.iconId == e.iconId && other.anim) e.anim = other.anim;
    if (e.anim == NULL) {
        e.anim = new CAnimIcon;
        e.anim->LoadFromResource(MAKEINTRESOURCEA(e.iconId), AfxGetResourceHandle());
    }
    BOOL wasEmpty = m_Pending.empty();
    m_Pending.push_back(e);
    PendingChanged(wasEmpty);
}

// Finds the entry by icon and uid together, so kinds 39 and 62 clear each other. An entry made
// from a bare icon id is removed with RemovePendingByIcon instead.
void CMainDlg::ClearEventIcon(DWORD uid, WORD kind) {
    int icon = IconForEventKind(kind);
    for (auto it = m_Pending.begin(); it != m_Pending.end(); ++it)
        if ((int)it->iconId == icon && it->uid == uid) {
            if (uid == 1) {
                if (m_label.m_hWnd) m_label.Invalidate(TRUE);
            } else if (it->item != NULL && it->item != kPendingLabel && m_tree.m_hWnd) {
                CRect r;
                // The frame was drawn over the tree's own picture; repainting the whole row takes
                // it away. This must precede ErasePending, which ends the entry.
                if (m_tree.GetItemRect(it->item, &r, FALSE)) m_tree.InvalidateRect(&r, TRUE);
            }
            ErasePending(it);
            break;
        }
    if (m_Pending.empty()) StopTicker();
    RefreshStatusDisplay();
}

// Removes the first entry with this icon, whatever its uid. The status display is not refreshed
// here; OnConnected and GoOffline do that themselves at their end.
void CMainDlg::RemovePendingByIcon(UINT iconId) {
    for (auto it = m_Pending.begin(); it != m_Pending.end(); ++it)
        if (it->iconId == iconId) {
            if (it->uid == 1 && m_label.m_hWnd) m_label.Invalidate(TRUE);
            ErasePending(it);
            break;
        }
    if (m_Pending.empty()) StopTicker();
}

void CMainDlg::ClearPendingEvents() {
    if (m_Pending.empty()) return;
    StopTicker();
    while (!m_Pending.empty()) ErasePending(m_Pending.begin());
    RefreshStatusDisplay();
}

// With nothing waiting, kind becomes -1 and uid is left untouched, so the caller must test kind or
// set uid first. An icon without a kind also gives -1.
void CMainDlg::GetFirstPendingEvent(DWORD* uid, int* kind) const {
    if (m_Pending.empty()) {
        if (kind) *kind = -1;
        return;
    }
    if (uid) *uid = m_Pending.front().uid;
    if (kind) *kind = EventKindForIcon(m_Pending.front().iconId);
}

void CMainDlg::DrawFrame(HDC dc, int x, int y, HICON frame, int cx, int cy, int image) {
    // The item's own picture first, so that the last frame does not show through.
    if (m_hTreeImages && image >= 0) ImageList_Draw(m_hTreeImages, image, dc, x, y, ILD_NORMAL);
    if (frame) ::DrawIconEx(dc, x, y, frame, cx, cy, 0, NULL, DI_NORMAL);
}

// One step of the animation: the next frame of each waiting event is drawn at its item, its closed
// group or the label, and the first event's frame goes to the tray.
LRESULT CMainDlg::OnMainBlink(WPARAM, LPARAM) {
    ++m_nBlinkStep;
    if (m_hTreeImages == NULL && m_tree.m_hWnd) m_hTreeImages = TreeView_GetImageList(m_tree.m_hWnd, TVSIL_NORMAL);
    // A tick posted before the last event was removed may still arrive.
    if (m_Pending.empty()) return 0;
    HDC treeDC = m_tree.m_hWnd ? ::GetDC(m_tree.m_hWnd) : NULL;
    CRect client;
    if (m_tree.m_hWnd) m_tree.GetClientRect(&client);
    std::vector<HTREEITEM> groupsDrawn;
    UINT step = m_nBlinkStep;
    HICON trayFrame = NULL;
    for (const SPendingEvent& e : m_Pending) {
        HICON frame = e.anim ? e.anim->GetFrame(&step) : NULL;
        if (frame == NULL) continue;
        // The tray shows the oldest event, the same one GetFirstPendingEvent answers.
        if (&e == &m_Pending.front()) trayFrame = frame;
        if (e.item == kPendingLabel) {
            if (m_label.m_hWnd) {
                HDC dc = ::GetDC(m_label.m_hWnd);
                ::DrawIconEx(dc, 7, 1, frame, 16, 16, 0, NULL, DI_NORMAL);
                ::ReleaseDC(m_label.m_hWnd, dc);
            }
            continue;
        }
        if (e.item == NULL || treeDC == NULL) continue;
        CRect text;
        // The item's text must overlap the tree's client area; a contact scrolled out of sight
        // counts as not visible.
        BOOL visible = m_tree.GetItemRect(e.item, &text, TRUE) && CRect().IntersectRect(&text, &client);
        HTREEITEM parent = m_tree.GetParentItem(e.item);
        // An item in a collapsed group may still have a rectangle to report, so the parent's state
        // is asked as well.
        if (visible && (parent == NULL || (m_tree.GetItemState(parent, TVIS_EXPANDED) & TVIS_EXPANDED))) {
            int image = -1, selected = -1;
            m_tree.GetItemImage(e.item, image, selected);
            DrawFrame(treeDC, text.left - 22, text.top, frame, 16, 18, image);
        } else if (parent != NULL &&
                   std::find(groupsDrawn.begin(), groupsDrawn.end(), parent) == groupsDrawn.end()) {
            groupsDrawn.push_back(parent);
            CRect g;
            if (m_tree.GetItemRect(parent, &g, TRUE)) {
                int image = -1, selected = -1;
                m_tree.GetItemImage(parent, image, selected);
                DrawFrame(treeDC, g.left - 22, g.top, frame, 16, 16, image);
            }
        }
    }
    if (treeDC) ::ReleaseDC(m_tree.m_hWnd, treeDC);
    // Last, with no entry in use: the shell's tray answers in another
    // process, and while this thread waits for it a click on the icon may
    // come in and take the entry (and its animation) away.
    if (trayFrame != NULL) ShowTrayFrame(trayFrame);
    return 0;
}

// ---------------------------------------------------------------- view modes

void CMainDlg::SetViewMode(int mode) {
    // Mode 0 is GoOffline's: it marks the contacts offline and brings the missing ones back, then
    // ends as VIEW_ALL_USERS. With VIEW_ONLINE_ONLY offline items leave the tree, and with
    // VIEW_ALL_USERS they return from the model.
    if (mode == m_nViewMode || m_tree.m_hWnd == NULL) return;
    SContactList* model = m_ctx.contacts;
    if (mode == VIEW_ONLINE_ONLY) {
        for (HTREEITEM g = m_tree.GetRootItem(); g; g = m_tree.GetNextSiblingItem(g)) {
            HTREEITEM c = m_tree.GetChildItem(g);
            while (c) {
                // Fetched first, since the sibling cannot be asked of an item that has been
                // deleted.
                HTREEITEM next = m_tree.GetNextSiblingItem(c);
                DWORD uid = (DWORD)m_tree.GetItemData(c);
                ContactListItem* entry = model ? model->FindUser(uid) : NULL;
                // Only contacts of the list with status 2, offline, are taken out; a sender
                // outside the list stays visible.
                if (entry != NULL && entry->m_bStatus == 2 && model->IsInContactList(uid)) {
                    ForgetItem(c);
                    // The base class's version deletes by handle, while the tree's own takes a
                    // group and a uid.
                    m_tree.CTreeCtrl::DeleteItem(c);
                }
                c = next;
            }
        }
    } else if (mode == VIEW_ALL_USERS && model) {
        POSITION pos = model->m_contacts.GetStartPosition();
        while (pos) {
            DWORD uid;
            ContactListItem* entry;
            model->m_contacts.GetNextAssoc(pos, uid, entry);
            if (entry == NULL || entry->m_bStatus != 2) continue;
            HTREEITEM g = m_tree.FindGroup(entry->m_strGroup);
            // Skips contacts already shown, so that nobody appears twice.
            if (g == NULL || m_tree.FindContact(uid, entry->m_strGroup) != NULL) continue;
            HTREEITEM item = m_tree.InsertItem(entry->m_strDisplayName, IMAGE_OFFLINE, uid, g, TVI_LAST);
            SetPendingItem(uid, item);
        }
    } else if (mode == 0 && model) {
        CStringArray groups;
        model->GetGroups(groups);
        for (INT_PTR i = 0; i < groups.GetSize(); ++i) {
            CDWordArray members;
            model->GetGroupMembers(groups[i], members);
            HTREEITEM g = m_tree.FindGroup(groups[i]);
            for (INT_PTR k = 0; k < members.GetSize(); ++k) {
                ContactListItem* entry = model->FindUser(members[k]);
                if (entry == NULL) continue;
                // The model is changed too, not only the pictures: without a connection the old
                // statuses no longer hold.
                entry->m_bStatus = 2;
                HTREEITEM item = m_tree.FindContact(members[k], groups[i]);
                if (item != NULL)
                    m_tree.SetItemImage(item, IMAGE_OFFLINE, IMAGE_OFFLINE);
                else if (g != NULL)
                    item = m_tree.InsertItem(entry->m_strDisplayName, IMAGE_OFFLINE, members[k], g, TVI_LAST);
                if (item) SetPendingItem(members[k], item);
            }
        }
    }
    m_nViewMode = mode == VIEW_ONLINE_ONLY ? VIEW_ONLINE_ONLY : VIEW_ALL_USERS;
    m_tree.Invalidate(FALSE);
    Invalidate(TRUE);
}

// ---------------------------------------------------------------- presence

void CMainDlg::SetStatusText(LPCSTR text) {
    if (m_connectionText.m_hWnd) m_connectionText.SetWindowText(text ? text : "");
}

// Only busy (4) is taken up again; a missing or different value means online (1).
int CMainDlg::ReadLastStatus() { return ReadDword("Prefs", "Last_status", 1) == 4 ? 4 : 1; }

// Without the tray only the button changes. SetStatus uses that to show the wish at once, while
// the tray waits for the status OnConnected reports.
void CMainDlg::ShowStatus(BYTE status, BOOL withTray) {
    m_status.SetStatus(status);
    if (withTray) ShowTrayStatus(status);
}

void CMainDlg::RefreshStatusDisplay() { ShowStatus(OwnStatus(), TRUE); }

// The user's choice, or the away timer's. The shared status byte is not written here: going
// online, it changes only when OnConnected is called.
void CMainDlg::SetStatus(int status) {
    // Offline and away are not remembered, so a reconnect or the return from away goes back to the
    // last online or busy.
    if (status != STATUS_OFFLINE && status != STATUS_AWAY) WriteKey("Prefs", "Last_status", status, CU);
    if (status == STATUS_OFFLINE) {
        Disconnect();
        return;
    }
    if (status != STATUS_ONLINE && status != STATUS_AWAY && status != STATUS_BUSY) return;
    ShowStatus((BYTE)status, FALSE);
    // From offline a connection must be made first; otherwise the running session just takes the
    // new status.
    if (OwnStatus() == STATUS_OFFLINE)
        ReconnectNow(status);
    else if (m_ctx.session)
        m_ctx.session->SetStatus(status);
}

void CMainDlg::ReconnectNow(int status) {
    SetStatusText(GetStrByID(IDS_CONNECTING, NULL));
    if (m_ctx.session) m_ctx.session->SetStatus(status);
    // Uid 0 without a group makes ShowEventIcon take the first argument as the icon itself.
    ShowEventIcon(kConnectingIcon, 0, NULL);
    // This attempt takes the place of the one the timer was waiting to make.
    if (m_hWnd) KillTimer(TIMER_RECONNECT);
}

void CMainDlg::PostToEventWnd(LPARAM connected) {
    if (m_ctx.eventWnd) ::PostMessageA(m_ctx.eventWnd, WM_CONNECTION_STATE, 0, connected);
}

void CMainDlg::OnConnected(BYTE status) {
    // This is also called for a status change while online, so the start-up work runs only when
    // the status was offline. The test has to come before the shared byte is written below.
    if (OwnStatus() == STATUS_OFFLINE) {
        RemovePendingByIcon(kConnectingIcon);
        BOOL present = FALSE;
        DWORD view = ReadDword("", "VIEW_ONLINE", 0, &present);
        // Without a stored choice the view stays as it is.
        if (present) {
            SetViewToggle(view != 0);
            SetViewMode(view != 0 ? VIEW_ONLINE_ONLY : VIEW_ALL_USERS);
        }
        SetStatusText("");
        PostToEventWnd(1);
        StartAwayTimers();
        if (m_ctx.windows) m_ctx.windows->SendConnectionState(IDD_CONFERENCE, 1);
        // The stored conferences reopen (RestoreConferenceWindows) once conferences exist.
    }
    if (m_ctx.status) *m_ctx.status = status;
    RefreshStatusDisplay();
}

void CMainDlg::OnConnectFailed(DWORD reason) {
    // Read before GoOffline sets the status to offline; it decides between the broken-connection
    // and cannot-connect texts.
    BOOL wasOnline = OwnStatus() != STATUS_OFFLINE;
    GoOffline();
    // Comes after GoOffline, which empties this text.
    SetStatusText(GetStrByID(wasOnline ? IDS_CONNECTION_BROKEN : IDS_CANNOT_CONNECT, NULL));
    if (reason == SESSION_STOP_NEED_128BIT) {
        ShowBox(GetStrByID(IDS_NEED_128BIT, NULL), GetStrByID(IDS_VTX, NULL), MB_OK | MB_ICONERROR);
    } else if (reason == SESSION_STOP_KEY_CHANGED) {
        ReconnectNow(ReadLastStatus());
    } else if (m_hWnd) {
        // GoOffline has just killed this timer, so it can only be set after that call.
        // ReconnectNow stops it again when it fires, so one failure leads to one attempt.
        SetTimer(TIMER_RECONNECT, 30000, NULL);
    }
}

// Brings the window into the offline state without telling the session; Disconnect and LogOff do
// that themselves.
void CMainDlg::GoOffline() {
    if (m_ctx.windows) m_ctx.windows->SendConnectionState(IDD_CONFERENCE, 2);
    if (m_hWnd) {
        KillTimer(TIMER_AUTO_AWAY);
        KillTimer(TIMER_AWAY_RESTORE);
        KillTimer(TIMER_RECONNECT);
    }
    RemovePendingByIcon(kConnectingIcon);
    // Written before RefreshStatusDisplay, which shows the status read back.
    if (m_ctx.status) *m_ctx.status = STATUS_OFFLINE;
    SetViewMode(0);
    SetViewToggle(FALSE);
    SetStatusText("");
    RefreshStatusDisplay();
}

// Offline by choice: GoOffline also stops the reconnect timer, so the program stays offline until
// a status is chosen.
void CMainDlg::Disconnect() {
    GoOffline();
    if (m_ctx.manager) m_ctx.manager->CancelAllChannels();
    if (m_ctx.session) m_ctx.session->SetStatus(STATUS_OFFLINE);
    PostToEventWnd(0);
}

// Goes further than Disconnect: the session's connection is ended, waiting items and transactions
// are dropped and the windows closed.
void CMainDlg::LogOff() {
    if (m_ctx.session) m_ctx.session->Disconnect();
    GoOffline();
    if (m_ctx.contacts) m_ctx.contacts->ClearPendingItems();
    if (m_ctx.manager) {
        m_ctx.manager->CancelAllChannels();
        m_ctx.manager->AbortAll();
    }
    if (m_ctx.windows) m_ctx.windows->CloseAll();
}

void CMainDlg::StartAwayTimers() {
    if (m_hWnd == NULL) return;
    // Idleness is looked at once a minute, the return of the user every three seconds.
    SetTimer(TIMER_AUTO_AWAY, 60000, NULL);
    SetTimer(TIMER_AWAY_RESTORE, 3000, NULL);
}

void CMainDlg::OnTimer(UINT_PTR nIDEvent) {
    switch (nIDEvent) {
    case TIMER_EXIT_WAIT: {
        ++s_nExitTicks;
        // The exit may go on once the manager has no work and no window is left, or when the ticks
        // have passed kExitTicks, so that a stuck transaction cannot hold it for ever.
        BOOL idle = (m_ctx.manager == NULL || m_ctx.manager->IsIdle()) &&
                    (m_ctx.windows == NULL || m_ctx.windows->Count() == 0);
        if (s_nExitTicks > kExitTicks || idle) {
            KillTimer(TIMER_EXIT_WAIT);
            PostMessage(WM_MAIN_EXIT_READY, 0, 0);
        }
        return;
    }
    case TIMER_TRAY:
        ShowTrayIcon();
        return;
    case TIMER_RECONNECT:
        ReconnectNow(ReadLastStatus());
        return;
    case TIMER_AUTO_AWAY: {
        BOOL present = FALSE;
        DWORD delay = ReadDword("Prefs", "Away_delay", 0, &present);
        if (OwnStatus() != STATUS_AWAY && present && delay != 0) {
            // The unsigned 32-bit difference stays right when the tick count wraps: 5 minus
            // 0xFFFFFFF0 is 21.
            unsigned long long idle = (DWORD)(::GetTickCount() - LastInputTick());
            // The stored delay is in minutes: 10 means 600000 ms. The product is made in 64 bits,
            // since 100000 minutes are 6000000000 ms and would overflow a DWORD.
            if (idle > (unsigned long long)delay * 60000ull) SetStatus(STATUS_AWAY);
        }
        return;
    }
    case TIMER_AWAY_RESTORE:
        // Input within the last 6 seconds ends the away status. As the timer runs every 3 seconds,
        // a short touch is not missed. It makes no difference how the away status was set.
        if (OwnStatus() == STATUS_AWAY && (DWORD)(::GetTickCount() - LastInputTick()) < 6000 && m_ctx.session)
            m_ctx.session->SetStatus(ReadLastStatus());
        return;
    default:
        CBaseDialog::OnTimer(nIDEvent);
    }
}

// ---------------------------------------------------------------- the exit

LRESULT CMainDlg::OnMainExit(WPARAM, LPARAM) {
    // A second request while the exit is waiting aborts the remaining transactions, so that the
    // wait ends sooner.
    if (m_bExitStarted) {
        if (m_ctx.manager) m_ctx.manager->AbortAll();
        return 0;
    }
    m_bExitStarted = TRUE;
    if (m_ctx.windows) m_ctx.windows->SendConnectionState(IDD_CONFERENCE, 5);
    KillTimer(TIMER_TRAY);
    if (m_ctx.manager) {
        m_ctx.manager->StopMailTimer();
        m_ctx.manager->AbortAll();
        m_ctx.manager->CancelAllChannels();
    }
    m_tree.EnableWindow(FALSE);
    m_viewToggle.EnableWindow(FALSE);
    m_mainMenu.EnableWindow(FALSE);
    m_status.EnableWindow(FALSE);
    // Stored before the session is told to go offline; afterwards the status would no longer say
    // whether the user was online.
    WriteKey("", "AUTO_ONLINE", OwnStatus() != STATUS_OFFLINE ? 1 : 0, CU);
    if (m_ctx.session) m_ctx.session->SetStatus(STATUS_OFFLINE);
    if (m_ctx.windows) m_ctx.windows->CloseAll();
    s_nExitTicks = 0;
    // The exit now waits in OnTimer, which looks every half second whether the work is finished.
    SetTimer(TIMER_EXIT_WAIT, 500, NULL);
    DisableTray();
    ShowWindow(SW_HIDE);
    return 0;
}

LRESULT CMainDlg::OnMainExitReady(WPARAM, LPARAM) {
    // Posted by the exit's own timer: from anywhere else it ends nothing.
    if (!m_bExitStarted) return 0;
    if (m_ctx.session) m_ctx.session->Disconnect();
    // Ends the dialog itself; the window's close command would only hide it in the tray.
    CBaseDialog::OnCancel();
    return 0;
}

// The system may end the process as soon as this returns, so the sender is waited for here instead
// of through the exit timer. With bEnding FALSE the shutdown was called off and nothing changes.
void CMainDlg::OnEndSession(BOOL bEnding) {
    if (bEnding) {
        WriteKey("", "AUTO_ONLINE", OwnStatus() != STATUS_OFFLINE ? 1 : 0, CU);
        if (m_ctx.manager) m_ctx.manager->AbortAll();
        if (m_ctx.session) {
            m_ctx.session->SetStatus(STATUS_OFFLINE);
            m_ctx.session->WaitSenderFinished(kEndSessionWait);
        }
    }
    CBaseDialog::OnEndSession(bEnding);
}

// ---------------------------------------------------------------- window state

void CMainDlg::StoreVisibility(int state) {
    ::SetWindowLongA(m_hWnd, GWL_USERDATA, state);
    // Kept in the registry as well as in the window's user data, which OnDestroy reads.
    WriteKey(kMainWindowKey, "IsMinimized", state, CU);
}

void CMainDlg::SetTopMost(BOOL on) {
    // The state is kept here: under Wine a window that owns top-most tool
    // tips does not show WS_EX_TOPMOST after it was raised above them.
    m_bTopMost = on;
    // Lets the caption's pin button show the same state.
    m_bCustomChecked = on;
    SetWindowPos(on ? &CWnd::wndTopMost : &CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CMainDlg::ShowMainWindow() {
    if (IsIconic()) ShowWindow(SW_RESTORE);
    else ShowWindow(SW_SHOW);
    SetForegroundWindow();
    StoreVisibility(1);
}

void CMainDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    // The system uses the low four bits of a system command itself: 0xF063 has to be read as
    // SC_CLOSE, 0xF060.
    UINT command = nID & 0xFFF0;
    if (nID == kCmdTopLock) {
        // SetTopMost changes the window and the pin's flag; the menu's check mark and the drawn
        // button are brought in line here.
        BOOL on = !m_bTopMost;
        SetTopMost(on);
        if (CMenu* menu = GetSystemMenu(FALSE))
            menu->CheckMenuItem(kCmdTopLock, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
        DrawCaptionButtons(kCustom, FALSE, NULL);
        return;
    }
    if (command == kCmdAbout) {
        RunAboutBox();
        return;
    }
    if (command == SC_CLOSE) {
        HideToTray();
        return;
    }
    CBaseDialog::OnSysCommand(nID, lParam);
    // Stored after the base class has carried out the minimizing or restoring.
    if (command == SC_MINIMIZE) StoreVisibility(2);
    else if (command == SC_RESTORE) StoreVisibility(1);
}

// Closing only hides: the program goes on in the tray.
void CMainDlg::OnClose() { HideToTray(); }

void CMainDlg::OnPaint() {
    if (IsIconic() && m_hIcon) {
        CPaintDC dc(this);
        CRect r;
        GetClientRect(&r);
        // The 1 rounds an odd remainder up: a client 37 wide and an icon of 32 give 3.
        int x = (r.Width() - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
        int y = (r.Height() - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
        ::DrawIcon(dc.m_hDC, x, y, m_hIcon);
        return;
    }
    CBaseDialog::OnPaint();
}

HCURSOR CMainDlg::OnQueryDragIcon() { return (HCURSOR)m_hIcon; }

// Saves the window's state and then cuts the links from objects that outlive it: the manager's
// host, the model's windows and view, the conversation windows and the conference extras.
void CMainDlg::OnDestroy() {
    WriteKey(kMainWindowKey, "TopLock", m_bTopMost ? 1 : 0, CU);
    int state = (int)::GetWindowLongA(m_hWnd, GWL_USERDATA);
    if (state >= 0 && state <= 2) WriteKey(kMainWindowKey, "IsMinimized", state, CU);
    // Comes before DestroyTray, because it ends by refreshing the status display, the tray's
    // included.
    ClearPendingEvents();
    DestroyTray();
    if (m_ctx.manager) m_ctx.manager->SetHost(NULL);
    if (m_ctx.contacts) {
        m_ctx.contacts->Clear();
        m_ctx.contacts->SetWindows(NULL, m_ctx.eventWnd, NULL);
        // Presence keeps arriving until the session ends; none of it may reach this window.
        m_ctx.contacts->DetachView(this);
        // Only this window's own object is taken out; one set by somebody else stays.
        if (m_ctx.contacts->GetConversationWindows() == m_pConversations.get())
            m_ctx.contacts->SetConversationWindows(NULL);
        // The conference windows' commands reached this window's objects.
        SetConferenceExtras(SConferenceServices());
    }
    if (m_tree.m_hWnd) {
        // A tree view does not destroy its image list, so the list is detached and destroyed here.
        HIMAGELIST list = TreeView_SetImageList(m_tree.m_hWnd, NULL, TVSIL_NORMAL);
        if (list) ImageList_Destroy(list);
    }
    CBaseDialog::OnDestroy();
}

void CMainDlg::ShowCaption() {
    CString title;
    title.Format("%d", (int)m_ctx.ownUid);
    SetWindowText(title);
}

// Switches the window to another account: the title shows its number and the tree is filled again.
void CMainDlg::ShowAccount(DWORD uid) {
    if (m_hWnd == NULL) return;
    m_ctx.ownUid = uid;
    ShowCaption();
    LoadContacts();
}

void CMainDlg::LoadContacts() {
    if (m_ctx.contacts == NULL) return;
    // The model empties the tree and fills it again from the active database.
    m_ctx.contacts->Load(this);
    // The groups open, so that the user sees his contacts, not folders only.
    if (m_tree.m_hWnd)
        for (HTREEITEM g = m_tree.GetRootItem(); g != NULL; g = m_tree.GetNextSiblingItem(g))
            if (m_tree.ItemHasChildren(g)) m_tree.Expand(g, TVE_EXPAND);
}

// ---------------------------------------------------------------- contacts' messages

LRESULT CMainDlg::OnContactCameOnline(WPARAM, LPARAM lParam) {
    if (m_ctx.contacts == NULL || m_tree.m_hWnd == NULL) return 0;
    DWORD uid = (DWORD)lParam;
    CString group = m_ctx.contacts->GetGroupName(uid);
    HTREEITEM g = m_tree.FindGroup(group);
    if (g == NULL) return 0;
    int children = 0;
    for (HTREEITEM c = m_tree.GetChildItem(g); c; c = m_tree.GetNextSiblingItem(c)) ++children;
    // One child means the group was empty until this contact appeared, so it is opened. A larger
    // group stays as the user left it.
    if (children == 1) m_tree.Expand(g, TVE_EXPAND);
    return 0;
}

// Takes over the record in any case: TRUE leaves it to OnContactAdded, which deletes it, and FALSE
// means it has been deleted here. The caller must not use it afterwards.
BOOL CMainDlg::PostContactAdded(HWND main, DWORD uid, DynamicUserInfo* record) {
    if (record == NULL) return FALSE;
    // Entered before posting, so that the handler finds it whenever the message is taken.
    PostedRecords().insert(record);
    if (main != NULL && ::PostMessageA(main, WM_CONTACT_ADDED, uid, (LPARAM)record)) return TRUE;
    PostedRecords().erase(record);
    delete record;
    return FALSE;
}

LRESULT CMainDlg::OnContactAdded(WPARAM wParam, LPARAM lParam) {
    // Only a record this program posted is read and freed.
    DynamicUserInfo* record = (DynamicUserInfo*)lParam;
    auto found = PostedRecords().find(record);
    if (found == PostedRecords().end()) return 0;
    PostedRecords().erase(found);
    DWORD uid = (DWORD)wParam;
    ContactListItem* entry = m_ctx.contacts ? m_ctx.contacts->FindUser(uid) : NULL;
    if (entry != NULL && m_ctx.contacts->IsInContactList(uid)) {
        // In the online-only view an offline contact has no item that could be selected below, so
        // the view goes back to all users and that choice is stored.
        if (record->m_bStatus == STATUS_OFFLINE && m_nViewMode == VIEW_ONLINE_ONLY) {
            SetViewToggle(FALSE);
            SetViewMode(VIEW_ALL_USERS);
            WriteKey("", "VIEW_ONLINE", 0, CU);
        }
        m_ctx.contacts->UpdateUserStatus(entry, *record);
        CString group = entry->m_strGroup;
        m_tree.ExpandGroup(group, TRUE);
        m_tree.SelectItem(group, uid);
    }
    delete record;
    return 0;
}

// ---------------------------------------------------------------- the tree

BOOL CMainDlg::CheckListedByPeer(DWORD uid) {
    // TRUE lets the command go on. Only a contact who is not offline and does not list the user is
    // refused, with a message; without a model there is nothing to check.
    if (m_ctx.contacts == NULL) return TRUE;
    if (m_ctx.contacts->GetUserStatus(uid) == STATUS_OFFLINE || m_ctx.contacts->IsListedByPeer(uid)) return TRUE;
    CString name = m_ctx.contacts->GetDisplayName(uid);
    CString text;
    text.Format("You are not in the Contact List of %s.\r\nWithout being in Contact Lists of each other you are\r\n"
                "limited to text messaging only.To use features other\r\nthan text messaging ask %s to add you to the\r\n"
                "Contact List.",
                (LPCSTR)name, (LPCSTR)name);
    ShowBox(text, "VTX", MB_OK | MB_ICONINFORMATION);
    return FALSE;
}

// For an unknown kind out is left unchanged, so the caller sets it beforehand.
void CMainDlg::GetEventKindName(int kind, CString& out) {
    int id = 0;
    switch (kind) {
    case 7:
    case 12: id = 122; break;
    case 31: id = 123; break;
    case 33: id = 132; break;
    case 39: id = 10113; break;
    case 43: id = 10301; break;
    case 48: id = 10315; break;
    case 62: id = 10376; break;
    default: return;
    }
    out = GetStrByID(id, NULL);
}

// An item without a parent is a group and is its own answer.
HTREEITEM CMainDlg::GroupOfItem(HTREEITEM item) const {
    if (item == NULL) return NULL;
    HTREEITEM parent = m_tree.GetParentItem(item);
    return parent ? parent : item;
}

BOOL CMainDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The other tool buttons' clicks and the menus come with the windows they open.
    if (OpenHistory(LOWORD(wParam), HIWORD(wParam), lParam)) return TRUE;
    // Both handlers return FALSE for what they do not know, so a command passes from the history
    // to the menus and last to the base class.
    if (OnMenuCommand(LOWORD(wParam), HIWORD(wParam), lParam)) return TRUE;
    return CBaseDialog::OnCommand(wParam, lParam);
}

BOOL CMainDlg::OpenHistory(UINT id, UINT code, LPARAM control) {
    if (m_ctx.windows == NULL) return FALSE;
    if (control != 0) {
        if (id != IDC_HISTORY_BUTTON || code != BN_CLICKED) return FALSE;
        m_ctx.windows->ShowHistory(TRUE, 0, 0);
        return TRUE;
    }
    // The menus' history commands; those of a contact act on the selection.
    HTREEITEM sel = m_tree.m_hWnd ? m_tree.GetSelectedItem() : NULL;
    // With a group selected the uid is 0, and a contact's history command then makes the same call
    // as the one for the whole history.
    DWORD uid = sel ? (DWORD)m_tree.GetItemData(sel) : 0;
    switch (id) {
    case kCommandHistory: case kCommandHistoryOfContact: m_ctx.windows->ShowHistory(TRUE, uid, 0); return TRUE;
    case kCommandHistoryAll: m_ctx.windows->ShowHistory(TRUE, 0, 0); return TRUE;
    case kCommandOutboxAll: m_ctx.windows->ShowHistory(FALSE, 0, 0); return TRUE;
    case kCommandOutbox: case kCommandOutboxOfContact: m_ctx.windows->ShowHistory(FALSE, uid, 0); return TRUE;
    default: return FALSE;
    }
}

BOOL CMainDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    NMHDR* nm = (NMHDR*)lParam;
    if (nm == NULL || nm->idFrom != IDC_CONTACT_TREE || m_tree.m_hWnd == NULL)
        return CBaseDialog::OnNotify(wParam, lParam, pResult);
    CString defaultGroup = GetStrByID(IDS_DEFAULT_GROUP, NULL);
    CString outside = SContactList::NotInListGroup();
    switch (nm->code) {
    case TVN_SELCHANGEDA: {
        NMTREEVIEWA* tv = (NMTREEVIEWA*)nm;
        if (m_bColumnShown) {
            // These three tools need a person, so a selected group, whose item data is 0, disables
            // them.
            BOOL contact = tv->itemNew.hItem != NULL && m_tree.GetItemData(tv->itemNew.hItem) != 0;
            m_multimedia.EnableWindow(contact);
            m_voice.EnableWindow(contact);
            m_fileTransfer.EnableWindow(contact);
        }
        break;
    }
    case TVN_BEGINLABELEDITA: {
        NMTVDISPINFOA* info = (NMTVDISPINFOA*)nm;
        HTREEITEM item = info->item.hItem;
        DWORD uid = (DWORD)m_tree.GetItemData(item);
        BOOL refuse;
        if (uid == 0) {
            CString text = m_tree.GetItemText(item);
            refuse = text == defaultGroup || text == outside;
        } else {
            refuse = m_ctx.contacts == NULL || !m_ctx.contacts->IsInContactList(uid);
        }
        // Set only when the editor really opens: PreTranslateMessage and OnEndLabelEdit go by it.
        // A nonzero result tells the tree to refuse the edit.
        if (!refuse) m_bEditingLabel = TRUE;
        *pResult = refuse;
        return TRUE;
    }
    case TVN_ENDLABELEDITA:
        // The result 0 makes the tree drop the typed text; OnEndLabelEdit passes the name on
        // itself.
        OnEndLabelEdit((NMTVDISPINFOA*)nm);
        *pResult = 0;
        return TRUE;
    case TVN_ITEMEXPANDEDA: {
        NMTREEVIEWA* tv = (NMTREEVIEWA*)nm;
        HTREEITEM item = tv->itemNew.hItem;
        if (item && m_tree.GetItemData(item) == 0) {
            // TVE_COLLAPSE is 1, TVE_EXPAND 2 and TVE_TOGGLE 3. An action of 1 ends as closed and
            // 2 as open; 3 has both bits, so the second line turns it to open and the third leaves
            // it.
            int image = (tv->action & TVE_COLLAPSE) ? IMAGE_GROUP_CLOSED : IMAGE_GROUP_OPEN;
            if (tv->action & TVE_EXPAND) image = IMAGE_GROUP_OPEN;
            if (tv->action == TVE_COLLAPSE) image = IMAGE_GROUP_CLOSED;
            m_tree.SetItemImage(item, image, image);
            CRect r;
            if (m_tree.GetItemRect(item, &r, FALSE)) m_tree.InvalidateRect(&r, TRUE);
        }
        break;
    }
    case TVN_BEGINDRAGA:
        OnBeginDrag((NMTREEVIEWA*)nm);
        break;
    case NM_SETFOCUS:
        m_bTreeFocus = TRUE;
        break;
    case NM_KILLFOCUS:
        m_bTreeFocus = FALSE;
        // A drag cannot go on without the focus; it is cancelled and the dragged contact selected
        // again.
        if (m_hDragItem) EndDrag(TRUE);
        break;
    case NM_CUSTOMDRAW:
        *pResult = OnTreeCustomDraw((NMTVCUSTOMDRAW*)nm);
        return TRUE;
    case NM_DBLCLK: {
        // A double click on a contact opens it, and the result TRUE keeps the tree from its own
        // action. On a group the default stays, which opens or closes it.
        HTREEITEM item = m_tree.SelectItemUnderCursor();
        DWORD uid = item ? (DWORD)m_tree.GetItemData(item) : 0;
        if (uid != 0) {
            OpenContact(uid);
            *pResult = TRUE;
            return TRUE;
        }
        break;
    }
    default:
        break;
    }
    return CBaseDialog::OnNotify(wParam, lParam, pResult);
}

void CMainDlg::OnEndLabelEdit(NMTVDISPINFOA* info) {
    // One end per edit: the editor losing the focus as it goes may report
    // the same end again.
    if (!m_bEditingLabel) return;
    m_bEditingLabel = FALSE;
    HTREEITEM item = info->item.hItem;
    if (info->item.pszText == NULL || item == NULL) return;  // cancelled
    CString text = info->item.pszText;
    // The editor opens again once this one has gone.
    if (text.IsEmpty() || text.GetLength() > 20) {
        m_tree.PostMessage(TVM_EDITLABELA, 0, (LPARAM)item);
        return;
    }
    DWORD uid = (DWORD)m_tree.GetItemData(item);
    if (uid != 0) {
        // The name goes to the model only; this function does not change the label itself.
        if (m_ctx.contacts) m_ctx.contacts->ChangeDisplayName(uid, text);
        return;
    }
    CString old = m_tree.GetItemText(item);
    // The name it has (an editor ended by losing the focus) is no collision.
    if (text == old) return;
    // A new name must differ from the existing groups and from the one for senders outside the
    // list; otherwise the user is told and the editor opens again.
    if (m_ctx.contacts && !m_ctx.contacts->GroupExists(text) && text != SContactList::NotInListGroup()) {
        // The model goes first: RenameGroup of this window finds a group by its old text, which
        // the item still has at this point.
        m_ctx.contacts->RenameGroup(old, text);
        m_tree.CTreeCtrl::SetItemText(item, text);
        m_tree.Select(item, TVGN_CARET);
        return;
    }
    CString message;
    message.Format("Cannot rename %s. A group with the name you specified already exist. Specify a different group name.",
                   (LPCSTR)old);
    ShowBox(message, "Error Renaming Group", MB_OK | MB_ICONERROR);
    m_tree.PostMessage(TVM_EDITLABELA, 0, (LPARAM)item);
}

LRESULT CMainDlg::OnTreeCustomDraw(NMTVCUSTOMDRAW* cd) {
    // Without this answer to the first stage the tree would not ask about the single items.
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        DWORD uid = (DWORD)cd->nmcd.lItemlParam;
        ContactListItem* entry = uid && m_ctx.contacts ? m_ctx.contacts->FindUser(uid) : NULL;
        // Blocked contacts are drawn in the tree's shared font; CDRF_NEWFONT tells the control
        // that the font in its device context was changed.
        if (entry != NULL && (entry->m_dwProps & PROP_BLOCKED) && CContactTree::SharedFont()) {
            ::SelectObject(cd->nmcd.hdc, CContactTree::SharedFont()->m_hObject);
            return CDRF_NEWFONT;
        }
    }
    return CDRF_DODEFAULT;
}

void CMainDlg::OnBeginDrag(NMTREEVIEWA* nm) {
    if (m_hDragItem != NULL) return;
    HTREEITEM item = nm->itemNew.hItem;
    DWORD uid = item ? (DWORD)m_tree.GetItemData(item) : 0;
    // Groups cannot be dragged, and neither can the senders outside the list.
    if (uid == 0) return;
    HTREEITEM group = m_tree.GetParentItem(item);
    if (group && m_tree.GetItemText(group) == SContactList::NotInListGroup()) return;
    if (m_pDragImage) delete m_pDragImage;
    m_pDragImage = m_tree.CreateDragImage(item);
    if (m_pDragImage) {
        m_pDragImage->BeginDrag(0, CPoint(0, 0));
        CPoint pt = nm->ptDrag;
        m_tree.ClientToScreen(&pt);
        // NULL stands for the whole screen, so the positions are screen coordinates, as in
        // OnMouseMove.
        CImageList::DragEnter(NULL, pt);
    }
    // From here the mouse messages come to this dialog instead of the tree, which lets OnMouseMove
    // and OnLButtonUp follow the drag. It works without a drag image too.
    SetCapture();
    m_hDragItem = item;
}

// Ends a drag without a drop: the picture, the highlight and the capture go. m_hDragItem is
// cleared before the capture is released, so nothing that runs then sees a drag in progress.
void CMainDlg::EndDrag(BOOL restoreSelection) {
    if (m_pDragImage) {
        CImageList::DragLeave(NULL);
        CImageList::EndDrag();
        delete m_pDragImage;
        m_pDragImage = NULL;
    }
    m_tree.SelectDropTarget(NULL);
    HTREEITEM item = m_hDragItem;
    m_hDragItem = NULL;
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    if (restoreSelection && item) m_tree.Select(item, TVGN_CARET);
}

void CMainDlg::OnMouseMove(UINT nFlags, CPoint point) {
    if (m_hDragItem != NULL) {
        CPoint screen = point;
        ClientToScreen(&screen);
        if (m_pDragImage) CImageList::DragMove(screen);
        CPoint inTree = screen;
        m_tree.ScreenToClient(&inTree);
        UINT flags = 0;
        HTREEITEM target = m_tree.HitTest(inTree, &flags);
        // The picture is hidden while the highlight changes, as the tree repaints under it and
        // would leave traces.
        if (m_pDragImage) CImageList::DragShowNolock(FALSE);
        m_tree.SelectDropTarget(target);
        if (m_pDragImage) CImageList::DragShowNolock(TRUE);
    }
    CBaseDialog::OnMouseMove(nFlags, point);
}

void CMainDlg::OnLButtonUp(UINT nFlags, CPoint point) {
    if (m_hDragItem != NULL) {
        if (m_pDragImage) {
            CImageList::DragLeave(NULL);
            CImageList::EndDrag();
            delete m_pDragImage;
            m_pDragImage = NULL;
        }
        m_tree.SelectDropTarget(NULL);
        CPoint inTree = point;
        // The point is relative to this dialog, so it goes through screen coordinates to reach the
        // tree's own.
        ClientToScreen(&inTree);
        m_tree.ScreenToClient(&inTree);
        UINT flags = 0;
        HTREEITEM target = m_tree.HitTest(inTree, &flags);
        HTREEITEM drag = m_hDragItem;
        if (target != NULL && target != drag) {
            // Dropped on a group, the contact goes to its end; dropped on a contact, it goes right
            // behind that one, in that one's group. An empty place or the contact itself moves
            // nothing.
            BOOL targetIsGroup = m_tree.GetItemData(target) == 0;
            HTREEITEM group = targetIsGroup ? target : m_tree.GetParentItem(target);
            HTREEITEM after = targetIsGroup ? TVI_LAST : target;
            // The whole text goes with the item, however long.
            CString text = m_tree.GetItemText(drag);
            int image = 0, selected = 0;
            m_tree.GetItemImage(drag, image, selected);
            UINT state = m_tree.GetItemState(drag, 0xFFFF);
            DWORD uid = (DWORD)m_tree.GetItemData(drag);
            // Text, picture, state and uid have been read by now; they are lost with the item.
            ForgetItem(drag);
            m_tree.CTreeCtrl::DeleteItem(drag);
            HTREEITEM moved = m_tree.InsertItem(text, image, uid, group, after);
            if (moved) {
                // The old state is carried over without the drop highlight and the selection,
                // which Select sets properly on the next line.
                m_tree.SetItemState(moved, state & ~(TVIS_DROPHILITED | TVIS_SELECTED), 0xFFFF & ~TVIS_SELECTED);
                m_tree.Select(moved, TVGN_CARET);
                SetPendingItem(uid, moved);
            }
            // The model learns of the move last, when the tree already has the contact at the
            // place of the drop.
            if (m_ctx.contacts && group) m_ctx.contacts->MoveToGroup(m_tree.GetItemText(group), uid, TRUE);
        } else {
            m_tree.Select(drag, TVGN_CARET);
        }
        m_hDragItem = NULL;
        if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    }
    CBaseDialog::OnLButtonUp(nFlags, point);
}

void CMainDlg::OpenContact(DWORD uid) {
    if (m_pConversations && uid != 0) m_pConversations->OpenContact(uid, this);
}

BOOL CMainDlg::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && m_tree.m_hWnd) {
        if (m_bEditingLabel) {
            // Caught before the dialog sees them, where Enter and Escape mean OK and Cancel.
            // Escape ends the edit as cancelled, so OnEndLabelEdit gets no text.
            if (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE) {
                TreeView_EndEditLabelNow(m_tree.m_hWnd, pMsg->wParam == VK_ESCAPE);
                return TRUE;
            }
        } else if (m_bTreeFocus && ::GetFocus() == m_tree.m_hWnd && pMsg->wParam == VK_RETURN) {
            // Enter opens or closes a group and opens a contact's window, like a double click.
            HTREEITEM item = m_tree.GetSelectedItem();
            if (item && m_tree.GetItemData(item) == 0) m_tree.Expand(item, TVE_TOGGLE);
            else if (item) OpenContact((DWORD)m_tree.GetItemData(item));
            // Delete (the delete dialogs) comes with those dialogs.
        }
    }
    return CBaseDialog::PreTranslateMessage(pMsg);
}
