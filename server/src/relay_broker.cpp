#include "relay_broker.h"

#include <afx.h>
#include <scoped_handle.h>
#include <sigilon_core.h>
#include <tether.h>

#include <string.h>

#include <chrono>
#include <vector>

#include "event_log.h"
#include "request_results.h"

// The first leg's thread waits here; the second leg hands its channel over
// and wakes it, and the first leg's thread runs the pipe.
struct SRelayBroker::SWaitingLeg {
    STcpChannel* partner = NULL;
    HANDLE paired = NULL;
};

namespace {
uint64_t NowMs() {
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

SRelayBroker::SRelayBroker(const relay::Limits& limits, size_t maxPipes)
    : m_Tokens(limits), m_MaxPipes(maxPipes), m_Pipes(0) {}

size_t SRelayBroker::OpenPipes() {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Pipes;
}

size_t SRelayBroker::PendingTokens() {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Tokens.Pending();
}

WORD SRelayBroker::Issue(DWORD asker, DWORD peer, WORD service, BYTE token[relay::kTokenSize]) {
    BYTE fresh[relay::kTokenSize];
    sig::random_bytes(fresh, sizeof fresh);
    bool ok;
    {
        std::lock_guard<std::mutex> g(m_Lock);
        ok = m_Tokens.Issue(asker, peer, service, fresh, NowMs());
    }
    static const BYTE kNone[relay::kTokenSize] = {};
    memcpy(token, ok ? fresh : kNone, relay::kTokenSize);
    sig::wipe(fresh, sizeof fresh);
    return ok ? RESULT_OK : RESULT_BUSY;
}

bool SRelayBroker::Answer(STcpChannel* channel, WORD result) {
    BYTE word[2] = {BYTE(result & 0xFF), BYTE(result >> 8)};
    try {
        channel->Write(word, 2, kAnswerTimeout);
        return true;
    } catch (NetException&) {
        return false;
    }
}

void SRelayBroker::ServeLeg(STcpChannel* channel) {
    BYTE bytes[relay::kLegSize];
    memcpy(bytes, relay::kLegMagic, 4);
    try {
        channel->Read(bytes + 4, (DWORD)(relay::kLegSize - 4), kLegReadTimeout);
    } catch (NetException&) {
        LogEvent("relay leg: the 30 bytes did not come in time");
        delete channel;
        return;
    }
    relay::Leg leg;
    bool decoded = relay::DecodeLeg(bytes, sizeof bytes, &leg);
    sig::wipe(bytes, sizeof bytes);
    if (!decoded) {
        delete channel;
        return;
    }

    SWaitingLeg me;
    me.paired = CreateEventA(NULL, TRUE, FALSE, NULL);
    ScopedHandle pairedEvent(me.paired);  // closed on every way out
    void* partner = NULL;
    uint64_t deadline = 0;
    relay::JoinResult joined = relay::JOIN_REFUSED;
    WORD result = RESULT_REFUSED;
    {
        std::lock_guard<std::mutex> g(m_Lock);
        if (!me.paired || m_Pipes >= m_MaxPipes) {
            result = RESULT_BUSY;
        } else {
            joined = m_Tokens.Join(leg, NowMs(), &me, &partner, &deadline);
            if (joined == relay::JOIN_PAIRED) ++m_Pipes;
            if (joined != relay::JOIN_REFUSED) result = RESULT_OK;
        }
    }
    LogEvent("relay leg %lu to %lu service %u result %u", (unsigned long)leg.own, (unsigned long)leg.peer,
             leg.service, result);
    sig::wipe(leg.token, sizeof leg.token);

    if (joined == relay::JOIN_REFUSED) {
        Answer(channel, result);
        delete channel;
        return;
    }
    if (joined == relay::JOIN_PAIRED) {
        // Answered before the hand-over, so that the answer comes before any piped byte.
        Answer(channel, RESULT_OK);
        SWaitingLeg* first = static_cast<SWaitingLeg*>(partner);
        first->partner = channel;
        SetEvent(first->paired);   // first may be gone after this
        return;
    }

    // The first leg: answered at once, then it waits for the other side.
    Answer(channel, RESULT_OK);
    uint64_t now = NowMs();
    DWORD wait = deadline > now ? (DWORD)(deadline - now) : 0;
    if (WaitForSingleObject(me.paired, wait) != WAIT_OBJECT_0) {
        bool gaveUp;
        {
            std::lock_guard<std::mutex> g(m_Lock);
            gaveUp = m_Tokens.Withdraw(&me);
        }
        if (gaveUp) {
            LogEvent("relay leg %lu to %lu: the partner did not come in time", (unsigned long)leg.own,
                     (unsigned long)leg.peer);
            delete channel;
            return;
        }
        // The partner took this leg at the last moment: its hand-over follows at once.
        WaitForSingleObject(me.paired, INFINITE);
    }
    Pipe(channel, me.partner, leg);
    delete channel;
    delete me.partner;
    std::lock_guard<std::mutex> g(m_Lock);
    --m_Pipes;
}

bool SRelayBroker::Pass(STcpChannel* from, STcpChannel* to, std::vector<BYTE>& buffer, unsigned long long& count,
                        unsigned long long before) {
    DWORD n = from->ReadSome(buffer.data(), (DWORD)buffer.size(), kPipeWriteTimeout);
    const unsigned long long cut = m_CutAfter;
    if (cut != 0 && before + n >= cut && InterlockedExchange(&m_CutUsed, 1) == 0) {
        const DWORD keep = DWORD(cut - before);
        if (keep > 0) to->Write(buffer.data(), keep, kPipeWriteTimeout);
        count += keep;
        LogEvent("relay pipe cut after %llu bytes", cut);
        return false;
    }
    to->Write(buffer.data(), n, kPipeWriteTimeout);
    count += n;
    return true;
}

void SRelayBroker::Pipe(STcpChannel* a, STcpChannel* b, const relay::Leg& leg) {
    LogEvent("relay pipe %lu and %lu open", (unsigned long)leg.own, (unsigned long)leg.peer);
    std::vector<BYTE> buffer(16384);
    unsigned long long fromA = 0, fromB = 0;
    try {
        for (;;) {
            int ready = SIpChannel::Select(a, b, kPipeIdleLimit);
            if ((ready == -1 || ready == -3) && !Pass(a, b, buffer, fromA, fromA + fromB)) break;
            if ((ready == -2 || ready == -3) && !Pass(b, a, buffer, fromB, fromA + fromB)) break;
        }
    } catch (NetException&) {
    }
    LogEvent("relay pipe %lu and %lu closed after %llu and %llu bytes", (unsigned long)leg.own,
             (unsigned long)leg.peer, fromA, fromB);
}
