// What starts an accepting worker: a connection accepted on a listener, or
// a peer's request, relayed by the server, to connect back to it or to
// meet it at the relay.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "wire/relay_format.h"

class SNetChannel;
class CTransactionManager;
class SServerSession;

enum PeerJobMode : DWORD {
    PEER_JOB_ACCEPTED = 0,   // the channel came in on a listener
    PEER_JOB_CONNECT_BACK = 1,  // code 52: connect to the asking user at its port
    PEER_JOB_RELAY = 2,      // code 61: meet the asking user at the server's relay
};

// The accepting side's handshake (hello, key exchange, request code) ends
// within this, however slowly the other side sends.
const DWORD kIncomingHandshakeLimit = 30000;
// Every read on an accepted peer connection waits at most this.
const DWORD kIncomingChannelTimeout = 30000;

struct SPeerJob {
    SNetChannel* channel = NULL;         // accepted: the worker registers it with the manager
    DWORD uid = 0;                       // connect back, relay: the asking user
    BYTE token[peer::kRelayTokenSize] = {};
    WORD port = 0;                       // connect back
    WORD service = 0;                    // relay
    DWORD mode = PEER_JOB_ACCEPTED;

    CTransactionManager* manager = NULL; // registers, builds and removes
    SServerSession* session = NULL;      // accepted: told when the worker ends
    DWORD remoteAddress = 0;             // accepted: the caller's address (network order), for its slot
    DWORD handshakeLimit = kIncomingHandshakeLimit;
};
