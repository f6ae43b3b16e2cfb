// The accepting side of a peer connection: reads the hello, checks who is
// calling, runs the key exchange with the two users' keys, reads the
// request code and lets the transaction manager's factory build the work.
//
// Refused, with the channel closed and its entry removed: an old hello
// (protocol 0 or 1), a UID below 10000, the own UID (all at the hello); a
// sender without a key in the contact list, a blocked sender and a key that
// is not the one held for the UID (all alike, after the caller's first
// handshake message: the refusal of the exchange is all they get); a
// caller whose UID has kMaxWorkersPerUid workers already (after the
// exchange); and whatever the factory refuses. Connecting back or to the relay happens only for an
// online contact, to the address the server reported for it.
#pragma once

#include "peer/peer_job.h"

// Thread procedure: takes the job (an SPeerJob allocated with new), runs
// the steps, and frees the job.
DWORD WINAPI IncomingPeerWorker(LPVOID job);

// Starts the worker on a copy of job. FALSE when no thread could be made,
// or (connect back and relay) when too many of those, or of the asking
// UID's workers, run already; an accepted channel stays the caller's then.
BOOL StartIncomingPeerWorker(const SPeerJob& job);

// Connect-back and relay workers that may run at once: more requests are
// dropped, so that a flood of them starts no flood of connections.
const LONG kMaxRelayedWorkers = 32;
// Workers of one peer UID at once (accepted once its key is proven, and
// relayed): one contact cannot hold the places every contact shares.
const LONG kMaxWorkersPerUid = 4;
// The workers that hold a place of uid now.
LONG IncomingWorkersOf(DWORD uid);
