/*
 * Answers conference requests by changing a SQLite store and sending pushes to the members
 * concerned. ServeConference takes g_Lock, opens the store, parses the request and runs the code
 * for its kind, which checks the asker's stored state, writes the new one and collects encoded
 * pushes in out. Send delivers them after the lock is released, to those online at that moment.
 * ConferenceLogout and ConferenceSessionLost go the same way when a user's session ends.
 * Membership is kept in the database alone, so it outlasts the sessions.
 */
#include "conferences.h"

#include <sqlite3.h>
#include <sigilon_core.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "client_conn.h"
#include "wire/conference_format.h"
#include "event_log.h"
#include "hub.h"
#include "registration.h"

using namespace conference;

namespace {

// The limit counts stored rows in whatever state, so members who left still take up a place.
const int kMaxStoredMembers = kMaxMembers;
// What one push may hold between the packet's header and its tag.
const size_t kMaxPushContent = packet::kMaxPacket - packet::kHeaderSize - packet::kTagSize;

// A push already encoded for one recipient, so nothing from the store is needed once g_Lock is
// released.
struct SOutPush {
    DWORD uid;
    std::vector<BYTE> content;
};

struct SConf {
    Id id{};
    uint32_t flags = 0, time = 0;
    uint32_t creator = 0;
    std::string description;
    // Insert writes 0 and Close writes 1. Nothing sets it back: ServeConference turns requests for
    // a closed conference away before they reach a handler.
    bool closed = false;
};

class SConfStore {
public:
    // Called under g_Lock ahead of the other store calls; once m_db is set it returns at once.
    bool Open(const std::string& folder) {
        if (m_db) return true;
        std::string path = folder + "\\conferences.db";
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL) != SQLITE_OK) {
            // SQLite usually hands out a handle even when opening fails, and that handle has to be
            // closed. With m_db back at NULL the next request tries again.
            sqlite3_close(m_db);
            m_db = NULL;
            return false;
        }
        // A lock held by another connection to the file is waited for, up to 5000 ms, before a
        // statement fails as busy.
        sqlite3_busy_timeout(m_db, 5000);
        // ord keeps the order in which members were first added, and Members sorts by it.
        // UNIQUE(conf, uid) gives a user one row per conference and is the conflict target that
        // Put needs.
        const char* schema =
            "PRAGMA journal_mode=WAL;"
            "CREATE TABLE IF NOT EXISTS conferences(id BLOB PRIMARY KEY, creator INTEGER NOT NULL,"
            " flags INTEGER NOT NULL, time INTEGER NOT NULL, description BLOB NOT NULL, closed INTEGER NOT NULL);"
            "CREATE TABLE IF NOT EXISTS members(ord INTEGER PRIMARY KEY AUTOINCREMENT, conf BLOB NOT NULL,"
            " uid INTEGER NOT NULL, value INTEGER NOT NULL, nick BLOB NOT NULL, state INTEGER NOT NULL,"
            " UNIQUE(conf, uid));";
        return sqlite3_exec(m_db, schema, NULL, NULL, NULL) == SQLITE_OK;
    }

    bool Find(const Id& id, SConf* out) {
        Stmt st(m_db, "SELECT creator, flags, time, description, closed FROM conferences WHERE id = ?");
        st.IdAt(1, id);
        if (st.Step() != SQLITE_ROW) return false;
        out->id = id;
        out->creator = (uint32_t)st.Int(0);
        out->flags = (uint32_t)st.Int(1);
        out->time = (uint32_t)st.Int(2);
        out->description = st.Bytes(3);
        out->closed = st.Int(4) != 0;
        return true;
    }

    bool Insert(const SConf& c) {
        Stmt st(m_db, "INSERT INTO conferences(id, creator, flags, time, description, closed) VALUES(?,?,?,?,?,0)");
        st.IdAt(1, c.id).IntAt(2, c.creator).IntAt(3, c.flags).IntAt(4, c.time).BytesAt(5, c.description);
        return st.Step() == SQLITE_DONE;
    }

    void Close(const Id& id) {
        Stmt st(m_db, "UPDATE conferences SET closed = 1 WHERE id = ?");
        st.IdAt(1, id);
        st.Step();
    }

    // A query that cannot run gives an empty list, which the handlers take as the asker not being
    // a member.
    std::vector<Member> Members(const Id& id) {
        std::vector<Member> out;
        Stmt st(m_db, "SELECT uid, value, nick, state FROM members WHERE conf = ? ORDER BY ord");
        st.IdAt(1, id);
        while (st.Step() == SQLITE_ROW) {
            Member m;
            m.uid = (uint32_t)st.Int(0);
            m.value = (uint32_t)st.Int(1);
            m.nick = st.Bytes(2);
            m.state = (uint8_t)st.Int(3);
            out.push_back(m);
        }
        return out;
    }

    // Adds the member or sets its state (and nick and value).
    bool Put(const Id& id, const Member& m) {
        // On a conflict the update touches state alone: the row keeps its ord, value and nick. A
        // member stored with nick "a" and invited again with nick "b" stays "a" in later full
        // lists.
        Stmt st(m_db,
                "INSERT INTO members(conf, uid, value, nick, state) VALUES(?,?,?,?,?)"
                " ON CONFLICT(conf, uid) DO UPDATE SET state = excluded.state");
        st.IdAt(1, id).IntAt(2, m.uid).IntAt(3, m.value).BytesAt(4, m.nick).IntAt(5, m.state);
        return st.Step() == SQLITE_DONE;
    }

    // The conferences where uid is joined.
    std::vector<Id> JoinedBy(DWORD uid) {
        std::vector<Id> out;
        // The 1 has to equal MEMBER_JOINED, which ChangeJoined tests again for each id. The ids
        // are gathered first, so this query is finished before the caller changes rows.
        Stmt st(m_db, "SELECT conf FROM members WHERE uid = ? AND state = 1");
        st.IntAt(1, uid);
        while (st.Step() == SQLITE_ROW) {
            std::string b = st.Bytes(0);
            // Id has a fixed size: a longer blob would be copied past its end, a shorter one would
            // leave part of it unset.
            if (b.size() != kIdSize) continue;
            Id id;
            std::copy(b.begin(), b.end(), id.begin());
            out.push_back(id);
        }
        return out;
    }

