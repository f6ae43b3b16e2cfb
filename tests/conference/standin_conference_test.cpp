// Conferences against the stand-in, three users in this process, each with
// a session of his own; B is this process's account (his conf.sdb, his
// manager). Test owner windows receive the requests' completions; what the
// server pushes is read from each session's sink and, for B, handed to a
// real transaction manager.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <memory>

#include "conference_test_util.h"
#include "manager_fixture.h"
#include "message_pump.h"
#include "quarry_fixture.h"
#include "session_fixture.h"

using namespace conference;

namespace {

const DWORD A = 40801, C = 40803;
const DWORD B = 10001;   // QuarryTest's account
const uint16_t kRefused = 7;   // the stand-in's one refusal

struct Users {
    StandIn server;
    DWORD hServer = 0;
    std::vector<DWORD> keys;
    explicit Users(const std::vector<std::string>& extra = {}) {
        hServer = server.ServerKey();
        keys = server.AddUsers({{A, {}}, {B, {}}, {C, {}}});
        for (DWORD k : keys) EXPECT_NE(0u, k);
        EXPECT_TRUE(hServer && server.Start(extra));
    }
};

// Reads the conference pushes of one session in the order they came.
class PushReader {
public:
    explicit PushReader(TestSink& sink) : m_Sink(sink) {}
    // The next conference push of that kind (others of other kinds are skipped).
    bool Next(uint8_t kind, Push* out, DWORD ms = 10000) {
        DWORD start = GetTickCount();
        do {
            std::vector<PushRecord> all = m_Sink.Pushes();
            for (; m_Seen < all.size(); ++m_Seen) {
                const PushRecord& p = all[m_Seen];
                if (p.code != REQ_CONFERENCE || p.body.empty() || p.body[0] != kind) continue;
                last = p.body;
                ++m_Seen;
                return ParsePush(p.body.data(), p.body.size(), out) == PARSE_OK;
            }
            PumpMessagesUntil([] { return false; }, 30);
        } while (GetTickCount() - start < ms);
        return false;
    }
    // Nothing of that kind is waiting (after a short settle).
    bool NoneOf(uint8_t kind) {
        PumpMessagesUntil([] { return false; }, 300);
        std::vector<PushRecord> all = m_Sink.Pushes();
        for (size_t i = m_Seen; i < all.size(); ++i)
            if (all[i].code == REQ_CONFERENCE && !all[i].body.empty() && all[i].body[0] == kind) return false;
        return true;
    }
    std::vector<uint8_t> last;

private:
    TestSink& m_Sink;
    size_t m_Seen = 0;
};

const Member* Find(const std::vector<Member>& list, DWORD uid) {
    for (const Member& m : list)
        if (m.uid == uid) return &m;
    return NULL;
}

// Runs a started request to its completion at owner; the status.
DWORD Finish(SConferenceRequest* r, MessageLog& owner, DWORD ms = 15000) {
    PostedMessage m;
    while (owner.Wait(WM_TRANSACTION_DONE(REQ_CONFERENCE), ms, &m))
        if (m.lp == (LPARAM)r) return (DWORD)m.wp;
    return 0xFFFFFFFF;
}

class StandInConferenceTest : public QuarryTest {
protected:
    void SetUp() override {
        QuarryTest::SetUp();
        ASSERT_EQ(B, kUid);
        StartLayers();
        ASSERT_TRUE(eventWnd.Make());
        manager = new CTransactionManager;
        STransactionManagerConfig config;
        config.delivery = &delivery;
        config.filter = &filter;
        config.eventWnd = eventWnd.m_hWnd;
        config.ownUid = B;
        manager->Configure(config);
        ASSERT_TRUE(manager->CreateManagerWindow());
        ASSERT_TRUE(RegisterConferenceBuilder(manager->Factory()));
    }
    void TearDown() override {
        PumpMessagesUntil([] { return false; }, 50);
        delete manager;
        eventWnd.DestroyWindow();
        QuarryTest::TearDown();
    }
    // The body as B's session's reader would hand it to the manager.
    void PushToManager(const std::vector<uint8_t>& body) {
        manager->OnPush(REQ_CONFERENCE, body.data(), (DWORD)body.size());
        PumpMessagesUntil([&] { return manager->GetEntryCount() == 0; }, 5000);
    }
    // A's record: A is not this process's account, so the creator is set here.
    static std::unique_ptr<SConference> NewOfA(DWORD flags, LPCSTR description, SServerSession* session) {
        std::unique_ptr<SConference> c(new SConference(flags, description));
        c->m_Creator.m_dwUID = A;
        c->m_Creator.m_strNick = "alice";
        c->m_strOwnNick = "alice";
        c->m_pSession = session;
        return c;
    }

