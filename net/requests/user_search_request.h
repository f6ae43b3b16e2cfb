// Searches the server's directory of users (code 15), through the session's
// queue. The criteria stay the caller's; the results belong to the request
// until DetachResults hands them on. The reply is bounded before anything
// is kept: at most 254 results, each text within kMaxResultText.
#pragma once

#include <winsock2.h>
#include <afxcoll.h>

#include <quarry_records.h>

#include "transaction/server_request.h"

class SUserSearchRequest : public SServerRequest {
public:
    // uid: the server (1); criteria: SearchInfo pointers, read when Start
    // builds the packet.
    SUserSearchRequest(DWORD uid, HWND owner, CPtrArray* criteria);
    ~SUserSearchRequest() override;

    WORD GetCode() const override { return REQ_USER_SEARCH; }
    // No criterion, or more than the dialog can make: TX_ERROR at once.
    void Start() override;

    // u8 count, then the SearchInfo records in array order.
    static void Writer(CFile* file, void* self, WORD* requestFlags);
    // u16 result (non-zero TX_REFUSED), u8 count, the SearchResult records.
    // A count above 254 or a text above the bound: TX_ERROR, nothing kept;
    // a body that cannot be read: TX_UNREACHABLE.
    static BOOL Reader(CFile* file, void* self);

    // The SearchResult pointers for the caller to free.
    void DetachResults(CPtrArray& out);
    static void FreeResults(CPtrArray& results);
    static void FreeCriteria(CPtrArray& criteria);

    CPtrArray* m_pCriteria;
    CPtrArray m_Results;  // SearchResult*, owned
};
