// Codes 17 (a user's details) and 14 sub-operation 0 (users leave the
// asker's list): exact bodies, bounded counts, and what the removal does
// to the status pushes between the two.
#include "raw_request.h"

#include <afx.h>
#include <afxfile.h>

#include "wire/packet_format.h"
#include "request_results.h"

namespace {

// The events awaited below spell these UIDs out, as in "remove 41401: 1 of 1", so a new number
// here must be changed in those strings too.
const DWORD A = 41401, B = 41402, C = 41403;

// A is on the lists of both B and C and they are on A's, but B and C do not list each other. Tests
// declare this before their Clients, so the sessions are destroyed first and the server last.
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
        // Receive stops at the end of the record, so a byte left over behind it would show only in
        // this position check.
        EXPECT_EQ(file.GetPosition(), r.bytes.size() - 2) << c.what;
        EXPECT_EQ(info.m_dwUID, c.uid) << c.what;
        // The accounts get their nicks from their UIDs, so B's record must carry "user41402".
        EXPECT_EQ(CString(info.m_strNick), CString(("user" + std::to_string(c.uid)).c_str())) << c.what;
    }
    EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_ONLINE);
}

TEST(RemoveFromList, BodiesAreCheckedAndCountsBounded) {
    Three t;
    Client a(t.server, A, t.keys[0], t.hServer);
    ASSERT_TRUE(a.Online());
    std::vector<DWORD> many;
    // 255 is the most that the one-byte count can hold. The UIDs run from 50000 to 50254, clear of
    // the three accounts.
    for (DWORD i = 0; i < 255; ++i) many.push_back(50000 + i);
    // A body is the sub-operation, a count byte and 4 bytes for each UID, so its length must be 2
    // + 4 * count. Count 2 with one UID has 6 bytes instead of 10, and the cut UID has 5 instead
    // of 6.
    struct Case {
        const char* what;
        std::vector<BYTE> body;
        int result;
    } cases[] = {
        {"count 2 with one UID", [] { auto v = RemoveBody({B}); v[1] = 2; return v; }(), RESULT_BAD_REQUEST},
        {"count 1 with two UIDs", [] { auto v = RemoveBody({B, C}); v[1] = 1; return v; }(), RESULT_BAD_REQUEST},
        {"no count", std::vector<BYTE>(1, 0), RESULT_BAD_REQUEST},
        {"a cut UID", [] { auto v = RemoveBody({B}); v.pop_back(); return v; }(), RESULT_BAD_REQUEST},
        {"another sub-operation", [] { auto v = RemoveBody({B}); v[0] = 2; return v; }(), RESULT_NOT_SERVED},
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
    // The event gives the number removed, then the number asked for. The reply's result is 0 in
    // either case, so only this event shows that B really was on the list.
    EXPECT_TRUE(t.server.WaitEvent("remove 41401: 1 of 1", 5000));
    // B's last word of A is "offline".
    EXPECT_TRUE(b.m_Sink.WaitStatus(A, STATUS_OFFLINE, 5000));

    // B's and C's changes: only C's reach A; A's change reaches C only.
    b.m_Session.SetStatus(STATUS_AWAY);
    c.m_Session.SetStatus(STATUS_AWAY);
    EXPECT_TRUE(a.m_Sink.WaitStatus(C, STATUS_AWAY, 10000));
    a.m_Session.SetStatus(STATUS_BUSY);
    EXPECT_TRUE(c.m_Sink.WaitStatus(A, STATUS_BUSY, 10000));
    // A missing push proves something only once the server has handled B's change, so wait for its
    // event first. The sleep then gives a wrongly relayed push time to arrive, which is why the
    // two negative checks below need only 10 ms.
    EXPECT_TRUE(t.server.WaitEvent("status 41402 3", 5000));
    Sleep(500);
    EXPECT_FALSE(a.m_Sink.WaitStatus(B, STATUS_AWAY, 10));
    EXPECT_FALSE(b.m_Sink.WaitStatus(A, STATUS_BUSY, 10));

    // B's next login does not list A, nor A's list B.
    b.m_Session.SetStatus(STATUS_OFFLINE);
    // The old session has to be gone on the server before B logs in again with the same UID and
    // key.
    EXPECT_TRUE(t.server.WaitEvent("offline 41402", 10000));
    Client b2(t.server, B, t.keys[1], t.hServer);
    ASSERT_TRUE(b2.Online());
    std::vector<BYTE> first;
    // Code 9 carries status lists. The first one after login covers B's whole list, and A was the
    // only user on it, so it must now be empty.
    ASSERT_TRUE(WaitForCode(b2.m_Sink, 9, 5000, &first));
    std::vector<DynamicUserInfo> list;
    ASSERT_TRUE(ReadStatusList(first, &list));
    EXPECT_TRUE(list.empty());
    Sleep(500);
    // B's logout above would have reached A as an offline push if A still listed B.
    EXPECT_FALSE(a.m_Sink.WaitStatus(B, STATUS_OFFLINE, 10));

    // Removing B again removes nothing.
    r = Ask(a.m_Session, REQ_USER_LIST, RemoveBody({B}), packet::RF_USER_LIST_DELETE);
    EXPECT_EQ(r.Result(), 0);
    EXPECT_TRUE(t.server.WaitEvent("remove 41401: 0 of 1", 5000));
}

}  // namespace

