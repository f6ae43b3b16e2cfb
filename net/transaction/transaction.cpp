#include "transaction/transaction.h"

#include <afx.h>
#include <afxmt.h>

#include <set>

#include <key_exchange.h>
#include <net_channel.h>
#include <net_stream.h>
#include <sigilon.h>

#include "peer/connection_race.h"
#include "wire/peer_hello.h"
#include "session/channel_factory.h"
#include "thread/worker_threads.h"
#include "transaction/transaction_env.h"

STransactionQueue* STransaction::s_pQueue = NULL;

namespace {
CCriticalSection& TransactionSection() {
    // Built on first use and kept: transactions may be made during static
    // construction and end during static destruction.
    static CCriticalSection* cs = new CCriticalSection;
    return *cs;
}
}  // namespace

void LockTransactions() { TransactionSection().Lock(); }
void UnlockTransactions() { TransactionSection().Unlock(); }

namespace {
// Every transaction object alive, under the transaction lock (kept, like it).
std::set<STransaction*>& LiveSet() {
    static std::set<STransaction*>* live = new std::set<STransaction*>;
    return *live;
}
}  // namespace

DWORD StatusOfNetError(int netCode) {
    switch (netCode) {
    case NET_CANCELLED: return TX_CANCELLED;
    case NET_BROKEN: return TX_BROKEN;
    case NET_UNREACHABLE: return TX_UNREACHABLE;
    case NET_TIMEOUT: return TX_TIMEOUT;
    default: return TX_NET_ERROR;
    }
}

LONG STransaction::LiveCount() {
    STransactionLock lock;
    return (LONG)LiveSet().size();
}

void STransaction::CancelEveryLive() {
    STransactionLock lock;
    // Cancelling makes no new transaction and deletes none (it only wakes blocked calls).
    for (STransaction* t : LiveSet()) t->CancelAll();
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
    m_Posted = 0;
}

STransaction::STransaction(DWORD uid, HWND owner) {
    Clear();
    STransactionLock lock;
    LiveSet().insert(this);
    m_Uid = uid;
    m_hOwner = owner;
}

STransaction::STransaction(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid, HWND owner) {
    Clear();
    {
        STransactionLock lock;
        LiveSet().insert(this);
    }
    m_pChannel = channel;
    m_pSendKey = sendKey;
    m_pReceiveKey = receiveKey;
    m_Uid = uid;
    m_hOwner = owner;
}

STransaction::~STransaction() {
    {
        STransactionLock lock;
        LiveSet().erase(this);
    }
    // A worker of this object still ending (its completion went out just
    // now), or one deleted early: it is stopped and waited for before the
    // object goes.
    if (!m_bWorkersHoldTheirState && SWorkerThreads::CountOthers(this) > 0) {
        CancelAll();
        SWorkerThreads::Cancel(this);
        if (!SWorkerThreads::Wait(this, SWorkerThreads::OwnerWait())) {
            // Still inside a call: the channel and the keys it may use go after it ends.
            SNetChannel* channel = m_pChannel;
            CryptoKey* send = m_pSendKey;
            CryptoKey* receive = m_pReceiveKey;
            m_pChannel = NULL;
            m_pSendKey = m_pReceiveKey = NULL;
            SWorkerThreads::HandOver(this, [channel, send, receive] {
                delete channel;
                if (receive != send) delete receive;
                delete send;
            });
        }
    }
    delete m_pChannel;
    if (m_pReceiveKey != m_pSendKey) delete m_pReceiveKey;
    delete m_pSendKey;
}

void STransaction::SetChannel(std::unique_ptr<SNetChannel> channel) {
    if (channel.get() == m_pChannel) {
        channel.release();  // already this transaction's
        return;
    }
    delete m_pChannel;
    m_pChannel = channel.release();
}

void STransaction::SetKeys(CryptoKey* sendKey, CryptoKey* receiveKey) {
    if (m_pReceiveKey != m_pSendKey && m_pReceiveKey != sendKey && m_pReceiveKey != receiveKey) delete m_pReceiveKey;
    if (m_pSendKey != sendKey && m_pSendKey != receiveKey) delete m_pSendKey;
    m_pSendKey = sendKey;
    m_pReceiveKey = receiveKey;
}

