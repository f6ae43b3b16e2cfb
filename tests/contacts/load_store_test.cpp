// Loading the list, adding, removing and renaming contacts, against the database.
#include "contacts_fixture.h"

#include <quarry_sounds.h>
#include <quarry_stores.h>

#include "contacts/event_policy.h"
#include "sigilon.h"
#include "tessel.h"

namespace {

CString DefaultGroup() { return GetStrByID(IDS_DEFAULT_GROUP, NULL); }

// Reads the nick straight from the database in its joined form, "nick*|display name". The model's
// GetNick and GetDisplayName return the two parts separately, so this shows what was really
// written.
std::string StoredNick(DWORD uid) {
    UserInfo info;
    EXPECT_EQ(QR_OK, SDBUserInfo().GetUserInfo(uid, info));
    return std::string(info.m_strNick);
}

}  // namespace

TEST_F(ContactsTest, EmptyDatabaseGetsTheDefaultGroupStored) {
    ASSERT_EQ(0, m_list.Load(&m_view));
    const std::string def(DefaultGroup());
    ASSERT_FALSE(def.empty());
    // The exact list of calls also shows that the view is emptied before the new group goes in.
    EXPECT_EQ(Calls({"RemoveAll", "AddGroup|" + def}), m_view.Take());
    CStringArray stored;
    ASSERT_EQ(QR_OK, SDBContactList().GetGroups(stored));
    ASSERT_EQ(1, stored.GetSize());
    EXPECT_EQ(def, std::string(stored[0]));
    // A second load finds it and does not make another.
    SContactList again;
    RecordingView view;
    again.Load(&view);
    ASSERT_EQ(QR_OK, SDBContactList().GetGroups(stored));
    EXPECT_EQ(1, stored.GetSize());
}

TEST_F(ContactsTest, LoadSplitsStoredNicksAndInitialisesProps) {
    ASSERT_EQ(QR_OK, SDBContactList().AddGroup("Work"));
    ASSERT_EQ(QR_OK, SDBContactList().AddGroup("Home"));
    // Without the marker the stored props count as garbage: 0x12345 must become 0, and the marker
    // must then be set.
    StoreContact(20001, "Work", "ann*|Annie", 0, 0x12345);  // props never initialised
    // With the marker the props are kept. The ignore list entry below adds PROP_BLOCKED to them
    // during the load.
    StoreContact(20002, "Home", "bob", PROPS_MARKER_SET, PROP_OWN_SETTINGS | 1);
    // Splitting at the first "*|" only gives the nick "c" and the display name "d*|e", with the
    // second separator left inside.
    StoreContact(20003, "Home", "c*|d*|e");  // the first separator splits
    ASSERT_EQ(QR_OK, SDBIgnoreList().Add(SIgnoreListItem(20002)));

    ASSERT_EQ(0, m_list.Load(&m_view));
    // Groups come before contacts, since each contact is placed under its group. In the last call
    // "d*|e" is one display name, although the recording also uses a bar between fields.
    EXPECT_EQ(Calls({"RemoveAll", "AddGroup|Work", "AddGroup|Home", "AddContact|Annie|Work|2|20001",
                                           "AddContact|bob|Home|2|20002", "AddContact|d*|e|Home|2|20003"}), m_view.Take());
    struct Expect {
        DWORD uid;
        const char* nick;
        const char* display;
        DWORD props;
    } const cases[] = {
        {20001, "ann", "Annie", 0},
        {20002, "bob", "bob", PROP_OWN_SETTINGS | 1 | PROP_BLOCKED},
        {20003, "c", "d*|e", 0},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.uid);
        ContactListItem* e = m_list.FindUser(c.uid);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(std::string(c.nick), std::string(m_list.GetNick(c.uid)));
        EXPECT_EQ(std::string(c.display), std::string(m_list.GetDisplayName(c.uid)));
        EXPECT_EQ(c.props, e->m_dwProps);
        EXPECT_EQ(PROPS_MARKER_SET, e->m_dwPropsMarker);
        EXPECT_EQ(STATUS_OFFLINE, m_list.GetUserStatus(c.uid));
        // An entry without waiting items has no list at all, but its sound list is there from the
        // start.
        EXPECT_EQ(nullptr, e->m_pPending);
        ASSERT_NE(nullptr, e->m_pSounds);
    }
    // The initialised props are in the database too.
    CContactItemList stored;
    // Reads the rows directly, since correct props in memory would not show that the load also
    // wrote them back.
    ASSERT_EQ(QR_OK, SDBContactList().GetContactList(stored));
    for (POSITION pos = stored.GetHeadPosition(); pos;) {
        const ContactListItem& r = stored.GetNext(pos);
        EXPECT_EQ(PROPS_MARKER_SET, r.m_dwPropsMarker & PROPS_MARKER_SET);
        if (r.m_dwUID == 20001) {
            EXPECT_EQ(0u, r.m_dwProps);
        }
        // The rows carry key handles that now belong to this test, so each one must be destroyed
        // here.
        SCrypto::DestroyKey(r.m_dwPublicKey);
    }
    CStringArray groups;
    m_list.GetGroups(groups);
    ASSERT_EQ(2, groups.GetSize());
    // Group names are compared without regard to case, but only as a whole: "work" matches "Work"
    // and "Wor" does not.
    EXPECT_TRUE(m_list.GroupExists("work"));
    EXPECT_FALSE(m_list.GroupExists("Wor"));
}