namespace {

// Five bytes, the sub-operation 1 and the UID asked for. Extra adds zero bytes at the end to make
// a body that is too long.
std::vector<BYTE> LookupBody(DWORD asked, size_t extra = 0) {
    std::vector<BYTE> v;
    packet::Writer w(v);
    w.u8(1);
    w.u32(asked);
    v.insert(v.end(), extra, 0);
    return v;
}

// Thirteen bytes: three 32-bit values and the block byte. The 12-byte case below is one short of
// this.
std::vector<BYTE> FilterBody(DWORD flags, DWORD one, DWORD uid, BYTE block) {
    std::vector<BYTE> v;
    packet::Writer w(v);
    w.u32(flags);
    w.u32(one);
    w.u32(uid);
    w.u8(block);
    return v;
}

// Reads a little-endian value, so 44, 1, 0, 0 gives 300. It returns 0 when fewer than four bytes
// remain, which looks the same as a real zero; callers expecting zero must check the reply's size
// too. The top byte is cast before the shift to keep it out of int's sign bit.
DWORD U32(const std::vector<BYTE>& b, size_t at) {
    return at + 4 <= b.size() ? DWORD(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | DWORD(b[at + 3]) << 24) : 0;
}

}  // namespace

// 14 sub-operation 1: an unknown user, oneself or a bad body is key length
// 0; a user who blocks the asker refuses after the key (never 2 or 6); a
// user found comes with key, record and status and joins the asker's list.
TEST(Lookup, KnownUnknownAndRefusingUsers) {
    Three t;
    // The block is written by a command while the server is already running, and the look-up of C
    // further down expects the server to honour it.
    ASSERT_EQ(0, t.server.Command("block --data \"" + t.server.Data() + "\" --uid " + std::to_string(C) +
                                  " --blocked " + std::to_string(B)));
    Client b(t.server, B, t.keys[1], t.hServer);
    ASSERT_TRUE(b.Online());
    struct {
        const char* what;
        std::vector<BYTE> body;
    } unknown[] = {{"an unknown user", LookupBody(49999)}, {"oneself", LookupBody(B)}, {"the server", LookupBody(1)},
                   {"a long body", LookupBody(A, 1)}, {"a short body", std::vector<BYTE>(3, 1)}};
    for (auto& c : unknown) {
        RawReply r = Ask(b.m_Session, REQ_USER_LIST, c.body);
        ASSERT_TRUE(r.done) << c.what;
        EXPECT_EQ(4u, r.bytes.size()) << c.what;
        EXPECT_EQ(0u, U32(r.bytes, 0)) << c.what;
    }
    RawReply refused = Ask(b.m_Session, REQ_USER_LIST, LookupBody(C));
    ASSERT_TRUE(refused.done);
    DWORD keyLength = U32(refused.bytes, 0);
    ASSERT_GT(keyLength, 0u);
    // The reply is a 4-byte key length, the key and a 2-byte result. With a 300-byte key the
    // result lies at offsets 304 and 305 and the reply ends at 306.
    ASSERT_EQ(4 + keyLength + 2, refused.bytes.size()) << "nothing after the refusal";
    int result = refused.bytes[4 + keyLength] | refused.bytes[5 + keyLength] << 8;
    EXPECT_EQ(RESULT_BLOCKED, result);
    EXPECT_NE(2, result);
    EXPECT_NE(6, result);
    // A lists B: B's look-up of A gives A's key, record and status, online.
    Client a(t.server, A, t.keys[0], t.hServer);
    ASSERT_TRUE(a.Online());
    RawReply found = Ask(b.m_Session, REQ_USER_LIST, LookupBody(A));
    ASSERT_TRUE(found.done);
    keyLength = U32(found.bytes, 0);
    ASSERT_GT(keyLength, 0u);
    CMemFile file(found.bytes.data() + 4 + keyLength, (UINT)(found.bytes.size() - 4 - keyLength), 0);
    SStream s(&file, 1);
    // Both start at 1 so that a zero below can only have come from the reply. After the key come a
    // result, the record, a second result and the status, read in that order.
    WORD r1 = 1, r2 = 1;
    UserInfo info;
    DynamicUserInfo presence;
    ASSERT_NO_THROW(s >> r1; info.Receive(s); s >> r2; presence.Receive(s));
    EXPECT_EQ(0, r1);
    EXPECT_EQ(0, r2);
    EXPECT_EQ(A, info.m_dwUID);
    EXPECT_EQ(A, presence.m_dwUID);
    EXPECT_EQ(STATUS_ONLINE, presence.m_bStatus);
    EXPECT_EQ(file.GetPosition(), file.GetLength());
    EXPECT_TRUE(t.server.WaitEvent("lookup 41402 asked 41401: added online", 5000));
    // And A hears B come online: the two now list each other.
    EXPECT_TRUE(a.m_Sink.WaitStatus(B, STATUS_ONLINE, 10000));
}

