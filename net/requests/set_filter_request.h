// Tells the server to block or unblock one user, or everybody outside the
// own list (uid 0), through the session's queue (code 36). The ignore-list
// dialogs send it and change the local ignore list only when it succeeded.
#pragma once

#include <afx.h>

#include "transaction/server_request.h"

class SSetFilterRequest : public SServerRequest {
public:
    // What the dialogs send (flags, block).
    enum : DWORD {
        kFilterOutsidersOn = 6,
        kFilterOutsidersOff = 2,
        kWithRecord = 8,   // the reply brings the user's four texts
        kPlain = 0,
    };

    // serverUid: the server (1); uid 0 is the entry for everybody outside
    // the contact list.
    SSetFilterRequest(DWORD serverUid, HWND owner, DWORD uid, DWORD flags, BYTE block);

    WORD GetCode() const override { return REQ_SET_FILTER; }

    // u32 flags, u32 1, u32 uid, u8 block.
    static void Writer(CFile* file, void* self, WORD* requestFlags);
    // u16 result (non-zero TX_REFUSED); with flags bit 8 and result 0 the
    // first name, last name, nick and e-mail, each bounded, replace the
    // request's. A body that cannot be read: TX_UNREACHABLE and FALSE.
    static BOOL Reader(CFile* file, void* self);

    DWORD m_FilterUid;
    DWORD m_Flags;
    BYTE m_Block;
    WORD m_Result;
    CString m_First, m_Last, m_Nick, m_EMail;
};
