// Codes 17 (a user's details) and 14 sub-operation 0 (users leave the
// asker's list): exact bodies, bounded counts, and what the removal does
// to the status pushes between the two.
#include "raw_request.h"

#include <afx.h>
#include <afxfile.h>

#include "wire/packet_format.h"
#include "request_results.h"

namespace {

const DWORD A = 41401, B = 41402, C = 41403;

struct Three {
    StandIn server;
    DWORD hServer = 0;
    std::vector<DWORD> keys;
    Three() {
        hServer = server.ServerKey();
        keys = server.AddUsers({{A, {B, C}, {}}, {B, {}, {}}, {C, {}, {}}});
        for (DWORD k : keys) EXPECT_NE(k, 0u);
        EXPECT_TRUE(server.Start());
    }
};

TEST(UserDetails, AKnownUsersRecordAndARefusalOtherwise) {
    Three t;
    Client a(t.server, A, t.keys[0], t.hServer);
    ASSERT_TRUE(a.Online());
    struct Case {
        const char* what;
        std::vector<BYTE> body;
        DWORD uid;   // 0: a refusal
    } cases[] = {
        {"a listed user", DetailsBody(B), B},
        {"oneself", DetailsBody(A), A},
        {"an unknown user", DetailsBody(49999), 0},
        {"the server", DetailsBody(1), 0},
        {"a short body", std::vector<BYTE>(3, 0), 0},
        {"a long body", [] { auto v = DetailsBody(B); v.push_back(0); return v; }(), 0},
    };
    for (const Case& c : cases) {
        RawReply r = Ask(a.m_Session, REQ_USER_DETAILS, c.body);
        ASSERT_TRUE(r.done) << c.what;
        EXPECT_EQ(r.status, (DWORD)TX_OK) << c.what;
        if (!c.uid) {
            EXPECT_NE(r.Result(), 0) << c.what;
            EXPECT_EQ(r.bytes.size(), 2u) << c.what;
            continue;
        }
        ASSERT_EQ(r.Result(), 0) << c.what;
        // The rest is exactly one record as the client's own code reads it.
        CMemFile file(r.bytes.data() + 2, (UINT)(r.bytes.size() - 2), 0);
        SStream s(&file, 1);
        UserInfo info;
        ASSERT_NO_THROW(info.Receive(s)) << c.what;
        EXPECT_EQ(file.GetPosition(), r.bytes.size() - 2) << c.what;
        EXPECT_EQ(info.m_dwUID, c.uid) << c.what;
        EXPECT_EQ(CString(info.m_strNick), CString(("user" + std::to_string(c.uid)).c_str())) << c.what;
    }
    EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_ONLINE);
}

TEST(RemoveFromList, BodiesAreCheckedAndCountsBounded) {
    Three t;
    Client a(t.server, A, t.keys[0], t.hServer);
    ASSERT_TRUE(a.Online());
    std::vector<DWORD> many;
    for (DWORD i = 0; i < 255; ++i) many.push_back(50000 + i);
    struct Case {
        const char* what;
        std::vector<BYTE> body;
        int result;
    } cases[] = {
        {"count 2 with one UID", [] { auto v = RemoveBody({B}); v[1] = 2; return v; }(), RESULT_BAD_REQUEST},
        {"count 1 with two UIDs", [] { auto v = RemoveBody({B, C}); v[1] = 1; return v; }(), RESULT_BAD_REQUEST},
        {"no count", std::vector<BYTE>(1, 0), RESULT_BAD_REQUEST},
        {"a cut UID", [] { auto v = RemoveBody({B}); v.pop_back(); return v; }(), RESULT_BAD_REQUEST},
        {"another sub-operation", [] { auto v = RemoveBody({B}); v[0] = 1; return v; }(), RESULT_NOT_SERVED},
        {"nothing to remove", RemoveBody({}), RESULT_OK},
        {"255 users nobody listed", RemoveBody(many), RESULT_OK},
    };
    for (const Case& c : cases) {
        RawReply r = Ask(a.m_Session, REQ_USER_LIST, c.body, packet::RF_USER_LIST_DELETE);
        ASSERT_TRUE(r.done) << c.what;
        EXPECT_EQ(r.status, (DWORD)TX_OK) << c.what;
        EXPECT_EQ(r.bytes.size(), 2u) << c.what;
        EXPECT_EQ(r.Result(), c.result) << c.what;
    }
    // None of them removed B or C: both still come online to A.
    Client b(t.server, B, t.keys[1], t.hServer);
    Client c(t.server, C, t.keys[2], t.hServer);
    ASSERT_TRUE(b.Online());
    ASSERT_TRUE(c.Online());
    EXPECT_TRUE(a.m_Sink.WaitStatus(B, STATUS_ONLINE, 10000));
    EXPECT_TRUE(a.m_Sink.WaitStatus(C, STATUS_ONLINE, 10000));
}

