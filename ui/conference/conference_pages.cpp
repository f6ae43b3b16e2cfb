/*
 * Provides the two conference bodies of a message window: one creates a conference, the other
 * answers an invitation to one. Each page holds an SConference, sends its request through
 * m_Pending and takes the completion in OnDone. On success the page gives the conference up to
 * OpenConferenceWindow and closes its host; on failure it normally keeps the object, so that the
 * user can try again. The invitation page also receives pushes while it joins, and therefore opens
 * the window one posted message later than the answer. The services of both pages are the
 * caller's, completed from one shared set of extras that has to be filled before the pages are
 * made.
 */
#include "conference/conference_pages.h"

#include <tessel.h>

#include <new>

#include "contacts/contact_list.h"
#include "messages/window_messages.h"
#include "transaction/presence_status.h"
#include "windows/wnd_manager.h"

namespace {

// What the program's start-up gives every conference window beyond the
// message windows' services (a window made as a contact window's body
// gets only those).
SConferenceServices& Extras() {
    // One instance for the program, built at the first call. WithExtras copies from it, so a later
    // SetConferenceExtras doesn't reach the services already handed out.
    static SConferenceServices extras;
    return extras;
}

// The first six fields are taken from the extras in every case; the last four only fill gaps. A
// caller that brings its own startSend keeps it, while its mainWnd is replaced.
SConferenceServices WithExtras(const SMessageWindowServices& services) {
    SConferenceServices s(services);
    const SConferenceServices& e = Extras();
    s.mainWnd = e.mainWnd;
    s.rejoinDelayMs = e.rejoinDelayMs;
    s.rejoinTries = e.rejoinTries;
    s.openContactWindow = e.openContactWindow;
    s.showUserInfo = e.showUserInfo;
    s.runInvite = e.runInvite;
    if (!s.showMessageWindow) s.showMessageWindow = e.showMessageWindow;
    if (!s.showFileTransfer) s.showFileTransfer = e.showFileTransfer;
    if (!s.messageBox) s.messageBox = e.messageBox;
    if (!s.startSend) s.startSend = e.startSend;
    return s;
}

// Routes the conference's requests through startSend. It has to run before the Build call whose
// request it should catch. The hook captures a copy of the function and not a reference to s, so
// it may outlive the services it came from.
void HoldWith(SConference* c, const SConferenceServices& s) {
    if (c == NULL || !s.startSend) return;
    std::function<void(STransaction*)> start = s.startSend;
    c->m_StartHook = [start](SConferenceRequest* r) { start(r); };
}

// FromHandle may return a temporary object, so the result is for immediate use as a parent and
// must not be stored.
CWnd* MainParent(const SConferenceServices& s) {
    HWND main = s.MainWindow();
    return main != NULL ? CWnd::FromHandle(main) : NULL;
}

// The three arrays are read in parallel, and both pages pass their length to CreateToolbar as a
// plain 2: a new tool needs an entry in each array and a new count in both calls.
const UINT kPageTools[] = {ID_TOOL_FONT, ID_TOOL_HISTORY};
const int kPageToolImages[] = {0, 1};
const char* const kPageToolTips[] = {"Font", "History"};

}  // namespace

void SetConferenceExtras(const SConferenceServices& extras) { Extras() = extras; }

SConferenceServices ConferenceServicesOf(const SWindowContext& context) {
    SMessageWindowServices s;
    s.context = context;
    s.history = context.contacts;
    BYTE* status = context.status;
    // Captures the pointer, not the value: each call reads the status of that moment, so the
    // context's status byte must live as long as these services. Without one the user counts as
    // offline.
    s.ownStatus = [status]() { return status ? *status : (BYTE)STATUS_OFFLINE; };
    return WithExtras(s);
}

// ---- creating

BEGIN_MESSAGE_MAP(CConfCreatePage, CMessagePage)
    ON_WM_SIZE()
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_CONFERENCE), OnDone)
END_MESSAGE_MAP()

CConfCreatePage::CConfCreatePage(const SConferenceServices& services)
    : CMessagePage(IDD_CONF_PAGE, services, NULL, FALSE), m_conf(services), m_pConference(NULL) {}

