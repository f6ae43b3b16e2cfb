// The transports of a POP3 session: a TCP socket whose every wait has the
// call's time-out and watches the call's cancel flag, and Schannel TLS on
// top of it with the certificate checked by the program itself (chain to a
// trusted root, the server's DNS name).
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <security.h>
#include <schannel.h>

#include <string>
#include <vector>

#include "pop3_session.h"

namespace pigeonry {

// Nothing but whole waits of this length pass between two looks at the flag.
const DWORD kCancelSlice = 50;

class SocketTransport {
public:
    // Every wait ends after timeout ms, and the whole connection after
    // kCallBound of them: a server sending a byte now and then cannot hold
    // the call for long.
    SocketTransport(volatile LONG* cancelled, DWORD timeout)
        : m_Cancelled(cancelled), m_Timeout(timeout), m_Start(GetTickCount()) {}
    static const DWORD kCallBound = 3;
    ~SocketTransport();

    SessionResult Connect(const std::string& host, unsigned short port);
    // As IByteSource::Read.
    int RawRead(char* buffer, int max);
    SessionResult RawWrite(const char* data, size_t length);

private:
    // Waits until the socket is readable (or writable); a result on failure.
    SessionResult Wait(bool write);
    bool Cancelled() const { return m_Cancelled != NULL && *m_Cancelled != 0; }

    volatile LONG* m_Cancelled;
    DWORD m_Timeout;
    DWORD m_Start;
    SOCKET m_Socket = INVALID_SOCKET;
};

class TlsTransport {
public:
    TlsTransport(SocketTransport& socket, const std::string& host) : m_Socket(socket), m_Host(host) {}
    ~TlsTransport();

    SessionResult Handshake();
    int Read(char* buffer, int max);
    SessionResult Write(const char* data, size_t length);
    bool Active() const { return m_Active; }

private:
    SessionResult Receive();  // more raw bytes into m_In
    SessionResult VerifyServer();

    SocketTransport& m_Socket;
    std::string m_Host;
    CredHandle m_Cred = {};
    CtxtHandle m_Ctx = {};
    bool m_HaveCred = false, m_HaveCtx = false, m_Active = false;
    SecPkgContext_StreamSizes m_Sizes = {};
    std::vector<char> m_In;     // received, not yet deciphered
    std::string m_Plain;        // deciphered, not yet read
    size_t m_PlainPos = 0;
};

// The socket layer for the process: FALSE when Winsock does not start.
BOOL StartSockets();

}  // namespace pigeonry
