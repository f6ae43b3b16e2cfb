// Request codes: the 16-bit numbers that name a kind of work on the wire and
// in its completion message (WM_USER + code). No system headers.
#pragma once

#include <cstdint>

enum RequestCode : uint16_t {
    REQ_REGISTER = 1,
    REQ_FETCH_ACCOUNT = 3,
    REQ_TEXT_MESSAGE_ALT = 7,
    REQ_PUSH_STATUS = 9,
    REQ_STATUS_LIST = 10,
    REQ_TEXT_MESSAGE = 12,
    REQ_USER_LIST = 14,
    REQ_USER_SEARCH = 15,
    REQ_UPDATE_OWN_INFO = 16,
    REQ_USER_DETAILS = 17,
    REQ_CHAT = 31,
    REQ_MAIL_CHECK = 32,
    REQ_FILE_TRANSFER = 33,
    REQ_PICTURE = 35,
    REQ_SET_FILTER = 36,
    REQ_INFO_CHANGED = 37,
    REQ_VOICE_CHAT = 39,
    REQ_VOICE_MESSAGE = 43,
    REQ_DEAL = 48,
    REQ_STATUS = 49,
    REQ_LOGOUT = 50,
    REQ_CALLBACK = 52,
    REQ_RESERVED_55 = 55,
    REQ_LOGIN = 58,
    REQ_KEEPALIVE = 59,
    REQ_CONFERENCE = 60,
    REQ_RELAY = 61,
    REQ_MULTIMEDIA_CHAT = 62,
    REQ_ARCHIVE = 64,
    REQ_ARCHIVE_NOTIFY = 65,
};

// How a kind of work travels.
enum RequestRoute : uint8_t {
    ROUTE_OWN_SERVER_CHANNEL,   // its own channel to the server
    ROUTE_SERVER_PUSH,          // arrives from the server
    ROUTE_INCOMING,             // built from a peer connection or a push
    ROUTE_PEER_OR_QUEUE,        // a peer, else the server's queue
    ROUTE_SERVER_QUEUE,         // a packet through the server session
    ROUTE_PEER,                 // a worker that races the connectors to the peer
    ROUTE_LOCAL,                // a local worker, no network
    ROUTE_SESSION,              // the session's own packet, no transaction
    ROUTE_PERMISSION_ONLY,      // only a relay permission bit
};

struct RequestCodeInfo {
    uint16_t code;
    const char* name;
    const char* className;   // nullptr where no transaction exists
    // A code with two classes: the one of sub-operation 1 (code 14), or the
    // answering side (code 35); nullptr for every other code.
    const char* otherClassName;
    uint16_t reportedAs;     // the code of the completion message
    RequestRoute route;
    bool incoming;           // the incoming factory may build it
};

// nullptr for a code that is not in the table.
const RequestCodeInfo* FindRequestCode(uint16_t code);
// Every code in the table, in ascending order.
const RequestCodeInfo* RequestCodes(int* count);

// Codes that only the server may send; a peer connection carrying one is refused.
bool IsServerOnlyCode(uint16_t code);
