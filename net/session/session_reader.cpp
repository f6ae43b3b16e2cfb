/*
 * Reads packets from the server, checks and deciphers them, and routes their contents to a waiting
 * transaction, the session's own state or the sink. ReadPacket takes one packet off the channel
 * and calls Dispatch under the session lock; Dispatch leaves anything for the sink in an
 * SDeferred, which ReadPacket delivers after unlocking. On a direct connection ReaderRun repeats
 * this on its own thread, while behind an HTTP proxy the sender calls ReadPacket after a write. A
 * FALSE result ends the connection.
 */
#include "session/server_session.h"

#include <afx.h>
#include <afxfile.h>
#include <sigilon.h>
#include <tether.h>

#include <stdlib.h>
#include <string.h>

#include "wire/packet_format.h"
#include "session/key_cipher.h"
#include "session/session_sink.h"
#include "session/upgrade_notice.h"

// The reader: one packet at a time, checked, opened and dispatched under
// the mutex; what belongs to the sink goes out after it is released.

// What a packet leaves for the sink, delivered once the mutex is released.
struct SServerSession::SDeferred {
    enum Kind { NONE, PUSH, RELAYED } kind = NONE;
    WORD code = 0;
    std::vector<BYTE> body;
    void Set(Kind k, WORD c, const BYTE* p, DWORD n) {
        kind = k;
        code = c;
        body.assign(p, p + n);
    }
};

namespace {

const DWORD kBodyTimeout = 17000;

bool IsPushCode(WORD code) {
    return code == packet::CODE_PUSH_STATUS || code == packet::CODE_TEXT_ALT || code == packet::CODE_CONFERENCE ||
           code == packet::CODE_ARCHIVE_NOTIFY;
}

}  // namespace

void SServerSession::ReaderRun() {
    while (ReadPacket(NET_NO_TIMEOUT)) {
    }
    // The sender may be asleep on m_hSend. Cancelling first and signalling second makes it wake,
    // find the channel cancelled and leave its loop.
    m_pChannel->Cancel();
    SetEvent(m_hSend.Get());
    SetEvent(m_hReaderDone.Get());   // the last touch of this object
}

BOOL SServerSession::ReadPacket(DWORD ms) {
    std::vector<BYTE> pkt(packet::kHeaderSize);
    try {
        m_pChannel->Read(pkt.data(), (DWORD)packet::kHeaderSize, ms);
        packet::Header h;
        // The header is checked before its length is used to size the buffer and the second read.
        if (packet::CheckFrame(pkt.data(), &h) != packet::FRAME_OK) return Fail(FAIL_FRAME);
        pkt.resize(packet::PacketLength(h));
        // A header may be awaited without limit on an idle connection, but once it has come the
        // rest must follow within 17 seconds.
        m_pChannel->Read(pkt.data() + packet::kHeaderSize, (DWORD)(pkt.size() - packet::kHeaderSize), kBodyTimeout);
    } catch (NetException&) {
        return Fail(FAIL_CHANNEL);
    }
    SDeferred later;
    if (!Lock()) return FALSE;
    BOOL ok = Dispatch(pkt, later);
    Unlock();
    ISessionPushSink* sink = m_Config.sink;
    if (sink && later.kind != SDeferred::NONE) {
        const BYTE* body = later.body.empty() ? NULL : later.body.data();
        if (later.kind == SDeferred::PUSH) sink->OnPush(later.code, body, (DWORD)later.body.size());
        else sink->OnRelayedStream(later.code, body, (DWORD)later.body.size());
    }
    return ok;
}

