/*
 * Opens up to two TCP listeners, waits on both from one accept thread and passes the accepted
 * channels to the sink. Start binds the listeners, records their address and launches AcceptLoop,
 * which calls AcceptOne for a listener that is ready. AcceptOne reserves a place with TakeSlot
 * before the sink sees the channel, and IncomingDone gives that place back when the sink's worker
 * ends. Stop must cancel the listeners first, then wait for m_hDone, and delete them last, because
 * the thread uses the same channels.
 */
#include "session/session_listeners.h"

#include <net_channel.h>

#include <string.h>

#include "session/session_sink.h"
#include "thread/worker_threads.h"

namespace {

const NET_INFO kListenerTag1 = {1, 1, 0, 0};
const NET_INFO kListenerTag2 = {0, 1, 0, 0};
const NET_INFO kAcceptedTag = {4, 1, 0, 0};

STcpChannel* ListenOn(const NET_INFO& tag, WORD port, DWORD address) {
    STcpChannel* c = new STcpChannel(tag, port, address, 1);
    if (c->Listen()) return c;
    delete c;
    return NULL;
}

DWORD FirstHostAddress() {
    char name[256];
    if (gethostname(name, sizeof name) != 0) return 0;
    name[sizeof name - 1] = 0;
    hostent* he = gethostbyname(name);
    if (!he || he->h_addrtype != AF_INET || he->h_length != 4 || !he->h_addr_list || !he->h_addr_list[0]) return 0;
    DWORD a;
    memcpy(&a, he->h_addr_list[0], 4);
    return a;
}

}  // namespace

SSessionListeners::SSessionListeners()
    : m_pListener1(NULL), m_pListener2(NULL), m_LocalIp(0), m_pSink(NULL), m_Incoming(0) {
    memset(m_ListenAddr, 0, sizeof m_ListenAddr);
    memset(m_Slots, 0, sizeof m_Slots);
    // Created signalled, so that a Stop with no accept thread behind it, as in the first Start,
    // returns at once instead of waiting for ever.
    m_hDone.Reset(CreateEventA(NULL, TRUE, TRUE, NULL));
}

SSessionListeners::~SSessionListeners() {
    Stop();
}

WORD SSessionListeners::Port() const {
    const sockaddr_in* a = reinterpret_cast<const sockaddr_in*>(m_ListenAddr);
    return ntohs(a->sin_port);
}

void SSessionListeners::Start(DWORD localAddress, ISessionPushSink* sink) {
    Stop();
    m_pSink = sink;
    m_pListener1 = NULL;
    if (localAddress != 0) m_pListener1 = ListenOn(kListenerTag1, 0, localAddress);
    // Port 0 lets the system choose a port. This also serves as the fallback when binding to the
    // given address failed.
    if (!m_pListener1) m_pListener1 = ListenOn(kListenerTag1, 0, INADDR_ANY);

    memset(m_ListenAddr, 0, sizeof m_ListenAddr);
    sockaddr_in a = {};
    if (m_pListener1 && m_pListener1->GetSockName(&a)) memcpy(m_ListenAddr, &a, sizeof m_ListenAddr);
    m_LocalIp = FirstHostAddress();

    // A second listener is tried when the first is not bound to the host's own address. It asks
    // for the same port, since ListenAddr publishes a single one: a first listener on port 5000
    // leads to a second on 5000.
    if (m_LocalIp != 0 && (!m_pListener1 || a.sin_addr.s_addr != m_LocalIp))
        m_pListener2 = ListenOn(kListenerTag2, m_pListener1 ? ntohs(a.sin_port) : 0, m_LocalIp);
    if (!m_pListener1 && m_pListener2) {
        sockaddr_in b = {};
        if (m_pListener2->GetSockName(&b)) memcpy(m_ListenAddr, &b, sizeof m_ListenAddr);
    }
    if (!m_pListener1 && !m_pListener2) return;
    // Reset before the thread exists; done afterwards, it could wipe out the signal of a thread
    // that had already ended, and Stop would hang.
    ResetEvent(m_hDone.Get());
    if (!SWorkerThreads::Start("session accept", this, [this] { AcceptLoop(); })) SetEvent(m_hDone.Get());
}

