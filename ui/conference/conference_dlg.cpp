/*
 * Runs a conference window from its join to its leave, together with its members list, its info
 * dialog and the leave requests that outlive it. Actions become SConferenceRequest objects owned
 * by m_Pending. Their completions and the server's pushes arrive as the same window message, and
 * OnConference tells them apart by whether m_Pending still lists the pointer. Member changes go
 * into m_pConference first and into the visible list second. g_Open, guarded by g_OpenLock, finds
 * windows by conference id, so a window must be listed before its join goes out and removed when
 * it is destroyed.
 */
#include "conference/conference_dlg.h"

#include <tessel.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <new>
#include <vector>

#include "contacts/contact_list.h"
#include <quarry_sdb.h>
#include "messages/window_messages.h"
#include "skin_menu.h"
#include "skin_message_box.h"
#include "transaction/presence_status.h"
#include "windows/wnd_manager.h"

namespace {

// The open windows, for the manager's lookups; ids copied under the lock
// so that the session's thread never touches a window. An invitation's
// page that joins is listed without a dialog: the members push that the
// server sends a joining member comes before the join's answer.
struct SOpenConference {
    // NULL marks a joining invitation page: FindWindowOf reports such an entry, FindDialogOf and
    // CollectIds pass over it.
    CConferenceDlg* dialog;
    HWND wnd;
    CONF_ID id;
};
// Held for each access to g_Open. The functions that take it only copy, add or remove entries and
// call no window while they hold it.
std::mutex g_OpenLock;
std::vector<SOpenConference> g_Open;

// The order of m_filters, which Layout places from left to right. It differs from the image order
// below, so the two must not share an index.
const UINT kFilterIds[4] = {IDC_FILTER_JOINED, IDC_FILTER_INVITED, IDC_FILTER_LEFT, IDC_FILTER_UNREACHABLE};
// The state icons in image order: invited, joined, unreachable, left.
const UINT kStateIcons[4] = {463, 461, 450, 449};
// Indexed by image number, so the words have to stay in the order of kStateIcons.
const char* const kStateWords[4] = {"Invited", "Joined", "Unreacheble", "Left"};

// This and the next two arrays run in parallel, and OnInitDialog passes their length as a plain 3.
// A new button needs an entry in each array and a new count there.
const UINT kToolIds[] = {ID_TOOL_FONT, ID_TOOL_HISTORY, ID_TOOL_CONF_INFO};
const int kToolImages[] = {0, 1, 2};
const char* const kToolTips[] = {"Font", "History", "Conference Info"};

// Finds the character at the lowest pixel row of the client area and returns its line. A client
// rectangle's bottom lies one pixel outside it, hence the minus one: with a height of 100 the last
// row is 99. A rich edit control takes the point by address in this message.
long LastVisibleLine(CRichEditCtrl& edit) {
    CRect r;
    edit.GetClientRect(&r);
    POINTL pt = {r.left, r.bottom - 1};
    long ch = (long)edit.SendMessage(EM_CHARFROMPOS, 0, (LPARAM)&pt);
    return edit.LineFromChar(ch);
}

// The icon is not loaded as a shared one, so the handle belongs to the caller, who can destroy it
// once an image list has copied it.
HICON LoadSmallIcon(UINT id) {
    return (HICON)::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR);
}

}  // namespace

// The handle given in the services wins over the application's main window. The result can be
// NULL, for instance before a main window exists, so callers test it.
HWND SConferenceServices::MainWindow() const {
    if (mainWnd != NULL) return mainWnd;
    CWnd* main = AfxGetApp() != NULL ? AfxGetApp()->m_pMainWnd : NULL;
    return main != NULL ? main->GetSafeHwnd() : NULL;
}

// ---- the members list

CConfMembersList::CConfMembersList()
    : m_pConference(NULL), m_pServices(NULL), m_hImages(NULL), m_hTip(NULL), m_Filter(kAllStates),
      m_TipUid(0), m_bRenaming(FALSE) {}

CConfMembersList::~CConfMembersList() {
    if (m_hTip != NULL) ::DestroyWindow(m_hTip);
    if (m_hImages != NULL) ImageList_Destroy(m_hImages);
}

// Gives each state one bit for m_Filter: 1 invited, 2 joined, 4 left, and 8 for anything else, so
// that an unknown state is filtered as unreachable. ToggleFilter writes the same numbers out by
// hand, and both have to change together.
UINT CConfMembersList::FilterBitOf(BYTE state) {
    switch (state) {
    case SConferenceItem::STATE_INVITED: return 1;
    case SConferenceItem::STATE_JOINED: return 2;
    case SConferenceItem::STATE_LEFT: return 4;
    default: return 8;
    }
}

// States 0 to 3 serve directly as image numbers, which ties the state values to the order of
// kStateIcons. Any other value, say 7, gets image 2, the unreachable icon, in line with
// FilterBitOf.
int CConfMembersList::ImageOf(BYTE state) { return state <= 3 ? state : 2; }

LPCSTR CConfMembersList::StateWord(int image) { return kStateWords[image >= 0 && image <= 3 ? image : 2]; }

// Needs a list control that already has its window. The conference and services pointers are
// stored and not copied, so both must stay valid as long as the list is used; in the conference
// window they are the dialog's own members.
void CConfMembersList::Init(int paneWidth, SConference* conference, const SConferenceServices* services) {
    m_pConference = conference;
    m_pServices = services;
    SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    // The column is four pixels narrower than the pane: a width of 200 gives 196. A pane of 8 or
    // less gets 4, which keeps the width positive.
    InsertColumn(0, "Members", LVCFMT_LEFT, paneWidth > 8 ? paneWidth - 4 : 4);
    m_hImages = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 0);
    for (UINT id : kStateIcons) {
        HICON icon = LoadSmallIcon(id);
        ImageList_AddIcon(m_hImages, icon);
        if (icon != NULL) ::DestroyIcon(icon);
    }
    ListView_SetImageList(m_hWnd, m_hImages, LVSIL_SMALL);
    m_hTip = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, NULL, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0, 0,
                               m_hWnd, NULL, AfxGetInstanceHandle(), NULL);
    if (m_hTip != NULL) {
        TOOLINFOA ti;
        memset(&ti, 0, sizeof ti);
        // The shorter structure size is accepted by old and new common controls alike, while the
        // old ones refuse the longer one.
        ti.cbSize = TTTOOLINFOA_V1_SIZE;
        // The whole list is one tool, identified by its window handle, and the tooltip subclasses
        // the list to see the mouse by itself. OnMouseOver must use the same hwnd and uId pair to
        // reach this tool when it changes the text.
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = m_hWnd;
        ti.uId = (UINT_PTR)m_hWnd;
        ti.lpszText = (LPSTR) "";
        ::SendMessageA(m_hTip, TTM_ADDTOOLA, 0, (LPARAM)&ti);
        ::SendMessageA(m_hTip, TTM_ACTIVATE, FALSE, 0);
    }
}

// Each row carries its member's uid as item data, which keeps the search independent of the shown
// nick. A result of -1 means no row, which also happens to a member whom the filter hides.
int CConfMembersList::FindRow(DWORD uid) const {
    const int n = GetItemCount();
    for (int i = 0; i < n; ++i)
        if ((DWORD)GetItemData(i) == uid) return i;
    return -1;
}

// A uid that already has a row is ignored, so AddMember and SetFilter may offer the same member
// again without making a second row. A member without a nick is shown by number: uid 12345 appears
// as "12345".
void CConfMembersList::InsertRow(const SConferenceItem& item) {
    if (FindRow(item.m_dwUID) >= 0) return;
    CString nick = item.m_strNick;
    if (nick.IsEmpty()) nick.Format("%lu", (unsigned long)item.m_dwUID);
    LVITEMA lv;
    memset(&lv, 0, sizeof lv);
    lv.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    lv.iItem = GetItemCount();
    lv.pszText = (LPSTR)(LPCSTR)nick;
    lv.iImage = ImageOf(item.m_bState);
    lv.lParam = (LPARAM)item.m_dwUID;
    ListView_InsertItem(m_hWnd, &lv);
}

