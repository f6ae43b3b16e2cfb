// The transaction manager: its list of live work, the decisions on incoming
// items, pushes from the session, the session's state and the mail timer.
#include "manager_fixture.h"

#include <thread>
#include <vector>

#include "contacts/event_policy.h"

namespace {

// ---- the list of live work

TEST_F(ManagerTest, IdleOnlyWithoutLiveWorkAndSession) {
    EXPECT_TRUE(manager->IsIdle());
    int deleted = 0;
    FakeIncoming* t = new FakeIncoming(kContact, REQ_CHAT, manager->m_hWnd, &deleted);
    ASSERT_TRUE(manager->Register(NULL, t));
    EXPECT_FALSE(manager->IsIdle());
    ASSERT_TRUE(manager->RemoveByTransaction(t, TRUE));
    EXPECT_EQ(1, deleted);
    EXPECT_TRUE(manager->IsIdle());

    FakeChannel* channel = new FakeChannel;
    manager->Register(channel, NULL);
    EXPECT_FALSE(manager->IsIdle());
    EXPECT_TRUE(manager->RemoveByChannel(channel, TRUE));
    EXPECT_TRUE(manager->IsIdle());

    sessionState = SESSION_LOGGING_OUT;
    EXPECT_FALSE(manager->IsIdle());
}

TEST_F(ManagerTest, TransactionTakesOverItsChannelsEntry) {
    int channelDeleted = 0;
    FakeChannel* channel = new FakeChannel(&channelDeleted);
    ASSERT_TRUE(manager->Register(channel, NULL));
    FakeIncoming* t = new FakeIncoming(kContact, REQ_CHAT, manager->m_hWnd);
    ASSERT_TRUE(manager->Register(channel, t));
    EXPECT_EQ(1, manager->GetEntryCount());
    EXPECT_FALSE(manager->RemoveByChannel(channel, TRUE));  // the entry gave it up
    EXPECT_EQ(0, channelDeleted);

    // A handshake whose entry is gone registers nothing.
    FakeChannel other;
    FakeIncoming late(kContact, REQ_CHAT, NULL);
    EXPECT_FALSE(manager->Register(&other, &late));
    EXPECT_EQ(1, manager->GetEntryCount());
    EXPECT_TRUE(manager->RemoveByTransaction(t, TRUE));
}

TEST_F(ManagerTest, FailedWorkerAndReleaseMessages) {
    int channelDeleted = 0, txDeleted = 0;
    FakeChannel* channel = new FakeChannel(&channelDeleted);
    FakeIncoming* t = new FakeIncoming(kContact, REQ_CHAT, manager->m_hWnd, &txDeleted);
    manager->Register(channel, NULL);
    manager->Register(NULL, t);
    ASSERT_TRUE(manager->MarkChannelFailed(channel));   // as the failing worker does
    manager->PostMessage(WM_INCOMING_FAILED, 6, (LPARAM)channel);
    manager->PostMessage(WM_RELEASE_TRANSACTION, 0, (LPARAM)t);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetEntryCount() == 0; }));
    EXPECT_EQ(1, channelDeleted);
    EXPECT_EQ(0, txDeleted);  // released, still the caller's
    delete t;
}

// A call-back or relay request from the session's reader is answered on the
// window's thread, after what the reader handed over before it (the pushes
// that bring the asker online complete there): its worker answers only
// online contacts, and ran before the asker's status came in.
TEST_F(ManagerTest, ARelayedStreamRequestIsTakenOnTheWindowsThreadAfterWhatCameBeforeIt) {
    FakeIncoming* t = new FakeIncoming(kContact, REQ_CHAT, manager->m_hWnd);
    ASSERT_TRUE(manager->Register(NULL, t));
    DWORD hookThread = 0;
    int entriesSeen = -1;
    WORD seenCode = 0;
    std::vector<BYTE> seen;
    manager->m_RelayedStreamHook = [&](WORD code, const BYTE* body, DWORD length) {
        hookThread = ::GetCurrentThreadId();
        entriesSeen = manager->GetEntryCount();
        seenCode = code;
        seen.assign(body, body + length);
    };
    const BYTE body[6] = {1, 2, 3, 4, 5, 6};
    std::thread reader([&] {
        manager->PostMessage(WM_RELEASE_TRANSACTION, 0, (LPARAM)t);  // what the reader handed over first
        manager->OnRelayedStream(61, body, sizeof body);
    });
    reader.join();
    EXPECT_EQ(0u, hookThread) << "answered on the reader's thread";
    ASSERT_TRUE(PumpUntil([&] { return hookThread != 0; }));
    EXPECT_EQ(::GetCurrentThreadId(), hookThread);
    EXPECT_EQ(0, entriesSeen) << "taken before what came earlier";
    EXPECT_EQ(61, seenCode);
    EXPECT_EQ(std::vector<BYTE>(body, body + sizeof body), seen);
    manager->m_RelayedStreamHook = nullptr;
    delete t;  // released: the caller's
}

