/*
 * Runs the child dialogs that fill a message window, from the generic tool bar and Cancel handling
 * to sending, receiving and showing texts. Sending goes from Validate and OnOK to SendTo, which
 * starts one request per recipient; each completion comes back as a window message to OnSendDone,
 * and only the last one settles the result. Received and stored texts meet in
 * AppendToConversation, the single place that writes to the view. The abort, cancel and failure
 * flags are shared by these steps. A page must be created on the heap, given its window by
 * CreatePage and then filled by Activate.
 */
#include "message/message_page.h"

#include <algorithm>

#include <tessel.h>

#include <new>

#include "contacts/contact_list.h"
#include "directory/contact_constants.h"
#include "manager/incoming_item.h"
#include "messages/window_messages.h"
#include "message/message_wnd.h"
#include "quarry.h"
#include "requests/text_message_request.h"
#include "skin_message_box.h"
#include "transaction/presence_status.h"
#include "windows/wnd_manager.h"

namespace {

const COLORREF kNoColour = (COLORREF)-1;

// This table, kToolImages and kToolTips are read by the same index, so an entry added to one needs
// its partner in the others, and the count passed in SetupToolbar must follow.
const UINT kToolIds[] = {ID_TOOL_FONT, ID_TOOL_HISTORY, ID_TOOL_USER_INFO, ID_TOOL_FILE_TRANSFER};
// Their pictures, in the order of the strip.
const int kToolImages[] = {0, 1, 2, 3};
const char* const kToolTips[] = {"Font", "History", "User Info", "File Transfer"};

// The line of the character at the bottom-left corner of the client area.
long LastVisibleLine(CRichEditCtrl& edit) {
    // The bottom edge of a client rectangle lies just outside it, hence the minus one. A rich edit
    // expects a pointer to a POINTL here, not packed coordinates as a plain edit control does.
    CRect r;
    edit.GetClientRect(&r);
    POINTL pt = {r.left, r.bottom - 1};
    long ch = (long)edit.SendMessage(EM_CHARFROMPOS, 0, (LPARAM)&pt);
    return edit.LineFromChar(ch);
}

}  // namespace

// ---- the page base

BEGIN_MESSAGE_MAP(CMessagePage, CBaseDialog)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

CMessagePage::CMessagePage(UINT templateId, const SMessageWindowServices& services, STransaction* request,
                           BOOL incoming)
    : CBaseDialog(templateId, NULL), m_pHost(NULL), m_pRequest(request), m_bIncoming(incoming), m_bAborted(FALSE),
      m_bCancelled(FALSE), m_bFailed(FALSE), m_bAnswered(FALSE), m_services(services) {}

CMessagePage::~CMessagePage() {}

// The host is stored before Create because OnInitDialog runs inside that call and already reads
// m_pHost.
BOOL CMessagePage::CreatePage(CMessageWnd* host) {
    m_pHost = host;
    return Create(m_nTemplateId, host);
}

// Binds m_pane to the template's input control, so every page template needs an IDC_INPUT.
void CMessagePage::DoDataExchange(CDataExchange* pDX) {
    CBaseDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_INPUT, m_pane);
}

// The base call comes first because it runs DoDataExchange, which attaches m_pane; nothing on the
// pane works before that. A page that already drives a request starts with its text locked, and
// OnCancel unlocks it.
BOOL CMessagePage::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    m_pane.SetPeerDirectory(m_services.context.contacts);
    if (m_pRequest != NULL) m_pane.SetReadOnly(TRUE);
    SetupToolbar();
    m_pane.InitFormat();
    m_pane.SetDefaultCharFormat(m_pane.GetFormat());
    // Flags are added to the current mask, not set outright, so notifications enabled earlier stay
    // on. ENM_CHANGE brings EN_CHANGE, and ENM_KEYEVENTS brings the EN_MSGFILTER that OnNotify
    // handles.
    m_pane.SetEventMask(m_pane.GetEventMask() | ENM_CHANGE | ENM_KEYEVENTS);
    return TRUE;
}

void CMessagePage::SetupToolbar() { m_pane.CreateToolbar(kToolIds, kToolImages, kToolTips, 4); }

// The flag is set before OnCancel so that HandleCancel can tell a closing window from a plain
// press of Cancel: with sends running, only the former closes the host.
void CMessagePage::Abort() {
    m_bAborted = TRUE;
    OnCancel();
}

