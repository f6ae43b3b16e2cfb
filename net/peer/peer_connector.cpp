#include "peer/peer_connector.h"

#include <net_channel.h>
#include <net_exception.h>

#include "directory/peer_directory.h"
#include "peer/peer_handshake.h"
#include "peer/peer_job.h"
#include "session/server_session.h"
#include "thread/worker_threads.h"

namespace {
volatile LONG g_Live = 0;
}

SPeerConnector::SPeerConnector(STransaction* owner, DWORD method, const DynamicUserInfo& info,
                               const STransactionEnv& env)
    : STransaction(owner->m_Uid, NULL),
      m_pOwner(owner),
      m_hDone(CreateEventA(NULL, TRUE, TRUE, NULL)),
      m_Info(info),
      m_StateOnSuccess(method == 1 ? CONNECT_DIRECT : CONNECT_NOT_DIRECT),
      m_bStarted(0),
      m_Env(env),
      m_Method(method),
      m_OwnerCode(owner->GetCode()) {
    m_PeerProtocol = owner->m_PeerProtocol;
    m_ExchangeFlags = owner->m_ExchangeFlags;
    m_PeerCapabilities = owner->m_PeerCapabilities;
    InterlockedIncrement(&g_Live);
}

SPeerConnector::~SPeerConnector() {
    InterlockedDecrement(&g_Live);
}

LONG SPeerConnector::LiveCount() { return g_Live; }

void SPeerConnector::CancelChannels() {
    if (m_pChannel != NULL) m_pChannel->Cancel();
}

void SPeerConnector::Cancel() {
    // The flag first: a thread that finishes now must not report success.
    m_bCancelled = TRUE;
    m_Status = TX_CANCELLED;
    CancelChannels();
    if (m_Sequence != 0xFFFFFFFF && m_Env.session != NULL) m_Env.session->CancelRequest(this);
}

void SPeerConnector::NotStarted() {
    m_bCancelled = TRUE;
    m_Status = TX_CANCELLED;
}

void SPeerConnector::SetResult(DWORD status) {
    if (!m_bCancelled) m_Status = status;
    if (m_bCancelled) m_Status = TX_CANCELLED;
}

void SPeerConnector::HandOver(STransaction* owner) {
    owner->SetChannel(std::unique_ptr<SNetChannel>(m_pChannel));
    m_pChannel = NULL;
    owner->SetKeys(m_pSendKey, m_pReceiveKey);
    m_pSendKey = m_pReceiveKey = NULL;
    owner->m_ConnectionMethod = m_Method;
    owner->m_PeerVersion = m_PeerVersion;
}

BOOL SPeerConnector::StartThread() {
    // Running from here until the thread sets it again.
    if (m_hDone) ResetEvent(m_hDone.Get());
    char name[32];
    wsprintfA(name, "peer connector %u", (unsigned)m_Method);
    if (!m_hDone.IsValid() || !SWorkerThreads::Start(name, this, [this] { RunThread(); })) {
        SetResult(TX_ERROR);
        CancelChannels();
        if (m_hDone) SetEvent(m_hDone.Get());
        return FALSE;
    }
    return TRUE;
}

void SPeerConnector::RunThread() {
    try {
        if (m_bCancelled) SetResult(TX_CANCELLED);
        else if (ConnectBody()) Handshake();
    } catch (NetException& e) {
        SetStatusFrom(e);
    } catch (...) {
        SetResult(TX_ERROR);
    }
    // The last touch: the race may delete this object as soon as it is set.
    SetEvent(m_hDone.Get());
}

void SPeerConnector::Handshake() {
    SPeerHandshake p;
    p.ownUid = m_Env.ownUid;
    p.peerUid = m_Uid;
    p.hPersonalKey = m_Env.hPersonalKey;
    p.ownVersion = m_Env.ownVersion;
    p.protocol = m_PeerProtocol;
    p.flags = m_ExchangeFlags;
    p.capabilities = m_PeerCapabilities;
    CryptoKey* send = NULL;
    CryptoKey* recv = NULL;
    DWORD version = 0;
    // Every read on a peer connection is timed: the handshake's, and those of
    // the work that adopts the channel unless it sets a time-out of its own.
    if (m_pChannel->GetTimeout() == NET_NO_TIMEOUT) m_pChannel->SetTimeout(kIncomingChannelTimeout);
    DWORD rc = RunConnectingHandshake(m_pChannel, m_Env.contacts, p, &send, &recv, &version, m_pChannel->GetTimeout());
    if (rc == TX_OK) {
        SetKeys(send, recv);
        m_PeerVersion = version;
    }
    SetResult(rc);
}

// ---- queued ways

SQueuedConnector::SQueuedConnector(STransaction* owner, DWORD method, const DynamicUserInfo& info,
                                   const STransactionEnv& env)
    : SPeerConnector(owner, method, info, env) {
    m_bQueued = TRUE;
}

void SQueuedConnector::Queue() {
    if (m_Env.session == NULL || !m_hDone.IsValid()) {
        // No server to ask: done at once (the event was never reset).
        SetResult(TX_UNREACHABLE);
        CancelChannels();
        return;
    }
    ResetEvent(m_hDone.Get());
    m_Env.session->SendRequest(this, kQueueTimeout);   // notifies at once when nothing was queued
}

void SQueuedConnector::Notify() {
    if (m_Status == TX_OK && !m_bCancelled) {
        if (InterlockedExchange(&m_bStarted, 1) == 0) StartThread();
        return;
    }
    CancelChannels();
    SetEvent(m_hDone.Get());
}
