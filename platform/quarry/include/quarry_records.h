// The records of the local database and of the exchanges that carry them.
// Send/Receive write and read a record on a typed stream, fields in the
// order they are declared here; Receive throws what the stream throws.
#pragma once

#include <afx.h>

class SStream;
class SUserSoundEventList;

// ---------------------------------------------------------------- users

// A user's public details: the own record, contacts, address-book entries,
// and what the server sends for any user.
class UserInfo {
public:
    UserInfo();
    explicit UserInfo(DWORD uid);

    void Send(SStream& s) const;
    void Receive(SStream& s);
    void Clear();

    // Texts in stream order (for loops that treat every text alike).
    enum { kTextCount = 23 };
    CString& Text(int i);
    const CString& Text(int i) const;

    DWORD m_dwUID;
    CString m_strFirst;
    CString m_strLast;
    CString m_strNick;      // stored form for a contact: nick, "*|", display name
    CString m_strPStr;      // home street
    CString m_strPCity;
    CString m_strPSt;       // home state
    CString m_strPC;        // home country
    CString m_strPZip;
    CString m_strPPh;       // home phone
    CString m_strPFax;
    CString m_strPWWW;
    CString m_strBStr;      // business street
    CString m_strBCity;
    CString m_strBS;        // business state
    CString m_strBC;        // business country
    CString m_strBZip;
    CString m_strBPh;
    CString m_strBFax;
    CString m_strBWWW;
    CString m_strCompany;
    CString m_strDep;       // a further business text, carried unchanged
    CString m_strJob;       // position
    CString m_strEMail;
    BYTE m_bFilterNonContacts;  // the user blocks everybody outside his list
    BYTE m_bGender;             // 0 not given, 1 male, 2 female
    BYTE m_bFiltered;           // set in a contact's record when he is filtered
};

// The packed head that the contact list and the status list share; other
// processes copy these 24 bytes as they stand.
#pragma pack(push, 1)
struct ContactListHead {
    DWORD m_dwUID;
    DWORD m_dwAddress;        // IPv4, network byte order
    WORD m_wPort;
    DWORD m_dwLinkFlags;      // bits 0..7 proxy flags, 8 listed by peer, 16..31 capabilities
    DWORD m_dwSecondAddress;  // network byte order, 0 when none
    BYTE m_bStatus;           // 1 online, 2 offline, 3 away, 4 busy
    DWORD m_dwVersion;        // packed client version
    BYTE m_bProtocol;
};
#pragma pack(pop)
static_assert(sizeof(ContactListHead) == 24, "the packed head is 24 bytes");

// The online-status record of one user, as status lists carry it.
class DynamicUserInfo : public ContactListHead {
public:
    DynamicUserInfo();
    void Send(SStream& s) const;
    void Receive(SStream& s);

    CString m_strAddress;     // dotted text of the address in use
    DWORD m_dwConnectState;   // 0 untried, 1 direct worked, 2 direct not tried
};

// One contact of the list. The record owns its sound list; copies get their
// own copy of it. The pending list belongs to whoever keeps the contact
// (the contact-list model) and is not copied.
class ContactListItem : public ContactListHead {
public:
    ContactListItem();
    ContactListItem(const ContactListItem& other);
    ContactListItem& operator=(const ContactListItem& other);
    ~ContactListItem();

    CString m_strAddress;
    DWORD m_dwConnectState;
    BOOL m_bDirectFailed;
    BOOL m_bListedByPeer;
    CString m_strGroup;
    CString m_strNick;
    CString m_strDisplayName;
    void* m_pPending;               // CPtrList* of waiting items, owned by the model
    DWORD m_dwPublicKey;            // key handle made by SDBUserInfo::SetKey
    DWORD m_dwProps;
    DWORD m_dwPropsMarker;          // bit 31 once m_dwProps was initialised
    SUserSoundEventList* m_pSounds; // owned; NULL when the contact has none
};

enum {
    PROP_SAVE_HISTORY = 0x00000001,
    PROP_BLOCKED = 0x00000008,
    PROP_OWN_SETTINGS = 0x80000000,
    PROPS_MARKER_SET = 0x80000000,
};

// One row of a contact-list file: uid, index of its group, display name.
struct RestInfo {
    RestInfo() : m_dwUID(0), m_nGroup(0) {}
    DWORD m_dwUID;
    int m_nGroup;
    CString m_strDisplayName;
};

struct AddressBookItem {
    AddressBookItem() : m_dwUID(0) {}
    DWORD m_dwUID;
    CString m_strNick;
    CString m_strFirst;
    CString m_strLast;
    CString m_strEMail;
};

// Ignore-list entry; uid 0 is the entry for everybody outside the contact list.
struct SIgnoreListItem {
    SIgnoreListItem() : m_dwUID(0) {}
    explicit SIgnoreListItem(DWORD uid) : m_dwUID(uid) {}
    DWORD m_dwUID;
    CString m_strNick;
    CString m_strFirst;
    CString m_strLast;
    CString m_strEMail;
};