// A member whom the filter hides needs no record in the control, since SetFilter reads the
// conference's own list when the filter opens again.
void CConfMembersList::AddMember(const SConferenceItem& item) {
    if (m_Filter & FilterBitOf(item.m_bState)) InsertRow(item);
}

// Three things can happen: the new state is filtered out and the row goes, the row exists and only
// its icon changes, or the state has become visible and a row is built from the conference's
// member. With only joined shown, a member who leaves takes the first way and one who joins the
// last.
void CConfMembersList::UpdateMember(DWORD uid, BYTE state) {
    const int row = FindRow(uid);
    if ((m_Filter & FilterBitOf(state)) == 0) {
        if (row >= 0) DeleteItem(row);
        return;
    }
    if (row >= 0) {
        LVITEMA lv;
        memset(&lv, 0, sizeof lv);
        lv.mask = LVIF_IMAGE;
        lv.iItem = row;
        lv.iImage = ImageOf(state);
        ListView_SetItem(m_hWnd, &lv);
        return;
    }
    SConferenceItem* member = m_pConference != NULL ? m_pConference->FindMember(uid) : NULL;
    if (member == NULL) return;
    // The copy puts the given state into the row without changing the member stored in the
    // conference.
    SConferenceItem shown = *member;
    shown.m_bState = state;
    InsertRow(shown);
}

void CConfMembersList::SetFilter(UINT mask) {
    // The exclusive or leaves just the bits that flipped. Going from 3 (invited and joined) to 1
    // gives 2, so only the rows of joined members are removed and the others keep their place and
    // selection.
    const UINT changed = (mask ^ m_Filter) & kAllStates;
    // Stored before the early return, so a filter set while there is no conference still counts
    // for the members added later.
    m_Filter = mask & kAllStates;
    if (changed == 0 || m_pConference == NULL) return;
    for (POSITION pos = m_pConference->m_Members.GetHeadPosition(); pos != NULL;) {
        const SConferenceItem& m = m_pConference->m_Members.GetNext(pos);
        const UINT bit = FilterBitOf(m.m_bState);
        if ((changed & bit) == 0) continue;
        if (m_Filter & bit) InsertRow(m);
        else if (FindRow(m.m_dwUID) >= 0) DeleteItem(FindRow(m.m_dwUID));
    }
}

void CConfMembersList::StartRename(DWORD uid) {
    const int row = FindRow(uid);
    if (row < 0) return;
    // The flag has to be up before EditLabel, because the control asks through LVN_BEGINLABELEDIT
    // during that call and HandleNotify refuses while the flag is down. EditLabel also needs the
    // list to have the focus, hence the line between.
    m_bRenaming = TRUE;
    SetFocus();
    EditLabel(row);
}

// The result answers the control's end-of-edit notification: TRUE keeps the typed text in the row,
// FALSE restores the old one. The nick is stored only if it is acceptable and the member still
// exists. The flag falls on every path, so the next edit again has to come through StartRename.
BOOL CConfMembersList::EndRename(DWORD uid, LPCSTR text) {
    m_bRenaming = FALSE;
    if (text == NULL || m_pConference == NULL) return FALSE;
    CString nick(text);
    if (!IsAcceptableNick(nick) || m_pConference->FindMember(uid) == NULL) return FALSE;
    m_pConference->SetMemberNick(uid, nick);
    return TRUE;
}

// Stops an action only for a contact who is not offline and does not list the user; the box then
// says why. An offline contact passes even when not listed, and without a contact list there is
// nothing to check.
BOOL CConfMembersList::PassesListedCheck(DWORD uid) {
    SContactList* contacts = m_pServices != NULL ? m_pServices->context.contacts : NULL;
    if (contacts == NULL) return TRUE;
    if (contacts->GetUserStatus(uid) == STATUS_OFFLINE || contacts->IsListedByPeer(uid)) return TRUE;
    const CString name = contacts->GetDisplayName(uid);
    CString text;
    text.Format(GetStrByID(IDS_CONF_NOT_LISTED, NULL), (LPCSTR)name, (LPCSTR)name);
    if (m_pServices->messageBox) m_pServices->messageBox(GetParent()->GetSafeHwnd(), text, MB_OK | MB_ICONINFORMATION);
    else ::ShowMessageBox(text, "VTX", MB_OK | MB_ICONINFORMATION, GetParent());
    return FALSE;
}

// Serves both the greying of the menu and the check in RunCommand, so the two cannot disagree. A
// message and the user info work for any member if their callback is set; chat and file transfer
// also require the member to be in the contact list.
BOOL CConfMembersList::IsCommandEnabled(UINT command, DWORD uid) const {
    const SConferenceServices* s = m_pServices;
    const BOOL contact = s != NULL && s->context.contacts != NULL && s->context.contacts->IsInContactList(uid);
    switch (command) {
    case ID_MEMBER_MESSAGE: return s != NULL && (bool)s->showMessageWindow;
    case ID_MEMBER_CHAT: return contact && (bool)s->openContactWindow;
    case ID_MEMBER_FILE_TRANSFER: return contact && (bool)s->showFileTransfer;
    // Voice windows do not exist in this program yet.
    case ID_MEMBER_VOICE_MESSAGE:
    case ID_MEMBER_VOICE_CHAT: return FALSE;
    case ID_MEMBER_USER_INFO: return s != NULL && (bool)s->showUserInfo;
    case ID_MEMBER_RENAME: return m_pConference != NULL && m_pConference->FindMember(uid) != NULL;
    default: return FALSE;
    }
}

void CConfMembersList::RunCommand(UINT command, DWORD uid) {
    // Besides the permission, this check makes sure that the callback used below is set and that
    // m_pServices is not NULL.
    if (!IsCommandEnabled(command, uid)) return;
    const SConferenceServices* s = m_pServices;
    switch (command) {
    case ID_MEMBER_MESSAGE: s->showMessageWindow(uid, SW_SHOW); break;
    case ID_MEMBER_CHAT:
        // Kind 31 is the chat page of the contact window. The listed check comes first because it
        // may show a box and end the command.
        if (PassesListedCheck(uid)) s->openContactWindow(uid, 31);
        break;
    case ID_MEMBER_FILE_TRANSFER:
        if (PassesListedCheck(uid)) s->showFileTransfer(uid);
        break;
    case ID_MEMBER_USER_INFO: s->showUserInfo(uid); break;
    case ID_MEMBER_RENAME: StartRename(uid); break;
    default: break;
    }
}

void CConfMembersList::ShowMenu(CPoint at, DWORD uid) {
    HMENU root = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_CONF_MEMBER_MENU));
    HMENU popup = root != NULL ? ::GetSubMenu(root, 0) : NULL;
    if (popup == NULL) {
        // The popup belongs to the root menu, so destroying the root frees both; here and at the
        // end only the root is destroyed.
        if (root != NULL) ::DestroyMenu(root);
        return;
    }
    const UINT commands[] = {ID_MEMBER_MESSAGE,     ID_MEMBER_CHAT,      ID_MEMBER_FILE_TRANSFER, ID_MEMBER_VOICE_MESSAGE,
                             ID_MEMBER_VOICE_CHAT, ID_MEMBER_USER_INFO, ID_MEMBER_RENAME};
    for (UINT c : commands) ::EnableMenuItem(popup, c, MF_BYCOMMAND | (IsCommandEnabled(c, uid) ? MF_ENABLED : MF_GRAYED));
    // Kept inside the work area.
    RECT work;
    if (::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
        // Right and bottom are exclusive, so the last usable pixel is one less: in a work area
        // from 0 to 1024 an x of 1100 becomes 1023 and an x of -5 becomes 0.
        at.x = std::max<LONG>(work.left, std::min<LONG>(at.x, work.right - 1));
        at.y = std::max<LONG>(work.top, std::min<LONG>(at.y, work.bottom - 1));
    }
    // The choice comes back as the return value and is not sent as a command, so it can be run
    // with the uid that the menu was opened for. Zero means that the menu was closed without a
    // choice.
    const UINT chosen = (UINT)TrackSkinnedPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, m_hWnd, NULL, FALSE);
    ::DestroyMenu(root);
    if (chosen != 0) RunCommand(chosen, uid);
}

