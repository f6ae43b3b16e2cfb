// The event window: which sound of which list plays, the mail program, and
// the outbox sends under a set local clock.
#include <memory>

#include "contacts_fixture.h"
#include "events/event_wnd.h"
#include "messages/window_messages.h"
#include "quarry_history.h"
#include "quarry_sounds.h"
#include "settings/preference_records.h"
#include "transaction/presence_status.h"
#include "transaction/transaction.h"

namespace {

struct Played {
    const SSoundEventList* list;
    int event;
};

// Holds every started send until the test completes it.
class FakeOutboxSender : public IOutboxSender {
public:
    BOOL SendOutboxItem(const OutboxItem& item, std::function<void(DWORD)> done) override {
        if (refuseKind != 0 && item.m_wKind == refuseKind) return FALSE;
        sent.push_back(item.m_dwID);
        pending.push_back(std::move(done));
        return TRUE;
    }
    void CompleteOldest(DWORD status) {
        ASSERT_FALSE(pending.empty());
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(status);
    }
    std::vector<DWORD> sent;
    std::vector<std::function<void(DWORD)>> pending;
    WORD refuseKind = 0;
};

SYSTEMTIME Local(WORD y, WORD mo, WORD d, WORD h, WORD mi) {
    SYSTEMTIME st = {};
    st.wYear = y;
    st.wMonth = mo;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    FILETIME ft;
    ::SystemTimeToFileTime(&st, &ft);
    ::FileTimeToSystemTime(&ft, &st);  // fills the weekday
    return st;
}

}  // namespace

class EventWndTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        LoadQuietly();
        AddContact(kPeer, "Peer", "G");
        m_events.TakeFlags(SEventProps::kDefaultFlags);
        m_events.Sounds().InitDefault();
        m_now = Local(2026, 12, 21, 8, 30);  // a Monday
        m_wnd.reset(new CEventWnd(&m_list, &m_events, &m_history, [this]() { return m_ownStatus; }));
        CEventWnd::Hooks hooks;
        hooks.clock = [this](SYSTEMTIME* st) { *st = m_now; };
        hooks.playSound = [this](const SSoundEventList* list, int event) {
            m_played.push_back({list, event});
            return TRUE;
        };
        hooks.shellExecute = [this](LPCSTR verb, LPCSTR file, LPCSTR params, int show) {
            m_started.push_back(std::string(verb) + "|" + file + "|" + (params ? params : "(none)") + "|" +
                                std::to_string(show));
            return (HINSTANCE)(INT_PTR)42;
        };
        hooks.messageBox = [this](LPCSTR text, LPCSTR, UINT) {
            m_boxes.push_back(text);
            return IDOK;
        };
        hooks.showMainWindow = [this]() { ++m_mainShown; };
        hooks.mailCommand = [this](CString* value) {
            *value = m_mailCommand.c_str();
            return m_mailKey;
        };
        m_wnd->SetHooks(hooks);
        m_wnd->SetOutboxSender(&m_sender);
        ASSERT_TRUE(m_wnd->CreateEventWindow());
        EXPECT_TRUE((m_wnd->GetStyle() & WS_VISIBLE) == 0);
        EXPECT_TRUE((m_wnd->GetStyle() & WS_DISABLED) != 0);
    }
    void TearDown() override {
        m_wnd.reset();
        ContactsTest::TearDown();
    }
    void SetOnline(BYTE status) {
        CStatusList list;
        list.AddTail(OnlineRecord(kPeer, status));
        m_list.ApplyStatusList(list);
    }
    DWORD StoreItem(int mode, BYTE onlyOnline = 0, WORD hour = 0, WORD weekDay = 0, WORD kind = 12, WORD month = 0,
                    WORD day = 0) {
        OutboxItem item;
        item.m_dwUID = kPeer;
        item.m_wKind = kind;
        item.m_strNick = "Peer";
        item.m_nMode = mode;
        item.m_wYear = 2026;
        item.m_wMonth = month;
        item.m_wDay = day;
        item.m_wWeekDay = weekDay;
        item.m_wHour = hour;
        item.m_wMinute = 0;
        item.m_bOnlyOnline = onlyOnline;
        item.m_bSendMinimized = 1;
        EXPECT_EQ(QR_OK, item.Store("EN:later"));
        return item.m_dwID;
    }
    int StoredCount(WORD kind = 12) {
        CPtrList items;
        SDBOutbox().GetItemList(kPeer, kind, items);
        int n = (int)items.GetCount();
        DeleteHistoryItems(items);
        return n;
    }
    void Tick(SYSTEMTIME at) {
        m_now = at;
        m_wnd->SendMessage(WM_TIMER, CEventWnd::kOutboxTimer, 0);
    }

    static constexpr DWORD kPeer = 30500;
    SEventProps m_events;
    SHistoryProps m_history;
    BYTE m_ownStatus = STATUS_ONLINE;
    SYSTEMTIME m_now;
    std::vector<Played> m_played;
    std::vector<std::string> m_started;
    int m_mainShown = 0;
    std::vector<std::string> m_boxes;
    std::string m_mailCommand;
    BOOL m_mailKey = TRUE;
    FakeOutboxSender m_sender;
    std::unique_ptr<CEventWnd> m_wnd;
};