    // A creates c (description as given), invites B and B joins: c's id
    // set, B's side of it (through B's session) out.
    static void OpenWithB(SConference& c, Client& b, MessageLog& ownerA, MessageLog& ownerB,
                          std::unique_ptr<SConference>* atB = NULL) {
        std::unique_ptr<SConferenceRequest> r(c.BuildCreate(ownerA.Wnd()));
        ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerA));
        c.m_Id = r->m_Id;
        SConferenceItemList list(10);
        list.AddTail(TestItem(B, "bob", 0));
        r.reset(c.BuildInvite(ownerA.Wnd(), list));
        ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerA));
        std::unique_ptr<SConference> joined(new SConference(TestItem(A, "alice", 1), 0, 0, "", c.m_Id));
        joined->m_pSession = &b.m_Session;
        r.reset(joined->BuildJoin(ownerB.Wnd()));
        ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerB));
        if (atB) *atB = std::move(joined);
    }

    FakeFilter filter;
    FakeDelivery delivery;
    CEventRecorder eventWnd;
    CTransactionManager* manager = NULL;
};

}  // namespace

TEST_F(StandInConferenceTest, CreateInviteJoinTalkDropRejoinAndClose) {
    Users u;
    Client a(u.server, A, u.keys[0], u.hServer), b(u.server, B, u.keys[1], u.hServer);
    // B's session goes through a relay that can be cut, as a network would.
    std::unique_ptr<SessionRelay> cable(new SessionRelay(u.server.Port()));
    b.m_Settings.m_ServerPort = cable->Port();
    ASSERT_TRUE(a.Online());
    ASSERT_TRUE(b.Online());
    PushReader atA(a.m_Sink), atB(b.m_Sink);
    MessageLog ownerA, ownerB;

    // A creates a public conference.
    std::unique_ptr<SConference> confA = NewOfA(0, "release plans", &a.m_Session);
    std::unique_ptr<SConferenceRequest> r(confA->BuildCreate(ownerA.Wnd()));
    ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerA));
    ASSERT_FALSE(r->m_Id.IsNull());
    confA->m_Id = r->m_Id;
    const conference::Id id = IdBytesOf(confA->m_Id);

    // A invites B (online) and C (offline).
    SConferenceItemList invitees(10);
    invitees.AddTail(TestItem(B, "bob", 0));
    invitees.AddTail(TestItem(C, "carol", 0));
    r.reset(confA->BuildInvite(ownerA.Wnd(), invitees));
    ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerA));
    EXPECT_EQ(0xFFFFFFFFu, r->m_ReplyValue);
    Push p;
    ASSERT_TRUE(atA.Next(CONF_PUSH_MEMBERS, &p));
    ASSERT_NE(nullptr, Find(p.members, B));
    ASSERT_NE(nullptr, Find(p.members, C));
    EXPECT_EQ(MEMBER_INVITED, Find(p.members, B)->state);
    EXPECT_EQ(MEMBER_UNREACHABLE, Find(p.members, C)->state);

    // B gets the invitation as a pending item of A.
    ASSERT_TRUE(atB.Next(CONF_PUSH_INVITATION, &p));
    EXPECT_EQ(id, p.id);
    EXPECT_EQ(A, p.creator.uid);
    EXPECT_EQ("release plans", p.text);
    std::vector<uint8_t> invitation = atB.last;
    PushToManager(invitation);
    ASSERT_EQ((std::vector<std::string>{"item"}), delivery.calls);
    SConferenceRequest* item = dynamic_cast<SConferenceRequest*>(delivery.owned.at(0));
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(A, item->m_Uid);
    // With A on B's ignore list the same invitation leaves nothing.
    filter.blocked.insert(A);
    LONG live = STransaction::LiveCount();
    PushToManager(invitation);
    EXPECT_EQ(1u, delivery.calls.size());
    EXPECT_EQ(live, STransaction::LiveCount());
    filter.blocked.clear();

    // B joins from the invitation: he gets every member, A gets him joined.
    std::unique_ptr<SConference> confB(
        new SConference(item->m_Item, item->m_PushFlags, item->m_Time, item->m_strText, item->GetConferenceId()));
    confB->m_pSession = &b.m_Session;
    r.reset(confB->BuildJoin(ownerB.Wnd()));
    ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerB));
    ASSERT_TRUE(atB.Next(CONF_PUSH_MEMBERS, &p));
    ASSERT_EQ(3u, p.members.size());
    EXPECT_EQ(MEMBER_JOINED, Find(p.members, A)->state);
    EXPECT_EQ(MEMBER_JOINED, Find(p.members, B)->state);
    EXPECT_EQ(MEMBER_UNREACHABLE, Find(p.members, C)->state);
    ASSERT_TRUE(atA.Next(CONF_PUSH_MEMBERS, &p));
    ASSERT_EQ(1u, p.members.size());
    EXPECT_EQ(B, p.members[0].uid);
    EXPECT_EQ(MEMBER_JOINED, p.members[0].state);

    // Texts both ways, each with its sender and the server's time.
    DWORD before = (DWORD)time(NULL);
    r.reset(confA->BuildText(ownerA.Wnd(), "EN:hello bob"));
    ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerA));
    ASSERT_TRUE(atB.Next(CONF_PUSH_TEXT, &p));
    EXPECT_EQ(A, p.sender);
    EXPECT_EQ("EN:hello bob", p.text);
    EXPECT_GE(p.time + 5, before);
    r.reset(confB->BuildText(ownerB.Wnd(), "EN:hi alice"));
    ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerB));
    ASSERT_TRUE(atA.Next(CONF_PUSH_TEXT, &p));
    EXPECT_EQ(B, p.sender);
    EXPECT_EQ("EN:hi alice", p.text);
    EXPECT_TRUE(atA.NoneOf(CONF_PUSH_TEXT));   // no echo of A's own line

    // B's connection is cut: he is unreachable there.
    cable.reset();
    ASSERT_TRUE(atA.Next(CONF_PUSH_MEMBERS, &p, 20000));
    ASSERT_EQ(1u, p.members.size());
    EXPECT_EQ(B, p.members[0].uid);
    EXPECT_EQ(MEMBER_UNREACHABLE, p.members[0].state);
    int lost = b.NextState(20000);
    ASSERT_GT(lost, 0);
    manager->SendMessage(WM_SESSION_STATE, (WPARAM)lost, 0);

    // Closed while offline, the window stored it; back online, the hook
    // gets it loaded and joins again.
    ASSERT_TRUE(confB->SaveToStore());
    ASSERT_TRUE(confB->SaveToStore());   // closed twice: restored once
    confB.reset();
    std::vector<std::unique_ptr<SConference>> restored;
    manager->m_RestoreConferenceWindows = [&] {
        RestoreStoredConferences([&](SConference* c) {
            c->m_pSession = &b.m_Session;
            restored.emplace_back(c);
        });
    };
    b.m_Settings.m_ServerPort = u.server.Port();
    ASSERT_TRUE(b.Online());
    manager->SendMessage(WM_SESSION_STATE, 0, 0);
    ASSERT_EQ(1u, restored.size());
    EXPECT_EQ(confA->m_Id, restored[0]->m_Id);
    EXPECT_STREQ("release plans", restored[0]->m_strDescription);
    EXPECT_EQ(A, restored[0]->m_Creator.m_dwUID);
    CString store;
    ASSERT_TRUE(GetConferenceStorePath(store));
    EXPECT_FALSE(qtest::FileExists((LPCSTR)store));
    r.reset(restored[0]->BuildJoin(ownerB.Wnd()));
    ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerB));
    ASSERT_TRUE(atA.Next(CONF_PUSH_MEMBERS, &p));
    EXPECT_EQ(MEMBER_JOINED, Find(p.members, B)->state);

    // A leaves, then B: the last leave closes it.
    r.reset(confA->BuildLeave(ownerA.Wnd()));
    ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerA));
    r.reset(restored[0]->BuildLeave(ownerB.Wnd()));
    ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerB));
    ASSERT_TRUE(atB.Next(CONF_PUSH_CLOSED, &p));
    EXPECT_EQ(id, p.id);

    // C comes online later: his join and any text get 58.
    Client c(u.server, C, u.keys[2], u.hServer);
    ASSERT_TRUE(c.Online());
    MessageLog ownerC;
    SConference confC(TestItem(A, "alice", 1), 0, 0, "", confA->m_Id);
    confC.m_pSession = &c.m_Session;
    r.reset(confC.BuildJoin(ownerC.Wnd()));
    EXPECT_EQ((DWORD)CONF_STATUS_CLOSED, Finish(r.get(), ownerC));
    r.reset(confA->BuildText(ownerA.Wnd(), "EN:anyone?"));
    EXPECT_EQ((DWORD)CONF_STATUS_CLOSED, Finish(r.get(), ownerA));
    EXPECT_EQ((DWORD)SESSION_ONLINE, c.m_Session.GetState());
}

