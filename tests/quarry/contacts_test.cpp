// Contact list, groups, user details, keys, comments and the own record.
#include <stdlib.h>

#include "quarry_fixture.h"

using qtest::HostileTexts;

namespace {

// A record whose every text is a different hostile text.
UserInfo HostileUser(DWORD uid, size_t shift) {
    UserInfo u(uid);
    const auto& texts = HostileTexts();
    for (int i = 0; i < UserInfo::kTextCount; ++i) {
        const std::string& t = texts[(i + shift) % texts.size()];
        u.Text(i) = CString(t.c_str(), int(t.size()));
    }
    u.m_bFilterNonContacts = 1;
    u.m_bGender = 2;
    u.m_bFiltered = 1;
    return u;
}

void ExpectSameUser(const UserInfo& a, const UserInfo& b) {
    EXPECT_EQ(a.m_dwUID, b.m_dwUID);
    for (int i = 0; i < UserInfo::kTextCount; ++i)
        EXPECT_EQ(std::string(a.Text(i), a.Text(i).GetLength()), std::string(b.Text(i), b.Text(i).GetLength()))
            << "text " << i;
    EXPECT_EQ(a.m_bFilterNonContacts, b.m_bFilterNonContacts);
    EXPECT_EQ(a.m_bGender, b.m_bGender);
    EXPECT_EQ(a.m_bFiltered, b.m_bFiltered);
}

ContactListItem Contact(DWORD uid, LPCSTR group) {
    ContactListItem c;
    c.m_dwUID = uid;
    c.m_strGroup = group;
    c.m_dwProps = 0x1234;
    c.m_dwPropsMarker = PROPS_MARKER_SET;
    return c;
}

DWORD FakeKeyHandle(DWORD uid, const BYTE* key, DWORD length) { return uid ^ (DWORD(key[0]) << 24) ^ length; }

}  // namespace

TEST_F(QuarryTest, GroupsKeepTheirOrderAndRefuseDuplicates) {
    SDBContactList cl;
    const char* names[] = {"\xCF\xEE-\xF3\xEC\xEE\xEB\xF7\xE0\xED\xE8\xFE", "Work 100%", "O'Neil's"};
    for (const char* n : names) ASSERT_EQ(QR_OK, cl.AddGroup(n));
    EXPECT_EQ(QR_EXISTS, cl.AddGroup("Work 100%"));
    EXPECT_EQ(QR_BAD_ARGUMENT, cl.AddGroup(""));
    CStringArray groups;
    ASSERT_EQ(QR_OK, cl.GetGroups(groups));
    ASSERT_EQ(3, groups.GetSize());
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(names[i], groups[i]);
}

TEST_F(QuarryTest, ContactsRoundTripWithEveryTextHostile) {
    SDBContactList cl;
    for (size_t shift = 0; shift < HostileTexts().size(); ++shift) {
        DWORD uid = 20000 + DWORD(shift);
        UserInfo u = HostileUser(uid, shift);
        ContactListItem c = Contact(uid, "Friends");
        c.m_dwProps = DWORD(shift) * 7;
        ASSERT_EQ(QR_OK, cl.AddToContactList(c, u)) << shift;
        SDBUserInfo ui;
        UserInfo back;
        ASSERT_EQ(QR_OK, ui.GetUserInfo(uid, back));
        ExpectSameUser(u, back);
    }
    CContactItemList items;
    ASSERT_EQ(QR_OK, cl.GetContactList(items));
    ASSERT_EQ(int(HostileTexts().size()), items.GetCount());
    DWORD expect = 20000;
    for (POSITION pos = items.GetHeadPosition(); pos; ++expect) {
        ContactListItem& c = items.GetNext(pos);
        EXPECT_EQ(expect, c.m_dwUID);
        EXPECT_STREQ("Friends", c.m_strGroup);
        EXPECT_EQ((expect - 20000) * 7, c.m_dwProps);
        EXPECT_EQ(DWORD(PROPS_MARKER_SET), c.m_dwPropsMarker);
        EXPECT_EQ(HostileUser(expect, expect - 20000).m_strNick, c.m_strNick);
    }
    // The group the contacts named was made with them.
    CStringArray groups;
    ASSERT_EQ(QR_OK, cl.GetGroups(groups));
    ASSERT_EQ(1, groups.GetSize());
    EXPECT_STREQ("Friends", groups[0]);
}

