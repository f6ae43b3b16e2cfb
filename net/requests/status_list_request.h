// The status list the server pushes (code 9, and the rest of a login
// reply): who is online, where, and with which capabilities. It is read
// when the push arrives and reports as code 10 to the transaction manager,
// which hands the records to the contact-list model.
#pragma once

#include "directory/contact_constants.h"
#include "transaction/incoming_request.h"

class CFile;

class SStatusListRequest : public SIncomingRequest {
public:
    // A push from the server (uid 1); the body is read with ReadBody.
    SStatusListRequest(DWORD uid, HWND owner);

    WORD GetCode() const override { return REQ_STATUS_LIST; }

    // u16 count, then count records. TRUE when the whole list was read; on
    // failure the list is left empty and the status is TX_UNREACHABLE.
    BOOL ReadBody(CFile* file);
    // The same as a reply reader.
    static BOOL Reader(CFile* file, void* self);

    CStatusList m_List;
};
