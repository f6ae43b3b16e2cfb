// The client's one connection to its server: logs in with the wanted
// presence status, keeps the connection alive, sends status changes and
// the logout, carries the queued requests of transactions, and routes the
// server's replies and pushes. A sender thread writes everything; a reader
// thread reads (not through an HTTP proxy, where the sender reads one
// reply after each write); an accept thread serves the two listeners.
//
// Locks: LockTransactions() may be held when the session's mutex is
// requested, never the other way round; pushes, relayed streams and
// accepted connections reach the sink after the mutex is released.
// Completions reach windows only by PostMessage.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <scoped_handle.h>

#include <string>
#include <vector>

#include "session/pending_packet.h"
#include "session/session_listeners.h"
#include "session/session_messages.h"
#include "transaction/transaction.h"

class SNetChannel;
class CryptoKey;
class SSharedSettings;
class ISessionPushSink;

// What the session is given instead of reaching for the application object.
struct SServerSessionConfig {
    // Server address, port and proxy, with the reload flag; each connect
    // dials with a copy taken then. Not owned.
    SSharedSettings* settings = NULL;
    DWORD uid = 0;                         // the active user (SDB::GetActiveUser)
    DWORD version = 0;                     // own packed version (PackVerInfo)
    DWORD hServerKey = 0;                  // the server's public key; stays the caller's
    DWORD hPersonalKey = 0;                // the own personal key; stays the caller's
    HWND hNotifyWnd = NULL;                // WM_SESSION_STATE (the transaction manager's window)
    HWND hUpgradeWnd = NULL;               // WM_UPGRADE_NOTICE (the window manager's window)
    ISessionPushSink* sink = NULL;
    DWORD sessionTimeout = 70000;          // for the login, status and keep-alive replies
    BOOL (*isEnhanced)() = NULL;           // NULL: SCrypto::IsEnhanced
    // Where "SrvrKey128" lives below the product key: NULL is the product
    // key itself (tests give each process a key of its own).
    const char* registryPath = NULL;
};

class SServerSession : public STransactionQueue {
public:
    static constexpr DWORD kDefaultKeepAlive = 70000;
    // The server's interval is held to at least 10 s; the registry value
    // "MinKeepAlive" (ms, below the product key or registryPath) may lower
    // that floor as far as this, so that tests need not sit through it.
    static constexpr DWORD kLowestKeepAliveFloor = 500;
    static constexpr DWORD kAgeingStep = 3000;
    static constexpr DWORD kServerRequestTimeout = 70000;
    static constexpr DWORD kEnhancedFlag = 0x0004;   // in the session flags
    // In the session flags: this client answers relayed connections (the
    // server turns it into capability bit 0 of this user's status record).
    static constexpr DWORD kRelayAcceptedFlag = 0x0001;

    SServerSession();
    ~SServerSession();
    SServerSession(const SServerSession&) = delete;
    SServerSession& operator=(const SServerSession&) = delete;

    // Before the first SetStatus; reads "SrvrKey128".
    void Init(const SServerSessionConfig& config);

    // Online statuses log in (or change the status); offline logs out.
    void SetStatus(int status);
    void Disconnect();
    // Up to ms for the sender to finish what it writes (the logout); TRUE
    // when it had finished, or no sender runs.
    BOOL WaitSenderFinished(DWORD ms) const { return WaitForSingleObject(m_hSenderDone.Get(), ms) == WAIT_OBJECT_0; }
    // Queues a request: its sequence, or 0xFFFFFFFF when no packet was
    // built (then its status is TX_UNREACHABLE and it is notified at once).
    DWORD SendRequest(STransaction* request, DWORD timeoutMs);
    void CancelRequest(STransaction* request) override;
    BOOL IsRelayAllowed(WORD code) const;
    void SetServerKey128(DWORD value);
    // The window of the upgrade notices, given after Init (the window
    // manager's window is made after the session is configured).
    void SetUpgradeWindow(HWND wnd) { ::InterlockedExchangePointer((PVOID*)&m_hUpgradeWnd, (PVOID)wnd); }
    HWND GetUpgradeWindow() const { return m_hUpgradeWnd; }

