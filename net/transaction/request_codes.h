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

// Every code, ascending. A row without a class is the session's own packet
// or a permission bit: no transaction reports it, so its completion number
// is free for other messages (see messages/window_messages.h).
inline constexpr RequestCodeInfo kRequestCodes[] = {
    {REQ_REGISTER, "REQ_REGISTER", "SRegisterRequest", nullptr, REQ_REGISTER, ROUTE_OWN_SERVER_CHANNEL, false},
    {REQ_FETCH_ACCOUNT, "REQ_FETCH_ACCOUNT", "SFetchAccountRequest", nullptr,
     REQ_FETCH_ACCOUNT, ROUTE_OWN_SERVER_CHANNEL, false},
    {REQ_TEXT_MESSAGE_ALT, "REQ_TEXT_MESSAGE_ALT", "STextMessageRequest", nullptr,
     REQ_TEXT_MESSAGE, ROUTE_SERVER_PUSH, true},
    {REQ_PUSH_STATUS, "REQ_PUSH_STATUS", "SStatusListRequest", nullptr, REQ_STATUS_LIST, ROUTE_SERVER_PUSH, true},
    {REQ_STATUS_LIST, "REQ_STATUS_LIST", "SStatusListRequest", nullptr, REQ_STATUS_LIST, ROUTE_INCOMING, true},
    {REQ_TEXT_MESSAGE, "REQ_TEXT_MESSAGE", "STextMessageRequest", nullptr, REQ_TEXT_MESSAGE, ROUTE_PEER_OR_QUEUE, true},
    {REQ_USER_LIST, "REQ_USER_LIST", "SDeleteContactsRequest", "SGetUserInfoRequest",
     REQ_USER_LIST, ROUTE_SERVER_QUEUE, false},
    {REQ_USER_SEARCH, "REQ_USER_SEARCH", "SUserSearchRequest", nullptr, REQ_USER_SEARCH, ROUTE_SERVER_QUEUE, false},
    {REQ_UPDATE_OWN_INFO, "REQ_UPDATE_OWN_INFO", "SUpdateOwnInfoRequest", nullptr,
     REQ_UPDATE_OWN_INFO, ROUTE_SERVER_QUEUE, false},
    {REQ_USER_DETAILS, "REQ_USER_DETAILS", "SUserDetailsRequest", nullptr, REQ_USER_DETAILS, ROUTE_SERVER_QUEUE, false},
    {REQ_CHAT, "REQ_CHAT", "SChatRequest", nullptr, REQ_CHAT, ROUTE_PEER, true},
    {REQ_MAIL_CHECK, "REQ_MAIL_CHECK", "SMailChecker", nullptr, REQ_MAIL_CHECK, ROUTE_LOCAL, false},
    {REQ_FILE_TRANSFER, "REQ_FILE_TRANSFER", "SFileTransfer", nullptr, REQ_FILE_TRANSFER, ROUTE_PEER, true},
    {REQ_PICTURE, "REQ_PICTURE", "SGetPictureRequest", "SSendPictureRequest", REQ_PICTURE, ROUTE_PEER, true},
    {REQ_SET_FILTER, "REQ_SET_FILTER", "SSetFilterRequest", nullptr, REQ_SET_FILTER, ROUTE_SERVER_QUEUE, false},
    {REQ_INFO_CHANGED, "REQ_INFO_CHANGED", "SInfoChangedRequest", nullptr, REQ_INFO_CHANGED, ROUTE_INCOMING, true},
    {REQ_VOICE_CHAT, "REQ_VOICE_CHAT", "SVoiceChatRequest", nullptr, REQ_VOICE_CHAT, ROUTE_PEER, true},
    {REQ_VOICE_MESSAGE, "REQ_VOICE_MESSAGE", "SVoiceMessageRequest", nullptr, REQ_VOICE_MESSAGE, ROUTE_PEER, true},
    {REQ_DEAL, "REQ_DEAL", "SDealRequest", nullptr, REQ_DEAL, ROUTE_PEER, true},
    {REQ_STATUS, "REQ_STATUS", nullptr, nullptr, REQ_STATUS, ROUTE_SESSION, false},
    {REQ_LOGOUT, "REQ_LOGOUT", nullptr, nullptr, REQ_LOGOUT, ROUTE_SESSION, false},
    {REQ_CALLBACK, "REQ_CALLBACK", "SListenConnector", nullptr, REQ_CALLBACK, ROUTE_SERVER_QUEUE, false},
    {REQ_RESERVED_55, "REQ_RESERVED_55", nullptr, nullptr, REQ_RESERVED_55, ROUTE_PERMISSION_ONLY, false},
    {REQ_LOGIN, "REQ_LOGIN", nullptr, nullptr, REQ_LOGIN, ROUTE_SESSION, false},
    {REQ_KEEPALIVE, "REQ_KEEPALIVE", nullptr, nullptr, REQ_KEEPALIVE, ROUTE_SESSION, false},
    {REQ_CONFERENCE, "REQ_CONFERENCE", "SConferenceRequest", nullptr, REQ_CONFERENCE, ROUTE_SERVER_QUEUE, true},
    {REQ_RELAY, "REQ_RELAY", "SRelayConnector", nullptr, REQ_RELAY, ROUTE_SERVER_QUEUE, false},
    {REQ_MULTIMEDIA_CHAT, "REQ_MULTIMEDIA_CHAT", "SMultimediaChatRequest", nullptr,
     REQ_MULTIMEDIA_CHAT, ROUTE_PEER, true},
    {REQ_ARCHIVE, "REQ_ARCHIVE", "SArchiveTransaction", nullptr, REQ_ARCHIVE, ROUTE_SERVER_QUEUE, false},
    {REQ_ARCHIVE_NOTIFY, "REQ_ARCHIVE_NOTIFY", "SArchiveNotify", nullptr, REQ_ARCHIVE_NOTIFY, ROUTE_SERVER_PUSH, true},
};

// The highest code in the table: every completion lies in
// WM_USER .. WM_USER + kLastRequestCode.
inline constexpr uint16_t kLastRequestCode = REQ_ARCHIVE_NOTIFY;

// FALSE for a code no transaction reports (a session packet, a permission
// bit): its completion is never posted. Codes outside the table report.
constexpr bool HasCompletion(uint16_t code) {
    for (const RequestCodeInfo& info : kRequestCodes)
        if (info.code == code) return info.className != nullptr;
    return true;
}

// nullptr for a code that is not in the table.
const RequestCodeInfo* FindRequestCode(uint16_t code);
// Every code in the table, in ascending order.
const RequestCodeInfo* RequestCodes(int* count);

// Codes that only the server may send; a peer connection carrying one is refused.
bool IsServerOnlyCode(uint16_t code);
