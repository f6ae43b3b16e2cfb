#include "transaction/transaction.h"

#include <net_channel.h>
#include <sigilon.h>

STransactionQueue* STransaction::s_pQueue = NULL;

namespace {
CRITICAL_SECTION* TransactionSection() {
    // Built on first use: transactions may be made during static construction.
    static CRITICAL_SECTION* cs = [] {
        static CRITICAL_SECTION s;
        InitializeCriticalSection(&s);
        return &s;
    }();
    return cs;
}
}  // namespace

void LockTransactions() { EnterCriticalSection(TransactionSection()); }
void UnlockTransactions() { LeaveCriticalSection(TransactionSection()); }

DWORD StatusOfNetError(int netCode) {
    switch (netCode) {
    case NET_CANCELLED: return TX_CANCELLED;
    case NET_BROKEN: return TX_BROKEN;
    case NET_UNREACHABLE: return TX_UNREACHABLE;
    case NET_TIMEOUT: return TX_TIMEOUT;
    default: return TX_NET_ERROR;
    }
}

void STransaction::Clear() {
    m_hOwner = NULL;
    m_pChannel = NULL;
    m_Uid = 0;
    m_Status = TX_OK;
    m_PeerVersion = 0;
    m_Result = 0;
    m_ConnectionMethod = 0;
    m_pSendKey = NULL;
    m_pReceiveKey = NULL;
    m_bQueued = FALSE;
    m_Sequence = 0xFFFFFFFF;
    m_ChannelTimeout = 0xFFFFFFFF;
    m_pWriter = NULL;
    m_pReader = NULL;
    m_PeerProtocol = 0;
    m_ExchangeFlags = 0;
    m_PeerCapabilities = 0;
    for (STransaction*& c : m_pConnector) c = NULL;
    m_bCancelled = FALSE;
}

STransaction::STransaction(DWORD uid, HWND owner) {
    Clear();
    m_Uid = uid;
    m_hOwner = owner;
}

STransaction::STransaction(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid, HWND owner) {
    Clear();
    m_pChannel = channel;
    m_pSendKey = sendKey;
    m_pReceiveKey = receiveKey;
    m_Uid = uid;
    m_hOwner = owner;
}

STransaction::~STransaction() {
    delete m_pChannel;
    if (m_pReceiveKey != m_pSendKey) delete m_pReceiveKey;
    delete m_pSendKey;
}

void STransaction::SetChannel(SNetChannel* channel) {
    if (channel == m_pChannel) return;
    delete m_pChannel;
    m_pChannel = channel;
}

void STransaction::SetKeys(CryptoKey* sendKey, CryptoKey* receiveKey) {
    if (m_pReceiveKey != m_pSendKey && m_pReceiveKey != sendKey && m_pReceiveKey != receiveKey) delete m_pReceiveKey;
    if (m_pSendKey != sendKey && m_pSendKey != receiveKey) delete m_pSendKey;
    m_pSendKey = sendKey;
    m_pReceiveKey = receiveKey;
}

void STransaction::Notify() {
    if (m_hOwner != NULL) PostMessageA(m_hOwner, WM_TRANSACTION_DONE(GetCode()), m_Status, (LPARAM)this);
}

void STransaction::Cancel() {
    m_Status = TX_CANCELLED;
    m_bCancelled = TRUE;
    if (m_pChannel != NULL) m_pChannel->Cancel();
    if (m_Sequence != 0xFFFFFFFF && s_pQueue != NULL) s_pQueue->CancelRequest(this);
}

void STransaction::CancelAll() {
    STransactionLock lock;
    Cancel();
    for (STransaction* c : m_pConnector)
        if (c != NULL) c->Cancel();
}

void STransaction::SetStatusFrom(const NetException& e) {
    if (m_Status == TX_CANCELLED || m_bCancelled) {
        m_Status = TX_CANCELLED;
        return;
    }
    m_Status = StatusOfNetError(e.GetCode());
}
