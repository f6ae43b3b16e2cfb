// Incoming items through the model as the manager's delivery: stored, queued,
// marked; resends dropped; unread texts back after a restart.
#include "contacts_fixture.h"

#include <quarry_history.h>
#include <quarry_stores.h>

#include "contacts/contact_history.h"
#include "tessel.h"
#include "wire/message_text_format.h"
#include "transaction/event_request.h"

namespace {

// An incoming text, code 12, that reports its own destruction through an optional counter. This is
// how the tests see whether the model kept an item or deleted it. The counter must outlive the
// item.
class TextItem : public SEventRequest {
public:
    TextItem(DWORD uid, LPCSTR text, DWORD time, int* deleted = NULL)
        : SEventRequest(uid, text, NULL), m_deleted(deleted) {
        m_bOutgoing = FALSE;
        m_Time = time;
    }
    ~TextItem() override {
        if (m_deleted) ++*m_deleted;
    }
    WORD GetCode() const override { return 12; }

private:
    int* m_deleted;
};

// The model takes its time from a plain function pointer, which cannot carry state, so the time
// sits in a global. Tests move it by hand instead of waiting, and SetUp puts it back for each
// test.
DWORD g_now = 1000000;
DWORD TestClock() { return g_now; }

int StoredCount(DWORD uid) {
    CPtrList items;
    // A failed query counts as nothing stored, the same as an empty list.
    if (SDBHistory().GetItemList(uid, 12, items)) return 0;
    int n = (int)items.GetCount();
    DeleteHistoryItems(items);
    return n;
}

// The waiting list is kept as an untyped pointer. A missing entry and an entry without a list both
// count as 0.
int PendingCount(const ContactListItem* entry) {
    const CPtrList* pending = entry ? static_cast<const CPtrList*>(entry->m_pPending) : NULL;
    return pending ? (int)pending->GetCount() : 0;
}

CString WithNick(LPCSTR nick, LPCSTR body) {
    std::string text = message_text::AddHeader(std::string("EN:") + body,
                                               "FN=A\nEF=bisu\nCO=0,0,0\nSZ=c8\nCS=0\nPF=0\nCP=0\n", nick);
    // The length is given explicitly so that the text is taken whole, even if it should hold a
    // zero byte.
    return CString(text.data(), (int)text.size());
}

class IncomingDeliveryTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        g_now = 1000000;
        m_list.SetClock(&TestClock);
        // The contact must be in the database before the load, otherwise the model would treat
        // this sender as a stranger.
        StoreContact(24001, "Friends", "ann*|Annie");
        LoadQuietly();
    }
};

TEST_F(IncomingDeliveryTest, AContactsTextIsStoredQueuedAndMarked) {
    TextItem* text = new TextItem(24001, "EN:hello", 1700000000);
    // The model takes the item over, so the test does not delete it and may still look at it while
    // it waits in the queue.
    m_list.OnIncomingItem(text, TRUE);
    EXPECT_EQ(Calls({"ShowEventIcon|12|24001|Friends"}), m_view.Take());
    ContactListItem* entry = m_list.FindUser(24001);
    ASSERT_EQ(PendingCount(entry), 1);
    // The queue holds the very object that was delivered, not a copy.
    EXPECT_EQ(static_cast<CPtrList*>(entry->m_pPending)->GetHead(), text);
    EXPECT_EQ(StoredCount(24001), 1);
    EXPECT_NE(text->m_HistoryId, SEventRequest::kNotStored);
}

TEST_F(IncomingDeliveryTest, AStrangerGetsAnOutsideEntryNamedByTheTextsNick) {
    const CString outside = SContactList::NotInListGroup();
    // The name comes from the nick in the text's header. Without a header, or with an empty nick,
    // the uid written as digits is used: 55557 becomes "55557".
    const struct {
        DWORD uid;
        CString text;
        std::string name;
    } cases[] = {
        {55555, WithNick("eve", "hi"), "eve"},
        {55556, "EN:plain", "55556"},
        {55557, WithNick("", "no nick"), "55557"},
    };
    bool first = true;
    for (const auto& c : cases) {
        m_list.OnIncomingItem(new TextItem(c.uid, c.text, 1700000000), TRUE);
        Calls want;
        // The outside group is announced only for the first stranger; the later ones join the
        // group that is already there.
        if (first) want.push_back("AddGroup|" + Str(outside));
        want.push_back("AddContact|" + c.name + "|" + Str(outside) + "|2|" + std::to_string(c.uid));
        want.push_back("ShowEventIcon|12|" + std::to_string(c.uid) + "|" + Str(outside));
        EXPECT_EQ(want, m_view.Take()) << c.uid;
        EXPECT_EQ(StoredCount(c.uid), 0) << "strangers leave nothing in the history";
        first = false;
    }
}

