/*
 * Drives the connection through one mutex and a few events. SetStatus records the wanted status
 * and, from idle, Connect opens a channel and starts the sender; Close stops the threads, fails
 * what is still pending and goes back to idle. Requests wait in m_Pending, and m_hSend wakes the
 * sender for them. Connect and Close need the mutex held by their caller.
 */
#include "session/server_session.h"

#include <afx.h>
#include <sigilon.h>
#include <tessel.h>
#include <tether.h>


#include "wire/packet_format.h"
#include "session/channel_factory.h"
#include "settings/shared_settings.h"
#include "thread/worker_threads.h"

// The session's life: connecting, closing, stopping, and the calls of
// other threads. The sender is in session_sender.cpp, the reader in
// session_reader.cpp.

namespace {

const NET_INFO kSessionTag = {1, 1, 0, 1};
const DWORD kOldSenderWait = 5000;

// 0xFFFFFFFF stands for no sequence in the requests, so a counter must not start there.
DWORD FirstCounter() {
    DWORD t = GetTickCount();
    return t == 0xFFFFFFFFu ? 0 : t;
}

}  // namespace

SServerSession::SServerSession()
    : m_SessionFlags(0), m_pChannel(NULL), m_pSessionKey(NULL), m_pSecondKey(NULL),
      m_WantedStatus(STATUS_OFFLINE), m_State(SESSION_IDLE), m_bProxy(FALSE), m_bHttpProxy(FALSE), m_ProxyFlags(0),
      m_bStatusDirty(FALSE), m_bKeepAliveNow(FALSE), m_SrvrKey128(0), m_KeepAliveInterval(kDefaultKeepAlive),
      m_KeepAliveFloor(packet::kMinKeepAlive),
      m_ServerFlags(0), m_SequenceCounter(FirstCounter()), m_ConnectionCounter(FirstCounter()),
      m_hSenderThread(NULL), m_StopReason(0), m_ServerPort(0), m_SenderId(0), m_hOldSender(NULL),
      m_bLoginSent(FALSE), m_LoginSequence(0), m_LastFailure(FAIL_NONE) {
    // Auto-reset, so one wait uses up the signal. The stop event below is manual-reset, because
    // several threads have to see it until Close resets it.
    m_hSend.Reset(CreateEventA(NULL, FALSE, FALSE, NULL));
    m_hMutex.Reset(CreateMutexA(NULL, FALSE, NULL));
    m_hStop.Reset(CreateEventA(NULL, TRUE, FALSE, NULL));
    // Both done events start signalled: with no thread running, a wait for its end returns at
    // once.
    m_hReaderDone.Reset(CreateEventA(NULL, TRUE, TRUE, NULL));
    m_hSenderDone.Reset(CreateEventA(NULL, TRUE, TRUE, NULL));
    // The program's one session takes the queue; a second one (tests) does not steal it.
    if (STransaction::s_pQueue == NULL) STransaction::s_pQueue = this;
}

SServerSession::~SServerSession() {
    WaitForSingleObject(m_hMutex.Get(), INFINITE);
    Close();
    ReleaseMutex(m_hMutex.Get());
    // Waited for only after the mutex is released, since the old sender may still need it to
    // finish.
    if (m_hOldSender) {
        WaitForSingleObject(m_hOldSender, INFINITE);
        CloseHandle(m_hOldSender);
    }
    if (STransaction::s_pQueue == this) STransaction::s_pQueue = NULL;
}

void SServerSession::Init(const SServerSessionConfig& config) {
    WaitForSingleObject(m_hMutex.Get(), INFINITE);
    m_Config = config;
    SetUpgradeWindow(config.hUpgradeWnd);
    if (m_Config.sessionTimeout == 0) m_Config.sessionTimeout = kServerRequestTimeout;
    unsigned long v = 0;
    m_SrvrKey128 = ReadKey(m_Config.registryPath, "SrvrKey128", v, REGROOT_PRODUCT_CU) && v ? 1 : 0;
    // Only lowered, and never so far that the sender spins.
    v = 0;
    // A value of 500 is accepted; 499, or anything from kMinKeepAlive up, falls back to
    // kMinKeepAlive.
    m_KeepAliveFloor = ReadKey(m_Config.registryPath, "MinKeepAlive", v, REGROOT_PRODUCT_CU) &&
                               v >= kLowestKeepAliveFloor && v < packet::kMinKeepAlive
                           ? (DWORD)v
                           : packet::kMinKeepAlive;
    ReleaseMutex(m_hMutex.Get());
}

BOOL SServerSession::Lock() {
    // The stop event comes first because the lowest signalled index wins, so a closing session
    // beats a free mutex. On FALSE the mutex is not held and Unlock must not be called. An
    // abandoned mutex is owned all the same.
    HANDLE h[2] = {m_hStop.Get(), m_hMutex.Get()};
    DWORD r = WaitForMultipleObjects(2, h, FALSE, INFINITE);
    return r == WAIT_OBJECT_0 + 1 || r == WAIT_ABANDONED_0 + 1;
}

void SServerSession::Unlock() { ReleaseMutex(m_hMutex.Get()); }