TEST(RemoveFromList, ARemovedUserNoLongerHearsOrIsHeard) {
    Three t;
    Client a(t.server, A, t.keys[0], t.hServer);
    Client b(t.server, B, t.keys[1], t.hServer);
    Client c(t.server, C, t.keys[2], t.hServer);
    ASSERT_TRUE(a.Online());
    ASSERT_TRUE(b.Online());
    ASSERT_TRUE(c.Online());
    ASSERT_TRUE(a.m_Sink.WaitStatus(B, STATUS_ONLINE, 10000));
    ASSERT_TRUE(a.m_Sink.WaitStatus(C, STATUS_ONLINE, 10000));

    RawReply r = Ask(a.m_Session, REQ_USER_LIST, RemoveBody({B}), packet::RF_USER_LIST_DELETE);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.status, (DWORD)TX_OK);
    EXPECT_EQ(r.Result(), 0);
    EXPECT_TRUE(t.server.WaitEvent("remove 41401: 1 of 1", 5000));
    // B's last word of A is "offline".
    EXPECT_TRUE(b.m_Sink.WaitStatus(A, STATUS_OFFLINE, 5000));

    // B's and C's changes: only C's reach A; A's change reaches C only.
    b.m_Session.SetStatus(STATUS_AWAY);
    c.m_Session.SetStatus(STATUS_AWAY);
    EXPECT_TRUE(a.m_Sink.WaitStatus(C, STATUS_AWAY, 10000));
    a.m_Session.SetStatus(STATUS_BUSY);
    EXPECT_TRUE(c.m_Sink.WaitStatus(A, STATUS_BUSY, 10000));
    EXPECT_TRUE(t.server.WaitEvent("status 41402 3", 5000));
    Sleep(500);
    EXPECT_FALSE(a.m_Sink.WaitStatus(B, STATUS_AWAY, 10));
    EXPECT_FALSE(b.m_Sink.WaitStatus(A, STATUS_BUSY, 10));

    // B's next login does not list A, nor A's list B.
    b.m_Session.SetStatus(STATUS_OFFLINE);
    EXPECT_TRUE(t.server.WaitEvent("offline 41402", 10000));
    Client b2(t.server, B, t.keys[1], t.hServer);
    ASSERT_TRUE(b2.Online());
    std::vector<BYTE> first;
    ASSERT_TRUE(WaitForCode(b2.m_Sink, 9, 5000, &first));
    std::vector<DynamicUserInfo> list;
    ASSERT_TRUE(ReadStatusList(first, &list));
    EXPECT_TRUE(list.empty());
    Sleep(500);
    EXPECT_FALSE(a.m_Sink.WaitStatus(B, STATUS_OFFLINE, 10));

    // Removing B again removes nothing.
    r = Ask(a.m_Session, REQ_USER_LIST, RemoveBody({B}), packet::RF_USER_LIST_DELETE);
    EXPECT_EQ(r.Result(), 0);
    EXPECT_TRUE(t.server.WaitEvent("remove 41401: 0 of 1", 5000));
}

}  // namespace