TEST_F(ContactsTest, AddedContactComesBackWithItsKeyAfterReload) {
    LoadQuietly();
    UserInfo info(30001);
    info.m_strNick = "Zed";
    info.m_strEMail = "zed@example.org";
    std::string key = NewPublicBlob();
    ASSERT_EQ(0, m_list.AddToContactList(&info, reinterpret_cast<const BYTE*>(key.data()), DWORD(key.size()), "Friends"));
    // The group has to appear before the contact that is placed in it.
    EXPECT_EQ(Calls({"AddGroup|Friends", "CloseUserInfo|30001", "AddContact|Zed|Friends|2|30001"}), m_view.Take());
    EXPECT_TRUE(m_list.IsInContactList(30001));
    // A new contact has no display name of its own yet, so the nick is stored in both halves.
    EXPECT_EQ("Zed*|Zed", StoredNick(30001));

    // The second model never saw the added key, so the comparison below proves that the key went
    // through the database unchanged.
    SContactList reloaded;
    RecordingView view;
    reloaded.Load(&view);
    ASSERT_TRUE(reloaded.IsInContactList(30001));
    EXPECT_EQ("Friends", std::string(reloaded.GetGroupName(30001)));
    EXPECT_EQ("Zed", std::string(reloaded.GetDisplayName(30001)));
    EXPECT_EQ(PROPS_MARKER_SET, reloaded.FindUser(30001)->m_dwPropsMarker);
    // The peer is checked against exactly the key that was added.
    std::unique_ptr<CryptoKey> peer = reloaded.NewPeerKey(30001);
    ASSERT_NE(nullptr, peer);
    // The blob is a buffer of its own that the caller must free. It is compared together with its
    // length because a key is binary data.
    BYTE* blob = peer->GetPBlob();
    ASSERT_NE(nullptr, blob);
    EXPECT_EQ(key, std::string(reinterpret_cast<char*>(blob), peer->GetPLength()));
    free(blob);
}

TEST_F(ContactsTest, AddedContactsSoundListIsStored) {
    // Sounds left in the database for this user from before (an address-book
    // entry, an earlier contact) give way to the new contact's own list.
    const DWORD uid = 21301;
    // Leaves a sound under this uid before the contact exists, to show that adding the contact
    // overwrites it.
    SUserSoundEventList old;
    ASSERT_TRUE(old.SetFileNameAt(SOUND_MESSAGE, "old.wav"));
    ASSERT_EQ(0, SDBUserSoundSettings().UpdateUserSoundSettings(uid, old));
    LoadQuietly();
    AddContact(uid, "S", "G");
    ContactListItem* entry = m_list.FindUser(uid);
    ASSERT_NE(nullptr, entry);
    ASSERT_NE(nullptr, entry->m_pSounds);
    // This change is not saved. If it turned up in the database, the add would not be what had
    // written the stored list.
    ASSERT_TRUE(entry->m_pSounds->SetFileNameAt(SOUND_CHAT_REQUEST, "unsaved.wav"));   // memory only
    SUserSoundEventList stored;
    ASSERT_EQ(0, SDBUserSoundSettings().GetUserSoundSettings(uid, stored));
    // A newly built list is the yardstick: the stored one must have the same events in the same
    // order, with no file names.
    SUserSoundEventList fresh;
    ASSERT_EQ(fresh.GetCount(), stored.GetCount());
    for (int i = 0; i < stored.GetCount(); ++i) {
        EXPECT_STREQ("", stored.GetEventSound(i)->m_strFileName) << i;
        EXPECT_EQ(fresh.GetEventSound(i)->m_dwEventType, stored.GetEventSound(i)->m_dwEventType) << i;
    }
    // And what the next load reads is that list.
    LoadQuietly();
    // The load rebuilds the entries, so the pointer from before must be fetched again.
    entry = m_list.FindUser(uid);
    ASSERT_NE(nullptr, entry);
    EXPECT_STREQ("", entry->m_pSounds->GetEventSound(SOUND_MESSAGE)->m_strFileName);
}

