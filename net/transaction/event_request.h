// Work that carries a user event: a text, a time and its history item.
#pragma once

#include <afxstr.h>

#include "transaction/transaction.h"

class SEventRequest : public STransaction {
public:
    static constexpr DWORD kNotStored = 0xFFFFFFFF;

    // Arrived on an open channel; extra: the manager's permission bits.
    SEventRequest(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid, HWND owner,
                  DWORD extra);
    // Started by this user for uid.
    SEventRequest(DWORD uid, LPCSTR text, HWND owner);
    // Started by this user for the server.
    explicit SEventRequest(HWND owner);

    BOOL m_bOutgoing;
    CString m_strText;
    DWORD m_HistoryId;   // kNotStored until the item is in the history
    DWORD m_Extra;       // incoming: EVENT_* bits of the manager's policy
    DWORD m_Time;        // outgoing: creation time; incoming peer sessions: the sender's time
};
