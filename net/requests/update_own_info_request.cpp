/*
 * Sends a user record to the server through a queued request: Writer streams m_Info into the body,
 * and Reader takes the server's result code.
 */
#include "requests/update_own_info_request.h"

#include <afxfile.h>
#include <net_stream.h>

SUpdateOwnInfoRequest::SUpdateOwnInfoRequest(DWORD serverUid, HWND owner, const UserInfo& info)
    : SServerRequest(serverUid, owner), m_Info(info), m_Result(0) {
    m_bQueued = TRUE;
    m_pWriter = Writer;
    m_pReader = Reader;
}

void SUpdateOwnInfoRequest::Writer(CFile* file, void* self, WORD*) {
    SStream s(file, 0);
    static_cast<SUpdateOwnInfoRequest*>(self)->m_Info.Send(s);
}

BOOL SUpdateOwnInfoRequest::Reader(CFile* file, void* self) {
    SUpdateOwnInfoRequest* r = static_cast<SUpdateOwnInfoRequest*>(self);
    try {
        SStream s(file, 1);
        s >> r->m_Result;
    } catch (NetException&) {
        r->m_Status = TX_UNREACHABLE;
        return FALSE;
    } catch (CException* e) {
        // MFC exceptions are caught by pointer and have to be released with Delete.
        e->Delete();
        r->m_Status = TX_UNREACHABLE;
        return FALSE;
    }
    // A refusal still returns TRUE, because the reply itself was read; FALSE is kept for one that
    // could not be.
    if (r->m_Result != 0) r->m_Status = TX_REFUSED;
    return TRUE;
}