// NewPeerKey gives the caller a key object of its own. Removing the contact takes away the entry's
// key, yet a key handed out earlier stays usable, so code holding one does not depend on the
// entry.
TEST_F(ContactsTest, PeerKeyOutlivesTheEntry) {
    LoadQuietly();
    AddContact(30002, "Kay", "G");
    std::unique_ptr<CryptoKey> peer = m_list.NewPeerKey(30002);
    ASSERT_NE(nullptr, peer);
    CDWordArray uids;
    uids.Add(30002);
    ASSERT_EQ(0, m_list.RemoveContacts(uids));
    EXPECT_EQ(0u, m_list.GetPublicKey(30002));
    // Without an entry there is no key to build from, and callers get a null pointer.
    EXPECT_EQ(nullptr, m_list.NewPeerKey(30002));
    EXPECT_NE(0u, peer->GetPLength());  // still a live key
}

TEST_F(ContactsTest, OnlineOnlyViewGetsNoNodeForAnOfflineNewContact) {
    LoadQuietly();
    m_view.mode = VIEW_ONLINE_ONLY;
    UserInfo info(30003);
    info.m_strNick = "Quiet";
    ASSERT_EQ(0, m_list.AddToContactList(&info, NULL, 0, DefaultGroup()));
    // A new contact starts offline, so this mode gives it no node. There is no AddGroup either,
    // because the load has already created the default group.
    EXPECT_EQ(Calls({"CloseUserInfo|30003"}), m_view.Take());
    // A contact may be added without a key; its handle is then 0.
    EXPECT_EQ(0u, m_list.GetPublicKey(30003));
}

TEST_F(ContactsTest, RefusedContactsLeaveNothingBehind) {
    LoadQuietly();
    std::string key = NewPublicBlob();
    struct Case {
        DWORD uid;
        DWORD keyLength;
        WORD result;
    } const cases[] = {
        {1, DWORD(key.size()), QR_BAD_ARGUMENT},      // the server
        {9999, DWORD(key.size()), QR_BAD_ARGUMENT},   // a system account
        {kUid, DWORD(key.size()), QR_BAD_ARGUMENT},   // the own account
        {40000, SDBUserInfo::kMaxKeyLength + 1, QR_TOO_LARGE},
    };
    std::string big(SDBUserInfo::kMaxKeyLength + 1, 'k');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        UserInfo info(c.uid);
        info.m_strNick = "x";
        // The claimed length must never exceed the buffer behind it, so the oversized row uses the
        // longer string.
        const std::string& k = c.keyLength > key.size() ? big : key;
        EXPECT_EQ(c.result, m_list.AddToContactList(&info, reinterpret_cast<const BYTE*>(k.data()), c.keyLength, "G"));
        EXPECT_FALSE(m_list.IsInContactList(c.uid));
        // The checks must come before the group is created, or a refused contact would leave an
        // empty group behind.
        EXPECT_FALSE(m_list.GroupExists("G"));
    }
    EXPECT_TRUE(m_view.Take().empty());
    CDWordArray uids;
    ASSERT_EQ(QR_OK, SDBContactList().GetUsersUID(uids));
    EXPECT_EQ(0, uids.GetSize());
    // Adding a contact twice is refused and keeps the first.
    AddContact(40001, "One", "G");
    UserInfo again(40001);
    again.m_strNick = "Two";
    EXPECT_EQ(QR_EXISTS, m_list.AddToContactList(&again, NULL, 0, "G"));
    EXPECT_EQ("One", std::string(m_list.GetNick(40001)));
    // The second attempt carries no key. The first contact's key must survive it, just as its nick
    // does.
    EXPECT_NE(0u, m_list.GetPublicKey(40001));
}

