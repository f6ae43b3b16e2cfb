// The two listeners on which other clients connect directly, and the
// accept thread that hands each accepted connection to the sink.
#pragma once

#include <winsock2.h>
#include <windows.h>

class STcpChannel;
class ISessionPushSink;

class SSessionListeners {
public:
    // At most this many accepted connections are with the sink at once;
    // the next ones are closed at once.
    static constexpr LONG kMaxIncoming = 32;

    SSessionListeners();
    ~SSessionListeners();
    SSessionListeners(const SSessionListeners&) = delete;
    SSessionListeners& operator=(const SSessionListeners&) = delete;

    // localAddress (network order): the server channel's own address, or 0
    // when unknown or through a proxy. Starts the accept thread when any
    // listener is up. Called with the session's lock held.
    void Start(DWORD localAddress, ISessionPushSink* sink);
    // Cancels both listeners, waits for the accept thread, deletes them.
    void Stop();

    // The listener's sockaddr_in as Windows lays it out, or 16 zero bytes.
    const BYTE* ListenAddr() const { return m_ListenAddr; }
    DWORD LocalIp() const { return m_LocalIp; }
    WORD Port() const;
    BOOL IsListening() const { return m_pListener1 != NULL || m_pListener2 != NULL; }

    // The sink's worker for one accepted connection ended.
    void IncomingDone() { InterlockedDecrement(&m_Incoming); }
    LONG IncomingCount() const { return m_Incoming; }

private:
    static DWORD WINAPI AcceptProc(LPVOID self);
    void AcceptLoop();
    BOOL AcceptOne(STcpChannel* listener);

    STcpChannel* m_pListener1;
    STcpChannel* m_pListener2;
    BYTE m_ListenAddr[16];
    DWORD m_LocalIp;
    ISessionPushSink* m_pSink;
    HANDLE m_hDone;          // manual-reset, set while no accept thread runs
    volatile LONG m_Incoming;
};
