// Peer sessions that are offered, answered by the receiver and then run
// (chat, file transfer, voice chat, voice message, multimedia chat).
//
// The offer: the connecting side writes its request code, the offer text
// and its time, and waits for the answer; the receiving side reads text
// and time and answers later (Answer), or at once when the manager's
// policy accepts automatically. The manager gives EVENT_AUTO_ACCEPT in
// extra only after the ignore list let the sender through: a blocked
// sender is never answered.
#pragma once

#include "transaction/event_request.h"

class SPeerRequest : public SEventRequest {
public:
    static constexpr DWORD kAnswerTimeout = 5000;
    static constexpr DWORD kOfferReadTimeout = 30000;
    // How long an offer waits for the other user's decision.
    static constexpr DWORD kAnswerWaitTimeout = 600000;

    SPeerRequest(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid, HWND owner, DWORD extra);
    SPeerRequest(DWORD uid, LPCSTR text, HWND owner);

    // Incoming: reads the offer on the calling thread and posts (status,
    // this). Outgoing: a worker races to the peer, makes the offer and
    // posts (status, the answer).
    void Run() override;
    // The offer exchange on the open channel.
    void Execute() override;
    // Writes the answer (4 bytes) on the channel.
    virtual void SendAnswer();

    // The user's answer: a worker sends it and posts (status, 0). FALSE
    // when an answer was already given (then nothing is sent again).
    BOOL Answer(DWORD answer);

    // The methods enabled for this session, for the codes that pass them.
    static BOOL PassesMethodEnables(WORD code);

    DWORD m_Answer;
    DWORD m_MethodEnable[4];   // methods 1, 2, 4, 8; non-zero allows

private:
    static void OutgoingWorker(STransaction* self);
    static void AnswerWorker(STransaction* self);

    volatile LONG m_bAnswered;   // the answer went out (or is on its way)
};
