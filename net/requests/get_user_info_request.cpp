/*
 * Asks the server for one user by UID and unpacks the reply into a key, a user record and a
 * presence record. Writer sends the sub-operation and the UID; Reader fills the members step by
 * step and empties them again if a step fails, so a completion finds a whole result or none.
 */
#include "requests/get_user_info_request.h"

#include <afxfile.h>
#include <net_stream.h>

#include "wire/request_bodies.h"

SGetUserInfoRequest::SGetUserInfoRequest(DWORD uid, HWND owner, DWORD askedUid)
    : SServerRequest(uid, owner), m_AskedUid(askedUid), m_Result(0) {
    m_bQueued = TRUE;
    m_pWriter = Writer;
    m_pReader = Reader;
}

// m_Result is not touched, so the server's code can still be read after a refusal.
void SGetUserInfoRequest::ClearResult() {
    m_User.Clear();
    m_Key.clear();
    m_Presence = DynamicUserInfo();
}

void SGetUserInfoRequest::Writer(CFile* file, void* self, WORD*) {
    SStream s(file, 0);
    s << (BYTE)core_requests::kLookupSubOperation << static_cast<SGetUserInfoRequest*>(self)->m_AskedUid;
}

BOOL SGetUserInfoRequest::Reader(CFile* file, void* self) {
    SGetUserInfoRequest* r = static_cast<SGetUserInfoRequest*>(self);
    r->ClearResult();
    BOOL refused = FALSE;
    try {
        SStream s(file, 1);
        DWORD length = 0;
        s >> length;
        // The length comes from the wire and is bounded before the resize, so it cannot force a
        // huge allocation.
        if (length == 0 || length > core_requests::kMaxLookupKey) {
            refused = TRUE;
        } else {
            r->m_Key.resize(length);
            s.Read(r->m_Key.data(), length);
            s >> r->m_Result;
            if (r->m_Result != 0) {
                refused = TRUE;
            } else {
                // Each record has its own text bound, so the limit is set anew before each
                // Receive.
                s.SetTextLimit(core_requests::kMaxUserDetailsText);
                r->m_User.Receive(s);
                s >> r->m_Result;
                if (r->m_Result != 0) {
                    refused = TRUE;
                } else {
                    s.SetTextLimit(core_requests::kMaxStatusAddressText);
                    r->m_Presence.Receive(s);
                    // Nobody else's record is taken for the one asked.
                    if (r->m_User.m_dwUID != r->m_AskedUid || r->m_Presence.m_dwUID != r->m_AskedUid) refused = TRUE;
                }
            }
        }
    } catch (NetException&) {
        r->ClearResult();
        r->m_Status = TX_UNREACHABLE;
        return FALSE;
    } catch (CException* e) {
        // MFC throws these exceptions by pointer, and the handler has to release them.
        e->Delete();
        r->ClearResult();
        r->m_Status = TX_UNREACHABLE;
        return FALSE;
    }
    if (refused) {
        // A refusal may come after the key or a record was already stored, so what was read so far
        // is dropped here.
        r->ClearResult();
        r->m_Status = TX_REFUSED;
    }
    return TRUE;
}