void CConfMembersList::OnMouseOver(CPoint pt) {
    if (m_hTip == NULL) return;
    LVHITTESTINFO hit;
    memset(&hit, 0, sizeof hit);
    hit.pt = pt;
    const int row = ListView_HitTest(m_hWnd, &hit);
    if (row < 0 || (hit.flags & LVHT_ONITEM) == 0) {
        ::SendMessageA(m_hTip, TTM_ACTIVATE, FALSE, 0);
        // Forgetting the uid and the text makes the next visit to a row read its icon afresh, even
        // if it is the same member as before.
        m_TipUid = 0;
        m_TipText.Empty();
        return;
    }
    const DWORD uid = (DWORD)GetItemData(row);
    if (uid != m_TipUid || m_TipText.IsEmpty()) {
        // The word is taken from the icon in the row and not from the conference, so the tip says
        // what the list shows. The text is set again only when the pointer reaches another member,
        // not for every mouse move within a row.
        LVITEMA lv;
        memset(&lv, 0, sizeof lv);
        lv.mask = LVIF_IMAGE;
        lv.iItem = row;
        ListView_GetItem(m_hWnd, &lv);
        m_TipUid = uid;
        m_TipText = StateWord(lv.iImage);
        TOOLINFOA ti;
        memset(&ti, 0, sizeof ti);
        ti.cbSize = TTTOOLINFOA_V1_SIZE;
        ti.hwnd = m_hWnd;
        ti.uId = (UINT_PTR)m_hWnd;
        ti.lpszText = (LPSTR)(LPCSTR)m_TipText;
        ::SendMessageA(m_hTip, TTM_UPDATETIPTEXTA, 0, (LPARAM)&ti);
    }
    ::SendMessageA(m_hTip, TTM_ACTIVATE, TRUE, 0);
}

// The return value says whether the notification was handled; the control's answer goes into
// result. For the start of a label edit an answer of TRUE forbids the edit.
BOOL CConfMembersList::HandleNotify(NMHDR* nm, LRESULT* result) {
    if (nm->code == LVN_BEGINLABELEDITA) {
        // Labels are edited through the menu's Rename only.
        *result = m_bRenaming ? FALSE : TRUE;
        return TRUE;
    }
    if (nm->code == LVN_ENDLABELEDITA) {
        NMLVDISPINFOA* info = (NMLVDISPINFOA*)nm;
        const DWORD uid = (DWORD)GetItemData(info->item.iItem);
        // A cancelled edit carries no text. The flag must fall here too, or a later click on the
        // label could start an edit without the menu.
        if (info->item.pszText == NULL) {
            m_bRenaming = FALSE;
            *result = FALSE;
            return TRUE;
        }
        *result = EndRename(uid, info->item.pszText);
        return TRUE;
    }
    if (nm->code == NM_RCLICK) {
        CPoint pt;
        ::GetCursorPos(&pt);
        CPoint local = pt;
        // The hit test wants client coordinates and the menu screen coordinates, so both points
        // are kept.
        ScreenToClient(&local);
        LVHITTESTINFO hit;
        memset(&hit, 0, sizeof hit);
        hit.pt = local;
        const int row = ListView_HitTest(m_hWnd, &hit);
        if (row >= 0) {
            // Selecting the row first shows which member the menu is about.
            SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            ShowMenu(pt, (DWORD)GetItemData(row));
        }
        *result = 0;
        return TRUE;
    }
    return FALSE;
}

LRESULT CConfMembersList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The casts to short keep negative coordinates: a low word of 0xFFFF becomes -1 and not 65535.
    // The message still goes on to the base class below.
    if (message == WM_MOUSEMOVE) OnMouseOver(CPoint((short)LOWORD(lParam), (short)HIWORD(lParam)));
    if (message == WM_CONTEXTMENU && (LONG)lParam == -1) {
        // The keyboard's menu: at the centre of the selected row.
        const int row = GetNextItem(-1, LVNI_SELECTED);
        if (row >= 0) {
            CRect r;
            GetItemRect(row, &r, LVIR_BOUNDS);
            CPoint at = r.CenterPoint();
            ClientToScreen(&at);
            ShowMenu(at, (DWORD)GetItemData(row));
        }
        // Answered here even when no row is selected, so the keyboard's request never reaches the
        // base class. One that comes from the mouse goes on, as its lParam holds a position.
        return 0;
    }
    return SkinListCtrl::WindowProc(message, wParam, lParam);
}

// ---- the conference window

const COLORREF CConferenceDlg::kOwnNameColour = 0x000000FF;
// A COLORREF holds blue in the high byte and red in the low one, so this is blue and the own
// name's colour above is red.
const COLORREF CConferenceDlg::kOtherNameColour = 0x00FF0000;

BEGIN_MESSAGE_MAP(CConferenceDlg, CRequestDialog)
    ON_WM_SIZE()
    ON_WM_TIMER()
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_CONFERENCE), OnConference)
    ON_MESSAGE(WM_SERVER_CONNECTION, OnServerConnection)
    ON_MESSAGE(WM_SPLITTER_MOVE_V, OnSplitterV)
    ON_MESSAGE(WM_SPLITTER_MOVE_H, OnSplitterH)
    ON_MESSAGE(WM_SPLITTER_END, OnSplitterEnd)
END_MESSAGE_MAP()

CConferenceDlg::CConferenceDlg(const SConferenceServices& services, SConference* conference, BOOL join)
    : CRequestDialog(IDD_CONFERENCE_WND, services.context, NULL), m_bJoin(join), m_ConnectionState(1), m_bClosed(FALSE),
      m_bJoined(FALSE), m_services(services), m_pConference(conference), m_nJoinsSent(0), m_nJoinRetries(0),
      m_HistoryWidth(0), m_InputHeight(0), m_bDestroying(FALSE) {
    // State 1 means connected and lets OnInitDialog send the join; 2 means offline and makes it
    // show the lost connection instead. OpenConferenceWindow may replace the value before the
    // window is created.
    m_ConnectionState = OwnStatus() == STATUS_OFFLINE ? 2 : 1;
}

// Repeats what OnDestroyDialog did, for a dialog deleted without ever having had a window; a
// second Untrack finds nothing to remove. The conference is deleted after the pending requests
// have been given up.
CConferenceDlg::~CConferenceDlg() {
    Untrack();
    m_Pending.Abandon();
    delete m_pConference;
}

// Without a callback the user counts as online, so sending is not blocked.
BYTE CConferenceDlg::OwnStatus() const { return m_services.ownStatus ? m_services.ownStatus() : (BYTE)STATUS_ONLINE; }

// An entry that exists for this dialog is refreshed and not added again, so a dialog is listed at
// most once.
void CConferenceDlg::Track() {
    std::lock_guard<std::mutex> lock(g_OpenLock);
    for (SOpenConference& o : g_Open)
        if (o.dialog == this) {
            o.wnd = m_hWnd;
            o.id = m_pConference->m_Id;
            return;
        }
    g_Open.push_back({this, m_hWnd, m_pConference->m_Id});
}

void CConferenceDlg::Untrack() {
    std::lock_guard<std::mutex> lock(g_OpenLock);
    g_Open.erase(std::remove_if(g_Open.begin(), g_Open.end(), [this](const SOpenConference& o) { return o.dialog == this; }),
                 g_Open.end());
}

// Gives out only the handle, copied under the lock, which lets another thread post to the window
// without touching the dialog object. Joining pages are found as well.
HWND CConferenceDlg::FindWindowOf(const CONF_ID& id) {
    std::lock_guard<std::mutex> lock(g_OpenLock);
    for (const SOpenConference& o : g_Open)
        if (o.id == id && o.wnd != NULL) return o.wnd;
    return NULL;
}

// Joining pages are skipped because they have no dialog. The lock is released before the caller
// uses the pointer, so the lock does not keep the dialog alive; a caller has to be on the thread
// that destroys these windows.
CConferenceDlg* CConferenceDlg::FindDialogOf(const CONF_ID& id) {
    std::lock_guard<std::mutex> lock(g_OpenLock);
    for (const SOpenConference& o : g_Open)
        if (o.id == id && o.wnd != NULL && o.dialog != NULL) return o.dialog;
    return NULL;
}