TEST_F(QuarryTest, ContactOperationsChangeOnlyTheirContact) {
    SDBContactList cl;
    ASSERT_EQ(QR_OK, cl.AddToContactList(Contact(30001, "A"), UserInfo(30001)));
    ASSERT_EQ(QR_OK, cl.AddToContactList(Contact(30002, "A"), UserInfo(30002)));
    ASSERT_EQ(QR_OK, cl.AddToContactList(Contact(30003, "B"), UserInfo(30003)));

    EXPECT_EQ(QR_NOT_EMPTY, cl.DeleteGroup("A"));
    ASSERT_EQ(QR_OK, cl.ChangeGroup("A", "C"));
    EXPECT_EQ(QR_NOT_FOUND, cl.ChangeGroup("A", "D"));
    EXPECT_EQ(QR_EXISTS, cl.ChangeGroup("C", "B"));
    ASSERT_EQ(QR_OK, cl.ChangeGroupByUID(30003, "New"));
    EXPECT_EQ(QR_NOT_FOUND, cl.ChangeGroupByUID(39999, "New"));
    ContactListItem props = Contact(30002, "C");
    props.m_dwProps = 0x80000009;
    props.m_dwPropsMarker = 0x80000000;
    ASSERT_EQ(QR_OK, cl.UpdateUserProps(props));

    CContactItemList items;
    ASSERT_EQ(QR_OK, cl.GetContactList(items));
    ASSERT_EQ(3, items.GetCount());
    POSITION pos = items.GetHeadPosition();
    ContactListItem& a = items.GetNext(pos);
    ContactListItem& b = items.GetNext(pos);
    ContactListItem& c = items.GetNext(pos);
    EXPECT_STREQ("C", a.m_strGroup);
    EXPECT_EQ(0x1234u, a.m_dwProps);
    EXPECT_STREQ("C", b.m_strGroup);
    EXPECT_EQ(0x80000009u, b.m_dwProps);
    EXPECT_STREQ("New", c.m_strGroup);
    ASSERT_EQ(QR_OK, cl.DeleteGroup("B"));  // emptied by the move

    // Leaving the list keeps the user in the address book.
    ASSERT_EQ(QR_OK, cl.DeleteFromContactList(30001));
    EXPECT_EQ(QR_NOT_FOUND, cl.DeleteFromContactList(30001));
    CDWordArray uids;
    ASSERT_EQ(QR_OK, cl.GetUsersUID(uids));
    ASSERT_EQ(2, uids.GetSize());
    EXPECT_EQ(30002u, uids[0]);
    EXPECT_EQ(30003u, uids[1]);
    SDBAddressBook ab;
    BOOL in = FALSE;
    ASSERT_EQ(QR_OK, ab.IsIn(30001, in));
    EXPECT_TRUE(in);
    // Back in the list, the contact comes last.
    ASSERT_EQ(QR_OK, cl.AddToContactList(Contact(30001, "C"), UserInfo(30001)));
    ASSERT_EQ(QR_OK, cl.GetUsersUID(uids));
    ASSERT_EQ(3, uids.GetSize());
    EXPECT_EQ(30001u, uids[2]);
}

TEST_F(QuarryTest, UserDetailsOfUnknownUsersAreNotFound) {
    SDBUserInfo ui;
    UserInfo u;
    EXPECT_EQ(QR_NOT_FOUND, ui.GetUserInfo(40000, u));
    EXPECT_EQ(QR_NOT_FOUND, ui.UpdateUserInfo(UserInfo(40000)));
    SDBContactList cl;
    ASSERT_EQ(QR_OK, cl.AddToContactList(Contact(40000, "G"), UserInfo(40000)));
    UserInfo changed = HostileUser(40000, 3);
    ASSERT_EQ(QR_OK, ui.UpdateUserInfo(changed));
    ASSERT_EQ(QR_OK, ui.GetUserInfo(40000, u));
    ExpectSameUser(changed, u);
    // The uid of the record and of the contact must agree.
    EXPECT_EQ(QR_BAD_ARGUMENT, cl.AddToContactList(Contact(40001, "G"), UserInfo(40002)));
}

TEST_F(QuarryTest, KeysAreStoredAndComeBackAsHandles) {
    SDB::SetKeyFactory(&FakeKeyHandle);
    SDBContactList cl;
    ASSERT_EQ(QR_OK, cl.AddToContactList(Contact(50000, "G"), UserInfo(50000)));
    BYTE key[33];
    for (int i = 0; i < 33; ++i) key[i] = BYTE(0xA0 + i);
    SDBUserInfo ui;
    DWORD handle = 0;
    ASSERT_EQ(QR_OK, ui.SetKey(50000, key, sizeof key, handle));
    EXPECT_EQ(FakeKeyHandle(50000, key, sizeof key), handle);
    BYTE* stored = NULL;
    DWORD length = 0;
    ASSERT_EQ(QR_OK, ui.GetKey(50000, &stored, &length));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), sizeof key), std::string(reinterpret_cast<char*>(stored), length));
    free(stored);

    CContactItemList items;
    ASSERT_EQ(QR_OK, cl.GetContactList(items));
    ASSERT_EQ(1, items.GetCount());
    EXPECT_EQ(handle, items.GetHead().m_dwPublicKey);

    std::vector<BYTE> huge(SDBUserInfo::kMaxKeyLength + 1, 1);
    EXPECT_EQ(QR_TOO_LARGE, ui.SetKey(50000, huge.data(), DWORD(huge.size()), handle));
    EXPECT_EQ(QR_BAD_ARGUMENT, ui.SetKey(50000, key, 0, handle));
    EXPECT_EQ(QR_NOT_FOUND, ui.GetKey(50001, &stored, &length));
}

