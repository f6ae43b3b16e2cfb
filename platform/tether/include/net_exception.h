// The exception of channels and streams; the system throws it too.
// Thrown by value, caught by reference: catch (NetException& e) { e.GetCode(); }
#pragma once

enum NetErrorCode {
    NET_CANCELLED = 1,        // Cancel was called on the channel
    NET_BROKEN = 2,           // closed, reset, or a record that failed its check
    NET_UNREACHABLE = 3,      // no such host, refused, or the target unreachable through a proxy
    NET_TIMEOUT = 4,
    NET_PROXY_REFUSED = 5,    // the proxy would not make the connection
    NET_PROXY_AUTH = 6,       // the proxy refused the user name or password
    NET_BAD_DATA = 7,         // an item out of its bounds (a text too long, no terminator)
};

class NetException {
public:
    explicit NetException(int code) : m_Code(code) {}
    int GetCode() const { return m_Code; }
    int m_Code;
};