TEST_F(StandInConferenceTest, OnlyTheCreatorInvitesToAPrivateConference) {
    Users u;
    Client a(u.server, A, u.keys[0], u.hServer), b(u.server, B, u.keys[1], u.hServer);
    ASSERT_TRUE(a.Online());
    ASSERT_TRUE(b.Online());
    MessageLog ownerA, ownerB;
    std::unique_ptr<SConference> confA = NewOfA(SConference::FLAG_PRIVATE, "private", &a.m_Session);
    std::unique_ptr<SConferenceRequest> r(confA->BuildCreate(ownerA.Wnd()));
    ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerA));
    confA->m_Id = r->m_Id;
    SConferenceItemList list(10);
    list.AddTail(TestItem(B, "bob", 0));
    r.reset(confA->BuildInvite(ownerA.Wnd(), list));
    ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerA));

    SConference confB(TestItem(A, "alice", 1), SConference::FLAG_PRIVATE, 0, "private", confA->m_Id);
    confB.m_pSession = &b.m_Session;
    // Not yet joined: no text, no invitation.
    r.reset(confB.BuildText(ownerB.Wnd(), "EN:early"));
    EXPECT_EQ((DWORD)kRefused, Finish(r.get(), ownerB));
    r.reset(confB.BuildJoin(ownerB.Wnd()));
    ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerB));
    SConferenceItemList more(10);
    more.AddTail(TestItem(C, "carol", 0));
    r.reset(confB.BuildInvite(ownerB.Wnd(), more));
    EXPECT_EQ((DWORD)kRefused, Finish(r.get(), ownerB));
    // Joined twice, an unknown conference, a creator entry that is not the asker.
    r.reset(confB.BuildJoin(ownerB.Wnd()));
    EXPECT_EQ((DWORD)kRefused, Finish(r.get(), ownerB));
    SConference unknown(TestItem(A, "alice", 1), 0, 0, "", CONF_ID(1, 2, 3, 4));
    unknown.m_pSession = &b.m_Session;
    r.reset(unknown.BuildJoin(ownerB.Wnd()));
    EXPECT_EQ((DWORD)kRefused, Finish(r.get(), ownerB));
    std::unique_ptr<SConference> forged = NewOfA(0, "forged", &b.m_Session);
    r.reset(forged->BuildCreate(ownerB.Wnd()));
    EXPECT_EQ((DWORD)kRefused, Finish(r.get(), ownerB));
    // The creator may.
    r.reset(confA->BuildInvite(ownerA.Wnd(), more));
    EXPECT_EQ((DWORD)TX_OK, Finish(r.get(), ownerA));
    EXPECT_EQ((DWORD)SESSION_ONLINE, b.m_Session.GetState());
}

