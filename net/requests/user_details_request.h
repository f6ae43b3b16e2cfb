// Asks the server for one user's details (code 17), through the session's
// queue. The user-info window, the own-details form and the transaction
// manager (after a peer said its details changed) start it.
#pragma once

#include <quarry_records.h>

#include "transaction/server_request.h"

class SUserDetailsRequest : public SServerRequest {
public:
    // uid: the server (1).
    SUserDetailsRequest(DWORD uid, HWND owner, DWORD askedUid);

    WORD GetCode() const override { return REQ_USER_DETAILS; }

    static void Writer(CFile* file, void* self, WORD* requestFlags);
    // u16 result: non-zero TX_REFUSED (read all the same); 0: the record.
    // A record of another user than the one asked is refused too, so that a
    // reply never changes somebody else's details. A body that cannot be
    // read: TX_UNREACHABLE and FALSE.
    static BOOL Reader(CFile* file, void* self);

    DWORD m_AskedUid;
    UserInfo m_Info;
};
