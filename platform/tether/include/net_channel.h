// Channels: TCP, UDP and the walk of open channels.
//
// Every blocking call waits in select() on the channel's socket and on a
// wake-up socket of its own, so Cancel from another thread ends it at once;
// a cancelled channel fails every later call too (NetException 1).
// Time-outs are in ms: NET_NO_TIMEOUT waits for ever, NET_DEFAULT_TIMEOUT
// takes the channel's own time-out (SetTimeout; none until set).
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <mutex>

#include <afxstr.h>

#include "net_exception.h"

const DWORD NET_NO_TIMEOUT = 0xFFFFFFFF;
const DWORD NET_DEFAULT_TIMEOUT = 0xFFFFFFFE;

// The tag every channel keeps: who it is for and why.
struct NET_INFO {
    DWORD kind;
    DWORD flag;
    WORD code;
    DWORD uid;
};

enum NetChannelType { NET_TYPE_TCP = 1, NET_TYPE_SOCKS4 = 2, NET_TYPE_SOCKS5 = 3, NET_TYPE_HTTP = 4, NET_TYPE_UDP = 5 };
enum NetChannelState {
    NET_STATE_IDLE = 0, NET_STATE_CONNECTING = 1, NET_STATE_CONNECTED = 2, NET_STATE_LISTENING = 3,
    NET_STATE_CLOSED = 4, NET_STATE_CANCELLED = 5,
};

#pragma pack(push, 1)
// A channel as the walk of open channels shows it to other processes: no
// key, no password, no data. Addresses in network order, ports in host order.
struct NET_CHANNEL_STATE {
    DWORD kind;          // the tag
    DWORD flag;
    WORD code;
    DWORD uid;
    BYTE type;           // NetChannelType
    BYTE state;          // NetChannelState
    WORD reserved0;
    DWORD localAddr;
    WORD localPort;
    DWORD peerAddr;      // the far end of the socket (the proxy for a proxy channel)
    WORD peerPort;
    DWORD timeout;
    DWORD bytesSent;
    DWORD bytesReceived;
    DWORD createdTick;
    DWORD lastTick;
    DWORD id;
    BYTE reserved[8];
};
#pragma pack(pop)
static_assert(sizeof(NET_CHANNEL_STATE) == 62, "the walk sends 62-byte blocks");

class SNetChannel {
public:
    explicit SNetChannel(const NET_INFO& tag);
    virtual ~SNetChannel();
    SNetChannel(const SNetChannel&) = delete;
    SNetChannel& operator=(const SNetChannel&) = delete;

    virtual void Connect(LPCSTR host, WORD port, DWORD ms = NET_DEFAULT_TIMEOUT) = 0;
    // The whole length or a NetException.
    virtual DWORD Read(void* buffer, DWORD length, DWORD ms = NET_DEFAULT_TIMEOUT) = 0;
    virtual DWORD Write(const void* buffer, DWORD length, DWORD ms = NET_DEFAULT_TIMEOUT) = 0;
    // At least one byte and at most max, or a NetException.
    virtual DWORD ReadSome(void* buffer, DWORD max, DWORD ms = NET_DEFAULT_TIMEOUT) = 0;
    // Writes are not buffered here: when Write returns the bytes are with the system.
    virtual void Flush() {}
    virtual void Cancel();
    virtual void Close() {}
    BOOL IsCancelled() const { return m_bCancelled.load(); }

    const NET_INFO& GetInfo() const { return m_Info; }
    void SetInfo(const NET_INFO& tag);
    void SetUid(DWORD uid);
    void SetCode(WORD code);
    DWORD GetTimeout() const { return m_Timeout; }
    void SetTimeout(DWORD ms);

    // The walk of open channels: under LockAll, from m_pLast (the newest)
    // along m_pNext to the oldest, reading each GetState().
    static void LockAll();
    static void UnlockAll();
    static SNetChannel* m_pLast;
    SNetChannel* m_pNext;
    const NET_CHANNEL_STATE& GetState() const { return m_State; }

protected:
    DWORD Effective(DWORD ms) const { return ms == NET_DEFAULT_TIMEOUT ? m_Timeout : ms; }
    void SetStateField(BYTE state);
    void SetTypeField(BYTE type);
    void SetAddressFields(DWORD localAddr, WORD localPort, DWORD peerAddr, WORD peerPort);
    void CountSent(DWORD n);
    void CountReceived(DWORD n);

    std::atomic<bool> m_bCancelled;
    NET_INFO m_Info;
    DWORD m_Timeout;
    NET_CHANNEL_STATE m_State;
    SNetChannel* m_pPrev;
};

// A point in time by which a call must end (GetTickCount-based).
class NetDeadline {
public:
    explicit NetDeadline(DWORD ms) : m_Start(GetTickCount()), m_Ms(ms) {}
    bool Infinite() const { return m_Ms == NET_NO_TIMEOUT; }
    // ms left, 0 when passed; NET_NO_TIMEOUT when infinite.
    DWORD Left() const;

private:
    DWORD m_Start;
    DWORD m_Ms;
};

