#include "peer/incoming_peer_worker.h"

#include <key_exchange.h>
#include <net_channel.h>
#include <net_stream.h>
#include <sigilon.h>

#include <string.h>

#include <afxmt.h>

#include <map>

#include "directory/peer_directory.h"
#include "peer/channel_deadline.h"
#include "manager/transaction_manager.h"
#include "wire/peer_hello.h"
#include "peer/relay_connector.h"
#include "session/channel_factory.h"
#include "session/server_session.h"
#include "thread/worker_threads.h"
#include "transaction/transaction_env.h"

namespace {

const DWORD kConnectTimeout = 30000;

volatile LONG g_Relayed = 0;

// Workers per peer UID, so that one contact cannot hold the places of all.
class SUidSlots {
public:
    BOOL Take(DWORD uid) {
        CSingleLock hold(&m_Lock, TRUE);
        LONG& n = m_Count[uid];
        if (n >= kMaxWorkersPerUid) return FALSE;
        ++n;
        return TRUE;
    }
    void Give(DWORD uid) {
        CSingleLock hold(&m_Lock, TRUE);
        auto it = m_Count.find(uid);
        if (it == m_Count.end()) return;
        if (--it->second <= 0) m_Count.erase(it);
    }
    LONG Count(DWORD uid) {
        CSingleLock hold(&m_Lock, TRUE);
        auto it = m_Count.find(uid);
        return it == m_Count.end() ? 0 : it->second;
    }

private:
    CCriticalSection m_Lock;
    std::map<DWORD, LONG> m_Count;
};

// Kept: workers may still end while static objects go away.
SUidSlots& UidSlots() {
    static SUidSlots* slots = new SUidSlots;
    return *slots;
}

class SIncomingPeer {
public:
    explicit SIncomingPeer(const SPeerJob& job) : m_Job(job), m_Env(GetTransactionEnv()) {}
    ~SIncomingPeer() {
        if (m_SlotUid != 0) UidSlots().Give(m_SlotUid);
        delete m_pRecv;
        if (m_pSend != m_pRecv) delete m_pSend;
    }

    void Run() {
        BOOL ok = FALSE;
        try {
            ok = Steps();
        } catch (NetException&) {
        } catch (...) {
        }
        if (!ok) Fail();
    }

private:
    BOOL Steps();
    BOOL OpenOutgoing();
    BOOL AllowedToCall() const;
    BOOL IsBlocked(DWORD uid) const;
    BOOL ReadHello(peer::Hello* hello);
    void Fail();

