// Ignore list, filters and the event sound lists.
#include <shlwapi.h>

#include "quarry_fixture.h"

namespace {

SIgnoreListItem Entry(DWORD uid, LPCSTR nick) {
    SIgnoreListItem e(uid);
    e.m_strNick = nick;
    e.m_strFirst = "F'irst";
    e.m_strLast = "L%ast";
    e.m_strEMail = "\xEF\xEE\xF7\xF2\xE0@x";
    return e;
}

}  // namespace

TEST_F(QuarryTest, IgnoreListAnswersPerUidAndUidZeroForOutsiders) {
    SDBIgnoreList il;
    BYTE blocked = 9;
    ASSERT_EQ(QR_OK, il.IsBlocked(0, blocked));
    EXPECT_EQ(0, blocked);
    ASSERT_EQ(QR_OK, il.Add(Entry(80001, "one")));
    ASSERT_EQ(QR_OK, il.IsBlocked(80001, blocked));
    EXPECT_EQ(1, blocked);
    // One blocked user does not block everybody outside the list, nor the
    // other way round.
    ASSERT_EQ(QR_OK, il.IsBlocked(0, blocked));
    EXPECT_EQ(0, blocked);
    ASSERT_EQ(QR_OK, il.Add(SIgnoreListItem(0)));
    ASSERT_EQ(QR_OK, il.IsBlocked(0, blocked));
    EXPECT_EQ(1, blocked);
    ASSERT_EQ(QR_OK, il.IsBlocked(80002, blocked));
    EXPECT_EQ(0, blocked);

    // Adding again updates the entry in its place.
    ASSERT_EQ(QR_OK, il.Add(Entry(80003, "three")));
    ASSERT_EQ(QR_OK, il.Add(Entry(80001, "one again")));
    CIgnoreItemList list;
    ASSERT_EQ(QR_OK, il.GetList(list));
    ASSERT_EQ(3, list.GetCount());
    POSITION pos = list.GetHeadPosition();
    const SIgnoreListItem& first = list.GetNext(pos);
    EXPECT_EQ(80001u, first.m_dwUID);
    EXPECT_STREQ("one again", first.m_strNick);
    EXPECT_STREQ("F'irst", first.m_strFirst);
    EXPECT_STREQ("L%ast", first.m_strLast);
    EXPECT_STREQ("\xEF\xEE\xF7\xF2\xE0@x", first.m_strEMail);
    EXPECT_EQ(0u, list.GetNext(pos).m_dwUID);
    EXPECT_EQ(80003u, list.GetNext(pos).m_dwUID);

    ASSERT_EQ(QR_OK, il.Delete(80001));
    ASSERT_EQ(QR_OK, il.Delete(80001));  // nothing left to delete
    ASSERT_EQ(QR_OK, il.IsBlocked(80001, blocked));
    EXPECT_EQ(0, blocked);

    // Update replaces the whole list.
    CIgnoreItemList replacement;
    replacement.AddTail(Entry(80010, "ten"));
    replacement.AddTail(Entry(80011, "eleven"));
    ASSERT_EQ(QR_OK, il.Update(replacement));
    ASSERT_EQ(QR_OK, il.GetList(list));
    ASSERT_EQ(2, list.GetCount());
    EXPECT_EQ(80010u, list.GetHead().m_dwUID);
    EXPECT_EQ(80011u, list.GetTail().m_dwUID);
    ASSERT_EQ(QR_OK, il.IsBlocked(0, blocked));
    EXPECT_EQ(0, blocked);
}

TEST_F(QuarryTest, FilterFlagsBlockThroughTheIgnoreList) {
    SDBContactList cl;
    UserInfo u(81000);
    u.m_strNick = "Known*|Friend";
    u.m_strFirst = "Ann";
    ContactListItem c;
    c.m_dwUID = 81000;
    c.m_strGroup = "G";
    ASSERT_EQ(QR_OK, cl.AddToContactList(c, u));
    SDBFilter f;
    ASSERT_EQ(QR_OK, f.Add(81000, 1));
    ASSERT_EQ(QR_OK, f.Add(0, 1));
    SDBIgnoreList il;
    BYTE blocked = 0;
    ASSERT_EQ(QR_OK, il.IsBlocked(81000, blocked));
    EXPECT_EQ(1, blocked);
    ASSERT_EQ(QR_OK, il.IsBlocked(0, blocked));
    EXPECT_EQ(1, blocked);
    CIgnoreItemList list;
    ASSERT_EQ(QR_OK, il.GetList(list));
    ASSERT_EQ(2, list.GetCount());
    EXPECT_STREQ("Known", list.GetHead().m_strNick);
    EXPECT_STREQ("Ann", list.GetHead().m_strFirst);
    ASSERT_EQ(QR_OK, f.Add(81000, 0));
    ASSERT_EQ(QR_OK, il.IsBlocked(81000, blocked));
    EXPECT_EQ(0, blocked);
}