TEST_F(IncomingDeliveryTest, AResendWithinTenMinutesIsDropped) {
    int deleted = 0;
    m_list.OnIncomingItem(new TextItem(24001, "EN:once", 1700000000, &deleted), TRUE);
    // 599 seconds is one second short of the ten minutes, so the resend must still be recognised.
    g_now += 599;
    m_list.OnIncomingItem(new TextItem(24001, "EN:once", 1700000000, &deleted), TRUE);
    // The model deletes a dropped item itself, which raises the counter to 1, while the history
    // and the queue stay at one item.
    EXPECT_EQ(deleted, 1) << "the resend is dropped";
    EXPECT_EQ(StoredCount(24001), 1);
    EXPECT_EQ(PendingCount(m_list.FindUser(24001)), 1);

    // Not the same text: another send time, another text, another sender.
    m_list.OnIncomingItem(new TextItem(24001, "EN:once", 1700000001, &deleted), TRUE);
    m_list.OnIncomingItem(new TextItem(24001, "EN:twice", 1700000000, &deleted), TRUE);
    m_list.OnIncomingItem(new TextItem(55555, "EN:once", 1700000000, &deleted), TRUE);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(StoredCount(24001), 3);

    // Ten minutes after it was taken, the same text counts as new.
    g_now += 602;
    m_list.OnIncomingItem(new TextItem(24001, "EN:once", 1700000000, &deleted), TRUE);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(StoredCount(24001), 4);
    m_list.Clear();  // the waiting items count into `deleted`
    // Six items were made: one was dropped as a resend and the five waiting ones are deleted by
    // Clear, 1 + 5 = 6.
    EXPECT_EQ(deleted, 6);
}

TEST_F(IncomingDeliveryTest, UnreadTextsComeBackAfterARestart) {
    m_list.OnIncomingItem(new TextItem(24001, "EN:first", 1700000000), TRUE);
    m_list.OnIncomingItem(new TextItem(24001, "EN:second", 1700000050), TRUE);
    // This one can live on the stack because SaveToHistory writes the record without taking the
    // item over.
    TextItem outgoing(24001, "EN:mine", 1700000060);
    outgoing.m_bOutgoing = TRUE;
    ASSERT_TRUE(m_list.SaveToHistory(&outgoing, FALSE));

    // A second model stands for the restarted program. It shares nothing with m_list but the
    // database, so whatever waits in it was rebuilt from the history.
    SContactList restarted;
    RecordingView view;
    ASSERT_EQ(0, restarted.Load(&view));
    ContactListItem* entry = restarted.FindUser(24001);
    ASSERT_EQ(PendingCount(entry), 2) << "the outgoing text is no waiting item";
    CPtrList* pending = static_cast<CPtrList*>(entry->m_pPending);
    const char* texts[] = {"EN:first", "EN:second"};
    DWORD times[] = {1700000000, 1700000050};
    POSITION pos = pending->GetHeadPosition();
    for (int i = 0; i < 2; ++i) {
        // The list gives back untyped pointers, so the item is first cast to STransaction; only
        // then can dynamic_cast check that it really is a text.
        STransaction* item = static_cast<STransaction*>(pending->GetNext(pos));
        SEventRequest* text = dynamic_cast<SEventRequest*>(item);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(item->GetCode(), 12);
        EXPECT_STREQ((LPCSTR)text->m_strText, texts[i]);
        EXPECT_EQ(text->m_Time, times[i]);
        EXPECT_FALSE(text->m_bOutgoing);
        // A restored text keeps a link to its history record.
        EXPECT_NE(text->m_HistoryId, SEventRequest::kNotStored);
    }
    Calls calls = view.Take();
    // Only the icon calls are counted, one for each restored text; the other calls of the load do
    // not matter here.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("ShowEventIcon|12|24001|Friends")), 2);
    // Two incoming texts and one outgoing make 3. A higher count would mean that restoring a text
    // had saved it a second time.
    EXPECT_EQ(StoredCount(24001), 3) << "nothing is stored again";
    // The view is destroyed before the list, as it was declared later, so the list is emptied
    // while the view still exists.
    restarted.Clear();
}

}  // namespace
