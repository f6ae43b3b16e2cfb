// Looks a user up and takes him into the own list on the server (code 14,
// sub-operation 1), through the session's queue: the add-contact dialog
// sends it and adds the user locally from what comes back.
#pragma once

#include <quarry_records.h>

#include <vector>

#include "transaction/server_request.h"

class SGetUserInfoRequest : public SServerRequest {
public:
    // uid: the server (1).
    SGetUserInfoRequest(DWORD uid, HWND owner, DWORD askedUid);

    WORD GetCode() const override { return REQ_USER_LIST; }

    static void Writer(CFile* file, void* self, WORD* requestFlags);
    // u32 key length (0: no such user, TX_REFUSED), the key, u16 result,
    // the user's record, u16 result, his status record; a non-zero result
    // is TX_REFUSED. A key above the bound, a text above its bound or a
    // record of another user than the one asked is refused too; a body
    // that cannot be read is TX_UNREACHABLE and FALSE. Whatever fails
    // leaves the result empty.
    static BOOL Reader(CFile* file, void* self);

    DWORD m_AskedUid;
    WORD m_Result;
    // The result, the completion's to take.
    UserInfo m_User;
    std::vector<BYTE> m_Key;
    DynamicUserInfo m_Presence;

private:
    void ClearResult();
};
