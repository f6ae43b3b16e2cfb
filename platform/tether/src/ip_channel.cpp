// Sockets, the wake-up that makes Cancel immediate, waiting and name lookup.
#include "net_channel.h"

#include <condition_variable>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// With no wake-up socket a wait looks at the cancel flag this often.
const DWORD kPollSlice = 50;

timeval to_timeval(DWORD ms) {
    timeval tv;
    tv.tv_sec = long(ms / 1000);
    tv.tv_usec = long((ms % 1000) * 1000);
    return tv;
}

struct Lookup {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
    in_addr addr{};
};

// getaddrinfo cannot be given a time limit: it runs on a thread of its own
// and the caller stops waiting when its time is up (the thread ends later).
bool resolve(LPCSTR host, in_addr* out, DWORD ms, const std::atomic<bool>* cancelled, bool* timedOut) {
    *timedOut = false;
    if (!host || !*host) return false;
    unsigned long a = inet_addr(host);
    if (a != INADDR_NONE || std::string(host) == "255.255.255.255") {
        out->s_addr = a;
        return true;
    }
    auto job = std::make_shared<Lookup>();
    std::string name(host);
    try {
        std::thread([job, name] {
            addrinfo hints;
            ZeroMemory(&hints, sizeof hints);
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* res = NULL;
            bool ok = getaddrinfo(name.c_str(), NULL, &hints, &res) == 0 && res;
            in_addr a{};
            if (ok) a = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
            if (res) freeaddrinfo(res);
            std::lock_guard<std::mutex> lock(job->mu);
            job->ok = ok;
            job->addr = a;
            job->done = true;
            job->cv.notify_all();
        }).detach();
    } catch (...) {
        return false;
    }
    NetDeadline dl(ms);
    std::unique_lock<std::mutex> lock(job->mu);
    while (!job->done) {
        if (cancelled && cancelled->load()) throw NetException(NET_CANCELLED);
        DWORD left = dl.Left();
        if (left == 0) {
            *timedOut = true;
            return false;
        }
        DWORD slice = left < kPollSlice ? left : kPollSlice;
        job->cv.wait_for(lock, std::chrono::milliseconds(slice));
    }
    if (job->ok) *out = job->addr;
    return job->ok;
}

// Wake-up sockets of channels gone, emptied, for new channels: a socket
// costs a channel's start several system calls.
const size_t kSpareWakes = 8;
std::mutex g_wakeLock;
std::vector<std::pair<SOCKET, sockaddr_in>> g_wakes;

bool take_wake(SOCKET* s, sockaddr_in* addr) {
    std::lock_guard<std::mutex> lock(g_wakeLock);
    if (g_wakes.empty()) return false;
    *s = g_wakes.back().first;
    *addr = g_wakes.back().second;
    g_wakes.pop_back();
    return true;
}

void give_wake(SOCKET s, const sockaddr_in& addr) {
    // A Cancel's byte must not wake the next owner.
    char b[16];
    while (recv(s, b, sizeof b, 0) > 0) {
    }
    std::lock_guard<std::mutex> lock(g_wakeLock);
    if (g_wakes.size() < kSpareWakes) {
        g_wakes.emplace_back(s, addr);
        return;
    }
    closesocket(s);
}

void close_wakes() {
    std::lock_guard<std::mutex> lock(g_wakeLock);
    for (auto& w : g_wakes) closesocket(w.first);
    g_wakes.clear();
}

}  // namespace