private:
    // Holds one prepared statement and finalizes it at the end of its scope. When preparing fails,
    // m_st is NULL, the binds do nothing and Step gives SQLITE_ERROR, so callers see a failed
    // write or no row without testing the handle. Bind positions count from 1, column positions
    // from 0.
    class Stmt {
    public:
        Stmt(sqlite3* db, const char* sql) {
            if (!db || sqlite3_prepare_v2(db, sql, -1, &m_st, NULL) != SQLITE_OK) m_st = NULL;
        }
        ~Stmt() { sqlite3_finalize(m_st); }
        Stmt& IdAt(int i, const Id& id) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the buffer need not live until
            // Step.
            if (m_st) sqlite3_bind_blob(m_st, i, id.data(), (int)id.size(), SQLITE_TRANSIENT);
            return *this;
        }
        Stmt& IntAt(int i, sqlite3_int64 v) {
            if (m_st) sqlite3_bind_int64(m_st, i, v);
            return *this;
        }
        Stmt& BytesAt(int i, const std::string& v) {
            // An empty string still has a non-null pointer and binds a blob of length zero, not
            // NULL, as the NOT NULL columns description and nick require.
            if (m_st) sqlite3_bind_blob(m_st, i, v.data(), (int)v.size(), SQLITE_TRANSIENT);
            return *this;
        }
        int Step() { return m_st ? sqlite3_step(m_st) : SQLITE_ERROR; }
        // Valid only while Step's last result was SQLITE_ROW. The 64 bits hold a full unsigned
        // 32-bit uid, which the callers cast back.
        sqlite3_int64 Int(int i) { return sqlite3_column_int64(m_st, i); }
        std::string Bytes(int i) {
            // SQLite gives a null pointer for an empty blob as well as for NULL; both become an
            // empty string. The bytes are copied because the next Step makes the pointer invalid.
            const char* p = static_cast<const char*>(sqlite3_column_blob(m_st, i));
            int n = sqlite3_column_bytes(m_st, i);
            return p && n > 0 ? std::string(p, (size_t)n) : std::string();
        }

    private:
        sqlite3_stmt* m_st = NULL;
    };

    sqlite3* m_db = NULL;
};