TEST_F(EventWndTest, IncomingItemsPlayTheirEventFromTheGlobalList) {
    struct Case {
        DWORD uid;
        WORD kind;
        int event;
    } const cases[] = {
        {1, 12, 0},     {9999, 7, 0},   {10000, 12, 2}, {10001, 12, 2}, {kPeer, 7, 2},
        {kPeer, 31, 3}, {kPeer, 33, 4}, {kPeer, 39, 6}, {kPeer, 32, 5}, {kPeer, 43, 5},
        {kPeer, 48, 5}, {kPeer, 60, 5}, {kPeer, 62, 5}, {1, 31, 3},
    };
    for (const Case& c : cases) {
        m_played.clear();
        m_wnd->SendMessage(WM_INCOMING_EVENT, c.uid, c.kind);
        ASSERT_EQ(1u, m_played.size()) << c.uid << "/" << c.kind;
        EXPECT_EQ(c.event, m_played[0].event) << c.uid << "/" << c.kind;
        EXPECT_EQ(&m_events.Sounds(), m_played[0].list) << c.uid << "/" << c.kind;
    }
}

TEST_F(EventWndTest, TheSendersOwnListWinsWhereItHasAFile) {
    ContactListItem* entry = m_list.FindUser(kPeer);
    ASSERT_NE(nullptr, entry);
    ASSERT_NE(nullptr, entry->m_pSounds);
    entry->m_pSounds->InitEmpty();
    ASSERT_TRUE(entry->m_pSounds->SetFileNameAt(SOUND_MESSAGE, "peer.wav"));
    struct Case {
        WORD kind;
        int event;
        bool own;
    } const cases[] = {{12, 2, true}, {31, 3, false}};
    for (const Case& c : cases) {
        m_played.clear();
        m_wnd->SendMessage(WM_INCOMING_EVENT, kPeer, c.kind);
        ASSERT_EQ(1u, m_played.size());
        EXPECT_EQ(c.event, m_played[0].event);
        EXPECT_EQ(c.own ? (const SSoundEventList*)entry->m_pSounds : &m_events.Sounds(), m_played[0].list) << c.kind;
    }
    m_played.clear();
    m_wnd->SendMessage(WM_CONTACT_STATUS, 1, kPeer);
    ASSERT_EQ(1u, m_played.size());
    EXPECT_EQ(SOUND_CONTACT_ONLINE, m_played[0].event);
    EXPECT_EQ(&m_events.Sounds(), m_played[0].list);
}