TEST_F(StandInConferenceTest, AHostileServerFailsTheRequestAndItsPushesHarmNothing) {
    Users u({"--fault", "hostile-conferences"});
    Client a(u.server, A, u.keys[0], u.hServer);
    ASSERT_TRUE(a.Online());
    MessageLog owner;
    std::unique_ptr<SConference> conf = NewOfA(0, "x", &a.m_Session);
    std::unique_ptr<SConferenceRequest> r(conf->BuildCreate(owner.Wnd()));
    EXPECT_EQ((DWORD)TX_UNREACHABLE, Finish(r.get(), owner));
    EXPECT_TRUE(r->m_Id.IsNull());
    ASSERT_TRUE(a.m_Sink.WaitCount(5, 10000));
    // What came over the wire, through B's manager: failed, deleted, seen by nobody.
    HWND window = eventWnd.m_hWnd;
    manager->m_FindConferenceWindow = [window](const CONF_ID&) { return window; };
    LONG live = STransaction::LiveCount();
    int conferencePushes = 0;
    for (const PushRecord& p : a.m_Sink.Pushes()) {
        if (p.code != REQ_CONFERENCE) continue;
        ++conferencePushes;
        PushToManager(p.body);
    }
    EXPECT_EQ(5, conferencePushes);
    EXPECT_TRUE(delivery.calls.empty());
    EXPECT_EQ(live, STransaction::LiveCount());
}

