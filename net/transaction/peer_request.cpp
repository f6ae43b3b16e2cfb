/*
 * Runs the offer and answer exchange of a peer session from both sides. Outgoing work connects,
 * sends the offer and blocks on a worker until the answer comes; incoming work reads the offer on
 * the caller's thread, and Answer later sends the reply from a worker. m_bAnswered is shared by
 * the automatic and the user's answer, so one offer gets one reply.
 */
#include "transaction/peer_request.h"

#include <net_stream.h>

#include "directory/contact_constants.h"

namespace {
// The channel's time-out for the reads of one step, its own again afterwards.
class SReadTimeout {
public:
    SReadTimeout(SNetChannel* channel, DWORD ms) : m_pChannel(channel), m_Before(channel->GetTimeout()) {
        channel->SetTimeout(ms);
    }
    // Runs also when a read throws, so the channel gets its own time-out back.
    ~SReadTimeout() { m_pChannel->SetTimeout(m_Before); }
    SReadTimeout(const SReadTimeout&) = delete;
    SReadTimeout& operator=(const SReadTimeout&) = delete;

private:
    SNetChannel* m_pChannel;
    DWORD m_Before;
};
}  // namespace

SPeerRequest::SPeerRequest(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid, HWND owner,
                           DWORD extra)
    : SEventRequest(channel, sendKey, receiveKey, uid, owner, extra), m_Answer(0), m_bAnswered(0) {
    for (DWORD& e : m_MethodEnable) e = 0;
}

SPeerRequest::SPeerRequest(DWORD uid, LPCSTR text, HWND owner)
    : SEventRequest(uid, text, owner), m_Answer(0), m_bAnswered(0) {
    for (DWORD& e : m_MethodEnable) e = 0;
}

BOOL SPeerRequest::PassesMethodEnables(WORD code) {
    return code == REQ_FILE_TRANSFER || code == REQ_VOICE_CHAT || code == REQ_MULTIMEDIA_CHAT;
}

void SPeerRequest::Run() {
    if (!m_bOutgoing) {
        ExecuteGuarded();
        PostCompletion((LPARAM)this);
        return;
    }
    // Without a worker nobody else would report, so the completion is posted here.
    if (!StartWorker(OutgoingWorker)) PostCompletion(0);
}

void SPeerRequest::OutgoingWorker(STransaction* self) {
    SPeerRequest* r = static_cast<SPeerRequest*>(self);
    const DWORD* enable = PassesMethodEnables(r->GetCode()) ? r->m_MethodEnable : NULL;
    if (r->ConnectPeer(TRUE, enable)) r->ExecuteGuarded();
    // m_Answer is still 0 when the connection failed.
    r->PostCompletion((LPARAM)r->m_Answer);
}

void SPeerRequest::Execute() {
    if (m_pChannel == NULL) {
        m_Status = TX_BROKEN;
        return;
    }
    RC4Stream s(m_pChannel, m_pSendKey, m_pReceiveKey);
    if (m_bOutgoing) {
        s << (WORD)GetCode() << m_strText << (DWORD)m_Time;
        // The answer waits for a person, but not for ever.
        SReadTimeout wait(m_pChannel, kAnswerWaitTimeout);
        s >> m_Answer;
        return;
    }
    // The offer is read within a bound even on a channel without a time-out.
    {
        DWORD own = m_pChannel->GetTimeout();
        // A channel limit of 10000 ms stays, while 60000 or none becomes 30000.
        SReadTimeout bound(m_pChannel, own == NET_NO_TIMEOUT || own > kOfferReadTimeout ? kOfferReadTimeout : own);
        s >> m_strText >> m_Time;
    }
    if (m_Extra & EVENT_AUTO_ACCEPT) {
        // Claimed before the write, so a later Answer returns FALSE.
        InterlockedExchange(&m_bAnswered, 1);
        m_Answer = 1;
        s << (DWORD)1;
    }
}

void SPeerRequest::SendAnswer() {
    if (m_pChannel == NULL) {
        m_Status = TX_BROKEN;
        return;
    }
    RC4Stream s(m_pChannel, m_pSendKey, m_pReceiveKey);
    DWORD a = m_Answer;
    // Low byte first: an answer of 1 goes out as 1, 0, 0, 0.
    BYTE bytes[4] = {BYTE(a), BYTE(a >> 8), BYTE(a >> 16), BYTE(a >> 24)};
    s.Write(bytes, 4, kAnswerTimeout);
}

BOOL SPeerRequest::Answer(DWORD answer) {
    // One answer per offer: a second one would be read as session data.
    if (InterlockedExchange(&m_bAnswered, 1) != 0) return FALSE;
    // Stored before the worker starts, because SendAnswer reads it there.
    m_Answer = answer;
    if (!StartWorker(AnswerWorker)) PostCompletion(0);
    return TRUE;
}

void SPeerRequest::AnswerWorker(STransaction* self) {
    SPeerRequest* r = static_cast<SPeerRequest*>(self);
    try {
        r->SendAnswer();
    } catch (NetException& e) {
        r->SetStatusFrom(e);
    } catch (...) {
        // Nothing may escape here, or the completion below would not be posted.
        r->m_Status = r->m_bCancelled ? TX_CANCELLED : TX_EXCEPTION;
    }
    r->PostCompletion(0);
}