TEST_F(ManagerTest, CancelAllReachesEveryLiveTransaction) {
    std::vector<FakeIncoming*> live;
    for (int i = 0; i < 3; ++i) {
        live.push_back(new FakeIncoming(kContact + i, REQ_FILE_TRANSFER, manager->m_hWnd));
        manager->Register(NULL, live.back());
    }
    FakeChannel* channel = new FakeChannel;
    manager->Register(channel, NULL);

    manager->AbortAll();
    for (FakeIncoming* t : live) {
        EXPECT_EQ(1, t->cancels);
        EXPECT_TRUE(t->IsCancelled());
        EXPECT_EQ((DWORD)TX_CANCELLED, t->GetStatus());
    }
    EXPECT_EQ(0, channel->cancels);

    manager->CancelAllChannels();
    EXPECT_EQ(1, channel->cancels);
    for (FakeIncoming* t : live) EXPECT_EQ(1, t->cancels);

    // AbortAll from inside the lock (a connector holding it) does not block.
    {
        STransactionLock lock;
        manager->AbortAll();
    }
    EXPECT_EQ(2, live[0]->cancels);
    for (FakeIncoming* t : live) manager->RemoveByTransaction(t, TRUE);
    manager->RemoveByChannel(channel, TRUE);
}

// ---- incoming items

struct EventCase {
    const char* name;
    WORD code;
    DWORD status;
    DWORD uid;
    bool blocked;
    DWORD policy;
    const char* delivered;  // the delivery's calls, joined
    bool deleted;
    bool announced;         // WM_INCOMING_EVENT uid/code
    DWORD flags;            // the item's event bits afterwards (0xDEAD: untouched)
};

const DWORD kUser = 20001;
const EventCase kEvents[] = {
    {"text queued", REQ_TEXT_MESSAGE, 0, kUser, false, EVENT_POPUP, "item+store", false, true, EVENT_POPUP},
    {"text of blocked sender", REQ_TEXT_MESSAGE, 0, kUser, true, 0, "", true, false, 0xDEAD},
    {"text declined to history", REQ_TEXT_MESSAGE, 0, kUser, false, EVENT_AUTO_DECLINE, "history", true, false,
     EVENT_AUTO_DECLINE},
    {"deal declined to history", REQ_DEAL, 0, kUser, false, EVENT_AUTO_DECLINE, "history", true, false,
     EVENT_AUTO_DECLINE},
    {"failed text", REQ_TEXT_MESSAGE, TX_BROKEN, kUser, false, 0, "", true, false, 0xDEAD},
    {"chat offered", REQ_CHAT, 0, kUser, false, 0, "item+store", false, true, 0},
    {"chat accepted opens window", REQ_CHAT, 0, kUser, false, EVENT_AUTO_ACCEPT, "window", false, true,
     EVENT_AUTO_ACCEPT},
    {"voice chat accepted opens window", REQ_VOICE_CHAT, 0, kUser, false, EVENT_AUTO_ACCEPT, "window", false, true,
     EVENT_AUTO_ACCEPT},
    {"multimedia accepted opens window", REQ_MULTIMEDIA_CHAT, 0, kUser, false, EVENT_AUTO_ACCEPT, "window", false,
     true, EVENT_AUTO_ACCEPT},
    {"blocked chat under auto-accept", REQ_CHAT, 0, kUser, true, EVENT_AUTO_ACCEPT, "", true, false, 0xDEAD},
    {"file accepted pops up", REQ_FILE_TRANSFER, 0, kUser, false, EVENT_AUTO_ACCEPT, "item+store", false, true,
     EVENT_AUTO_ACCEPT | EVENT_POPUP},
    {"voice message accepted pops up", REQ_VOICE_MESSAGE, 0, kUser, false, EVENT_AUTO_ACCEPT, "item+store", false,
     true, EVENT_AUTO_ACCEPT | EVENT_POPUP},
    {"system sender's chat", REQ_CHAT, 0, 42, false, 0, "", true, false, 0xDEAD},
};