class SIpChannel : public SNetChannel {
public:
    explicit SIpChannel(const NET_INFO& tag);
    ~SIpChannel() override;

    static BOOL StartSock();
    static void StopSock();
    // Dotted IPv4 text of a host name, or an empty text when it cannot be found in time.
    static CString GetIpv4(LPCSTR host, DWORD ms = NET_NO_TIMEOUT);
    static BOOL GetSockAddr(LPCSTR host, WORD port, sockaddr_in* out, DWORD ms = NET_NO_TIMEOUT);

    BOOL GetSockName(sockaddr_in* out) const;
    BOOL GetSockName(DWORD& address, WORD& port) const;     // address network order, port host order
    BOOL GetSockName(CString& address, WORD& port) const;   // dotted text
    BOOL GetPeerName(sockaddr_in* out) const;
    BOOL GetPeerName(DWORD& address, WORD& port) const;
    BOOL GetPeerName(CString& address, WORD& port) const;

    // Waits until the channel can be read (forRead) or written. TRUE when
    // ready; NetException 4 on time-out, 1 when cancelled.
    BOOL Select(int forRead, DWORD ms);
    static BOOL Select(SIpChannel* channel, DWORD ms);
    // Waits for data on either: -1 the first is readable, -2 the second, -3 both.
    static int Select(SIpChannel* first, SIpChannel* second, DWORD ms);

    // Whatever has arrived, at least one byte, at most max.
    DWORD ReadIf(void* buffer, DWORD max, DWORD ms = NET_DEFAULT_TIMEOUT) { return ReadSome(buffer, max, ms); }

    SOCKET GetSocket() const { return m_Socket; }
    void Cancel() override;
    void Close() override;

protected:
    // Waits until m_Socket is ready; throws on time-out or cancel.
    void Wait(bool forWrite, const NetDeadline& dl);
    // select() on up to two channels' sockets for reading; returns a mask (1 first, 2 second).
    static int WaitRead(SIpChannel* a, SIpChannel* b, const NetDeadline& dl);
    void PrepareWake();
    void ThrowIfCancelled() const;
    void AdoptSocket(SOCKET s);
    void NoteAddresses();

    SOCKET m_Socket;
    SOCKET m_Wake;          // a UDP socket bound to loopback; Cancel sends it a byte
    sockaddr_in m_WakeAddr;
    std::mutex m_WakeLock;
};

class STcpChannel : public SIpChannel {
public:
    // port and address (network order) are where a listener binds; a
    // connecting channel ignores them. flag is kept for the caller (GetFlag).
    STcpChannel(const NET_INFO& tag, WORD port = 0, DWORD address = INADDR_ANY, int flag = 1);
    ~STcpChannel() override;

    void Connect(LPCSTR host, WORD port, DWORD ms = NET_DEFAULT_TIMEOUT) override;
    DWORD Read(void* buffer, DWORD length, DWORD ms = NET_DEFAULT_TIMEOUT) override;
    DWORD Write(const void* buffer, DWORD length, DWORD ms = NET_DEFAULT_TIMEOUT) override;
    DWORD ReadSome(void* buffer, DWORD max, DWORD ms = NET_DEFAULT_TIMEOUT) override;

    int GetFlag() const { return m_Flag; }
    BOOL Listen();
    // Accepts one connection into a fresh channel (its tag stays its own).
    void Accept(STcpChannel* into, DWORD ms = NET_DEFAULT_TIMEOUT);

protected:
    // The TCP connection itself (proxy channels talk through it afterwards).
    void ConnectDirect(LPCSTR host, WORD port, const NetDeadline& dl);

    WORD m_BindPort;
    DWORD m_BindAddr;
    int m_Flag;
};

class SUdpChannel : public SIpChannel {
public:
    // Binds at once (port 0: any), so GetSockName gives the own port right away.
    SUdpChannel(const NET_INFO& tag, WORD port = 0, DWORD address = INADDR_ANY);
    ~SUdpChannel() override;

    // Sets the default peer for Read and Write.
    void Connect(LPCSTR host, WORD port, DWORD ms = NET_DEFAULT_TIMEOUT) override;
    // One datagram each; Read returns its length (at most length).
    DWORD Read(void* buffer, DWORD length, DWORD ms = NET_DEFAULT_TIMEOUT) override;
    DWORD Write(const void* buffer, DWORD length, DWORD ms = NET_DEFAULT_TIMEOUT) override;
    DWORD ReadSome(void* buffer, DWORD max, DWORD ms = NET_DEFAULT_TIMEOUT) override;

    // One datagram and its sender. A datagram longer than the buffer is dropped.
    int ReadFrom(void* buffer, int length, sockaddr_in* from, DWORD ms = NET_DEFAULT_TIMEOUT);
    int WriteTo(const void* buffer, int length, const sockaddr_in* to);
};
