// The test's own transaction to one peer: it races the connectors as any
// peer transaction does, then tells the peer, on the encrypted stream,
// request code 37 (this user's details changed) and its own UID. Code 37 is
// one that peers accept, and it makes the receiver fetch the details (17)
// from the server, so the receiving side shows in its own log that the
// whole way worked.
//
// It travels as a picture request (code 35) does: a server request that is
// not queued, on a thread of its own, with the relay service of code 35,
// since the server relays no connection for code 37 itself.
#pragma once

#include "transaction/server_request.h"

class SProbeCall : public SServerRequest {
public:
    // methods: the method bits (1, 2, 4, 8) this call may use.
    SProbeCall(DWORD peerUid, DWORD ownUid, HWND owner, DWORD methods);

    WORD GetCode() const override { return REQ_PICTURE; }
    void Start() override;
    void Execute() override;

    // After the notice: the peer closed the connection (it took the notice
    // and ended), rather than the wait running out.
    BOOL m_bPeerClosed;

    static constexpr DWORD kCloseWait = 5000;

private:
    static void Worker(STransaction* self);

    DWORD m_OwnUid;
    DWORD m_Enable[4];
};