std::mutex g_Lock;   // one operation at a time, with its pushes decided under it
SConfStore g_Store;

std::string Hex(const Id& id) {
    // Each sprintf writes two digits and a terminator that the next one overwrites; the extra byte
    // is for the last terminator. A byte 10 gives "0A".
    char out[2 * kIdSize + 1];
    for (size_t i = 0; i < kIdSize; ++i) sprintf(out + 2 * i, "%02X", id[i]);
    return std::string(out, 2 * kIdSize);
}

uint32_t Now() { return (uint32_t)time(NULL); }

void Add(std::vector<SOutPush>& out, DWORD uid, const Push& p) {
    SOutPush o;
    o.uid = uid;
    EncodePush(p, o.content);
    out.push_back(std::move(o));
}

Push MembersPush(const Id& id, const std::vector<Member>& members) {
    Push p;
    p.kind = CONF_PUSH_MEMBERS;
    p.id = id;
    p.time = Now();
    p.members = members;
    return p;
}

// Push 8 with changed to every joined member but except.
void TellJoined(const Id& id, const std::vector<Member>& changed, DWORD except, std::vector<SOutPush>& out) {
    // Reached when an invitation named only members who are joined already: there is no news to
    // send.
    if (changed.empty()) return;
    // Recipients are read from the store as it is now, so callers Put the new state first.
    for (const Member& m : g_Store.Members(id))
        if (m.state == MEMBER_JOINED && m.uid != except) Add(out, m.uid, MembersPush(id, changed));
}

// The pointer goes into list and is lost when that vector grows or ends.
const Member* FindIn(const std::vector<Member>& list, DWORD uid) {
    for (const Member& m : list)
        if (m.uid == uid) return &m;
    return NULL;
}

// uid's entry leaves the joined ones with state; the conference closes
// when that was the last joined member and closeWhenEmpty holds.
void ChangeJoined(const Id& id, DWORD uid, uint8_t state, bool closeWhenEmpty, std::vector<SOutPush>& out) {
    std::vector<Member> members = g_Store.Members(id);
    const Member* was = FindIn(members, uid);
    // Someone not joined has nothing to leave, so a second call for the same user changes and
    // sends nothing.
    if (was == NULL || was->state != MEMBER_JOINED) return;
    Member m = *was;
    m.state = state;
    g_Store.Put(id, m);
    TellJoined(id, {m}, uid, out);
    bool anyJoined = false;
    // members was read before Put and still shows uid as joined, so he is left out by hand. If the
    // one other member is merely invited, anyJoined stays false and the conference can close.
    for (const Member& other : members) anyJoined = anyJoined || (other.uid != uid && other.state == MEMBER_JOINED);
    if (anyJoined || !closeWhenEmpty) return;
    g_Store.Close(id);
    Push closed;
    closed.kind = CONF_PUSH_CLOSED;
    closed.id = id;
    closed.time = Now();
    // Goes to each stored member, uid himself and those invited or gone included.
    for (const Member& other : members) Add(out, other.uid, closed);
    LogEvent("conference %s closed", Hex(id).c_str());
}

void Send(SHub& hub, const std::vector<SOutPush>& pushes) {
    for (const SOutPush& p : pushes) {
        // The shared_ptr keeps the connection object alive while Push writes. A member who is
        // offline misses the push; the full list he gets on joining again makes up for missed
        // member changes.
        std::shared_ptr<SClientConn> to = hub.Online(p.uid);
        if (to) to->Push(packet::CODE_CONFERENCE, p.content);
    }
}

// Tested in Create and Invite, the two places where a nick enters the store.
bool NickWithinForm(const Member& m) { return m.nick.size() <= (size_t)kNickLimit; }

// The members push that a join hands out (every member) fits one packet.
bool MembersFrame(const Id& id, const std::vector<Member>& members) {
    std::vector<BYTE> content;
    EncodePush(MembersPush(id, members), content);
    return content.size() <= kMaxPushContent;
}

