/*
 * Runs one live chat window: keys typed in the input box go to an SChatRequest session, and the
 * partner's characters come back as window messages that grow a text buffer shown in the upper
 * box. The buffer runs ahead of the view, which catches up in bursts by flush or timer. The dialog
 * owns the session and deletes itself, and the session with it, once its window is gone. Ending
 * takes one route: stop the writer, destroy the window, delete the object; a user's close normally
 * just cancels the session and waits for the resulting end message.
 */
#include "chat/chat_dlg.h"

#include <tessel.h>

#include "chat/chat_dlg_ids.h"
#include "chat/chat_request.h"
#include "contacts/contact_list.h"
#include "quarry.h"
#include "skin_message_box.h"
#include "windows/wnd_manager.h"

namespace {

const UINT_PTR kRoomTimer = 1;
const UINT kRoomDelayMs = 10;
const UINT_PTR kFlushTimer = 2;
const DWORD kFlushMs = 15;
const int IDS_CHAT_TITLE = 10081;
const int IDS_CHAT_TOPMOST = 10305;
const int IDS_CHAT_PARTNER_ENDED = 114;
const int IDS_CHAT_BROKEN = 115;
const int IDS_BOX_CAPTION = 713;
const int IDC_DIVIDER_CURSOR = 255;

// A window with input or painting waiting gets to it before more of a
// partner's characters.
BOOL QueueHasWork() {
    const UINT kinds = QS_INPUT | QS_PAINT | QS_TIMER;
    // The high word tells what is waiting now; the low word would tell only what arrived since the
    // last call.
    return (HIWORD(GetQueueStatus(kinds)) & kinds) != 0;
}

}  // namespace

const char CChatDlg::kPlacementKey[] = "Window\\ChatWindow";

LRESULT CLiveChatInput::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Nothing is pasted into a live chat: the partner sees keys only.
    if (message == WM_PASTE || message == WM_CONTEXTMENU) return 0;
    // Ctrl+V reaches an edit control as character 22 (0x16), before any WM_PASTE, so it is stopped
    // separately.
    if (message == WM_CHAR && wParam == 0x16) return 0;  // Ctrl+V
    return CChatInputEdit::WindowProc(message, wParam, lParam);
}

BEGIN_MESSAGE_MAP(CChatDlg, CBaseDialog)
    ON_WM_SIZE()
    ON_WM_DESTROY()
    ON_WM_CLOSE()
    ON_WM_SYSCOMMAND()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_SETCURSOR()
    ON_WM_TIMER()
    ON_MESSAGE(WM_CHAT_PEER_CHAR, OnPeerChar)
    ON_MESSAGE(WM_CHAT_ENDED, OnEnded)
END_MESSAGE_MAP()

CChatDlg::CChatDlg(SChatRequest* session, const SMessageWindowServices& services, CWnd* parent)
    : CBaseDialog(IDD_CHAT_WND, parent), m_pSession(session), m_services(services), m_pParentWnd(parent) {}

CChatDlg::~CChatDlg() { delete m_pSession; }

// The object must come from new. After FALSE it is already deleted along with its session, so the
// caller must not touch either; after TRUE the window's own end deletes it.
BOOL CChatDlg::Open() {
    if (m_pSession == NULL || !Create(IDD_CHAT_WND, m_pParentWnd)) {
        delete this;
        return FALSE;
    }
    return TRUE;
}

void CChatDlg::DoDataExchange(CDataExchange* pDX) {
    CBaseDialog::DoDataExchange(pDX);
    // Before the skin takes the children: these two are ours.
    DDX_Control(pDX, IDC_CHAT_PEER_VIEW, m_PeerView);
    DDX_Control(pDX, IDC_CHAT_INPUT, m_Input);
}

