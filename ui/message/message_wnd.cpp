/*
 * Puts a page for one exchange with a contact into a dialog, keeps the two sized together, and
 * routes the buttons to that page. A derived OnInitDialog first lets CMessageWnd fill the header
 * lines, then calls CreateBody, which picks the page by kind and fits it over a placeholder. From
 * then on OnSize turns each change of the client area into moves of the page and the controls,
 * measured against m_szClient. On Send the compose window chooses between the outbox, the
 * send-later panel and the page's own send; the incoming window hands its item to the page and
 * passes the button on as Accept. Both panels of the compose window unfold below it through
 * ResizeForPanel, one at a time.
 */
#include "message/message_wnd.h"

#include <tessel.h>

#include <ctime>

#include "contacts/contact_list.h"
#include "directory/contact_constants.h"
#include "message/message_page.h"
#include "message/send_later_page.h"
#include "quarry.h"
#include "skin_message_box.h"
#include "transaction/presence_status.h"
#include "text/message_edit.h"
#include "transaction/event_request.h"
#include "windows/wnd_manager.h"
#include "messages/window_messages.h"
#include "pickers/check_contact_tree.h"
#include "pickers/pickers_ids.h"
#include "transfer/file_transfer_panel.h"
#include "conference/conference_pages.h"
#include "chat/chat_pages.h"

namespace {

// Kinds are the codes that an item's GetCode returns: CIncomingWnd takes its kind from there, and
// CreateBody compares against them.
const WORD kKindTextMessage = 12;
const WORD kKindFileTransfer = 33;

// Local time by the given strftime format. The result is empty when the time cannot be converted
// or the text does not fit the 64 bytes, so the header line then shows its label alone.
CString FormatTime(time_t when, const char* format) {
    char buffer[64] = {0};
    struct tm* t = localtime(&when);
    if (t == NULL || strftime(buffer, sizeof buffer, format, t) == 0) return CString();
    return CString(buffer);
}

}  // namespace

// In the program's code page (1251).
const char CIncomingWnd::kReplyText[] = "\xCE\xF2\xE2\xE5\xF2\xE8\xF2\xFC";

BEGIN_MESSAGE_MAP(CMessageWnd, CRequestDialog)
    ON_WM_SIZE()
    ON_WM_ACTIVATE()
    ON_MESSAGE(WM_CLOSE_HOST, OnCloseHost)
END_MESSAGE_MAP()

CMessageWnd::CMessageWnd(UINT templateId, const SMessageWindowServices& services, DWORD uid, WORD kind, BOOL incoming)
    : CRequestDialog(templateId, services.context, NULL), m_pBody(NULL), m_services(services), m_bIncoming(incoming), m_nStatusId(0),
      m_szClient(0, 0), m_bClosing(FALSE), m_bResizingForPanel(FALSE) {
    // These are members of the base class, so they are set here rather than in the initializer
    // list. They must stand before the window is created, because OnInitDialog registers the
    // window under them and builds the header from them.
    m_Uid = uid;
    m_Kind = kind;
}

CMessageWnd::~CMessageWnd() {}

// OnInitDialog runs inside Create, so the page and the captions are in place before the window is
// first shown.
BOOL CMessageWnd::CreateAndShow(int showCmd, CWnd* parent) {
    if (!Create(m_nTemplateId, parent)) return FALSE;
    ShowWindow(showCmd);
    return TRUE;
}

// Tries three sources in turn, each only when the one before gave an empty name: the contact list,
// the nick carried in the item's text, and the uid in digits, so uid 12345 becomes "12345". A NULL
// item just skips the second step.
CString CMessageWnd::ContactName(STransaction* item) const {
    CString name;
    if (m_services.context.contacts != NULL) name = m_services.context.contacts->GetDisplayName(m_Uid);
    if (name.IsEmpty()) {
        SEventRequest* event = dynamic_cast<SEventRequest*>(item);
        if (event != NULL) CMessageEdit::GetNickFromText(event->m_strText, name);
    }
    if (name.IsEmpty()) name.Format("%lu", (unsigned long)m_Uid);
    return name;
}