// ---- the requests; each gives the reply's status, fills reply and out

uint16_t Create(SHub&, DWORD asker, const Request& r, Reply* reply, std::vector<SOutPush>&) {
    if (r.creator.uid != asker || !NickWithinForm(r.creator)) return kConferenceRefused;
    SConf c;
    sig::random_bytes(c.id.data(), c.id.size());
    c.flags = r.flags;
    c.time = Now();
    c.creator = asker;
    c.description = r.text;
    // The creator starts out joined, whatever state the request gave him; without a joined member
    // nobody could invite.
    Member creator = r.creator;
    creator.state = MEMBER_JOINED;
    if (!g_Store.Insert(c) || !g_Store.Put(c.id, creator)) return kConferenceRefused;
    reply->id = c.id;
    LogEvent("conference %s created by %lu flags %u", Hex(c.id).c_str(), (unsigned long)asker, (unsigned)c.flags);
    return 0;
}

// Goes over the invitees twice: the first pass checks them all and builds the list as it would
// become, the second stores states and makes pushes. One unacceptable invitee thus refuses the
// whole request before anything is stored.
uint16_t Invite(SHub& hub, DWORD asker, const Request& r, const SConf& c, Reply* reply, std::vector<SOutPush>& out) {
    std::vector<Member> members = g_Store.Members(c.id);
    const Member* self = FindIn(members, asker);
    if (self == NULL || self->state != MEMBER_JOINED) return kConferenceRefused;
    // Bit 0 reserves inviting for the creator: flags 3 has it set, flags 2 has not.
    if ((c.flags & 1) && asker != c.creator) return kConferenceRefused;
    // Invitees who are stored already are counted again: 3 stored members and 2 invitees make 5
    // even when both are among the 3.
    if (r.invitees.empty() || members.size() + r.invitees.size() > (size_t)kMaxStoredMembers) return kConferenceRefused;
    // Whatever pushes an invitation makes must fit a packet, now and at
    // every later join: refused here, at its cause, not by dropping
    // somebody's session when the push is written.
    std::vector<Member> after = members;
    for (const Member& m : r.invitees) {
        if (m.uid == asker || !NickWithinForm(m) || !hub.Store().HasUser(m.uid)) return kConferenceRefused;
        // A stored member may be invited again, for instance after leaving, and adds no entry. A
        // uid found in after but not in members was added by this loop, so the request names a new
        // user twice.
        if (FindIn(after, m.uid) != NULL) {
            if (FindIn(members, m.uid) == NULL) return kConferenceRefused;   // named twice
            continue;
        }
        after.push_back(m);
    }
    if (!MembersFrame(c.id, after)) {
        LogEvent("conference %s: invitation of %lu refused: its members push would not fit a packet",
                 Hex(c.id).c_str(), (unsigned long)asker);
        return kConferenceRefused;
    }
    // This pointer and was below go into members, which must not change until the loop is done.
    const Member* creatorEntry = FindIn(members, c.creator);
    std::vector<Member> changed;
    for (Member m : r.invitees) {
        const Member* was = FindIn(members, m.uid);
        // Storing MEMBER_INVITED for a joined member would cut him off from texts until he joined
        // again.
        if (was != NULL && was->state == MEMBER_JOINED) continue;
        bool online = (bool)hub.Online(m.uid);
        // Without an online session no invitation is made or kept for later, but the stored row
        // still lets the user join.
        m.state = online ? MEMBER_INVITED : MEMBER_UNREACHABLE;
        if (!g_Store.Put(c.id, m)) return kConferenceRefused;
        if (online) {
            Push p;
            p.kind = CONF_PUSH_INVITATION;
            p.id = c.id;
            // The conference's creation time, where the other pushes carry the time they were
            // made.
            p.time = c.time;
            p.flags = c.flags;
            if (creatorEntry) p.creator = *creatorEntry;
            p.text = c.description;
            Add(out, m.uid, p);
        }
        LogEvent("conference %s: %lu invites %lu (%s)", Hex(c.id).c_str(), (unsigned long)asker,
                 (unsigned long)m.uid, online ? "invited" : "unreachable");
        changed.push_back(m);
    }
    // With 0 as the exception, the inviter gets the new states along with the other joined
    // members.
    TellJoined(c.id, changed, 0, out);
    reply->value = kInviteReplyValue;
    return 0;
}

