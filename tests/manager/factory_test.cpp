// The incoming factory: what it refuses before anything is built, and what a
// builder is given when it accepts.
#include "manager_fixture.h"

#include <net_exception.h>

#include "contacts/event_policy.h"

namespace {

const DWORD kOwn = 50000;
const DWORD kFriend = 20001;
const DWORD kBlocked = 20002;
const DWORD kDecliner = 20003;

struct FactoryCase {
    const char* name;
    WORD code;
    bool peer;
    DWORD uid;
    IncomingVerdict verdict;
};

const FactoryCase kCases[] = {
    {"text from a contact", REQ_TEXT_MESSAGE, true, kFriend, INCOMING_ACCEPTED},
    {"chat from a contact", REQ_CHAT, true, kFriend, INCOMING_ACCEPTED},
    {"server text on a peer", REQ_TEXT_MESSAGE_ALT, true, kFriend, INCOMING_SERVER_ONLY},
    {"status push on a peer", REQ_PUSH_STATUS, true, kFriend, INCOMING_SERVER_ONLY},
    {"status list on a peer", REQ_STATUS_LIST, true, kFriend, INCOMING_SERVER_ONLY},
    {"conference on a peer", REQ_CONFERENCE, true, kFriend, INCOMING_SERVER_ONLY},
    {"archive notice on a peer", REQ_ARCHIVE_NOTIFY, true, kFriend, INCOMING_SERVER_ONLY},
    {"server text as a push", REQ_TEXT_MESSAGE_ALT, false, 1, INCOMING_ACCEPTED},
    {"conference as a push", REQ_CONFERENCE, false, 1, INCOMING_ACCEPTED},
    {"server uid on a peer", REQ_TEXT_MESSAGE, true, 1, INCOMING_SYSTEM_UID},
    {"last system uid on a peer", REQ_TEXT_MESSAGE, true, 9999, INCOMING_SYSTEM_UID},
    {"first user uid on a peer", REQ_TEXT_MESSAGE, true, 10000, INCOMING_ACCEPTED},
    {"own uid on a peer", REQ_FILE_TRANSFER, true, kOwn, INCOMING_OWN_UID},
    {"blocked sender's text", REQ_TEXT_MESSAGE, true, kBlocked, INCOMING_BLOCKED},
    {"blocked sender's chat under auto-accept", REQ_CHAT, true, kBlocked, INCOMING_BLOCKED},
    {"declined chat", REQ_CHAT, true, kDecliner, INCOMING_DECLINED},
    {"declined file", REQ_FILE_TRANSFER, true, kDecliner, INCOMING_DECLINED},
    {"declined voice chat", REQ_VOICE_CHAT, true, kDecliner, INCOMING_DECLINED},
    {"declined voice message", REQ_VOICE_MESSAGE, true, kDecliner, INCOMING_DECLINED},
    {"declined multimedia", REQ_MULTIMEDIA_CHAT, true, kDecliner, INCOMING_DECLINED},
    {"text from a decliner is decided later", REQ_TEXT_MESSAGE, true, kDecliner, INCOMING_ACCEPTED},
    {"status code, no class", REQ_STATUS, true, kFriend, INCOMING_NO_CLASS},
    {"login code, no class", REQ_LOGIN, false, 1, INCOMING_NO_CLASS},
    {"outgoing-only class", REQ_USER_LIST, true, kFriend, INCOMING_NO_CLASS},
    {"mail check is local", REQ_MAIL_CHECK, false, 1, INCOMING_NO_CLASS},
    {"unknown code", 99, true, kFriend, INCOMING_NO_CLASS},
    {"code 0", 0, false, 1, INCOMING_NO_CLASS},
    {"largest code", 0xFFFF, true, kFriend, INCOMING_NO_CLASS},
};

int g_built = 0;
SIncomingArrival g_last;

STransaction* RecordingBuilder(const SIncomingArrival& r) {
    ++g_built;
    g_last = r;
    return new FakeIncoming(r.uid, r.code, r.owner);
}

class FactoryTest : public ::testing::TestWithParam<FactoryCase> {
protected:
    void SetUp() override {
        g_built = 0;
        filter.blocked = {kBlocked};
        for (WORD code : {REQ_CHAT, REQ_FILE_TRANSFER, REQ_VOICE_CHAT, REQ_VOICE_MESSAGE, REQ_MULTIMEDIA_CHAT,
                          REQ_TEXT_MESSAGE}) {
            filter.policy[{kDecliner, code}] = EVENT_AUTO_DECLINE;
            filter.policy[{kBlocked, code}] = EVENT_AUTO_ACCEPT;
            filter.policy[{kFriend, code}] = EVENT_POPUP;
        }
        factory.SetOwnUid(kOwn);
        factory.SetFilter(&filter);
        factory.SetOwner((HWND)0x1234);
        int count = 0;
        const RequestCodeInfo* codes = RequestCodes(&count);
        for (int i = 0; i < count; ++i) factory.SetBuilder(codes[i].code, RecordingBuilder);
    }
    FakeFilter filter;
    SIncomingFactory factory;
};

TEST_P(FactoryTest, RefusesBeforeBuilding) {
    const FactoryCase& c = GetParam();
    EXPECT_EQ(c.verdict, factory.Check(c.code, c.peer, c.uid, NULL));

    FakeChannel channel;
    STransaction* out = (STransaction*)1;
    BOOL made = FALSE;
    bool threw = false;
    try {
        made = factory.Create(&out, c.code, c.peer ? &channel : NULL, NULL, NULL, c.uid);
    } catch (const NetException& e) {
        threw = true;
        EXPECT_EQ(2, e.GetCode());
    }
    EXPECT_EQ(c.verdict == INCOMING_DECLINED, threw);
    EXPECT_EQ(c.verdict == INCOMING_ACCEPTED, made != FALSE);
    EXPECT_EQ(c.verdict == INCOMING_ACCEPTED ? 1 : 0, g_built);
    if (c.verdict == INCOMING_ACCEPTED) {
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(c.code, g_last.code);
        EXPECT_EQ(c.uid, g_last.uid);
        EXPECT_EQ((HWND)0x1234, g_last.owner);
        EXPECT_EQ(c.peer ? (SNetChannel*)&channel : NULL, g_last.channel);
        EXPECT_EQ(c.peer ? filter.GetPolicy(c.uid, c.code) : 0u, g_last.policy);
        delete out;
    } else if (!threw) {
        EXPECT_EQ(nullptr, out);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, FactoryTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FactoryCase>& info) {
                             std::string s = info.param.name;
                             for (char& ch : s)
                                 if (!isalnum((unsigned char)ch)) ch = '_';
                             return s;
                         });

TEST(IncomingFactory, BuildersOnlyForIncomingClasses) {
    SIncomingFactory factory;
    EXPECT_TRUE(factory.SetBuilder(REQ_TEXT_MESSAGE, RecordingBuilder));
    EXPECT_TRUE(factory.SetBuilder(REQ_ARCHIVE_NOTIFY, RecordingBuilder));
    EXPECT_FALSE(factory.SetBuilder(REQ_STATUS, RecordingBuilder));
    EXPECT_FALSE(factory.SetBuilder(REQ_USER_DETAILS, RecordingBuilder));
    EXPECT_FALSE(factory.SetBuilder(REQ_MAIL_CHECK, RecordingBuilder));
    EXPECT_FALSE(factory.SetBuilder(200, RecordingBuilder));
}

TEST(IncomingFactory, WithoutFilterNoPeerGetsIn) {
    SIncomingFactory factory;
    factory.SetBuilder(REQ_TEXT_MESSAGE, RecordingBuilder);
    g_built = 0;
    FakeChannel channel;
    STransaction* out = NULL;
    EXPECT_FALSE(factory.Create(&out, REQ_TEXT_MESSAGE, &channel, NULL, NULL, kFriend));
    EXPECT_EQ(0, g_built);
}

TEST(IncomingFactory, ClassWithoutBuilderBuildsNothing) {
    FakeFilter filter;
    SIncomingFactory factory;
    factory.SetFilter(&filter);
    FakeChannel channel;
    STransaction* out = (STransaction*)1;
    EXPECT_FALSE(factory.Create(&out, REQ_CHAT, &channel, NULL, NULL, kFriend));
    EXPECT_EQ(nullptr, out);
}

}  // namespace