// Frees the conference only if it was never handed over; OnDone clears the member before the
// window takes it.
CConfCreatePage::~CConfCreatePage() {
    m_Pending.Abandon();
    delete m_pConference;
}

BOOL CConfCreatePage::OnInitDialog() {
    CMessagePage::OnInitDialog();
    CheckDlgButton(IDC_CONF_ALLOW_INVITE, BST_CHECKED);
    m_pane.LimitText(CConferenceDlg::kMaxInput);
    CRect r;
    GetClientRect(&r);
    // OnSize does nothing while the pane has no window, so the layout is done here once by hand
    // with the present client size.
    OnSize(SIZE_RESTORED, r.Width(), r.Height());
    return TRUE;
}

// No user of its own: Font and History only.
void CConfCreatePage::SetupToolbar() { m_pane.CreateToolbar(kPageTools, kPageToolImages, kPageToolTips, 2); }

void CConfCreatePage::OnSize(UINT nType, int cx, int cy) {
    CMessagePage::OnSize(nType, cx, cy);
    if (nType == SIZE_MINIMIZED || m_pane.m_hWnd == NULL) return;
    CRect check;
    if (CWnd* c = GetDlgItem(IDC_CONF_ALLOW_INVITE)) {
        c->GetWindowRect(&check);
        ScreenToClient(&check);
    }
    // The pane starts two pixels under the check box: with its bottom edge at 20 the pane's top is
    // 22.
    m_pane.Layout(0, check.bottom + 2, cx, cy, 0, 0);
}

void CConfCreatePage::Activate() {
    if (m_pHost == NULL) return;
    m_pHost->SetDlgItemText(IDOK, "Create");
    m_pHost->GetDlgItem(IDOK)->EnableWindow(TRUE);
    m_pane.SetFocus();
}

// Refuses while offline, with a text in the host, and silently while a create request is still
// running, so that two creations can't overlap.
BOOL CConfCreatePage::Validate() {
    if (m_services.ownStatus && m_services.ownStatus() == STATUS_OFFLINE) {
        if (m_pHost != NULL) m_pHost->SetStatusText(GetStrByID(IDS_CONF_OFFLINE, NULL));
        return FALSE;
    }
    return !m_Pending.IsRunning();
}

void CConfCreatePage::OnOK() {
    CString description;
    m_pane.GetMessageText(description, TRUE);
    // The box and the flag are opposites: checked gives 0, cleared gives FLAG_PRIVATE.
    const DWORD flags = IsDlgButtonChecked(IDC_CONF_ALLOW_INVITE) == BST_CHECKED ? 0 : SConference::FLAG_PRIVATE;
    if (m_pConference == NULL) m_pConference = new (std::nothrow) SConference(flags, description);
    if (m_pConference == NULL) return;
    // On a retry the object of the last attempt is used again, so both values are written anew:
    // the user may have changed the box or the text since.
    m_pConference->m_Flags = flags;
    m_pConference->m_strDescription = description;
    HoldWith(m_pConference, m_conf);
    m_bCancelled = FALSE;
    m_Pending.Adopt(std::unique_ptr<SConferenceRequest>(m_pConference->BuildCreate(m_hWnd)));
    if (m_pHost != NULL) m_pHost->SetSending(GetStrByID(IDS_CONF_IN_PROGRESS, NULL), FALSE);
    if (CWnd* c = GetDlgItem(IDC_CONF_ALLOW_INVITE)) c->EnableWindow(FALSE);
}

LRESULT CConfCreatePage::OnDone(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<SConferenceRequest> r = m_Pending.Take<SConferenceRequest>(lParam);
    if (!r) return 0;
    if (m_pHost != NULL) m_pHost->EnableBusyAnimation(FALSE);
    if (wParam == TX_OK && m_pConference != NULL) {
        // The conference gets its id only from the answer; the time is this machine's clock.
        m_pConference->m_Id = r->m_Id;
        m_pConference->m_Time = (DWORD)time(NULL);
        SConference* c = m_pConference;
        // Ownership passes to the window. The member is cleared first, so that the page's
        // destructor doesn't delete a conference in use, and the hook set in OnOK is removed, so
        // that the window doesn't inherit it.
        m_pConference = NULL;
        c->m_StartHook = nullptr;
        OpenConferenceWindow(m_conf, c, FALSE, MainParent(m_conf));
        if (m_pHost != NULL) m_pHost->CloseHost();
        return 0;
    }
    // Closed while it ran: the window goes with the request.
    if (m_pHost != NULL && !m_pHost->IsClosing() && !m_bAborted && !m_bCancelled) {
        // A plain failure: the page stays with its text and its conference, and the box can be
        // changed again before the next attempt.
        m_pHost->SetSending(GetStrByID(IDS_CONF_NO_CONNECTION, NULL), TRUE);
        if (CWnd* c = GetDlgItem(IDC_CONF_ALLOW_INVITE)) c->EnableWindow(TRUE);
    } else if (m_pHost != NULL) {
        m_pHost->CloseHost();
    }
    return 0;
}