TEST_F(QuarryTest, CommentsRoundTripAndEmptyRemovesThem) {
    SDBUserInfo ui;
    for (const std::string& t : HostileTexts()) {
        ASSERT_EQ(QR_OK, ui.UpdateComment(60000, t.c_str()));
        CString back;
        ASSERT_EQ(QR_OK, ui.GetComment(60000, back));
        EXPECT_EQ(t, std::string(back, back.GetLength()));
    }
    CString none = "x";
    ASSERT_EQ(QR_OK, ui.GetComment(60001, none));
    EXPECT_TRUE(none.IsEmpty());
    std::string tooLong(70000, 'c');
    EXPECT_EQ(QR_TOO_LARGE, ui.UpdateComment(60000, tooLong.c_str()));
}

TEST_F(QuarryTest, OwnRecordRoundTripsAndAnswersForTheOwnUid) {
    SDBSelfInfo si;
    UserInfo fresh;
    ASSERT_EQ(QR_OK, si.GetSelfInfo(fresh));
    EXPECT_EQ(kUid, fresh.m_dwUID);
    EXPECT_TRUE(fresh.m_strFirst.IsEmpty());

    UserInfo me = HostileUser(kUid, 1);
    ASSERT_EQ(QR_OK, si.UpdateSelfInfo(me));
    UserInfo back;
    ASSERT_EQ(QR_OK, si.GetSelfInfo(back));
    ExpectSameUser(me, back);
    SDBUserInfo ui;
    ASSERT_EQ(QR_OK, ui.GetUserInfo(kUid, back));
    ExpectSameUser(me, back);
    EXPECT_EQ(QR_BAD_ARGUMENT, si.UpdateSelfInfo(UserInfo(kUid + 1)));
}

TEST_F(QuarryTest, AddressBookHoldsContactsAndOthersUntilDeleted) {
    SDBAddressBook ab;
    SDBContactList cl;
    ASSERT_EQ(QR_OK, cl.AddToContactList(Contact(70001, "G"), HostileUser(70001, 0)));
    UserInfo other = HostileUser(70002, 2);
    other.m_strNick = "Nick*|Display";
    ASSERT_EQ(QR_OK, ab.Add(Contact(70002, "G"), other));
    EXPECT_EQ(QR_EXISTS, ab.Add(Contact(70002, "G"), other));

    CAddressBookList list;
    ASSERT_EQ(QR_OK, ab.Get(list));
    ASSERT_EQ(2, list.GetCount());
    EXPECT_EQ(70001u, list.GetHead().m_dwUID);
    const AddressBookItem& second = list.GetTail();
    EXPECT_EQ(70002u, second.m_dwUID);
    EXPECT_STREQ("Nick", second.m_strNick);  // the nick part of the stored form
    EXPECT_EQ(other.m_strFirst, second.m_strFirst);
    EXPECT_EQ(other.m_strEMail, second.m_strEMail);

    // Deleting from the address book takes everything kept for the user.
    SDBUserInfo ui;
    BYTE key[4] = {1, 2, 3, 4};
    ASSERT_EQ(QR_OK, ui.SetKey(70001, key, 4));
    ASSERT_EQ(QR_OK, ui.UpdateComment(70001, "note"));
    ASSERT_EQ(QR_OK, ab.Delete(70001));
    EXPECT_EQ(QR_NOT_FOUND, ab.Delete(70001));
    BOOL in = TRUE;
    ASSERT_EQ(QR_OK, ab.IsIn(70001, in));
    EXPECT_FALSE(in);
    CDWordArray uids;
    ASSERT_EQ(QR_OK, cl.GetUsersUID(uids));
    EXPECT_EQ(0, uids.GetSize());
    BYTE* k = NULL;
    DWORD n = 0;
    EXPECT_EQ(QR_NOT_FOUND, ui.GetKey(70001, &k, &n));
    CString comment;
    ASSERT_EQ(QR_OK, ui.GetComment(70001, comment));
    EXPECT_TRUE(comment.IsEmpty());
}
