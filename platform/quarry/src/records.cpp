// Construction, copying and clean-up of the records.
#include "quarry_records.h"

#include <stdlib.h>
#include <string.h>

#include "quarry_sounds.h"

// ---------------------------------------------------------------- UserInfo

UserInfo::UserInfo() { Clear(); }

UserInfo::UserInfo(DWORD uid) {
    Clear();
    m_dwUID = uid;
}

void UserInfo::Clear() {
    m_dwUID = 0;
    for (int i = 0; i < kTextCount; ++i) Text(i).Empty();
    m_bFilterNonContacts = 0;
    m_bGender = 0;
    m_bFiltered = 0;
}

CString& UserInfo::Text(int i) {
    CString* const texts[kTextCount] = {&m_strFirst, &m_strLast, &m_strNick, &m_strPStr, &m_strPCity, &m_strPSt,
                                        &m_strPC, &m_strPZip, &m_strPPh, &m_strPFax, &m_strPWWW, &m_strBStr,
                                        &m_strBCity, &m_strBS, &m_strBC, &m_strBZip, &m_strBPh, &m_strBFax,
                                        &m_strBWWW, &m_strCompany, &m_strDep, &m_strJob, &m_strEMail};
    if (i < 0 || i >= kTextCount) AfxThrowInvalidArgException();
    return *texts[i];
}

const CString& UserInfo::Text(int i) const { return const_cast<UserInfo*>(this)->Text(i); }

// ---------------------------------------------------------------- contact records

DynamicUserInfo::DynamicUserInfo() : m_dwConnectState(2) {
    memset(static_cast<ContactListHead*>(this), 0, sizeof(ContactListHead));
    m_bStatus = 2;
}

ContactListItem::ContactListItem()
    : m_dwConnectState(0), m_bDirectFailed(FALSE), m_bListedByPeer(FALSE), m_pPending(NULL), m_dwPublicKey(0),
      m_dwProps(0), m_dwPropsMarker(0), m_pSounds(NULL) {
    memset(static_cast<ContactListHead*>(this), 0, sizeof(ContactListHead));
    m_bStatus = 2;
}

ContactListItem::ContactListItem(const ContactListItem& other) : ContactListItem() { *this = other; }

ContactListItem& ContactListItem::operator=(const ContactListItem& other) {
    if (this == &other) return *this;
    static_cast<ContactListHead&>(*this) = other;
    m_strAddress = other.m_strAddress;
    m_dwConnectState = other.m_dwConnectState;
    m_bDirectFailed = other.m_bDirectFailed;
    m_bListedByPeer = other.m_bListedByPeer;
    m_strGroup = other.m_strGroup;
    m_strNick = other.m_strNick;
    m_strDisplayName = other.m_strDisplayName;
    m_dwPublicKey = other.m_dwPublicKey;
    m_dwProps = other.m_dwProps;
    m_dwPropsMarker = other.m_dwPropsMarker;
    SUserSoundEventList* sounds = other.m_pSounds ? new SUserSoundEventList(*other.m_pSounds) : NULL;
    delete m_pSounds;
    m_pSounds = sounds;
    return *this;
}

ContactListItem::~ContactListItem() { delete m_pSounds; }

// ---------------------------------------------------------------- picture

PictureParam::PictureParam(DWORD size) : m_dwSize(0), m_pData(NULL) {
    if (size == 0 || size > kMaxSize) return;
    m_pData = static_cast<BYTE*>(malloc(size));
    if (m_pData) m_dwSize = size;
}

PictureParam::~PictureParam() { free(m_pData); }

// ---------------------------------------------------------------- conferences

CONF_ID::CONF_ID() { memset(m_dw, 0, sizeof m_dw); }

CONF_ID::CONF_ID(DWORD a, DWORD b, DWORD c, DWORD d) {
    m_dw[0] = a;
    m_dw[1] = b;
    m_dw[2] = c;
    m_dw[3] = d;
}

bool CONF_ID::operator==(const CONF_ID& other) const { return memcmp(m_dw, other.m_dw, sizeof m_dw) == 0; }

BOOL CONF_ID::IsNull() const { return !m_dw[0] && !m_dw[1] && !m_dw[2] && !m_dw[3]; }

SConferenceItem::SConferenceItem() : m_dwUID(0), m_dwValue(0), m_bState(STATE_INVITED) {}

SConferenceItem::SConferenceItem(const SConferenceItem& other)
    : m_dwUID(other.m_dwUID), m_dwValue(other.m_dwValue), m_strNick(other.m_strNick), m_bState(other.m_bState) {}

