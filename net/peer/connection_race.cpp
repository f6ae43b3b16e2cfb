#include "peer/connection_race.h"

#include <net_channel.h>
#include <sigilon.h>

#include <memory>

#include "directory/peer_directory.h"
#include "peer/direct_connectors.h"
#include "peer/listen_connector.h"
#include "peer/relay_connector.h"
#include "session/channel_factory.h"
#include "session/server_session.h"
#include "settings/connection_settings.h"
#include "transaction/transaction_env.h"

namespace {

// A cancel of the transaction alone (without its connectors) is noticed
// within this while the race waits.
const DWORD kCancelPoll = 250;

// The proxy flags byte says the user is behind an HTTP proxy (types 2 and
// 3, which this client builds as HTTP CONNECT too).
bool BehindHttpProxy(DWORD linkFlags) {
    BYTE flags = BYTE(linkFlags);
    BYTE type = flags >> 1;
    return (flags & 1) && (type == PROXY_HTTP || type == PROXY_HTTPS);
}

}  // namespace

DWORD RaceWays(const SRaceConditions& c) {
    const bool peerHttp = BehindHttpProxy(c.peerLinkFlags);
    const bool peerProxy = (c.peerLinkFlags & 1) != 0;
    const bool acceptsRelay = (c.peerLinkFlags & 0x10000) != 0;   // capability bit 0
    const DWORD state = c.connectState;
    // A peer known not to be reachable directly cannot be reached across an HTTP proxy.
    if (state == CONNECT_NOT_DIRECT && (c.ownHttpProxy || peerHttp)) return 0;
    DWORD ways = 0;
    // The second address, never through a proxy.
    if (state != CONNECT_NOT_DIRECT) ways |= PEER_DIRECT;
    // The address the server sees, unless the peer sits behind a proxy.
    if (state != CONNECT_DIRECT && !peerProxy) ways |= PEER_ALT_ADDRESS;
    // The peer connects back: not to a client behind any proxy, nor from behind an HTTP one.
    if (state != CONNECT_DIRECT && !c.ownProxy && !peerHttp) ways |= PEER_CALLBACK;
    // The server's relay, for a peer that accepts relayed connections, where the server relays this kind.
    if (state != CONNECT_DIRECT && acceptsRelay && c.relayAllowed && !c.ownHttpProxy && !peerHttp)
        ways |= PEER_RELAY;
    return ways & c.methods;
}

namespace {

class Race {
public:
    Race(STransaction* t) : m_t(t), m_Env(GetTransactionEnv()) {}

    BOOL Run(BOOL allowPeer, const DWORD* enable);

private:
    SPeerConnector* At(int i) const { return static_cast<SPeerConnector*>(m_t->m_pConnector[i]); }
    BOOL Running() const { return m_t->m_Status == TX_OK && !m_t->m_bCancelled; }
    void Start(int index, std::unique_ptr<SPeerConnector> c);
    // Sleeps ms, or less when the transaction stops or connector index
    // succeeds meanwhile.
    void Pause(DWORD ms, int index);
    BOOL Succeeded(int index) const;
    BOOL AnySucceeded() const;
    DWORD WaitFirstSuccess(DWORD ms);
    void Adopt();
    void WaitAllDone();
    void DeleteConnectors();

