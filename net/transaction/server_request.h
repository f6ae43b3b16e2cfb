// Requests to the server: queued through the server session, or (not
// queued) run on a worker thread of their own against a peer.
#pragma once

#include "transaction/transaction.h"

class SServerSession;

class SServerRequest : public STransaction {
public:
    static constexpr DWORD kQueueTimeout = 70000;

    // A subclass sets m_bQueued and its writer and reader.
    SServerRequest(DWORD uid, HWND owner);

    // Queued: into the session's queue, which notifies on its answer or
    // failure. Otherwise a worker: ConnectPeer, Execute, Notify.
    void Start() override;

    // The program's one session; set by the program (or a test) before
    // requests start. Without it a queued request fails as unreachable.
    static SServerSession* s_pSession;

private:
    static void Worker(STransaction* self);
};
