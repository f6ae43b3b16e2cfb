// UDP datagrams.
#include "net_channel.h"

bool tether_resolve(LPCSTR host, WORD port, sockaddr_in* out, DWORD ms, const std::atomic<bool>* cancelled);

SUdpChannel::SUdpChannel(const NET_INFO& tag, WORD port, DWORD address) : SIpChannel(tag) {
    SetTypeField(NET_TYPE_UDP);
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return;
    sockaddr_in a;
    ZeroMemory(&a, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        closesocket(s);
        return;
    }
    AdoptSocket(s);
    SetStateField(NET_STATE_CONNECTED);
    NoteAddresses();
}

SUdpChannel::~SUdpChannel() {}

void SUdpChannel::Connect(LPCSTR host, WORD port, DWORD ms) {
    NetDeadline dl(Effective(ms));
    ThrowIfCancelled();
    if (m_Socket == INVALID_SOCKET) throw NetException(NET_BROKEN);
    sockaddr_in sa;
    if (!tether_resolve(host, port, &sa, dl.Left(), &m_bCancelled)) throw NetException(NET_UNREACHABLE);
    if (connect(m_Socket, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) throw NetException(NET_UNREACHABLE);
    NoteAddresses();
}

int SUdpChannel::ReadFrom(void* buffer, int length, sockaddr_in* from, DWORD ms) {
    NetDeadline dl(Effective(ms));
    for (;;) {
        ThrowIfCancelled();
        if (m_Socket == INVALID_SOCKET) throw NetException(NET_BROKEN);
        sockaddr_in sa;
        int len = sizeof sa;
        int n = recvfrom(m_Socket, static_cast<char*>(buffer), length, 0, reinterpret_cast<sockaddr*>(&sa), &len);
        if (n >= 0) {
            if (from) *from = sa;
            CountReceived(DWORD(n));
            return n;
        }
        int err = WSAGetLastError();
        if (err == WSAEWOULDBLOCK) Wait(false, dl);
        // Too long for the buffer, or a port-unreachable report of an
        // earlier send: skip it and wait for the next datagram.
        else if (err != WSAEMSGSIZE && err != WSAECONNRESET && err != WSAEINTR) throw NetException(NET_BROKEN);
    }
}

int SUdpChannel::WriteTo(const void* buffer, int length, const sockaddr_in* to) {
    NetDeadline dl(m_Timeout);
    for (;;) {
        ThrowIfCancelled();
        if (m_Socket == INVALID_SOCKET) throw NetException(NET_BROKEN);
        int n = to ? sendto(m_Socket, static_cast<const char*>(buffer), length, 0,
                            reinterpret_cast<const sockaddr*>(to), sizeof *to)
                   : send(m_Socket, static_cast<const char*>(buffer), length, 0);
        if (n >= 0) {
            CountSent(DWORD(n));
            return n;
        }
        int err = WSAGetLastError();
        if (err == WSAEWOULDBLOCK) Wait(true, dl);
        else if (err != WSAEINTR && err != WSAECONNRESET) throw NetException(NET_BROKEN);
    }
}

DWORD SUdpChannel::Read(void* buffer, DWORD length, DWORD ms) {
    return DWORD(ReadFrom(buffer, int(length), NULL, ms));
}

DWORD SUdpChannel::ReadSome(void* buffer, DWORD max, DWORD ms) { return Read(buffer, max, ms); }

DWORD SUdpChannel::Write(const void* buffer, DWORD length, DWORD ms) {
    return DWORD(WriteTo(buffer, int(length), NULL));
}