BOOL CChatDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    m_Input.SetLiveChat(TRUE, this);
    m_hDividerCursor = AfxGetApp() != NULL ? AfxGetApp()->LoadCursor(IDC_DIVIDER_CURSOR) : NULL;
    // The system's north-south cursor stands in when the program's own cursor can't be loaded.
    if (m_hDividerCursor == NULL) m_hDividerCursor = ::LoadCursor(NULL, IDC_SIZENS);
    if (AfxGetApp() != NULL) {
        SetIcon(AfxGetApp()->LoadIcon(128), TRUE);
        SetIcon(AfxGetApp()->LoadIcon(418), FALSE);
    }
    if (CMenu* sys = GetSystemMenu(FALSE)) {
        sys->AppendMenu(MF_SEPARATOR);
        sys->AppendMenu(MF_STRING, kTopCommand, GetStrByID(IDS_CHAT_TOPMOST, NULL));
    }
    const DWORD uid = m_pSession->m_Uid;
    if (m_services.context.windows != NULL) m_services.context.windows->RegisterWindow(this, uid, REQ_CHAT);
    CString name;
    if (m_services.context.contacts != NULL) name = m_services.context.contacts->GetDisplayName(uid);
    if (name.IsEmpty()) name.Format("%lu", (unsigned long)uid);
    CString title;
    title.Format(GetStrByID(IDS_CHAT_TITLE, NULL), (LPCSTR)name);
    SetWindowText(title);

    CRect view;
    m_PeerView.GetWindowRect(&view);
    ScreenToClient(&view);
    // The divider starts where the dialog template ends the upper box. It is set before
    // RestorePlacement, whose move can send WM_SIZE and rescale it.
    m_nDivider = view.bottom;
    RestorePlacement();
    CRect client;
    GetClientRect(&client);
    // Without a stored placement no resize follows, so the boxes are laid out here in either case.
    Layout(client.Width(), client.Height());

    // The session must know its window before the threads start, or their first messages would
    // have no target.
    m_pSession->m_hOwner = m_hWnd;
    m_bThreads = m_pSession->StartThreads();
    ShowWindow(SW_SHOW);
    m_PeerView.SetFont(CFont::FromHandle((HFONT)GetStockObject(DEFAULT_GUI_FONT)));
    // The tag is a zero-terminated array from new[], since SendTag takes it over and releases it
    // with delete[] when the chat has ended.
    BYTE* tag = new BYTE[3];
    tag[0] = 'E';
    tag[1] = 'N';
    tag[2] = 0;
    SendTag(tag);
    // Posted, not called: OnEnded destroys the window and with it this object, which must not
    // happen while OnInitDialog is still running.
    if (!m_bThreads) PostMessage(WM_CHAT_ENDED, SChatRequest::kEndedBroken, 0);
    m_Input.SetFocus();
    // FALSE keeps the focus just set; TRUE would let the dialog manager move it to its default
    // control.
    return FALSE;
}

// Line feed becomes 13 before the filter, which would otherwise drop it. Tab (9) and other control
// codes are dropped, as is anything above 0xFF, because one byte is sent per key.
void CChatDlg::SendChar(UINT c) {
    // Keys only: printable characters, backspace and Enter (Ctrl+Enter too).
    if (c == 10) c = 13;
    if (c != 8 && c != 13 && c < 32) return;
    if (c > 0xFF || m_bEnded) return;
    m_pSession->PostChar((BYTE)c);
}

void CChatDlg::SendTag(BYTE* buffer) {
    if (m_bEnded) {
        delete[] buffer;
        return;
    }
    m_pSession->PostTag(buffer);
}