// Takes in a stored member who is not joined, be he invited, unreachable or left. A user without a
// row was not invited and is refused.
uint16_t Join(SHub&, DWORD asker, const SConf& c, std::vector<SOutPush>& out) {
    std::vector<Member> members = g_Store.Members(c.id);
    const Member* self = FindIn(members, asker);
    if (self == NULL || self->state == MEMBER_JOINED) return kConferenceRefused;
    Member m = *self;
    m.state = MEMBER_JOINED;
    g_Store.Put(c.id, m);
    TellJoined(c.id, {m}, asker, out);
    // Read again after Put, so the list shows the asker as joined; the others were sent just his
    // entry.
    Add(out, asker, MembersPush(c.id, g_Store.Members(c.id)));
    LogEvent("conference %s: %lu joins", Hex(c.id).c_str(), (unsigned long)asker);
    return 0;
}

uint16_t Text(DWORD asker, const Request& r, const SConf& c, std::vector<SOutPush>& out) {
    std::vector<Member> members = g_Store.Members(c.id);
    const Member* self = FindIn(members, asker);
    if (self == NULL || self->state != MEMBER_JOINED) return kConferenceRefused;
    Push p;
    p.kind = CONF_PUSH_TEXT;
    p.id = c.id;
    p.time = Now();
    p.sender = asker;   // the session's user, whatever the line says
    p.text = r.text;
    // The sender is passed over; he learns the outcome from the reply's status.
    for (const Member& m : members)
        if (m.state == MEMBER_JOINED && m.uid != asker) Add(out, m.uid, p);
    LogEvent("conference %s: text of %lu length %u", Hex(c.id).c_str(), (unsigned long)asker, (unsigned)r.text.size());
    return 0;
}

// What a hostile server would send: pushes whose counts and lengths lie,
// then a reply cut after its status.
void Hostile(DWORD asker, std::vector<BYTE>& replyOut, std::vector<SOutPush>& out) {
    // Builds the start these pushes share: the kind byte, an id filled with 0xA5 and four zero
    // bytes.
    auto head = [](uint8_t kind) {
        std::vector<BYTE> v{kind};
        v.resize(1 + kIdSize, 0xA5);
        for (int i = 0; i < 4; ++i) v.push_back(0);
        return v;
    };
    // Lowest byte first: 100000 is 0x000186A0 and goes out as A0 86 01 00.
    auto u32 = [](std::vector<BYTE>& v, uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back((BYTE)(x >> (8 * i)));
    };
    std::vector<BYTE> negative = head(CONF_PUSH_MEMBERS), oversized = head(CONF_PUSH_MEMBERS);
    std::vector<BYTE> unheld = head(CONF_PUSH_MEMBERS), cutLine = head(CONF_PUSH_TEXT), unknown = head(12);
    // The claimed counts are -1 when read as signed, 100000 and 50. The first two pushes end right
    // after the count, the third has only 14 bytes behind it.
    u32(negative, 0xFFFFFFFF);
    u32(oversized, 100000);
    u32(unheld, 50);
    unheld.resize(unheld.size() + 14, 0);
    // The line claims 0x7FFFFFFF bytes, which is 2147483647, and holds 8.
    u32(cutLine, 0);
    u32(cutLine, asker);
    u32(cutLine, 0x7FFFFFFF);
    cutLine.resize(cutLine.size() + 8, 'x');
    for (std::vector<BYTE>* p : {&negative, &oversized, &unheld, &cutLine, &unknown}) out.push_back(SOutPush{asker, *p});
    replyOut = {0, 0};
}

}  // namespace

