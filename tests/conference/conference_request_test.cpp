// The conference requests as SConference builds them, the reply reader and
// the push builder of the incoming factory (bounds, cut bodies, unknown kinds).
#include <gtest/gtest.h>

#include <memory>

#include "conference_test_util.h"
#include "manager/incoming_factory.h"
#include "quarry_fixture.h"

using namespace conference;

namespace {

class ConferenceBuildTest : public QuarryTest {};

std::unique_ptr<SConferenceRequest> Take(SConferenceRequest* r) { return std::unique_ptr<SConferenceRequest>(r); }

std::vector<uint8_t> Encoded(const Request& r) {
    std::vector<uint8_t> v;
    EncodeRequest(r, v);
    return v;
}

}  // namespace

TEST_F(ConferenceBuildTest, EachRequestHoldsItsStreamSequence) {
    SConference c(SConference::FLAG_PRIVATE, "the topic");
    EXPECT_EQ(kUid, c.m_Creator.m_dwUID);
    c.m_Id = TestId(0xA1B2C3D4);

    Request create;
    create.kind = CONF_CREATE;
    create.creator.uid = kUid;
    create.creator.nick = (LPCSTR)c.m_Creator.m_strNick;
    create.creator.value = c.m_Creator.m_dwValue;
    create.creator.state = c.m_Creator.m_bState;
    create.flags = SConference::FLAG_PRIVATE;
    create.text = "the topic";
    auto r = Take(c.BuildCreate(NULL));
    EXPECT_EQ(CONF_CREATE, r->m_Kind);
    EXPECT_EQ(Encoded(create), BodyOf(r.get()));
    // No session: the request ends unreachable at once.
    EXPECT_EQ((DWORD)TX_UNREACHABLE, r->GetStatus());
    EXPECT_TRUE(r->m_bOutgoing);

    SConferenceItemList list(10);
    list.AddTail(TestItem(40002, "bob", 0));
    list.AddTail(TestItem(40003, "carol", 0));
    Request invite;
    invite.kind = CONF_INVITE;
    invite.id = IdBytesOf(c.m_Id);
    invite.invitees = {TestMember(40002, "bob", 0), TestMember(40003, "carol", 0)};
    EXPECT_EQ(Encoded(invite), BodyOf(Take(c.BuildInvite(NULL, list)).get()));

    Request join;
    join.kind = CONF_JOIN;
    join.id = IdBytesOf(c.m_Id);
    EXPECT_EQ(Encoded(join), BodyOf(Take(c.BuildJoin(NULL)).get()));
    Request leave = join;
    leave.kind = CONF_LEAVE;
    EXPECT_EQ(Encoded(leave), BodyOf(Take(c.BuildLeave(NULL)).get()));
    Request text = join;
    text.kind = CONF_TEXT;
    text.text = "EN:hello there";
    EXPECT_EQ(Encoded(text), BodyOf(Take(c.BuildText(NULL, "EN:hello there")).get()));
    // Each request starts from an empty buffer.
    EXPECT_EQ(Encoded(join), BodyOf(Take(c.BuildJoin(NULL)).get()));
}

TEST_F(ConferenceBuildTest, MembersAreFoundByUid) {
    SConference c(TestItem(40001, "alice", 1), 0, 1700000000, "d", TestId(5));
    EXPECT_EQ(TestId(5), c.m_Id);
    EXPECT_EQ(40001u, c.m_Creator.m_dwUID);
    EXPECT_EQ(NULL, c.FindMember(40002));
    c.m_Members.AddTail(TestItem(40002, "bob", 1));
    c.m_Members.AddTail(TestItem(40003, "carol", 0));
    c.m_Members.AddTail(TestItem(40002, "bob again", 3));
    ASSERT_NE(nullptr, c.FindMember(40002));
    EXPECT_STREQ("bob", c.FindMember(40002)->m_strNick);
    c.SetMemberNick(40003, "caroline");
    EXPECT_STREQ("caroline", c.FindMember(40003)->m_strNick);
}

