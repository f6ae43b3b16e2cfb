// What the server session tells windows, and why a connection ended.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "messages/window_messages.h"
#include "transaction/presence_status.h"

// WM_SESSION_STATE goes to the transaction manager's window, WM_UPGRADE_NOTICE
// to the window manager's (messages/window_messages.h), which takes its text
// through SUpgradeNotice::Claim (session/upgrade_notice.h).

enum SessionStopReason : DWORD {
    SESSION_STOP_DEFAULT = 2,        // connect failed, the channel broke, a reply failed or came late
    SESSION_STOP_NEED_128BIT = 22,   // the server requires enhanced encryption this side lacks
    SESSION_STOP_KEY_CHANGED = 23,   // the server's key size changed ("SrvrKey128" rewritten)
};

// States of the session (m_State).
enum SessionState : DWORD {
    SESSION_IDLE = 0,
    SESSION_LOGGING_OUT = 1,
    SESSION_ONLINE = 2,
    SESSION_CONNECTING = 3,
};


// What ended the last connection, for diagnostics and tests (not sent to windows).
enum SessionFailure : DWORD {
    FAIL_NONE = 0,
    FAIL_CONNECT,          // the channel could not be connected
    FAIL_CHANNEL,          // a read or write failed
    FAIL_FRAME,            // a header out of bounds, plain, or without a tag
    FAIL_KEY_BLOCK,        // a key block where none may be
    FAIL_KEY_REFUSED,      // the server refused the login's key
    FAIL_TAG,              // a changed, replayed or reordered packet
    FAIL_COUNTER,          // the connection counter or the sequence copy did not match
    FAIL_EMPTY_BODY,       // an empty body outside an HTTP proxy
    FAIL_STATUS_REPLY,     // a status reply refused (short, wrong flags, while offline)
    FAIL_READER,           // a request's reader or a relayed stream failed
    FAIL_AGEING,           // a session packet was not answered in time
    FAIL_BUILD,            // a session packet could not be built
    FAIL_WRITE_STALLED,    // a packet did not go out in time: the server stopped reading
};
