// Round trips through a real session against the stand-in: removing users
// from the own list (14), a user's details (17), and a peer's notice of
// changed details that makes the transaction manager ask for them.
#include "requests_fixture.h"

#include "requests/delete_contacts_request.h"
#include "requests/info_changed_request.h"
#include "requests/user_details_request.h"
#include "session_fixture.h"

namespace {

const DWORD A = 40001, B = 40002, C = 40003;

// The program's one session for the length of a test.
struct SessionScope {
    explicit SessionScope(SServerSession* s) { SServerRequest::s_pSession = s; }
    ~SessionScope() { SServerRequest::s_pSession = NULL; }
};

struct Users {
    StandIn server;
    DWORD hServer = 0;
    std::vector<DWORD> keys;
    explicit Users(const std::vector<StandIn::UserSpec>& users) {
        hServer = server.ServerKey();
        keys = server.AddUsers(users);
        for (DWORD k : keys) EXPECT_NE(0u, k);
        EXPECT_TRUE(hServer && server.Start());
    }
};

TEST(StandInRequests, RemovedUserLeavesTheListAndSeesUsOffline) {
    StartLayers();
    Users u({{A, {B, C}}, {B, {}}, {C, {}}});
    Client a(u.server, A, u.keys[0], u.hServer), b(u.server, B, u.keys[1], u.hServer);
    ASSERT_TRUE(b.Online());
    ASSERT_TRUE(a.Online());
    ASSERT_TRUE(b.m_Sink.WaitStatus(A, STATUS_ONLINE, 10000));
    SessionScope scope(&a.m_Session);

    MessageLog owner;
    CDWordArray uids;
    uids.Add(B);
    SDeleteContactsRequest r(1, owner.Wnd(), &uids);
    r.Start();
    PostedMessage m;
    ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_USER_LIST), 15000, &m));
    EXPECT_EQ((WPARAM)TX_OK, m.wp);
    EXPECT_EQ(0, r.m_Result);
    EXPECT_TRUE(u.server.WaitEvent("request 40001 code 14 body 6", 5000));
    EXPECT_TRUE(u.server.WaitEvent("remove 40001: 1 of 1", 5000));
    // The removed user's last word of us is "offline".
    EXPECT_TRUE(b.m_Sink.WaitStatus(A, STATUS_OFFLINE, 10000));
    EXPECT_EQ((DWORD)SESSION_ONLINE, a.m_Session.GetState());
}

TEST(StandInRequests, DetailsOfAKnownAndAnUnknownUser) {
    StartLayers();
    Users u({{A, {B}}, {B, {}}});
    Client a(u.server, A, u.keys[0], u.hServer);
    ASSERT_TRUE(a.Online());
    SessionScope scope(&a.m_Session);
    struct Case {
        DWORD asked;
        DWORD status;
        const char* nick;
    } const cases[] = {{B, TX_OK, "user40002"}, {49999, TX_REFUSED, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        MessageLog owner;
        SUserDetailsRequest r(1, owner.Wnd(), c.asked);
        r.Start();
        PostedMessage m;
        ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 15000, &m));
        EXPECT_EQ((WPARAM)c.status, m.wp);
        EXPECT_EQ(c.status == TX_OK ? c.asked : 0u, r.m_Info.m_dwUID);
        EXPECT_EQ(std::string(c.nick), std::string(r.m_Info.m_strNick));
    }
    EXPECT_EQ((DWORD)SESSION_ONLINE, a.m_Session.GetState());
}

// The own user of the account is the session's A; kFriend is known to the stand-in.
class NoticeThroughServerTest : public ManagerOverListTest {};

TEST_F(NoticeThroughServerTest, NoticeEndsInTheContactList) {
    Users u({{A, {kFriend}}, {kFriend, {}}});
    Client a(u.server, A, u.keys[0], u.hServer);
    ASSERT_TRUE(a.Online());
    SessionScope scope(&a.m_Session);

    SInfoChangedRequest* notice = new SInfoChangedRequest(NULL, NULL, NULL, kFriend, manager->m_hWnd);
    ASSERT_TRUE(manager->Register(NULL, notice));
    notice->Notify();
    ASSERT_TRUE(PumpUntil([&] { return std::string(m_list.GetNick(kFriend)) == "user30501"; }, 15000))
        << std::string(m_list.GetNick(kFriend));
    EXPECT_TRUE(u.server.WaitEvent("details 40001 asked 30501", 5000));
    ASSERT_TRUE(PumpUntil([&] { return manager->GetEntryCount() == 0; }));
    EXPECT_EQ("Friend", std::string(m_list.GetDisplayName(kFriend)));
    EXPECT_EQ("Other", std::string(m_list.GetNick(kOther)));
}

}  // namespace
