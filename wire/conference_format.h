// Byte layout of the conference exchanges (code 60): the requests a client
// sends, the server's replies and its pushes. No Win32 header: this builds
// natively for fuzzing, and the stand-in parses and writes with it.
//
// Items are the typed stream items of stream_codec.h. A member entry is
// u32 uid, u32 value (carried unchanged), text nick, u8 state.
//
//   request  u8 kind, then by kind
//            0 create  member creator, u32 flags, text description
//            1 invite  id, int n, n members
//            2 join / 3 leave  id
//            5 text    id, text line
//   reply    u16 status; status 0: u8 kind; kind 0: id; kind 1: u32 value
//   push     u8 kind, id, u32 time, then by kind
//            6 text     u32 time (kept), u32 sender, text line
//            7 invited  u32 flags, member creator, text description
//            8 members  int n, n members
//            9 closed   nothing
//
// Every count and length is bounded before anything is allocated for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace conference {

enum Kind : uint8_t {
    CONF_CREATE = 0,
    CONF_INVITE = 1,
    CONF_JOIN = 2,
    CONF_LEAVE = 3,
    CONF_TEXT = 5,
    CONF_PUSH_TEXT = 6,
    CONF_PUSH_INVITATION = 7,
    CONF_PUSH_MEMBERS = 8,
    CONF_PUSH_CLOSED = 9,
};

enum MemberState : uint8_t { MEMBER_INVITED = 0, MEMBER_JOINED = 1, MEMBER_UNREACHABLE = 2, MEMBER_LEFT = 3 };

// The server's status for a closed conference.
constexpr uint16_t CONF_STATUS_CLOSED = 58;
// The value of a reply to an invitation.
constexpr uint32_t kInviteReplyValue = 0xFFFFFFFF;

constexpr size_t kIdSize = 16;
constexpr int32_t kMaxMembers = 1000;      // entries in one push or invitation
constexpr uint32_t kMaxLine = 16 * 1024;   // a conference line
constexpr uint32_t kMaxNick = 4096;
constexpr uint32_t kMaxDescription = 4096;
// The smallest member entry: two u32, an empty text (u32 and NUL), the state.
constexpr size_t kMinMemberBytes = 4 + 4 + 5 + 1;

typedef std::array<uint8_t, kIdSize> Id;

struct Member {
    uint32_t uid = 0;
    uint32_t value = 0;
    std::string nick;
    uint8_t state = MEMBER_INVITED;
};

// What parsing a reply or a push gives: 0 read, 2 cut or out of bounds
// (a stream failure), 7 a push of an unknown kind.
enum ParseStatus { PARSE_OK = 0, PARSE_BROKEN = 2, PARSE_UNKNOWN_KIND = 7 };

struct Reply {
    uint16_t status = 0;
    uint8_t kind = 0;
    Id id{};
    uint32_t value = 0;
};

struct Push {
    uint8_t kind = 0;
    Id id{};
    uint32_t time = 0;
    uint32_t sender = 0;       // 6
    std::string text;          // 6: the line; 7: the description
    uint32_t flags = 0;        // 7
    Member creator;            // 7
    std::vector<Member> members;   // 8
};

struct Request {
    uint8_t kind = 0;
    Id id{};                   // all but create
    Member creator;            // create
    uint32_t flags = 0;        // create
    std::string text;          // create: the description; text: the line
    std::vector<Member> invitees;  // invite
};

// Nothing of out is to be used unless PARSE_OK; a reply with a non-zero
// status is read (PARSE_OK) and holds nothing else.
int ParseReply(const uint8_t* p, size_t n, Reply* out);
int ParsePush(const uint8_t* p, size_t n, Push* out);
// A request as the stand-in reads it: the whole body, nothing after it.
bool ParseRequest(const uint8_t* p, size_t n, Request* out);

void EncodeReply(const Reply& r, std::vector<uint8_t>& out);
void EncodePush(const Push& p, std::vector<uint8_t>& out);
void EncodeRequest(const Request& r, std::vector<uint8_t>& out);

}  // namespace conference
