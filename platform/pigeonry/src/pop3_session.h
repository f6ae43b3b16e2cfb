// One POP3 session from the greeting to QUIT over a transport that can turn
// into TLS: the capability check, STLS or refusing plain text, USER/PASS or
// AUTH NTLM, and for a check the UIDL list against the UIDs seen before and
// the headers of what is new (TOP n 0, newest first). Plain code without
// Win32; the transports and the library's entry points are Win32.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pop3_reply.h"

namespace pigeonry {

enum SessionResult {
    SESSION_OK = 0,
    SESSION_NO_CONNECTION,
    SESSION_TLS_FAILED,
    SESSION_CERT_REFUSED,
    SESSION_PLAIN_REFUSED,   // no TLS offered and plain text not allowed
    SESSION_AUTH_REFUSED,
    SESSION_PROTOCOL,
    SESSION_TIMEOUT,
    SESSION_CANCELLED,
    SESSION_NET_DOWN,
    SESSION_NO_MEMORY,
};

class ITransport : public IByteSource {
public:
    virtual SessionResult Write(const char* data, size_t length) = 0;
    // Turns the connection into TLS with the server's name checked.
    virtual SessionResult StartTls() = 0;
};

// What NTLM needs from the host: the texts in UTF-16, the time and a nonce.
class INtlmHost {
public:
    virtual ~INtlmHost() {}
    virtual std::u16string Wide(const std::string& text) = 0;
    virtual std::u16string Workstation() = 0;
    virtual uint64_t FileTimeNow() = 0;
    virtual void Nonce(uint8_t out[8]) = 0;
};

struct SessionParams {
    std::string login, password, domain;
    bool spa = false;
    bool implicitTls = false;   // TLS was started before the greeting
    bool allowPlain = false;
    // A check: the hashes of the UIDs reported before (sorted); known false
    // for an account never checked, whose box is then taken as seen.
    const uint64_t* seen = nullptr;
    size_t seenCount = 0;
    bool seenKnown = false;
};

const size_t kMaxNewHeaders = 100;
const size_t kMaxHeaderBlock = 65536;   // kept of one mail's header
const size_t kMaxHeaderRead = 1 << 20;  // read of it at most
const uint32_t kMaxMessages = 200000;

struct SessionOutput {
    std::string reply;                 // a test: what the server said, for the user
    std::vector<std::string> headers;  // new mails, newest first
    std::vector<uint64_t> nowSeen;     // sorted hashes of every UID on the server now
    uint32_t newCount = 0;             // new mails found, before the bound
};

SessionResult RunTest(ITransport& transport, INtlmHost& host, const SessionParams& params, SessionOutput& out);
SessionResult RunCheck(ITransport& transport, INtlmHost& host, const SessionParams& params, SessionOutput& out);

}  // namespace pigeonry