    STransaction* m_t;
    STransactionEnv m_Env;
    DynamicUserInfo m_Info;
};

void Race::Start(int index, std::unique_ptr<SPeerConnector> c) {
    STransactionLock lock;
    SPeerConnector* started = c.get();
    m_t->m_pConnector[index] = c.release();   // DeleteConnectors deletes it
    if (Running()) started->StartConnector();
    else started->NotStarted();
}

BOOL Race::Succeeded(int index) const {
    SPeerConnector* c = At(index);
    return c != NULL && c->IsDone() && c->GetStatus() == TX_OK && !c->IsCancelled();
}

BOOL Race::AnySucceeded() const {
    for (int i = 0; i < 4; ++i)
        if (Succeeded(i)) return TRUE;
    return FALSE;
}

void Race::Pause(DWORD ms, int index) {
    DWORD start = GetTickCount();
    for (;;) {
        DWORD spent = GetTickCount() - start;
        if (spent >= ms || !Running() || Succeeded(index)) return;
        DWORD slice = ms - spent < kCancelPoll ? ms - spent : kCancelPoll;
        SPeerConnector* c = At(index);
        HANDLE done = c != NULL && !c->IsDone() ? c->DoneEvent() : NULL;
        if (done != NULL) WaitForSingleObject(done, slice);
        else Sleep(slice);
    }
}

DWORD Race::WaitFirstSuccess(DWORD ms) {
    for (;;) {
        if (m_t->m_Status != TX_OK) return m_t->m_Status;
        HANDLE running[4];
        DWORD n = 0;
        for (int i = 0; i < 4; ++i) {
            SPeerConnector* c = At(i);
            if (c == NULL) continue;
            if (!c->IsDone()) running[n++] = c->DoneEvent();
            else if (c->GetStatus() == TX_OK && !m_t->m_bCancelled) return TX_OK;
        }
        if (n == 0) return TX_UNREACHABLE;
        // The time-out holds for each round; a bare cancel is seen sooner.
        DWORD start = GetTickCount(), r = WAIT_TIMEOUT;
        for (;;) {
            DWORD spent = GetTickCount() - start;
            if (spent >= ms) break;
            DWORD slice = ms - spent < kCancelPoll ? ms - spent : kCancelPoll;
            r = WaitForMultipleObjects(n, running, FALSE, slice);
            if (r != WAIT_TIMEOUT || m_t->m_bCancelled) break;
        }
        if (m_t->m_bCancelled) return TX_CANCELLED;
        if (r == WAIT_TIMEOUT) return TX_TIMEOUT;
        if (r == WAIT_FAILED) return TX_ERROR;
    }
}

void Race::Adopt() {
    SPeerConnector* winner = NULL;
    {
        STransactionLock lock;
        if (Running()) {
            for (int i = 0; i < 4 && winner == NULL; ++i) {
                SPeerConnector* c = At(i);
                if (c && c->IsDone() && c->GetStatus() == TX_OK && !c->IsCancelled()) winner = c;
            }
        }
        for (int i = 0; i < 4; ++i)
            if (At(i) && At(i) != winner) At(i)->Cancel();
        if (winner) {
            winner->HandOver(m_t);
            if (m_t->m_ChannelTimeout != 0xFFFFFFFF && m_t->m_pChannel)
                m_t->m_pChannel->SetTimeout(m_t->m_ChannelTimeout);
        }
    }
    if (m_Env.contacts) {
        if (winner) m_Env.contacts->SetConnectState(winner->m_StateOnSuccess, m_t->m_Uid);
        else if (!m_t->m_bCancelled) m_Env.contacts->SetConnectState(CONNECT_NOT_DIRECT, m_t->m_Uid);
    }
    if (winner == NULL && m_t->m_Status == TX_OK) m_t->m_Status = m_t->m_bCancelled ? TX_CANCELLED : TX_UNREACHABLE;
    WaitAllDone();
}

void Race::WaitAllDone() {
    HANDLE events[4];
    DWORD n = 0;
    for (int i = 0; i < 4; ++i)
        if (At(i) && At(i)->DoneEvent()) events[n++] = At(i)->DoneEvent();
    if (n) WaitForMultipleObjects(n, events, TRUE, INFINITE);
}

void Race::DeleteConnectors() {
    STransactionLock lock;
    for (int i = 0; i < 4; ++i) {
        delete At(i);
        m_t->m_pConnector[i] = NULL;
    }
}

BOOL Race::Run(BOOL allowPeer, const DWORD* enable) {
    STransaction* t = m_t;
    // 1. The server is never a peer.
    if (!allowPeer || t->m_Uid == 1 || m_Env.contacts == NULL) {
        t->m_Status = TX_UNREACHABLE;
        return FALSE;
    }
    // 2. The peer as the contact list knows it now.
    m_Env.contacts->GetUserNetInfo(t->m_Uid, &m_Info);
    const DWORD state = m_Info.m_dwConnectState;
    const BOOL ownProxy = m_Env.settings.m_bUseProxy;
    const BOOL ownHttp = UsesHttpProxy(&m_Env.settings);
    const bool peerHttp = BehindHttpProxy(m_Info.m_dwLinkFlags);
    if (state == CONNECT_NOT_DIRECT && (ownHttp || peerHttp)) {
        t->m_Status = TX_UNREACHABLE;
        return FALSE;
    }
    // 3.
    t->m_PeerProtocol = m_Info.m_bProtocol;
    t->m_PeerCapabilities = WORD(m_Info.m_dwLinkFlags >> 16);
    if (SCrypto::IsEnhanced()) t->m_ExchangeFlags |= 0x04;
    else t->m_ExchangeFlags &= ~0x04;
    // 4.
    SRaceConditions rules;
    rules.methods = m_Env.peerMethods;
    if (enable != NULL) {
        const DWORD bits[4] = {PEER_DIRECT, PEER_ALT_ADDRESS, PEER_CALLBACK, PEER_RELAY};
        for (int i = 0; i < 4; ++i)
            if (enable[i] == 0) rules.methods &= ~bits[i];
    }
    rules.connectState = state;
    rules.peerLinkFlags = m_Info.m_dwLinkFlags;
    rules.ownProxy = ownProxy;
    rules.ownHttpProxy = ownHttp;
    rules.relayAllowed = m_Env.session != NULL && m_Env.session->IsRelayAllowed(t->GetCode());
    const DWORD ways = RaceWays(rules);
    // 5. The second address first, with a head start; when it is reached
    // within it, it wins whatever else would start, so nothing else does.
    if (ways & PEER_DIRECT) {
        Start(0, std::make_unique<SDirectConnector>(t, m_Info, m_Env));
        if (state != CONNECT_DIRECT) Pause(kRaceDirectHeadStart, 0);
    }
    // 6. The address the server sees.
    if ((ways & PEER_ALT_ADDRESS) && !AnySucceeded())
        Start(1, std::make_unique<SAltAddressConnector>(t, m_Info, m_Env));
    // 7. The call-back, when nothing has worked within a while.
    if ((ways & PEER_CALLBACK) && Running() && WaitFirstSuccess(m_Env.raceQueuedWait) != TX_OK && Running())
        Start(2, std::make_unique<SListenConnector>(t, m_Info, m_Env));
    // 8. The relay, after another while.
    if ((ways & PEER_RELAY) && Running() && WaitFirstSuccess(m_Env.raceQueuedWait) != TX_OK && Running())
        Start(3, std::make_unique<SRelayConnector>(t, m_Info, m_Env));
    // 9.
    DWORD status = WaitFirstSuccess(kRaceLimit);
    {
        STransactionLock lock;
        t->m_Status = t->m_bCancelled ? (DWORD)TX_CANCELLED : status;
    }
    // 10.
    Adopt();
    DeleteConnectors();
    return t->m_Status == TX_OK;
}

}  // namespace

BOOL RaceToPeer(STransaction* t, BOOL allowPeer, const DWORD* enable) {
    Race race(t);
    return race.Run(allowPeer, enable);
}