TEST_F(StandInConferenceTest, ALogoutLeavesUnreachableWhereItsWindowsWereOpenAndLeftElsewhere) {
    Users u;
    Client a(u.server, A, u.keys[0], u.hServer), b(u.server, B, u.keys[1], u.hServer);
    ASSERT_TRUE(a.Online());
    ASSERT_TRUE(b.Online());
    PushReader atA(a.m_Sink);
    MessageLog ownerA, ownerB;
    std::unique_ptr<SConference> open = NewOfA(0, "open window", &a.m_Session);
    std::unique_ptr<SConference> closed = NewOfA(0, "closed window", &a.m_Session);
    for (SConference* c : {open.get(), closed.get()}) {
        OpenWithB(*c, b, ownerA, ownerB);
        if (HasFatalFailure()) return;
    }
    Push p;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(atA.Next(CONF_PUSH_MEMBERS, &p));   // invited, joined, twice

    conference::Id openId = IdBytesOf(open->m_Id);
    b.m_Sink.m_Conferences.push_back(std::vector<BYTE>(openId.begin(), openId.end()));
    b.m_Session.SetStatus(STATUS_OFFLINE);
    std::map<std::string, uint8_t> stateOfB;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(atA.Next(CONF_PUSH_MEMBERS, &p, 15000));
        ASSERT_EQ(1u, p.members.size());
        EXPECT_EQ(B, p.members[0].uid);
        stateOfB[std::string(p.id.begin(), p.id.end())] = p.members[0].state;
    }
    EXPECT_EQ(MEMBER_UNREACHABLE, stateOfB[std::string(openId.begin(), openId.end())]);
    conference::Id closedId = IdBytesOf(closed->m_Id);
    EXPECT_EQ(MEMBER_LEFT, stateOfB[std::string(closedId.begin(), closedId.end())]);
    // A is still there: neither closes.
    EXPECT_TRUE(atA.NoneOf(CONF_PUSH_CLOSED));
    std::unique_ptr<SConferenceRequest> r(closed->BuildText(ownerA.Wnd(), "EN:still here"));
    EXPECT_EQ((DWORD)TX_OK, Finish(r.get(), ownerA));
}

