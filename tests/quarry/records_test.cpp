// The records on a typed stream: round trips, the field order the other side
// relies on, and hostile counts.
// Winsock's header must come before the system's main header.
#include <net_stream.h>
#include <net_exception.h>
#include <afxfile.h>
#include <stdlib.h>
#include <string.h>

#include "blob_codec.h"
#include "quarry_fixture.h"

using qtest::HostileTexts;

namespace {

// Writes with the record's Send on a memory file; returns the bytes.
template <class R>
std::string Sent(const R& record) {
    CMemFile file(1024);
    {
        SStream s(&file, 0);
        record.Send(s);
    }
    ULONGLONG n = file.GetLength();
    BYTE* p = file.Detach();
    std::string out(reinterpret_cast<char*>(p), size_t(n));
    free(p);
    return out;
}

template <class R>
void Received(const std::string& bytes, R& record) {
    CMemFile file(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())), UINT(bytes.size()));
    SStream s(&file, 1);
    record.Receive(s);
}

CString Hostile(size_t i) {
    const std::string& t = HostileTexts()[i % HostileTexts().size()];
    return CString(t.c_str(), int(t.size()));
}

}  // namespace

TEST(QuarryRecords, UserInfoRoundTripsEveryTextInOrder) {
    UserInfo u(123456);
    for (int i = 0; i < UserInfo::kTextCount; ++i) u.Text(i) = Hostile(size_t(i));
    u.m_bFilterNonContacts = 1;
    u.m_bGender = 2;
    u.m_bFiltered = 1;
    std::string bytes = Sent(u);
    // uid first, then the texts as typed streams write them, then three bytes.
    quarry_blob::Reader r(bytes.data(), bytes.size());
    uint32_t uid = 0;
    ASSERT_TRUE(r.U32(uid));
    EXPECT_EQ(123456u, uid);
    for (int i = 0; i < UserInfo::kTextCount; ++i) {
        std::string t;
        ASSERT_TRUE(r.Text(t)) << i;
        EXPECT_EQ(std::string(u.Text(i), u.Text(i).GetLength()), t) << i;
    }
    EXPECT_EQ(3u, r.Left());
    UserInfo back;
    Received(bytes, back);
    EXPECT_EQ(u.m_dwUID, back.m_dwUID);
    for (int i = 0; i < UserInfo::kTextCount; ++i) EXPECT_EQ(u.Text(i), back.Text(i)) << i;
    EXPECT_EQ(1, back.m_bFilterNonContacts);
    EXPECT_EQ(2, back.m_bGender);
    EXPECT_EQ(1, back.m_bFiltered);
}

TEST(QuarryRecords, StatusRecordCarriesTheHeadThenAddressAndState) {
    DynamicUserInfo d;
    d.m_dwUID = 10001;
    d.m_dwAddress = 0x0100007F;
    d.m_wPort = 7001;
    d.m_dwLinkFlags = 0x00050103;
    d.m_dwSecondAddress = 0x0201A8C0;
    d.m_bStatus = 3;
    d.m_dwVersion = PackVerInfo(2, 23, 4);
    d.m_bProtocol = 2;
    d.m_strAddress = "127.0.0.1";
    d.m_dwConnectState = 1;
    std::string bytes = Sent(d);
    EXPECT_EQ(24u + 4 + 9 + 1 + 4, bytes.size());
    // The head travels in its field order, the same bytes as the packed head.
    EXPECT_EQ(0, memcmp(bytes.data(), static_cast<const ContactListHead*>(&d), 24));
    DynamicUserInfo back;
    Received(bytes, back);
    EXPECT_EQ(0, memcmp(static_cast<const ContactListHead*>(&d), static_cast<const ContactListHead*>(&back), 24));
    EXPECT_STREQ("127.0.0.1", back.m_strAddress);
    EXPECT_EQ(1u, back.m_dwConnectState);
}

TEST(QuarryRecords, CardOnAStreamIsTheStoredLayout) {
    SCreditCard c;
    c.m_dwAmount = 777;
    c.m_wExpiry = 0x0904;
    c.m_strName = "\xCF\xC5\xD2\xD0 %s";
    c.m_strCardType = "VISA";
    c.m_strNumber = "4111 1111";
    c.m_strPostalCode = "O'Hare";
    c.m_dwReserved = 5;
    quarry_blob::CardFields f;
    f.amount = 777;
    f.expiry = 0x0904;
    f.name = "\xCF\xC5\xD2\xD0 %s";
    f.cardType = "VISA";
    f.number = "4111 1111";
    f.postalCode = "O'Hare";
    f.reserved = 5;
    quarry_blob::Writer w;
    quarry_blob::PutCard(w, f);
    std::string bytes = Sent(c);
    EXPECT_EQ(std::string(w.Bytes().begin(), w.Bytes().end()), bytes);
    SCreditCard back;
    Received(bytes, back);
    EXPECT_EQ(777u, back.m_dwAmount);
    EXPECT_EQ(0x0904, back.m_wExpiry);
    EXPECT_EQ(c.m_strName, back.m_strName);
    EXPECT_EQ(c.m_strNumber, back.m_strNumber);
    EXPECT_EQ(c.m_strPostalCode, back.m_strPostalCode);
    EXPECT_EQ(c.m_strCardType, back.m_strCardType);
    SCreditCard copy(c);
    c.Clear();
    EXPECT_STREQ("4111 1111", copy.m_strNumber);  // the copy keeps its own texts
    EXPECT_TRUE(c.m_strNumber.IsEmpty());
}

