// How the client reaches its server: address, port (typed, or one of the
// well-known ports), and an optional SOCKS4, SOCKS5, HTTP or HTTPS proxy.
#pragma once

#include <afx.h>

enum ProxyType : DWORD { PROXY_SOCKS4 = 0, PROXY_SOCKS5 = 1, PROXY_HTTP = 2, PROXY_HTTPS = 3 };

class SConnectionSettings {
public:
    static const int kPortCount = 19;        // port indexes 1..19; 0 = the server port
    static const DWORD kDefaultServerPort = 7001;
    static const int kMaxPassword = 255;

    SConnectionSettings();
    SConnectionSettings(const SConnectionSettings& other) = default;

    // Reads the record; returns the proxy type as stored (a type outside
    // 0..3 is kept as SOCKS5).
    DWORD Load();
    // Writes the record; the proxy part only when the password could be protected.
    void Save();

    // The port to dial: the server port for index 0, else the list's entry.
    DWORD GetPort();
    DWORD* ServerPortRef() { return &m_ServerPort; }
    // Bit 0 a proxy is in use; bits 1..7 its type then.
    BYTE GetFlagsByte() const;
    BOOL IsProxyType(DWORD type) const;
    CString GetProxyAddress();
    DWORD GetProxyPort();
    CString GetProxyTypeName() const;

    SConnectionSettings& operator=(const SConnectionSettings& other);
    void AssignProxy(const SConnectionSettings& other);
    // The same way out: port index, firewall, proxy use and, with a proxy,
    // user, password, type and that type's address and port.
    BOOL IsEqual(const SConnectionSettings& other) const;

    static DWORD ListPort(int index);  // 0 outside 1..19

    CString m_ServerAddress;
    DWORD m_PortIndex;
    BOOL m_bUseProxy;
    CString m_Socks4Address;
    CString m_Socks5Address;
    CString m_HttpAddress;
    CString m_HttpsAddress;
    DWORD m_Socks4Port;
    DWORD m_Socks5Port;
    DWORD m_HttpPort;
    DWORD m_HttpsPort;
    CString m_ProxyUser;
    CString m_ProxyPassword;
    DWORD m_ProxyType;
    BOOL m_bUseFirewall;
    DWORD m_ServerPort;

private:
    void FixProxyType();
};