BOOL SServerSession::Dispatch(std::vector<BYTE>& pkt, SDeferred& later) {
    if (!m_pSessionKey || m_State == SESSION_IDLE) return Fail(FAIL_CHANNEL);
    packet::Header h;
    // This first decoding serves only to find the key block and match it to the login; the header
    // is decoded again after OpenPacket has checked the packet.
    packet::DecodeHeader(pkt.data(), &h);
    const BYTE* key = pkt.data() + packet::kHeaderSize;
    if (h.keyLength != 0) {
        // Only the answer to this connection's login carries the handshake's second message.
        if (m_State != SESSION_CONNECTING || !m_bLoginSent || h.sequence != m_LoginSequence ||
            h.code != packet::CODE_LOGIN || !(h.requestFlags & packet::RF_SESSION))
            return Fail(FAIL_KEY_BLOCK);
        // The key reply has to be taken in before the cipher is made, because the packet that
        // carries it is itself opened with the resulting session key.
        if (RecvKeyReply(key, h.keyLength, m_pSessionKey, NULL) != 0) return Fail(FAIL_KEY_REFUSED);
    }
    SKeyCipher cipher(m_pSessionKey);
    if (!packet::OpenPacket(pkt.data(), pkt.size(), cipher)) return Fail(FAIL_TAG);
    packet::DecodeHeader(pkt.data(), &h);
    if (h.connection != m_ConnectionCounter || h.sequenceCopy != h.sequence) return Fail(FAIL_COUNTER);

    const BYTE* body = key + h.keyLength;
    DWORD n = (DWORD)packet::ContentLength(h);
    BOOL more = m_bHttpProxy && (h.replyFlags & packet::PF_MORE);
    if (n == 0) {
        // Through an HTTP proxy the server answers every packet, with nothing when it has nothing.
        if (!m_bHttpProxy) return Fail(FAIL_EMPTY_BODY);
    } else if (h.replyFlags & packet::PF_RELAYED) {
        bool ok = false;
        if (h.code == packet::CODE_CALLBACK) {
            packet::CallbackStream s;
            ok = packet::DecodeCallbackStream(body, n, &s);
        } else if (h.code == packet::CODE_RELAY) {
            packet::RelayStream s;
            ok = packet::DecodeRelayStream(body, n, &s);
        } else {
            return TRUE;
        }
        if (!ok) return Fail(FAIL_READER);
        later.Set(SDeferred::RELAYED, h.code, body, n);
    } else if (h.replyFlags & packet::PF_PUSH) {
        // A push with a code outside IsPushCode is dropped and the connection goes on.
        if (IsPushCode(h.code)) later.Set(SDeferred::PUSH, h.code, body, n);
    } else if (h.requestFlags & packet::RF_SESSION) {
        SPendingPacket* e = m_Pending.FindSequence(h.sequence);
        // The code of the request decides how the reply is treated, with the header's code used
        // when no session packet is pending under that number. An entry that belongs to a
        // transaction is left in the list.
        WORD asked = e && !e->m_pContext ? e->m_Code : h.code;
        if (e && !e->m_pContext) {
            m_Pending.Unlink(e);
            delete e;
        }
        if (!StatusReply(asked, h.sequence, body, n, later)) return FALSE;
    } else {
        // A reply whose request is no longer pending, for example because it aged out, is ignored
        // without ending the connection.
        SPendingPacket* e = m_Pending.FindSequence(h.sequence);
        if (e && e->m_pContext) {
            STransaction* t = e->m_pContext;
            m_Pending.Unlink(e);
            delete e;
            BOOL read = TRUE;
            if (t->m_pReader) {
                // The file is laid over the packet buffer without a copy, and a grow size of 0
                // keeps it from being enlarged. The reader must therefore take what it needs
                // before it returns.
                CMemFile file(const_cast<BYTE*>(body), n, 0);
                try {
                    read = t->m_pReader(&file, t);
                } catch (NetException&) {
                    read = FALSE;
                } catch (CException* x) {
                    x->Delete();
                    read = FALSE;
                }
            }
            // An error the reader has set itself is kept; only a status still at TX_OK is
            // replaced. The transaction is notified before the connection fails, so its owner
            // learns the outcome in either case.
            if (!read && t->GetStatus() == TX_OK) t->SetStatus(TX_UNREACHABLE);
            t->m_Sequence = 0xFFFFFFFF;
            t->Notify();
            if (!read) return Fail(FAIL_READER);
        }
    }
    if (more) {
        m_bKeepAliveNow = TRUE;
        SetEvent(m_hSend.Get());
    }
    return TRUE;
}

BOOL SServerSession::StatusReply(WORD code, DWORD, const BYTE* body, DWORD n, SDeferred& later) {
    // The server's answer can move the session from connecting to online, so the checks that may
    // refuse it come before that change.
    if (m_WantedStatus == STATUS_OFFLINE) return Fail(FAIL_STATUS_REPLY);
    packet::StatusReply r;
    if (!packet::DecodeStatusReply(body, n, &r)) return Fail(FAIL_STATUS_REPLY);
    m_ServerFlags = r.flags;
    BOOL login = m_State == SESSION_CONNECTING;
    if (login && (r.flags & packet::SF_KEY128_VALID)) {
        DWORD bit = (r.flags & packet::SF_KEY128) ? 1 : 0;
        // The stored key size differs from what the server reports: the new value is saved and
        // this connection is ended on purpose, with a stop reason that tells this case from an
        // ordinary failure.
        if (bit != m_SrvrKey128) {
            SetServerKey128(bit);
            m_StopReason = SESSION_STOP_KEY_CHANGED;
            return Fail(FAIL_STATUS_REPLY);
        }
    }
    if ((r.flags & packet::SF_ENHANCED_REQUIRED) && !(m_SessionFlags & kEnhancedFlag)) {
        m_StopReason = SESSION_STOP_NEED_128BIT;
        return Fail(FAIL_STATUS_REPLY);
    }
    if (login) {
        m_State = SESSION_ONLINE;
        // The server takes the session online only with the first tagged
        // packet after this answer: a keep-alive goes at once, not with
        // the first one due.
        m_bKeepAliveNow = TRUE;
    }
    // The decoder holds it to 10..300 s; a lowered floor lets shorter ones through.
    DWORD interval = r.rawInterval < packet::kMinKeepAlive
                         ? (r.rawInterval > m_KeepAliveFloor ? r.rawInterval : m_KeepAliveFloor)
                         : r.interval;
    // With a minimum of 10 s and a floor of 2 s, a raw value of 4 s gives 4 s and one of 1 s gives
    // 2 s. A login wakes the sender even when the interval is unchanged, since the immediate
    // keep-alive and any requests queued meanwhile can now go out.
    if (login || interval != m_KeepAliveInterval) {
        m_KeepAliveInterval = interval;
        SetEvent(m_hSend.Get());
    }
    HWND upgradeWnd = m_hUpgradeWnd;
    if (r.upgrade && upgradeWnd)
        SUpgradeNotice::Post(upgradeWnd, r.url.data(), r.url.size(), r.upgradeSize);
    // Bytes behind the login reply's fixed part are passed on as an ordinary status push: 40 bytes
    // with restOffset 30 leave 10 for the sink.
    if (login && n > r.restOffset)
        later.Set(SDeferred::PUSH, packet::CODE_PUSH_STATUS, body + r.restOffset, (DWORD)(n - r.restOffset));
    // Last, so that the window finds the state, the flags and the interval as the reply set them.
    if (code != packet::CODE_KEEPALIVE) Post(m_Config.hNotifyWnd, WM_SESSION_STATE, 0, 0);
    return TRUE;
}