TEST(QuarryRecords, ConferenceSearchRecordsRoundTrip) {
    CONF_ID id(1, 0xFFFFFFFF, 3, 0x80000000);
    std::string bytes = Sent(id);
    EXPECT_EQ(16u, bytes.size());
    CONF_ID back;
    Received(bytes, back);
    EXPECT_TRUE(id == back);
    EXPECT_FALSE(id == CONF_ID(1, 0xFFFFFFFF, 3, 0));  // every word counts

    SConferenceItem m;
    m.m_dwUID = 10005;
    m.m_dwValue = 42;
    m.m_strNick = Hostile(2);
    m.m_bState = SConferenceItem::STATE_LEFT;
    SConferenceItem mb;
    Received(Sent(m), mb);
    EXPECT_EQ(10005u, mb.m_dwUID);
    EXPECT_EQ(42u, mb.m_dwValue);
    EXPECT_EQ(m.m_strNick, mb.m_strNick);
    EXPECT_EQ(SConferenceItem::STATE_LEFT, mb.m_bState);

    SearchInfo si;
    si.m_dwType = 1;
    si.m_strValue = "IV%N";
    si.m_strTyped = "iv*n";
    SearchInfo sb;
    Received(Sent(si), sb);
    EXPECT_EQ(1u, sb.m_dwType);
    EXPECT_STREQ("IV%N", sb.m_strValue);
    EXPECT_STREQ("iv*n", sb.m_strTyped);

    SearchResult sr;
    sr.m_dwUID = 20000;
    sr.m_strFirst = Hostile(0);
    sr.m_strLast = Hostile(1);
    sr.m_strNick = Hostile(2);
    sr.m_strEMail = Hostile(3);
    sr.m_bStatus = 4;
    SearchResult rb;
    Received(Sent(sr), rb);
    EXPECT_EQ(20000u, rb.m_dwUID);
    EXPECT_EQ(sr.m_strFirst, rb.m_strFirst);
    EXPECT_EQ(sr.m_strEMail, rb.m_strEMail);
    EXPECT_EQ(4, rb.m_bStatus);
}

TEST(QuarryRecords, SoundListsRoundTripAndHostileListsAreRefused) {
    SUserSoundEventList list;
    list.SetFileNameAt(1, "online 100%.wav");
    list.SetFileNameAt(4, "\xD4\xE0\xE9\xEB.wav");
    std::string bytes;
    {
        CMemFile file(1024);
        SStream s(&file, 0);
        list.Write(s);
        ULONGLONG n = file.GetLength();
        BYTE* p = file.Detach();
        bytes.assign(reinterpret_cast<char*>(p), size_t(n));
        free(p);
    }
    auto read = [](const std::string& b, SUserSoundEventList& out) {
        CMemFile file(reinterpret_cast<BYTE*>(const_cast<char*>(b.data())), UINT(b.size()));
        SStream s(&file, 1);
        out.Read(s);
    };
    SUserSoundEventList back;
    back.RemoveAll();
    read(bytes, back);
    ASSERT_EQ(list.GetCount(), back.GetCount());
    EXPECT_STREQ("online 100%.wav", back.GetEventSound(1)->m_strFileName);
    EXPECT_STREQ("\xD4\xE0\xE9\xEB.wav", back.GetEventSound(4)->m_strFileName);
    EXPECT_EQ(list.GetEventSound(3)->m_strEventName, back.GetEventSound(3)->m_strEventName);

    // An empty list is a lone count of 0.
    SUserSoundEventList none;
    none.RemoveAll();
    quarry_blob::Writer w;
    w.U32(0);
    SUserSoundEventList emptyBack;
    read(std::string(w.Bytes().begin(), w.Bytes().end()), emptyBack);
    EXPECT_EQ(0, emptyBack.GetCount());

    // A count beyond the bound, or below zero, is refused before anything is read.
    for (uint32_t count : {uint32_t(SUserSoundEventList::kMaxEvents + 1), 0xFFFFFFFFu, 0x7FFFFFFFu}) {
        quarry_blob::Writer bad;
        bad.U32(count);
        SUserSoundEventList target;
        try {
            read(std::string(bad.Bytes().begin(), bad.Bytes().end()), target);
            ADD_FAILURE() << "count " << count << " was taken";
        } catch (NetException& e) {
            EXPECT_EQ(NET_BAD_DATA, e.GetCode());
        }
        EXPECT_EQ(SOUND_EVENT_COUNT, target.GetCount());  // left as it was
    }
    // A file name that points elsewhere is read as no file at all.
    quarry_blob::Writer evil;
    evil.U32(1);
    evil.Text("..\\..\\Windows\\evil.wav");
    evil.Text("Event");
    evil.U32(0);
    SUserSoundEventList target;
    read(std::string(evil.Bytes().begin(), evil.Bytes().end()), target);
    ASSERT_EQ(1, target.GetCount());
    EXPECT_TRUE(target.GetEventSound(0)->m_strFileName.IsEmpty());
}