TEST(ConferenceReply, StatusIdAndValue) {
    struct Case {
        BYTE asked;
        std::vector<uint8_t> body;
        BOOL read;
        DWORD status;
    } cases[] = {
        {CONF_CREATE, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}, TRUE, TX_OK},
        {CONF_INVITE, {0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, TRUE, TX_OK},
        {CONF_JOIN, {0, 0, 2}, TRUE, TX_OK},
        {CONF_JOIN, {58, 0}, TRUE, 58},                 // closed
        {CONF_TEXT, {7, 0}, TRUE, 7},                   // the server's refusal
        {CONF_JOIN, {0, 0, 3}, TRUE, TX_REFUSED},       // answers another kind
        {CONF_CREATE, {0, 0, 0, 1, 0, 0, 0, 2}, FALSE, TX_UNREACHABLE},   // a cut id
        {CONF_INVITE, {0, 0, 1, 0xFF}, FALSE, TX_UNREACHABLE},
        {CONF_JOIN, {0}, FALSE, TX_UNREACHABLE},
        {CONF_JOIN, {}, FALSE, TX_UNREACHABLE},
        {CONF_JOIN, {0, 0}, FALSE, TX_UNREACHABLE},     // status 0 without its kind
    };
    for (const Case& c : cases) {
        SConferenceRequest r(NULL, 0, NULL, c.asked);
        EXPECT_EQ(c.read, ReadAsSession(&r, c.body)) << int(c.asked) << " " << c.body.size();
        EXPECT_EQ(c.status, r.GetStatus()) << int(c.asked) << " " << c.body.size();
        if (c.status == TX_OK && c.asked == CONF_CREATE) EXPECT_EQ(CONF_ID(1, 2, 3, 4), r.m_Id);
        if (c.status == TX_OK && c.asked == CONF_INVITE) EXPECT_EQ(0xFFFFFFFFu, r.m_ReplyValue);
    }
}

namespace {

class ConferencePushTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RegisterConferenceBuilder(factory)); }

    std::unique_ptr<SConferenceRequest> Build(const std::vector<uint8_t>& body) {
        STransaction* t = NULL;
        EXPECT_TRUE(factory.Create(&t, REQ_CONFERENCE, NULL, NULL, NULL, 1, body.data(), (DWORD)body.size()));
        SConferenceRequest* r = dynamic_cast<SConferenceRequest*>(t);
        EXPECT_TRUE(r != NULL || t == NULL);
        return std::unique_ptr<SConferenceRequest>(r);
    }

    static std::vector<uint8_t> Encoded(const Push& p) {
        std::vector<uint8_t> v;
        EncodePush(p, v);
        return v;
    }

    SIncomingFactory factory;
};

void PutU32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

}  // namespace

TEST_F(ConferencePushTest, KindsSixToNineFillTheTransaction) {
    Push text;
    text.kind = CONF_PUSH_TEXT;
    text.id = IdBytesOf(TestId(9));
    text.time = 1700000123;
    text.sender = 40005;
    text.text = "EN:hi";
    auto t = Build(Encoded(text));
    ASSERT_TRUE(t);
    EXPECT_EQ((DWORD)TX_OK, t->GetStatus());
    EXPECT_FALSE(t->m_bOutgoing);
    EXPECT_TRUE(t->IsPush());
    EXPECT_EQ(CONF_PUSH_TEXT, t->GetPushKind());
    EXPECT_EQ(TestId(9), t->GetConferenceId());
    EXPECT_EQ(40005u, t->m_Uid);
    EXPECT_EQ(1700000123u, t->m_Time);
    EXPECT_STREQ("EN:hi", t->m_strText);

    Push invite;
    invite.kind = CONF_PUSH_INVITATION;
    invite.id = IdBytesOf(TestId(10));
    invite.flags = 1;
    invite.creator = TestMember(40001, "alice", 1);
    invite.text = "topic";
    t = Build(Encoded(invite));
    ASSERT_TRUE(t);
    EXPECT_EQ((DWORD)TX_OK, t->GetStatus());
    EXPECT_EQ(1u, t->m_PushFlags);
    EXPECT_EQ(40001u, t->m_Uid);
    EXPECT_EQ(40001u, t->m_Item.m_dwUID);
    EXPECT_STREQ("alice", t->m_Item.m_strNick);
    EXPECT_STREQ("topic", t->m_strText);

    Push members;
    members.kind = CONF_PUSH_MEMBERS;
    members.id = IdBytesOf(TestId(11));
    members.members = {TestMember(1, "a", 1), TestMember(2, "b", 2)};
    t = Build(Encoded(members));
    ASSERT_TRUE(t);
    EXPECT_EQ((DWORD)TX_OK, t->GetStatus());
    ASSERT_EQ(2, t->m_Items.GetCount());
    EXPECT_EQ(2u, t->m_Items.GetTail().m_dwUID);
    EXPECT_EQ(2, t->m_Items.GetTail().m_bState);

    Push closed;
    closed.kind = CONF_PUSH_CLOSED;
    closed.id = IdBytesOf(TestId(12));
    t = Build(Encoded(closed));
    ASSERT_TRUE(t);
    EXPECT_EQ((DWORD)TX_OK, t->GetStatus());
    EXPECT_EQ(TestId(12), t->GetConferenceId());
}