// Adds an entry without looking for an earlier one, so each call needs its UntrackJoiningPage
// before the page's window goes.
void TrackJoiningPage(HWND page, const CONF_ID& id) {
    std::lock_guard<std::mutex> lock(g_OpenLock);
    g_Open.push_back({NULL, page, id});
}

// Removes each entry of this page but no entry that has a dialog, so a conference window opened
// meanwhile stays listed.
void UntrackJoiningPage(HWND page) {
    std::lock_guard<std::mutex> lock(g_OpenLock);
    g_Open.erase(std::remove_if(g_Open.begin(), g_Open.end(),
                                [page](const SOpenConference& o) { return o.dialog == NULL && o.wnd == page; }),
                 g_Open.end());
}

// Fills at most max ids and returns how many were written: three open windows and a max of 2 give
// 2. A null array gives 0.
int CConferenceDlg::CollectIds(CONF_ID* ids, int max) {
    std::lock_guard<std::mutex> lock(g_OpenLock);
    int n = 0;
    for (const SOpenConference& o : g_Open) {
        if (n >= max || ids == NULL) break;
        if (o.wnd != NULL && o.dialog != NULL) ids[n++] = o.id;
    }
    return n;
}

BOOL CConferenceDlg::CreateAndShow(CWnd* parent) {
    if (!Create(IDD_CONFERENCE_WND, parent)) return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

void CConferenceDlg::DoDataExchange(CDataExchange* pDX) {
    CRequestDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CONF_HISTORY, m_history);
    DDX_Control(pDX, IDC_CONF_INPUT, m_input);
    DDX_Control(pDX, IDC_CONF_MEMBERS, m_members);
    for (int i = 0; i < 4; ++i) DDX_Control(pDX, kFilterIds[i], m_filters[i]);
}

BOOL CConferenceDlg::OnInitDialog() {
    CRequestDialog::OnInitDialog();
    if (!m_bModal && m_services.context.windows != NULL && !m_services.context.windows->IsRegistered(this))
        m_services.context.windows->RegisterWindow(this, 0, 0);
    if (AfxGetApp() != NULL) {
        SetIcon(AfxGetApp()->LoadIcon(128), TRUE);
        SetIcon(AfxGetApp()->LoadIcon(418), FALSE);
    }
    SetWindowText(GetStrByID(IDS_CONF_CAPTION, NULL));
    if (m_services.startSend) {
        std::function<void(STransaction*)> start = m_services.startSend;
        // The hook holds its own copy of the callable and no pointer to the dialog, so a request
        // started through it does not depend on this window.
        m_pConference->m_StartHook = [start](SConferenceRequest* r) { start(r); };
    }
    if (m_pConference->m_strOwnNick.IsEmpty()) {
        // A restored conference knows only its id: the own nick as the others get it.
        UserInfo self;
        if (SDBSelfInfo().GetSelfInfo(self) == 0) m_pConference->m_strOwnNick = SDB::ExtractFromNick(self.m_strNick, 0);
    }
    if (m_pConference->m_strOwnNick.IsEmpty()) m_pConference->m_strOwnNick.Format("%lu", (unsigned long)m_services.context.ownUid);

    m_history.SetPeerDirectory(m_services.context.contacts);
    m_history.InitFormat();
    m_history.SetDefaultCharFormat(m_history.GetFormat());
    m_history.SetEventMask(m_history.GetEventMask() | ENM_LINK | ENM_KEYEVENTS);
    m_history.SetAutoURLDetect(TRUE);
    m_input.SetPeerDirectory(m_services.context.contacts);
    m_input.CreateToolbar(kToolIds, kToolImages, kToolTips, 3);
    m_input.InitFormat();
    m_input.SetDefaultCharFormat(m_input.GetFormat());
    m_input.SetEventMask(m_input.GetEventMask() | ENM_CHANGE | ENM_KEYEVENTS | ENM_LINK);
    m_input.SetAutoURLDetect(TRUE);
    m_input.LimitText(kMaxInput);
    for (int i = 0; i < 4; ++i) {
        m_filters[i].SetCheck(BST_CHECKED);
        // The id of each filter button is at the same time the id of its icon resource, so
        // renumbering the one means renumbering the other.
        HICON icon = LoadSmallIcon(kFilterIds[i]);
        if (icon != NULL) m_filters[i].SendMessage(BM_SETIMAGE, IMAGE_ICON, (LPARAM)icon);
    }
    CRect r;
    m_members.GetWindowRect(&r);
    m_members.Init(r.Width(), m_pConference, &m_services);
    CRect bar(0, 0, kSplitter, 10);
    m_vSplitter.Create(&bar, this, TRUE);
    CRect hbar(0, 0, 10, kSplitter);
    m_hSplitter.Create(&hbar, this, FALSE);
    // Send starts disabled; EnableSend turns it on once the conference is joined, nothing is
    // pending and there is text.
    GetDlgItem(IDOK)->EnableWindow(FALSE);
    Layout();

    // In a private conference only the creator sees the invite button; in any other it stays
    // visible for everyone.
    const BOOL own = m_pConference->m_Creator.m_dwUID == m_services.context.ownUid;
    if (!own && (m_pConference->m_Flags & SConference::FLAG_PRIVATE))
        if (CWnd* invite = GetDlgItem(IDC_CONF_INVITE)) invite->ShowWindow(SW_HIDE);
    // Must come before SendJoin: the members push can overtake the join's answer and is matched to
    // a window by the conference id.
    Track();
    if (m_bJoin) {
        for (POSITION pos = m_pConference->m_Members.GetHeadPosition(); pos != NULL;)
            m_members.AddMember(m_pConference->m_Members.GetNext(pos));
        if (m_ConnectionState == 1) SendJoin();
        else SetStatus(IDS_CONF_SERVER_LOST);
    } else {
        m_bJoined = TRUE;
        // The creator is a member like the others: the members' pushes update him.
        if (m_pConference->FindMember(m_pConference->m_Creator.m_dwUID) == NULL) {
            SConferenceItem creator = m_pConference->m_Creator;
            creator.m_bState = SConferenceItem::STATE_JOINED;
            m_pConference->m_Members.AddTail(creator);
        }
        for (POSITION pos = m_pConference->m_Members.GetHeadPosition(); pos != NULL;)
            m_members.AddMember(m_pConference->m_Members.GetNext(pos));
        // Posted and not called directly, so that this function returns and the window is shown
        // before the modal invite dialog opens over it.
        if (own) PostMessage(WM_COMMAND, MAKEWPARAM(IDC_CONF_INVITE, BN_CLICKED), 0);
    }
    m_input.SetFocus();
    // FALSE tells the dialog manager to leave the focus alone, since it was just given to the
    // input.
    return FALSE;
}

