/*
 * Fills in the starting state of an event for work that arrived on a channel and for work begun
 * here, which is stamped with its creation time.
 */
#include "transaction/event_request.h"

#include <afx.h>

SEventRequest::SEventRequest(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid, HWND owner,
                             DWORD extra)
    : STransaction(channel, sendKey, receiveKey, uid, owner), m_bOutgoing(FALSE), m_HistoryId(kNotStored),
      m_Extra(extra), m_Time(0) {}

// A NULL text becomes an empty string; the time is cut to 32 bits.
SEventRequest::SEventRequest(DWORD uid, LPCSTR text, HWND owner)
    : STransaction(uid, owner), m_bOutgoing(TRUE), m_strText(text ? text : ""), m_HistoryId(kNotStored), m_Extra(0),
      m_Time((DWORD)CTime::GetCurrentTime().GetTime()) {}

SEventRequest::SEventRequest(HWND owner)
    : STransaction(1, owner), m_bOutgoing(TRUE), m_HistoryId(kNotStored), m_Extra(0),
      m_Time((DWORD)CTime::GetCurrentTime().GetTime()) {}