// With a request running this only cancels it. The host is left open here, and OnDone closes it
// when the completion has been taken.
BOOL CConfCreatePage::HandleCancel() {
    if (m_Pending.IsRunning()) {
        m_Pending.CancelAll();
        return TRUE;
    }
    if (m_pHost != NULL) m_pHost->CloseHost();
    return TRUE;
}

// ---- an invitation

// The host's button sized for the shorter words of its other pages: wider
// to the left, its right edge kept, so that "Присоединение" shows whole.
static void WidenToText(CWnd* button) {
    // Needs the button's final text and a live window, so it is called after the text has been
    // set.
    if (button == NULL || button->m_hWnd == NULL) return;
    CString text;
    button->GetWindowText(text);
    CClientDC dc(button);
    CFont* font = button->GetFont();
    CFont* old = font != NULL ? dc.SelectObject(font) : NULL;
    // Text width, both edges and 12 pixels of margin. A text of 90 with edges of 2 needs 106; a
    // narrower button whose right edge is at 300 then gets its left edge at 194.
    const int need = dc.GetTextExtent(text).cx + 2 * ::GetSystemMetrics(SM_CXEDGE) + 12;
    // The old font goes back before the device context is released, since the button's font must
    // not stay selected in it.
    if (old != NULL) dc.SelectObject(old);
    CRect r;
    button->GetWindowRect(&r);
    // Only ever widens, so a button that is already wide enough keeps its place and size.
    if (r.Width() >= need) return;
    CWnd* parent = button->GetParent();
    // GetWindowRect gives screen coordinates, but a child window is placed in those of its parent.
    if (parent != NULL) parent->ScreenToClient(&r);
    button->SetWindowPos(NULL, r.right - need, r.top, need, r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

BEGIN_MESSAGE_MAP(CConfInvitationPage, CMessagePage)
    ON_WM_SIZE()
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_CONFERENCE), OnDone)
    ON_MESSAGE(WM_CONF_JOINED, OnJoined)
END_MESSAGE_MAP()

CConfInvitationPage::CConfInvitationPage(const SConferenceServices& services, STransaction* push)
    : CMessagePage(IDD_CONF_PAGE, services, NULL, TRUE), m_conf(services),
      m_pPush(push), m_pConference(NULL), m_bDeclined(FALSE), m_hTracked(NULL) {}

CConfInvitationPage::~CConfInvitationPage() {
    // The page may go while it still joins; untracking keeps pushes from being routed to a window
    // that no longer exists.
    StopTracking();
    m_Pending.Abandon();
    delete m_pPush;
    delete m_pConference;
}

BOOL CConfInvitationPage::OnInitDialog() {
    CMessagePage::OnInitDialog();
    if (CWnd* c = GetDlgItem(IDC_CONF_ALLOW_INVITE)) c->ShowWindow(SW_HIDE);
    // An item of another type gives NULL here. The page then has no conference: Activate disables
    // Join, and Accept and Decline do nothing.
    SConferenceRequest* push = dynamic_cast<SConferenceRequest*>(m_pPush);
    if (push != NULL) {
        m_pConference = new (std::nothrow) SConference(push->m_Item, push->m_PushFlags, push->m_Time, push->m_strText, push->m_Id);
        if (m_pConference != NULL) m_pane.SetMessageText(m_pConference->m_strDescription);
    }
    // Everything needed has been copied into the conference by now. The member is cleared, so that
    // the destructor doesn't delete the push a second time.
    delete m_pPush;
    m_pPush = NULL;
    m_pane.SetReadOnly(TRUE);
    CRect r;
    GetClientRect(&r);
    OnSize(SIZE_RESTORED, r.Width(), r.Height());
    return TRUE;
}