// A push larger than a packet cannot be written: what would make one is
// refused at its cause (the invitation or the creation), so no member's
// session ends over another member's request.
TEST_F(StandInConferenceTest, WhatWouldMakeAPushLargerThanAPacketIsRefusedAndNobodyGoesOffline) {
    Users u;
    Client a(u.server, A, u.keys[0], u.hServer), b(u.server, B, u.keys[1], u.hServer);
    ASSERT_TRUE(a.Online());
    ASSERT_TRUE(b.Online());
    PushReader atB(b.m_Sink);
    MessageLog ownerA, ownerB;
    std::unique_ptr<SConference> confA = NewOfA(0, "big", &a.m_Session);
    ASSERT_NO_FATAL_FAILURE(OpenWithB(*confA, b, ownerA, ownerB));
    std::unique_ptr<SConferenceRequest> r;

    // An invitation body of a whole packet (65 473 bytes): its members push
    // to A and B would be 4 bytes longer.
    SConferenceItemList whole(10);
    for (int i = 0; i < 15; ++i) whole.AddTail(TestItem(C, std::string(4091, 'n').c_str(), 0));
    whole.AddTail(TestItem(C, std::string(3863, 'n').c_str(), 0));
    SConferenceItemList overForm(10), twenty(10);
    overForm.AddTail(TestItem(C, std::string(21, 'n').c_str(), 0));
    twenty.AddTail(TestItem(C, std::string(20, 'n').c_str(), 0));
    struct Case {
        const char* what;
        SConferenceItemList* list;
        DWORD status;
    } const cases[] = {
        {"a whole packet of members", &whole, kRefused},
        {"a nick over the form's limit", &overForm, kRefused},
        {"a nick of the form's limit", &twenty, TX_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r.reset(confA->BuildInvite(ownerA.Wnd(), *c.list));
        EXPECT_EQ(c.status, Finish(r.get(), ownerA));
        EXPECT_EQ((DWORD)SESSION_ONLINE, a.m_Session.GetState());
        EXPECT_EQ((DWORD)SESSION_ONLINE, b.m_Session.GetState());
    }
    // A creator's nick over the form's limit makes no conference.
    std::unique_ptr<SConference> longNick = NewOfA(0, "long", &a.m_Session);
    longNick->m_Creator.m_strNick = std::string(21, 'a').c_str();
    r.reset(longNick->BuildCreate(ownerA.Wnd()));
    EXPECT_EQ((DWORD)kRefused, Finish(r.get(), ownerA));

    // Both sessions go on: a line still reaches B.
    r.reset(confA->BuildText(ownerA.Wnd(), "EN:still here"));
    ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerA));
    Push p;
    ASSERT_TRUE(atB.Next(CONF_PUSH_TEXT, &p));
    EXPECT_EQ("EN:still here", p.text);
    EXPECT_EQ(0, u.server.CountEvents("offline " + std::to_string(A)));
    EXPECT_EQ(0, u.server.CountEvents("offline " + std::to_string(B))) << u.server.Events();
}

// A members push that cannot be framed after all (a member stored before
// nicks were bounded) is logged and dropped; the joiner's session goes on.
TEST_F(StandInConferenceTest, APushThatCannotBeFramedIsDroppedAndTheSessionGoesOn) {
    Users u;
    Client a(u.server, A, u.keys[0], u.hServer), b(u.server, B, u.keys[1], u.hServer);
    ASSERT_TRUE(a.Online());
    ASSERT_TRUE(b.Online());
    PushReader atB(b.m_Sink);
    MessageLog ownerA, ownerB;
    std::unique_ptr<SConference> confA = NewOfA(0, "old", &a.m_Session);
    std::unique_ptr<SConferenceRequest> r(confA->BuildCreate(ownerA.Wnd()));
    ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerA));
    confA->m_Id = r->m_Id;
    SConferenceItemList bob(10);
    bob.AddTail(TestItem(B, "bob", 0));
    r.reset(confA->BuildInvite(ownerA.Wnd(), bob));
    ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerA));
    {
        sqlite3* db = NULL;
        ASSERT_EQ(SQLITE_OK,
                  sqlite3_open_v2((u.server.Data() + "\\conferences.db").c_str(), &db, SQLITE_OPEN_READWRITE, NULL));
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = NULL;
        ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "UPDATE members SET nick = ? WHERE uid = ?", -1, &st, NULL));
        const std::string nick(65500, 'a');   // more than a packet holds
        sqlite3_bind_blob(st, 1, nick.data(), (int)nick.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, A);
        EXPECT_EQ(SQLITE_DONE, sqlite3_step(st));
        EXPECT_EQ(1, sqlite3_changes(db));
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    SConference confB(TestItem(A, "alice", 1), 0, 0, "old", confA->m_Id);
    confB.m_pSession = &b.m_Session;
    r.reset(confB.BuildJoin(ownerB.Wnd()));
    EXPECT_EQ((DWORD)TX_OK, Finish(r.get(), ownerB));
    EXPECT_TRUE(u.server.WaitEvent("push of code 60 to " + std::to_string(B) + " dropped", 5000)) << u.server.Events();
    // B is still online and in the conference: A's line reaches him.
    r.reset(confA->BuildText(ownerA.Wnd(), "EN:after the drop"));
    ASSERT_EQ((DWORD)TX_OK, Finish(r.get(), ownerA));
    Push p;
    ASSERT_TRUE(atB.Next(CONF_PUSH_TEXT, &p));
    EXPECT_EQ("EN:after the drop", p.text);
    EXPECT_EQ((DWORD)SESSION_ONLINE, b.m_Session.GetState());
}