    SPeerJob m_Job;
    STransactionEnv m_Env;
    SNetChannel* m_pChannel = NULL;   // registered with the manager while set
    CryptoKey* m_pSend = NULL;
    CryptoKey* m_pRecv = NULL;
    SChannelDeadline m_Watch;   // the whole handshake
    DWORD m_SlotUid = 0;        // an accepted caller's place among its UID's workers
};

BOOL SIncomingPeer::IsBlocked(DWORD uid) const {
    ISenderFilter* filter = m_Job.manager->Factory().GetFilter();
    return filter == NULL || filter->IsBlocked(uid);
}

BOOL SIncomingPeer::AllowedToCall() const {
    // Only for an online contact who is not blocked, and never through an
    // HTTP proxy (which cannot take such connections).
    DWORD uid = m_Job.uid;
    if (UsesHttpProxy(&m_Env.settings) || m_Env.contacts == NULL) return FALSE;
    if (uid < peer::kFirstPeerUid || uid == m_Env.ownUid) return FALSE;
    if (m_Env.contacts->GetUserStatus(uid) == STATUS_OFFLINE) return FALSE;
    if (IsBlocked(uid)) return FALSE;
    if (m_Job.mode == PEER_JOB_CONNECT_BACK && m_Job.port == 0) return FALSE;
    return TRUE;
}

BOOL SIncomingPeer::OpenOutgoing() {
    if (m_Job.mode == PEER_JOB_CONNECT_BACK) {
        NET_INFO tag = {2, 1, 0, m_Job.uid};
        m_pChannel = STransaction::CreateChannel(tag, &m_Env.settings, TRUE, FALSE).release();
        m_Job.manager->Register(m_pChannel, NULL);
        // The address the server reported for the asking user, never one from the request.
        DynamicUserInfo info;
        m_Env.contacts->GetUserNetInfo(m_Job.uid, &info);
        m_pChannel->Connect(info.m_strAddress, m_Job.port, kConnectTimeout);
        return TRUE;
    }
    NET_INFO tag = {3, 1, 0, m_Job.uid};
    m_pChannel = STransaction::CreateChannel(tag, &m_Env.settings, FALSE, FALSE).release();
    m_Job.manager->Register(m_pChannel, NULL);
    peer::RelayLeg leg;
    leg.own = m_Env.ownUid;
    leg.peer = m_Job.uid;
    leg.service = m_Job.service;
    memcpy(leg.token, m_Job.token, sizeof leg.token);
    return OpenRelayLeg(m_pChannel, m_Env.serverAddress, m_Env.serverPort, leg, kConnectTimeout, m_Env.relayLegTimeout);
}

BOOL SIncomingPeer::ReadHello(peer::Hello* hello) {
    BYTE bytes[peer::kHelloSize];
    size_t have = 0;
    for (;;) {
        size_t need = peer::HelloBytesNeeded(bytes, have);
        if (have < need) {
            m_pChannel->Read(bytes + have, DWORD(need - have));
            have = need;
        }
        peer::HelloResult r = peer::ParseHello(bytes, have, m_Env.ownUid, hello);
        if (r != peer::HELLO_NEED_MORE) return r == peer::HELLO_OK;
    }
}

BOOL SIncomingPeer::Steps() {
    if (m_Job.manager == NULL) return FALSE;
    // 1 to 3: the channel.
    if (m_Job.mode == PEER_JOB_ACCEPTED) {
        // Registered here, not on the accept thread: that thread must never
        // wait for the transaction lock (the session's Close waits for it
        // while holding the session's mutex).
        m_pChannel = m_Job.channel;
        if (m_pChannel == NULL) return TRUE;
        m_Job.manager->Register(m_pChannel, NULL);
        // An exit that began before the channel was listed did not cancel it.
        if (SWorkerThreads::StopRequested()) return FALSE;
    } else {
        if (!AllowedToCall()) return TRUE;   // the request ends here, nothing was opened
        if (!OpenOutgoing()) return FALSE;
    }

    // 4. The hello: every read timed, the whole handshake bounded.
    m_pChannel->SetTimeout(kIncomingChannelTimeout);
    m_Watch.Arm(m_pChannel, m_Job.handshakeLimit);
    if (!m_Watch.Armed()) return FALSE;
    peer::Hello hello;
    if (!ReadHello(&hello)) return FALSE;
    const DWORD uid = hello.uid;
    m_pChannel->SetUid(uid);
    // The user we connected to must be the one who answers.
    if (m_Job.mode != PEER_JOB_ACCEPTED && uid != m_Job.uid) return FALSE;

    // 5. The key held for the UID. A blocked sender and a stranger without
    // a key are met like a contact until the caller's first handshake
    // message has been read, so that the hello alone tells nothing about
    // the list: the exchange then runs against the own key, which no caller
    // proves, and they are refused as a caller with the wrong key is.
    const BOOL blocked = IsBlocked(uid);
    std::unique_ptr<CryptoKey> peerKey;
    if (!blocked && m_Env.contacts != NULL) peerKey = m_Env.contacts->NewPeerKey(uid);
    const BOOL refused = !peerKey;
    if (refused) peerKey.reset(new CryptoKey(m_Env.ownUid, m_Env.hPersonalKey));
    peerKey->SetUid(m_Env.ownUid);   // B: (own UID, the peer's public key)
    m_pSend = peerKey.release();     // the worker's pair, deleted with it
    m_pRecv = new CryptoKey(uid, m_Env.hPersonalKey);   // A: (peer UID, own personal key)

    // 6. The exchange proves both keys in either form.
    const BYTE flags = peer::ExchangeFlags(hello.exchange);
    DWORD version = m_Env.ownVersion;
    int rc;
    if (flags & peer::kOneKeyExchange) {
        rc = RecvKeyFromClient(m_pChannel, m_pRecv, m_pSend, version, kIncomingChannelTimeout);
        delete m_pSend;
        m_pSend = m_pRecv;
    } else {
        rc = OnIdentify(m_pChannel, m_pSend, m_pRecv, version, (flags & peer::kEnhanced) ? 1 : 0,
                        kIncomingChannelTimeout);
    }
    // Nothing but the refusal goes to a blocked sender or a stranger, whatever the exchange gave.
    if (rc != 0 || refused) return FALSE;
    // A relayed worker holds its place from the start; a caller takes one now that its UID is proven.
    if (m_Job.mode == PEER_JOB_ACCEPTED) {
        if (!UidSlots().Take(uid)) return FALSE;
        m_SlotUid = uid;
    }

    // 7. The request code.
    WORD code = 0;
    {
        RC4Stream s(m_pChannel, m_pSend, m_pRecv);
        s >> code;
    }
    m_pChannel->SetCode(code);
    m_Watch.Disarm();
    if (m_pChannel->IsCancelled()) return FALSE;   // the limit came just at the end

    // 8. The factory refuses what must not run (and declines by policy).
    STransaction* t = NULL;
    if (!m_Job.manager->CreateIncomingTransaction(&t, code, m_pChannel, m_pSend, m_pRecv, uid) || t == NULL)
        return FALSE;
    SNetChannel* channel = m_pChannel;
    m_pChannel = NULL;   // the transaction owns the channel and the keys now
    m_pSend = m_pRecv = NULL;

    // 9. Reads keep their time-out: the kind sets a longer bounded one where it waits longer.
    t->m_PeerProtocol = peer::ExchangeProtocol(hello.exchange);
    t->m_ExchangeFlags = flags;
    t->m_PeerCapabilities = peer::ExchangeCapabilities(hello.exchange);
    t->m_PeerVersion = version;
    if (!m_Job.manager->Register(channel, t)) {
        delete t;   // its entry is gone: nobody else holds the channel
        return TRUE;
    }
    t->Run();
    return TRUE;
}

void SIncomingPeer::Fail() {
    m_Watch.Disarm();
    delete m_pRecv;
    if (m_pSend != m_pRecv) delete m_pSend;
    m_pSend = m_pRecv = NULL;
    if (m_pChannel == NULL || m_Job.manager == NULL) return;
    // The peer sees the end at once; the manager deletes the entry.
    m_pChannel->Close();
    HWND wnd = m_Job.manager->GetSafeHwnd();
    if (wnd == NULL || !m_Job.manager->MarkChannelFailed(m_pChannel) ||
        !::PostMessageA(wnd, WM_INCOMING_FAILED, TX_CANCELLED, (LPARAM)m_pChannel))
        m_Job.manager->RemoveByChannel(m_pChannel, TRUE);
    m_pChannel = NULL;
}

}  // namespace