// A user's picture as a peer sends it. Sizes above kMaxSize are refused
// before anything is allocated.
class PictureParam {
public:
    enum : DWORD { kMaxSize = 4u << 20 };
    explicit PictureParam(DWORD size = 0);
    ~PictureParam();
    BOOL IsValid() const { return m_dwSize == 0 || m_pData != NULL; }

    DWORD m_dwSize;
    BYTE* m_pData;

private:
    PictureParam(const PictureParam&);
    PictureParam& operator=(const PictureParam&);
};

// ---------------------------------------------------------------- conferences

struct CONF_ID {
    CONF_ID();
    CONF_ID(DWORD a, DWORD b, DWORD c, DWORD d);
    bool operator==(const CONF_ID& other) const;
    bool operator!=(const CONF_ID& other) const { return !(*this == other); }
    BOOL IsNull() const;
    void Send(SStream& s) const;
    void Receive(SStream& s);

    DWORD m_dw[4];
};

class SConferenceItem {
public:
    enum { STATE_INVITED = 0, STATE_JOINED = 1, STATE_UNREACHABLE = 2, STATE_LEFT = 3 };
    SConferenceItem();
    SConferenceItem(const SConferenceItem& other);
    SConferenceItem& operator=(const SConferenceItem& other);
    void Send(SStream& s) const;
    void Receive(SStream& s);

    DWORD m_dwUID;
    DWORD m_dwValue;   // carried unchanged
    CString m_strNick;
    BYTE m_bState;
};

// ---------------------------------------------------------------- payment form

class SCreditCard {
public:
    SCreditCard();
    SCreditCard(const SCreditCard& other);
    SCreditCard& operator=(const SCreditCard& other);
    ~SCreditCard();  // wipes the texts

    // Stream form: amount, expiry, number, postal code, card type, name, reserved.
    void Send(SStream& s) const;
    void Receive(SStream& s);
    void Clear();

    DWORD m_dwAmount;
    WORD m_wExpiry;   // high byte year - 2000, low byte month 0..11
    CString m_strName;
    CString m_strCardType;
    CString m_strNumber;
    CString m_strPostalCode;
    DWORD m_dwReserved;
};

// ---------------------------------------------------------------- search

class SearchInfo {
public:
    SearchInfo() : m_dwType(0), m_bFlag(0) {}
    void Send(SStream& s) const;
    void Receive(SStream& s);

    DWORD m_dwType;
    CString m_strValue;
    CString m_strTyped;
    BYTE m_bFlag;
};

class SearchResult {
public:
    SearchResult() : m_dwUID(0), m_bStatus(2) {}
    void Send(SStream& s) const;
    void Receive(SStream& s);

    DWORD m_dwUID;
    CString m_strFirst;
    CString m_strLast;
    CString m_strNick;
    CString m_strEMail;
    BYTE m_bStatus;
};

// ---------------------------------------------------------------- history

// What a caller fills to store one event; the data stays the caller's.
struct HistoryItemInfo {
    HistoryItemInfo();
    DWORD m_dwUID;
    CString m_strName;
    CString m_strText;      // the encoded message text
    WORD m_wKind;           // request code
    DWORD m_dwStateID;      // string id of the state text
    BYTE m_bChecked;
    BYTE m_bOutgoing;
    DWORD m_dwTime;         // time_t
    DWORD m_dwDataSize;
    const BYTE* m_pData;
};

// One stored history item. The item owns m_pData (malloc'ed; free() it when
// taken over with DetachData).
class HistoryItem {
public:
    HistoryItem();
    explicit HistoryItem(const HistoryItemInfo& info);  // copies the data
    HistoryItem(const HistoryItem& other);
    HistoryItem& operator=(const HistoryItem& other);
    virtual ~HistoryItem();

    void SetData(const BYTE* data, DWORD size);  // copies
    BYTE* DetachData();

    DWORD m_dwID;           // 0xFFFFFFFF until stored
    DWORD m_dwUID;
    CString m_strName;
    CString m_strDescription;
    WORD m_wKind;
    DWORD m_dwStateID;      // the respond id: 129 accepted, 130 declined, ...
    BYTE m_bChecked;
    BYTE m_bOutgoing;
    DWORD m_dwTime;
    DWORD m_dwDataSize;
    BYTE* m_pData;          // NULL unless the call that made the item loaded it
};

// An outbox item: what is sent, to whom, and when.
class OutboxItem : public HistoryItem {
public:
    enum { MODE_NEXT_ONLINE = -1, MODE_ONCE = 0, MODE_MONTHLY = 1, MODE_WEEKLY = 2, MODE_DAILY = 3 };
    OutboxItem();

    // Stores the item in the outbox with the text and, with withExtra, the
    // kind's extra record (transfer id, voice file, card); sets m_dwID.
    WORD Store(const CString& text, BOOL withExtra = TRUE);

    CString m_strNick;
    int m_nMode;
    WORD m_wYear, m_wMonth, m_wWeekDay, m_wDay, m_wHour, m_wMinute;
    BYTE m_bOnlyOnline;
    BYTE m_bSendMinimized;
    // Extra records by kind.
    BYTE m_TransferId[16];   // 33
    CString m_strVoiceFile;  // 43
    DWORD m_dwVoiceSize;     // 43
    SCreditCard m_Card;      // 48
};
