// Sends the user's own record to the server (code 16), through the
// session's queue; the own details form sends it.
#pragma once

#include <quarry_records.h>

#include "transaction/server_request.h"

class SUpdateOwnInfoRequest : public SServerRequest {
public:
    // serverUid: the server (1); the record is copied.
    SUpdateOwnInfoRequest(DWORD serverUid, HWND owner, const UserInfo& info);

    WORD GetCode() const override { return REQ_UPDATE_OWN_INFO; }

    static void Writer(CFile* file, void* self, WORD* requestFlags);
    // u16 result: non-zero TX_REFUSED; a body that cannot be read TX_UNREACHABLE.
    static BOOL Reader(CFile* file, void* self);

    UserInfo m_Info;
    WORD m_Result;
};