DWORD WINAPI IncomingPeerWorker(LPVOID p) {
    SPeerJob job = *static_cast<SPeerJob*>(p);
    delete static_cast<SPeerJob*>(p);
    {
        SIncomingPeer worker(job);
        worker.Run();
    }
    if (job.mode == PEER_JOB_ACCEPTED) {
        if (job.session) job.session->IncomingDone(job.remoteAddress);
    } else {
        InterlockedDecrement(&g_Relayed);
        UidSlots().Give(job.uid);
    }
    return 0;
}

LONG IncomingWorkersOf(DWORD uid) { return UidSlots().Count(uid); }

BOOL StartIncomingPeerWorker(const SPeerJob& job) {
    const BOOL relayed = job.mode != PEER_JOB_ACCEPTED;
    if (relayed && !UidSlots().Take(job.uid)) return FALSE;
    if (relayed && InterlockedIncrement(&g_Relayed) > kMaxRelayedWorkers) {
        InterlockedDecrement(&g_Relayed);
        UidSlots().Give(job.uid);
        return FALSE;
    }
    static const char* const kNames[] = {"peer accepted", "peer connect back", "peer relay"};
    const char* name = job.mode <= PEER_JOB_RELAY ? kNames[job.mode] : "peer worker";
    SPeerJob* copy = new SPeerJob(job);
    // The manager owns the worker: it waits for its workers before it goes.
    if (!SWorkerThreads::Start(name, job.manager, [copy] { IncomingPeerWorker(copy); })) {
        delete copy;
        if (relayed) {
            InterlockedDecrement(&g_Relayed);
            UidSlots().Give(job.uid);
        }
        return FALSE;
    }
    return TRUE;
}