void STransaction::Notify() { PostCompletion((LPARAM)this); }

void STransaction::Cancel() {
    m_Status = TX_CANCELLED;
    m_bCancelled = TRUE;
    // Pairs with the barrier in ConnectServer: either this sees the new
    // channel, or ConnectServer sees the flag.
    MemoryBarrier();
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

std::unique_ptr<SNetChannel> STransaction::CreateChannel(const NET_INFO& tag, const SConnectionSettings* settings,
                                                         BOOL noHttp, BOOL noProxy) {
    // The factory only reads the settings (it may put a stray proxy type
    // back to SOCKS5 in its own reading of them).
    return CreateNetChannel(tag, const_cast<SConnectionSettings*>(settings), noHttp, noProxy);
}

BOOL STransaction::ConnectServer() {
    STransactionEnv env = GetTransactionEnv();
    NET_INFO tag = {1, 1, 0, 1};
    SetChannel(CreateChannel(tag, &env.settings, FALSE, FALSE));
    // A Cancel that came before the channel was set could not reach it.
    MemoryBarrier();
    if (m_bCancelled) {
        if (m_pChannel) m_pChannel->Cancel();
        m_Status = TX_CANCELLED;
        return FALSE;
    }
    std::unique_ptr<CryptoKey> key;
    try {
        m_pChannel->Connect(env.serverAddress, env.serverPort, kServerConnectTimeout);
        // The hello and the exchange together: a silent server ends it with TX_TIMEOUT.
        NetDeadline dl(env.serverTimeout);
        // Three little-endian u32 items, as a stream writes them.
        BYTE hello[12];
        const DWORD words[3] = {(DWORD)peer::MAGIC_SERVER_HELLO, env.ownUid, env.ownVersion};
        for (int i = 0; i < 12; ++i) hello[i] = (BYTE)(words[i / 4] >> (8 * (i % 4)));
        m_pChannel->Write(hello, sizeof hello, dl.Left());
        // One key object for both directions: (own UID, the server's key).
        key.reset(new CryptoKey(env.ownUid, env.hServerKey));
        if (SendKey(m_pChannel, key.get(), 0, env.hPersonalKey, dl.Left()) != 0) {
            m_Status = TX_KEY_REFUSED;
            return FALSE;
        }
    } catch (NetException& e) {
        SetStatusFrom(e);
        return FALSE;
    }
    CryptoKey* both = key.release();   // the transaction's pair deletes it
    SetKeys(both, both);
    if (m_ChannelTimeout != 0xFFFFFFFF) m_pChannel->SetTimeout(m_ChannelTimeout);
    return TRUE;
}

BOOL STransaction::ConnectPeer(BOOL allowPeer, const DWORD* enable) { return RaceToPeer(this, allowPeer, enable); }

BOOL STransaction::StartWorker(void (*body)(STransaction*)) {
    return StartWorker(std::function<void()>([this, body] { body(this); }));
}

BOOL STransaction::StartWorker(std::function<void()> body) {
    char name[32];
    wsprintfA(name, "transaction %u", (unsigned)GetCode());
    if (!SWorkerThreads::Start(name, this, std::move(body))) {
        m_Status = TX_ERROR;
        return FALSE;
    }
    return TRUE;
}

BOOL STransaction::PostCompletion(LPARAM lParam) {
    // A code without a class has no completion: its number is another
    // message's (0x431, code 49, is the session state on the manager's window).
    if (m_hOwner == NULL || !HasCompletion(GetCode())) return FALSE;
    const HWND owner = m_hOwner;
    const UINT message = WM_TRANSACTION_DONE(GetCode());
    const WPARAM status = m_Status;
    // Marked before the post, and nothing of this object is read after it:
    // once posted, the receiver may free it.
    InterlockedExchange(&m_Posted, 1);
    return PostMessageA(owner, message, status, lParam);
}

void STransaction::ExecuteGuarded() {
    try {
        Execute();
    } catch (NetException& e) {
        SetStatusFrom(e);
    } catch (...) {
        m_Status = m_bCancelled ? TX_CANCELLED : TX_EXCEPTION;
    }
}
