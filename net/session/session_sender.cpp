/*
 * Connects the channel and then builds, seals and writes the session's outgoing packets, with
 * timeouts for their replies. SenderRun is the thread: it sleeps on m_hSend or until the ageing or
 * keep-alive countdown runs out, calls Age when a step has passed, and lets SendPass empty the
 * queue. QueuePacket puts built packets into m_Pending, and SealForSending turns one into wire
 * bytes. The queue and the session state are touched under the session lock, while the network
 * write happens outside it. The login must be answered before other packets follow.
 */
#include "session/server_session.h"

#include <afx.h>
#include <afxfile.h>
#include <sigilon.h>
#include <tether.h>

#include <string.h>

#include <memory>

#include "wire/packet_format.h"
#include "session/key_cipher.h"
#include "session/packet_builder.h"
#include "session/session_sink.h"
#include "settings/connection_settings.h"
#include "thread/worker_threads.h"

// The sender: building packets, writing them in the order taken, ageing
// the pending list, keep-alives.

namespace {
const DWORD kConnectTimeout = 30000;
const DWORD kLogoutReadTimeout = 5000;   // through an HTTP proxy an unanswered logout must not hold the exit
}  // namespace

BOOL SServerSession::QueuePacket(WORD code, STransaction* context, SBodyWriter writer, BOOL withKey, BOOL wantReply,
                                 DWORD timeout, WORD flags) {
    // The key is made with the first packet and kept: the login sends it, and the reader completes
    // the same object from the server's answer.
    if (!m_pSessionKey) m_pSessionKey = new CryptoKey(m_Config.uid, m_Config.hServerKey);
    SPacketRequest r;
    r.code = code;
    r.uid = m_Config.uid;
    r.version = m_Config.version;
    m_SequenceCounter = packet::NextCounter(m_SequenceCounter);
    r.sequence = m_SequenceCounter;
    r.connection = m_ConnectionCounter;
    r.flags = flags;
    r.wantReply = wantReply != FALSE;
    r.writer = writer;
    // This becomes the writer's second argument. With no transaction it is the session itself,
    // which is what WriteLogin, WriteStatus and WriteLogout cast it back to.
    r.context = context ? (void*)context : (void*)this;
    if (withKey) {
        r.sessionKey = m_pSessionKey;
        r.hOwnKey = m_Config.hPersonalKey;
        r.keyFlags = (int)m_SrvrKey128;
    }
    std::unique_ptr<SPendingPacket> e(new SPendingPacket());
    if (BuildPacket(r, e->m_Packet) != PACKET_BUILT) return FALSE;
    e->m_pContext = context;
    e->m_Sequence = r.sequence;
    // m_Remaining is signed. Without the clamp a timeout of 0xFFFFFFFF would turn into -1 and
    // expire at the first ageing step.
    e->m_Remaining = (LONG)(timeout > 0x7FFFFFFF ? 0x7FFFFFFF : timeout);
    e->m_Code = code;
    e->m_bWantReply = wantReply;
    e->m_bSent = FALSE;
    // New entries go to the front, and SendPass relies on that: right after queueing, Head is the
    // packet just built. Waiting requests are taken from OldestUnsent instead, which keeps them in
    // order.
    m_Pending.PushFront(e.release());   // the list deletes it
    return TRUE;
}

BOOL SServerSession::QueueSessionPacket() {
    DWORD t = m_Config.sessionTimeout;
    // Offline is tested first, so a wish to leave wins over the other states. The logout expects
    // no reply and so does not stay in the pending list once it is sealed.
    if (m_WantedStatus == STATUS_OFFLINE)
        return QueuePacket(packet::CODE_LOGOUT, NULL, WriteLogout, FALSE, FALSE, t,
                           packet::SessionPacketFlags(packet::CODE_LOGOUT, m_bHttpProxy != FALSE, false));
    if (m_State == SESSION_CONNECTING)
        return QueuePacket(packet::CODE_LOGIN, NULL, WriteLogin, TRUE, TRUE, t,
                           packet::SessionPacketFlags(packet::CODE_LOGIN, m_bHttpProxy != FALSE, false));
    return QueuePacket(packet::CODE_STATUS, NULL, WriteStatus, FALSE, TRUE, t,
                       packet::SessionPacketFlags(packet::CODE_STATUS, m_bHttpProxy != FALSE, false));
}