class IncomingEventTest : public ManagerTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(IncomingEventTest, DecidesWhereTheItemGoes) {
    const EventCase& c = GetParam();
    if (c.blocked) filter.blocked.insert(c.uid);
    filter.policy[{c.uid, c.code}] = c.policy;
    int deleted = 0;
    FakeIncoming* t = new FakeIncoming(c.uid, c.code, manager->m_hWnd, &deleted);
    t->text = "hello";
    t->SetStatus(c.status);
    manager->Register(NULL, t);
    t->Notify();
    ASSERT_TRUE(PumpUntil([&] { return manager->GetEntryCount() == 0; }));
    PumpPending();

    std::string calls;
    for (const std::string& s : delivery.calls) calls += (calls.empty() ? "" : ",") + s;
    EXPECT_EQ(c.delivered, calls);
    EXPECT_EQ(c.deleted ? 1 : 0, deleted);
    std::vector<std::string> expected;
    if (c.announced) expected.push_back(std::to_string(c.uid) + "/" + std::to_string(c.code));
    EXPECT_EQ(expected, eventWnd.events);
    if (!c.deleted) {
        EXPECT_EQ(c.flags, t->flags);
        EXPECT_EQ("EN:hello", std::string(t->text));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, IncomingEventTest, ::testing::ValuesIn(kEvents),
                         [](const ::testing::TestParamInfo<EventCase>& info) {
                             std::string s = info.param.name;
                             for (char& ch : s)
                                 if (!isalnum((unsigned char)ch)) ch = '_';
                             return s;
                         });

TEST_F(ManagerTest, BlockedSenderAsksTheFilterAndLeavesNoTrace) {
    filter.blocked.insert(kContact);
    int deleted = 0;
    FakeIncoming* t = new FakeIncoming(kContact, REQ_TEXT_MESSAGE, manager->m_hWnd, &deleted);
    t->text = "RU:spam";
    manager->Register(NULL, t);
    t->Notify();
    ASSERT_TRUE(PumpUntil([&] { return deleted == 1; }));
    PumpPending();
    EXPECT_EQ(std::vector<DWORD>{kContact}, filter.asked);
    EXPECT_TRUE(delivery.calls.empty());
    EXPECT_TRUE(eventWnd.events.empty());
    EXPECT_EQ(0, manager->GetEntryCount());
}

TEST_F(ManagerTest, WindowThatFailsToOpenFreesTheItem) {
    delivery.windowOpens = false;
    filter.policy[{kContact, REQ_CHAT}] = EVENT_AUTO_ACCEPT;
    int deleted = 0;
    FakeIncoming* t = new FakeIncoming(kContact, REQ_CHAT, manager->m_hWnd, &deleted);
    manager->Register(NULL, t);
    t->Notify();
    ASSERT_TRUE(PumpUntil([&] { return deleted == 1; }));
    PumpPending();
    EXPECT_TRUE(eventWnd.events.empty());
}

TEST(LayoutTag, OnlyUntaggedTextsGetEnglish) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"hello", "EN:hello"}, {"RU:\xef\xf0\xe8\xe2\xe5\xf2", "RU:\xef\xf0\xe8\xe2\xe5\xf2"}, {"ab", "EN:ab"},
        {"", "EN:"},           {"ab:", "ab:"},       {"a:b", "EN:a:b"},   {"DE:", "DE:"},
    };
    for (auto& c : cases) {
        CString s(c.in);
        AddLayoutTag(s);
        EXPECT_STREQ(c.out, (LPCSTR)s) << c.in;
    }
}