void CConfInvitationPage::SetupToolbar() { m_pane.CreateToolbar(kPageTools, kPageToolImages, kPageToolTips, 2); }

void CConfInvitationPage::OnSize(UINT nType, int cx, int cy) {
    CMessagePage::OnSize(nType, cx, cy);
    if (nType != SIZE_MINIMIZED && m_pane.m_hWnd != NULL) m_pane.Layout(0, 0, cx, cy, 0, 0);
}

void CConfInvitationPage::Activate() {
    if (m_pHost == NULL) return;
    m_pHost->SetDlgItemText(IDOK, GetStrByID(IDS_CONF_JOIN, NULL));
    WidenToText(m_pHost->GetDlgItem(IDOK));
    if (m_pConference == NULL) m_pHost->GetDlgItem(IDOK)->EnableWindow(FALSE);
}

void CConfInvitationPage::Accept() {
    if (m_pConference == NULL || m_Pending.IsRunning()) return;
    m_bCancelled = FALSE;
    if (m_pHost != NULL) {
        m_pHost->EnableBusyAnimation(TRUE);
        m_pHost->SetStatusText(GetStrByID(IDS_CONF_JOINING, NULL));
        m_pHost->GetDlgItem(IDOK)->EnableWindow(FALSE);
    }
    HoldWith(m_pConference, m_conf);
    // Tracked before the request is built, so that a members push brought by the join finds this
    // page. The handle is kept apart from m_hWnd, which may already be NULL when the destructor
    // untracks.
    if (m_hTracked == NULL) TrackJoiningPage(m_hTracked = m_hWnd, m_pConference->m_Id);
    m_Pending.Adopt(std::unique_ptr<SConferenceRequest>(m_pConference->BuildJoin(m_hWnd)));
}

// Sends the leave at most once, however many ways of closing lead here. Setting m_bDeclined
// beforehand suppresses it, as OnDone does for a conference that has closed.
void CConfInvitationPage::Decline() {
    if (m_bDeclined || m_pConference == NULL) return;
    m_bDeclined = TRUE;
    SendUnansweredLeave(m_pConference, m_conf);
}

// While joining, the first cancel only stops the request; OnDone then declines and closes.
// Otherwise the invitation is declined at once.
BOOL CConfInvitationPage::HandleCancel() {
    if (m_Pending.IsRunning()) {
        m_Pending.CancelAll();
        return TRUE;
    }
    Decline();
    if (m_pHost != NULL) m_pHost->CloseHost();
    return TRUE;
}

LRESULT CConfInvitationPage::OnDone(WPARAM wParam, LPARAM lParam) {
    // The same message brings the page's own completions and the pushes routed to it. What
    // m_Pending doesn't recognise is treated as a push.
    std::unique_ptr<SConferenceRequest> r = m_Pending.Take<SConferenceRequest>(lParam);
    if (!r) {
        OnPush(reinterpret_cast<SConferenceRequest*>(lParam));
        return 0;
    }
    // After a success the page stays tracked until OnJoined, because the members push may still be
    // on its way.
    if (wParam != TX_OK) StopTracking();
    if (m_pHost != NULL) {
        m_pHost->GetDlgItem(IDOK)->EnableWindow(wParam != TX_OK);
        m_pHost->EnableBusyAnimation(FALSE);
        m_pHost->SetStatusText("");
    }
    r.reset();
    if (m_pHost == NULL || m_pHost->IsClosing() || m_bAborted) return 0;
    if (wParam != TX_OK && m_bCancelled) {
        // Closed while joining: declined.
        Decline();
        m_pHost->CloseHost();
        return 0;
    }
    if (wParam == TX_OK) {
        // The server sends the members push before its answer, but the
        // manager passes it on to this page only as it takes it: it waits
        // behind this message, and the window opens after it.
        PostMessage(WM_CONF_JOINED);
        return 0;
    }
    if (wParam == 58) {
        ShowBox(GetStrByID(IDS_CONF_JOIN_CLOSED, NULL), MB_OK | MB_ICONEXCLAMATION);
        m_bDeclined = TRUE;   // nothing to leave
        m_pHost->CloseHost();
        return 0;
    }
    // The page stays open with Join enabled again. StopTracking has cleared the handle, so the
    // next Accept starts tracking anew.
    ShowBox(GetStrByID(IDS_CONF_NO_CONNECTION, NULL), MB_OK | MB_ICONEXCLAMATION);
    return 0;
}