TEST_F(ConferencePushTest, TheSecondTimeOfATextIsKept) {
    std::vector<uint8_t> v{CONF_PUSH_TEXT};
    conference::Id id = IdBytesOf(TestId(1));
    v.insert(v.end(), id.begin(), id.end());
    PutU32(v, 111);
    PutU32(v, 222);
    PutU32(v, 40009);
    PutU32(v, 1);
    v.insert(v.end(), {'x', 0});
    auto t = Build(v);
    ASSERT_TRUE(t);
    EXPECT_EQ(222u, t->m_Time);
}

TEST_F(ConferencePushTest, HostileBodiesFailWithoutReadingPastThem) {
    auto head = [](uint8_t kind) {
        std::vector<uint8_t> v{kind};
        v.resize(1 + 16, 0x5A);
        PutU32(v, 1700000000);
        return v;
    };
    std::vector<uint8_t> negative = head(CONF_PUSH_MEMBERS);
    PutU32(negative, 0xFFFFFFFF);
    std::vector<uint8_t> mostNegative = head(CONF_PUSH_MEMBERS);
    PutU32(mostNegative, 0x80000000);
    std::vector<uint8_t> oversized = head(CONF_PUSH_MEMBERS);
    PutU32(oversized, 1001);
    std::vector<uint8_t> moreThanHeld = head(CONF_PUSH_MEMBERS);
    PutU32(moreThanHeld, 3);
    moreThanHeld.resize(moreThanHeld.size() + 2 * 14, 0);
    std::vector<uint8_t> longLine = head(CONF_PUSH_TEXT);
    PutU32(longLine, 1);
    PutU32(longLine, 40001);
    PutU32(longLine, kMaxLine + 1);
    longLine.resize(longLine.size() + kMaxLine + 2, 'x');
    std::vector<uint8_t> longNick = head(CONF_PUSH_INVITATION);
    PutU32(longNick, 0);
    PutU32(longNick, 40001);
    PutU32(longNick, 0);
    PutU32(longNick, kMaxNick + 1);
    std::vector<uint8_t> cutText = head(CONF_PUSH_TEXT);
    PutU32(cutText, 1);
    PutU32(cutText, 40001);
    PutU32(cutText, 10);
    cutText.insert(cutText.end(), {'a', 'b'});
    std::vector<uint8_t> cutHead = head(CONF_PUSH_CLOSED);
    cutHead.resize(10);

    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        DWORD status;
    } cases[] = {
        {"n = -1", negative, TX_UNREACHABLE},
        {"n = INT_MIN", mostNegative, TX_UNREACHABLE},
        {"n = 1001", oversized, TX_UNREACHABLE},
        {"n above the body", moreThanHeld, TX_UNREACHABLE},
        {"a line over 16 KiB", longLine, TX_UNREACHABLE},
        {"a nick over 4096", longNick, TX_UNREACHABLE},
        {"a cut line", cutText, TX_UNREACHABLE},
        {"a cut head", cutHead, TX_UNREACHABLE},
        {"empty", {}, TX_UNREACHABLE},
        {"kind 5", head(5), TX_REFUSED},
        {"kind 10", head(10), TX_REFUSED},
        {"kind 255", head(255), TX_REFUSED},
    };
    for (const Case& c : cases) {
        auto t = Build(c.body);
        ASSERT_TRUE(t) << c.what;
        EXPECT_EQ(c.status, t->GetStatus()) << c.what;
        EXPECT_EQ(0, t->m_Items.GetCount()) << c.what;
    }
}

TEST_F(ConferencePushTest, NothingIsBuiltOnAPeerConnection) {
    // The factory refuses the server's code on a peer connection before any builder runs.
    STransaction* t = NULL;
    EXPECT_FALSE(factory.Create(&t, REQ_CONFERENCE, reinterpret_cast<SNetChannel*>(1), NULL, NULL, 40001));
    EXPECT_EQ(nullptr, t);
}
