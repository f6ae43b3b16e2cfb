// The two listeners on which other clients connect directly, and the
// accept thread that hands each accepted connection to the sink.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <scoped_handle.h>

#include <afx.h>
#include <afxmt.h>

class STcpChannel;
class ISessionPushSink;

class SSessionListeners {
public:
    // At most this many accepted connections are with the sink at once,
    // and at most kMaxPerAddress of them from one address: the next ones
    // are closed at once.
    static constexpr LONG kMaxIncoming = 32;
    static constexpr LONG kMaxPerAddress = 4;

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

    // The sink's worker for one accepted connection from address (network
    // order, as the accepted channel's peer name gave it) ended.
    void IncomingDone(DWORD address);
    LONG IncomingCount() const { return m_Incoming; }
    LONG IncomingFrom(DWORD address);

private:
    struct SSlot {
        DWORD address;
        LONG count;
    };

    void AcceptLoop();
    BOOL AcceptOne(STcpChannel* listener);
    // A slot for a connection from address; FALSE when none is free.
    BOOL TakeSlot(DWORD address);

    STcpChannel* m_pListener1;
    STcpChannel* m_pListener2;
    BYTE m_ListenAddr[16];
    DWORD m_LocalIp;
    ISessionPushSink* m_pSink;
    ScopedHandle m_hDone;  // manual-reset, set while no accept thread runs
    volatile LONG m_Incoming;
    // Taken by the accept thread and by ending workers; guards m_Slots and m_Incoming's changes.
    CCriticalSection m_SlotLock;
    SSlot m_Slots[kMaxIncoming];   // address 0 count 0: a free place
};
