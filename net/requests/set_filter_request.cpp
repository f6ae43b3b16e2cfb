/*
 * Sends one filter change as a queued server request and reads the server's verdict. The
 * constructor sets Writer and Reader as the callbacks, and both work on the request passed as
 * self. Reader's return value tells whether the reply could be read, not whether the server
 * agreed.
 */
#include "requests/set_filter_request.h"

#include <afxfile.h>
#include <net_stream.h>

#include "wire/request_bodies.h"

SSetFilterRequest::SSetFilterRequest(DWORD serverUid, HWND owner, DWORD uid, DWORD flags, BYTE block)
    : SServerRequest(serverUid, owner), m_FilterUid(uid), m_Flags(flags), m_Block(block), m_Result(0) {
    m_bQueued = TRUE;
    m_pWriter = Writer;
    m_pReader = Reader;
}

void SSetFilterRequest::Writer(CFile* file, void* self, WORD*) {
    SSetFilterRequest* r = static_cast<SSetFilterRequest*>(self);
    SStream s(file, 0);
    s << r->m_Flags << (DWORD)1 << r->m_FilterUid << r->m_Block;
}

BOOL SSetFilterRequest::Reader(CFile* file, void* self) {
    SSetFilterRequest* r = static_cast<SSetFilterRequest*>(self);
    try {
        SStream s(file, 1);
        s >> r->m_Result;
        if (r->m_Result != 0) {
            r->m_Status = TX_REFUSED;
            return TRUE;
        }
        // The flags sent with the request, not the reply, decide whether texts are expected.
        if (r->m_Flags & core_requests::kFilterWithTexts) {
            s.SetTextLimit(core_requests::kMaxFilterText);
            // Read into locals first: a reply that breaks off after the nick leaves all four
            // members as they were.
            CString first, last, nick, email;
            s >> first >> last >> nick >> email;
            r->m_First = first;
            r->m_Last = last;
            r->m_Nick = nick;
            r->m_EMail = email;
        }
    } catch (NetException&) {
        r->m_Status = TX_UNREACHABLE;
        return FALSE;
    } catch (CException* e) {
        e->Delete();
        r->m_Status = TX_UNREACHABLE;
        return FALSE;
    }
    return TRUE;
}
