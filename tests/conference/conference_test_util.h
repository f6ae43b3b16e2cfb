// Helpers of the conference tests: ids, member entries, bodies as bytes.
#pragma once

#include <winsock2.h>
#include <afx.h>
#include <afxfile.h>

#include <vector>

#include "conference/conference.h"
#include "wire/conference_format.h"

inline CONF_ID TestId(DWORD first) { return CONF_ID(first, 0x11111111, 0x22222222, 0x33333333); }

inline conference::Id IdBytesOf(const CONF_ID& id) {
    conference::Id out;
    memcpy(out.data(), id.m_dw, 16);
    return out;
}

inline SConferenceItem TestItem(DWORD uid, LPCSTR nick, BYTE state) {
    SConferenceItem item;
    item.m_dwUID = uid;
    item.m_dwValue = uid + 7;
    item.m_strNick = nick;
    item.m_bState = state;
    return item;
}

inline conference::Member TestMember(DWORD uid, const char* nick, BYTE state) {
    conference::Member m;
    m.uid = uid;
    m.value = uid + 7;
    m.nick = nick;
    m.state = state;
    return m;
}

// The body of a request as SConferenceRequest holds it.
inline std::vector<uint8_t> BodyOf(const SConferenceRequest* r) {
    return std::vector<uint8_t>(r->m_pRequestBuffer, r->m_pRequestBuffer + r->m_RequestSize);
}

// Runs the session's reader over bytes, as the session does with a reply body.
inline BOOL ReadAsSession(SConferenceRequest* r, std::vector<uint8_t> bytes) {
    BYTE empty = 0;
    CMemFile file(bytes.empty() ? &empty : bytes.data(), (UINT)bytes.size(), 0);
    return SConferenceRequest::Reader(&file, r);
}
