/*
 * Carries a chat invitation on both sides up to the point where its session becomes a live window.
 * The sending page builds the request and keeps it in m_pRequest until OnChatDone reports the
 * result; the receiving page makes itself the owner window of a request that already exists and
 * answers it at most once, by Accept or Decline. Both ways of success end in OpenChatWindow, and
 * m_pRequest must be cleared before that call, because the page destructors delete whatever it
 * still points to.
 */
#include "chat/chat_pages.h"

#include <tessel.h>

#include <new>

#include "chat/chat_dlg.h"
#include "chat/chat_dlg_ids.h"
#include "chat/chat_request.h"
#include "contacts/contact_history.h"
#include "contacts/contact_list.h"
#include "directory/contact_constants.h"
#include "message/message_wnd.h"
#include "quarry_history.h"
#include "transaction/presence_status.h"

namespace {
const int IDS_CHAT_DECLINED = 113;
const int IDS_CHAT_KEY_REFUSED = 10040;
}  // namespace

// Past the null check the session is no longer the caller's, whatever the result: the dialog takes
// it, or it is deleted here when the dialog cannot be allocated. A caller must copy what it still
// needs beforehand.
BOOL OpenChatWindow(SChatRequest* session, const SMessageWindowServices& services, CWnd* parent) {
    if (session == NULL) return FALSE;
    CChatDlg* chat = new (std::nothrow) CChatDlg(session, services, parent);
    if (chat == NULL) {
        delete session;
        return FALSE;
    }
    return chat->Open();
}

// ---- the invitation the user sends

BEGIN_MESSAGE_MAP(CChatRequestPage, CMessagePage)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_CHAT), OnChatDone)
END_MESSAGE_MAP()

CChatRequestPage::CChatRequestPage(const SMessageWindowServices& services, STransaction* request, BOOL incoming)
    : CMessagePage(IDD_CHAT_PAGE, services, request, incoming) {}

CChatRequestPage::~CChatRequestPage() {
    delete m_pRequest;
    m_pRequest = NULL;
}

BOOL CChatRequestPage::OnInitDialog() {
    CMessagePage::OnInitDialog();
    m_pane.ShowToolButton(ID_TOOL_FILE_TRANSFER, FALSE);
    return TRUE;
}

void CChatRequestPage::Activate() {
    // An offline contact cannot chat: the window offers to keep it for later.
    CComposeWnd* compose = dynamic_cast<CComposeWnd*>(m_pHost);
    if (compose != NULL && m_services.context.contacts != NULL &&
        m_services.context.contacts->GetUserStatus(compose->m_Uid) == STATUS_OFFLINE)
        compose->m_bSendLater = TRUE;
    m_pane.SetFocus();
}

// m_pRequest doubles as the busy flag, so a second OK while an invitation is out does nothing. It
// is set before the request starts, so that OnChatDone finds it however soon the completion comes.
void CChatRequestPage::OnOK() {
    if (m_pHost == NULL || m_pRequest != NULL) return;
    m_bCancelled = FALSE;
    CString text;
    m_pane.GetMessageTextFor(text, m_pHost->m_Uid);
    SChatRequest* r = new (std::nothrow) SChatRequest(m_pHost->m_Uid, text, m_hWnd);
    if (r == NULL) return;
    m_pRequest = r;
    m_pHost->SetSending("", FALSE);
    m_pHost->SetDlgItemText(IDCANCEL, GetStrByID(IDS_MSG_CANCEL, NULL));
    if (m_services.startSend) m_services.startSend(r);
    else r->Run();
}

// The status says whether the exchange worked, the answer what the partner chose: TX_OK with 0 is
// a decline, TX_OK with anything else opens the chat, and another status is a failure.
LRESULT CChatRequestPage::OnChatDone(WPARAM status, LPARAM answer) {
    SChatRequest* r = dynamic_cast<SChatRequest*>(m_pRequest);
    // A message that does not belong to a finished request of this page is dropped here, before
    // anything is freed.
    if (r == NULL || !r->HasPostedCompletion()) return 0;
    if (m_pHost == NULL) return 0;
    m_pHost->EnableBusyAnimation(FALSE);
    if (status == TX_OK) {
        if (m_services.context.contacts != NULL) m_services.context.contacts->SaveToHistory(r, FALSE);
        if (answer != 0) {
            m_pRequest = NULL;
            m_bAnswered = TRUE;
            // The chat gets the host's parent and not the host itself, which is closed on the next
            // line.
            OpenChatWindow(r, m_services, m_pHost->GetParent());
            m_pHost->CloseHost();
            return 0;
        }
        m_pRequest = NULL;
        delete r;
        m_pHost->SetSending(GetStrByID(IDS_CHAT_DECLINED, NULL), TRUE);
        m_pHost->SetDlgItemText(IDCANCEL, GetStrByID(IDS_MSG_CLOSE, NULL));
        return 0;
    }
    m_pRequest = NULL;
    delete r;
    if (m_bAborted) {
        m_pHost->CloseHost();
        return 0;
    }
    UINT id = IDS_MSG_NO_CONNECTION;
    // The user's own cancel is tested first, so it is reported as an interruption even if the
    // status names another reason.
    if (m_bCancelled) id = IDS_MSG_INTERRUPTED;
    else if (status == TX_KEY_REFUSED) id = IDS_CHAT_KEY_REFUSED;
    m_pHost->SetSending(GetStrByID(id, NULL), TRUE);
    m_pHost->SetDlgItemText(IDCANCEL, GetStrByID(IDS_MSG_CLOSE, NULL));
    m_bCancelled = FALSE;
    return 0;
}