TEST_F(QuarryTest, ContactSoundsStartEmptyAndRoundTrip) {
    SDBUserSoundSettings ss;
    SUserSoundEventList list;
    ASSERT_EQ(QR_OK, ss.GetUserSoundSettings(90000, list));
    ASSERT_EQ(SOUND_EVENT_COUNT, list.GetCount());
    for (int i = 0; i < list.GetCount(); ++i) {
        EXPECT_TRUE(list.GetEventSound(i)->m_strFileName.IsEmpty());
        EXPECT_EQ(DWORD(i), list.GetEventSound(i)->m_dwEventType);
    }
    ASSERT_TRUE(list.SetFileNameAt(2, "\xD1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xE5 100%.wav"));
    ASSERT_TRUE(list.SetFileNameAt(9, "it's on.wav"));
    ASSERT_EQ(QR_OK, ss.AddUserSoundSettings(90000, list));
    SUserSoundEventList back;
    ASSERT_EQ(QR_OK, ss.GetUserSoundSettings(90000, back));
    ASSERT_EQ(list.GetCount(), back.GetCount());
    for (int i = 0; i < list.GetCount(); ++i) {
        EXPECT_EQ(list.GetEventSound(i)->m_strFileName, back.GetEventSound(i)->m_strFileName) << i;
        EXPECT_EQ(list.GetEventSound(i)->m_strEventName, back.GetEventSound(i)->m_strEventName) << i;
    }
    // Another contact's sounds are untouched.
    SUserSoundEventList other;
    ASSERT_EQ(QR_OK, ss.GetUserSoundSettings(90001, other));
    EXPECT_TRUE(other.GetEventSound(2)->m_strFileName.IsEmpty());
}

TEST(QuarrySounds, OnlyPlainFileNamesReachTheList) {
    SUserSoundEventList list;
    static const char* const bad[] = {"..\\x.wav", "c:\\x.wav", "a/b.wav", "..", "con.wav", "x.wav ", "\\\\srv\\s.wav"};
    for (const char* name : bad) EXPECT_FALSE(list.SetFileNameAt(0, name)) << name;
    EXPECT_TRUE(list.GetEventSound(0)->m_strFileName.IsEmpty());
    EXPECT_FALSE(list.SetFileNameAt(-1, "a.wav"));
    EXPECT_FALSE(list.SetFileNameAt(SOUND_EVENT_COUNT, "a.wav"));
    EXPECT_EQ(NULL, list.GetEventSound(SOUND_EVENT_COUNT));
    EXPECT_TRUE(list.SetFileNameAt(0, ""));
    EXPECT_FALSE(list.PlayEventSound(0));  // no file: nothing to play
}

TEST_F(QuarryFreshTest, GlobalSoundsRestoreDefaultsAndStoredNames) {
    VTXSoundEventList list;
    ASSERT_TRUE(list.Restore());
    ASSERT_EQ(SOUND_EVENT_COUNT, list.GetCount());
    for (int i = 0; i < list.GetCount(); ++i)
        EXPECT_EQ(SSoundEventList::DefaultFileName(i), list.GetEventSound(i)->m_strFileName);
    ASSERT_TRUE(list.SetFileNameAt(SOUND_MESSAGE, "mine.wav"));
    ASSERT_TRUE(list.SetFileNameAt(SOUND_CONNECTED, ""));
    ASSERT_TRUE(list.Store());
    VTXSoundEventList back;
    ASSERT_TRUE(back.Restore());
    EXPECT_STREQ("mine.wav", back.GetEventSound(SOUND_MESSAGE)->m_strFileName);
    EXPECT_STREQ("", back.GetEventSound(SOUND_CONNECTED)->m_strFileName);
    EXPECT_EQ(SSoundEventList::DefaultFileName(SOUND_CHAT_REQUEST), back.GetEventSound(SOUND_CHAT_REQUEST)->m_strFileName);

    // A name planted in the registry that would leave the sound folder is not taken.
    std::string key = m_place.registry + "\\Sounds";
    SHSetValueA(HKEY_CURRENT_USER, key.c_str(), "Event2", REG_SZ, "..\\..\\evil.wav", 15);
    ASSERT_TRUE(back.Restore());
    EXPECT_EQ(SSoundEventList::DefaultFileName(SOUND_MESSAGE), back.GetEventSound(SOUND_MESSAGE)->m_strFileName);
}