// HandleCancel goes first and may take over completely by returning TRUE. Otherwise a running
// request is cancelled and the text becomes editable while the window stays open, and with no
// request the host is closed. Nothing is touched after HandleCancel returns TRUE, since closing
// the host can end in PostNcDestroy deleting this page.
void CMessagePage::OnCancel() {
    m_bCancelled = TRUE;
    if (HandleCancel()) return;
    if (m_pRequest != NULL) {
        m_pRequest->CancelAll();
        m_pane.SetReadOnly(FALSE);
        return;
    }
    if (m_pHost != NULL) m_pHost->CloseHost();
}

void CMessagePage::OnClose() { Abort(); }

BOOL CMessagePage::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A control's command carries its window handle in lParam, while menus and accelerators carry
    // zero there, so a matching id alone does not count as a tool button.
    const BOOL fromToolbar = HIWORD(wParam) == 0 && (HWND)lParam == m_pane.Toolbar().m_hWnd;
    if (fromToolbar && LOWORD(wParam) == ID_TOOL_FONT) {
        // The height is read before the dialog because PickFont changes the default format itself.
        // Comparing afterwards calls OnFontChanged only for a new size; another face or colour
        // leaves the view as it is.
        const LONG height = SMessageCharFormat::Default().yHeight;
        if (m_pane.PickFont() && SMessageCharFormat::Default().yHeight != height) OnFontChanged();
        return TRUE;
    }
    if (fromToolbar && LOWORD(wParam) == ID_TOOL_HISTORY) {
        if (m_pHost != NULL && m_services.context.windows != NULL)
            m_services.context.windows->ShowHistory(TRUE, m_pHost->m_Uid, m_pHost->m_Kind);
        return TRUE;
    }
    if (fromToolbar && LOWORD(wParam) == ID_TOOL_USER_INFO) {
        // Uids below kFirstUserUid do not belong to users, so there is no user info to show; the
        // click is still consumed.
        if (m_pHost != NULL && m_pHost->m_Uid >= kFirstUserUid && m_services.context.windows != NULL)
            m_services.context.windows->ShowUserInfo(m_pHost->m_Uid, 0);
        return TRUE;
    }
    // Block (or Unblock, as the ignore list has him): the block dialog for him.
    if (LOWORD(wParam) == IDC_BLOCK && HIWORD(wParam) == BN_CLICKED) {
        if (m_pHost != NULL && m_pHost->m_Uid >= kFirstUserUid && m_services.context.windows != NULL)
            m_services.context.windows->ShowFilterDialog(FALSE, m_pHost->m_Uid);
        return TRUE;
    }
    if (fromToolbar && LOWORD(wParam) == ID_TOOL_FILE_TRANSFER) {
        if (m_pHost != NULL && m_services.showFileTransfer) m_services.showFileTransfer(m_pHost->m_Uid);
        return TRUE;
    }
    return CBaseDialog::OnCommand(wParam, lParam);
}

BOOL CMessagePage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    NMHDR* nm = (NMHDR*)lParam;
    if (nm != NULL && nm->hwndFrom == m_pane.Toolbar().m_hWnd && nm->code == TBN_DROPDOWN) {
        NMTOOLBARA* tb = (NMTOOLBARA*)nm;
        if (tb->iItem == ID_TOOL_FONT) {
            // The button rectangle arrives in the tool bar's client coordinates. Its two corners
            // are converted one by one, each as a POINT, so that the size menu opens in screen
            // coordinates at the button's lower left corner.
            RECT r = tb->rcButton;
            ::ClientToScreen(nm->hwndFrom, (POINT*)&r.left);
            ::ClientToScreen(nm->hwndFrom, (POINT*)&r.right);
            if (m_pane.PickSize(CPoint(r.left, r.bottom)) != 0) OnFontChanged();
            *pResult = TBDDRET_DEFAULT;
            return TRUE;
        }
    }
    // The result of FilterKey goes back to the rich edit: nonzero makes it drop the key, zero lets
    // it process the key as usual.
    if (nm != NULL && nm->idFrom == IDC_INPUT && nm->code == EN_MSGFILTER) {
        *pResult = m_pane.FilterKey((MSGFILTER*)nm, m_pHost);
        return TRUE;
    }
    return CBaseDialog::OnNotify(wParam, lParam, pResult);
}

// The last message of the window, and the end of the object. The host's pointer is cleared only if
// it still names this page, so a page that has replaced it is left alone. No member may be used
// after the delete.
void CMessagePage::PostNcDestroy() {
    CBaseDialog::PostNcDestroy();
    if (m_pHost != NULL && m_pHost->m_pBody == this) m_pHost->m_pBody = NULL;
    delete this;
}

