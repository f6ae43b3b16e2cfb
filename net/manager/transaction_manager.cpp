#include "manager/transaction_manager.h"

#include <net_channel.h>
#include <net_exception.h>

#include <memory>
#include <new>
#include <vector>

#include "directory/peer_directory.h"
#include "mail/mail_checker.h"
#include "manager/conference_push.h"
#include "peer/peer_acceptance.h"
#include "requests/status_list_request.h"
#include "requests/user_details_request.h"
#include "thread/worker_threads.h"
#include "transaction/request_owner.h"

namespace {
const DWORD kPushSender = 1;  // the server; the real sender is in the body
// Event settings bit 12: a new mail result replaces the waiting one.
const DWORD kMailReplacesWaiting = 1u << 12;

// Every code whose completion is an item for the user.
BOOL IsEventCode(WORD code) {
    switch (code) {
    case REQ_TEXT_MESSAGE: case REQ_CHAT: case REQ_MAIL_CHECK: case REQ_FILE_TRANSFER:
    case REQ_VOICE_CHAT: case REQ_VOICE_MESSAGE: case REQ_DEAL: case REQ_MULTIMEDIA_CHAT:
        return TRUE;
    }
    return FALSE;
}

WORD CodeOfCurrentMessage() {
    const MSG* msg = CWnd::GetCurrentMessage();
    return msg ? (WORD)(msg->message - WM_USER) : 0;
}

IIncomingItem* ItemOf(STransaction* t) { return dynamic_cast<IIncomingItem*>(t); }
}  // namespace

void AddLayoutTag(CString& text) {
    if (text.GetLength() < 3 || text[2] != ':') text.Insert(0, "EN:");
}

BEGIN_MESSAGE_MAP(CTransactionManager, CWnd)
    ON_WM_TIMER()
    ON_MESSAGE(WM_INCOMING_FAILED, OnIncomingFailed)
    ON_MESSAGE(WM_RELEASE_TRANSACTION, OnReleaseTransaction)
    ON_MESSAGE(WM_RELAYED_STREAM, OnRelayedStreamPosted)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_STATUS_LIST), OnStatusList)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_TEXT_MESSAGE), OnIncomingEvent)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_USER_DETAILS), OnUserDetails)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_CHAT), OnIncomingEvent)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_MAIL_CHECK), OnIncomingEvent)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_FILE_TRANSFER), OnIncomingEvent)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_PICTURE), OnFinished)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_INFO_CHANGED), OnInfoChanged)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_VOICE_CHAT), OnIncomingEvent)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_VOICE_MESSAGE), OnIncomingEvent)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_DEAL), OnIncomingEvent)
    ON_MESSAGE(WM_SESSION_STATE, OnSessionState)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_CONFERENCE), OnConference)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_MULTIMEDIA_CHAT), OnIncomingEvent)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_ARCHIVE_NOTIFY), OnArchiveNotice)
END_MESSAGE_MAP()

CTransactionManager::CTransactionManager() : m_SystemItems(10), m_DisplayFlag(0), m_bSessionOnline(FALSE) {}

CTransactionManager::~CTransactionManager() {
    // The accepting workers use this object: they end before it goes.
    if (SWorkerThreads::CountOthers(this) > 0) {
        SWorkerThreads::Cancel(this);
        CancelAllChannels();
        SWorkerThreads::Wait(this, SWorkerThreads::OwnerWait());
    }
    ClearSystemItems();
    if (m_hWnd != NULL) DestroyWindow();
}

void CTransactionManager::Configure(const STransactionManagerConfig& config) {
    m_Config = config;
    m_Factory.SetOwnUid(config.ownUid);
    m_Factory.SetFilter(config.filter);
}

BOOL CTransactionManager::CreateManagerWindow() {
    if (!CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP | WS_DISABLED, 0, 0, 0, 0, NULL, NULL)) return FALSE;
    m_Factory.SetOwner(m_hWnd);
    return TRUE;
}

