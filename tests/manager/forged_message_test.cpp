// The manager's window takes messages from anyone who can find it: every
// pointer it is handed must be one it holds in its list, or it is ignored
// without being read or freed.
#include "manager_fixture.h"

#include <string.h>

#include "messages/window_messages.h"

namespace {

// What another process could put into lParam: small numbers, high
// addresses, and memory that is no object (reading a vtable from it faults).
struct Forged {
    const char* name;
    LPARAM value;
};

BYTE g_garbage[256];

std::vector<Forged> ForgedPointers() {
    memset(g_garbage, 0x41, sizeof g_garbage);
    return {
        {"one", 1},
        {"small", 0x1234},
        {"high", (LPARAM)0xFFFFFFF0u},
        {"kernel", (LPARAM)0x80000000u},
        {"not an object", (LPARAM)g_garbage},
        {"inside an object", (LPARAM)(g_garbage + 3)},
    };
}

// Every message of the manager's window that carries an object in lParam.
std::vector<UINT> PointerMessages() {
    std::vector<UINT> all(std::begin(window_messages::kManagerCompletions),
                          std::end(window_messages::kManagerCompletions));
    all.push_back(WM_INCOMING_FAILED);
    all.push_back(WM_RELEASE_TRANSACTION);
    return all;
}

class ForgedMessageTest : public ManagerTest {
protected:
    // A listed item still completes as before: the manager is usable.
    void ExpectStillWorks() {
        int deleted = 0;
        FakeIncoming* t = new FakeIncoming(kContact, REQ_TEXT_MESSAGE, manager->m_hWnd, &deleted);
        t->text = "RU:still here";
        size_t before = delivery.calls.size();
        ASSERT_TRUE(manager->Register(NULL, t));
        t->Notify();
        ASSERT_TRUE(PumpUntil([&] { return delivery.calls.size() == before + 1; }));
        EXPECT_EQ("item+store", delivery.calls.back());
        EXPECT_EQ(0, deleted);
        EXPECT_EQ(0, manager->GetEntryCount());
    }
    void ExpectNothingHappened(const std::string& what) {
        EXPECT_TRUE(delivery.calls.empty()) << what;
        EXPECT_TRUE(host.calls.empty()) << what;
        EXPECT_TRUE(eventWnd.events.empty()) << what;
        EXPECT_TRUE(filter.asked.empty()) << what;
    }
};

TEST_F(ForgedMessageTest, MadeUpPointersAreNeitherReadNorFreed) {
    // One listed entry of each kind, to see that none is touched either.
    int listedDeleted = 0, channelDeleted = 0;
    FakeIncoming* listed = new FakeIncoming(kContact, REQ_CHAT, manager->m_hWnd, &listedDeleted);
    FakeChannel* channel = new FakeChannel(&channelDeleted);
    ASSERT_TRUE(manager->Register(NULL, listed));
    ASSERT_TRUE(manager->Register(channel, NULL));

    for (UINT message : PointerMessages()) {
        for (const Forged& f : ForgedPointers()) {
            for (WPARAM status : {(WPARAM)TX_OK, (WPARAM)TX_CANCELLED}) {
                manager->PostMessage(message, status, f.value);
                PumpPending();
                ExpectNothingHappened(std::to_string(message) + " " + f.name);
            }
        }
    }
    // lParam 0 as well (a peer request after its answer posts that).
    for (UINT message : PointerMessages()) manager->SendMessage(message, TX_OK, 0);
    ExpectNothingHappened("lParam 0");
    EXPECT_EQ(0x41, g_garbage[0]);
    EXPECT_EQ(2, manager->GetEntryCount());
    EXPECT_EQ(0, listedDeleted);
    EXPECT_EQ(0, channelDeleted);
    ASSERT_TRUE(manager->RemoveByTransaction(listed, TRUE));
    ASSERT_TRUE(manager->RemoveByChannel(channel, TRUE));
    ExpectStillWorks();
}

TEST_F(ForgedMessageTest, RealObjectsOutsideTheListStayTheOwners) {
    for (UINT message : PointerMessages()) {
        SCOPED_TRACE(message);
        const WORD code = (WORD)(message - kWmUser);
        int deleted = 0, channelDeleted = 0;
        // Its code matches the message, as a completion of its own would.
        FakeIncoming* t = new FakeIncoming(kContact, code, manager->m_hWnd, &deleted);
        t->text = "RU:not yours";
        FakeChannel* channel = new FakeChannel(&channelDeleted);
        for (WPARAM status : {(WPARAM)TX_OK, (WPARAM)TX_BROKEN}) {
            manager->PostMessage(message, status, (LPARAM)t);
            manager->PostMessage(message, status, (LPARAM)channel);
            PumpPending();
        }
        EXPECT_EQ(0, deleted);
        EXPECT_EQ(0, channelDeleted);
        EXPECT_EQ("RU:not yours", std::string(t->text));   // no layout tag: never looked at
        EXPECT_EQ((DWORD)0xDEAD, t->flags);
        ExpectNothingHappened("unlisted");
        delete t;
        delete channel;
    }
    EXPECT_EQ(0, manager->GetEntryCount());
    ExpectStillWorks();
}

TEST_F(ForgedMessageTest, ListedWorkIsNotEndedBeforeItsCompletion) {
    // A forged completion for an object of the list that still runs (its
    // worker would go on using it) is ignored; its own completion is not.
    for (UINT message : window_messages::kManagerCompletions) {
        SCOPED_TRACE(message);
        int deleted = 0;
        FakeIncoming* t = new FakeIncoming(kContact, (WORD)(message - kWmUser), manager->m_hWnd, &deleted);
        t->text = "RU:running";
        ASSERT_TRUE(manager->Register(NULL, t));
        manager->PostMessage(message, TX_OK, (LPARAM)t);
        manager->SendMessage(message, TX_BROKEN, (LPARAM)t);
        PumpPending();
        EXPECT_EQ(0, deleted);
        EXPECT_EQ(1, manager->GetEntryCount());
        ExpectNothingHappened("running");
        t->SetStatus(TX_BROKEN);
        t->Notify();
        ASSERT_TRUE(PumpUntil([&] { return deleted == 1; }));
        EXPECT_EQ(0, manager->GetEntryCount());
    }
    ExpectStillWorks();
}

TEST_F(ForgedMessageTest, HandshakingChannelIsNotDeletedUnderItsWorker) {
    int deleted = 0;
    FakeChannel* channel = new FakeChannel(&deleted);
    ASSERT_TRUE(manager->Register(channel, NULL));
    manager->PostMessage(WM_INCOMING_FAILED, TX_CANCELLED, (LPARAM)channel);
    manager->SendMessage(WM_INCOMING_FAILED, TX_CANCELLED, (LPARAM)channel);
    PumpPending();
    EXPECT_EQ(0, deleted);
    EXPECT_EQ(1, manager->GetEntryCount());
    // Given up by its worker, the same message ends it.
    ASSERT_TRUE(manager->MarkChannelFailed(channel));
    manager->SendMessage(WM_INCOMING_FAILED, TX_CANCELLED, (LPARAM)channel);
    EXPECT_EQ(1, deleted);
    EXPECT_EQ(0, manager->GetEntryCount());
    FakeChannel unlisted;
    EXPECT_FALSE(manager->MarkChannelFailed(&unlisted));
    EXPECT_FALSE(manager->MarkChannelFailed(NULL));
}

TEST_F(ForgedMessageTest, ReleasedItemIsNoLongerTheManagers) {
    // After a release, the same object's completion is not the manager's to free.
    int deleted = 0;
    FakeIncoming* t = new FakeIncoming(kContact, REQ_FILE_TRANSFER, manager->m_hWnd, &deleted);
    ASSERT_TRUE(manager->Register(NULL, t));
    manager->SendMessage(WM_RELEASE_TRANSACTION, 0, (LPARAM)t);
    EXPECT_EQ(0, manager->GetEntryCount());
    t->Notify();
    PumpPending();
    EXPECT_EQ(0, deleted);
    ExpectNothingHappened("released");
    delete t;
}

TEST_F(ForgedMessageTest, SessionPacketCodesPostNoCompletion) {
    // 0x431 is both the session state and WM_USER + 49: a transaction with
    // a code of the session's own packets must not reach the window as one.
    for (WORD code : {(WORD)REQ_STATUS, (WORD)REQ_LOGOUT, (WORD)REQ_LOGIN, (WORD)REQ_KEEPALIVE,
                      (WORD)REQ_RESERVED_55}) {
        SCOPED_TRACE(code);
        int deleted = 0;
        FakeIncoming* t = new FakeIncoming(kContact, code, manager->m_hWnd, &deleted);
        t->SetStatus(TX_OK);
        ASSERT_TRUE(manager->Register(NULL, t));
        t->Notify();
        t->SetStatus(SESSION_STOP_KEY_CHANGED);
        t->Notify();
        PumpPending();
        EXPECT_EQ(1, manager->GetEntryCount());
        EXPECT_EQ(0, deleted);
        ASSERT_TRUE(manager->RemoveByTransaction(t, TRUE));
    }
    ExpectNothingHappened("session codes");
    // The real session state still arrives.
    manager->SendMessage(WM_SESSION_STATE, 0, 0);
    EXPECT_EQ(std::vector<std::string>{"connected 3"}, host.calls);
}

}  // namespace
