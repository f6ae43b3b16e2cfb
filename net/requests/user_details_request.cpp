/*
 * Sends one user id and turns the answer into m_Info. Writer and Reader are static and get the
 * request back through the void pointer. An outcome other than success leaves m_Info cleared and
 * m_Status set.
 */
#include "requests/user_details_request.h"

#include <afxfile.h>
#include <net_stream.h>

#include "wire/request_bodies.h"

SUserDetailsRequest::SUserDetailsRequest(DWORD uid, HWND owner, DWORD askedUid)
    : SServerRequest(uid, owner), m_AskedUid(askedUid) {
    m_bQueued = TRUE;
    m_pWriter = Writer;
    m_pReader = Reader;
}

void SUserDetailsRequest::Writer(CFile* file, void* self, WORD*) {
    SStream s(file, 0);
    s << static_cast<SUserDetailsRequest*>(self)->m_AskedUid;
}

BOOL SUserDetailsRequest::Reader(CFile* file, void* self) {
    SUserDetailsRequest* r = static_cast<SUserDetailsRequest*>(self);
    r->m_Info.Clear();
    try {
        SStream s(file, 1);
        s.SetTextLimit(core_requests::kMaxUserDetailsText);
        s >> r->m_Result;
        if (r->m_Result != 0) {
            r->m_Status = TX_REFUSED;
            return TRUE;
        }
        r->m_Info.Receive(s);
    } catch (NetException&) {
        r->m_Info.Clear();
        r->m_Status = TX_UNREACHABLE;
        return FALSE;
    } catch (CException* e) {
        // An MFC exception caught by pointer has to be deleted here; NetException is caught by
        // reference.
        e->Delete();
        r->m_Info.Clear();
        r->m_Status = TX_UNREACHABLE;
        return FALSE;
    }
    // Asking for 7 and getting the record of 9 still returns TRUE, because the body itself was
    // read whole.
    if (r->m_Info.m_dwUID != r->m_AskedUid) {
        r->m_Info.Clear();
        r->m_Status = TX_REFUSED;
        return TRUE;
    }
    return TRUE;
}