BOOL CTransactionManager::Register(SNetChannel* channel, STransaction* transaction) {
    if (channel == NULL && transaction == NULL) return FALSE;
    STransactionLock lock;
    if (channel != NULL && transaction != NULL) {
        for (SEntry& e : m_Entries) {
            if (e.channel == channel) {
                e.channel = NULL;
                e.transaction = transaction;
                return TRUE;
            }
        }
        return FALSE;
    }
    m_Entries.push_back(SEntry{channel, transaction, FALSE});
    return TRUE;
}

BOOL CTransactionManager::RemoveByChannel(SNetChannel* channel, BOOL deleteIt) {
    if (channel == NULL) return FALSE;
    {
        STransactionLock lock;
        auto it = m_Entries.begin();
        while (it != m_Entries.end() && it->channel != channel) ++it;
        if (it == m_Entries.end()) return FALSE;
        m_Entries.erase(it);
    }
    if (deleteIt) delete channel;
    return TRUE;
}

BOOL CTransactionManager::RemoveByTransaction(STransaction* transaction, BOOL deleteIt) {
    std::unique_ptr<STransaction> taken = TakeListed((LPARAM)transaction, FALSE);
    if (!taken) return FALSE;
    // Not deleted here: its owner keeps it.
    if (!deleteIt) taken.release();
    return TRUE;
}

std::unique_ptr<STransaction> CTransactionManager::TakeListed(LPARAM lParam, BOOL completed) {
    // Compared as a number: nothing behind an unknown value is read.
    if (lParam == 0) return NULL;
    STransactionLock lock;
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
        if ((LPARAM)it->transaction == lParam) {
            // A forged completion of a listed one that still runs: not yet ours to end.
            if (completed && !IsCompletionOf(it->transaction, lParam)) return NULL;
            std::unique_ptr<STransaction> t(it->transaction);
            m_Entries.erase(it);
            return t;
        }
    }
    return NULL;
}

BOOL CTransactionManager::MarkChannelFailed(SNetChannel* channel) {
    if (channel == NULL) return FALSE;
    STransactionLock lock;
    for (SEntry& e : m_Entries) {
        if (e.channel == channel) {
            e.failed = TRUE;
            return TRUE;
        }
    }
    return FALSE;
}

void CTransactionManager::CancelAllChannels() {
    STransactionLock lock;
    for (SEntry& e : m_Entries)
        if (e.channel != NULL) e.channel->Cancel();
}

void CTransactionManager::AbortAll() {
    STransactionLock lock;
    for (SEntry& e : m_Entries)
        if (e.transaction != NULL) e.transaction->CancelAll();
}

BOOL CTransactionManager::IsIdle() {
    if (m_Config.sessionState && m_Config.sessionState() != SESSION_IDLE) return FALSE;
    STransactionLock lock;
    return m_Entries.empty();
}

int CTransactionManager::GetEntryCount() {
    STransactionLock lock;
    return (int)m_Entries.size();
}

BOOL CTransactionManager::CreateIncomingTransaction(STransaction** out, WORD code, SNetChannel* channel,
                                                    CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid) {
    return m_Factory.Create(out, code, channel, sendKey, receiveKey, uid);
}

void CTransactionManager::StartMailTimer(UINT intervalMs) { SetTimer(TIMER_MAIL_CHECK, intervalMs); }
void CTransactionManager::StopMailTimer() { KillTimer(TIMER_MAIL_CHECK); }

void CTransactionManager::OnTimer(UINT_PTR nIDEvent) {
    // No second check while one runs, none while the mail-check page is open.
    if (nIDEvent != TIMER_MAIL_CHECK || (g_MailCheckFlags & (MAILFLAG_RUNNING | MAILFLAG_PAGE_OPEN)) != 0) return;
    if (m_MailCheckHook) m_MailCheckHook();
}

// ---- the session's threads

void CTransactionManager::OnPush(WORD code, const BYTE* body, DWORD length) {
    STransaction* t = NULL;
    try {
        if (!m_Factory.Create(&t, code, NULL, NULL, NULL, kPushSender, body, length) || t == NULL) return;
    } catch (const NetException&) {
        return;
    }
    // A push is complete when it is built: its completion goes through this
    // window like any other incoming item.
    Register(NULL, t);
    t->Notify();
}

namespace {

struct SRelayedStreamRequest {
    WORD code;
    std::vector<BYTE> body;
};

}  // namespace