// Name lookup for connecting channels: unreachable, time-out or cancelled.
bool tether_resolve(LPCSTR host, WORD port, sockaddr_in* out, DWORD ms, const std::atomic<bool>* cancelled) {
    bool timedOut = false;
    in_addr a;
    if (!resolve(host, &a, ms, cancelled, &timedOut)) {
        if (timedOut) throw NetException(NET_TIMEOUT);
        return false;
    }
    ZeroMemory(out, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    out->sin_addr = a;
    return true;
}

SIpChannel::SIpChannel(const NET_INFO& tag) : SNetChannel(tag), m_Socket(INVALID_SOCKET), m_Wake(INVALID_SOCKET) {
    ZeroMemory(&m_WakeAddr, sizeof m_WakeAddr);
    // Made now, so that a Cancel always has a wait to wake; a wait tries
    // again when sockets were not started yet.
    PrepareWake();
}

SIpChannel::~SIpChannel() {
    SIpChannel::Close();
    if (m_Wake != INVALID_SOCKET) give_wake(m_Wake, m_WakeAddr);
}

BOOL SIpChannel::StartSock() {
    WSADATA wsa;
    return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
}

void SIpChannel::StopSock() {
    close_wakes();   // the cleanup would leave them dead
    WSACleanup();
}

CString SIpChannel::GetIpv4(LPCSTR host, DWORD ms) {
    sockaddr_in sa;
    try {
        if (!tether_resolve(host, 0, &sa, ms, NULL)) return CString();
    } catch (NetException&) {
        return CString();
    }
    return CString(inet_ntoa(sa.sin_addr));
}

BOOL SIpChannel::GetSockAddr(LPCSTR host, WORD port, sockaddr_in* out, DWORD ms) {
    if (!out) return FALSE;
    try {
        return tether_resolve(host, port, out, ms, NULL) ? TRUE : FALSE;
    } catch (NetException&) {
        return FALSE;
    }
}

namespace {
typedef int(WSAAPI* AddressOf)(SOCKET, sockaddr*, int*);

BOOL QueryAddress(SOCKET s, AddressOf query, sockaddr_in* out) {
    if (!out || s == INVALID_SOCKET) return FALSE;
    int len = sizeof *out;
    return query(s, reinterpret_cast<sockaddr*>(out), &len) == 0;
}

BOOL QueryAddress(SOCKET s, AddressOf query, DWORD& address, WORD& port) {
    sockaddr_in sa;
    if (!QueryAddress(s, query, &sa)) return FALSE;
    address = sa.sin_addr.s_addr;
    port = ntohs(sa.sin_port);
    return TRUE;
}

BOOL QueryAddress(SOCKET s, AddressOf query, CString& address, WORD& port) {
    sockaddr_in sa;
    if (!QueryAddress(s, query, &sa)) return FALSE;
    address = inet_ntoa(sa.sin_addr);
    port = ntohs(sa.sin_port);
    return TRUE;
}
}  // namespace

BOOL SIpChannel::GetSockName(sockaddr_in* out) const { return QueryAddress(m_Socket, getsockname, out); }
BOOL SIpChannel::GetSockName(DWORD& address, WORD& port) const {
    return QueryAddress(m_Socket, getsockname, address, port);
}
BOOL SIpChannel::GetSockName(CString& address, WORD& port) const {
    return QueryAddress(m_Socket, getsockname, address, port);
}
BOOL SIpChannel::GetPeerName(sockaddr_in* out) const { return QueryAddress(m_Socket, getpeername, out); }
BOOL SIpChannel::GetPeerName(DWORD& address, WORD& port) const {
    return QueryAddress(m_Socket, getpeername, address, port);
}
BOOL SIpChannel::GetPeerName(CString& address, WORD& port) const {
    return QueryAddress(m_Socket, getpeername, address, port);
}

void SIpChannel::NoteAddresses() {
    sockaddr_in l, p;
    ZeroMemory(&l, sizeof l);
    ZeroMemory(&p, sizeof p);
    GetSockName(&l);
    GetPeerName(&p);
    SetAddressFields(l.sin_addr.s_addr, ntohs(l.sin_port), p.sin_addr.s_addr, ntohs(p.sin_port));
}

void SIpChannel::PrepareWake() {
    std::lock_guard<std::mutex> lock(m_WakeLock);
    if (m_Wake != INVALID_SOCKET) return;
    if (take_wake(&m_Wake, &m_WakeAddr)) return;
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return;
    sockaddr_in a;
    ZeroMemory(&a, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    u_long nb = 1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ioctlsocket(s, FIONBIO, &nb) != 0) {
        closesocket(s);
        return;
    }
    m_WakeAddr = a;
    m_Wake = s;
}

void SIpChannel::Cancel() {
    SNetChannel::Cancel();
    std::lock_guard<std::mutex> lock(m_WakeLock);
    if (m_Wake != INVALID_SOCKET) {
        char b = 1;
        sendto(m_Wake, &b, 1, 0, reinterpret_cast<sockaddr*>(&m_WakeAddr), sizeof m_WakeAddr);
    }
}

void SIpChannel::Close() {
    if (m_Socket != INVALID_SOCKET) {
        closesocket(m_Socket);
        m_Socket = INVALID_SOCKET;
        SetStateField(NET_STATE_CLOSED);
    }
}

void SIpChannel::ThrowIfCancelled() const {
    if (m_bCancelled.load()) throw NetException(NET_CANCELLED);
}

void SIpChannel::AdoptSocket(SOCKET s) {
    Close();
    u_long nb = 1;
    ioctlsocket(s, FIONBIO, &nb);
    m_Socket = s;
}

void SIpChannel::Wait(bool forWrite, const NetDeadline& dl) {
    for (;;) {
        ThrowIfCancelled();
        if (m_Socket == INVALID_SOCKET) throw NetException(NET_BROKEN);
        PrepareWake();
        // A Cancel between the check above and a wake-up socket made just
        // now found nothing to wake: look at the flag once more.
        ThrowIfCancelled();
        fd_set r, w, e;
        FD_ZERO(&r);
        FD_ZERO(&w);
        FD_ZERO(&e);
        if (forWrite) FD_SET(m_Socket, &w);
        else FD_SET(m_Socket, &r);
        // A failed connect shows in the exception set.
        FD_SET(m_Socket, &e);
        bool wake = m_Wake != INVALID_SOCKET;
        if (wake) FD_SET(m_Wake, &r);
        DWORD left = dl.Left();
        if (!wake && left > kPollSlice) left = kPollSlice;
        timeval tv = to_timeval(left == NET_NO_TIMEOUT ? 0 : left);
        int n = select(0, &r, &w, &e, left == NET_NO_TIMEOUT ? NULL : &tv);
        if (n == SOCKET_ERROR) {
            ThrowIfCancelled();
            throw NetException(NET_BROKEN);
        }
        ThrowIfCancelled();
        if (FD_ISSET(m_Socket, forWrite ? &w : &r) || FD_ISSET(m_Socket, &e)) return;
        if (!dl.Infinite() && dl.Left() == 0) throw NetException(NET_TIMEOUT);
    }
}

int SIpChannel::WaitRead(SIpChannel* a, SIpChannel* b, const NetDeadline& dl) {
    SIpChannel* ch[2] = {a, b};
    for (;;) {
        fd_set r;
        FD_ZERO(&r);
        bool allWake = true;
        for (SIpChannel* c : ch) {
            if (!c) continue;
            c->ThrowIfCancelled();
            if (c->m_Socket == INVALID_SOCKET) throw NetException(NET_BROKEN);
            c->PrepareWake();
            c->ThrowIfCancelled();   // as in Wait: a Cancel just before the wake-up socket existed
            FD_SET(c->m_Socket, &r);
            if (c->m_Wake != INVALID_SOCKET) FD_SET(c->m_Wake, &r);
            else allWake = false;
        }
        DWORD left = dl.Left();
        if (!allWake && left > kPollSlice) left = kPollSlice;
        timeval tv = to_timeval(left == NET_NO_TIMEOUT ? 0 : left);
        int n = select(0, &r, NULL, NULL, left == NET_NO_TIMEOUT ? NULL : &tv);
        for (SIpChannel* c : ch)
            if (c) c->ThrowIfCancelled();
        if (n == SOCKET_ERROR) throw NetException(NET_BROKEN);
        int mask = 0;
        if (a && FD_ISSET(a->m_Socket, &r)) mask |= 1;
        if (b && FD_ISSET(b->m_Socket, &r)) mask |= 2;
        if (mask) return mask;
        if (!dl.Infinite() && dl.Left() == 0) throw NetException(NET_TIMEOUT);
    }
}

BOOL SIpChannel::Select(int forRead, DWORD ms) {
    NetDeadline dl(Effective(ms));
    if (forRead) WaitRead(this, NULL, dl);
    else Wait(true, dl);
    return TRUE;
}

BOOL SIpChannel::Select(SIpChannel* channel, DWORD ms) {
    if (!channel) return FALSE;
    return channel->Select(1, ms);
}

int SIpChannel::Select(SIpChannel* first, SIpChannel* second, DWORD ms) {
    if (!first || !second || first == second) {
        SIpChannel* only = first ? first : second;
        if (!only) return 0;
        only->Select(1, ms);
        return first ? -1 : -2;
    }
    NetDeadline dl(first->Effective(ms));
    int mask = WaitRead(first, second, dl);
    return mask == 1 ? -1 : mask == 2 ? -2 : -3;
}
