// The base of every network work object: its peer, channel, keys and status,
// cancellation, and the completion message to its owner window.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <memory>

#include "messages/window_messages.h"
#include "transaction/request_codes.h"

class SNetChannel;
struct NET_INFO;
class SConnectionSettings;
class CryptoKey;
class CFile;
class NetException;

enum TransactionStatus : DWORD {
    TX_OK = 0,
    TX_UNREACHABLE = 2,
    TX_EXCEPTION = 4,
    TX_ERROR = 5,
    TX_CANCELLED = 6,
    TX_REFUSED = 7,
    TX_NO_MEDIA_DEVICE = 10,
    TX_BROKEN = 14,
    TX_TIMEOUT = 17,
    TX_NET_ERROR = 18,
    TX_OLD_PEER = 21,
    TX_NO_UDP = 24,
    TX_KEY_REFUSED = 26,
    TX_MEDIA_KEY_FAILED = 38,
    TX_NO_PICTURE = 40,
};

// The status a channel failure gives.
DWORD StatusOfNetError(int netCode);

class STransaction;

// The queue that carries requests to the server (the server session);
// Cancel drops a queued packet through it.
class STransactionQueue {
public:
    virtual void CancelRequest(STransaction* request) = 0;

protected:
    ~STransactionQueue() {}
};

// Writes a queued packet's body; may add request flags.
typedef void (*SBodyWriter)(CFile* file, void* transaction, WORD* requestFlags);
// Reads a reply body or a push: TRUE when read (a refusal is stored as a
// status), FALSE when reading failed and the connection is to be dropped.
typedef BOOL (*SReplyReader)(CFile* file, void* transaction);

class STransaction {
public:
    // Outgoing work: no channel yet.
    STransaction(DWORD uid, HWND owner);
    // Work that arrived on an open channel; send and receive key may be one object.
    STransaction(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid, HWND owner);
    virtual ~STransaction();

    // Its own channel to the server: hello, then the key exchange with the
    // server's key. FALSE with the status set on failure.
    virtual BOOL ConnectServer();
    // Reaches the peer (m_Uid) and takes over the winning channel and keys.
    // enable: four DWORDs, one per method bit; 0 switches a method off.
    virtual BOOL ConnectPeer(BOOL allowPeer, const DWORD* enable);
    virtual void Start() {}
    virtual void Run() {}
    virtual void Execute() {}
    // Posts WM_USER + GetCode() to the owner with the status and this object;
    // nothing for a code that has no completion (HasCompletion).
    virtual void Notify();
    virtual WORD GetCode() const { return 0; }
    // Marks the transaction cancelled and makes its blocked calls fail now.
    virtual void Cancel();

    // Cancel on the transaction and on each running connector, under the
    // transaction lock so that no connector is deleted meanwhile.
    void CancelAll();

    // A channel failure becomes the status, unless the transaction was cancelled.
    void SetStatusFrom(const NetException& e);
    void SetStatus(DWORD status) { m_Status = status; }
    DWORD GetStatus() const { return m_Status; }
    BOOL IsCancelled() const { return m_bCancelled; }
    // TRUE once the completion was posted: a receiver that owns the object
    // frees it only then, never on a message someone else forged.
    BOOL HasPostedCompletion() const { return m_Posted != 0; }

    // The channel a connection goes out on: the settings' proxy when one is
    // used and allowed (noHttp leaves out HTTP proxies, noProxy all), else
    // plain TCP.
    static std::unique_ptr<SNetChannel> CreateChannel(const NET_INFO& tag, const SConnectionSettings* settings,
                                                      BOOL noHttp, BOOL noProxy);

    // Hands the channel to the transaction; the one it held goes.
    void SetChannel(std::unique_ptr<SNetChannel> channel);
    SNetChannel* GetChannel() const { return m_pChannel; }
    void SetKeys(CryptoKey* sendKey, CryptoKey* receiveKey);

    HWND m_hOwner;
    SNetChannel* m_pChannel;
    DWORD m_Uid;
    volatile DWORD m_Status;
    DWORD m_PeerVersion;
    WORD m_Result;
    DWORD m_ConnectionMethod;
    CryptoKey* m_pSendKey;
    CryptoKey* m_pReceiveKey;
    BOOL m_bQueued;
    DWORD m_Sequence;          // 0xFFFFFFFF: not queued
    DWORD m_ChannelTimeout;    // 0xFFFFFFFF: the channel's default
    SBodyWriter m_pWriter;
    SReplyReader m_pReader;
    BYTE m_PeerProtocol;
    BYTE m_ExchangeFlags;      // bit 0 one-key exchange, bit 2 own encryption enhanced
    WORD m_PeerCapabilities;   // bit 0 the peer accepts relayed connections
    STransaction* m_pConnector[4];  // the running connection attempts, methods 1 to 4
    volatile BOOL m_bCancelled;

    // The server session registers itself here when it is built.
    static STransactionQueue* s_pQueue;
    // Transaction objects alive in this process (for leak and exit checks).
    static LONG LiveCount();
    // CancelAll on every live transaction, whoever owns it (the program's exit).
    static void CancelEveryLive();

protected:
    // Runs body(this) on a worker thread owned by this object (see
    // thread/worker_threads.h). FALSE when no thread could be made (the
    // status is then TX_ERROR).
    BOOL StartWorker(void (*body)(STransaction*));
    // The same for a body that holds what it uses itself.
    BOOL StartWorker(std::function<void()> body);
    // Posts WM_USER + GetCode() to the owner; FALSE when it could not be
    // posted (no owner, its window is gone, or the code has no completion).
    BOOL PostCompletion(LPARAM lParam);

    // Execute, with a channel failure (or any other exception) stored as the status.
    void ExecuteGuarded();

    static constexpr DWORD kServerConnectTimeout = 30000;
    // Set by a kind whose workers hold what they use (a shared state): its
    // destructor has waited for them, and none of them uses this base.
    BOOL m_bWorkersHoldTheirState = FALSE;

private:
    void Clear();

    volatile LONG m_Posted;
};

// Guards the live transactions, channels and connectors; the transaction
// manager holds it too. Taken before the server session's mutex.
void LockTransactions();
void UnlockTransactions();

class STransactionLock {
public:
    STransactionLock() { LockTransactions(); }
    ~STransactionLock() { UnlockTransactions(); }
    STransactionLock(const STransactionLock&) = delete;
    STransactionLock& operator=(const STransactionLock&) = delete;
};