void CTransactionManager::OnRelayedStream(WORD code, const BYTE* body, DWORD length) {
    // A peer asks to be connected back (52) or waits at the relay (61). The
    // pushes read before it (the asker's coming online among them) complete
    // through this window: the request goes the same way, so that the worker
    // sees the contact list they leave (it answers only online contacts).
    std::unique_ptr<SRelayedStreamRequest> request(new SRelayedStreamRequest);
    request->code = code;
    if (body != NULL && length != 0) request->body.assign(body, body + length);
    if (m_hWnd != NULL && ::PostMessageA(m_hWnd, WM_RELAYED_STREAM, 0, (LPARAM)request.get())) {
        request.release();
        return;
    }
    StartRelayedStream(code, body, length);
}

LRESULT CTransactionManager::OnRelayedStreamPosted(WPARAM, LPARAM lParam) {
    std::unique_ptr<SRelayedStreamRequest> request((SRelayedStreamRequest*)lParam);
    if (request) StartRelayedStream(request->code, request->body.empty() ? NULL : request->body.data(),
                                    (DWORD)request->body.size());
    return 0;
}

void CTransactionManager::StartRelayedStream(WORD code, const BYTE* body, DWORD length) {
    if (m_RelayedStreamHook) {
        m_RelayedStreamHook(code, body, length);
        return;
    }
    StartRelayedStreamWorker(this, code, body, length);
}

BOOL CTransactionManager::OnAccepted(STcpChannel* channel) {
    // The accept thread takes no lock here: the worker lists the channel.
    if (!m_AcceptHook) return FALSE;  // no worker yet: the session closes it
    return m_AcceptHook(channel);
}

// ---- completions (user-interface thread)

LRESULT CTransactionManager::OnIncomingFailed(WPARAM, LPARAM lParam) {
    // Only a channel its worker gave up: one still handshaking stays.
    SNetChannel* channel = NULL;
    {
        STransactionLock lock;
        for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
            if ((LPARAM)it->channel == lParam && lParam != 0 && it->failed) {
                channel = it->channel;
                m_Entries.erase(it);
                break;
            }
        }
    }
    delete channel;
    return 0;
}

LRESULT CTransactionManager::OnReleaseTransaction(WPARAM, LPARAM lParam) {
    RemoveByTransaction((STransaction*)lParam, FALSE);
    return 0;
}

// Every completion handler acts only on a transaction taken from the list:
// the window can be posted to by anyone, so anything else is ignored.

LRESULT CTransactionManager::OnFinished(WPARAM, LPARAM lParam) {
    // The models these results feed come with their requests; until then the
    // work object ends here (taken and freed).
    TakeListed(lParam, TRUE);
    return 0;
}

LRESULT CTransactionManager::OnArchiveNotice(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<STransaction> t = TakeListed(lParam, TRUE);
    if (!t) return 0;
    if (!m_ArchiveNoticeHook) return 0;
    // The notice's class is the archive's: it comes as an interface here.
    IArchiveNotice* notice = dynamic_cast<IArchiveNotice*>(t.get());
    DWORD status = (DWORD)wParam;
    BYTE* buffer = status == TX_OK && notice != NULL ? notice->DetachNotice() : NULL;
    if (status == TX_OK && buffer == NULL) status = TX_UNREACHABLE;
    m_ArchiveNoticeHook(status, buffer);
    return 0;
}

LRESULT CTransactionManager::OnStatusList(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<STransaction> t = TakeListed(lParam, TRUE);
    if (!t) return 0;
    if (m_Config.logLine) {
        CString line;
        line.Format("\n *** OnContactListNotify with ErrCode %X", (unsigned)wParam);
        m_Config.logLine(line);
    }
    SStatusListRequest* list = dynamic_cast<SStatusListRequest*>(t.get());
    if (wParam == TX_OK && list != NULL && m_Config.contacts != NULL) m_Config.contacts->ApplyStatusList(list->m_List);
    return 0;
}

LRESULT CTransactionManager::OnUserDetails(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<STransaction> t = TakeListed(lParam, TRUE);
    if (!t) return 0;
    SUserDetailsRequest* details = dynamic_cast<SUserDetailsRequest*>(t.get());
    if (wParam == TX_OK && details != NULL && m_Config.contacts != NULL)
        m_Config.contacts->UpdateUserInfo(&details->m_Info);
    return 0;
}