// Recomputes every position from the client size and the two remembered pane sizes, m_HistoryWidth
// and m_InputHeight. Size messages can come before the controls are attached, hence the first
// test. All limits are applied here, so the splitter handlers may add any movement and leave the
// correction to this call.
void CConferenceDlg::Layout() {
    if (m_history.m_hWnd == NULL) return;
    CRect client;
    GetClientRect(&client);
    const int cx = client.Width(), cy = client.Height();
    if (cx <= 0 || cy <= 0) return;
    const int margin = 6;
    CRect ok, status;
    GetDlgItem(IDOK)->GetWindowRect(&ok);
    const int buttonHeight = ok.Height();
    const int bottomRow = cy - margin - buttonHeight;
    const int usable = bottomRow - margin - margin;
    // Zero means that no size has been chosen yet. With a client height of 500 and a button of 24,
    // bottomRow is 470 and usable 458, so the input starts with 152, a third; the floor of 70
    // matters only in low windows. The history starts with two thirds of the width.
    if (m_InputHeight <= 0) m_InputHeight = std::max(70, usable / 3);
    if (m_HistoryWidth <= 0) m_HistoryWidth = (cx - 2 * margin - kSplitter) * 2 / 3;
    // The splitters' limits give way to a window too small for them.
    m_InputHeight = std::min(m_InputHeight, std::max<int>(20, usable - kSplitter - kMinUpper));
    // Runs after the upper limit, so the minimum has the last word, but the minimum is itself
    // capped: if kMinInput does not fit, the input gets what leaves 20 pixels for the panes above.
    // The width is treated in the same way two lines below.
    m_InputHeight = std::max(m_InputHeight, std::min<int>(kMinInput, usable - kSplitter - 20));
    m_HistoryWidth = std::min(m_HistoryWidth, std::max<int>(20, cx - 2 * margin - kSplitter - kMinMembers - 40));
    m_HistoryWidth = std::max(m_HistoryWidth, std::min<int>(kMinHistory, cx - 2 * margin - kSplitter - 20));
    const int upperTop = margin, upperBottom = bottomRow - margin - m_InputHeight - kSplitter;
    const int left = margin, right = cx - margin;
    m_history.SetWindowPos(NULL, left, upperTop, m_HistoryWidth, upperBottom - upperTop, SWP_NOZORDER | SWP_NOACTIVATE);
    const int vx = left + m_HistoryWidth;
    m_vSplitter.SetWindowPos(NULL, vx, upperTop, kSplitter, upperBottom - upperTop, SWP_NOZORDER | SWP_NOACTIVATE);
    m_vSplitter.SetDragRange(left + kMinHistory, right - kMinMembers);
    const int membersLeft = vx + kSplitter;
    CRect f;
    // The first button's size is used for all four, which keeps them in one even row above the
    // list.
    m_filters[0].GetWindowRect(&f);
    int x = membersLeft;
    for (CButton& b : m_filters) {
        b.SetWindowPos(NULL, x, upperTop, f.Width(), f.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        x += f.Width() + 1;
    }
    const int listTop = upperTop + f.Height() + 2;
    m_members.SetWindowPos(NULL, membersLeft, listTop, right - membersLeft, upperBottom - listTop,
                           SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_members.GetHeaderCtrlHwnd() != NULL) m_members.SetColumnWidth(0, std::max(4, right - membersLeft - 4));
    m_hSplitter.SetWindowPos(NULL, left, upperBottom, right - left, kSplitter, SWP_NOZORDER | SWP_NOACTIVATE);
    m_hSplitter.SetDragRange(upperTop + kMinUpper, bottomRow - margin - kMinInput);
    m_input.Layout(left, upperBottom + kSplitter, right, bottomRow - margin, 0, 0);
    // The bottom row: status line and busy icon at the left, buttons at the right.
    const UINT buttons[] = {IDCANCEL, IDOK, IDC_CONF_INVITE};
    // The buttons are placed from the right edge inwards, so the first id of the array ends up
    // outermost. With right at 594 and a button 75 wide it starts at 519, and the next one ends at
    // 515. A hidden invite button leaves no gap.
    int bx = right;
    for (UINT id : buttons) {
        CWnd* b = GetDlgItem(id);
        if (b == NULL) continue;
        CRect br;
        b->GetWindowRect(&br);
        // Its own style: the window itself may not be shown yet.
        if (id == IDC_CONF_INVITE && (b->GetStyle() & WS_VISIBLE) == 0) continue;
        bx -= br.Width();
        b->SetWindowPos(NULL, bx, bottomRow, br.Width(), br.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        bx -= 4;
    }
    if (CWnd* busy = GetDlgItem(IDC_BUSY_ICON)) {
        CRect b;
        busy->GetWindowRect(&b);
        busy->SetWindowPos(NULL, left, bottomRow + (buttonHeight - b.Height()) / 2, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (CWnd* line = GetDlgItem(IDC_CONF_STATUS)) {
        line->GetWindowRect(&status);
        // The line starts 20 pixels in, behind the busy icon, and ends 4 before the leftmost
        // button, which makes 24 to subtract. In a window too narrow for it the width becomes 0
        // and not negative.
        line->SetWindowPos(NULL, left + 20, bottomRow + (buttonHeight - status.Height()) / 2, std::max(0, bx - left - 24),
                           status.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        line->Invalidate();
    }
    Invalidate(FALSE);
}

void CConferenceDlg::OnSize(UINT nType, int cx, int cy) {
    CRequestDialog::OnSize(nType, cx, cy);
    if (nType != SIZE_MINIMIZED) Layout();
}

LRESULT CConferenceDlg::OnSplitterV(WPARAM wParam, LPARAM) {
    // wParam is the signed movement in pixels and not a position; Layout brings the sum back
    // within the limits.
    m_HistoryWidth += (int)wParam;
    Layout();
    return 0;
}

LRESULT CConferenceDlg::OnSplitterH(WPARAM wParam, LPARAM) {
    // Subtracted because the input lies below the bar: dragging it down by 10 makes the input 10
    // pixels lower in height.
    m_InputHeight -= (int)wParam;
    Layout();
    return 0;
}

LRESULT CConferenceDlg::OnSplitterEnd(WPARAM, LPARAM) {
    Layout();
    return 0;
}

void CConferenceDlg::SetStatus(LPCSTR text) { SetDlgItemText(IDC_CONF_STATUS, text); }
void CConferenceDlg::SetStatus(UINT id) { SetStatus(GetStrByID((int)id, NULL)); }

CString CConferenceDlg::StatusText() const {
    CString text;
    GetDlgItemText(IDC_CONF_STATUS, text);
    return text;
}

int CConferenceDlg::ShowBox(LPCSTR text, LPCSTR caption, UINT type) {
    if (m_services.messageBox) return m_services.messageBox(m_hWnd, text, type);
    return ::ShowMessageBox(text, caption, type, this);
}

// Has to be called after a change to any of the three conditions: joined, no request running, text
// in the input. The completion handlers, the connection handler and the input's change
// notification do so.
void CConferenceDlg::EnableSend() {
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(m_bJoined && !m_Pending.IsRunning() && m_input.GetWindowTextLength() > 0);
}

// From here on m_Pending owns the request and is what OnConference asks when the completion comes.
// The cancel mark is reset, so OnCompletion reads it as belonging to this request. A NULL request
// changes nothing.
void CConferenceDlg::StartPending(SConferenceRequest* r) {
    if (r == NULL) return;
    m_Pending.Adopt(std::unique_ptr<SConferenceRequest>(r));
    m_bCancelled = FALSE;
    ShowBusy(TRUE);
}

// One request at a time: while another runs, or once the conference is closed, nothing is sent.
// Killing the timer prevents a delayed retry from following a join that was started for another
// reason, such as a new connection.
void CConferenceDlg::SendJoin() {
    if (m_Pending.IsRunning() || m_bClosed) return;
    KillTimer(TIMER_REJOIN);
    m_bCancelled = FALSE;
    ++m_nJoinsSent;
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
    SetStatus(IDS_CONF_JOINING);
    StartPending(m_pConference->BuildJoin(m_hWnd));
}

void CConferenceDlg::OnOK() {
    CWnd* ok = GetDlgItem(IDOK);
    // The button's state is tested because the Enter key can reach this handler while the button
    // is disabled.
    if (ok == NULL || !ok->IsWindowEnabled() || m_Pending.IsRunning()) return;
    if (OwnStatus() == STATUS_OFFLINE) {
        SetStatus(IDS_CONF_OFFLINE);
        return;
    }
    // The encoded text is kept so that OnCompletion can add it to the history once the server has
    // taken it. The input stays filled and read-only until then, so a failed text is still there
    // to be sent again.
    m_input.GetMessageText(m_sentText, TRUE);
    m_input.SetReadOnly(TRUE);
    ok->EnableWindow(FALSE);
    SetStatus(IDS_CONF_IN_PROGRESS);
    StartPending(m_pConference->BuildText(m_hWnd, m_sentText));
}

// Only asks the requests to stop. The completion still arrives, and OnCompletion then enables the
// close button that is disabled here and picks the status text.
void CConferenceDlg::CancelPending() {
    if (!m_Pending.IsRunning()) return;
    m_Pending.CancelAll();
    m_bCancelled = TRUE;
    if (CWnd* close = GetDlgItem(IDCANCEL)) close->EnableWindow(FALSE);
}

void CConferenceDlg::SendLeave() { SendUnansweredLeave(m_pConference, m_services); }

void CConferenceDlg::CloseWindow() {
    // Set before the destruction, because OnCancel can be called again while the window is going
    // and must then do nothing.
    m_bDestroying = TRUE;
    DestroyWindow();
}

// While a request runs, the first close only cancels it and the window stays. Otherwise the
// connection decides: when connected the user is asked about leaving, and No keeps the window;
// when not, the question is whether to store the conference for a later join, and both answers
// close. A closed conference or state 5 closes without a question.
void CConferenceDlg::OnCancel() {
    if (m_bDestroying) return;
    if (m_Pending.IsRunning()) {
        CancelPending();
        return;
    }
    if (m_ConnectionState != 5 && !m_bClosed) {
        if (m_ConnectionState == 1) {
            if (ShowBox(GetStrByID(IDS_CONF_LEAVE_QUESTION, NULL), GetStrByID(IDS_CONF_CAPTION, NULL),
                        MB_YESNO | MB_ICONQUESTION) != IDYES)
                return;
            SendLeave();
        } else if (ShowBox(GetStrByID(IDS_CONF_REJOIN_QUESTION, NULL), GetStrByID(IDS_CONF_CAPTION, NULL),
                           MB_YESNO | MB_ICONQUESTION) == IDYES) {
            m_pConference->SaveToStore();
        }
    }
    CloseWindow();
}

void CConferenceDlg::Abort() {
    // WM_CLOSE is the user's close, not the program's abort.
    OnCancel();
}

// Runs while the window handle still exists, so lookups stop finding the handle before it becomes
// invalid. The pending requests are given up because no window will be left to take their
// completions.
void CConferenceDlg::OnDestroyDialog() {
    KillTimer(TIMER_REJOIN);
    Untrack();
    m_Pending.Abandon();
    CRequestDialog::OnDestroyDialog();
}

void CConferenceDlg::OnTimer(UINT_PTR id) {
    if (id != TIMER_REJOIN) {
        CRequestDialog::OnTimer(id);
        return;
    }
    KillTimer(TIMER_REJOIN);
    // The connection may have gone, or a join may have succeeded, while the timer was running, so
    // both are tested again.
    if (m_ConnectionState == 1 && !m_bJoined) SendJoin();
}

LRESULT CConferenceDlg::OnConference(WPARAM wParam, LPARAM lParam) {
    // Take compares the pointer with the requests of this window and hands the ownership back if
    // one matches. A pointer that does not match must not be treated as a completion.
    std::unique_ptr<SConferenceRequest> mine = m_Pending.Take<SConferenceRequest>(lParam);
    if (mine) {
        if (CWnd* next = GetNextDlgTabItem(GetFocus())) next->SetFocus();
        ShowBusy(FALSE);
        OnCompletion(std::move(mine), (DWORD)wParam);
        return 0;
    }
    // A push the transaction manager routed here; ours from now on.
    SConferenceRequest* push = reinterpret_cast<SConferenceRequest*>(lParam);
    // Every request of this window stays listed until its completion is
    // taken, so anything else is the manager's push (or not ours to free).
    if (push == NULL || push->m_bOutgoing) return 0;
    // The push is freed when this handler returns, also when it is meant for another conference,
    // so OnPush must copy what it wants to keep.
    std::unique_ptr<SConferenceRequest> owned(push);
    if (push->m_Id == m_pConference->m_Id) OnPush(push);
    return 0;
}

// Sorts failures in this order: cancelled by the user, failed join, other failed request. The
// first and the last make the input writable again and keep its text. Success marks the conference
// as joined or adds the sent line. The request is owned here and freed on every path.
void CConferenceDlg::OnCompletion(std::unique_ptr<SConferenceRequest> r, DWORD status) {
    const BOOL join = r->m_Kind == conference::CONF_JOIN;
    if (status != TX_OK) {
        if (m_bCancelled) {
            SetStatus(m_ConnectionState != 1 ? IDS_CONF_SERVER_LOST : IDS_CONF_INTERRUPTED);
            if (CWnd* close = GetDlgItem(IDCANCEL)) close->EnableWindow(TRUE);
            m_input.SetReadOnly(FALSE);
            EnableSend();
        } else if (!m_bClosed && join) {
            // Status 58 is final: it is shown as a closed conference, is never retried, and leads
            // to CloseWindow below.
            if (status == 58) {
                m_bClosed = TRUE;
                ShowBox(GetStrByID(IDS_CONF_CLOSED, NULL), GetStrByID(IDS_CONF_CAPTION, NULL), MB_OK | MB_ICONEXCLAMATION);
            } else if (m_nJoinRetries < m_services.rejoinTries && m_ConnectionState == 1) {
                // A refusing server is asked again a little later, a few times.
                ++m_nJoinRetries;
                SetStatus(IDS_CONF_JOINING);
                // With rejoinTries at 3 the retries run for counts 0, 1 and 2, so up to four joins
                // go out before the failure is shown. A successful join or a new connection sets
                // the count back to 0.
                SetTimer(TIMER_REJOIN, m_services.rejoinDelayMs, NULL);
            } else {
                SetStatus(m_ConnectionState != 1 ? IDS_CONF_OFFLINE : IDS_CONF_NO_CONNECTION);
            }
        } else if (!m_bClosed) {
            SetStatus(m_ConnectionState != 1 ? IDS_CONF_OFFLINE : IDS_CONF_NO_CONNECTION);
            m_input.SetReadOnly(FALSE);
            EnableSend();
        }
        // The request is released before the window is destroyed, and no member of the dialog is
        // used after CloseWindow.
        r.reset();
        if (m_bClosed) CloseWindow();
        return;
    }
    if (join) {
        m_bJoined = TRUE;
        m_nJoinRetries = 0;
        SetStatus("");
        EnableSend();
        return;
    }
    if (r->m_Kind == conference::CONF_TEXT) {
        // The own line appears only now that the send has succeeded, with the local time of the
        // completion; lines from others carry the time given in the push.
        AppendLine(m_pConference->m_strOwnNick, time(NULL), m_sentText, TRUE);
        m_input.SetWindowText("");
        m_input.SetReadOnly(FALSE);
        SetStatus("");
        m_input.SetFocus();
        EnableSend();
    }
    // The closed push came while this ran.
    if (m_bClosed) CloseWindow();
}

void CConferenceDlg::OnPush(SConferenceRequest* push) {
    switch (push->m_Kind) {
    case conference::CONF_PUSH_TEXT: {
        CString name;
        // The name is looked up among the members, then from the creator, who may be missing from
        // the list. If neither gives a nick, the uid is shown as a number.
        SConferenceItem* member = m_pConference->FindMember(push->m_Uid);
        if (member == NULL && m_pConference->m_Creator.m_dwUID == push->m_Uid) member = &m_pConference->m_Creator;
        if (member != NULL && !member->m_strNick.IsEmpty()) name = member->m_strNick;
        else name.Format("%u", (unsigned)push->m_Uid);
        AppendLine(name, (time_t)push->m_Time, push->m_strText, FALSE);
        m_input.SetFocus();
        break;
    }
    case conference::CONF_PUSH_MEMBERS:
        for (POSITION pos = push->m_Items.GetHeadPosition(); pos != NULL;) ApplyMember(push->m_Items.GetNext(pos));
        break;
    case conference::CONF_PUSH_CLOSED:
        // The server closed it: as a join answered "closed".
        if (m_bClosed) break;
        // Raised before the box, whose message loop can deliver further messages: a second closed
        // push then stops at the test above.
        m_bClosed = TRUE;
        CancelPending();
        ShowBox(GetStrByID(IDS_CONF_CLOSED, NULL), GetStrByID(IDS_CONF_CAPTION, NULL), MB_OK | MB_ICONEXCLAMATION);
        // If the cancelled request has not finished yet, the window stays until OnCompletion sees
        // m_bClosed and closes it.
        if (!m_Pending.IsRunning()) CloseWindow();
        break;
    default:
        break;
    }
}

void CConferenceDlg::ApplyMember(const SConferenceItem& item) {
    // The conference's copy is changed first, because UpdateMember may have to read the member
    // from it. The result tells whether a row is to be updated or a new one offered to the list.
    if (m_pConference->ApplyMember(item)) m_members.UpdateMember(item.m_dwUID, item.m_bState);
    else m_members.AddMember(item);
}

void CConferenceDlg::AppendLine(const CString& name, time_t when, const CString& encoded, BOOL own) {
    // Length and visibility are measured before anything is added. Afterwards the old end would be
    // out of sight and a reader at the end would no longer be followed, while one who has scrolled
    // back must not be pulled down.
    const long before = m_history.GetTextLength();
    const BOOL endVisible = before == 0 || LastVisibleLine(m_history) >= m_history.LineFromChar(before);
    m_history.SetSel(-1, -1);
    // The line break goes in front of a new entry and not behind it, so the first entry has no
    // empty line above it.
    if (before > 0) m_history.ReplaceSel("\r\n");
    SMessageCharFormat nameFormat = m_history.GetFormat();
    nameFormat.dwMask |= CFM_COLOR;
    // While the automatic colour is on, the control ignores crTextColor, so the effect has to be
    // cleared along with setting the colour.
    nameFormat.dwEffects &= ~CFE_AUTOCOLOR;
    nameFormat.crTextColor = own ? kOwnNameColour : kOtherNameColour;
    m_history.SetSelectionCharFormat(nameFormat);
    char stamp[48] = {0};
    struct tm* t = localtime(&when);
    CString line = name;
    // For 15:05 the name is followed by "  (03:05 PM):" and a line break. A time that cannot be
    // converted leaves just the name and a colon.
    if (t != NULL && strftime(stamp, sizeof stamp, "  (%I:%M %p):\r\n", t) != 0) line += stamp;
    else line += ":\r\n";
    m_history.ReplaceSel(line);
    m_history.SetSel(-1, -1);
    m_history.ShowMessageText(encoded, FALSE, FALSE, m_history.GetFormat());
    m_history.SetSel(-1, -1);
    if (endVisible) m_history.SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
    // The user is alerted only when this window is not the active one. With a minimised main
    // window the message goes there and names this window in wParam; otherwise it goes to this
    // window itself.
    if (::GetActiveWindow() != m_hWnd) {
        HWND main = m_services.MainWindow();
        if (main != NULL && ::IsIconic(main)) ::PostMessageA(main, WM_FLASH_WINDOW, (WPARAM)m_hWnd, 28);
        else PostMessage(WM_FLASH_WINDOW, 0, 28);
    }
}

// State 1 is a connection: the join is sent again with a fresh count of retries, since a previous
// membership is not assumed to survive. State 2 is its loss: the window stays open but cannot
// send. State 5 cancels what is running and lets OnCancel close without a question.
LRESULT CConferenceDlg::OnServerConnection(WPARAM wParam, LPARAM) {
    m_ConnectionState = (int)wParam;
    if (wParam == 1) {
        m_bJoined = FALSE;
        m_nJoinRetries = 0;
        SendJoin();
    } else if (wParam == 2) {
        m_bJoined = FALSE;
        KillTimer(TIMER_REJOIN);
        // A running request gets no status text here; its completion finds the state different
        // from 1 and shows the lost connection then.
        if (m_Pending.IsRunning()) CancelPending();
        else SetStatus(IDS_CONF_SERVER_LOST);
        EnableSend();
    } else if (wParam == 5) {
        KillTimer(TIMER_REJOIN);
        if (m_Pending.IsRunning()) {
            // Unlike CancelPending, this leaves the close button enabled.
            m_Pending.CancelAll();
            m_bCancelled = TRUE;
        }
    }
    return 0;
}

// The bits must match those of FilterBitOf. The button has already changed its check mark when the
// click arrives, so its present state is the wanted one.
void CConferenceDlg::ToggleFilter(UINT id) {
    UINT bit = 0;
    switch (id) {
    case IDC_FILTER_INVITED: bit = 1; break;
    case IDC_FILTER_JOINED: bit = 2; break;
    case IDC_FILTER_LEFT: bit = 4; break;
    case IDC_FILTER_UNREACHABLE: bit = 8; break;
    default: return;
    }
    CButton* b = (CButton*)GetDlgItem(id);
    const BOOL on = b != NULL && b->GetCheck() == BST_CHECKED;
    m_members.SetFilter(on ? (m_members.Filter() | bit) : (m_members.Filter() & ~bit));
}

BOOL CConferenceDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == IDC_CONF_INPUT && code == EN_CHANGE) {
        EnableSend();
        return TRUE;
    }
    // A button click also has the code 0, so the sender's handle is what identifies the toolbar.
    const BOOL fromToolbar = code == 0 && m_input.m_hWnd != NULL && (HWND)lParam == m_input.Toolbar().m_hWnd;
    if (fromToolbar && id == ID_TOOL_FONT) {
        m_input.PickFont();
        return TRUE;
    }
    if (fromToolbar && id == ID_TOOL_HISTORY) {
        if (m_services.context.windows != NULL) m_services.context.windows->ShowHistory(TRUE, 0, 0);
        return TRUE;
    }
    if (fromToolbar && id == ID_TOOL_CONF_INFO) {
        CConfInfoDlg info(m_services, m_pConference->m_Creator.m_dwUID, m_pConference->m_Flags, m_pConference->m_Time,
                          m_pConference->m_Creator.m_strNick, m_pConference->m_strDescription, this);
        info.DoModal();
        return TRUE;
    }
    if (id == IDC_CONF_INVITE && code == BN_CLICKED) {
        if (m_services.runInvite) m_services.runInvite(this);
        else {
            CConfInviteDlg invite(m_services, this);
            invite.DoModal();
        }
        return TRUE;
    }
    if ((id == IDC_FILTER_JOINED || id == IDC_FILTER_INVITED || id == IDC_FILTER_LEFT || id == IDC_FILTER_UNREACHABLE) &&
        code == BN_CLICKED) {
        ToggleFilter(id);
        return TRUE;
    }
    return CRequestDialog::OnCommand(wParam, lParam);
}

// Notifications from the members list are offered to the list first. A branch that returns TRUE
// has put the control's answer into pResult; the rest goes to the base class.
BOOL CConferenceDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    NMHDR* nm = (NMHDR*)lParam;
    if (nm != NULL && nm->idFrom == IDC_CONF_MEMBERS && m_members.HandleNotify(nm, pResult)) return TRUE;
    if (nm != NULL && nm->idFrom == IDC_CONF_INPUT && nm->code == EN_MSGFILTER) {
        *pResult = m_input.FilterKey((MSGFILTER*)nm, this);
        if (*pResult) m_input.SetFocus();
        return TRUE;
    }
    if (nm != NULL && nm->code == EN_LINK && (nm->idFrom == IDC_CONF_INPUT || nm->idFrom == IDC_CONF_HISTORY)) {
        *pResult = m_input.OpenLink((ENLINK*)nm);
        return TRUE;
    }
    if (nm != NULL && nm->code == TBN_DROPDOWN && m_input.m_hWnd != NULL && nm->hwndFrom == m_input.Toolbar().m_hWnd) {
        NMTOOLBARA* tb = (NMTOOLBARA*)nm;
        RECT r = tb->rcButton;
        ::ClientToScreen(nm->hwndFrom, (POINT*)&r.left);
        m_input.PickSize(CPoint(r.left, r.bottom));
        *pResult = TBDDRET_DEFAULT;
        return TRUE;
    }
    if (nm != NULL && nm->idFrom == IDC_CONF_HISTORY && nm->code == EN_MSGFILTER) {
        MSGFILTER* f = (MSGFILTER*)nm;
        // Typing into the read-only history is sent on to the input, and the answer TRUE swallows
        // the original character. Codes below 0x20 stay with the history, among them Ctrl+C, which
        // arrives as 3, so copying from it keeps working.
        if (f->msg == WM_CHAR && f->wParam >= 0x20) {
            m_input.SetFocus();
            m_input.SendMessage(WM_CHAR, f->wParam, f->lParam);
            *pResult = TRUE;
            return TRUE;
        }
        *pResult = 0;
        return TRUE;
    }
    return CRequestDialog::OnNotify(wParam, lParam, pResult);
}

// ---- the info dialog

CConfInfoDlg::CConfInfoDlg(const SConferenceServices& services, DWORD creatorUid, DWORD flags, DWORD time,
                           const CString& creatorNick, const CString& description, CWnd* parent)
    : CBaseDialog(IDD_CONF_INFO, parent), m_services(services), m_CreatorUid(creatorUid), m_Flags(flags), m_Time(time),
      m_CreatorNick(creatorNick), m_Description(description) {}

// Converts to local time. A value that cannot be converted or formatted gives an empty text, which
// leaves the field blank.
CString CConfInfoDlg::TimeText(DWORD time) {
    time_t t = (time_t)time;
    struct tm* local = localtime(&t);
    char buffer[64] = {0};
    if (local == NULL || strftime(buffer, sizeof buffer, "%b %d,%Y/%I:%M %p", local) == 0) return CString();
    return CString(buffer);
}

BOOL CConfInfoDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetDlgItemText(IDC_INFO_CREATOR, m_CreatorNick);
    SetDlgItemText(IDC_INFO_KIND, GetStrByID((m_Flags & SConference::FLAG_PRIVATE) ? IDS_CONF_PRIVATE : IDS_CONF_PUBLIC, NULL));
    SetDlgItemText(IDC_INFO_TIME, TimeText(m_Time));
    m_pane.SubclassDlgItem(IDC_INFO_DESCRIPTION, this);
    const UINT ids[] = {ID_TOOL_FONT, ID_TOOL_HISTORY, ID_TOOL_CONF_INFO};
    const int images[] = {0, 1, 2};
    const char* const tips[] = {"Font", "History", "Initiator Info"};
    m_pane.CreateToolbar(ids, images, tips, 3);
    // The initiator button is shown only if there is a callback to serve it; OnCommand tests the
    // callback again before the call.
    m_pane.ShowToolButton(ID_TOOL_CONF_INFO, (bool)m_services.showUserInfo);
    m_pane.InitFormat();
    m_pane.SetDefaultCharFormat(m_pane.GetFormat());
    // The format is set up before the text goes in, and the pane is made read-only after both.
    m_pane.SetMessageText(m_Description);
    m_pane.SetReadOnly(TRUE);
    CRect r;
    m_pane.GetWindowRect(&r);
    ScreenToClient(&r);
    // The area is extended upwards by the toolbar's height, so the text keeps the place from the
    // template: a top of 60 and a toolbar of 24 give 36.
    m_pane.Layout(r.left, r.top - m_pane.MeasureToolbar().cy, r.right, r.bottom, 0, 0);
    return TRUE;
}

BOOL CConfInfoDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL fromToolbar = HIWORD(wParam) == 0 && m_pane.m_hWnd != NULL && (HWND)lParam == m_pane.Toolbar().m_hWnd;
    if (fromToolbar && LOWORD(wParam) == ID_TOOL_FONT) {
        m_pane.PickFont();
        return TRUE;
    }
    if (fromToolbar && LOWORD(wParam) == ID_TOOL_HISTORY) {
        if (m_services.context.windows != NULL) m_services.context.windows->ShowHistory(TRUE, 0, 0);
        return TRUE;
    }
    if (fromToolbar && LOWORD(wParam) == ID_TOOL_CONF_INFO) {
        if (m_services.showUserInfo) m_services.showUserInfo(m_CreatorUid);
        return TRUE;
    }
    return CBaseDialog::OnCommand(wParam, lParam);
}

