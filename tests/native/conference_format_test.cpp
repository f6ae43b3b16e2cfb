// The conference exchanges' bytes: replies, pushes (the bounds on counts,
// lines, nicks and descriptions, cut bodies, unknown kinds) and requests.
#include "wire/conference_format.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace conference;

namespace {

// Builds the protocol's messages as structs or as raw bytes and checks that the encoders and
// parsers agree on them. Replies, pushes and requests are encoded, parsed into a fresh struct and
// compared field by field, then cut short to see that the parser notices. Where the encoder can't
// produce the wanted bytes, such as a false member count, the tests build them by hand with PutU32
// and MembersHead. A parse result tells broken input from an unknown push kind, and the tests keep
// the two apart.
Id MakeId(uint8_t first) {
    Id id{};
    // The bytes count upwards, so MakeId(7) is 7, 8 and so on to 22, and an id read one byte off
    // compares unequal.
    for (size_t i = 0; i < id.size(); ++i) id[i] = uint8_t(first + i);
    return id;
}

// The value is three times the uid, so uid 2 carries 6, and a codec that swaps the two fields or
// reads one twice is noticed.
Member MakeMember(uint32_t uid, const std::string& nick, uint8_t state) {
    Member m;
    m.uid = uid;
    m.value = uid * 3;
    m.nick = nick;
    m.state = state;
    return m;
}

void PutU32(std::vector<uint8_t>& v, uint32_t x) {
    // Lowest byte first, whatever the host's own order: 1000, or 0x3E8, becomes E8 03 00 00.
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// A push 8 head with a raw count word and nothing after it.
std::vector<uint8_t> MembersHead(uint32_t count) {
    // The head is 1 kind byte, 16 id bytes, a word and the count, 25 bytes in all. The count is
    // the last thing written, so callers can append entries straight after it.
    std::vector<uint8_t> v{CONF_PUSH_MEMBERS};
    Id id = MakeId(1);
    v.insert(v.end(), id.begin(), id.end());
    PutU32(v, 1000);
    PutU32(v, count);
    return v;
}

}  // namespace

TEST(ConferenceReply, KindsAndRefusals) {
    struct Case {
        Reply r;
        // The whole encoded size: 2 bytes of status, 1 of kind, then 16 for a created id or 4 for
        // an invite's value. A refusal ends after its status.
        size_t bytes;
    } cases[] = {
        {{0, CONF_CREATE, MakeId(7), 0}, 2 + 1 + 16},
        {{0, CONF_INVITE, {}, kInviteReplyValue}, 2 + 1 + 4},
        {{0, CONF_JOIN, {}, 0}, 3},
        {{0, CONF_TEXT, {}, 0}, 3},
        {{CONF_STATUS_CLOSED, 0, {}, 0}, 2},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        EncodeReply(c.r, bytes);
        ASSERT_EQ(c.bytes, bytes.size());
        Reply back;
        // Two bytes are a whole reply only when the status is a refusal. The first two bytes of a
        // success hold status 0 and must count as broken, so the parser has to look at the status
        // before it knows whether a kind follows.
        ASSERT_EQ(PARSE_OK, ParseReply(bytes.data(), bytes.size(), &back));
        EXPECT_EQ(c.r.status, back.status);
        EXPECT_EQ(c.r.kind, back.kind);
        EXPECT_EQ(c.r.id, back.id);
        EXPECT_EQ(c.r.value, back.value);
        // Every cut of it is a stream failure.
        for (size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_EQ(PARSE_BROKEN, ParseReply(bytes.data(), cut, &back)) << cut;
    }
}

TEST(ConferencePush, EachKindRoundTrips) {
    Push text;
    text.kind = CONF_PUSH_TEXT;
    text.id = MakeId(3);
    text.time = 1700000000;
    text.sender = 40001;
    text.text = "EN:hello";
    Push invite;
    invite.kind = CONF_PUSH_INVITATION;
    invite.id = MakeId(4);
    invite.flags = 1;
    invite.creator = MakeMember(40002, "creator", MEMBER_JOINED);
    invite.text = "about things";
    Push members;
    members.kind = CONF_PUSH_MEMBERS;
    members.id = MakeId(5);
    members.members = {MakeMember(1, "a", 1), MakeMember(2, "", 0), MakeMember(3, "ccc", 3)};
    Push closed;
    closed.kind = CONF_PUSH_CLOSED;
    closed.id = MakeId(6);
    // Fields that a kind does not carry are compared as well, so they must still hold their
    // defaults after parsing. The time is not compared here; the next test checks it.
    for (const Push* p : {&text, &invite, &members, &closed}) {
        std::vector<uint8_t> bytes;
        EncodePush(*p, bytes);
        Push back;
        ASSERT_EQ(PARSE_OK, ParsePush(bytes.data(), bytes.size(), &back)) << int(p->kind);
        EXPECT_EQ(p->kind, back.kind);
        EXPECT_EQ(p->id, back.id);
        EXPECT_EQ(p->text, back.text);
        EXPECT_EQ(p->sender, back.sender);
        EXPECT_EQ(p->flags, back.flags);
        EXPECT_EQ(p->creator.uid, back.creator.uid);
        EXPECT_EQ(p->creator.nick, back.creator.nick);
        // This must stop the test on a mismatch, because the loop below indexes both lists by the
        // first one's size.
        ASSERT_EQ(p->members.size(), back.members.size());
        for (size_t i = 0; i < p->members.size(); ++i) {
            EXPECT_EQ(p->members[i].uid, back.members[i].uid);
            EXPECT_EQ(p->members[i].value, back.members[i].value);
            EXPECT_EQ(p->members[i].nick, back.members[i].nick);
            EXPECT_EQ(p->members[i].state, back.members[i].state);
        }
        // The cuts start at 0, so an empty input must be broken too, and not an unknown kind.
        for (size_t cut = 0; cut < bytes.size(); ++cut)
            EXPECT_EQ(PARSE_BROKEN, ParsePush(bytes.data(), cut, &back)) << int(p->kind) << " cut " << cut;
    }
}

TEST(ConferencePush, TextKeepsTheSecondTime) {
    std::vector<uint8_t> v{CONF_PUSH_TEXT};
    Id id = MakeId(9);
    v.insert(v.end(), id.begin(), id.end());
    // Two different times follow the id. A round trip could not show which one the parser keeps,
    // so the push is written by hand.
    PutU32(v, 111);
    PutU32(v, 222);
    PutU32(v, 40005);
    // The length is 2 although 3 bytes follow: the closing NUL is sent but not counted.
    PutU32(v, 2);
    v.insert(v.end(), {'h', 'i', 0});
    Push p;
    ASSERT_EQ(PARSE_OK, ParsePush(v.data(), v.size(), &p));
    EXPECT_EQ(222u, p.time);
    EXPECT_EQ(40005u, p.sender);
    EXPECT_EQ("hi", p.text);
}

TEST(ConferencePush, MemberCountsOutOfBoundsAreRefused) {
    // The count is what the head claims and entriesFollowing is what is really there, so the bound
    // and the check against the body can fail separately.
    struct Case {
        uint32_t count;
        size_t entriesFollowing;
        int expected;
    } cases[] = {
        {0, 0, PARSE_OK},
        {2, 2, PARSE_OK},
        {0xFFFFFFFF, 0, PARSE_BROKEN},     // -1
        {0x80000000, 0, PARSE_BROKEN},     // the most negative
        {1001, 1001, PARSE_BROKEN},        // above the bound, even with the entries there
        {1000, 1000, PARSE_OK},
        {5, 4, PARSE_BROKEN},              // more than the body holds
        {1000, 1, PARSE_BROKEN},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> v = MembersHead(c.count);
        for (size_t i = 0; i < c.entriesFollowing; ++i) {
            // The smallest entry is three words and two bytes, 14 bytes in all. A count of 5 with
            // 4 entries therefore falls 14 bytes short.
            PutU32(v, uint32_t(i + 1));
            PutU32(v, 0);
            PutU32(v, 0);
            v.push_back(0);
            v.push_back(1);
        }
        Push p;
        EXPECT_EQ(c.expected, ParsePush(v.data(), v.size(), &p)) << c.count << " with " << c.entriesFollowing;
        if (c.expected == PARSE_OK) EXPECT_EQ(c.count, p.members.size());
    }
}

TEST(ConferencePush, TextBoundsPerField) {
    struct Case {
        uint8_t kind;
        uint32_t length;
        int expected;
    } cases[] = {
        {CONF_PUSH_TEXT, kMaxLine, PARSE_OK},
        {CONF_PUSH_TEXT, kMaxLine + 1, PARSE_BROKEN},
        {CONF_PUSH_INVITATION, kMaxDescription, PARSE_OK},
        {CONF_PUSH_INVITATION, kMaxDescription + 1, PARSE_BROKEN},
    };
    for (const Case& c : cases) {
        Push p;
        p.kind = c.kind;
        // The encoder has to write an overlong text as it is, since the refusal is expected from
        // the parser. Each bound is tried at its last accepted length and one above it.
        p.text.assign(c.length, 'x');
        std::vector<uint8_t> bytes;
        EncodePush(p, bytes);
        Push back;
        EXPECT_EQ(c.expected, ParsePush(bytes.data(), bytes.size(), &back)) << int(c.kind) << " " << c.length;
    }
    // A nick over its bound in an invitation's creator entry.
    Push p;
    p.kind = CONF_PUSH_INVITATION;
    p.creator.nick.assign(kMaxNick + 1, 'n');
    std::vector<uint8_t> bytes;
    EncodePush(p, bytes);
    Push back;
    EXPECT_EQ(PARSE_BROKEN, ParsePush(bytes.data(), bytes.size(), &back));
    p.creator.nick.resize(kMaxNick);
    // Emptied first, so that the parser sees the second encoding alone and not the refused one.
    bytes.clear();
    EncodePush(p, bytes);
    EXPECT_EQ(PARSE_OK, ParsePush(bytes.data(), bytes.size(), &back));
}

TEST(ConferencePush, UnknownKindsAreStatusSeven) {
    for (int kind : {0, 1, 2, 3, 4, 5, 10, 60, 255}) {
        // An id and a word of zeros follow the kind, so the input is not simply too short and the
        // kind alone decides the result. The list leaves out 6 to 9, where push 8 lies.
        std::vector<uint8_t> v(1 + 16 + 4, 0);
        v[0] = uint8_t(kind);
        Push p;
        EXPECT_EQ(PARSE_UNKNOWN_KIND, ParsePush(v.data(), v.size(), &p)) << kind;
    }
}

TEST(ConferenceRequest, EveryKindRoundTripsAndNothingMayFollow) {
    Request create;
    create.kind = CONF_CREATE;
    create.creator = MakeMember(40001, "alice", 0);
    create.flags = 1;
    create.text = "topic";
    Request invite;
    invite.kind = CONF_INVITE;
    invite.id = MakeId(2);
    invite.invitees = {MakeMember(40002, "bob", 0), MakeMember(40003, "carol", 0)};
    Request join;
    join.kind = CONF_JOIN;
    join.id = MakeId(3);
    Request leave;
    leave.kind = CONF_LEAVE;
    leave.id = MakeId(4);
    Request text;
    text.kind = CONF_TEXT;
    text.id = MakeId(5);
    text.text = "EN:line";
    for (const Request* r : {&create, &invite, &join, &leave, &text}) {
        std::vector<uint8_t> bytes;
        EncodeRequest(*r, bytes);
        Request back;
        ASSERT_TRUE(ParseRequest(bytes.data(), bytes.size(), &back)) << int(r->kind);
        EXPECT_EQ(r->kind, back.kind);
        EXPECT_EQ(r->text, back.text);
        EXPECT_EQ(r->invitees.size(), back.invitees.size());
        // A create request has no id to compare, as the new conference's id comes back in the
        // reply.
        if (r->kind != CONF_CREATE) EXPECT_EQ(r->id, back.id);
        // One byte too many makes a request invalid, so the parser must end exactly at the end of
        // the input.
        bytes.push_back(0);
        EXPECT_FALSE(ParseRequest(bytes.data(), bytes.size(), &back)) << int(r->kind);
        bytes.pop_back();
        // The first pop removed the extra byte; this one takes the last byte of the request
        // itself.
        bytes.pop_back();
        EXPECT_FALSE(ParseRequest(bytes.data(), bytes.size(), &back)) << int(r->kind);
    }
    std::vector<uint8_t> other{4};
    Request back;
    EXPECT_FALSE(ParseRequest(other.data(), other.size(), &back));
}