SConferenceItem& SConferenceItem::operator=(const SConferenceItem& other) {
    m_dwUID = other.m_dwUID;
    m_dwValue = other.m_dwValue;
    m_strNick = other.m_strNick;
    m_bState = other.m_bState;
    return *this;
}

// ---------------------------------------------------------------- card

namespace {

void Wipe(CString& s) {
    int n = s.GetLength();
    if (n) {
        SecureZeroMemory(s.GetBuffer(n), size_t(n));
        s.ReleaseBuffer(0);
    }
    s.Empty();
}

}  // namespace

SCreditCard::SCreditCard() : m_dwAmount(0), m_wExpiry(0), m_dwReserved(0) {}

SCreditCard::SCreditCard(const SCreditCard& other) : SCreditCard() { *this = other; }

SCreditCard& SCreditCard::operator=(const SCreditCard& other) {
    if (this == &other) return *this;
    m_dwAmount = other.m_dwAmount;
    m_wExpiry = other.m_wExpiry;
    // Fresh buffers, so wiping one copy never wipes another that shared them.
    m_strName = CString((LPCSTR)other.m_strName, other.m_strName.GetLength());
    m_strCardType = CString((LPCSTR)other.m_strCardType, other.m_strCardType.GetLength());
    m_strNumber = CString((LPCSTR)other.m_strNumber, other.m_strNumber.GetLength());
    m_strPostalCode = CString((LPCSTR)other.m_strPostalCode, other.m_strPostalCode.GetLength());
    m_dwReserved = other.m_dwReserved;
    return *this;
}

SCreditCard::~SCreditCard() { Clear(); }

void SCreditCard::Clear() {
    m_dwAmount = 0;
    m_wExpiry = 0;
    Wipe(m_strName);
    Wipe(m_strCardType);
    Wipe(m_strNumber);
    Wipe(m_strPostalCode);
    m_dwReserved = 0;
}

// ---------------------------------------------------------------- history

HistoryItemInfo::HistoryItemInfo()
    : m_dwUID(0), m_wKind(0), m_dwStateID(0), m_bChecked(1), m_bOutgoing(0), m_dwTime(0), m_dwDataSize(0),
      m_pData(NULL) {}

HistoryItem::HistoryItem()
    : m_dwID(0xFFFFFFFF), m_dwUID(0), m_wKind(0), m_dwStateID(0), m_bChecked(1), m_bOutgoing(0), m_dwTime(0),
      m_dwDataSize(0), m_pData(NULL) {}

HistoryItem::HistoryItem(const HistoryItemInfo& info) : HistoryItem() {
    m_dwUID = info.m_dwUID;
    m_strName = info.m_strName;
    m_strDescription = info.m_strText;
    m_wKind = info.m_wKind;
    m_dwStateID = info.m_dwStateID;
    m_bChecked = info.m_bChecked;
    m_bOutgoing = info.m_bOutgoing;
    m_dwTime = info.m_dwTime;
    SetData(info.m_pData, info.m_pData ? info.m_dwDataSize : 0);
}

HistoryItem::HistoryItem(const HistoryItem& other) : HistoryItem() { *this = other; }

HistoryItem& HistoryItem::operator=(const HistoryItem& other) {
    if (this == &other) return *this;
    m_dwID = other.m_dwID;
    m_dwUID = other.m_dwUID;
    m_strName = other.m_strName;
    m_strDescription = other.m_strDescription;
    m_wKind = other.m_wKind;
    m_dwStateID = other.m_dwStateID;
    m_bChecked = other.m_bChecked;
    m_bOutgoing = other.m_bOutgoing;
    m_dwTime = other.m_dwTime;
    if (other.m_pData)
        SetData(other.m_pData, other.m_dwDataSize);
    else {
        free(m_pData);
        m_pData = NULL;
        m_dwDataSize = other.m_dwDataSize;
    }
    return *this;
}

HistoryItem::~HistoryItem() { free(m_pData); }

void HistoryItem::SetData(const BYTE* data, DWORD size) {
    BYTE* copy = NULL;
    if (data && size) {
        copy = static_cast<BYTE*>(malloc(size));
        if (copy) memcpy(copy, data, size);
    }
    free(m_pData);
    m_pData = copy;
    m_dwDataSize = copy ? size : 0;
}

BYTE* HistoryItem::DetachData() {
    BYTE* data = m_pData;
    m_pData = NULL;
    return data;
}

OutboxItem::OutboxItem()
    : m_nMode(MODE_NEXT_ONLINE), m_wYear(0), m_wMonth(0), m_wWeekDay(0), m_wDay(0), m_wHour(0), m_wMinute(0),
      m_bOnlyOnline(0), m_bSendMinimized(0), m_dwVoiceSize(0) {
    memset(m_TransferId, 0, sizeof m_TransferId);
}
