// History records of conversation items, outbox texts and the contact-list
// file, against the database.
#include "contacts_fixture.h"

#include <quarry_history.h>
#include <quarry_stores.h>

#include <cstdlib>
#include <memory>

#include "contacts/contact_history.h"
#include "tessel.h"
#include "transaction/event_request.h"
#include "transaction/peer_request.h"

namespace {

// An event item of a kind, outgoing or incoming.
class EventItem : public SEventRequest {
public:
    EventItem(DWORD uid, WORD kind, LPCSTR text, BOOL outgoing, DWORD time = 1700000000)
        : SEventRequest(uid, text, NULL), m_kind(kind) {
        m_bOutgoing = outgoing;
        m_Time = time;
    }
    WORD GetCode() const override { return m_kind; }

private:
    WORD m_kind;
};

class SessionItem : public SPeerRequest {
public:
    SessionItem(DWORD uid, WORD kind, BOOL outgoing, DWORD answer) : SPeerRequest(uid, "EN:chat?", NULL), m_kind(kind) {
        m_bOutgoing = outgoing;
        m_Answer = answer;
        m_Time = 1700000100;
    }
    WORD GetCode() const override { return m_kind; }

private:
    WORD m_kind;
};

std::string U32(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Text(const std::string& s) { return U32((DWORD)s.size()) + s + std::string(1, '\0'); }

std::unique_ptr<HistoryItem> OnlyItem(DWORD uid, WORD kind) {
    CPtrList items;
    EXPECT_EQ(QR_OK, SDBHistory().GetItemList(uid, kind, items));
    EXPECT_EQ(1, items.GetCount());
    if (items.GetCount() != 1) {
        DeleteHistoryItems(items);
        return nullptr;
    }
    return std::unique_ptr<HistoryItem>(static_cast<HistoryItem*>(items.RemoveHead()));
}

int StoredCount(DWORD uid, WORD kind) {
    CPtrList items;
    if (SDBHistory().GetItemList(uid, kind, items)) return 0;
    int n = (int)items.GetCount();
    DeleteHistoryItems(items);
    return n;
}

std::string StoredData(const HistoryItem& item) {
    BYTE* data = NULL;
    DWORD size = 0;
    EXPECT_EQ(QR_OK, SDBHistory().GetItemData(item.m_dwUID, item.m_wKind, item.m_dwID, &data, &size));
    std::string out(reinterpret_cast<char*>(data), size);
    free(data);
    return out;
}

std::vector<std::string> g_boxes;
int RecordBox(HWND, LPCSTR text, LPCSTR, UINT) {
    g_boxes.push_back(text);
    return IDOK;
}

class HistoryRecordsTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        g_boxes.clear();
        m_list.SetHistoryProps(&m_history);
        m_list.SetMessageBox(&RecordBox);
        StoreContact(24001, "Friends", "ann*|Annie");
        StoreContact(24002, "Work", "bob*|Bobby");
        StoreContact(24003, "Work", "cy*|Cy", PROPS_MARKER_SET, PROP_OWN_SETTINGS | PROP_SAVE_HISTORY);
        StoreContact(24004, "Work", "dee*|Dee", PROPS_MARKER_SET, PROP_OWN_SETTINGS);
        ASSERT_EQ(QR_OK, SDBContactList().AddGroup("Empty"));
        LoadQuietly();
    }
    std::string Path(const char* name) { return m_place.root + "\\" + name; }
    std::string Export() {
        CFile f;
        EXPECT_TRUE(f.Open(Path("list.vrl").c_str(), CFile::modeCreate | CFile::modeWrite));
        EXPECT_EQ(0, m_list.ExportToFile(&f));
        return qtest::ReadFileBytes(Path("list.vrl"));
    }
    WORD Import(const std::string& bytes) {
        qtest::WriteFileBytes(Path("in.vrl"), bytes);
        CFile f;
        EXPECT_TRUE(f.Open(Path("in.vrl").c_str(), CFile::modeRead));
        return m_list.ImportFromFile(&f);
    }

    SHistoryProps m_history;
};

