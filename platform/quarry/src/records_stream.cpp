// The records on a typed stream, fields in their declared order.
#include <net_exception.h>
#include <net_stream.h>

#include "quarry_records.h"
#include "quarry_sounds.h"

void UserInfo::Send(SStream& s) const {
    s << m_dwUID;
    for (int i = 0; i < kTextCount; ++i) s << Text(i);
    s << m_bFilterNonContacts << m_bGender << m_bFiltered;
}

void UserInfo::Receive(SStream& s) {
    s >> m_dwUID;
    for (int i = 0; i < kTextCount; ++i) s >> Text(i);
    s >> m_bFilterNonContacts >> m_bGender >> m_bFiltered;
}

// The head's fields are packed: they travel through locals.
void DynamicUserInfo::Send(SStream& s) const {
    s << DWORD(m_dwUID) << DWORD(m_dwAddress) << WORD(m_wPort) << DWORD(m_dwLinkFlags) << DWORD(m_dwSecondAddress);
    s << BYTE(m_bStatus) << DWORD(m_dwVersion) << BYTE(m_bProtocol) << m_strAddress << m_dwConnectState;
}

void DynamicUserInfo::Receive(SStream& s) {
    DWORD uid, address, flags, second, version;
    WORD port;
    BYTE status, protocol;
    s >> uid >> address >> port >> flags >> second >> status >> version >> protocol;
    s >> m_strAddress >> m_dwConnectState;
    m_dwUID = uid;
    m_dwAddress = address;
    m_wPort = port;
    m_dwLinkFlags = flags;
    m_dwSecondAddress = second;
    m_bStatus = status;
    m_dwVersion = version;
    m_bProtocol = protocol;
}

void CONF_ID::Send(SStream& s) const { s << m_dw[0] << m_dw[1] << m_dw[2] << m_dw[3]; }

void CONF_ID::Receive(SStream& s) { s >> m_dw[0] >> m_dw[1] >> m_dw[2] >> m_dw[3]; }

void SConferenceItem::Send(SStream& s) const { s << m_dwUID << m_dwValue << m_strNick << m_bState; }

void SConferenceItem::Receive(SStream& s) { s >> m_dwUID >> m_dwValue >> m_strNick >> m_bState; }

void SCreditCard::Send(SStream& s) const {
    s << m_dwAmount << m_wExpiry << m_strNumber << m_strPostalCode << m_strCardType << m_strName << m_dwReserved;
}

void SCreditCard::Receive(SStream& s) {
    s >> m_dwAmount >> m_wExpiry >> m_strNumber >> m_strPostalCode >> m_strCardType >> m_strName >> m_dwReserved;
}

void SearchInfo::Send(SStream& s) const { s << m_dwType << m_strValue << m_strTyped << m_bFlag; }

void SearchInfo::Receive(SStream& s) { s >> m_dwType >> m_strValue >> m_strTyped >> m_bFlag; }

void SearchResult::Send(SStream& s) const {
    s << m_dwUID << m_strFirst << m_strLast << m_strNick << m_strEMail << m_bStatus;
}

void SearchResult::Receive(SStream& s) {
    s >> m_dwUID >> m_strFirst >> m_strLast >> m_strNick >> m_strEMail >> m_bStatus;
}

void SUserSoundEventList::Write(SStream& s) const {
    s << int(GetCount());
    for (const SSoundEvent& e : m_events) s << e.m_strFileName << e.m_strEventName << e.m_dwEventType;
}

void SUserSoundEventList::Read(SStream& s) {
    int count = 0;
    s >> count;
    // A count from a file or a peer is bounded before anything is made.
    if (count < 0 || count > kMaxEvents) throw NetException(NET_BAD_DATA);
    std::vector<SSoundEvent> events;
    for (int i = 0; i < count; ++i) {
        SSoundEvent e;
        s >> e.m_strFileName >> e.m_strEventName >> e.m_dwEventType;
        // Only a plain file name may name a sound; anything else plays nothing.
        if (!IsPlainFileName(e.m_strFileName)) e.m_strFileName.Empty();
        events.push_back(e);
    }
    m_events.swap(events);
}