LRESULT CTransactionManager::OnInfoChanged(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<STransaction> t = TakeListed(lParam, TRUE);
    if (!t) return 0;
    // The notice's UID is its authenticated sender (anything else was refused).
    if (wParam == TX_OK) {
        SUserDetailsRequest* details = new (std::nothrow) SUserDetailsRequest(kServerUid, m_hWnd, t->m_Uid);
        if (details != NULL) {
            // Listed before it starts: its completion may be posted at once.
            Register(NULL, details);
            details->Start();
        }
    }
    return 0;
}

LRESULT CTransactionManager::OnIncomingEvent(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<STransaction> t = TakeListed(lParam, TRUE);
    if (t) HandleIncomingEvent((DWORD)wParam, t.release());
    return 0;
}

// t has left the list; it is deleted or handed on here.
void CTransactionManager::HandleIncomingEvent(DWORD status, STransaction* t) {
    WORD code = CodeOfCurrentMessage();
    if (!IsEventCode(code)) code = t->GetCode();
    if (code == REQ_MAIL_CHECK) {
        HandleMailResult(status, t);
        return;
    }
    if (status != TX_OK) {
        delete t;
        return;
    }
    DWORD uid = t->m_Uid;
    if (IsSystemUid(uid)) {
        if (code == REQ_TEXT_MESSAGE)
            HandleSystemMessage(t);
        else
            delete t;  // mail results come with the mail checker
        return;
    }
    // Blocked senders leave no trace; without a filter nobody is let in.
    if (m_Config.filter == NULL || m_Config.filter->IsBlocked(uid)) {
        delete t;
        return;
    }
    IIncomingItem* item = ItemOf(t);
    if (item != NULL) {
        if (CString* text = item->GetItemText()) AddLayoutTag(*text);
    }
    DWORD policy = m_Config.filter->GetPolicy(uid, code);
    if (item != NULL) item->SetEventFlags(policy);

    BOOL queue = TRUE;
    if (code == REQ_TEXT_MESSAGE || code == REQ_DEAL) {
        if (policy & EVENT_AUTO_DECLINE) {
            if (m_Config.delivery) m_Config.delivery->SaveToHistory(t);
            delete t;
            return;
        }
    } else if (policy & EVENT_AUTO_ACCEPT) {
        if (code == REQ_CHAT || code == REQ_VOICE_CHAT || code == REQ_MULTIMEDIA_CHAT) {
            if (m_Config.delivery == NULL || !m_Config.delivery->OpenAcceptedWindow(t)) {
                delete t;
                return;
            }
            queue = FALSE;
        } else if (code == REQ_FILE_TRANSFER || code == REQ_VOICE_MESSAGE) {
            if (item != NULL) item->SetEventFlags(policy | EVENT_POPUP);
        } else {
            delete t;  // nothing else takes an automatic accept
            queue = FALSE;
        }
    }
    if (queue) {
        if (m_Config.delivery == NULL) {
            delete t;
            return;
        }
        m_Config.delivery->OnIncomingItem(t, TRUE);
    }
    PostIncomingEvent(uid, code);
}

void CTransactionManager::ClearSystemItems() {
    while (!m_SystemItems.IsEmpty()) delete (STransaction*)m_SystemItems.RemoveHead();
}

void CTransactionManager::HandleSystemMessage(STransaction* t) {
    IIncomingItem* item = ItemOf(t);
    CString* text = item ? item->GetItemText() : NULL;
    if (text != NULL && text->Find(kSystemMessageMarker) >= 0) {
        delete t;
        return;
    }
    m_SystemItems.AddTail(t);
    if (m_Config.delivery) m_Config.delivery->SaveToHistory(t);
    if ((EventProps() & EV_SERVER_POPUP) && m_Config.host) m_Config.host->ShowMainWindow();
    PostIncomingEvent(1, REQ_TEXT_MESSAGE);
}

POSITION CTransactionManager::FindLastMailItem() {
    for (POSITION pos = m_SystemItems.GetTailPosition(); pos != NULL;) {
        POSITION at = pos;
        STransaction* item = (STransaction*)m_SystemItems.GetPrev(pos);
        if (item->GetCode() == REQ_MAIL_CHECK) return at;
    }
    return NULL;
}