TEST_F(EventWndTest, NoSoundWithoutThePlayFlag) {
    m_events.TakeFlags(SEventProps::kDefaultFlags & ~DWORD(EV_PLAY_SOUND));
    m_wnd->SendMessage(WM_INCOMING_EVENT, kPeer, 12);
    m_wnd->SendMessage(WM_CONTACT_STATUS, 1, kPeer);
    m_wnd->SendMessage(WM_CONNECTION_STATE, 0, 1);
    EXPECT_TRUE(m_played.empty());
}

TEST_F(EventWndTest, ConnectionChangesPlayGlobalSoundsAndOnlyAConnectSends) {
    SetOnline(STATUS_ONLINE);
    StoreItem(OutboxItem::MODE_NEXT_ONLINE);
    m_wnd->SendMessage(WM_CONNECTION_STATE, 0, 0);
    ASSERT_EQ(1u, m_played.size());
    EXPECT_EQ(SOUND_DISCONNECTED, m_played[0].event);
    EXPECT_EQ(&m_events.Sounds(), m_played[0].list);
    EXPECT_TRUE(m_sender.sent.empty()) << "a lost connection sends nothing";
    m_wnd->SendMessage(WM_CONNECTION_STATE, 0, 1);
    ASSERT_EQ(2u, m_played.size());
    EXPECT_EQ(SOUND_CONNECTED, m_played[1].event);
    EXPECT_EQ(1u, m_sender.sent.size());
}

TEST_F(EventWndTest, NewMailStartsTheMailProgram) {
    struct Case {
        const char* command;
        BOOL key;
        DWORD flags;
        const char* started;  // empty: nothing started
        size_t boxes;
    } const cases[] = {
        {"\"C:\\Program Files\\Mail\\MAIL.EXE\" /mailurl:%1  ", TRUE, EV_OPEN_MAIL_CLIENT,
         "open|c:\\program files\\mail\\mail.exe|(none)|5", 0},
        {"C:\\Apps\\Netscape.exe -compose %1", TRUE, EV_OPEN_MAIL_CLIENT, "open|c:\\apps\\netscape.exe|-mail|5", 0},
        {"C:\\Mail\\mail.exe", TRUE, 0, "", 0},
        // The mail dialog's bit is not the mail program's.
        {"C:\\Mail\\mail.exe", TRUE, EV_MAIL_DIALOG, "", 0},
        {"C:\\Mail\\mail.exe", FALSE, EV_OPEN_MAIL_CLIENT, "", 0},
        {"", TRUE, EV_OPEN_MAIL_CLIENT, "", 1},
    };
    for (const Case& c : cases) {
        m_started.clear();
        m_boxes.clear();
        m_mailCommand = c.command;
        m_mailKey = c.key;
        m_events.TakeFlags(SEventProps::kDefaultFlags | c.flags);
        m_wnd->SendMessage(WM_INCOMING_EVENT, 1, 32);
        if (*c.started) {
            ASSERT_EQ(1u, m_started.size()) << c.command;
            EXPECT_EQ(c.started, m_started[0]);
        } else {
            EXPECT_TRUE(m_started.empty()) << c.command;
        }
        EXPECT_EQ(c.boxes, m_boxes.size()) << c.command;
    }
}

TEST_F(EventWndTest, IncomingEventsShowTheMainWindowOnlyWhenAsked) {
    struct Case {
        DWORD flags;
        WORD kind;
        int shown;
    } const cases[] = {
        {0, 12, 0}, {EV_POPUP_CONTACTS, 12, 1}, {EV_POPUP_CONTACTS, 32, 1}, {EV_POPUP_RESPONSE, 12, 0},
    };
    for (const Case& c : cases) {
        m_mainShown = 0;
        m_events.TakeFlags(SEventProps::kDefaultFlags | c.flags);
        m_wnd->SendMessage(WM_INCOMING_EVENT, kPeer, c.kind);
        EXPECT_EQ(c.shown, m_mainShown) << std::hex << c.flags << " kind " << std::dec << c.kind;
    }
}

