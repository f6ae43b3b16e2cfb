// The stand-in's relay: issues tokens for code 61, takes the two legs that
// come in with a token (first word "WZRK"), answers each, and pipes bytes
// between them until either side closes. The bytes are the peers' own
// (their handshake and records run inside); the relay never reads them.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <mutex>
#include <vector>

#include "relay_tokens.h"

class STcpChannel;

class SRelayBroker {
public:
    static const DWORD kLegReadTimeout = 10000;   // the rest of the 30 bytes
    static const DWORD kAnswerTimeout = 10000;
    static const DWORD kPipeIdleLimit = 3600000;  // an hour without a byte: both peers are gone
    static const DWORD kPipeWriteTimeout = 60000;

    SRelayBroker(const relay::Limits& limits, size_t maxPipes);

    // A token for asker to reach peer through service: RESULT_OK with the
    // token, else a result and 16 zero bytes.
    WORD Issue(DWORD asker, DWORD peer, WORD service, BYTE token[relay::kTokenSize]);
    // A connection whose first four bytes were the relay's word; owns it.
    // Returns when the leg was refused, its partner did not come in time,
    // or the pipe ended.
    void ServeLeg(STcpChannel* channel);

    // The first pipe to carry bytes (both directions) is closed right
    // after them, once; 0 cuts nothing.
    void SetCutAfter(unsigned long long bytes) { m_CutAfter = bytes; }

    size_t OpenPipes();
    size_t PendingTokens();

private:
    struct SWaitingLeg;
    void Pipe(STcpChannel* a, STcpChannel* b, const relay::Leg& leg);
    // Moves what from has to to; FALSE when the cut came with it.
    bool Pass(STcpChannel* from, STcpChannel* to, std::vector<BYTE>& buffer, unsigned long long& count,
              unsigned long long before);
    unsigned long long m_CutAfter = 0;
    volatile LONG m_CutUsed = 0;
    static bool Answer(STcpChannel* channel, WORD result);

    std::mutex m_Lock;
    relay::TokenTable m_Tokens;
    size_t m_MaxPipes;
    size_t m_Pipes;
};