// 36 and 16: bodies checked, unknown users refused, texts with flag 8; the
// own record replaces the stored one.
TEST(FilterAndOwnInfo, BodiesCheckedAndTheRecordKept) {
    Three t;
    Client a(t.server, A, t.keys[0], t.hServer);
    ASSERT_TRUE(a.Online());
    struct {
        const char* what;
        std::vector<BYTE> body;
        int result;
        size_t size;
    } cases[] = {
        {"short", std::vector<BYTE>(12, 0), RESULT_MALFORMED, 2},
        {"the constant not 1", FilterBody(0, 2, B, 1), RESULT_MALFORMED, 2},
        {"block 2", FilterBody(0, 1, B, 2), RESULT_MALFORMED, 2},
        {"an unknown user", FilterBody(0, 1, 49999, 1), RESULT_UNKNOWN_USER, 2},
        {"oneself", FilterBody(0, 1, A, 1), RESULT_UNKNOWN_USER, 2},
        {"block B", FilterBody(0, 1, B, 1), RESULT_OK, 2},
        {"everybody outside", FilterBody(6, 1, 0, 1), RESULT_OK, 2},
    };
    for (auto& c : cases) {
        RawReply r = Ask(a.m_Session, REQ_SET_FILTER, c.body);
        ASSERT_TRUE(r.done) << c.what;
        EXPECT_EQ(c.result, r.Result()) << c.what;
        EXPECT_EQ(c.size, r.bytes.size()) << c.what;
    }
    // With flag 8 the four texts follow the 2-byte result, so this reply is longer than those in
    // the table.
    RawReply texts = Ask(a.m_Session, REQ_SET_FILTER, FilterBody(8, 1, C, 1));
    ASSERT_EQ(0, texts.Result());
    CMemFile file(texts.bytes.data() + 2, (UINT)(texts.bytes.size() - 2), 0);
    SStream s(&file, 1);
    CString first, last, nick, email;
    ASSERT_NO_THROW(s >> first >> last >> nick >> email);
    EXPECT_EQ(CString(("user" + std::to_string(C)).c_str()), nick);
    EXPECT_TRUE(t.server.WaitEvent("filter 41401 uid 41403 flags 8 block 1", 5000));

    UserInfo own(A);
    own.m_strNick = "Renamed";
    CMemFile out(256);
    SStream w(&out, 0);
    own.Send(w);
    // Only GetLength bytes are copied, because the memory file grows in blocks of 256 and its
    // buffer can be larger than the record.
    std::vector<BYTE> body(out.GetBuffer(), out.GetBuffer() + (size_t)out.GetLength());
    EXPECT_EQ(0, Ask(a.m_Session, REQ_UPDATE_OWN_INFO, body).Result());
    UserInfo other(B);
    CMemFile out2(256);
    SStream w2(&out2, 0);
    other.Send(w2);
    std::vector<BYTE> forged(out2.GetBuffer(), out2.GetBuffer() + (size_t)out2.GetLength());
    EXPECT_EQ(RESULT_MALFORMED, Ask(a.m_Session, REQ_UPDATE_OWN_INFO, forged).Result()) << "another user's record";
    // Read back after the refused record, so this shows both that the new nick was stored and that
    // B's record did not replace it.
    RawReply details = Ask(a.m_Session, REQ_USER_DETAILS, DetailsBody(A));
    ASSERT_EQ(0, details.Result());
    CMemFile back(details.bytes.data() + 2, (UINT)(details.bytes.size() - 2), 0);
    SStream r(&back, 1);
    UserInfo stored;
    ASSERT_NO_THROW(stored.Receive(r));
    EXPECT_EQ(CString("Renamed"), stored.m_strNick);
}