// The host shows the box if there is one, then the message box service, and the application's own
// box comes last.
int CMessagePage::ShowBox(LPCSTR text, UINT type) {
    if (m_pHost != NULL) return m_pHost->ShowBox(text, type);
    if (m_services.messageBox) return m_services.messageBox(m_hWnd, text, type);
    return ::ShowMessageBox(text, GetStrByID(713, NULL), type, this);
}

// ---- the text page

const COLORREF CTextMessagePage::kOwnHeaderColour = RGB(0xFF, 0, 0);
const COLORREF CTextMessagePage::kReceivedHeaderColour = RGB(0, 0, 0xFF);

// The three ON_MESSAGE entries carry a finished send, a received item handed over by pointer, and
// a splitter drag.
BEGIN_MESSAGE_MAP(CTextMessagePage, CMessagePage)
    ON_WM_SIZE()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_TEXT_MESSAGE), OnSendDone)
    ON_MESSAGE(WM_APPEND_MESSAGE, OnAppendMessage)
    ON_MESSAGE(WM_SPLITTER_MOVE_H, OnSplitterMove)
END_MESSAGE_MAP()

CTextMessagePage::CTextMessagePage(const SMessageWindowServices& services, STransaction* item, BOOL incoming)
    : CMessagePage(incoming ? IDD_TEXT_PAGE_INCOMING : IDD_TEXT_PAGE, services, NULL, incoming), m_replyTime(0),
      m_pItem(item), m_lastFailure(TX_OK), m_viewHeight(0) {}

// m_pItem is still set only if Activate never ran for an incoming page; Activate clears it after
// its own delete. The sends are abandoned here too, for a page that never got as far as OnDestroy.
CTextMessagePage::~CTextMessagePage() {
    delete m_pItem;
    m_Sends.Abandon();
}

void CTextMessagePage::DoDataExchange(CDataExchange* pDX) {
    CMessagePage::DoDataExchange(pDX);
    // The incoming form leaves m_view and m_block unattached. Their m_hWnd then stays NULL, which
    // is what the checks in the layout, font and conversation code rely on.
    if (!m_bIncoming) {
        DDX_Control(pDX, IDC_CONVERSATION, m_view);
        DDX_Control(pDX, IDC_BLOCK, m_block);
    }
}

// Sets up what both forms share, returns early for the incoming form, and then prepares the
// conversation, the Block button and the splitter. The layout comes last because it needs all of
// them to exist.
BOOL CTextMessagePage::OnInitDialog() {
    CMessagePage::OnInitDialog();
    const DWORD uid = m_pHost != NULL ? m_pHost->m_Uid : 0;
    UserInfo self;
    // GetSelfInfo returns 0 on success. Without a stored nick the own uid, printed as a number,
    // heads the own messages.
    if (SDBSelfInfo().GetSelfInfo(self) == 0 && !self.m_strNick.IsEmpty()) m_ownNick = self.m_strNick;
    else m_ownNick.Format("%lu", (unsigned long)m_services.context.ownUid);
    m_pane.SetEventMask(m_pane.GetEventMask() | ENM_LINK);
    m_pane.SetAutoURLDetect(TRUE);
    if (m_bIncoming) {
        if (uid < kFirstUserUid) m_pane.ShowToolButton(ID_TOOL_USER_INFO, FALSE);
        CRect r;
        GetClientRect(&r);
        m_pane.Layout(0, 0, r.right, r.bottom, 0, 0);
        return TRUE;
    }
    if (uid >= kFirstUserUid) {
        BYTE blocked = 0;
        // A nonzero return means the ignore list gave no answer, so the button is hidden, as its
        // caption could not be chosen.
        if (SDBIgnoreList().IsBlocked(uid, blocked) != 0) m_block.ShowWindow(SW_HIDE);
        else m_block.SetWindowText(GetStrByID(blocked ? IDS_MSG_UNBLOCK : IDS_MSG_BLOCK, NULL));
    } else {
        m_block.ShowWindow(SW_HIDE);
    }
    m_view.SetPeerDirectory(m_services.context.contacts);
    m_view.InitFormat();
    // GetFormat hands out a reference, so this overwrites the view's own format with that of the
    // input. The height then comes from the process-wide default, and later appended text is
    // written in the result.
    m_view.GetFormat() = m_pane.GetFormat();
    m_view.GetFormat().yHeight = SMessageCharFormat::Default().yHeight;
    m_view.SetDefaultCharFormat(m_view.GetFormat());
    m_view.SetEventMask(m_view.GetEventMask() | ENM_LINK | ENM_KEYEVENTS);
    m_view.SetAutoURLDetect(TRUE);
    m_pane.LimitText(kMaxInputChars);
    CRect view;
    // The height the template gives the view is the starting value of m_viewHeight. The window
    // rectangle is in screen coordinates and must be converted before the splitter is placed right
    // under it.
    m_view.GetWindowRect(&view);
    ScreenToClient(&view);
    m_viewHeight = view.Height();
    CRect bar(view.left, view.bottom, view.right, view.bottom + kSplitterHeight);
    m_splitter.Create(&bar, this, FALSE);
    CRect r;
    GetClientRect(&r);
    LayoutCompose(r.Width(), r.Height());
    return TRUE;
}