LRESULT CConfInvitationPage::OnJoined(WPARAM, LPARAM) {
    StopTracking();
    // Checked again, since the page may have been closed between the posting of this message and
    // its arrival.
    if (m_pHost == NULL || m_pHost->IsClosing() || m_bAborted || m_pConference == NULL) return 0;
    SConference* c = m_pConference;
    m_pConference = NULL;
    c->m_StartHook = nullptr;
    // Joined already, with the members the server listed: the server
    // refuses a joined member's second join.
    OpenConferenceWindow(m_conf, c, FALSE, MainParent(m_conf));
    m_pHost->CloseHost();
    return 0;
}

void CConfInvitationPage::StopTracking() {
    if (m_hTracked != NULL) UntrackJoiningPage(m_hTracked);
    m_hTracked = NULL;
}

// A push the manager routed here while the page joins; ours to free. The
// members push the join brings fills the conference the window gets.
void CConfInvitationPage::OnPush(SConferenceRequest* push) {
    // Every request of the page stays listed until its completion is taken.
    if (push == NULL || push->m_bOutgoing) return;
    // Owned from here on, so the push is freed on each way out, also when it belongs to another
    // conference or is of another kind.
    std::unique_ptr<SConferenceRequest> owned(push);
    if (m_pConference == NULL || push->m_Id != m_pConference->m_Id || push->m_Kind != conference::CONF_PUSH_MEMBERS) return;
    for (POSITION pos = push->m_Items.GetHeadPosition(); pos != NULL;) m_pConference->ApplyMember(push->m_Items.GetNext(pos));
}

// ---- the creation window

CConfCreateWnd::CConfCreateWnd(const SConferenceServices& services)
    : CMessageWnd(IDD_COMPOSE_WND, services, 0, kKindConference, FALSE) {}

BOOL CConfCreateWnd::OnInitDialog() {
    CMessageWnd::OnInitDialog();
    SetWindowText(GetStrByID(IDS_CONF_CAPTION, NULL));
    // Controls of the shared compose template that have no use when creating a conference.
    const UINT hidden[] = {IDC_POSTPONE, IDC_NEXT, IDC_ONLY_ONLINE, IDC_PANEL_HINT, IDC_UID_LINE, IDC_NICK_LINE};
    for (UINT id : hidden)
        if (CWnd* w = GetDlgItem(id)) w->ShowWindow(SW_HIDE);
    if (!CreateBody(NULL)) {
        CloseHost();
        return TRUE;
    }
    m_pBody->Activate();
    m_pBody->ShowWindow(SW_SHOW);
    return TRUE;
}

// item is used only for an incoming invitation, whose page takes it over; the creation page
// ignores it.
CMessagePage* CreateConferencePage(const SMessageWindowServices& services, STransaction* item, BOOL incoming) {
    SConferenceServices s = WithExtras(services);
    if (incoming) return new (std::nothrow) CConfInvitationPage(s, item);
    return new (std::nothrow) CConfCreatePage(s);
}

CDialog* ShowNewConference(const SConferenceServices& services, CWnd* parent) {
    if (services.context.windows != NULL) {
        // One creation window at a time: an open one is looked up by template, UID 0 and kind, and
        // brought up instead of a second.
        CDialog* open = services.context.windows->ActivateDialog(IDD_COMPOSE_WND, 0, kKindConference);
        if (open != NULL) return open;
    }
    CConfCreateWnd* wnd = new (std::nothrow) CConfCreateWnd(services);
    if (wnd == NULL) return NULL;
    if (!wnd->CreateAndShow(SW_SHOW, parent)) {
        // Deleted here only if no window exists; an object must not be deleted under its live
        // window.
        if (wnd->m_hWnd == NULL) delete wnd;
        return NULL;
    }
    return wnd;
}