// ---- the window operations

CConferenceDlg* OpenConferenceWindow(const SConferenceServices& services, SConference* conference, BOOL join,
                                     CWnd* parent, int connectionState) {
    // Once constructed, the dialog owns the conference and deletes it in its destructor. Only a
    // failed allocation needs the explicit delete below.
    if (conference == NULL) return NULL;
    CConferenceDlg* wnd = new (std::nothrow) CConferenceDlg(services, conference, join);
    if (wnd == NULL) {
        delete conference;
        return NULL;
    }
    // Has to precede the creation, because OnInitDialog reads the state to decide whether to join.
    // Zero keeps the state that the constructor took from the user's own status.
    if (connectionState != 0) wnd->m_ConnectionState = connectionState;
    if (!wnd->CreateAndShow(parent)) {
        // A window that never existed deletes nothing by itself.
        if (wnd->m_hWnd == NULL) delete wnd;
        return NULL;
    }
    return wnd;
}

// Each stored conference is opened with a join and as connected. The warning about damaged data
// comes after the windows, so the readable part is restored first. The result is the store's count
// and does not tell whether each window could be created.
int RestoreConferenceWindows(const SConferenceServices& services) {
    BOOL damaged = FALSE;
    const int n = RestoreStoredConferences(
        [&services](SConference* c) { OpenConferenceWindow(services, c, TRUE, NULL, 1); }, &damaged);
    if (damaged) ShowConferenceStoreDamaged(services);
    return n;
}