    // Read by other threads without the lock.
    BYTE GetWantedStatus() const { return m_WantedStatus; }
    DWORD GetState() const { return m_State; }
    DWORD GetKeepAliveInterval() const { return m_KeepAliveInterval; }
    DWORD GetKeepAliveFloor() const { return m_KeepAliveFloor; }
    DWORD GetServerFlags() const { return m_ServerFlags; }
    DWORD GetServerKey128() const { return m_SrvrKey128; }
    DWORD GetLastFailure() const { return m_LastFailure; }
    DWORD GetConnectionCounter() const { return m_ConnectionCounter; }
    const BYTE* GetListenAddr() const { return m_Listeners.ListenAddr(); }
    DWORD GetLocalIp() const { return m_Listeners.LocalIp(); }
    // The sink's worker for an accepted connection from address (network order) ended.
    void IncomingDone(DWORD address) { m_Listeners.IncomingDone(address); }
    LONG IncomingCount() const { return m_Listeners.IncomingCount(); }

private:
    struct SDeferred;   // what goes to the sink after the mutex is released

    BOOL Lock();        // FALSE when the stop event came first
    void Unlock();
    void Connect();
    void Close();
    void Stop();
    void StartListeners();

    void SenderRun();
    void ReaderRun();
    BOOL SendPass(LONG* keepAlive, BOOL* loopEnds);
    BOOL Age();
    DWORD WriteLimit() const;
    void WritePacket(const std::vector<BYTE>& wire);   // bounded by WriteLimit; throws NetException
    void FailRequest(SPendingPacket* entry, DWORD status);

    BOOL QueuePacket(WORD code, STransaction* context, SBodyWriter writer, BOOL withKey, BOOL wantReply,
                     DWORD timeout, WORD flags);
    BOOL QueueSessionPacket();
    void SealForSending(SPendingPacket* entry, std::vector<BYTE>& out);

    BOOL ReadPacket(DWORD ms);
    BOOL Dispatch(std::vector<BYTE>& packet, SDeferred& later);
    BOOL StatusReply(WORD code, DWORD sequence, const BYTE* body, DWORD length, SDeferred& later);
    BOOL Fail(DWORD why);

    static void WriteLogin(CFile* file, void* self, WORD* flags);
    static void WriteStatus(CFile* file, void* self, WORD* flags);
    static void WriteLogout(CFile* file, void* self, WORD* flags);

    void Post(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) const;

    // Fields as the session keeps them.
    DWORD m_SessionFlags;             // bit 0 relayed connections answered, bit 2 own Sigilon enhanced; low 16 bits go in the login
    SNetChannel* m_pChannel;
    SSessionListeners m_Listeners;
    CryptoKey* m_pSessionKey;
    CryptoKey* m_pSecondKey;
    volatile BYTE m_WantedStatus;
    volatile DWORD m_State;
    BOOL m_bProxy;
    BOOL m_bHttpProxy;
    BYTE m_ProxyFlags;                // the login's proxy byte, from this connection's settings
    BOOL m_bStatusDirty;
    BOOL m_bKeepAliveNow;
    DWORD m_SrvrKey128;
    SPendingList m_Pending;
    volatile DWORD m_KeepAliveInterval;
    DWORD m_KeepAliveFloor;           // what the server's interval is held to at least
    HWND volatile m_hUpgradeWnd = NULL;  // read by the reader thread
    volatile DWORD m_ServerFlags;
    DWORD m_SequenceCounter;
    volatile DWORD m_ConnectionCounter;
    ScopedHandle m_hSend;
    ScopedHandle m_hMutex;
    ScopedHandle m_hStop;
    ScopedHandle m_hReaderDone;
    ScopedHandle m_hSenderDone;
    HANDLE m_hSenderThread;
    DWORD m_StopReason;

    // Beside them.
    SServerSessionConfig m_Config;
    std::string m_ServerAddress;
    WORD m_ServerPort;
    DWORD m_SenderId;                 // the thread that owns the current connection
    HANDLE m_hOldSender;              // a closed connection's sender, still finishing
    BOOL m_bLoginSent;
    DWORD m_LoginSequence;
    volatile DWORD m_LastFailure;
};
