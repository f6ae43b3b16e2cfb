#include "pop3_session.h"

#include <algorithm>
#include <cstring>

#include "ntlm.h"

namespace pigeonry {

namespace {
SessionResult FromStatus(Pop3Status s) {
    switch (s) {
    case POP3_OK: return SESSION_OK;
    case POP3_TIMEOUT: return SESSION_TIMEOUT;
    case POP3_CANCELLED: return SESSION_CANCELLED;
    case POP3_IO: return SESSION_NO_CONNECTION;
    default: return SESSION_PROTOCOL;  // -ERR where +OK is due, closed, malformed
    }
}

void Wipe(std::string& s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

class Session {
public:
    Session(ITransport& t, INtlmHost& host, const SessionParams& p) : m_T(t), m_Host(host), m_P(p), m_Reader(t) {}

    SessionResult Logon(std::string& replyText);
    SessionResult Check(SessionOutput& out);
    void Quit();

private:
    SessionResult Send(const std::string& line) { return m_T.Write(line.data(), line.size()); }
    SessionResult Command(const std::string& line, Pop3Reply& reply) {
        SessionResult r = Send(line + "\r\n");
        if (r != SESSION_OK) return r;
        return FromStatus(ReadStatus(m_Reader, reply));
    }
    SessionResult Capabilities(Pop3Capabilities& caps);
    SessionResult Plain(std::string& replyText);
    SessionResult Ntlm(std::string& replyText);

    ITransport& m_T;
    INtlmHost& m_Host;
    const SessionParams& m_P;
    LineReader m_Reader;
};

SessionResult Session::Capabilities(Pop3Capabilities& caps) {
    Pop3Reply reply;
    SessionResult r = Command("CAPA", reply);
    if (r != SESSION_OK) return r;
    caps = Pop3Capabilities();
    if (!reply.ok) return SESSION_OK;  // an old server: none announced
    std::vector<std::string> lines;
    r = FromStatus(ReadMultiLines(m_Reader, lines, 16384, 200));
    if (r == SESSION_OK) caps = ParseCapabilities(lines);
    return r;
}

SessionResult Session::Logon(std::string& replyText) {
    Pop3Reply greeting;
    SessionResult r = FromStatus(ReadStatus(m_Reader, greeting));
    if (r != SESSION_OK) return r;
    if (!greeting.ok) return SESSION_PROTOCOL;
    replyText = greeting.text;
    Pop3Capabilities caps;
    if ((r = Capabilities(caps)) != SESSION_OK) return r;
    if (!m_P.implicitTls) {
        if (caps.stls) {
            Pop3Reply reply;
            if ((r = Command("STLS", reply)) != SESSION_OK) return r;
            if (!reply.ok) return SESSION_TLS_FAILED;
            // Bytes sent before the handshake would pass as protected.
            if (m_Reader.Pending() != 0) return SESSION_PROTOCOL;
            if ((r = m_T.StartTls()) != SESSION_OK) return r;
            if ((r = Capabilities(caps)) != SESSION_OK) return r;
        } else if (!m_P.allowPlain) {
            return SESSION_PLAIN_REFUSED;
        }
    }
    return m_P.spa ? Ntlm(replyText) : Plain(replyText);
}

SessionResult Session::Plain(std::string& replyText) {
    Pop3Reply reply;
    SessionResult r = Command("USER " + m_P.login, reply);
    if (r != SESSION_OK) return r;
    if (!reply.ok) return SESSION_AUTH_REFUSED;
    std::string line = "PASS " + m_P.password + "\r\n";
    r = Send(line);
    Wipe(line);
    if (r != SESSION_OK) return r;
    if ((r = FromStatus(ReadStatus(m_Reader, reply))) != SESSION_OK) return r;
    if (!reply.ok) {
        replyText = reply.text;
        return SESSION_AUTH_REFUSED;
    }
    replyText += " " + reply.text;
    return SESSION_OK;
}

SessionResult Session::Ntlm(std::string& replyText) {
    SessionResult r = Send("AUTH NTLM\r\n");
    if (r != SESSION_OK) return r;
    std::string line, data;
    auto readContinuation = [&](Pop3Reply& refusal) -> SessionResult {
        SessionResult rr = FromStatus(m_Reader.ReadLine(line));
        if (rr != SESSION_OK) return rr;
        if (ParseContinuation(line, data)) return SESSION_OK;
        if (ParseStatusLine(line, refusal) == POP3_OK && !refusal.ok) return SESSION_AUTH_REFUSED;
        return SESSION_PROTOCOL;
    };
    Pop3Reply refusal;
    if ((r = readContinuation(refusal)) != SESSION_OK) return r;
    Bytes negotiate = NtlmNegotiate();
    if ((r = Send(Base64Encode(negotiate.data(), negotiate.size()) + "\r\n")) != SESSION_OK) return r;
    if ((r = readContinuation(refusal)) != SESSION_OK) return r;
    std::vector<uint8_t> raw;
    NtlmChallenge challenge;
    if (!Base64Decode(data, raw, kMaxNtlmMessage) || !NtlmParseChallenge(raw.data(), raw.size(), challenge)) {
        Send("*\r\n");  // ends the exchange
        return SESSION_PROTOCOL;
    }
    uint8_t nonce[8];
    m_Host.Nonce(nonce);
    std::u16string password = m_Host.Wide(m_P.password);
    Bytes auth;
    bool built = NtlmAuthenticate(challenge, m_Host.Wide(m_P.login), m_Host.Wide(m_P.domain), password,
                                  m_Host.Workstation(), nonce, m_Host.FileTimeNow(), auth);
    std::fill(password.begin(), password.end(), u'\0');
    if (!built) return SESSION_NO_MEMORY;
    if ((r = Send(Base64Encode(auth.data(), auth.size()) + "\r\n")) != SESSION_OK) return r;
    Pop3Reply reply;
    if ((r = FromStatus(ReadStatus(m_Reader, reply))) != SESSION_OK) return r;
    if (!reply.ok) {
        replyText = reply.text;
        return SESSION_AUTH_REFUSED;
    }
    replyText += " " + reply.text;
    return SESSION_OK;
}

SessionResult Session::Check(SessionOutput& out) {
    Pop3Reply reply;
    SessionResult r = Command("STAT", reply);
    if (r != SESSION_OK) return r;
    uint32_t count = 0, size = 0;
    if (!reply.ok || !ParseStat(reply.text, count, size, kMaxMessages)) return SESSION_PROTOCOL;
    if ((r = Command("UIDL", reply)) != SESSION_OK) return r;
    if (!reply.ok) return SESSION_PROTOCOL;  // without UIDs nothing tells new from old
    std::vector<std::string> lines;
    r = FromStatus(ReadMultiLines(m_Reader, lines, (size_t)count * 84 + 16, count));
    if (r != SESSION_OK) return r;
    std::vector<UidEntry> uids;
    if (!ParseUidlLines(lines, count, uids)) return SESSION_PROTOCOL;
    lines.clear();

    std::vector<uint32_t> fresh;  // message numbers, newest (highest) first
    out.nowSeen.clear();
    out.nowSeen.reserve(uids.size());
    for (auto it = uids.rbegin(); it != uids.rend(); ++it) {
        uint64_t h = UidHash(it->uid);
        out.nowSeen.push_back(h);
        if (m_P.seenKnown && !std::binary_search(m_P.seen, m_P.seen + m_P.seenCount, h)) fresh.push_back(it->number);
    }
    std::sort(out.nowSeen.begin(), out.nowSeen.end());
    out.nowSeen.erase(std::unique(out.nowSeen.begin(), out.nowSeen.end()), out.nowSeen.end());
    out.newCount = (uint32_t)fresh.size();
    if (fresh.size() > kMaxNewHeaders) fresh.resize(kMaxNewHeaders);
    for (uint32_t number : fresh) {
        if ((r = Command("TOP " + std::to_string(number) + " 0", reply)) != SESSION_OK) return r;
        if (!reply.ok) continue;  // deleted meanwhile by another client
        std::string block;
        // One mail with an outsized header must not stop every later check:
        // it is cut, and only a reply past the read bound is an error.
        r = FromStatus(ReadMultiLineKept(m_Reader, block, kMaxHeaderBlock, kMaxHeaderRead, 65536));
        if (r != SESSION_OK) return r;
        out.headers.push_back(std::move(block));
    }
    return SESSION_OK;
}

void Session::Quit() {
    Pop3Reply reply;
    Command("QUIT", reply);
}
}  // namespace

SessionResult RunTest(ITransport& transport, INtlmHost& host, const SessionParams& params, SessionOutput& out) {
    Session s(transport, host, params);
    SessionResult r = s.Logon(out.reply);
    if (r == SESSION_OK || r == SESSION_AUTH_REFUSED || r == SESSION_PLAIN_REFUSED) s.Quit();
    return r;
}

SessionResult RunCheck(ITransport& transport, INtlmHost& host, const SessionParams& params, SessionOutput& out) {
    Session s(transport, host, params);
    std::string greeting;
    SessionResult r = s.Logon(greeting);
    if (r == SESSION_OK) r = s.Check(out);
    if (r == SESSION_OK || r == SESSION_AUTH_REFUSED || r == SESSION_PLAIN_REFUSED) s.Quit();
    if (r != SESSION_OK) {
        out.headers.clear();
        out.nowSeen.clear();
    }
    return r;
}

}  // namespace pigeonry