// With lParam 1, wParam is a tag buffer that this handler must free; otherwise its low byte is one
// character. m_PeerText holds the whole text, and m_Shown tells how much of it the view already
// has.
LRESULT CChatDlg::OnPeerChar(WPARAM wParam, LPARAM lParam) {
    if (lParam == 1) {
        // The one font of every language tag.
        delete[] (BYTE*)wParam;
        m_PeerView.SetFont(CFont::FromHandle((HFONT)GetStockObject(DEFAULT_GUI_FONT)));
    } else {
        const char c = (char)(BYTE)wParam;
        if (c == 8) {
            if (!m_PeerText.empty()) {
                const size_t n = m_PeerText.size();
                // A line break is stored as two characters but erased as one: "ab\r\n" (4) is cut
                // at 2 and leaves "ab", while "ab" is cut at 1 and leaves "a".
                m_PeerText.erase(n >= 2 && m_PeerText.compare(n - 2, 2, "\r\n") == 0 ? n - 2 : n - 1);
                // Erasing text the view already shows can't be mended by appending. The flag stays
                // set until the next flush, even if new characters bring the length back up to
                // m_Shown.
                if (m_PeerText.size() < m_Shown) m_bReshow = TRUE;
            }
        } else if (c == 13) {
            m_PeerText += "\r\n";
        } else if (c != 0) {
            m_PeerText += c;
        }
        // A partner who sends without end loses his oldest text, not our memory.
        if (m_PeerText.size() > kMaxPeerChars) {
            // The cut moves on to just after a line break if one starts within 256 characters.
            // With a break 40 characters on, 42 more are dropped and the text begins on a fresh
            // line.
            size_t cut = m_PeerText.size() - kTrimTo;
            const size_t line = m_PeerText.find("\r\n", cut);
            if (line != std::string::npos && line - cut < 256) cut = line + 2;
            m_PeerText.erase(0, cut);
            m_bReshow = TRUE;
        }
        ++m_Unflushed;
    }
    // The view is set when the burst ends (or every so many characters).
    // Each call to the window system costs: per character only what must be.
    const LONG left = m_pSession->Unhandled() - 1;
    BOOL room = TRUE;
    // The message in hand still counts as unhandled, hence the minus one above. Only when it is
    // the last one and other work is queued is room withheld; the timer then grants it, and
    // WM_TIMER yields to waiting input and painting.
    if (left <= 0) {
        room = !QueueHasWork();
        if (!room && !m_bRoomTimer) m_bRoomTimer = SetTimer(kRoomTimer, kRoomDelayMs, NULL) != 0;
    }
    // Tags are counted here like characters, so each message lowers the backlog by one.
    m_pSession->OnCharsHandled(1, room);
    // A key shows at once; a stream of them at most every kFlushMs (or
    // every kFlushEvery characters), not once per character.
    if (m_Unflushed >= kFlushEvery || (left <= 0 && GetTickCount() - m_LastFlush >= kFlushMs)) FlushView();
    else if (m_Unflushed > 0 && !m_bFlushTimer) m_bFlushTimer = SetTimer(kFlushTimer, kFlushMs, NULL) != 0;
    return 0;
}

void CChatDlg::OnTimer(UINT_PTR id) {
    if (id == kFlushTimer) {
        // Windows timers repeat until killed, so both are stopped on their first tick and may then
        // be set again by OnPeerChar.
        KillTimer(kFlushTimer);
        m_bFlushTimer = FALSE;
        if (m_Unflushed > 0) FlushView();
        return;
    }
    if (id == kRoomTimer) {
        KillTimer(kRoomTimer);
        m_bRoomTimer = FALSE;
        // No character is handled here; the call only passes on the room that OnPeerChar withheld.
        if (m_pSession != NULL) m_pSession->OnCharsHandled(0, TRUE);
        return;
    }
    CBaseDialog::OnTimer(id);
}

void CChatDlg::FlushView() {
    m_Unflushed = 0;
    // Elapsed time is an unsigned difference, so it survives the tick counter's wrap: from
    // 0xFFFFFFFA to 10 gives 16 ms.
    m_LastFlush = GetTickCount();
    // Only what came is added: a long view is not set again per key.
    if (m_bReshow || m_Shown > m_PeerText.size()) {
        m_PeerView.SetWindowText(m_PeerText.c_str());
    } else if (m_Shown < m_PeerText.size()) {
        // An empty selection at the end turns the replace into an append. With m_Shown at 10 and
        // 13 characters stored, only the last 3 are sent.
        const int end = m_PeerView.GetWindowTextLength();
        m_PeerView.SetSel(end, end);
        m_PeerView.SendMessage(EM_REPLACESEL, FALSE, (LPARAM)(m_PeerText.c_str() + m_Shown));
    }
    m_bReshow = FALSE;
    m_Shown = m_PeerText.size();
    const int end = (int)m_PeerText.size();
    m_PeerView.SetSel(end, end);
    m_PeerView.SendMessage(EM_SCROLLCARET, 0, 0);
}

LRESULT CChatDlg::OnEnded(WPARAM wParam, LPARAM) {
    // A second end message can follow the first, so only the first one acts. Once the flag is set,
    // SendChar and SendTag hand nothing more to the session.
    if (m_bEnded) return 0;
    m_bEnded = TRUE;
    // The channel goes first: a writer blocked on a partner who takes
    // nothing ends at once, and the wait has a limit whatever happens.
    m_pSession->StopWriter(kWriterWait, TRUE);
    if (!m_bClosedByUser)
        ShowBox(GetStrByID(wParam == SChatRequest::kEndedBroken ? IDS_CHAT_BROKEN : IDS_CHAT_PARTNER_ENDED, NULL),
                MB_OK | MB_ICONINFORMATION);
    // This leads to PostNcDestroy and deletes the object, so no member may be used afterwards.
    DestroyWindow();
    return 0;
}

