// Texts sent without a window over a loaded contact list, and texts pushed
// to the transaction manager: what reaches the delivery (the history and
// the pending items) and what does not.
#include "requests_fixture.h"

#include "requests/text_message_request.h"
#include "sending/text_sender.h"
#include "session_fixture.h"
#include "transaction/server_request.h"
#include "transaction/transaction_env.h"

namespace {

// Runs outgoing texts through a real CTextSender and incoming ones through the transaction
// manager, and checks what lands in one recording delivery. TextSenderTest hands that delivery and
// a block filter to the manager, while the sending tests give the same delivery to their own
// sender. Nothing completes until messages are pumped, so a test starts a send or push, pumps
// until the expected count is reached, pumps a little longer for surplus results, and then looks
// at what was recorded.
struct Delivered {
    std::string how;   // "history" or "item"
    DWORD uid;
    CString text;
    BOOL outgoing;
    WORD code;
};

class RecordingDelivery : public IIncomingDelivery {
public:
    // The item stays with its caller here, unlike in OnIncomingItem, which takes it over and must
    // delete it.
    void SaveToHistory(STransaction* item) override { Note("history", item); }
    void OnIncomingItem(STransaction* item, BOOL) override {
        // Noted before the delete, because the record copies its fields out of the item.
        Note("item", item);
        delete item;
    }
    BOOL OpenAcceptedWindow(STransaction*) override { return FALSE; }
    std::vector<Delivered> got;

private:
    void Note(const char* how, STransaction* item) {
        // An item of another class is still recorded, with an empty text and FALSE for outgoing,
        // so an unexpected kind shows up in the counts.
        STextMessageRequest* t = dynamic_cast<STextMessageRequest*>(item);
        got.push_back(Delivered{how, item->m_Uid, t ? t->m_strText : CString(), t ? t->m_bOutgoing : FALSE,
                                item->GetCode()});
    }
};

class Blocking : public ISenderFilter {
public:
    BOOL IsBlocked(DWORD uid) override { return uid == blocked; }
    DWORD GetPolicy(DWORD, WORD) override { return 0; }
    DWORD blocked = 0;
};

struct SessionScope {
    // The session pointer is static and shared by the requests. A scope declared after its Client
    // is destroyed before it, so the pointer is NULL again by the time the session goes.
    explicit SessionScope(SServerSession* s) { SServerRequest::s_pSession = s; }
    ~SessionScope() { SServerRequest::s_pSession = NULL; }
};

// The field order is the wire order the reader expects: recipient first, then sender, text and
// time.
std::vector<BYTE> TextBody(DWORD recipient, DWORD sender, const CString& text, DWORD time) {
    BodyWriter w;
    *w << recipient << sender << text << time;
    return w.Bytes();
}

class TextSenderTest : public ManagerOverListTest {
protected:
    void SetUp() override {
        // The base goes first: the manager and the contact list are used right below.
        ManagerOverListTest::SetUp();
        STransactionManagerConfig config;
        config.contacts = &m_list;
        config.ownUid = kUid;
        config.delivery = &delivery;
        config.filter = &filter;
        manager->Configure(config);
        // The record of received texts is reached through a static call, so entries from an
        // earlier test could make this one's texts look like repeats.
        STextDuplicates::Received().Clear();
    }
    // Runs the sends' completions until n came.
    std::vector<std::pair<DWORD, DWORD>> WaitDone(CTextSender& sender, size_t n, DWORD ms = 30000) {
        std::vector<std::pair<DWORD, DWORD>> done;
        // The handler writes into the local list by reference, which is why it is taken off the
        // sender again before the return.
        sender.m_OnSendDone = [&done](STextMessageRequest* r, DWORD status) {
            done.push_back(std::make_pair(r->m_Uid, status));
        };
        // Running out of time is no failure here; the callers assert the size of the returned
        // list.
        PumpUntil([&] { return done.size() >= n; }, ms);
        PumpUntil([] { return false; }, 200);   // and no more
        sender.m_OnSendDone = nullptr;
        return done;
    }
    RecordingDelivery delivery;
    Blocking filter;
};

TEST_F(TextSenderTest, OfflineContactIsSentThroughTheServerAndStoredOnlyWhenDelivered) {
    StandIn server;
    DWORD hServer = server.ServerKey();
    // Our account lists the friend, who lists nobody and never logs in, so the contact stays
    // offline.
    std::vector<DWORD> keys = server.AddUsers({{kUid, {kFriend}}, {kFriend, {}}});
    ASSERT_TRUE(hServer && server.Start());
    Client own(server, kUid, keys[0], hServer);
    ASSERT_TRUE(own.Online());
    SessionScope scope(&own.m_Session);

    CTextSender sender(&m_list, &delivery);
    ASSERT_TRUE(sender.CreateSenderWindow());
    STextMessageRequest* r = sender.Send(kFriend, kUid, "EN:are you there?");
    ASSERT_NE(nullptr, r);
    EXPECT_FALSE(r->m_bDirect);   // offline: no direct attempt
    EXPECT_TRUE(r->m_bQueued);
    auto done = WaitDone(sender, 1);
    ASSERT_EQ(1u, done.size());
    EXPECT_EQ((DWORD)TX_OK, done[0].second);
    // Length 17 counts the layout tag: 3 characters of "EN:" and 14 of "are you there?", with no
    // terminating zero.
    EXPECT_TRUE(server.WaitEvent("text 10001 to 30501 length 17: stored result 0", 5000));
    ASSERT_EQ(1u, delivery.got.size());
    EXPECT_EQ("history", delivery.got[0].how);
    EXPECT_EQ(kFriend, delivery.got[0].uid);
    EXPECT_TRUE(delivery.got[0].outgoing);
    EXPECT_TRUE(delivery.got[0].text == "EN:are you there?");
    EXPECT_EQ(0, sender.GetRunningCount());

    // A refused one is not in the history.
    r = sender.Send(49999, kUid, "EN:nobody");
    ASSERT_NE(nullptr, r);
    done = WaitDone(sender, 1);
    ASSERT_EQ(1u, done.size());
    EXPECT_EQ((DWORD)TX_REFUSED, done[0].second);
    // Still the one entry of the first send.
    EXPECT_EQ(1u, delivery.got.size());
}

TEST_F(TextSenderTest, FailedDirectAttemptSendsLaterTextsWithoutOne) {
    // Online, listing us, with an address nobody answers at.
    std::vector<DynamicUserInfo> records = {StatusRecord(kFriend, STATUS_ONLINE, 0x0100007F, 9)};
    records[0].m_dwLinkFlags |= 0x100;
    std::vector<BYTE> body = StatusBody(records);
    PushFromReader(REQ_STATUS_LIST, body);
    // The pushed status body takes effect in the list only while messages are pumped.
    PumpUntil([&] { return m_list.GetUserStatus(kFriend) == STATUS_ONLINE; }, 5000);
    ASSERT_EQ(STATUS_ONLINE, m_list.GetUserStatus(kFriend));
    ASSERT_TRUE(m_list.CanConnectDirect(kFriend));

    STransactionEnv env;
    env.ownUid = kUid;
    env.contacts = &m_list;
    SetTransactionEnv(&env);
    CTextSender sender(&m_list, &delivery);
    ASSERT_TRUE(sender.CreateSenderWindow());
    STextMessageRequest* r = sender.Send(kFriend, kUid, "EN:first");
    ASSERT_NE(nullptr, r);
    EXPECT_TRUE(r->m_bDirect);
    // Three times the default wait, since the direct attempt has to fail before the send can
    // complete.
    auto done = WaitDone(sender, 1, 90000);
    ASSERT_EQ(1u, done.size());
    EXPECT_EQ((DWORD)TX_UNREACHABLE, done[0].second);   // no session to fall back on
    // The failure is remembered in the contact list; the second send reads it there and skips the
    // direct way.
    EXPECT_FALSE(m_list.CanConnectDirect(kFriend));

    r = sender.Send(kFriend, kUid, "EN:second");
    ASSERT_NE(nullptr, r);
    EXPECT_FALSE(r->m_bDirect);
    EXPECT_TRUE(r->m_bQueued);
    done = WaitDone(sender, 1);
    ASSERT_EQ(1u, done.size());
    SetTransactionEnv(NULL);
    // Neither text was delivered, so neither may be in the history.
    EXPECT_TRUE(delivery.got.empty());
}

TEST_F(TextSenderTest, PushedTextsReachTheDeliveryOnceAndNotFromABlockedSender) {
    const DWORD now = 1700005000;
    struct Case {
        const char* what;
        std::vector<BYTE> body;
        size_t items;   // what has reached the delivery after it
    };
    // The manager got the filter's address in SetUp, so a change here counts without another
    // Configure.
    filter.blocked = kOther;
    const Case cases[] = {
        {"a text for us", TextBody(kUid, kFriend, "EN:hi", now), 1},
        {"the same again", TextBody(kUid, kFriend, "EN:hi", now), 1},
        {"the next one", TextBody(kUid, kFriend, "EN:hi", now + 1), 2},
        {"for somebody else", TextBody(kUid + 1, kFriend, "EN:hi", now + 2), 2},
        {"from a blocked sender", TextBody(kUid, kOther, "EN:hi", now + 3), 2},
        {"no layout tag", TextBody(kUid, kFriend, "plain", now + 4), 3},
    };
    // The order of the cases matters: items is a running total (1, 1, 2, 2, 2, 3), and the second
    // case is a repeat only because the first came before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PushFromReader(REQ_TEXT_MESSAGE_ALT, c.body);
        // Where the total should not grow, this holds at once; the fixed 100 ms after it gives an
        // unwanted item time to appear.
        PumpUntil([&] { return delivery.got.size() >= c.items + 0; }, 300);
        PumpUntil([] { return false; }, 100);
        EXPECT_EQ(c.items, delivery.got.size());
    }
    ASSERT_EQ(3u, delivery.got.size());
    for (const Delivered& d : delivery.got) {
        EXPECT_EQ("item", d.how);
        EXPECT_EQ(kFriend, d.uid);
        // Pushed under REQ_TEXT_MESSAGE_ALT, the texts still reach the delivery under the plain
        // text code.
        EXPECT_EQ(REQ_TEXT_MESSAGE, d.code);
        EXPECT_FALSE(d.outgoing);
    }
    // A text without a layout tag is given "EN:" on its way in, so "plain" arrives as "EN:plain".
    EXPECT_TRUE(delivery.got[2].text == "EN:plain");
    EXPECT_EQ(0, manager->GetEntryCount());
}

}  // namespace