void ShowConferenceStoreDamaged(const SConferenceServices& services) {
    {
        const char* text =
            "\xD7\xE0\xF1\xF2\xFC \xF1\xEE\xF5\xF0\xE0\xED\xB8\xED\xED\xFB\xF5 "
            "\xEA\xEE\xED\xF4\xE5\xF0\xE5\xED\xF6\xE8\xE9 \xEF\xEE\xE2\xF0\xE5\xE6\xE4\xE5\xED\xE0; "
            "\xE2\xEE\xF1\xF1\xF2\xE0\xED\xEE\xE2\xEB\xE5\xED\xFB \xF3\xF6\xE5\xEB\xE5\xE2\xF8\xE8\xE5.";
        if (services.messageBox) services.messageBox(NULL, text, MB_OK | MB_ICONEXCLAMATION);
        else ::ShowMessageBox(text, GetStrByID(IDS_CONF_CAPTION, NULL), MB_OK | MB_ICONEXCLAMATION, NULL);
    }
}

HWND FindConferenceWindow(const CONF_ID& id) { return CConferenceDlg::FindWindowOf(id); }

int CollectConferenceIds(CONF_ID* ids, int max) { return CConferenceDlg::CollectIds(ids, max); }

// ---- leaves nobody waits for

namespace {

// A hidden window that receives the completions of leave requests. The conference window closes
// directly after sending its leave, so the request needs another owner and another target for its
// message.
class CLeaveSink : public CWnd {
public:
    // May be called before every leave: an existing window is kept. The window is never shown and
    // disabled, as it exists only for its messages.
    BOOL Make() {
        if (m_hWnd != NULL) return TRUE;
        return CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP | WS_DISABLED, 0, 0, 0, 0, NULL, NULL);
    }
    TRequestOwner<SConferenceRequest> m_Leaves;

protected:
    afx_msg LRESULT OnDone(WPARAM, LPARAM lParam) {
        m_Leaves.Take<SConferenceRequest>(lParam);   // freed here
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CLeaveSink, CWnd)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_CONFERENCE), OnDone)
END_MESSAGE_MAP()