// While the threads run, closing only cancels the session, and OnEnded later destroys the window
// without a message box. If they never started, or the end was already handled, no report is to be
// expected and the window is destroyed here.
void CChatDlg::OnClose() {
    m_bClosedByUser = TRUE;
    if (!m_bThreads || m_bEnded) {
        if (!m_bEnded) {
            m_bEnded = TRUE;
            m_pSession->StopWriter(kWriterWait, TRUE);
        }
        DestroyWindow();
        return;
    }
    // The reader fails on the cancelled channel and reports the end.
    m_pSession->CancelAll();
}

// Escape comes this way. The base version would call EndDialog, which hides a modeless dialog but
// doesn't destroy it.
void CChatDlg::OnCancel() { OnClose(); }

void CChatDlg::OnDestroy() {
    KillTimer(kRoomTimer);
    KillTimer(kFlushTimer);
    if (m_services.context.windows != NULL) m_services.context.windows->UnregisterWindow(this);
    // The placement is read from the window itself, so it must be saved while the handle still
    // exists.
    SaveChatPlacement();
    CBaseDialog::OnDestroy();
}

void CChatDlg::PostNcDestroy() {
    CBaseDialog::PostNcDestroy();
    delete this;
}

int CChatDlg::ShowBox(LPCSTR text, UINT type) {
    if (m_services.messageBox) return m_services.messageBox(m_hWnd, text, type);
    return ::ShowMessageBox(text, GetStrByID(IDS_BOX_CAPTION, NULL), type, this);
}

void CChatDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    // Windows uses the low four bits of a system command internally, so they are masked off;
    // kTopCommand must have them clear to match.
    if ((nID & 0xFFF0) == kTopCommand) {
        SetTopmost(!m_bTopmost);
        return;
    }
    CBaseDialog::OnSysCommand(nID, lParam);
}

