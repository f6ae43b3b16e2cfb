// TCP: connect with a time limit, listen, accept, whole-length reads and writes.
#include "net_channel.h"

bool tether_resolve(LPCSTR host, WORD port, sockaddr_in* out, DWORD ms, const std::atomic<bool>* cancelled);

namespace {

const int kMaxChunk = 1 << 20;

void tune(SOCKET s) {
    // Records and handshake messages go out whole; do not hold them back.
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

}  // namespace

STcpChannel::STcpChannel(const NET_INFO& tag, WORD port, DWORD address, int flag)
    : SIpChannel(tag), m_BindPort(port), m_BindAddr(address), m_Flag(flag) {
    SetTypeField(NET_TYPE_TCP);
}

STcpChannel::~STcpChannel() {}

void STcpChannel::Connect(LPCSTR host, WORD port, DWORD ms) {
    NetDeadline dl(Effective(ms));
    ConnectDirect(host, port, dl);
}

void STcpChannel::ConnectDirect(LPCSTR host, WORD port, const NetDeadline& dl) {
    ThrowIfCancelled();
    SetStateField(NET_STATE_CONNECTING);
    sockaddr_in sa;
    if (!tether_resolve(host, port, &sa, dl.Left(), &m_bCancelled)) throw NetException(NET_UNREACHABLE);
    Close();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) throw NetException(NET_UNREACHABLE);
    AdoptSocket(s);
    tune(s);
    try {
        if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            int err = WSAGetLastError();
            if (err != WSAEWOULDBLOCK && err != WSAEINPROGRESS) throw NetException(NET_UNREACHABLE);
            Wait(true, dl);
            int soerr = 0, len = sizeof soerr;
            if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soerr), &len) != 0 || soerr != 0)
                throw NetException(NET_UNREACHABLE);
        }
    } catch (...) {
        Close();
        throw;
    }
    SetStateField(NET_STATE_CONNECTED);
    NoteAddresses();
}

DWORD STcpChannel::ReadSome(void* buffer, DWORD max, DWORD ms) {
    NetDeadline dl(Effective(ms));
    for (;;) {
        ThrowIfCancelled();
        if (m_Socket == INVALID_SOCKET) throw NetException(NET_BROKEN);
        if (max == 0) return 0;
        int want = max > DWORD(kMaxChunk) ? kMaxChunk : int(max);
        int n = recv(m_Socket, static_cast<char*>(buffer), want, 0);
        if (n > 0) {
            CountReceived(DWORD(n));
            return DWORD(n);
        }
        if (n == 0) throw NetException(NET_BROKEN);   // the peer closed
        int err = WSAGetLastError();
        if (err == WSAEWOULDBLOCK) Wait(false, dl);
        else if (err != WSAEINTR) throw NetException(NET_BROKEN);
    }
}

DWORD STcpChannel::Read(void* buffer, DWORD length, DWORD ms) {
    NetDeadline dl(Effective(ms));
    ThrowIfCancelled();
    DWORD done = 0;
    while (done < length) done += ReadSome(static_cast<char*>(buffer) + done, length - done, dl.Left());
    return length;
}

DWORD STcpChannel::Write(const void* buffer, DWORD length, DWORD ms) {
    NetDeadline dl(Effective(ms));
    const char* p = static_cast<const char*>(buffer);
    DWORD done = 0;
    for (;;) {
        ThrowIfCancelled();
        if (m_Socket == INVALID_SOCKET) throw NetException(NET_BROKEN);
        if (done == length) return length;
        DWORD left = length - done;
        int want = left > DWORD(kMaxChunk) ? kMaxChunk : int(left);
        int n = send(m_Socket, p + done, want, 0);
        if (n > 0) {
            done += DWORD(n);
            CountSent(DWORD(n));
            continue;
        }
        int err = WSAGetLastError();
        if (err == WSAEWOULDBLOCK) Wait(true, dl);
        else if (err != WSAEINTR) throw NetException(NET_BROKEN);
    }
}

BOOL STcpChannel::Listen() {
    if (m_bCancelled.load()) return FALSE;
    Close();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return FALSE;
    sockaddr_in a;
    ZeroMemory(&a, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(m_BindPort);
    a.sin_addr.s_addr = m_BindAddr;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, SOMAXCONN) != 0) {
        closesocket(s);
        return FALSE;
    }
    AdoptSocket(s);
    SetStateField(NET_STATE_LISTENING);
    NoteAddresses();
    return TRUE;
}

void STcpChannel::Accept(STcpChannel* into, DWORD ms) {
    if (!into) throw NetException(NET_BROKEN);
    NetDeadline dl(Effective(ms));
    for (;;) {
        ThrowIfCancelled();
        if (m_Socket == INVALID_SOCKET) throw NetException(NET_BROKEN);
        sockaddr_in peer;
        int len = sizeof peer;
        SOCKET s = accept(m_Socket, reinterpret_cast<sockaddr*>(&peer), &len);
        if (s != INVALID_SOCKET) {
            into->AdoptSocket(s);
            tune(s);
            into->SetStateField(NET_STATE_CONNECTED);
            into->NoteAddresses();
            return;
        }
        int err = WSAGetLastError();
        if (err == WSAEWOULDBLOCK) Wait(false, dl);
        else if (err != WSAECONNRESET && err != WSAEINTR) throw NetException(NET_BROKEN);
    }
}
