// Requests of any code with a body given as bytes, through a client's own
// server session, and the reply as bytes; relay legs as a client opens
// them; the records a status list carries.
#pragma once

#include "session_fixture.h"

#include <memory>

#include <quarry_records.h>

#include "relay_leg.h"

struct RawReply {
    bool done = false;      // the completion came
    DWORD status = 0xFFFFFFFF;
    bool replied = false;   // the reader ran
    std::vector<BYTE> bytes;
    // The u16 result at the start; -1 when the reply is shorter.
    int Result() const { return bytes.size() >= 2 ? bytes[0] | bytes[1] << 8 : -1; }
};

// Sends code with body (and extra request flags) and waits for its completion.
RawReply Ask(SServerSession& session, WORD code, const std::vector<BYTE>& body, WORD flags = 0, DWORD ms = 15000);

std::vector<BYTE> CallbackBody(DWORD peer, WORD port);
std::vector<BYTE> RelayBody(DWORD peer, WORD service);
std::vector<BYTE> DetailsBody(DWORD asked);
std::vector<BYTE> RemoveBody(const std::vector<DWORD>& uids);

// The nth push (or relayed stream) of code that the sink got, waiting for it.
bool WaitForCode(TestSink& sink, WORD code, DWORD ms, std::vector<BYTE>* body = NULL, size_t nth = 0);
size_t CountCode(TestSink& sink, WORD code);

// Every record of a status list, read with the client's own record code;
// false unless the body is exactly the list.
// The latest record of uid in the sink's status pushes.
bool LatestRecord(TestSink& sink, DWORD uid, DynamicUserInfo* out);

// A relay leg at the stand-in: connected, the 30 bytes written.
struct Leg {
    std::unique_ptr<STcpChannel> channel;
    // The u16 answer; -1 when the connection ended first.
    int ReadResult(DWORD ms = 10000);
    // True when the stand-in closes the connection within ms (nothing else arrives).
    bool ClosedWithin(DWORD ms);
};
std::unique_ptr<Leg> OpenLeg(WORD port, const relay::Leg& leg);
relay::Leg MakeLeg(DWORD own, DWORD peer, WORD service, const BYTE* token);
