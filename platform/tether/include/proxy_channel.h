// Channels through a SOCKS4, SOCKS5 or HTTP CONNECT proxy. Connect goes to
// the proxy and asks it for the target within the one time limit; then the
// channel is a plain TCP channel to the target. A refused request throws
// NET_PROXY_REFUSED, refused credentials NET_PROXY_AUTH, a target the proxy
// cannot reach NET_UNREACHABLE.
#pragma once

#include <string>

#include "net_channel.h"

class CSocksChannel : public STcpChannel {
public:
    // type 0: SOCKS4 (the user name goes as its user id), 1: SOCKS5 (user
    // and password when a user name is given).
    CSocksChannel(const NET_INFO& tag, int type, LPCSTR proxyHost, WORD proxyPort, LPCSTR user, LPCSTR password);
    ~CSocksChannel() override;
    void Connect(LPCSTR host, WORD port, DWORD ms = NET_DEFAULT_TIMEOUT) override;
    int GetType() const { return m_Type; }

private:
    void Socks4(LPCSTR host, WORD port, const NetDeadline& dl);
    void Socks5(LPCSTR host, WORD port, const NetDeadline& dl);

    int m_Type;
    std::string m_ProxyHost;
    WORD m_ProxyPort;
    std::string m_User;
    std::string m_Password;
};

class SHttpChannel : public STcpChannel {
public:
    SHttpChannel(const NET_INFO& tag, LPCSTR proxyHost, WORD proxyPort, LPCSTR user, LPCSTR password);
    ~SHttpChannel() override;
    void Connect(LPCSTR host, WORD port, DWORD ms = NET_DEFAULT_TIMEOUT) override;

private:
    std::string m_ProxyHost;
    WORD m_ProxyPort;
    std::string m_User;
    std::string m_Password;
};