void SServerSession::Post(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) const {
    if (wnd) PostMessageA(wnd, msg, wp, lp);
}

BOOL SServerSession::Fail(DWORD why) {
    // Keeps the first cause, as later failures often only follow from it; Connect resets it.
    if (m_LastFailure == FAIL_NONE) m_LastFailure = why;
    return FALSE;
}

void SServerSession::SetStatus(int status) {
    if (m_WantedStatus == STATUS_OFFLINE && status == STATUS_OFFLINE) return;
    // Waits for the mutex alone, not through Lock, so that a Close under way delays the new status
    // and does not drop it.
    WaitForSingleObject(m_hMutex.Get(), INFINITE);
    m_WantedStatus = (BYTE)status;
    if (status != STATUS_OFFLINE) {
        if (m_State == SESSION_LOGGING_OUT) {
            Close();
            // Close leaves the wanted status offline; the caller's wish stands.
            m_WantedStatus = (BYTE)status;
        }
        m_bStatusDirty = TRUE;
        // While connecting, neither test applies; the wanted status and the dirty flag alone carry
        // the change.
        if (m_State == SESSION_ONLINE) SetEvent(m_hSend.Get());
        if (m_State == SESSION_IDLE) Connect();
    } else {
        // Going offline does not close here. The sender is woken to act on the change, and the
        // mutex is released meanwhile.
        m_bStatusDirty = TRUE;
        SetEvent(m_hSend.Get());
    }
    ReleaseMutex(m_hMutex.Get());
}

void SServerSession::Disconnect() {
    if (m_hSenderThread == NULL || !Lock()) return;
    Close();
    Unlock();
}

void SServerSession::Connect() {
    if (m_hOldSender) {
        // The last sender's final steps may be waiting for this mutex.
        ReleaseMutex(m_hMutex.Get());
        // The release above frees the mutex only if the caller held it exactly once. After 5 s
        // without an end the handle stays in m_hOldSender and connecting goes on.
        DWORD r = WaitForSingleObject(m_hOldSender, kOldSenderWait);
        WaitForSingleObject(m_hMutex.Get(), INFINITE);
        if (r == WAIT_OBJECT_0) {
            CloseHandle(m_hOldSender);
            m_hOldSender = NULL;
        }
        // The mutex was free during the wait, so another thread may have connected or gone
        // offline.
        if (m_State != SESSION_IDLE || m_WantedStatus == STATUS_OFFLINE) return;
    }
    m_ConnectionCounter = packet::NextCounter(m_ConnectionCounter);
    m_State = SESSION_CONNECTING;
    m_bLoginSent = FALSE;
    m_bKeepAliveNow = FALSE;
    m_StopReason = 0;
    m_LastFailure = FAIL_NONE;
    SetEvent(m_hSend.Get());
    // This connection dials with its own copy; the user may edit the
    // account's settings meanwhile.
    SConnectionSettings s;
    if (m_Config.settings) {
        m_Config.settings->ReloadIfRequested();
        s = m_Config.settings->Snapshot();
    }
    m_bProxy = s.m_bUseProxy;
    m_bHttpProxy = m_bProxy && UsesHttpProxy(&s);
    m_ProxyFlags = s.GetFlagsByte();
    m_ServerAddress = (LPCSTR)s.m_ServerAddress;
    m_ServerPort = (WORD)s.GetPort();
    m_pChannel = CreateNetChannel(kSessionTag, &s, FALSE, FALSE).release();
    // Reset before the thread starts; otherwise a Close right after would take the old signal for
    // this sender's end.
    ResetEvent(m_hSenderDone.Get());
    SWorkerThreads::Start("session sender", this, [this] { SenderRun(); }, &m_hSenderThread, &m_SenderId);
    // No thread, no connection: undoes the steps above and reports the stop, so that a later
    // SetStatus can start again.
    if (!m_hSenderThread) {
        SetEvent(m_hSenderDone.Get());
        delete m_pChannel;
        m_pChannel = NULL;
        m_State = SESSION_IDLE;
        m_WantedStatus = STATUS_OFFLINE;
        Post(m_Config.hNotifyWnd, WM_SESSION_STATE, SESSION_STOP_DEFAULT, 0);
    }
}