// Stacks view, splitter and input from top to bottom. It may be called before the controls exist
// or with an empty width, and then does nothing, so m_viewHeight is not disturbed.
void CTextMessagePage::LayoutCompose(int cx, int cy) {
    if (m_view.m_hWnd == NULL || cx <= 0) return;
    // The view keeps at least three lines; the input, the Block button and
    // the tool bar keep room of their own.
    const int lineHeight = 16;
    const int minView = kMinViewLines * lineHeight;
    const int below = m_pane.MeasureToolbar().cy + 2 * lineHeight + 6;
    // With a client height of 300 and a tool bar 29 high, below is 29 + 32 + 6 = 67 and the view
    // may take 300 - 4 - 67 = 229.
    int maxView = cy - kSplitterHeight - below;
    // The order of the two limits matters: the minimum is applied last and wins in a small window.
    // At a height of 100 the maximum is 29, yet the view gets 3 * 16 = 48. The limited value is
    // written back, so height lost by shrinking the window does not return when it grows.
    if (m_viewHeight > maxView) m_viewHeight = maxView;
    if (m_viewHeight < minView) m_viewHeight = minView;
    m_view.SetWindowPos(NULL, 0, 0, cx, m_viewHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_splitter.m_hWnd) {
        m_splitter.SetWindowPos(NULL, 0, m_viewHeight, cx, kSplitterHeight, SWP_NOZORDER | SWP_NOACTIVATE);
        // The upper end is raised to minView where the room is too small, so the range is never
        // inverted.
        m_splitter.SetDragRange(minView, maxView + kSplitterHeight > minView ? maxView + kSplitterHeight : minView);
    }
    const int top = m_viewHeight + kSplitterHeight;
    int offset = 0;
    if (m_block.m_hWnd) {
        CRect b;
        m_block.GetWindowRect(&b);
        int barHeight = m_pane.MeasureToolbar().cy;
        // When the Block button is taller than the tool bar, the bar is moved down by the
        // difference: 34 against 29 gives 5. The test is for an existing window, so a hidden
        // button still counts.
        offset = b.Height() > barHeight ? b.Height() - barHeight : 0;
    }
    m_pane.Layout(0, top, cx, cy, offset, m_block.m_hWnd ? IDC_BLOCK : 0);
}

// WM_SIZE can arrive while the dialog is still being created, hence the handle checks here and in
// LayoutCompose.
void CTextMessagePage::OnSize(UINT nType, int cx, int cy) {
    CMessagePage::OnSize(nType, cx, cy);
    if (nType == SIZE_MINIMIZED) return;
    if (m_bIncoming) {
        if (m_pane.m_hWnd) m_pane.Layout(0, 0, cx, cy, 0, 0);
        return;
    }
    LayoutCompose(cx, cy);
}

LRESULT CTextMessagePage::OnSplitterMove(WPARAM wParam, LPARAM) {
    // wParam holds a signed distance, negative for an upward drag, and the cast restores the sign.
    // A drag too far is cut back by LayoutCompose.
    m_viewHeight += (int)wParam;
    CRect r;
    GetClientRect(&r);
    LayoutCompose(r.Width(), r.Height());
    return 0;
}

BOOL CTextMessagePage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_INPUT && HIWORD(wParam) == EN_CHANGE && !m_bIncoming && m_pHost != NULL) {
        // Send is available only with text in the input and no send running; OnSendDone sets it
        // again after the last completion.
        if (CWnd* ok = m_pHost->GetDlgItem(IDOK)) ok->EnableWindow(m_pane.GetWindowTextLength() > 0 && !m_Sends.IsRunning());
        return TRUE;
    }
    if (LOWORD(wParam) == IDC_INPUT && HIWORD(wParam) == EN_MAXTEXT) {
        ShowLimitMessage();
        return TRUE;
    }
    return CMessagePage::OnCommand(wParam, lParam);
}

