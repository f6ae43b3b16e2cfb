/*
 * Writes the caller's criteria as a counted list and reads the matches into m_Results. Start turns
 * away unusable criteria before the base class queues anything. Reader builds the results one by
 * one and drops them all if the body fails part way, so m_Results is either complete or empty.
 */
#include "requests/user_search_request.h"

#include <afxfile.h>
#include <net_stream.h>

#include <memory>

#include "wire/search_format.h"

SUserSearchRequest::SUserSearchRequest(DWORD uid, HWND owner, CPtrArray* criteria)
    : SServerRequest(uid, owner), m_pCriteria(criteria) {
    m_bQueued = TRUE;
    m_pWriter = Writer;
    m_pReader = Reader;
}

SUserSearchRequest::~SUserSearchRequest() { FreeResults(m_Results); }

// RemoveAll drops only the pointers, so each record is deleted first, through its real type. The
// array ends empty, so a second call does nothing.
void SUserSearchRequest::FreeResults(CPtrArray& results) {
    for (INT_PTR i = 0; i < results.GetSize(); ++i) delete static_cast<SearchResult*>(results[i]);
    results.RemoveAll();
}

void SUserSearchRequest::FreeCriteria(CPtrArray& criteria) {
    for (INT_PTR i = 0; i < criteria.GetSize(); ++i) delete static_cast<SearchInfo*>(criteria[i]);
    criteria.RemoveAll();
}

void SUserSearchRequest::DetachResults(CPtrArray& out) {
    // Append copies the pointers alone. Emptying m_Results without deleting then keeps the
    // destructor from freeing what the caller now owns.
    out.Append(m_Results);
    m_Results.RemoveAll();
}

void SUserSearchRequest::Start() {
    if (m_pCriteria == NULL || m_pCriteria->GetSize() == 0 ||
        (size_t)m_pCriteria->GetSize() > user_search::kMaxCriteria) {
        m_Status = TX_ERROR;
        Notify();
        return;
    }
    SServerRequest::Start();
}

// The search carries no request flag: 0x0002 marks the session's own
// control packets, and a search is not one of them.
void SUserSearchRequest::Writer(CFile* file, void* self, WORD*) {
    SUserSearchRequest* r = static_cast<SUserSearchRequest*>(self);
    SStream s(file, 0);
    INT_PTR n = r->m_pCriteria != NULL ? r->m_pCriteria->GetSize() : 0;
    // Tested before the cast to BYTE, which would send a count of 256 as 0.
    if ((size_t)n > user_search::kMaxCriteria) throw NetException(NET_BAD_DATA);
    s << (BYTE)n;
    for (INT_PTR i = 0; i < n; ++i) static_cast<SearchInfo*>(r->m_pCriteria->GetAt(i))->Send(s);
}

BOOL SUserSearchRequest::Reader(CFile* file, void* self) {
    SUserSearchRequest* r = static_cast<SUserSearchRequest*>(self);
    FreeResults(r->m_Results);
    try {
        SStream s(file, 1);
        s.SetTextLimit(user_search::kMaxResultText);
        s >> r->m_Result;
        if (r->m_Result != 0) {
            r->m_Status = TX_REFUSED;
            return TRUE;
        }
        BYTE n = 0;
        s >> n;
        if (n > user_search::kMaxResults) {
            r->m_Status = TX_ERROR;
            return TRUE;
        }
        for (BYTE i = 0; i < n; ++i) {
            // If Receive throws on the third record, the unique_ptr frees that one and the catch
            // block frees the two already added.
            std::unique_ptr<SearchResult> one(new SearchResult);
            one->Receive(s);
            r->m_Results.Add(one.release());
        }
    } catch (NetException& e) {
        FreeResults(r->m_Results);
        // A text past its bound is the server's fault, not the line's.
        r->m_Status = e.GetCode() == NET_BAD_DATA ? TX_ERROR : TX_UNREACHABLE;
        // Bad data counts as a reply that was read, like the refusals above, so it returns TRUE;
        // other net errors return FALSE.
        return e.GetCode() == NET_BAD_DATA;
    } catch (CException* e) {
        e->Delete();
        FreeResults(r->m_Results);
        r->m_Status = TX_UNREACHABLE;
        return FALSE;
    }
    return TRUE;
}