TEST_F(ContactsTest, ReceivedNicksAreBoundedAndCannotForgeADisplayName) {
    LoadQuietly();
    struct Case {
        std::string received;
        std::string nick;
    } const cases[] = {
        {"evil*|Boss", "evil*Boss"},
        {"a*||b", "a*b"},
        {"tab\there\r\n", "tabhere"},
        {std::string(500, 'n'), std::string(contact_names::kMaxReceivedNick, 'n')},
        {"\x01\x02", "40010"},  // nothing left: the uid stands in
    };
    DWORD uid = 40010;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nick);
        UserInfo info(uid);
        info.m_strNick = c.received.c_str();
        ASSERT_EQ(0, m_list.AddToContactList(&info, NULL, 0, "G"));
        // The value "40010" only marks the row where the uid is expected. That row is the fifth,
        // so its uid is 40014 and the expected nick is "40014".
        const std::string nick = c.nick == "40010" ? std::to_string(uid) : c.nick;
        EXPECT_EQ(nick, std::string(m_list.GetNick(uid)));
        EXPECT_EQ(nick + "*|" + nick, StoredNick(uid));
        // Part 1 is the half after the first separator. For "a*b*|a*b" that is "a*b", because the
        // lone star does not count as one.
        EXPECT_EQ(nick, std::string(SDB::ExtractFromNick(StoredNick(uid).c_str(), 1)));
        // A uid that is already in the list would be refused, so each row needs a new one.
        ++uid;
    }
}

TEST_F(ContactsTest, NewContactTakesOverTheWaitingItemsOfAnOutsideSender) {
    LoadQuietly();
    int deleted = 0;
    ASSERT_NE(nullptr, m_list.QueueIncomingItem(new FakeItem(50001, 12, &deleted), 50001, "Stranger", FALSE));
    ASSERT_NE(nullptr, m_list.QueueIncomingItem(new FakeItem(50001, 33, &deleted), 50001, "Stranger", FALSE));
    // Remembers the address of the waiting list, to show later that the list itself moved to the
    // new entry.
    void* pending = m_list.FindUser(50001)->m_pPending;
    m_view.Take();
    UserInfo info(50001);
    info.m_strNick = "Stranger";
    ASSERT_EQ(0, m_list.AddToContactList(&info, NULL, 0, "Met"));
    const std::string outside(SContactList::NotInListGroup());
    // The outside node goes first, then its group, which is now empty, and only then does the
    // contact appear, so the view does not show the same person twice.
    EXPECT_EQ(Calls({"AddGroup|Met", "RemoveContact|50001|" + outside + "|1", "RemoveGroup|" + outside,
                                           "CloseUserInfo|50001", "AddContact|Stranger|Met|2|50001"}), m_view.Take());
    EXPECT_TRUE(m_list.m_outsiders.IsEmpty());
    ContactListItem* e = m_list.FindUser(50001);
    ASSERT_TRUE(m_list.IsInContactList(50001));
    EXPECT_EQ(pending, e->m_pPending);
    EXPECT_EQ(2, static_cast<CPtrList*>(e->m_pPending)->GetCount());
    // The outside entry is gone, but it must not have taken the items with it.
    EXPECT_EQ(0, deleted);
    m_list.Clear();
    // Exactly 2: each item is freed once, by the entry that took it over.
    EXPECT_EQ(2, deleted);
}