void CTransactionManager::HandleMailResult(DWORD status, STransaction* t) {
    std::unique_ptr<SMailChecker> fresh(dynamic_cast<SMailChecker*>(t));
    if (!fresh) {
        delete t;
        return;
    }
    POSITION old = FindLastMailItem();
    if (status == TX_CANCELLED || (status == TX_OK && (EventProps() & kMailReplacesWaiting))) {
        if (old != NULL) {
            delete (STransaction*)m_SystemItems.GetAt(old);
            m_SystemItems.RemoveAt(old);
        }
        if (status == TX_OK) PostIncomingEvent(1, REQ_MAIL_CHECK);
        return;
    }
    if (status != TX_OK || fresh->m_Results.IsEmpty()) return;
    if (old != NULL) {
        // One mail item waits at a time: later headers join it.
        SMailChecker* waiting = (SMailChecker*)m_SystemItems.GetAt(old);
        waiting->m_Results.AddTail(&fresh->m_Results);
        fresh->m_Results.RemoveAll();
        return;
    }
    m_SystemItems.AddTail(fresh.release());  // the system items own it now
    PostIncomingEvent(1, REQ_MAIL_CHECK);
}

void CTransactionManager::PostIncomingEvent(DWORD uid, WORD code) {
    if (m_Config.eventWnd != NULL) ::PostMessageA(m_Config.eventWnd, WM_INCOMING_EVENT, uid, code);
}

LRESULT CTransactionManager::OnSessionState(WPARAM wParam, LPARAM) {
    IManagerHost* host = m_Config.host;
    if (host != NULL && host->IsExiting()) return 0;
    // wParam 0 also comes for an accepted status change: only the first
    // after a connection counts as coming online.
    BOOL cameOnline = wParam == 0 && !m_bSessionOnline;
    m_bSessionOnline = wParam == 0;
    if (host != NULL) {
        if (wParam == 0)
            host->OnConnected(m_Config.wantedStatus ? m_Config.wantedStatus() : 0);
        else
            host->OnConnectionLost((DWORD)wParam);
    }
    if (cameOnline && m_RestoreConferenceWindows) m_RestoreConferenceWindows();
    return 0;
}

int CTransactionManager::GetOpenConferences(BYTE (*ids)[16], int max) {
    if (!m_CollectConferenceIds || ids == NULL || max <= 0) return 0;
    std::vector<CONF_ID> open((size_t)max);
    int n = m_CollectConferenceIds(open.data(), max);
    if (n < 0) n = 0;
    if (n > max) n = max;
    for (int i = 0; i < n; ++i)
        for (int w = 0; w < 4; ++w)
            for (int b = 0; b < 4; ++b) ids[i][4 * w + b] = (BYTE)(open[i].m_dw[w] >> (8 * b));
    return n;
}

LRESULT CTransactionManager::OnConference(WPARAM wParam, LPARAM lParam) {
    // A request of this user's completes at its owner; here only pushes come.
    std::unique_ptr<STransaction> t = TakeListed(lParam, TRUE);
    IConferencePush* push = t ? dynamic_cast<IConferencePush*>(t.get()) : NULL;
    if (push == NULL || !push->IsPush() || wParam != TX_OK) return 0;
    switch (push->GetPushKind()) {
    case 7: {
        // An invitation is an item of its creator's: nothing of a blocked one runs.
        if (m_Config.filter == NULL || m_Config.filter->IsBlocked(t->m_Uid) || m_Config.delivery == NULL) return 0;
        m_Config.delivery->OnIncomingItem(t.release(), FALSE);
        return 0;
    }
    case 6:
    case 8:
    case 9: {
        HWND wnd = m_FindConferenceWindow ? m_FindConferenceWindow(push->GetConferenceId()) : NULL;
        // The window deletes it after handling.
        if (wnd != NULL && ::PostMessageA(wnd, WM_TRANSACTION_DONE(REQ_CONFERENCE), 0, (LPARAM)t.get())) t.release();
        return 0;
    }
    default:
        return 0;
    }
}