// Does nothing without a sender. Stop calls this on the sender's own thread, so m_hSenderDone must
// be signalled before that, or the wait below never ends.
void SServerSession::Close() {
    if (!m_hSenderThread) return;
    m_State = SESSION_IDLE;
    m_KeepAliveInterval = kDefaultKeepAlive;
    m_WantedStatus = STATUS_OFFLINE;
    // Before any wait: a thread that waits for the mutex while holding
    // what a waited-for thread needs (the transaction lock) gives up now.
    SetEvent(m_hStop.Get());
    m_Listeners.Stop();
    if (m_pChannel) m_pChannel->Cancel();
    SetEvent(m_hSend.Get());
    WaitForSingleObject(m_hReaderDone.Get(), INFINITE);
    WaitForSingleObject(m_hSenderDone.Get(), INFINITE);
    // Deleted only after both waits, since the reader and the sender use the channel until then.
    delete m_pChannel;
    m_pChannel = NULL;
    while (SPendingPacket* p = m_Pending.Head()) {
        m_Pending.Unlink(p);
        // FailRequest frees the entry itself. The session's own packets have no request to notify.
        if (p->m_pContext) FailRequest(p, TX_UNREACHABLE);
        else delete p;
    }
    ResetEvent(m_hSend.Get());
    // Until this point Lock fails in other threads, so nobody queues a packet into a session being
    // taken down.
    ResetEvent(m_hStop.Get());
    if (m_hOldSender) CloseHandle(m_hOldSender);
    // The thread may still be running its last steps, so its handle is kept for Connect or the
    // destructor to wait on. Closing an even older handle does not end its thread.
    m_hOldSender = m_hSenderThread;
    m_hSenderThread = NULL;
    m_SenderId = 0;
    delete m_pSessionKey;
    delete m_pSecondKey;
    m_pSessionKey = m_pSecondKey = NULL;
    m_bLoginSent = FALSE;
    m_bStatusDirty = FALSE;
    m_bKeepAliveNow = FALSE;
}

void SServerSession::Stop() {
    // Read first, because Close sets the wanted status to offline.
    BOOL wasOnline = m_WantedStatus != STATUS_OFFLINE;
    if (!Lock()) return;   // a Close elsewhere is under way
    // Only the sender of the current connection closes it.
    if (m_SenderId != GetCurrentThreadId() || !m_hSenderThread) {
        Unlock();
        return;
    }
    // Copied under the mutex, as the next Connect zeroes m_StopReason.
    DWORD reason = m_StopReason ? m_StopReason : SESSION_STOP_DEFAULT;
    Close();
    Unlock();
    if (wasOnline) Post(m_Config.hNotifyWnd, WM_SESSION_STATE, reason, 0);
}

void SServerSession::FailRequest(SPendingPacket* entry, DWORD status) {
    STransaction* t = entry->m_pContext;
    delete entry;
    t->m_Sequence = 0xFFFFFFFF;
    // A cancelled request reports TX_CANCELLED whatever status was passed, and the status is set
    // before Notify announces it.
    t->SetStatus(t->IsCancelled() ? (DWORD)TX_CANCELLED : status);
    t->Notify();
}

DWORD SServerSession::SendRequest(STransaction* request, DWORD timeoutMs) {
    if (!request) return 0xFFFFFFFF;
    DWORD sequence = 0xFFFFFFFF;
    if (Lock()) {
        if ((m_State == SESSION_ONLINE || m_State == SESSION_CONNECTING) &&
            QueuePacket(request->GetCode(), request, request->m_pWriter, FALSE, TRUE, timeoutMs, 0)) {
            // The mutex is still held, so the head is the entry just queued.
            sequence = m_Pending.Head()->m_Sequence;
            request->m_Sequence = sequence;
            // While connecting it waits for the login.
            if (m_State == SESSION_ONLINE) SetEvent(m_hSend.Get());
        }
        Unlock();
    }
    // Covers a failed lock, a wrong state and a packet that could not be queued; the notification
    // comes after the mutex is released.
    if (sequence == 0xFFFFFFFF) {
        request->m_Sequence = sequence;
        request->SetStatus(TX_UNREACHABLE);
        request->Notify();
    }
    return sequence;
}

void SServerSession::CancelRequest(STransaction* request) {
    if (!request || request->m_Sequence == 0xFFFFFFFF || !Lock()) return;
    // Only a request still waiting is told; one already answered was notified then.
    SPendingPacket* e = m_Pending.FindRequest(request);
    // The entry is removed before the request is notified, so a reply arriving later finds nothing
    // to complete.
    if (e) {
        m_Pending.Unlink(e);
        delete e;
        request->m_Sequence = 0xFFFFFFFF;
        request->SetStatus(TX_CANCELLED);
        request->Notify();
    }
    Unlock();
}

BOOL SServerSession::IsRelayAllowed(WORD code) const {
    // One read of the volatile flags serves the whole decision. Files and pictures share a bit; a
    // code not listed is refused.
    DWORD f = m_ServerFlags;
    switch (code) {
    case REQ_CHAT: return (f & packet::SF_RELAY_CHAT) != 0;
    case REQ_FILE_TRANSFER:
    case REQ_PICTURE: return (f & packet::SF_RELAY_FILES) != 0;
    case REQ_VOICE_CHAT: return (f & packet::SF_RELAY_VOICE) != 0;
    case REQ_VOICE_MESSAGE: return (f & packet::SF_RELAY_VOICE_MESSAGE) != 0;
    case REQ_RESERVED_55: return (f & packet::SF_RELAY_55) != 0;
    default: return FALSE;
    }
}

void SServerSession::SetServerKey128(DWORD value) {
    // Any non-zero value is kept as 1, so 128 is stored as 1, the form Init also produces.
    m_SrvrKey128 = value ? 1 : 0;
    WriteKey(m_Config.registryPath, "SrvrKey128", (unsigned long)m_SrvrKey128, REGROOT_PRODUCT_CU);
}