TEST_F(ContactsTest, RemovedContactsLeaveTheDatabaseAndTheirItemsAreFreed) {
    LoadQuietly();
    AddContact(60001, "A", "G");
    AddContact(60002, "B", "G");
    int deleted = 0;
    // A waiting item belongs to its entry, so removing the contact must delete it as well.
    m_list.QueueIncomingItem(new FakeItem(60001, 12, &deleted), 60001, NULL, TRUE);
    m_view.Take();
    CDWordArray uids;
    uids.Add(60001);
    uids.Add(77777);  // unknown: skipped
    ASSERT_EQ(0, m_list.RemoveContacts(uids));
    EXPECT_EQ(Calls({"RemoveContact|60001|G|1"}), m_view.Take());
    EXPECT_EQ(1, deleted);
    EXPECT_FALSE(m_list.IsInContactList(60001));
    CDWordArray stored;
    ASSERT_EQ(QR_OK, SDBContactList().GetUsersUID(stored));
    ASSERT_EQ(1, stored.GetSize());
    // The unknown uid does not stop the removal, and the contact that was not named stays stored.
    EXPECT_EQ(60002u, stored[0]);
}

TEST_F(ContactsTest, DisplayNameChangesAreStoredAndShown) {
    LoadQuietly();
    AddContact(61001, "nick", "G");
    ASSERT_EQ(0, m_list.ChangeDisplayName(61001, "Best friend"));
    // Only the text of the existing node changes; the contact is not removed and added again.
    EXPECT_EQ(Calls({"SetContactText|Best friend|G|61001"}), m_view.Take());
    EXPECT_EQ("nick*|Best friend", StoredNick(61001));
    EXPECT_EQ("Best friend", std::string(m_list.GetDisplayName(61001)));

    // In order: a name holding the separator, an empty one, one of 21 characters, which is too
    // long, and one with a control character.
    const char* refused[] = {"a*|b", "", "twenty-one characters", "ctl\x07"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        // Cleared for each name, so that every refusal must show exactly one message box of its
        // own.
        qtest::ShownBoxes().clear();
        EXPECT_NE(0, m_list.ChangeDisplayName(61001, name));
        EXPECT_EQ(1u, qtest::ShownBoxes().size());
        EXPECT_EQ("nick*|Best friend", StoredNick(61001));
        EXPECT_EQ("Best friend", std::string(m_list.GetDisplayName(61001)));
    }
    EXPECT_TRUE(m_view.Take().empty());
}

TEST_F(ContactsTest, ReceivedDetailsKeepTheDisplayName) {
    LoadQuietly();
    AddContact(62001, "old", "G");
    ASSERT_EQ(0, m_list.ChangeDisplayName(62001, "Mine"));
    UserInfo details(62001);
    // The received nick tries to bring a display name along. It loses its bar and becomes
    // "new*Theirs", while the name the user chose stays.
    details.m_strNick = "new*|Theirs";
    details.m_strFirst = "Ivan";
    m_list.UpdateUserInfo(&details);
    EXPECT_EQ("new*Theirs", std::string(m_list.GetNick(62001)));
    EXPECT_EQ("Mine", std::string(m_list.GetDisplayName(62001)));
    // The first "*|" in this text is the one after "Theirs", so reading it back gives the same two
    // names.
    EXPECT_EQ("new*Theirs*|Mine", StoredNick(62001));
    // Details of somebody outside the list change nothing.
    UserInfo other(62002);
    other.m_strNick = "x";
    m_list.UpdateUserInfo(&other);
    UserInfo none;
    // The search for 62002 must fail: details from somebody outside the list are not written to
    // the database either.
    EXPECT_EQ(QR_NOT_FOUND, SDBUserInfo().GetUserInfo(62002, none));
}

TEST_F(ContactsTest, LoadWithoutADatabaseReportsOnceAndKeepsNothing) {
    AddContact(63001, "x", "G");  // the model held something before
    SDB::Down();
    qtest::ShownBoxes().clear();
    // The result is 0 even though nothing could be read, so it does not tell a caller that
    // contacts were loaded. The message box reports the failure.
    EXPECT_EQ(0, m_list.Load(&m_view));
    EXPECT_EQ(1u, qtest::ShownBoxes().size());
    // The view is still emptied, to match the model, which drops its old contacts. No default
    // group follows, because there is no database to store it in.
    EXPECT_EQ(Calls({"RemoveAll"}), m_view.Take());
    EXPECT_FALSE(m_list.IsInContactList(63001));
    CStringArray groups;
    m_list.GetGroups(groups);
    EXPECT_EQ(0, groups.GetSize());
}
