// Builds the transaction for a request that arrived without an owner: on a
// peer connection (a channel is given) or as a server push (no channel).
// Refuses what must not run: codes without a class, codes only the server
// may send, system and own UIDs on a peer connection, blocked senders and
// kinds the user's policy declines.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "transaction/transaction.h"

class SNetChannel;
class CryptoKey;

// What a builder gets: the connection (NULL for a push) and what came with it.
struct SIncomingArrival {
    WORD code;
    SNetChannel* channel;
    CryptoKey* sendKey;
    CryptoKey* receiveKey;
    DWORD uid;
    HWND owner;            // the transaction manager's window
    DWORD policy;          // EVENT_* bits for this sender and kind
    const BYTE* body;      // a push's body, valid during the call only
    DWORD length;
    DWORD ownUid;          // the logged-in user
};

// A class's constructor as the factory calls it; NULL when it cannot be
// built (out of memory, a body it does not accept, an incompatible peer).
typedef STransaction* (*SIncomingBuilder)(const SIncomingArrival& request);

// Who the sender is to the user: the ignore list and the event policy.
class ISenderFilter {
public:
    virtual BOOL IsBlocked(DWORD uid) = 0;
    virtual DWORD GetPolicy(DWORD uid, WORD code) = 0;

protected:
    ~ISenderFilter() {}
};

enum IncomingVerdict {
    INCOMING_ACCEPTED = 0,
    INCOMING_NO_CLASS,       // unknown code, or no incoming class for it
    INCOMING_SERVER_ONLY,    // a server's code on a peer connection
    INCOMING_SYSTEM_UID,     // a UID below 10000 on a peer connection
    INCOMING_OWN_UID,        // our own UID on a peer connection
    INCOMING_BLOCKED,        // the ignore list holds the sender
    INCOMING_DECLINED,       // the policy declines this kind from this sender
};

class SIncomingFactory {
public:
    SIncomingFactory();

    void SetOwner(HWND owner) { m_hOwner = owner; }
    void SetOwnUid(DWORD uid) { m_OwnUid = uid; }
    void SetFilter(ISenderFilter* filter) { m_pFilter = filter; }
    ISenderFilter* GetFilter() const { return m_pFilter; }

    // FALSE when the code has no incoming class; NULL removes the builder.
    BOOL SetBuilder(WORD code, SIncomingBuilder builder);

    // What would become of the request, without building anything.
    IncomingVerdict Check(WORD code, BOOL onPeerConnection, DWORD uid, DWORD* policy);

    // TRUE when the code has a class and a builder (out may still be NULL);
    // FALSE for every refusal but a declined kind, which throws
    // NetException(2) so that the accepting worker drops the connection.
    BOOL Create(STransaction** out, WORD code, SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey,
                DWORD uid, const BYTE* body = NULL, DWORD length = 0);

    // Kinds whose offer the policy may decline at once.
    static BOOL IsPolicyKind(WORD code);

private:
    SIncomingBuilder Find(WORD code) const;

    enum { kMaxCode = 66 };
    SIncomingBuilder m_Builders[kMaxCode];
    HWND m_hOwner;
    DWORD m_OwnUid;
    ISenderFilter* m_pFilter;
};
