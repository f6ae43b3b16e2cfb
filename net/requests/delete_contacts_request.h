// Removes users from the own list on the server (code 14, sub-operation 0),
// through the session's queue. The count on the wire is one byte: a request
// carries at most 255 UIDs, and one with more is refused before anything is
// sent (the callers split longer lists).
#pragma once

#include <winsock2.h>
#include <afxcoll.h>

#include "transaction/server_request.h"

class SDeleteContactsRequest : public SServerRequest {
public:
    // uid: the server (1). uids stays the caller's and is read when Start
    // builds the packet.
    SDeleteContactsRequest(DWORD uid, HWND owner, CDWordArray* uids);

    WORD GetCode() const override { return REQ_USER_LIST; }
    // More than 255 UIDs, or none given: TX_ERROR and the completion at once.
    void Start() override;

    static void Writer(CFile* file, void* self, WORD* requestFlags);
    // u16 result: non-zero TX_REFUSED; a body that cannot be read TX_UNREACHABLE.
    static BOOL Reader(CFile* file, void* self);

    CDWordArray* m_pUids;
};
