/*
 * Sends a caller's list of UIDs to the server for deletion and turns the u16 of the reply into a
 * status. Start checks the list before the base class takes over, Writer encodes it into the
 * packet, and Reader judges the reply.
 */
#include "requests/delete_contacts_request.h"

#include <afxfile.h>
#include <net_stream.h>

#include <vector>

#include "wire/packet_format.h"
#include "wire/request_bodies.h"

SDeleteContactsRequest::SDeleteContactsRequest(DWORD uid, HWND owner, CDWordArray* uids)
    : SServerRequest(uid, owner), m_pUids(uids) {
    m_bQueued = TRUE;
    m_pWriter = Writer;
    m_pReader = Reader;
}

void SDeleteContactsRequest::Start() {
    // A count that wrapped would remove other users on the server.
    if (m_pUids == NULL || (size_t)m_pUids->GetSize() > core_requests::kMaxDeleteUids) {
        // The base Start is not reached on this path, so the completion has to be raised here.
        m_Status = TX_ERROR;
        Notify();
        return;
    }
    SServerRequest::Start();
}

void SDeleteContactsRequest::Writer(CFile* file, void* self, WORD* requestFlags) {
    SDeleteContactsRequest* r = static_cast<SDeleteContactsRequest*>(self);
    std::vector<uint32_t> uids;
    if (r->m_pUids != NULL)
        for (INT_PTR i = 0; i < r->m_pUids->GetSize(); ++i) uids.push_back(r->m_pUids->GetAt(i));
    std::vector<uint8_t> body;
    // The list is still the caller's and is read again here, after the check in Start; a list the
    // encoder does not take ends in an exception and not in a shortened packet.
    if (!core_requests::EncodeDeleteContacts(uids.data(), uids.size(), body)) throw NetException(NET_BAD_DATA);
    file->Write(body.data(), (UINT)body.size());
    *requestFlags |= packet::RF_USER_LIST_DELETE;
}

BOOL SDeleteContactsRequest::Reader(CFile* file, void* self) {
    SDeleteContactsRequest* r = static_cast<SDeleteContactsRequest*>(self);
    try {
        SStream s(file, 1);
        s >> r->m_Result;
    } catch (NetException&) {
        r->m_Status = TX_UNREACHABLE;
        return FALSE;
    }
    // A refusal still returns TRUE because the body was read; FALSE is kept for a body that breaks
    // off.
    if (r->m_Result != 0) r->m_Status = TX_REFUSED;
    return TRUE;
}