BOOL CTextMessagePage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    NMHDR* nm = (NMHDR*)lParam;
    // Links in the view and in the input are both opened through m_pane, since the view has no
    // OpenLink of its own.
    if (nm != NULL && nm->code == EN_LINK && (nm->idFrom == IDC_INPUT || nm->idFrom == IDC_CONVERSATION)) {
        *pResult = m_pane.OpenLink((ENLINK*)nm);
        return TRUE;
    }
    if (nm != NULL && nm->idFrom == IDC_INPUT && nm->code == EN_MSGFILTER && !m_bIncoming) {
        // A character past the limit is refused here with the limit's
        // message (not every rich edit reports EN_MAXTEXT for typing).
        MSGFILTER* f = (MSGFILTER*)nm;
        // Codes below 0x20 pass, so Backspace (0x08) still works in a full input. This check must
        // come before the base class, which would hand the key to FilterKey.
        if (f->msg == WM_CHAR && f->wParam >= 0x20 && IsInputFull()) {
            ShowLimitMessage();
            *pResult = TRUE;
            return TRUE;
        }
    }
    if (nm != NULL && nm->idFrom == IDC_CONVERSATION && nm->code == EN_MSGFILTER) {
        // A printable character typed in the view goes to the input.
        MSGFILTER* f = (MSGFILTER*)nm;
        // A typed A (0x41) moves the focus and is replayed in the input, and the view drops it.
        // Control codes such as Ctrl+C (0x03) stay with the view, so copying from it works.
        if (f->msg == WM_CHAR && f->wParam >= 0x20 && !m_bIncoming) {
            m_pane.SetFocus();
            m_pane.SendMessage(WM_CHAR, f->wParam, f->lParam);
            *pResult = TRUE;
            return TRUE;
        }
        *pResult = 0;
        return TRUE;
    }
    return CMessagePage::OnNotify(wParam, lParam, pResult);
}

// Applies the new size to all text already shown. Only CFM_SIZE is in the mask, so header colours
// and other attributes survive, and the user's selection is put back at the end. The view's stored
// format is updated as well, or later messages would appear in the old size.
void CTextMessagePage::OnFontChanged() {
    if (m_view.m_hWnd == NULL) return;
    CHARRANGE old;
    m_view.GetSel(old);
    m_view.SetSel(0, -1);
    CHARFORMATA cf;
    memset(&cf, 0, sizeof cf);
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_SIZE;
    cf.yHeight = SMessageCharFormat::Default().yHeight;
    m_view.SetSelectionCharFormat(cf);
    m_view.GetFormat().yHeight = cf.yHeight;
    m_view.SetSel(old);
}

