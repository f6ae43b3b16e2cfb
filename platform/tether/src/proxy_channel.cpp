// Proxy negotiation over the TCP connection to the proxy.
#include "proxy_channel.h"
#include "proxy_codec.h"

#include <vector>

bool tether_resolve(LPCSTR host, WORD port, sockaddr_in* out, DWORD ms, const std::atomic<bool>* cancelled);

namespace {

void wipe(std::string& s) {
    volatile char* p = &s[0];
    for (size_t i = 0; i < s.size(); i++) p[i] = 0;
    s.clear();
}

void check(tether::proxy::Reply r) {
    using tether::proxy::Reply;
    switch (r) {
    case Reply::ok: return;
    case Reply::auth_failed: throw NetException(NET_PROXY_AUTH);
    case Reply::unreachable: throw NetException(NET_UNREACHABLE);
    case Reply::refused:
    case Reply::malformed: throw NetException(NET_PROXY_REFUSED);
    }
}

}  // namespace

CSocksChannel::CSocksChannel(const NET_INFO& tag, int type, LPCSTR proxyHost, WORD proxyPort, LPCSTR user,
                             LPCSTR password)
    : STcpChannel(tag, 0, INADDR_ANY, 1), m_Type(type == 0 ? 0 : 1), m_ProxyHost(proxyHost ? proxyHost : ""),
      m_ProxyPort(proxyPort), m_User(user ? user : ""), m_Password(password ? password : "") {
    SetTypeField(m_Type == 0 ? NET_TYPE_SOCKS4 : NET_TYPE_SOCKS5);
}

CSocksChannel::~CSocksChannel() { wipe(m_Password); }

void CSocksChannel::Connect(LPCSTR host, WORD port, DWORD ms) {
    NetDeadline dl(Effective(ms));
    ConnectDirect(m_ProxyHost.c_str(), m_ProxyPort, dl);
    SetStateField(NET_STATE_CONNECTING);
    try {
        if (m_Type == 0) Socks4(host, port, dl);
        else Socks5(host, port, dl);
    } catch (...) {
        Close();
        throw;
    }
    SetStateField(NET_STATE_CONNECTED);
}

void CSocksChannel::Socks4(LPCSTR host, WORD port, const NetDeadline& dl) {
    // SOCKS4 carries an address only: the name is looked up here.
    sockaddr_in target;
    if (!tether_resolve(host, port, &target, dl.Left(), &m_bCancelled)) throw NetException(NET_UNREACHABLE);
    std::vector<uint8_t> req;
    if (!tether::proxy::socks4_request(target.sin_addr.s_addr, port, m_User, req))
        throw NetException(NET_PROXY_AUTH);
    STcpChannel::Write(req.data(), DWORD(req.size()), dl.Left());
    uint8_t rep[tether::proxy::kSocks4ReplyLen];
    STcpChannel::Read(rep, sizeof rep, dl.Left());
    check(tether::proxy::socks4_reply(rep));
}

void CSocksChannel::Socks5(LPCSTR host, WORD port, const NetDeadline& dl) {
    using namespace tether::proxy;
    bool offer = !m_User.empty();
    std::vector<uint8_t> msg = socks5_greeting(offer);
    STcpChannel::Write(msg.data(), DWORD(msg.size()), dl.Left());
    uint8_t choice[kSocks5ChoiceLen];
    STcpChannel::Read(choice, sizeof choice, dl.Left());
    bool usePassword = false;
    check(socks5_choice(choice, offer, &usePassword));
    if (usePassword) {
        if (!socks5_userpass(m_User, m_Password, msg)) throw NetException(NET_PROXY_AUTH);
        STcpChannel::Write(msg.data(), DWORD(msg.size()), dl.Left());
        for (auto& b : msg) b = 0;
        uint8_t rep[kSocks5AuthReplyLen];
        STcpChannel::Read(rep, sizeof rep, dl.Left());
        check(socks5_auth_reply(rep));
    }
    if (!socks5_connect(host ? host : "", port, msg)) throw NetException(NET_UNREACHABLE);
    STcpChannel::Write(msg.data(), DWORD(msg.size()), dl.Left());
    uint8_t head[kSocks5ReplyHead];
    STcpChannel::Read(head, sizeof head, dl.Left());
    size_t rest = 0;
    Reply r = socks5_reply(head, &rest);
    // A refusal may come without the rest: do not wait for it.
    check(r);
    // The bound address that follows: at most 255 + 2 bytes, read and dropped.
    uint8_t tail[260];
    if (rest) STcpChannel::Read(tail, DWORD(rest), dl.Left());
}

SHttpChannel::SHttpChannel(const NET_INFO& tag, LPCSTR proxyHost, WORD proxyPort, LPCSTR user, LPCSTR password)
    : STcpChannel(tag, 0, INADDR_ANY, 1), m_ProxyHost(proxyHost ? proxyHost : ""), m_ProxyPort(proxyPort),
      m_User(user ? user : ""), m_Password(password ? password : "") {
    SetTypeField(NET_TYPE_HTTP);
}

SHttpChannel::~SHttpChannel() { wipe(m_Password); }

void SHttpChannel::Connect(LPCSTR host, WORD port, DWORD ms) {
    NetDeadline dl(Effective(ms));
    std::string req;
    if (!tether::proxy::http_connect_request(host ? host : "", port, m_User, m_Password, req)) {
        // A user name with a colon or a line break cannot be sent.
        throw NetException(m_User.find(':') != std::string::npos ? NET_PROXY_AUTH : NET_UNREACHABLE);
    }
    ConnectDirect(m_ProxyHost.c_str(), m_ProxyPort, dl);
    SetStateField(NET_STATE_CONNECTING);
    try {
        STcpChannel::Write(req.data(), DWORD(req.size()), dl.Left());
        wipe(req);
        tether::proxy::HttpReplyReader reader;
        // One byte at a time: the tunnel's first bytes may follow the blank line at once.
        while (!reader.done() && !reader.failed()) {
            char c;
            STcpChannel::Read(&c, 1, dl.Left());
            reader.feed(c);
        }
        check(reader.result());
    } catch (...) {
        wipe(req);
        Close();
        throw;
    }
    SetStateField(NET_STATE_CONNECTED);
}
