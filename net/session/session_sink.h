// Where the server session hands what it does not handle itself: server
// pushes, relayed streams, accepted peer connections, and the conference
// ids of the logout. The transaction manager implements it. None of these
// may wait for the user-interface thread: it may be closing the session.
#pragma once

#include <winsock2.h>
#include <windows.h>

class STcpChannel;

class ISessionPushSink {
public:
    // A push of code 9, 7, 60 or 65, or the status list that closes a login
    // reply (code 9). Runs on the session's reading thread after the
    // session's lock is released; body is valid during the call only.
    virtual void OnPush(WORD code, const BYTE* body, DWORD length) = 0;
    // A peer asks, through the server, to be connected back (52) or waits at
    // the relay (61); the body has been checked to hold the whole record.
    virtual void OnRelayedStream(WORD code, const BYTE* body, DWORD length) = 0;
    // A connection accepted on a listener. TRUE: the sink owns the channel
    // and calls SServerSession::IncomingDone when its worker ends; FALSE:
    // the session closes it.
    virtual BOOL OnAccepted(STcpChannel* channel) = 0;
    // The 16-byte ids of the open conference windows, in the window
    // manager's order, at most max; the count is returned.
    virtual int GetOpenConferences(BYTE (*ids)[16], int max) { return 0; }

protected:
    ~ISessionPushSink() {}
};
