/*
 * Turns a pushed status list into the records of m_List. Reader only casts and forwards to
 * ReadBody, which does the parsing and sets the status. A list is taken whole or not at all.
 */
#include "requests/status_list_request.h"

#include <afxfile.h>
#include <net_stream.h>

#include "wire/request_bodies.h"

SStatusListRequest::SStatusListRequest(DWORD uid, HWND owner) : SIncomingRequest(NULL, NULL, NULL, uid, owner) {}

BOOL SStatusListRequest::ReadBody(CFile* file) {
    m_List.RemoveAll();
    BOOL ok = FALSE;
    try {
        SStream s(file, 1);
        s.SetTextLimit(core_requests::kMaxStatusAddressText);
        WORD count = 0;
        s >> count;
        // The count is checked against the bound and the bytes that are
        // there before a single record is made.
        size_t left = size_t(file->GetLength() - file->GetPosition());
        if (core_requests::StatusCountFits(count, left)) {
            for (WORD i = 0; i < count; ++i) {
                DynamicUserInfo record;
                record.Receive(s);
                m_List.AddTail(record);
            }
            ok = TRUE;
        }
    } catch (NetException&) {
    } catch (CException* e) {
        e->Delete();
    }
    // A caught exception or a refused count arrives here with ok still FALSE. If reading the third
    // of five records throws, the two already added are dropped too.
    if (!ok) {
        m_List.RemoveAll();
        m_Status = TX_UNREACHABLE;
        return FALSE;
    }
    m_Status = TX_OK;
    return TRUE;
}

BOOL SStatusListRequest::Reader(CFile* file, void* self) {
    return static_cast<SStatusListRequest*>(self)->ReadBody(file);
}