// ---- system messages

TEST_F(ManagerTest, SystemMessageWaitsAndShowsMainWindow) {
    eventProps = EV_SERVER_POPUP;
    int deleted = 0;
    FakeIncoming* t = new FakeIncoming(1, REQ_TEXT_MESSAGE, manager->m_hWnd, &deleted);
    t->text = "RU:maintenance tonight";
    manager->Register(NULL, t);
    t->Notify();
    ASSERT_TRUE(PumpUntil([&] { return !eventWnd.events.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"1/12"}, eventWnd.events);
    EXPECT_EQ(std::vector<std::string>{"history"}, delivery.calls);
    EXPECT_EQ(std::vector<std::string>{"show"}, host.calls);
    ASSERT_EQ(1, manager->m_SystemItems.GetCount());
    EXPECT_EQ(t, manager->m_SystemItems.GetHead());
    EXPECT_TRUE(filter.asked.empty());  // system senders are not on the ignore list
    EXPECT_EQ(0, deleted);
}

TEST_F(ManagerTest, SystemMessageWithMarkerVanishes) {
    eventProps = EV_SERVER_POPUP;
    int deleted = 0;
    FakeIncoming* t = new FakeIncoming(7, REQ_TEXT_MESSAGE, manager->m_hWnd, &deleted);
    t->text = CString("EN:refresh ") + kSystemMessageMarker;
    manager->Register(NULL, t);
    t->Notify();
    ASSERT_TRUE(PumpUntil([&] { return deleted == 1; }));
    PumpPending();
    EXPECT_EQ(36u, strlen(kSystemMessageMarker));
    EXPECT_TRUE(eventWnd.events.empty());
    EXPECT_TRUE(delivery.calls.empty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(0, manager->m_SystemItems.GetCount());
}

// ---- the session's side

int g_pushBuilt = 0;

// Takes the sender's UID from the first four bytes of the body and the text
// from the rest; refuses a body shorter than the UID.
STransaction* TextPushBuilder(const SIncomingArrival& r) {
    ++g_pushBuilt;
    if (r.channel != NULL || r.length < 4) return NULL;
    DWORD uid;
    memcpy(&uid, r.body, 4);
    FakeIncoming* t = new FakeIncoming(uid, REQ_TEXT_MESSAGE, r.owner);
    t->text = CString((LPCSTR)r.body + 4, (int)r.length - 4);
    return t;
}

struct PushArgs {
    CTransactionManager* manager;
    WORD code;
    std::vector<BYTE> body;
};

DWORD WINAPI PushThread(LPVOID p) {
    PushArgs* a = (PushArgs*)p;
    a->manager->OnPush(a->code, a->body.data(), (DWORD)a->body.size());
    return 0;
}

void PushFromReader(CTransactionManager* manager, WORD code, const std::string& body) {
    PushArgs args{manager, code, std::vector<BYTE>(body.begin(), body.end())};
    HANDLE h = CreateThread(NULL, 0, PushThread, &args, 0, NULL);
    WaitForSingleObject(h, 5000);
    CloseHandle(h);
}

TEST_F(ManagerTest, PushBecomesAnIncomingItem) {
    ASSERT_TRUE(manager->Factory().SetBuilder(REQ_TEXT_MESSAGE_ALT, TextPushBuilder));
    g_pushBuilt = 0;
    DWORD sender = 30003;
    std::string body((const char*)&sender, 4);
    PushFromReader(manager, REQ_TEXT_MESSAGE_ALT, body + "offline text");
    ASSERT_EQ(1, g_pushBuilt);
    ASSERT_TRUE(PumpUntil([&] { return !eventWnd.events.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"30003/12"}, eventWnd.events);
    ASSERT_EQ(1u, delivery.owned.size());
    FakeIncoming* t = static_cast<FakeIncoming*>(delivery.owned[0]);
    EXPECT_EQ("EN:offline text", std::string(t->text));
    EXPECT_EQ(std::vector<DWORD>{sender}, filter.asked);
    EXPECT_EQ(0, manager->GetEntryCount());
}

TEST_F(ManagerTest, BadOrUnknownPushBuildsNothing) {
    manager->Factory().SetBuilder(REQ_TEXT_MESSAGE_ALT, TextPushBuilder);
    g_pushBuilt = 0;
    PushFromReader(manager, REQ_TEXT_MESSAGE_ALT, "ab");     // too short for the builder
    PushFromReader(manager, REQ_STATUS, "anything");         // no class
    PushFromReader(manager, REQ_CONFERENCE, "no builder");   // class not in this build
    EXPECT_EQ(1, g_pushBuilt);
    PumpPending();
    EXPECT_EQ(0, manager->GetEntryCount());
    EXPECT_TRUE(eventWnd.events.empty());
}

struct AcceptArgs {
    CTransactionManager* manager;
    STcpChannel* channel;
    BOOL result;
};

DWORD WINAPI AcceptOnOtherThread(LPVOID p) {
    AcceptArgs* a = static_cast<AcceptArgs*>(p);
    a->result = a->manager->OnAccepted(a->channel);
    return 0;
}

TEST_F(ManagerTest, AcceptedConnectionNeedsAWorker) {
    // FALSE hands the channel back to the session, which closes it.
    STcpChannel* channel = new STcpChannel(NET_INFO{4, 0, 0, 0});
    EXPECT_FALSE(manager->OnAccepted(channel));
    EXPECT_EQ(0, manager->GetEntryCount());

    int seen = 0;
    manager->m_AcceptHook = [&](STcpChannel* c) {
        ++seen;
        EXPECT_EQ(0, manager->GetEntryCount());  // the worker lists the channel, not the accept thread
        return FALSE;
    };
    EXPECT_FALSE(manager->OnAccepted(channel));
    EXPECT_EQ(1, seen);
    EXPECT_EQ(0, manager->GetEntryCount());

    // The accept thread never waits for the transaction lock: it gets
    // through while another thread holds it.
    manager->m_AcceptHook = [](STcpChannel*) { return TRUE; };
    AcceptArgs args = {manager, channel, FALSE};
    BOOL taken;
    {
        STransactionLock held;
        HANDLE h = CreateThread(NULL, 0, AcceptOnOtherThread, &args, 0, NULL);
        ASSERT_NE(h, (HANDLE)NULL);
        taken = WaitForSingleObject(h, 10000) == WAIT_OBJECT_0;
        if (!taken) {
            UnlockTransactions();   // let it finish before the test goes on
            WaitForSingleObject(h, INFINITE);
            LockTransactions();
        }
        CloseHandle(h);
    }
    EXPECT_TRUE(taken) << "OnAccepted waited for the transaction lock";
    EXPECT_TRUE(args.result);
    delete channel;
}

TEST_F(ManagerTest, SessionStateGoesToTheMainWindow) {
    manager->SendMessage(WM_SESSION_STATE, 0, 0);
    manager->SendMessage(WM_SESSION_STATE, SESSION_STOP_KEY_CHANGED, 0);
    manager->PostMessage(WM_SESSION_STATE, SESSION_STOP_DEFAULT, 0);
    ASSERT_TRUE(PumpUntil([&] { return host.calls.size() == 3; }));
    EXPECT_EQ((std::vector<std::string>{"connected 3", "lost 23", "lost 2"}), host.calls);

    host.exiting = TRUE;
    manager->SendMessage(WM_SESSION_STATE, 0, 0);
    manager->SendMessage(WM_SESSION_STATE, SESSION_STOP_DEFAULT, 0);
    EXPECT_EQ(3u, host.calls.size());
}

TEST_F(ManagerTest, MailTimerRunsTheCheck) {
    int checks = 0;
    manager->m_MailCheckHook = [&] { ++checks; };
    manager->SetTimer(6, 10);  // not the mail timer
    manager->StartMailTimer(20);
    ASSERT_TRUE(PumpUntil([&] { return checks >= 2; }));
    manager->StopMailTimer();
    manager->KillTimer(6);
    PumpPending();
    int after = checks;
    Sleep(60);
    PumpPending();
    EXPECT_EQ(after, checks);
}

}  // namespace