void SServerSession::WriteLogin(CFile* file, void* self, WORD*) {
    SServerSession* s = static_cast<SServerSession*>(self);
    packet::LoginBody b;
    b.status = s->m_WantedStatus;
    memcpy(b.listenAddr, s->m_Listeners.ListenAddr(), sizeof b.listenAddr);
    b.proxyFlags = s->m_ProxyFlags;
    b.sessionFlags = (WORD)(s->m_SessionFlags & 0xFFFF);
    b.localIp = s->m_Listeners.LocalIp();
    std::vector<uint8_t> out;
    packet::EncodeLogin(b, out);
    file->Write(out.data(), (UINT)out.size());
}

void SServerSession::WriteStatus(CFile* file, void* self, WORD*) {
    BYTE status = static_cast<SServerSession*>(self)->m_WantedStatus;
    file->Write(&status, 1);
}

void SServerSession::WriteLogout(CFile* file, void* self, WORD* flags) {
    SServerSession* s = static_cast<SServerSession*>(self);
    std::vector<std::vector<uint8_t>> ids;
    if (s->m_Config.sink) {
        const int most = (int)packet::kMaxLogoutConferences;
        std::vector<BYTE> open(most * 16);
        int n = s->m_Config.sink->GetOpenConferences(reinterpret_cast<BYTE(*)[16]>(open.data()), most);
        // The sink's count is held to the size of the buffer before it is used as a loop bound. Id
        // number 2, for example, is copied from bytes 32 to 47.
        if (n > most) n = most;
        for (int i = 0; i < n; ++i) ids.emplace_back(open.begin() + i * 16, open.begin() + i * 16 + 16);
    }
    // With no conference open the body stays empty and the flag that announces ids is not set.
    if (ids.empty()) return;
    *flags |= packet::RF_CONFERENCES;
    std::vector<uint8_t> out;
    packet::EncodeLogout(ids, out);
    file->Write(out.data(), (UINT)out.size());
}

// --- the thread ------------------------------------------------------------

void SServerSession::StartListeners() {
    DWORD local = 0;
    if (!m_bProxy) {
        // The local address can be had only from a direct IP channel. Otherwise 0 is passed, and
        // the listeners then bind to any address.
        SIpChannel* ip = dynamic_cast<SIpChannel*>(m_pChannel);
        WORD port = 0;
        if (!ip || !ip->GetSockName(local, port)) local = 0;
    }
    m_Listeners.Start(local, m_Config.sink);
}