TEST_F(HistoryRecordsTest, AnIncomingTextIsStoredUncheckedWithItsText) {
    EventItem text(24001, 12, "EN:hello", FALSE);
    ASSERT_TRUE(m_list.SaveToHistory(&text, FALSE));
    ASSERT_NE(text.m_HistoryId, SEventRequest::kNotStored);
    std::unique_ptr<HistoryItem> item = OnlyItem(24001, 12);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->m_dwID, text.m_HistoryId);
    EXPECT_STREQ((LPCSTR)item->m_strName, "ann");
    EXPECT_STREQ((LPCSTR)item->m_strDescription, "EN:hello");
    EXPECT_EQ(item->m_bChecked, 0);
    EXPECT_EQ(item->m_bOutgoing, 0);
    EXPECT_EQ(item->m_dwStateID, (DWORD)IDS_STATE_BLANK);
    EXPECT_EQ(item->m_dwTime, 1700000000u);
    EXPECT_EQ(StoredData(*item), Text("EN:hello"));

    CDWordArray uids;
    uids.Add(24001);
    CPtrList unread;
    ASSERT_EQ(QR_OK, SDBHistory().GetUncheckItems(uids, unread));
    EXPECT_EQ(unread.GetCount(), 1) << "it waits as unread";
    DeleteHistoryItems(unread);
}

TEST_F(HistoryRecordsTest, EveryStoredItemIsAnnouncedAndAnItemNotStoredIsNot) {
    std::vector<std::pair<DWORD, WORD>> told;
    m_list.m_OnHistoryStored = [&](DWORD uid, WORD kind) { told.push_back({uid, kind}); };
    EventItem relayed(24001, 7, "EN:relayed", FALSE);
    ASSERT_TRUE(m_list.SaveToHistory(&relayed, FALSE));
    EventItem stranger(29999, 12, "EN:who", FALSE);
    ASSERT_FALSE(m_list.SaveToHistory(&stranger, FALSE));
    EventItem chat(24002, 31, "EN:chat", TRUE);
    ASSERT_TRUE(m_list.SaveToHistory(&chat, FALSE));
    EXPECT_EQ((std::vector<std::pair<DWORD, WORD>>{{24001, 12}, {24002, 31}}), told);
    m_list.m_OnHistoryStored = nullptr;
}

TEST_F(HistoryRecordsTest, ARelayedTextIsKeptAsAText) {
    EventItem text(24001, 7, "EN:relayed", FALSE);
    ASSERT_TRUE(m_list.SaveToHistory(&text, FALSE));
    std::unique_ptr<HistoryItem> item = OnlyItem(24001, 12);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->m_wKind, 12);
    EXPECT_EQ(item->m_bChecked, 0);
    EXPECT_EQ(item->m_dwStateID, (DWORD)IDS_STATE_BLANK);
}

TEST_F(HistoryRecordsTest, AnOutgoingTextIsStoredChecked) {
    EventItem text(24002, 12, "EN:to bob", TRUE);
    ASSERT_TRUE(m_list.SaveToHistory(&text, FALSE));
    std::unique_ptr<HistoryItem> item = OnlyItem(24002, 12);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->m_bChecked, 1);
    EXPECT_EQ(item->m_bOutgoing, 1);
    CDWordArray uids;
    uids.Add(24002);
    CPtrList unread;
    ASSERT_EQ(QR_OK, SDBHistory().GetUncheckItems(uids, unread));
    EXPECT_EQ(unread.GetCount(), 0);
}

TEST_F(HistoryRecordsTest, WhoseItemsAreKept) {
    const CString system = GetStrByID(IDS_SYSTEM_SENDER, NULL);
    ASSERT_FALSE(system.IsEmpty());
    const struct {
        DWORD uid;
        bool stored;
        const char* name;
    } cases[] = {
        {1, true, nullptr},      // the server
        {5, true, nullptr},      // another system sender
        {9999, true, nullptr},
        {10000, false, ""},      // a user, not a contact
        {55555, false, ""},      // a stranger
        {24001, true, "ann"},
    };
    for (const auto& c : cases) {
        EventItem text(c.uid, 12, "EN:notice", FALSE);
        EXPECT_EQ(!!m_list.SaveToHistory(&text, FALSE), c.stored) << c.uid;
        EXPECT_EQ(StoredCount(c.uid, 12), c.stored ? 1 : 0) << c.uid;
        if (!c.stored) {
            EXPECT_EQ(text.m_HistoryId, SEventRequest::kNotStored) << c.uid;
            continue;
        }
        std::unique_ptr<HistoryItem> item = OnlyItem(c.uid, 12);
        ASSERT_TRUE(item);
        EXPECT_STREQ((LPCSTR)item->m_strName, c.name ? c.name : (LPCSTR)system) << c.uid;
    }
}