CLeaveSink* g_pLeaves = NULL;

}  // namespace

// The conference is needed only during this call. The request goes to the sink, so the caller may
// delete the conference right afterwards, as the closing window does.
void SendUnansweredLeave(SConference* conference, const SConferenceServices& services) {
    if (conference == NULL) return;
    if (g_pLeaves == NULL) g_pLeaves = new (std::nothrow) CLeaveSink;
    // Without the sink no leave is sent and the caller goes on closing; there is no error to
    // handle.
    if (g_pLeaves == NULL || !g_pLeaves->Make()) return;
    if (services.startSend) {
        std::function<void(STransaction*)> start = services.startSend;
        // The callable is captured by value, because the services object may be gone together with
        // the window before the request is finished.
        conference->m_StartHook = [start](SConferenceRequest* r) { start(r); };
    }
    SConferenceRequest* r = conference->BuildLeave(g_pLeaves->m_hWnd);
    g_pLeaves->m_Leaves.Adopt(std::unique_ptr<SConferenceRequest>(r));
}

void CloseConferenceLeaves() {
    if (g_pLeaves == NULL) return;
    // The requests are given up first, then the window that they report to is destroyed, then the
    // object. Resetting the pointer lets a later leave build a new sink. The call belongs on the
    // thread that created the window, since no other can destroy it.
    g_pLeaves->m_Leaves.Abandon();
    if (g_pLeaves->m_hWnd != NULL) g_pLeaves->DestroyWindow();
    delete g_pLeaves;
    g_pLeaves = NULL;
}