// Fills the page once its window exists. The incoming form shows its item, marks it in the history
// if it is stored and from a contact, and then frees it, so a second call finds NULL and shows
// nothing. The compose form starts with Send disabled and loads the stored conversation.
void CTextMessagePage::Activate() {
    if (m_bIncoming) {
        SEventRequest* event = dynamic_cast<SEventRequest*>(m_pItem);
        if (event != NULL) {
            m_pane.SetMessageText(event->m_strText);
            if (m_pHost != NULL && m_services.context.contacts != NULL && m_services.context.contacts->IsInContactList(event->m_Uid) &&
                event->m_HistoryId != SEventRequest::kNotStored)
                SDBHistory().SetCheck(event->m_Uid, 12, event->m_HistoryId);
        }
        delete m_pItem;
        m_pItem = NULL;
        return;
    }
    if (m_pHost != NULL) {
        if (CWnd* ok = m_pHost->GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
    }
    ShowStoredConversation(kShownHistory);
}

// Shows up to count stored texts and remembers their ids for AppendItem. The list holds raw
// pointers, so DeleteHistoryItems runs on the failure path too.
void CTextMessagePage::ShowStoredConversation(DWORD count) {
    if (m_pHost == NULL || m_view.m_hWnd == NULL) return;
    CPtrList items;
    if (SDBHistory().GetLastItems(m_pHost->m_Uid, 12, count, items, TRUE) != 0) {
        DeleteHistoryItems(items);
        return;
    }
    const CString contact = m_pHost->ContactName(NULL);
    for (POSITION pos = items.GetHeadPosition(); pos != NULL;) {
        HistoryItem* h = static_cast<HistoryItem*>(items.GetNext(pos));
        // The text starts after the first 4 bytes of the data, so a record of 4 bytes or fewer has
        // none.
        if (h->m_pData == NULL || h->m_dwDataSize <= 4) continue;
        // An id of 0xFFFFFFFF cannot identify a record and is not remembered.
        if (h->m_dwID != 0xFFFFFFFF) m_shownHistory.push_back(h->m_dwID);
        const char* text = reinterpret_cast<const char*>(h->m_pData + 4);
        // The terminating zero is not taken for granted. With a data size of 10 at most 6
        // characters are read, and fewer if a zero comes first.
        DWORD n = 0;
        while (n < h->m_dwDataSize - 4 && text[n] != '\0') ++n;
        AppendToConversation(h->m_bOutgoing ? m_ownNick : contact, (time_t)h->m_dwTime, CString(text, (int)n),
                             h->m_bOutgoing ? kOwnHeaderColour : kReceivedHeaderColour);
    }
    DeleteHistoryItems(items);
}

void CTextMessagePage::Accept() {
    // Reply: the conversation window of the sender.
    m_replyTime = time(NULL);
    m_bAnswered = TRUE;
    if (m_pHost == NULL || !m_services.showMessageWindow) return;
    CDialog* compose = m_services.showMessageWindow(m_pHost->m_Uid, SW_SHOW);
    // Both casts yield NULL for a missing or different window, in which case the reply time is
    // simply not passed on.
    CMessageWnd* host = dynamic_cast<CMessageWnd*>(compose);
    CTextMessagePage* page = host != NULL ? dynamic_cast<CTextMessagePage*>(host->m_pBody) : NULL;
    if (page != NULL) page->m_replyTime = m_replyTime;
}

// Trimming serves only the emptiness test: input of nothing but spaces is refused, while the text
// that goes out keeps its outer spaces.
BOOL CTextMessagePage::Validate() {
    CString typed;
    m_pane.GetWindowText(typed);
    typed.TrimLeft();
    typed.TrimRight();
    if (typed.IsEmpty()) {
        if (m_pHost != NULL) m_pHost->SetStatusText(GetStrByID(IDS_MSG_EMPTY, NULL));
        return FALSE;
    }
    // What goes out must fit one server packet, for every recipient.
    CString encoded;
    // Both forms are measured because SendTo picks one for each recipient, and either may be the
    // longer.
    m_pane.GetMessageText(encoded, TRUE);
    CString plain;
    m_pane.GetMessageText(plain, FALSE);
    if ((DWORD)encoded.GetLength() > STextMessageRequest::kMaxTextLength ||
        (DWORD)plain.GetLength() > STextMessageRequest::kMaxTextLength) {
        CString text;
        text.Format(GetStrByID(IDS_MSG_TOO_LONG, NULL), (int)kMaxInputChars);
        ShowBox(text, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    return TRUE;
}

// Starts a new round of sends, and does nothing while one is running. The flags of the previous
// round are cleared first, since OnSendDone judges the whole round by them.
void CTextMessagePage::OnOK() {
    if (m_pHost == NULL || m_Sends.IsRunning()) return;
    m_bCancelled = FALSE;
    m_bFailed = FALSE;
    m_lastFailure = TX_OK;
    // Kept for the conversation, which shows the message only after the round has succeeded.
    m_pane.GetMessageText(m_sentText, TRUE);
    // The host's uid always comes first and is skipped in the recipient list: host 5001 with
    // recipients 5001 and 5002 gives 5001, 5002. The local copy keeps the loop independent of
    // changes to m_Recipients.
    std::vector<DWORD> uids(1, m_pHost->m_Uid);
    for (INT_PTR i = 0; i < m_pHost->m_Recipients.GetSize(); ++i)
        if (m_pHost->m_Recipients[i] != m_pHost->m_Uid) uids.push_back(m_pHost->m_Recipients[i]);
    m_pHost->SetSending("", FALSE);
    for (DWORD uid : uids) SendTo(uid);
    m_pane.SetFocus();
    m_pHost->SetDlgItemText(IDCANCEL, GetStrByID(IDS_MSG_CANCEL, NULL));
    if (!m_Sends.IsRunning()) {
        // Nothing could start: the text stays.
        m_pHost->SetSending(GetStrByID(IDS_MSG_NO_CONNECTION, NULL), TRUE);
        m_pHost->SetDlgItemText(IDCANCEL, GetStrByID(IDS_MSG_CLOSE, NULL));
    }
}

// Starts the request for one recipient. Without a contact list the recipient counts as offline,
// which gives the encoded form and no direct attempt.
void CTextMessagePage::SendTo(DWORD uid) {
    SContactList* contacts = m_services.context.contacts;
    const BOOL online = contacts != NULL && contacts->GetUserStatus(uid) != STATUS_OFFLINE;
    // An online contact with protocol 1 gets the plain text; one with protocol 2 or higher, or one
    // who is offline, gets the encoded form.
    const BOOL packed = !online || (contacts != NULL && contacts->GetProtocol(uid) > 1);
    // contacts needs no check of its own here, because online is true only when it is not NULL.
    const BOOL direct = online && contacts->CanConnectDirect(uid);
    CString text;
    m_pane.GetMessageText(text, packed);
    // Owned before it runs: its completion may be posted at once.
    STextMessageRequest* r = m_Sends.Adopt(std::unique_ptr<STextMessageRequest>(
        new (std::nothrow) STextMessageRequest(uid, m_services.context.ownUid, text, m_hWnd, direct)));
    if (r == NULL) return;
    // m_Sends owns the request; m_pRequest merely points to the latest one started, and OnSendDone
    // or OnDestroy clears it.
    m_pRequest = r;
    if (m_services.startSend) m_services.startSend(r);
    else r->Run();
}

// Selected characters are not counted because typing replaces them: 2000 characters with 10
// selected count as 1990, so a key is accepted, while 2000 with no selection is full.
BOOL CTextMessagePage::IsInputFull() const {
    CHARRANGE sel;
    m_pane.GetSel(sel);
    return m_pane.GetTextLength() - (sel.cpMax - sel.cpMin) >= kMaxInputChars;
}

void CTextMessagePage::ShowLimitMessage() {
    CString text;
    text.Format(GetStrByID(IDS_MSG_TOO_LONG, NULL), (int)kMaxInputChars);
    ShowBox(text, MB_OK | MB_ICONEXCLAMATION);
}

// The cancel and abort flags are tested before the status, since a cancelled round may have
// recorded no failure and still hold TX_OK.
CString CTextMessagePage::FailureText(DWORD status) const {
    if (m_bCancelled || m_bAborted) return GetStrByID(IDS_MSG_INTERRUPTED, NULL);
    if (status == TX_REFUSED) {
        CString text;
        text.Format(GetStrByID(IDS_MSG_TOO_LONG, NULL), (int)kMaxInputChars);
        return text;
    }
    if (status == TX_TIMEOUT) return GetStrByID(IDS_MSG_INTERRUPTED, NULL);
    return GetStrByID(IDS_MSG_NO_CONNECTION, NULL);
}

// Handles the end of one send. Bookkeeping for its recipient happens at once, but the status text,
// the input and the conversation wait until no send is left, so one failure among three recipients
// keeps the typed text for the whole round.
LRESULT CTextMessagePage::OnSendDone(WPARAM wParam, LPARAM lParam) {
    // Take moves ownership here. A completion it does not know gives an empty pointer and is
    // ignored.
    std::unique_ptr<STextMessageRequest> r = m_Sends.Take(lParam);
    if (!r) return 0;
    if (m_pRequest == r.get()) m_pRequest = NULL;
    const DWORD status = (DWORD)wParam;
    if (status == TX_OK) {
        if (m_services.history != NULL) m_services.history->SaveToHistory(r.get());
        // Delivered: not sent again by a later Send.
        for (INT_PTR i = m_pHost->m_Recipients.GetSize() - 1; i >= 0; --i)
            if (m_pHost->m_Recipients[i] == r->m_Uid) m_pHost->m_Recipients.RemoveAt(i);
        if (CComposeWnd* compose = dynamic_cast<CComposeWnd*>(m_pHost)) compose->UncheckRecipient(r->m_Uid);
    } else {
        m_bFailed = TRUE;
        m_lastFailure = status;
    }
    r.reset();
    if (m_Sends.IsRunning()) return 0;
    m_pHost->SetDlgItemText(IDCANCEL, GetStrByID(IDS_MSG_CLOSE, NULL));
    if (m_bFailed || m_bCancelled) {
        // The typed text stays for another Send.
        m_pHost->SetSending(FailureText(m_lastFailure), TRUE);
    } else {
        m_pHost->SetSending("", TRUE);
        AppendToConversation(m_ownNick, time(NULL), m_sentText, kOwnHeaderColour);
        m_pane.SetWindowText("");
    }
    if (CWnd* ok = m_pHost->GetDlgItem(IDOK)) ok->EnableWindow(m_pane.GetWindowTextLength() > 0);
    m_pane.SetFocus();
    return 0;
}

// Builds the heading in local time, on a 12-hour clock: 15:07 becomes 03:07 PM. If the time cannot
// be converted or the result does not fit the buffer, the name and a colon stand alone.
CString CTextMessagePage::HeaderLine(const CString& name, time_t when) {
    char buffer[96] = {0};
    struct tm* t = localtime(&when);
    if (t == NULL || strftime(buffer, sizeof buffer, "  (%I:%M %p, %B %d, %Y):\r\n", t) == 0)
        return name + ":\r\n";
    return name + buffer;
}

void CTextMessagePage::AppendToConversation(const CString& name, time_t when, const CString& encoded,
                                            COLORREF header) {
    if (m_bIncoming || m_view.m_hWnd == NULL) return;
    const long before = m_view.GetTextLength();
    // Measured before anything is inserted, as the new text would push the end out of view.
    // Someone who has scrolled back to read is not moved by an arriving message.
    const BOOL endVisible = LastVisibleLine(m_view) >= m_view.LineFromChar(before);
    m_view.SetSel(-1, -1);
    // A blank line separates messages, but the first one starts at the very top.
    if (before > 0) m_view.ReplaceSel("\r\n");
    const long start = m_view.GetTextLength();
    // A copy, so the header colour does not leak into the view's own format. CFE_AUTOCOLOR must be
    // cleared, or the control ignores crTextColor.
    SMessageCharFormat headerFormat = m_view.GetFormat();
    headerFormat.dwMask |= CFM_COLOR;
    headerFormat.dwEffects &= ~CFE_AUTOCOLOR;
    headerFormat.crTextColor = header;
    m_view.SetSelectionCharFormat(headerFormat);
    m_view.ReplaceSel(HeaderLine(name, when));
    m_view.SetSel(-1, -1);
    m_view.ShowMessageText(encoded, FALSE, FALSE, m_view.GetFormat());
    m_view.SetSel(-1, -1);
    m_view.SetSelectionCharFormat(m_view.GetFormat());
    m_view.ReplaceSel(".\r\n");
    m_view.SetSel(-1, -1);
    if (endVisible) {
        m_view.SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
        // A message taller than the view shows from its first line.
        const long first = m_view.LineFromChar(start);
        const int top = m_view.GetFirstVisibleLine();
        if (first < top) m_view.LineScroll(first - top);
    }
}

// Uids below kFirstUserUid share one system name; others are named by the host.
CString CTextMessagePage::NameOf(STransaction* item) const {
    if (item->m_Uid < kFirstUserUid) return GetStrByID(IDS_MSG_SYSTEM_NAME, NULL);
    return m_pHost != NULL ? m_pHost->ContactName(item) : CString();
}

// Every path deletes the item. Anything but an event, or any item reaching the incoming form, is
// dropped unshown.
void CTextMessagePage::AppendItem(STransaction* item) {
    SEventRequest* event = dynamic_cast<SEventRequest*>(item);
    if (event == NULL || m_bIncoming) {
        delete item;
        return;
    }
    BOOL shown = event->m_HistoryId != SEventRequest::kNotStored &&
                 std::find(m_shownHistory.begin(), m_shownHistory.end(), event->m_HistoryId) != m_shownHistory.end();
    if (!shown) AppendToConversation(NameOf(item), (time_t)event->m_Time, event->m_strText, kReceivedHeaderColour);
    // The check mark is set even for a text skipped as already shown, since the user has it in
    // front of him either way. All reads of event must precede the delete, because event and item
    // are the same object.
    if (m_services.context.contacts != NULL && m_services.context.contacts->IsInContactList(item->m_Uid) &&
        event->m_HistoryId != SEventRequest::kNotStored)
        SDBHistory().SetCheck(item->m_Uid, 12, event->m_HistoryId);
    delete item;
    if (m_pHost != NULL && ::GetForegroundWindow() != m_pHost->m_hWnd) m_pHost->SendMessage(WM_FLASH_WINDOW, 0, 28);
}

// wParam carries ownership of the item, so the sender must not use or delete it afterwards.
LRESULT CTextMessagePage::OnAppendMessage(WPARAM wParam, LPARAM) {
    AppendItem(reinterpret_cast<STransaction*>(wParam));
    return 0;
}

// Returns TRUE on both paths, so the base OnCancel never goes on to its own handling. With sends
// running, a plain Cancel leaves the window open and OnSendDone reports the outcome; only an abort
// closes it at once.
BOOL CTextMessagePage::HandleCancel() {
    if (!m_Sends.IsRunning()) {
        if (m_pHost != NULL) m_pHost->CloseHost();
        return TRUE;
    }
    m_Sends.CancelAll();
    if (m_bAborted && m_pHost != NULL) m_pHost->CloseHost();
    return TRUE;
}

void CTextMessagePage::OnDestroy() {
    // A window closed while its sends run cancels them; deleting waits for
    // a direct attempt's worker.
    m_Sends.Abandon();
    m_pRequest = NULL;
    CMessagePage::OnDestroy();
}