TEST_F(HistoryRecordsTest, TheHistorySettingOfTheContactOrTheGlobalOne) {
    const struct {
        DWORD uid;
        DWORD global;
        bool stored;
    } cases[] = {
        {24001, HIST_SAVE, true}, {24001, 0, false},        // global setting
        {24003, 0, true},         {24003, HIST_SAVE, true}, // own: keep
        {24004, HIST_SAVE, false}, {24004, 0, false},       // own: do not keep
    };
    for (const auto& c : cases) {
        m_history.SetFlags(c.global);
        EXPECT_EQ(!!m_list.IsHistoryEnabled(c.uid, 12), c.stored) << c.uid << " " << c.global;
        int before = StoredCount(c.uid, 12);
        EventItem text(c.uid, 12, "EN:x", FALSE);
        EXPECT_EQ(!!m_list.SaveToHistory(&text, FALSE), c.stored) << c.uid << " " << c.global;
        EXPECT_EQ(StoredCount(c.uid, 12), before + (c.stored ? 1 : 0));
    }
}

TEST_F(HistoryRecordsTest, SessionStates) {
    const struct {
        WORD kind;
        BOOL outgoing;
        DWORD answer;
        BOOL markAnswered;
        DWORD state;
    } cases[] = {
        {31, FALSE, 0, FALSE, IDS_STATE_DECLINED},  // incoming, stored before the answer
        {31, FALSE, 1, TRUE, IDS_STATE_ACCEPTED},   // the user accepted it
        {39, TRUE, 1, FALSE, IDS_STATE_ACCEPTED},
        {62, TRUE, 0, FALSE, IDS_STATE_DECLINED},
    };
    DWORD uid = 24001;
    for (const auto& c : cases) {
        SDBHistory().DeleteClass(uid, c.kind);
        SessionItem session(uid, c.kind, c.outgoing, c.answer);
        ASSERT_TRUE(m_list.SaveToHistory(&session, c.markAnswered)) << c.kind;
        std::unique_ptr<HistoryItem> item = OnlyItem(uid, c.kind);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->m_dwStateID, c.state) << c.kind;
        EXPECT_EQ(item->m_bChecked, 1) << c.kind;
        EXPECT_EQ(StoredData(*item), Text("EN:chat?")) << c.kind;
    }
}

TEST_F(HistoryRecordsTest, KindsWithRecordsOfTheirOwnAreNotFilledHere) {
    for (WORD kind : {33, 43, 48, 0}) {
        EventItem item(24001, kind, "EN:x", FALSE);
        HistoryItemInfo info;
        EXPECT_FALSE(FillHistoryItemInfo(&info, &item, "ann")) << kind;
        EXPECT_FALSE(m_list.SaveToHistory(&item, FALSE)) << kind;
    }
    FakeItem notAnEvent(24001, 12, NULL);
    HistoryItemInfo info;
    EXPECT_FALSE(FillHistoryItemInfo(&info, &notAnEvent, "ann"));
}

TEST_F(HistoryRecordsTest, OutboxTexts) {
    OutboxItem item;
    item.m_dwUID = 24001;
    item.m_wKind = 12;
    item.m_strNick = "ann";
    ASSERT_EQ(QR_OK, item.Store("EN:later"));
    CString text;
    ASSERT_TRUE(LoadOutboxItemText(&item, text));
    EXPECT_STREQ((LPCSTR)text, "EN:later");

    OutboxItem missing = item;
    missing.m_dwID = item.m_dwID + 40;
    qtest::ShownBoxes().clear();
    EXPECT_FALSE(LoadOutboxItemText(&missing, text));
    EXPECT_EQ(qtest::ShownBoxes().size(), 1u) << "an error other than no data is shown";
}