void ServeConference(SHub& hub, SClientConn& asker, const BYTE* body, size_t n, std::vector<BYTE>& replyOut) {
    Reply reply;
    std::vector<SOutPush> out;
    Request r;
    // Returns before the store is opened, so with this switch on no conference changes.
    if (hub.Options().faults & FAULT_HOSTILE_CONFERENCES) {
        Hostile(asker.Uid(), replyOut, out);
        LogEvent("conference request of %lu: hostile answer (switch)", (unsigned long)asker.Uid());
        Send(hub, out);
        return;
    }
    {
        // Held from reading the members to deciding the pushes. When the last two members leave at
        // once, the second then sees the first one gone and closes the conference.
        std::lock_guard<std::mutex> g(g_Lock);
        if (!g_Store.Open(hub.Options().data)) {
            reply.status = kConferenceRefused;
        } else if (!ParseRequest(body, n, &r)) {
            reply.status = kConferenceRefused;
            LogEvent("conference request of %lu: a bad body", (unsigned long)asker.Uid());
        } else if (r.kind == CONF_CREATE) {
            reply.status = Create(hub, asker.Uid(), r, &reply, out);
        } else {
            SConf c;
            if (!g_Store.Find(r.id, &c)) {
                reply.status = kConferenceRefused;
            } else if (c.closed) {
                // Inviting, joining and texting get the status that tells the client the
                // conference is closed; leaving gets the plain refusal.
                reply.status = r.kind == CONF_LEAVE ? kConferenceRefused : CONF_STATUS_CLOSED;
            } else if (r.kind == CONF_INVITE) {
                reply.status = Invite(hub, asker.Uid(), r, c, &reply, out);
            } else if (r.kind == CONF_JOIN) {
                reply.status = Join(hub, asker.Uid(), c, out);
            } else if (r.kind == CONF_LEAVE) {
                std::vector<Member> members = g_Store.Members(c.id);
                const Member* self = FindIn(members, asker.Uid());
                if (self == NULL || self->state != MEMBER_JOINED) {
                    reply.status = kConferenceRefused;
                } else {
                    ChangeJoined(c.id, asker.Uid(), MEMBER_LEFT, true, out);
                    LogEvent("conference %s: %lu leaves", Hex(c.id).c_str(), (unsigned long)asker.Uid());
                }
            } else {
                // A kind not matched above is handled as a text.
                reply.status = Text(asker.Uid(), r, c, out);
            }
        }
        if (reply.status != 0)
            LogEvent("conference request of %lu kind %u: refused %u", (unsigned long)asker.Uid(), (unsigned)r.kind,
                     (unsigned)reply.status);
    }
    reply.kind = r.kind;
    EncodeReply(reply, replyOut);
    // The lock is released by now, so a slow write to one client does not hold up other conference
    // requests. The pushes are handed over before the caller gets replyOut back.
    Send(hub, out);
}

// ids holds count ids of 16 bytes each. In a listed conference the user becomes unreachable and it
// stays open even with nobody joined; in an unlisted one he has left, and it closes if he was the
// last. Joined in two with one listed, he can join that one again later, while the other may be
// closed.
void ConferenceLogout(SHub& hub, DWORD uid, const BYTE* ids, size_t count) {
    std::vector<SOutPush> out;
    {
        std::lock_guard<std::mutex> g(g_Lock);
        if (!g_Store.Open(hub.Options().data)) return;
        for (const Id& id : g_Store.JoinedBy(uid)) {
            bool listed = false;
            for (size_t i = 0; i < count && !listed; ++i) listed = std::equal(id.begin(), id.end(), ids + 16 * i);
            ChangeJoined(id, uid, listed ? MEMBER_UNREACHABLE : MEMBER_LEFT, !listed, out);
        }
    }
    Send(hub, out);
}

void ConferenceSessionLost(SHub& hub, DWORD uid) {
    std::vector<SOutPush> out;
    {
        std::lock_guard<std::mutex> g(g_Lock);
        if (!g_Store.Open(hub.Options().data)) return;
        // closeWhenEmpty is false, so a broken connection of the last joined member does not end
        // the conference, and Join accepts him again from MEMBER_UNREACHABLE.
        for (const Id& id : g_Store.JoinedBy(uid)) ChangeJoined(id, uid, MEMBER_UNREACHABLE, false, out);
    }
    LogEvent("conferences of %lu: unreachable", (unsigned long)uid);
    Send(hub, out);
}
