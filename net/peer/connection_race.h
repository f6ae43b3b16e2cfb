// The connection race of STransaction::ConnectPeer: up to four ways to the
// peer at once, the first to succeed wins (by method order 1, 2, 4, 8 when
// several have), the others are cancelled, and the contact list records
// which way worked.
#pragma once

#include <winsock2.h>
#include <windows.h>

class STransaction;

// The waits of the race (ms).
const DWORD kRaceDirectHeadStart = 500;   // before the other ways, unless only the direct one is tried
// The while before each of the call-back and the relay: STransactionEnv::raceQueuedWait.
const DWORD kRaceLimit = 17000;           // for the first success once all are started

// What the proxy and capability rules look at, for one race.
struct SRaceConditions {
    DWORD methods = 15;          // the allowed connect methods, PEER_* bits
    DWORD connectState = 0;      // the peer's ConnectState
    DWORD peerLinkFlags = 0;     // the peer's link flags: proxy-flags byte, capability word
    BOOL ownProxy = FALSE;       // this client connects through a proxy
    BOOL ownHttpProxy = FALSE;   // ... and it is an HTTP one (HTTP CONNECT)
    BOOL relayAllowed = FALSE;   // the server relays the owner's request code
};

// The PEER_* bits of the ways that the race may start under those rules
// (whether each one is still needed is the race's own business); 0 when none.
DWORD RaceWays(const SRaceConditions& c);

// The race for t->m_Uid: TRUE with the winner's channel, keys and method
// number in t; FALSE with t's status set. enable: four DWORDs, one per
// method bit in order, 0 switching that method off; NULL allows all.
BOOL RaceToPeer(STransaction* t, BOOL allowPeer, const DWORD* enable);