void SSessionListeners::Stop() {
    if (m_pListener1) m_pListener1->Cancel();
    if (m_pListener2) m_pListener2->Cancel();
    WaitForSingleObject(m_hDone.Get(), INFINITE);
    delete m_pListener1;
    delete m_pListener2;
    m_pListener1 = m_pListener2 = NULL;
}

BOOL SSessionListeners::TakeSlot(DWORD address) {
    CSingleLock lock(&m_SlotLock, TRUE);
    if (m_Incoming >= kMaxIncoming) return FALSE;
    SSlot* mine = NULL;
    SSlot* spare = NULL;
    for (SSlot& s : m_Slots) {
        if (s.count > 0 && s.address == address) mine = &s;
        else if (s.count == 0 && spare == NULL) spare = &s;
    }
    // The scan runs to the end because an address may sit behind a freed place. With slot 0 free
    // and slot 1 holding this address at count 2, slot 1 goes to 3 and slot 0 stays free.
    if (mine == NULL) mine = spare;
    // One host cannot hold every place: the others still get in.
    if (mine == NULL || mine->count >= kMaxPerAddress) return FALSE;
    mine->address = address;
    ++mine->count;
    InterlockedIncrement(&m_Incoming);
    return TRUE;
}

void SSessionListeners::IncomingDone(DWORD address) {
    CSingleLock lock(&m_SlotLock, TRUE);
    for (SSlot& s : m_Slots) {
        if (s.count > 0 && s.address == address) {
            if (--s.count == 0) s.address = 0;
            if (m_Incoming > 0) InterlockedDecrement(&m_Incoming);
            return;
        }
    }
}

LONG SSessionListeners::IncomingFrom(DWORD address) {
    CSingleLock lock(&m_SlotLock, TRUE);
    for (const SSlot& s : m_Slots)
        if (s.count > 0 && s.address == address) return s.count;
    return 0;
}

BOOL SSessionListeners::AcceptOne(STcpChannel* listener) {
    STcpChannel* in = new STcpChannel(kAcceptedTag);
    try {
        listener->Accept(in, NET_NO_TIMEOUT);
    } catch (NetException&) {
        delete in;
        return FALSE;
    }
    // Anyone who reaches the port could start workers without end: cap
    // them, in all and per address. An exit under way takes no new ones.
    DWORD address = 0;
    WORD port = 0;
    // TakeSlot comes last, so a connection turned away by an earlier test has no place to give
    // back. The result is still TRUE, as the listener itself works.
    if (!in->GetPeerName(address, port) || !m_pSink || SWorkerThreads::StopRequested() || !TakeSlot(address)) {
        delete in;
        return TRUE;
    }
    if (!m_pSink->OnAccepted(in)) {
        IncomingDone(address);
        delete in;
    }
    return TRUE;
}

void SSessionListeners::AcceptLoop() {
    // Local copies: a listener that fails is dropped here by clearing its entry, while the members
    // keep the pointers for Stop to delete.
    STcpChannel* live[2] = {m_pListener1, m_pListener2};
    for (;;) {
        STcpChannel* first = live[0] ? live[0] : live[1];
        STcpChannel* second = live[0] ? live[1] : NULL;
        if (!first) break;
        int ready = 0;
        try {
            if (second) ready = SIpChannel::Select(first, second, NET_NO_TIMEOUT);
            else ready = first->Select(1, NET_NO_TIMEOUT) ? -1 : 0;
        } catch (NetException&) {
            break;
        }
        // -1 means the first is ready, -2 the second and -3 both, so -3 passes through both
        // branches in one turn.
        if (ready == -1 || ready == -3)
            if (!AcceptOne(first)) {
                if (first == live[0]) live[0] = NULL;
                else live[1] = NULL;
            }
        if (second && (ready == -2 || ready == -3))
            if (!AcceptOne(second)) live[1] = NULL;
        if (ready == 0) break;
    }
    SetEvent(m_hDone.Get());
}