TEST_F(EventWndTest, AnItemLeavesTheOutboxOnlyAfterItsSendSucceeded) {
    SetOnline(STATUS_ONLINE);
    const DWORD id = StoreItem(OutboxItem::MODE_NEXT_ONLINE);
    m_wnd->SendMessage(WM_CONTACT_STATUS, 1, kPeer);
    ASSERT_EQ(std::vector<DWORD>{id}, m_sender.sent);
    EXPECT_EQ(1, StoredCount()) << "still stored while its send runs";

    // The connect and the online record together: the running send is not doubled.
    m_wnd->SendMessage(WM_CONNECTION_STATE, 0, 1);
    m_wnd->SendMessage(WM_CONTACT_STATUS, 1, kPeer);
    EXPECT_EQ(1u, m_sender.sent.size());

    m_sender.CompleteOldest(TX_REFUSED);
    EXPECT_EQ(1, StoredCount()) << "a failed send keeps its item";
    m_wnd->SendMessage(WM_CONTACT_STATUS, 1, kPeer);
    ASSERT_EQ(2u, m_sender.sent.size());
    m_sender.CompleteOldest(TX_OK);
    EXPECT_EQ(0, StoredCount());
    EXPECT_TRUE(SDBOutbox().IsEmpty(kPeer, 12));
    EXPECT_EQ(0, m_wnd->GetRunningSends());
}

TEST_F(EventWndTest, TheKindStaysWhileAnotherItemIsLeft) {
    SetOnline(STATUS_ONLINE);
    StoreItem(OutboxItem::MODE_NEXT_ONLINE);
    const DWORD later = StoreItem(OutboxItem::MODE_ONCE, 0, 23);  // not due before 23:00
    m_wnd->SendMessage(WM_CONTACT_STATUS, 1, kPeer);
    ASSERT_EQ(1u, m_sender.sent.size());
    m_sender.CompleteOldest(TX_OK);
    OutboxItem left;
    EXPECT_EQ(QR_OK, SDBOutbox().GetItemById(kPeer, 12, later, &left));
    EXPECT_EQ(1, StoredCount());
}

TEST_F(EventWndTest, KindsWithoutASenderStayInTheOutbox) {
    SetOnline(STATUS_ONLINE);
    m_sender.refuseKind = 31;
    StoreItem(OutboxItem::MODE_NEXT_ONLINE, 0, 0, 0, 31);
    m_wnd->SendMessage(WM_CONTACT_STATUS, 1, kPeer);
    EXPECT_TRUE(m_sender.sent.empty());
    EXPECT_EQ(1, StoredCount(31));
    EXPECT_EQ(0, m_wnd->GetRunningSends());
}

TEST_F(EventWndTest, AnOnlyOnlineItemWaitsWhileTheContactIsOffline) {
    StoreItem(OutboxItem::MODE_DAILY, 1, 9);
    StoreItem(OutboxItem::MODE_NEXT_ONLINE, 1);
    m_wnd->SendMessage(WM_CONTACT_STATUS, 1, kPeer);
    m_wnd->SendMessage(WM_CONNECTION_STATE, 0, 1);
    for (WORD day = 21; day < 24; ++day) Tick(Local(2026, 12, day, 9, 0));
    EXPECT_TRUE(m_sender.sent.empty());
    EXPECT_EQ(2, StoredCount());
}

TEST_F(EventWndTest, AOnceItemIsSentWhenItsHourHasCome) {
    SetOnline(STATUS_ONLINE);
    const DWORD id = StoreItem(OutboxItem::MODE_ONCE, 0, 14, 0, 12, 12, 21);
    m_now = Local(2026, 12, 21, 13, 10);
    m_wnd->SendMessage(WM_CONTACT_STATUS, 1, kPeer);
    EXPECT_TRUE(m_sender.sent.empty()) << "not before 14:00";
    m_now = Local(2026, 12, 21, 14, 20);
    m_wnd->SendMessage(WM_CONTACT_STATUS, 1, kPeer);
    ASSERT_EQ(std::vector<DWORD>{id}, m_sender.sent);
    m_sender.CompleteOldest(TX_OK);
    EXPECT_EQ(0, StoredCount());
}

