// One way of reaching a peer, raced against the others by
// STransaction::ConnectPeer: a connection attempt with its own thread that,
// once its way is open, writes the peer hello and runs the key exchange.
// The queued ways (call-back and relay) first ask the server through the
// session's queue and start their thread when it answers.
//
// Starting, cancelling and deleting connectors all happen under the
// transaction lock; a connector's thread sets its done event last, and the
// race waits for every done event before it deletes them.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <scoped_handle.h>

#include <quarry_records.h>

#include "transaction/transaction.h"
#include "transaction/transaction_env.h"

class STcpChannel;

// The connect methods (bits of m_PeerMethods and of a race's enables).
enum PeerMethod : DWORD { PEER_DIRECT = 1, PEER_ALT_ADDRESS = 2, PEER_CALLBACK = 4, PEER_RELAY = 8 };

class SPeerConnector : public STransaction {
public:
    // method: the connection method number (1 to 4) a win gives the owner.
    SPeerConnector(STransaction* owner, DWORD method, const DynamicUserInfo& info, const STransactionEnv& env);
    ~SPeerConnector() override;

    WORD GetCode() const override { return m_OwnerCode; }
    void Cancel() override;

    // Reaches the peer on m_pChannel; FALSE with the status set when it did not.
    virtual BOOL ConnectBody() = 0;
    // Under the transaction lock, while the owner's status is 0.
    virtual void StartConnector() = 0;

    BOOL IsDone() const { return !m_hDone.IsValid() || WaitForSingleObject(m_hDone.Get(), 0) == WAIT_OBJECT_0; }
    HANDLE DoneEvent() const { return m_hDone.Get(); }
    DWORD MethodNumber() const { return m_Method; }
    // The owner was no longer running when this was to start.
    void NotStarted();
    // The winner's channel and keys go to the owner (under the transaction lock).
    void HandOver(STransaction* owner);

    // Connectors alive in this process (for leak checks).
    static LONG LiveCount();

    STransaction* m_pOwner;
    ScopedHandle m_hDone;  // manual reset, created signalled
    DynamicUserInfo m_Info;     // the peer's network record as the race began
    CString m_strDialAddress;
    DWORD m_StateOnSuccess;     // the connect state a win records
    volatile LONG m_bStarted;   // the queued ways start their thread once

protected:
    // The connector thread: connect body, hello and key exchange, done event.
    // FALSE when no thread could be made (status set, done event set).
    BOOL StartThread();
    virtual void CancelChannels();
    // Status of the attempt, unless it was cancelled meanwhile.
    void SetResult(DWORD status);

    STransactionEnv m_Env;
    DWORD m_Method;
    WORD m_OwnerCode;

private:
    void RunThread();
    void Handshake();
};

// The ways that ask the server first: queued as their own request code
// through the session; its answer (Notify) starts the thread.
class SQueuedConnector : public SPeerConnector {
public:
    static constexpr DWORD kQueueTimeout = 70000;

    SQueuedConnector(STransaction* owner, DWORD method, const DynamicUserInfo& info, const STransactionEnv& env);
    // The session's answer, or its failure: the thread starts once when
    // the status is 0; otherwise the channels are cancelled and the
    // connector is done. Runs on the session's threads (its lock may be
    // held), so it takes no lock itself.
    void Notify() override;

protected:
    // Resets the done event and queues this request.
    void Queue();
};
