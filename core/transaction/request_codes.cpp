#include "transaction/request_codes.h"

namespace {

const RequestCodeInfo kCodes[] = {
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

}  // namespace

const RequestCodeInfo* FindRequestCode(uint16_t code) {
    for (const RequestCodeInfo& info : kCodes)
        if (info.code == code) return &info;
    return nullptr;
}

const RequestCodeInfo* RequestCodes(int* count) {
    *count = (int)(sizeof(kCodes) / sizeof(kCodes[0]));
    return kCodes;
}

bool IsServerOnlyCode(uint16_t code) {
    return code == REQ_TEXT_MESSAGE_ALT || code == REQ_PUSH_STATUS || code == REQ_STATUS_LIST ||
           code == REQ_CONFERENCE || code == REQ_ARCHIVE_NOTIFY;
}