void SServerSession::SenderRun() {
    BOOL (*enhanced)() = m_Config.isEnhanced ? m_Config.isEnhanced : &SCrypto::IsEnhanced;
    m_SessionFlags = enhanced() ? (m_SessionFlags | kEnhancedFlag) : (m_SessionFlags & ~kEnhancedFlag);
    // Behind an HTTP proxy the relay's connection cannot be made (the
    // accepting worker refuses it), so the client does not offer it.
    m_SessionFlags = m_bHttpProxy ? (m_SessionFlags & ~kRelayAcceptedFlag) : (m_SessionFlags | kRelayAcceptedFlag);
    BOOL open = TRUE;
    try {
        m_pChannel->Connect(m_ServerAddress.c_str(), m_ServerPort, kConnectTimeout);
    } catch (NetException&) {
        Fail(FAIL_CONNECT);
        open = FALSE;
    }
    if (open && Lock()) {
        // The listeners must be up before the login is built, because WriteLogin copies their
        // address and the local IP into the body.
        if (m_State == SESSION_CONNECTING) StartListeners();
        if (!m_bHttpProxy) {
            // A direct connection gets its own reader thread. Behind an HTTP proxy none is
            // started, since SendPass reads the answer to each packet itself. The event is reset
            // before the start so that the reader's final signal cannot be lost.
            ResetEvent(m_hReaderDone.Get());
            if (!SWorkerThreads::Start("session reader", this, [this] { ReaderRun(); })) {
                SetEvent(m_hReaderDone.Get());
                open = FALSE;
            }
        }
        Unlock();
    } else {
        open = FALSE;
    }
    if (open) {
        SetEvent(m_hSend.Get());   // the login goes out at once
        LONG ageing = kAgeingStep, keepAlive = 3000;
        BOOL ends = FALSE;
        while (!ends) {
            // The shorter countdown sets the wait, and the time slept is taken off both: with 1000
            // and 3000 left, a full wait of 1000 leaves 0 and 2000. The unsigned tick difference
            // stays right when GetTickCount wraps.
            LONG wait = ageing < keepAlive ? ageing : keepAlive;
            DWORD t0 = GetTickCount();
            DWORD r = WaitForSingleObject(m_hSend.Get(), wait > 0 ? (DWORD)wait : 0);
            LONG elapsed = (LONG)(GetTickCount() - t0);
            ageing -= elapsed;
            keepAlive -= elapsed;
            // Tested after each wake-up, because the reader signals m_hSend after it has cancelled
            // the channel.
            if (m_pChannel->IsCancelled()) {
                Fail(FAIL_CHANNEL);
                break;
            }
            if (ageing <= 0) {
                ageing = kAgeingStep;
                if (!Age()) break;
            }
            // Woken for ageing alone: there is nothing to send yet.
            if (r == WAIT_TIMEOUT && keepAlive > 0) continue;
            try {
                if (!SendPass(&keepAlive, &ends)) break;
            } catch (NetException&) {
                Fail(FAIL_CHANNEL);
                break;
            }
            // Due while no keep-alive could go (the login not answered yet).
            if (keepAlive <= 0) keepAlive = (LONG)m_KeepAliveInterval;
        }
    }
    SetEvent(m_hSenderDone.Get());
    Stop();
}

// Called with the lock held. The packet's bytes move out of the entry, and an entry that expects
// no reply is deleted here, so the caller must not use it afterwards. An empty wire buffer tells
// the caller that sealing failed.
void SServerSession::SealForSending(SPendingPacket* e, std::vector<BYTE>& wire) {
    wire.swap(e->m_Packet);
    e->m_bSent = TRUE;
    // The flags have to be in place before sealing, as the sealed bytes go out unchanged.
    packet::SetSendFlags(wire.data(), m_bProxy != FALSE, m_SrvrKey128 != 0);
    SKeyCipher cipher(m_pSessionKey);
    if (!packet::SealPacket(wire.data(), wire.size(), cipher)) wire.clear();
    if (!e->m_bWantReply) {
        m_Pending.Unlink(e);
        delete e;
    }
}