TEST_F(EventWndTest, TheHourlyPassRunsAtTheFirstTickOfEachHour) {
    SetOnline(STATUS_ONLINE);
    StoreItem(OutboxItem::MODE_WEEKLY, 0, 9, 2);  // Mondays 09:00
    struct Step {
        SYSTEMTIME at;
        BYTE own;
        size_t sent;  // sends so far
    } const steps[] = {
        {Local(2026, 12, 21, 8, 59), STATUS_ONLINE, 0},
        {Local(2026, 12, 21, 9, 1), STATUS_ONLINE, 1},  // minute 0 was missed
        {Local(2026, 12, 21, 9, 2), STATUS_ONLINE, 1},
        {Local(2026, 12, 22, 9, 0), STATUS_ONLINE, 1},  // Tuesday
        {Local(2026, 12, 28, 9, 0), STATUS_OFFLINE, 1},
        {Local(2026, 12, 28, 9, 5), STATUS_ONLINE, 2},
        {Local(2026, 12, 28, 10, 0), STATUS_ONLINE, 2},
    };
    for (const Step& s : steps) {
        m_ownStatus = s.own;
        Tick(s.at);
        EXPECT_EQ(s.sent, m_sender.sent.size()) << s.at.wDay << " " << s.at.wHour << ":" << s.at.wMinute;
        while (!m_sender.pending.empty()) m_sender.CompleteOldest(TX_OK);
        EXPECT_EQ(1, StoredCount()) << "a weekly item stays";
    }
}

TEST_F(EventWndTest, TheHourlyPassSendsEachModeOnItsDay) {
    SetOnline(STATUS_ONLINE);
    StoreItem(OutboxItem::MODE_MONTHLY, 0, 9, 0, 12, 0, 22);
    StoreItem(OutboxItem::MODE_DAILY, 0, 9);
    StoreItem(OutboxItem::MODE_NEXT_ONLINE);
    StoreItem(OutboxItem::MODE_ONCE, 0, 9, 0, 12, 13, 22);  // month 13: this month
    Tick(Local(2026, 12, 21, 9, 0));
    EXPECT_EQ(1u, m_sender.sent.size()) << "the daily one";
    while (!m_sender.pending.empty()) m_sender.CompleteOldest(TX_OK);
    Tick(Local(2026, 12, 22, 9, 0));
    EXPECT_EQ(4u, m_sender.sent.size()) << "daily, monthly and the once item";
    while (!m_sender.pending.empty()) m_sender.CompleteOldest(TX_OK);
    EXPECT_EQ(3, StoredCount()) << "the once item went";
}

TEST(OutboxSchedule, InvalidFieldsTakeNowsValues) {
    const SYSTEMTIME now = Local(2026, 12, 21, 8, 30);  // Monday: weekday 2
    struct Case {
        WORD year, month, weekDay, day, hour;
        WORD wantYear, wantMonth, wantWeekDay, wantDay, wantHour;
    } const cases[] = {
        {2027, 3, 5, 9, 7, 2027, 3, 5, 9, 7},    {1969, 13, 0, 0, 24, 2026, 12, 2, 21, 8},
        {2039, 0, 8, 32, 23, 2026, 12, 2, 21, 23}, {1970, 12, 7, 31, 0, 1970, 12, 7, 31, 0},
    };
    for (const Case& c : cases) {
        OutboxItem item;
        item.m_wYear = c.year;
        item.m_wMonth = c.month;
        item.m_wWeekDay = c.weekDay;
        item.m_wDay = c.day;
        item.m_wHour = c.hour;
        item.m_wMinute = 0;
        SOutboxSchedule s = ValidSchedule(item, now);
        EXPECT_EQ(c.wantYear, s.year);
        EXPECT_EQ(c.wantMonth, s.month);
        EXPECT_EQ(c.wantWeekDay, s.weekDay);
        EXPECT_EQ(c.wantDay, s.day);
        EXPECT_EQ(c.wantHour, s.hour);
    }
}