namespace {

// A status push of uid with status among the pushes after the first n.
bool StatusPushAfter(TestSink& sink, size_t n, DWORD uid, BYTE status, DWORD ms) {
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps: from 0xFFFFFFF0
    // to 0x10 is 32 ms. Each round scans again from n, and ms of 0 returns false without looking.
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(50)) {
        std::vector<PushRecord> pushes = sink.Pushes();
        for (size_t k = n; k < pushes.size(); ++k) {
            std::vector<StatusEntry> list;
            if (pushes[k].code != 9 || !DecodeStatusList(pushes[k].body, &list)) continue;
            for (const StatusEntry& e : list)
                if (e.uid == uid && e.status == status) return true;
        }
    }
    return false;
}

}  // namespace

// A blocked user sees the blocker offline at once and while the block lasts
// (his status changes too), and reaches him through the stand-in no more;
// unblocked, he sees the real status again.
TEST(FilterAndOwnInfo, ABlockedUserSeesTheBlockerOffline) {
    Three t;
    Client a(t.server, A, t.keys[0], t.hServer), b(t.server, B, t.keys[1], t.hServer);
    ASSERT_TRUE(a.Online());
    ASSERT_TRUE(b.Online());
    ASSERT_TRUE(b.m_Sink.WaitStatus(A, STATUS_ONLINE, 10000));
    // Counted before the request, so only pushes that come after it are searched.
    size_t before = b.m_Sink.Pushes().size();
    ASSERT_EQ(0, Ask(a.m_Session, REQ_SET_FILTER, FilterBody(0, 1, B, 1)).Result());
    EXPECT_TRUE(StatusPushAfter(b.m_Sink, before, A, STATUS_OFFLINE, 10000)) << "the block did not take A away";
    // The same bytes are sent during the block and after it, so the differing results come from
    // the block alone.
    std::vector<BYTE> callback;
    packet::Writer w(callback);
    w.u32(A);
    w.u16(7100);
    EXPECT_NE(0, Ask(b.m_Session, REQ_CALLBACK, callback).Result()) << "a blocked user's call-back went through";
    // B already holds an online push for A from the login. Without a fresh count that old one
    // would pass for the unblock.
    before = b.m_Sink.Pushes().size();
    ASSERT_EQ(0, Ask(a.m_Session, REQ_SET_FILTER, FilterBody(0, 1, B, 0)).Result());
    EXPECT_TRUE(StatusPushAfter(b.m_Sink, before, A, STATUS_ONLINE, 10000)) << "the unblock did not bring A back";
    EXPECT_EQ(0, Ask(b.m_Session, REQ_CALLBACK, callback).Result());
}