// The menu item must already be appended for the check mark to show, which is why OnInitDialog
// extends the menu before it restores the placement.
void CChatDlg::SetTopmost(BOOL on) {
    m_bTopmost = on;
    SetWindowPos(on ? &CWnd::wndTopMost : &CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (CMenu* sys = GetSystemMenu(FALSE)) sys->CheckMenuItem(kTopCommand, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void CChatDlg::Layout(int cx, int cy) {
    if (m_PeerView.m_hWnd == NULL || m_Input.m_hWnd == NULL || cx <= 0 || cy <= 0) return;
    const int width = cx - 2 * kMargin;
    // Each box keeps at least its minimum; the divider stays between.
    const int lowest = kMargin + kMinPane, highest = cy - kMargin - kMinPane - kDividerHeight;
    if (m_nDivider > highest) m_nDivider = highest;
    // The lower limit is applied last and wins in a window too small for both: with highest 30 and
    // lowest 50 the divider ends at 50, and the input box gives way, down to height 0.
    if (m_nDivider < lowest) m_nDivider = lowest;
    m_PeerView.MoveWindow(kMargin, kMargin, width, m_nDivider - kMargin);
    const int inputTop = m_nDivider + kDividerHeight;
    m_Input.MoveWindow(kMargin, inputTop, width, cy - kMargin - inputTop > 0 ? cy - kMargin - inputTop : 0);
}

void CChatDlg::OnSize(UINT nType, int cx, int cy) {
    CBaseDialog::OnSize(nType, cx, cy);
    if (nType == SIZE_MINIMIZED) return;
    // The boxes share a change of height in proportion.
    CRect view;
    if (m_PeerView.m_hWnd != NULL && m_Input.m_hWnd != NULL) {
        CRect input;
        m_PeerView.GetWindowRect(&view);
        m_Input.GetWindowRect(&input);
        const int oldTotal = view.Height() + input.Height();
        const int newTotal = cy - 2 * kMargin - kDividerHeight;
        // Boxes of 120 and 60 with 240 now to share give the upper one 120 * 240 / 180 = 160.
        // Adding the margin turns that height into the divider's position.
        if (oldTotal > 0 && newTotal > 0) m_nDivider = kMargin + MulDiv(view.Height(), newTotal, oldTotal);
    }
    Layout(cx, cy);
}

BOOL CChatDlg::OnDivider(CPoint p) const {
    return p.y >= m_nDivider && p.y < m_nDivider + kDividerHeight;
}

BOOL CChatDlg::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
    // Over a child control pWnd is that child, so the edit boxes keep their own cursors.
    if (nHitTest == HTCLIENT && pWnd == this) {
        CPoint p;
        GetCursorPos(&p);
        ScreenToClient(&p);
        if (OnDivider(p) || m_bDragging) {
            ::SetCursor(m_hDividerCursor);
            return TRUE;
        }
    }
    return CBaseDialog::OnSetCursor(pWnd, nHitTest, message);
}

void CChatDlg::OnLButtonDown(UINT nFlags, CPoint point) {
    if (OnDivider(point)) {
        m_bDragging = TRUE;
        m_nDragY = point.y;
        // Capture keeps the mouse messages coming here when the pointer leaves the narrow strip
        // for an edit box or the outside.
        SetCapture();
        ::SetCursor(m_hDividerCursor);
        return;
    }
    CBaseDialog::OnLButtonDown(nFlags, point);
}

void CChatDlg::OnMouseMove(UINT nFlags, CPoint point) {
    if (m_bDragging) {
        CRect client;
        GetClientRect(&client);
        // Each move adds just the step since the last one: from 100 to 107 shifts the divider by
        // 7. Layout then holds it within its limits.
        m_nDivider += point.y - m_nDragY;
        m_nDragY = point.y;
        Layout(client.Width(), client.Height());
        return;
    }
    CBaseDialog::OnMouseMove(nFlags, point);
}

void CChatDlg::OnLButtonUp(UINT nFlags, CPoint point) {
    if (m_bDragging) {
        m_bDragging = FALSE;
        ReleaseCapture();
        OnMouseMove(nFlags, point);
        return;
    }
    CBaseDialog::OnLButtonUp(nFlags, point);
}

void CChatDlg::RestorePlacement() {
    unsigned long left = 0, top = 0, right = 0, bottom = 0, lock = 0;
    // The topmost state is restored on its own, even if the rectangle is incomplete or rejected.
    if (ReadKey(kPlacementKey, "TopLock", lock, REGROOT_PRODUCT_CU) && lock != 0) SetTopmost(TRUE);
    if (!ReadKey(kPlacementKey, "Left", left, REGROOT_PRODUCT_CU) || !ReadKey(kPlacementKey, "Top", top, REGROOT_PRODUCT_CU) ||
        !ReadKey(kPlacementKey, "Right", right, REGROOT_PRODUCT_CU) ||
        !ReadKey(kPlacementKey, "Bottom", bottom, REGROOT_PRODUCT_CU))
        return;
    // Coordinates can be negative on a monitor left of or above the primary one; the cast turns
    // 4294967288 back into -8.
    CRect r((int)left, (int)top, (int)right, (int)bottom);
    CRect screen(GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0);
    screen.right = screen.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    screen.bottom = screen.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // A stored rectangle that is not a window on this screen is ignored.
    if (r.Width() < 120 || r.Height() < 100 || r.Width() > screen.Width() || r.Height() > screen.Height()) return;
    CRect seen;
    // Any overlap with the combined area of all monitors is enough, so a window partly off the
    // edge is still restored.
    if (!seen.IntersectRect(&r, &screen)) return;
    MoveWindow(&r, FALSE);
}

void CChatDlg::SaveChatPlacement() {
    // A minimized or maximized window doesn't have its normal rectangle, so all the stored values,
    // TopLock included, stay as they were.
    if (IsIconic() || IsZoomed()) return;
    CRect r;
    GetWindowRect(&r);
    WriteKey(kPlacementKey, "Left", (int)r.left, REGROOT_PRODUCT_CU);
    WriteKey(kPlacementKey, "Top", (int)r.top, REGROOT_PRODUCT_CU);
    WriteKey(kPlacementKey, "Right", (int)r.right, REGROOT_PRODUCT_CU);
    WriteKey(kPlacementKey, "Bottom", (int)r.bottom, REGROOT_PRODUCT_CU);
    WriteKey(kPlacementKey, "TopLock", m_bTopmost ? 1 : 0, REGROOT_PRODUCT_CU);
}
