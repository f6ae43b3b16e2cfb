// Where incoming peer work starts: the transaction manager's accept hook
// for connections accepted on the session's listeners, and the relayed
// streams (52 connect back, 61 relay) that the session hands the manager.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <functional>

#include "peer/peer_job.h"

class STcpChannel;
class CTransactionManager;
class SServerSession;

// For CTransactionManager::m_AcceptHook: each accepted connection gets its
// worker; session (may be NULL) hears IncomingDone when the worker ends.
std::function<BOOL(STcpChannel*)> MakePeerAcceptHook(CTransactionManager* manager, SServerSession* session,
                                                     DWORD handshakeLimit = kIncomingHandshakeLimit);

// Decodes a relayed stream's body and starts its worker. FALSE for another
// code, a body that is not one, or when no worker could start.
BOOL StartRelayedStreamWorker(CTransactionManager* manager, WORD code, const BYTE* body, DWORD length,
                              DWORD handshakeLimit = kIncomingHandshakeLimit);