// keepAlive: the countdown; run out, a keep-alive is due. Every keep-alive
// that goes out starts it again at the interval.
BOOL SServerSession::SendPass(LONG* keepAlive, BOOL* ends) {
    // One packet is sent per turn until none is left. The lock is taken anew each time, so a
    // status change or a reply that came in during the last write is seen before the next choice.
    for (;;) {
        if (!Lock()) return FALSE;
        SPendingPacket* taken = NULL;
        BOOL logout = FALSE;
        // Offline before the login was answered: the connection just ends,
        // with no logout, also while the login waits for its answer.
        if (m_bStatusDirty && m_WantedStatus == STATUS_OFFLINE && m_State != SESSION_ONLINE) {
            Unlock();
            return FALSE;
        }
        // While the login waits for its answer nothing else goes out: what
        // follows it is enciphered with keys that answer brings.
        if (m_bStatusDirty && !(m_State == SESSION_CONNECTING && m_bLoginSent)) {
            if (!QueueSessionPacket()) {
                Fail(FAIL_BUILD);
                Unlock();
                return FALSE;
            }
            taken = m_Pending.Head();
            // Cleared under the same lock that covered the building. A status set while this
            // packet is being written marks it dirty again and is sent on a later turn.
            m_bStatusDirty = FALSE;
            if (m_WantedStatus == STATUS_OFFLINE) {
                logout = TRUE;
                m_State = SESSION_LOGGING_OUT;
            } else if (m_State == SESSION_CONNECTING) {
                m_bLoginSent = TRUE;
                // Kept for the reader, which accepts a key block only in the answer with this
                // number. It is read here, before sealing may delete the entry.
                m_LoginSequence = taken->m_Sequence;
            }
        } else if (m_State == SESSION_ONLINE) {
            taken = m_Pending.OldestUnsent();
        }
        if (!taken && (*keepAlive <= 0 || m_bKeepAliveNow) && m_State == SESSION_ONLINE) {
            // A keep-alive goes out only when no other packet was taken in this turn. Behind an
            // HTTP proxy it asks for no reply: an empty answer removes nothing from the pending
            // list, so the entry would age out and end a working connection.
            if (!QueuePacket(packet::CODE_KEEPALIVE, NULL, NULL, FALSE, !m_bHttpProxy, m_Config.sessionTimeout,
                             packet::SessionPacketFlags(packet::CODE_KEEPALIVE, m_bHttpProxy != FALSE, false))) {
                Fail(FAIL_BUILD);
                Unlock();
                return FALSE;
            }
            taken = m_Pending.Head();
            *keepAlive = (LONG)m_KeepAliveInterval;
            m_bKeepAliveNow = FALSE;
        }
        if (!taken) {
            Unlock();
            return TRUE;
        }
        std::vector<BYTE> wire;
        SealForSending(taken, wire);
        // Released before the write, so that a slow network does not keep the reader or callers
        // that queue requests waiting.
        Unlock();
        if (wire.empty()) return Fail(FAIL_BUILD);
        WritePacket(wire);
        // The proxy returns one answer per packet, and it is read here before the next packet is
        // written. A failed read breaks the connection, except after a logout, when the session is
        // ending anyway.
        if (m_bHttpProxy && !ReadPacket(logout ? kLogoutReadTimeout : m_Config.sessionTimeout) && !logout)
            throw NetException(NET_BROKEN);
        if (logout) {
            *ends = TRUE;
            return TRUE;
        }
    }
}

// A server that stops reading would hold the sender in the write for ever,
// and with it the ageing and the keep-alive that notice a dead server. No
// packet may take longer than a keep-alive interval, nor than a session
// packet's reply may take.
DWORD SServerSession::WriteLimit() const {
    DWORD keepAlive = m_KeepAliveInterval, reply = m_Config.sessionTimeout;
    // With an interval of 60000 ms and a reply timeout of 45000 ms, a write may take 45000 ms.
    return keepAlive < reply ? keepAlive : reply;
}

void SServerSession::WritePacket(const std::vector<BYTE>& wire) {
    try {
        m_pChannel->Write(wire.data(), (DWORD)wire.size(), WriteLimit());
    } catch (NetException& e) {
        // A timeout gets its own failure code. The exception is passed on in either case, so that
        // SenderRun leaves its loop.
        if (e.GetCode() == NET_TIMEOUT) Fail(FAIL_WRITE_STALLED);
        throw;
    }
}

// Takes one step off all pending packets, sent or not, so a request's time runs from its queueing.
// With a step of 1000, a timeout of 2500 goes to 1500, 500 and -500 and expires at the third step.
BOOL SServerSession::Age() {
    if (!Lock()) return FALSE;
    BOOL ok = TRUE;
    for (SPendingPacket* p = m_Pending.Head(); p;) {
        // Fetched first, because an expired request leaves the list within this turn.
        SPendingPacket* next = p->m_pNext;
        p->m_Remaining -= (LONG)kAgeingStep;
        if (p->m_Remaining <= 0) {
            // An expired transaction fails alone and the session continues. An expired session
            // packet means the server no longer answers, so the whole connection fails.
            if (p->m_pContext) {
                m_Pending.Unlink(p);
                FailRequest(p, TX_UNREACHABLE);
            } else {
                ok = Fail(FAIL_AGEING);
            }
        }
        p = next;
    }
    Unlock();
    return ok;
}