// Uids below kFirstUserUid share one fixed title. For the others the string resource serves as the
// format, so it must take exactly one string argument, the name.
CString CMessageWnd::GetTitleText(STransaction* item) const {
    if (m_Uid < kFirstUserUid) return GetStrByID(IDS_MSG_SYSTEM_TITLE, NULL);
    CString title;
    title.Format(GetStrByID(GetTitleStringId(), NULL), (LPCSTR)ContactName(item));
    return title;
}

// Returns FALSE with m_pBody still NULL when no page fits the kind or its window cannot be made;
// the callers then close the host. The placeholder's corner fixes where the page goes, and the
// page's own size decides how much the window grows.
BOOL CMessageWnd::CreateBody(STransaction* item) {
    CMessagePage* page = NULL;
    if (m_Kind == kKindTextMessage) page = new CTextMessagePage(m_services, item, m_bIncoming);
    else if (m_Kind == kKindFileTransfer) page = new CFileTransferPanel(m_services, item, m_bIncoming);
    else if (m_Kind == kKindConference) page = CreateConferencePage(m_services, item, m_bIncoming);
    else if (m_Kind == REQ_CHAT) page = m_bIncoming ? (CMessagePage*)new CChatInvitationPage(m_services, item, TRUE)
                                                     : new CChatRequestPage(m_services, item, FALSE);
    if (page == NULL) return FALSE;
    if (!page->CreatePage(this)) {
        delete page;
        return FALSE;
    }
    m_pBody = page;
    CWnd* place = GetDlgItem(IDC_BODY_PLACE);
    CRect placeRect(0, 0, 0, 0);
    if (place != NULL) {
        place->GetWindowRect(&placeRect);
        ScreenToClient(&placeRect);
    }
    CRect bodyRect;
    page->GetWindowRect(&bodyRect);
    // How much larger the page is than its placeholder, negative when smaller. A 340x260 page over
    // a 300x200 placeholder gives dx 40 and dy 60.
    const int dx = bodyRect.Width() - placeRect.Width(), dy = bodyRect.Height() - placeRect.Height();
    page->SetWindowPos(NULL, placeRect.left, placeRect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (place != NULL)
        place->SetWindowPos(NULL, 0, 0, bodyRect.Width(), bodyRect.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The controls stand where the template put them, whatever size the
    // window took from its saved placement: the window first gets the
    // template's size grown by the body, then the saved size, if larger,
    // as a resize by hand would give it.
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    const CSize frame(window.Width() - client.Width(), window.Height() - client.Height());
    const CSize saved = client.Size();
    const CSize grown(m_nInitClientWidth + dx, m_nInitClientHeight + dy);
    // While m_szClient.cx is 0 OnSize returns early, so the next SetWindowPos stretches neither
    // the page nor the buttons. That is why MoveHostControls is called by hand afterwards, and why
    // m_szClient gets its real value only then.
    m_szClient = CSize(0, 0);  // the growth below is the body's already
    SetWindowPos(NULL, 0, 0, grown.cx + frame.cx, grown.cy + frame.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (dx != 0 || dy != 0) MoveHostControls(dx, dy);
    GetClientRect(&client);
    m_szClient = client.Size();
    // Takes the larger value on each axis separately. With a grown client of 440x360 and a saved
    // one of 500x350 the window becomes 500x360, and OnSize, now active, widens the page by 60 and
    // leaves its height.
    if (saved.cx > m_szClient.cx || saved.cy > m_szClient.cy) {
        const int cx = saved.cx > m_szClient.cx ? saved.cx : m_szClient.cx;
        const int cy = saved.cy > m_szClient.cy ? saved.cy : m_szClient.cy;
        SetWindowPos(NULL, 0, 0, cx + frame.cx, cy + frame.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
}

BOOL CMessageWnd::OnInitDialog() {
    CRequestDialog::OnInitDialog();
    // Found through the window manager it was given (the base registers
    // with the program's one).
    if (!m_bModal && m_services.context.windows != NULL && !m_services.context.windows->IsRegistered(this))
        m_services.context.windows->RegisterWindow(this, m_Uid, m_Kind);
    if (AfxGetApp() != NULL) {
        SetIcon(AfxGetApp()->LoadIcon(128), TRUE);
        SetIcon(AfxGetApp()->LoadIcon(418), FALSE);
    }
    if (m_Kind == kKindTextMessage) SetDlgItemText(IDCANCEL, GetStrByID(IDS_MSG_CLOSE, NULL));
    CString uidLine, nickLine;
    // Below kFirstUserUid both lines are set to empty text; the nick line is also empty for a uid
    // outside the contact list.
    if (m_Uid >= kFirstUserUid) {
        uidLine.Format("%s%lu", (LPCSTR)GetStrByID(IDS_MSG_UID, NULL), (unsigned long)m_Uid);
        if (m_services.context.contacts != NULL && m_services.context.contacts->IsInContactList(m_Uid))
            nickLine = GetStrByID(IDS_MSG_NICK, NULL) + m_services.context.contacts->GetNick(m_Uid);
    }
    SetDlgItemText(IDC_UID_LINE, uidLine);
    SetDlgItemText(IDC_NICK_LINE, nickLine);
    // Hidden but kept, since CreateBody runs later and still reads its rectangle.
    if (CWnd* place = GetDlgItem(IDC_BODY_PLACE)) place->ShowWindow(SW_HIDE);
    return TRUE;
}

// The shift is relative, so every change of size must reach this exactly once. It is virtual:
// CreateBody and OnSize call it, and the compose window adds its own controls.
void CMessageWnd::MoveHostControls(int dx, int dy) {
    const UINT both[] = {IDOK};
    MoveControls(both, 1, dx, dy);
    // The busy icon stays in the header line, at its right end.
    const UINT right[] = {IDC_BUSY_ICON};
    MoveControls(right, 1, dx, 0);
    const UINT down[] = {IDCANCEL};
    MoveControls(down, 1, dx, dy);
}

void CMessageWnd::OnSize(UINT nType, int cx, int cy) {
    CRequestDialog::OnSize(nType, cx, cy);
    // Sizes also arrive during creation, before there is a page. A minimized window leaves
    // m_szClient as it was, so restoring it is measured against the size before minimizing and
    // moves nothing by mistake.
    if (nType == SIZE_MINIMIZED || m_pBody == NULL || m_pBody->m_hWnd == NULL || m_szClient.cx == 0) return;
    // The new size is still recorded; otherwise the next resize by hand would add the panel's
    // height to the page.
    if (m_bResizingForPanel) {
        // A panel unfolds below: the body and the buttons stay.
        m_szClient = CSize(cx, cy);
        return;
    }
    // Going from 400x300 to 450x280 gives dx 50 and dy -20: the page gets wider and lower, and the
    // buttons move right and up.
    const int dx = cx - m_szClient.cx, dy = cy - m_szClient.cy;
    m_szClient = CSize(cx, cy);
    if (dx == 0 && dy == 0) return;
    CRect body;
    m_pBody->GetWindowRect(&body);
    m_pBody->SetWindowPos(NULL, 0, 0, body.Width() + dx, body.Height() + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    MoveHostControls(dx, dy);
    Invalidate();
}

// Puts the caret back in the editor when the window comes to the front. A read-only pane, as in an
// incoming window or during a send, does not take the focus.
void CMessageWnd::OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) {
    CRequestDialog::OnActivate(nState, pWndOther, bMinimized);
    if (nState != WA_INACTIVE && m_pBody != NULL && m_pBody->m_pane.m_hWnd != NULL &&
        !(m_pBody->m_pane.GetStyle() & ES_READONLY))
        m_pBody->m_pane.SetFocus();
}

void CMessageWnd::SetStatusText(LPCSTR text) { SetDlgItemText(IDC_STATUS_LINE, text ? text : ""); }

CString CMessageWnd::GetStatusText() const {
    CString text;
    if (CWnd* line = GetDlgItem(IDC_STATUS_LINE)) line->GetWindowText(text);
    return text;
}

// FALSE locks the window for a send, TRUE unlocks it again. Disabling IDOK does more than grey the
// button: both OnOK methods test it and return, so no second send starts meanwhile.
void CMessageWnd::SetSending(LPCSTR status, BOOL enable) {
    SetStatusText(status);
    EnableBusyAnimation(!enable);
    if (!enable) {
        // The static icon returns when the busy animation stops.
    } else if (m_BusyIcon.IsLoaded()) {
        m_BusyIcon.ShowFrame(0, ::GetDlgItem(m_hWnd, IDC_BUSY_ICON));
    }
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(enable);
    if (CWnd* postpone = GetDlgItem(IDC_POSTPONE)) postpone->EnableWindow(enable);
    // Next and the recipients panel wait for the sends too.
    const UINT panel[] = {IDC_NEXT, IDC_ONLY_ONLINE, IDC_RECIPIENTS_TREE};
    // Hidden controls keep their state, so a Next button that was hidden and disabled for this
    // kind is not enabled when the send ends.
    for (UINT id : panel)
        if (CWnd* w = GetDlgItem(id))
            if (w->IsWindowVisible()) w->EnableWindow(enable);
    if (m_pBody != NULL && m_pBody->m_pane.m_hWnd != NULL) m_pBody->m_pane.SetReadOnly(!enable);
}

// The flag goes up first so that IsClosing already answers TRUE while the window is being
// destroyed. A modeless window deletes itself with its window, so callers must return without
// touching members afterwards.
void CMessageWnd::CloseHost() {
    m_bClosing = TRUE;
    if (m_bModal) EndDialog(IDCANCEL);
    else DestroyWindow();
}

BYTE CMessageWnd::OwnStatus() const { return m_services.ownStatus ? m_services.ownStatus() : STATUS_ONLINE; }

// Without a contact list the contact counts as offline, which makes MustPostpone TRUE for kinds
// other than texts.
BYTE CMessageWnd::ContactStatus() const {
    return m_services.context.contacts != NULL ? m_services.context.contacts->GetUserStatus(m_Uid) : STATUS_OFFLINE;
}

int CMessageWnd::ShowBox(LPCSTR text, UINT type) {
    if (m_services.messageBox) return m_services.messageBox(m_hWnd, text, type);
    return ::ShowMessageBox(text, GetStrByID(713, NULL), type, this);
}

// True also before the window exists and once the page reports that it was aborted, not only after
// CloseHost.
BOOL CMessageWnd::IsClosing() const {
    return m_bClosing || m_hWnd == NULL || (m_pBody != NULL && m_pBody->IsAborted());
}

// Incoming items go straight to Accept without Validate. CComposeWnd replaces this method entirely
// and does not call it.
void CMessageWnd::OnOK() {
    CWnd* ok = GetDlgItem(IDOK);
    if (ok == NULL || !ok->IsWindowEnabled() || m_pBody == NULL) return;
    if (m_bIncoming) {
        m_pBody->Accept();
        return;
    }
    if (!m_pBody->Validate()) return;
    m_pBody->OnOK();
}

LRESULT CMessageWnd::OnCloseHost(WPARAM, LPARAM) {
    CloseHost();
    return 0;
}

// With a live page the decision to close is left to it; the window closes itself only when there
// is none.
void CMessageWnd::OnCancel() {
    if (m_pBody != NULL && m_pBody->m_hWnd != NULL) m_pBody->OnCancel();
    else CloseHost();
}

void CMessageWnd::Abort() {
    if (m_pBody != NULL && m_pBody->m_hWnd != NULL) m_pBody->Abort();
    else CloseHost();
}

// ---- the compose window

CComposeWnd::CComposeWnd(const SMessageWindowServices& services, DWORD uid, WORD kind)
    : CMessageWnd(IDD_COMPOSE_WND, services, uid, kind, FALSE), m_bSendLater(FALSE), m_pOutbox(new OutboxItem),
      m_bFromOutbox(FALSE), m_pSendLater(NULL), m_pRecipientsTree(NULL), m_nPanelHeight(0) {}

// The delegated constructor has already made an empty outbox item, which is overwritten with a
// copy. A NULL item leaves a plain new exchange, and DueItem then returns NULL.
CComposeWnd::CComposeWnd(const SMessageWindowServices& services, DWORD uid, WORD kind, const OutboxItem* item)
    : CComposeWnd(services, uid, kind) {
    if (item == NULL) return;
    *m_pOutbox = *item;
    m_bFromOutbox = TRUE;
}

CComposeWnd::~CComposeWnd() { delete m_pOutbox; }

// TogglePostpone destroys the panel without clearing m_pSendLater, so the pointer relies on this
// call. The comparison keeps a page that is no longer the current one from clearing its successor.
void CComposeWnd::ForgetSendLater(CSendLaterPage* page) {
    if (m_pSendLater == page) m_pSendLater = NULL;
}

// With the own status online and the contact offline, kinds 12 and 7 give FALSE and kind 33 gives
// TRUE.
BOOL CComposeWnd::MustPostpone() const {
    if (OwnStatus() == STATUS_OFFLINE) return TRUE;
    return m_Kind != 12 && m_Kind != 7 && ContactStatus() == STATUS_OFFLINE;
}

void CComposeWnd::ShowSendLaterCaption() {
    SetDlgItemText(IDOK, GetStrByID(m_bSendLater ? 427 : 10304, NULL));
}

// A positive dy opens room for a panel, a negative one takes it back; closing does not move the
// window down again.
void CComposeWnd::ResizeForPanel(int dy) {
    CRect w;
    GetWindowRect(&w);
    int top = w.top;
    RECT work;
    // Kept on the work area: moved up when the panel would reach past it.
    if (dy > 0 && ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0) && w.bottom + dy > work.bottom)
        top = work.bottom - w.Height() - dy > work.top ? work.bottom - w.Height() - dy : work.top;
    // SetWindowPos delivers WM_SIZE before it returns, so the flag covers just this one resize.
    m_bResizingForPanel = TRUE;
    SetWindowPos(NULL, w.left, top, w.Width(), w.Height() + dy, SWP_NOZORDER | SWP_NOACTIVATE);
    m_bResizingForPanel = FALSE;
}

void CComposeWnd::TogglePostpone() {
    CString caption;
    GetDlgItemText(IDC_POSTPONE, caption);
    // Closing the panel also gives up storing: m_bSendLater goes back to FALSE and the button gets
    // its sending caption.
    if (m_pSendLater != NULL) {
        m_pSendLater->DestroyWindow();
        ResizeForPanel(-m_nPanelHeight);
        caption.Replace("<<", ">>");
        SetDlgItemText(IDC_POSTPONE, caption);
        m_bSendLater = FALSE;
        SetDlgItemText(IDOK, GetStrByID(10304, NULL));
        return;
    }
    // Must come before GetClientRect: closing the recipients shrinks the window, and the client
    // bottom read below is where the new panel starts.
    CloseRecipients();
    if (!m_bSendLater) m_bSendLater = MustPostpone();
    CRect client;
    GetClientRect(&client);
    CSendLaterPage* panel = new CSendLaterPage(this, m_pOutbox, m_Kind);
    if (!panel->CreatePanel()) {
        delete panel;
        return;
    }
    m_pSendLater = panel;
    ResizeForPanel(m_nPanelHeight);
    panel->SetWindowPos(NULL, 0, client.bottom, client.Width(), m_nPanelHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    panel->ShowWindow(SW_SHOW);
    caption.Replace(">>", "<<");
    SetDlgItemText(IDC_POSTPONE, caption);
}

// The panels go while the window still exists, as CloseRecipients needs its handle to stop
// watching presence and to shrink it. The base comes last so that it sees the size without a
// panel.
void CComposeWnd::OnDestroyDialog() {
    CloseRecipients();
    if (m_pSendLater != NULL) {
        m_pSendLater->DestroyWindow();
        ResizeForPanel(-m_nPanelHeight);
    }
    CMessageWnd::OnDestroyDialog();
}

BOOL CComposeWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_POSTPONE && HIWORD(wParam) == BN_CLICKED) {
        // Closing an open panel needs valid entries in it; opening one needs no check.
        if (m_pSendLater == NULL || m_pSendLater->Validate()) TogglePostpone();
        return TRUE;
    }
    if (LOWORD(wParam) == IDC_NEXT && HIWORD(wParam) == BN_CLICKED) {
        ToggleRecipients();
        return TRUE;
    }
    if (LOWORD(wParam) == IDC_ONLY_ONLINE && HIWORD(wParam) == BN_CLICKED) {
        RefreshRecipients();
        return TRUE;
    }
    return CMessageWnd::OnCommand(wParam, lParam);
}

void CComposeWnd::OnOK() {
    CWnd* ok = GetDlgItem(IDOK);
    if (ok == NULL || !ok->IsWindowEnabled() || m_pBody == NULL) return;
    // Read before Validate, so the page already works with the recipients as they are checked now.
    TakeCheckedRecipients();
    if (!m_pBody->Validate()) return;
    if (m_bSendLater) {
        if (m_pSendLater != NULL && !m_pSendLater->Validate()) return;
        unsigned long noticed = 0;
        // The notice appears as long as the stored value reads 0; this method only reads it.
        ReadKey("Prefs", "MessAddToOutbox", noticed, REGROOT_PRODUCT_CU);
        if (noticed == 0) {
            COutboxNoticeDlg notice(IDS_LATER_NOTICE, this);
            notice.DoModal();
        }
        // When storing fails the window stays open with its text.
        if (SaveToOutbox()) CloseHost();
        return;
    }
    if (MustPostpone()) {
        // Nothing can go now: the text is kept for later instead.
        m_bSendLater = TRUE;
        // This press of Send only switches to storing and shows the panel. The next press finds
        // m_bSendLater set and takes the outbox branch above.
        if (m_pSendLater == NULL) TogglePostpone();
        else m_pSendLater->ApplySendLater();
        ShowSendLaterCaption();
        return;
    }
    if (m_Kind != kKindTextMessage && m_services.context.contacts != NULL &&
        !m_services.context.contacts->IsListedByPeer(m_Uid)) {
        // Sessions other than texts go only to those who list the user.
        CString name = m_services.context.contacts->GetDisplayName(m_Uid);
        SetStatusText(name.IsEmpty() ? GetStrByID(IDS_MSG_OFFLINE, NULL) : GetStrByID(10040, NULL) + name);
        return;
    }
    m_pBody->OnOK();
}

// Writes one record per recipient: uid 100 with extras 200 and 300 gives three, alike except for
// uid and nick.
BOOL CComposeWnd::SaveToOutbox() {
    CString text;
    m_pBody->m_pane.GetMessageText(text, TRUE);
    m_pOutbox->m_dwUID = m_Uid;
    m_pOutbox->m_wKind = m_Kind;
    m_pOutbox->m_dwTime = (DWORD)time(NULL);
    m_pOutbox->m_bOutgoing = TRUE;
    if (m_services.context.contacts != NULL) m_pOutbox->m_strNick = m_services.context.contacts->GetNick(m_Uid);
    // The kind's own record (a set of files: its package kept under the outbox's name).
    if (!m_pBody->KeepForOutbox(m_pOutbox)) return FALSE;
    // A nonzero result is the database's error. What KeepForOutbox set aside is dropped again
    // before the message is shown.
    if (WORD err = m_pOutbox->Store(text)) {
        m_pBody->ForgetOutbox(m_pOutbox);
        SDB::DBMessageBox(err);
        return FALSE;
    }
    for (INT_PTR i = 0; i < m_Recipients.GetSize(); ++i) {
        if (m_Recipients[i] == m_Uid) continue;
        OutboxItem copy = *m_pOutbox;
        copy.m_dwUID = m_Recipients[i];
        copy.m_strNick = m_services.context.contacts != NULL ? m_services.context.contacts->GetNick(m_Recipients[i]) : CString();
        if (WORD err = copy.Store(text, FALSE)) {
            SDB::DBMessageBox(err);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CComposeWnd::OnInitDialog() {
    CMessageWnd::OnInitDialog();
    SetWindowText(GetTitleText(NULL));
    if (!CreateBody(NULL)) {
        // The window may delete itself here, so nothing after this touches a member.
        CloseHost();
        return TRUE;
    }
    // Next (more recipients) is for texts to a contact.
    const BOOL contact = m_Kind == kKindTextMessage && m_Uid >= kFirstUserUid;
    if (CWnd* next = GetDlgItem(IDC_NEXT)) {
        next->ShowWindow(contact ? SW_SHOW : SW_HIDE);
        next->EnableWindow(contact);
    }
    CRect units(0, 0, 0, kPanelHeightUnits);
    // Turns dialog units into pixels by the dialog's font: with a base height of 16, 114 units
    // become 114 * 16 / 8 = 228. The value is kept so that opening and closing a panel change the
    // height by the same amount.
    MapDialogRect(&units);
    m_nPanelHeight = units.Height();
    m_pBody->Activate();
    m_pBody->ShowWindow(SW_SHOW);
    return TRUE;
}

// Takes the item over in every case: a live text page receives it, otherwise it is deleted here,
// so the caller must not use it afterwards.
void CComposeWnd::AppendWaiting(STransaction* item) {
    if (item == NULL) return;
    CTextMessagePage* page = dynamic_cast<CTextMessagePage*>(m_pBody);
    if (page != NULL && page->m_hWnd != NULL) page->AppendItem(item);
    else delete item;
}

// What lies below the page follows its height. Postpone and Next also go right with the width,
// while the panel's check box and hint keep their left edge.
void CComposeWnd::MoveHostControls(int dx, int dy) {
    CMessageWnd::MoveHostControls(dx, dy);
    const UINT both[] = {IDC_POSTPONE, IDC_NEXT};
    MoveControls(both, 2, dx, dy);
    const UINT down[] = {IDC_ONLY_ONLINE, IDC_PANEL_HINT};
    MoveControls(down, 2, 0, dy);
    // The status line fills what the buttons leave as they go right.
    if (CWnd* line = GetDlgItem(IDC_STATUS_LINE)) {
        CRect r;
        line->GetWindowRect(&r);
        ScreenToClient(&r);
        // Cut at 0, since a window narrowed by more than the line's width would give a negative
        // one.
        const int width = r.Width() + dx > 0 ? r.Width() + dx : 0;
        line->SetWindowPos(NULL, r.left, r.top + dy, width, r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        line->Invalidate();
    }
    // An open panel keeps its height: it moves down by dy and only its width follows dx. The
    // send-later panel below is treated the same way.
    if (m_pRecipientsTree != NULL && m_pRecipientsTree->m_hWnd != NULL) {
        CRect r;
        m_pRecipientsTree->GetWindowRect(&r);
        ScreenToClient(&r);
        m_pRecipientsTree->SetWindowPos(NULL, r.left, r.top + dy, r.Width() + dx, r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (m_pSendLater != NULL && m_pSendLater->m_hWnd != NULL) {
        CRect r;
        m_pSendLater->GetWindowRect(&r);
        ScreenToClient(&r);
        m_pSendLater->SetWindowPos(NULL, r.left, r.top + dy, r.Width() + dx, r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// ---- the incoming window

CIncomingWnd::CIncomingWnd(const SMessageWindowServices& services, STransaction* item)
    : CMessageWnd(IDD_INCOMING_WND, services, item ? item->m_Uid : 0, item ? item->GetCode() : 0, TRUE),
      m_pItem(item) {
    // A relayed text is a text.
    if (m_Kind == 7) m_Kind = kKindTextMessage;
}

// Still set only when OnInitDialog never ran; after that the item is no longer this member's.
CIncomingWnd::~CIncomingWnd() { delete m_pItem; }

BOOL CIncomingWnd::OnInitDialog() {
    CMessageWnd::OnInitDialog();
    STransaction* item = m_pItem;
    // Cleared before the page is made: if that fails, the item is deleted below and CloseHost may
    // run the destructor, which must not delete it again.
    m_pItem = NULL;
    SetWindowText(GetTitleText(item));
    SEventRequest* event = dynamic_cast<SEventRequest*>(item);
    // Read before CreateBody, while the item is still in this method's hands. An item that is not
    // an SEventRequest carries no time here and shows the current one.
    time_t when = event != NULL ? (time_t)event->m_Time : time(NULL);
    if (!CreateBody(item)) {
        delete item;
        CloseHost();
        return TRUE;
    }
    m_pBody->m_pane.SetReadOnly(TRUE);
    // 15:05 is shown as 03:05 followed by the locale's afternoon mark.
    SetDlgItemText(IDC_TIME_LINE, GetStrByID(IDS_MSG_TIME, NULL) + FormatTime(when, "%I:%M %p"));
    SetDlgItemText(IDC_DATE_LINE, GetStrByID(IDS_MSG_DATE, NULL) + FormatTime(when, "%d/%m/%Y"));
    // A received text is answered, not accepted.
    SetDlgItemText(IDOK, m_Kind == kKindTextMessage ? CString(kReplyText) : GetStrByID(IDS_MSG_ACCEPT, NULL));
    m_pBody->Activate();
    m_pBody->ShowWindow(SW_SHOW);
    return TRUE;
}

// Blocks the action too, as CMessageWnd::OnOK returns at once while the button is disabled.
void CIncomingWnd::DisableAccept() {
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
}

void CIncomingWnd::MoveHostControls(int dx, int dy) { CMessageWnd::MoveHostControls(dx, dy); }