TEST_F(HistoryRecordsTest, ExportWritesGroupsThenMembersInGroupOrder) {
    std::string head = U32(3) + Text("Friends") + Text("Work") + Text("Empty") + U32(4) +
                       U32(24001) + Text("Annie") + U32(0);
    // Members of one group may come in any order.
    const std::string work[] = {U32(24002) + Text("Bobby") + U32(1), U32(24003) + Text("Cy") + U32(1),
                                U32(24004) + Text("Dee") + U32(1)};
    std::string got = Export();
    ASSERT_EQ(got.size(), head.size() + work[0].size() + work[1].size() + work[2].size());
    EXPECT_EQ(got.substr(0, head.size()), head);
    for (const std::string& r : work) EXPECT_NE(got.find(r, head.size()), std::string::npos);
    EXPECT_EQ(Import(got), 0) << "what was exported reads back";
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(HistoryRecordsTest, ExportOfEmptyGroupsHoldsNoRecords) {
    CDWordArray all;
    all.Add(24001);
    all.Add(24002);
    all.Add(24003);
    all.Add(24004);
    ASSERT_EQ(0, m_list.RemoveContacts(all));
    EXPECT_EQ(Export(), U32(3) + Text("Friends") + Text("Work") + Text("Empty") + U32(0));
}

TEST_F(HistoryRecordsTest, AContactOfAMissingGroupIsNeitherWrittenNorCounted) {
    StoreContact(24005, "Work", "gus*|Gus");
    LoadQuietly();
    // The database lost the group the entry names.
    ContactListItem* entry = NULL;
    ASSERT_TRUE(m_list.m_contacts.Lookup(24005, entry));
    entry->m_strGroup = "Ghost";
    std::string got = Export();
    CStringArray groups;
    ASSERT_EQ(QR_OK, SDBContactList().GetGroups(groups));
    ASSERT_EQ(groups.GetSize(), 3) << "the fixture's contact must lie outside the database's groups";
    std::string head = U32(3) + Text("Friends") + Text("Work") + Text("Empty");
    EXPECT_EQ(got.substr(0, head.size() + 4), head + U32(4));
    EXPECT_EQ(got.find("Gus"), std::string::npos);
    EXPECT_EQ(Import(got), 0);
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(HistoryRecordsTest, ImportRenamesAndMovesContactsAndSkipsStrangers) {
    std::string file = U32(3) + Text("Friends") + Text("New") + Text("Unused") + U32(3) +
                       U32(24001) + Text("Ann B") + U32(1) +     // renamed, moved to a new group
                       U32(77777) + Text("Stranger") + U32(2) +  // not a contact
                       U32(24002) + Text("Bobby") + U32(0);      // moved only
    EXPECT_EQ(Import(file), 0);
    EXPECT_STREQ((LPCSTR)m_list.GetDisplayName(24001), "Ann B");
    EXPECT_STREQ((LPCSTR)m_list.GetGroupName(24001), "New");
    EXPECT_STREQ((LPCSTR)m_list.GetGroupName(24002), "Friends");
    EXPECT_FALSE(m_list.IsInContactList(77777));
    EXPECT_TRUE(m_list.GroupExists("New"));
    EXPECT_FALSE(m_list.GroupExists("Unused")) << "a group no kept contact uses is not made";
    CStringArray groups;
    ASSERT_EQ(QR_OK, SDBContactList().GetGroups(groups));
    EXPECT_EQ(groups.GetSize(), 4);

    SContactList reloaded;
    RecordingView view;
    reloaded.Load(&view);
    EXPECT_STREQ((LPCSTR)reloaded.GetDisplayName(24001), "Ann B");
    EXPECT_STREQ((LPCSTR)reloaded.GetGroupName(24001), "New");
    reloaded.Clear();
}

TEST_F(HistoryRecordsTest, ADamagedFileChangesNothing) {
    std::string good = U32(1) + Text("Moved") + U32(1) + U32(24001) + Text("Changed") + U32(0);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut in the count", good.substr(0, 2)},
        {"cut in a name", good.substr(0, 9)},
        {"cut in the last record", good.substr(0, good.size() - 2)},
        {"group index past the groups", U32(1) + Text("Moved") + U32(1) + U32(24001) + Text("Changed") + U32(1)},
        {"negative group index", U32(1) + Text("Moved") + U32(1) + U32(24001) + Text("Changed") + U32(0xFFFFFFFF)},
        {"huge group count", U32(0x7FFFFFFF) + Text("Moved")},
        {"negative contact count", U32(1) + Text("Moved") + U32(0x80000000)},
        {"huge contact count", U32(1) + Text("Moved") + U32(0x7FFFFFFF) + U32(24001)},
        {"huge name length", U32(1) + U32(0x7FFFFFF0) + "Moved"},
        {"empty group name", U32(1) + Text("") + U32(1) + U32(24001) + Text("Changed") + U32(0)},
        {"more records than counted", good + U32(24002) + Text("Bob") + U32(0)},
    };
    for (const auto& c : cases) {
        g_boxes.clear();
        EXPECT_EQ(Import(c.bytes), (WORD)IDS_LIST_NOT_RESTORED) << c.name;
        ASSERT_EQ(g_boxes.size(), 1u) << c.name;
        EXPECT_EQ(g_boxes[0], std::string((LPCSTR)GetStrByID(IDS_LIST_NOT_RESTORED, NULL))) << c.name;
        EXPECT_STREQ((LPCSTR)m_list.GetDisplayName(24001), "Annie") << c.name;
        EXPECT_STREQ((LPCSTR)m_list.GetGroupName(24001), "Friends") << c.name;
        EXPECT_FALSE(m_list.GroupExists("Moved")) << c.name;
    }
    g_boxes.clear();
    EXPECT_EQ(Import(good), 0);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_STREQ((LPCSTR)m_list.GetGroupName(24001), "Moved");
}

}  // namespace
