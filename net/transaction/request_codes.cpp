/*
 * Searches the constant request table; returned pointers refer to its static rows and are not to
 * be freed.
 */
#include "transaction/request_codes.h"

const RequestCodeInfo* FindRequestCode(uint16_t code) {
    for (const RequestCodeInfo& info : kRequestCodes)
        if (info.code == code) return &info;
    return nullptr;
}

const RequestCodeInfo* RequestCodes(int* count) {
    *count = (int)(sizeof(kRequestCodes) / sizeof(kRequestCodes[0]));
    return kRequestCodes;
}

// Kept by hand, not derived from the route: REQ_STATUS_LIST is listed although its route is
// ROUTE_INCOMING.
bool IsServerOnlyCode(uint16_t code) {
    return code == REQ_TEXT_MESSAGE_ALT || code == REQ_PUSH_STATUS || code == REQ_STATUS_LIST ||
           code == REQ_CONFERENCE || code == REQ_ARCHIVE_NOTIFY;
}