// ---- the invitation that came

BEGIN_MESSAGE_MAP(CChatInvitationPage, CMessagePage)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_CHAT), OnChatDone)
END_MESSAGE_MAP()

CChatInvitationPage::CChatInvitationPage(const SMessageWindowServices& services, STransaction* request, BOOL incoming)
    : CMessagePage(IDD_CHAT_PAGE, services, request, incoming) {}

CChatInvitationPage::~CChatInvitationPage() {
    delete m_pRequest;
    m_pRequest = NULL;
}

SChatRequest* CChatInvitationPage::Invitation() const { return dynamic_cast<SChatRequest*>(m_pRequest); }

BOOL CChatInvitationPage::OnInitDialog() {
    CMessagePage::OnInitDialog();
    m_pane.ShowToolButton(ID_TOOL_FILE_TRANSFER, FALSE);
    if (SChatRequest* r = Invitation()) {
        // From now on the page hears of the answer, not the manager.
        r->m_hOwner = m_hWnd;
        if (!r->m_strText.IsEmpty()) m_pane.SetMessageText(r->m_strText);
    }
    m_pane.SetReadOnly(TRUE);
    return TRUE;
}

void CChatInvitationPage::Activate() {
    // A partner who gave up meanwhile leaves nothing to accept.
    SChatRequest* r = Invitation();
    if (r == NULL || r->GetChannel() == NULL || r->IsCancelled()) {
        m_bFailed = TRUE;
        if (CIncomingWnd* in = dynamic_cast<CIncomingWnd*>(m_pHost)) in->DisableAccept();
    }
}

void CChatInvitationPage::Accept() {
    SChatRequest* r = Invitation();
    if (r == NULL || m_bAnswered || m_bFailed) return;
    m_bAnswered = TRUE;
    if (m_pHost != NULL) m_pHost->EnableBusyAnimation(TRUE);
    if (CIncomingWnd* in = dynamic_cast<CIncomingWnd*>(m_pHost)) in->DisableAccept();
    if (!r->Answer(1)) m_bFailed = TRUE;
}

void CChatInvitationPage::Decline() {
    SChatRequest* r = Invitation();
    // One answer per invitation: OnCancel and Abort both come through here, and an invitation
    // already accepted or failed is left as it is.
    if (r != NULL && !m_bAnswered && !m_bFailed) {
        m_bAnswered = TRUE;
        r->Answer(0);
    }
}

LRESULT CChatInvitationPage::OnChatDone(WPARAM status, LPARAM) {
    SChatRequest* r = Invitation();
    if (r == NULL || m_pHost == NULL) return 0;
    m_pHost->EnableBusyAnimation(FALSE);
    if (r->m_Answer == 0 || m_bAborted) return 0;  // a decline on its way out
    if (status != TX_OK) {
        m_bFailed = TRUE;
        m_pHost->SetStatusText(GetStrByID(IDS_MSG_NO_CONNECTION, NULL));
        return 0;
    }
    // Copied before the handover, because a failed OpenChatWindow deletes the session and the
    // history update below still needs both values.
    const DWORD uid = r->m_Uid, historyId = r->m_HistoryId;
    m_pRequest = NULL;
    OpenChatWindow(r, m_services, m_pHost->GetParent());
    if (historyId != SEventRequest::kNotStored) SDBHistory().UpdateRespondID(uid, REQ_CHAT, historyId, IDS_STATE_ACCEPTED);
    m_pHost->CloseHost();
    return 0;
}

void CChatInvitationPage::OnCancel() {
    // Closing declines what was not answered; an accepted one is going on.
    if (m_bAnswered && !m_bFailed && m_pRequest != NULL) {
        // An accepted answer is still under way, so this close is refused; OnChatDone closes the
        // host once the answer has gone through.
        EnableWindow(FALSE);
        return;
    }
    Decline();
    if (m_pHost != NULL) m_pHost->CloseHost();
}

void CChatInvitationPage::Abort() {
    m_bAborted = TRUE;
    Decline();
    if (m_pHost != NULL) m_pHost->CloseHost();
}
