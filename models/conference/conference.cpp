/*
 * Holds one conference's record, builds its requests to the server, keeps it in conf.sdb and reads
 * the server's replies and pushes. A request is written into a memory file that is reused from one
 * to the next; Submit detaches the bytes into a request object, which sends them through a server
 * session. What comes back is parsed as a reply for an outgoing request and as a push for an
 * incoming one. Saving appends a record to the store; restoring lists the distinct ids, loads each
 * conference, hands it to a callback and then deletes the store.
 */
#include "conference/conference.h"

#include <net_exception.h>
#include <net_stream.h>
#include <quarry_paths.h>
#include <quarry_sdb.h>
#include <quarry_stores.h>
#include <stream_codec.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "wire/conf_store_format.h"
#include "manager/incoming_factory.h"
#include "session/server_session.h"
#include "transaction/server_request.h"
#include "transaction/transaction_env.h"

namespace {

// More than any number of windows would ever store; a larger file is read
// only this far.
const ULONGLONG kMaxStoreBytes = 8u << 20;

// The stored form of an id: part i goes to offset 4 * i, so m_dw[2] fills bytes 8 to 11. IdOf is
// the inverse, and both must keep the same order for Load to find a record.
conference::Id IdBytes(const CONF_ID& id) {
    conference::Id out;
    for (int i = 0; i < 4; ++i) tether::store_u32(out.data() + 4 * i, id.m_dw[i]);
    return out;
}

CONF_ID IdOf(const conference::Id& bytes) {
    const uint8_t* p = bytes.data();
    return CONF_ID(tether::load_u32(p), tether::load_u32(p + 4), tether::load_u32(p + 8), tether::load_u32(p + 12));
}

// The nick is copied by its length, without looking for a terminator. MemberOf does the same the
// other way.
SConferenceItem ItemOf(const conference::Member& m) {
    SConferenceItem item;
    item.m_dwUID = m.uid;
    item.m_dwValue = m.value;
    item.m_strNick = CString(m.nick.data(), (int)m.nick.size());
    item.m_bState = m.state;
    return item;
}

conference::Member MemberOf(const SConferenceItem& item) {
    conference::Member m;
    m.uid = item.m_dwUID;
    m.value = item.m_dwValue;
    m.nick.assign((LPCSTR)item.m_strNick, (size_t)item.m_strNick.GetLength());
    m.state = item.m_bState;
    return m;
}

// The environment's session goes before the static one. May return NULL, which Start turns into a
// failed request.
SServerSession* ProgramSession() {
    SServerSession* s = GetTransactionEnv().session;
    return s != NULL ? s : SServerRequest::s_pSession;
}

// The bytes of an open store, at most kMaxStoreBytes of them.
bool ReadStore(CFile& file, std::vector<uint8_t>& out) {
    try {
        ULONGLONG length = file.GetLength();
        if (length > kMaxStoreBytes) length = kMaxStoreBytes;
        out.resize((size_t)length);
        file.SeekToBegin();
        UINT got = length ? file.Read(out.data(), (UINT)length) : 0;
        // Cut to what was really read, so a short read leaves no zero bytes at the end for
        // WalkStore to take as data.
        out.resize(got);
        return true;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
}

}  // namespace

// ---- the record

SConference::SConference(DWORD a, DWORD b, DWORD c, DWORD d)
    : m_Id(a, b, c, d), m_Time(0), m_Flags(0), m_Members(10), m_pSession(NULL), m_RequestBuffer(1024) {}

// A conference the active user is about to create. It has no server id yet: the reply to
// BuildCreate brings one, into the request object.
SConference::SConference(DWORD flags, const CString& description)
    : m_Time(0), m_Flags(flags), m_strDescription(description), m_Members(10), m_pSession(NULL),
      m_RequestBuffer(1024) {
    m_Creator.m_dwUID = SDB::GetActiveUser();
    // Must come before the next line, which copies the nick it finds.
    TakeOwnNick();
    m_Creator.m_strNick = m_strOwnNick;
}

SConference::SConference(const SConferenceItem& creator, DWORD flags, DWORD time, const CString& description,
                         const CONF_ID& id)
    : m_Id(id), m_Time(time), m_Flags(flags), m_Creator(creator), m_strDescription(description), m_Members(10),
      m_pSession(NULL), m_RequestBuffer(1024) {
    TakeOwnNick();
}

SConference::~SConference() {
    // The writer points at m_RequestBuffer, so it goes while the buffer still exists.
    m_pRequestWriter.reset();
    m_Members.RemoveAll();
}

// When the user's own info cannot be read, the nick stays as it was, which is empty during
// construction.
void SConference::TakeOwnNick() {
    UserInfo self;
    if (SDBSelfInfo().GetSelfInfo(self) != 0) return;
    m_strOwnNick = SDB::ExtractFromNick(self.m_strNick, 0);
}

// Starts a body with its kind byte and leaves the writer open for the caller to append fields. The
// order of the fields is the wire format. Submit must follow to take the bytes.
void SConference::BeginRequest(BYTE kind) {
    // The old writer is dropped before its buffer is emptied.
    m_pRequestWriter.reset();
    m_RequestBuffer.SetLength(0);
    m_RequestBuffer.SeekToBegin();
    m_pRequestWriter.reset(new SStream(&m_RequestBuffer, 0));
    *m_pRequestWriter << kind;
}

SConferenceRequest* SConference::BuildCreate(HWND owner) {
    BeginRequest(conference::CONF_CREATE);
    m_Creator.Send(*m_pRequestWriter);
    *m_pRequestWriter << m_Flags << m_strDescription;
    return Submit(owner, conference::CONF_CREATE);
}

// The id, the number of invited members, then the members themselves; an empty list sends a count
// of 0.
SConferenceRequest* SConference::BuildInvite(HWND owner, const SConferenceItemList& list) {
    BeginRequest(conference::CONF_INVITE);
    m_Id.Send(*m_pRequestWriter);
    *m_pRequestWriter << (int)list.GetCount();
    for (POSITION pos = list.GetHeadPosition(); pos != NULL;) list.GetNext(pos).Send(*m_pRequestWriter);
    return Submit(owner, conference::CONF_INVITE);
}

SConferenceRequest* SConference::BuildJoin(HWND owner) {
    BeginRequest(conference::CONF_JOIN);
    m_Id.Send(*m_pRequestWriter);
    return Submit(owner, conference::CONF_JOIN);
}

SConferenceRequest* SConference::BuildLeave(HWND owner) {
    BeginRequest(conference::CONF_LEAVE);
    m_Id.Send(*m_pRequestWriter);
    return Submit(owner, conference::CONF_LEAVE);
}

SConferenceRequest* SConference::BuildText(HWND owner, const CString& text) {
    BeginRequest(conference::CONF_TEXT);
    m_Id.Send(*m_pRequestWriter);
    *m_pRequestWriter << text;
    return Submit(owner, conference::CONF_TEXT);
}

// Turns the finished body into a request and starts it. The buffer is empty afterwards and ready
// for the next BeginRequest.
SConferenceRequest* SConference::Submit(HWND owner, BYTE kind) {
    // Read before Detach, which resets the file's length to 0.
    DWORD size = (DWORD)m_RequestBuffer.GetLength();
    BYTE* buffer = m_RequestBuffer.Detach();
    // The request owns the body from here, whatever becomes of it.
    SConferenceRequest* request = new SConferenceRequest(owner, size, buffer, kind);
    // NULL is allowed here: Start then looks for the program's session.
    request->m_pSession = m_pSession;
    m_pRequestWriter.reset();
    // A hook takes the place of Start, so it decides whether and when the request is sent.
    if (m_StartHook) m_StartHook(request);
    else request->Start();
    return request;
}

// The result points into m_Members, so a change through it changes the list; it is valid only
// while that member stays there.
SConferenceItem* SConference::FindMember(DWORD uid) {
    for (POSITION pos = m_Members.GetHeadPosition(); pos != NULL;) {
        SConferenceItem& item = m_Members.GetNext(pos);
        if (item.m_dwUID == uid) return &item;
    }
    return NULL;
}

// TRUE when the member was known already, FALSE when it was added. For a known one only the state
// is taken over; its nick and value stay.
BOOL SConference::ApplyMember(const SConferenceItem& item) {
    SConferenceItem* known = FindMember(item.m_dwUID);
    if (known == NULL) {
        m_Members.AddTail(item);
        return FALSE;
    }
    known->m_bState = item.m_bState;
    return TRUE;
}

// An unknown uid is ignored; no member is added.
void SConference::SetMemberNick(DWORD uid, const CString& nick) {
    SConferenceItem* item = FindMember(uid);
    if (item != NULL) item->m_strNick = nick;
}

// ---- conf.sdb

BOOL GetConferenceStorePath(CString& path) {
    CString folder;
    if (GetVTXPath(folder, VTX_PATH_ACCOUNT) != 0 || folder.IsEmpty()) return FALSE;
    path = folder + "\\conf.sdb";
    return TRUE;
}

// Mode 1 opens the store, creating it if needed; mode 2 deletes it without using file, and a store
// that is not there counts as deleted. Other modes fail.
BOOL OpenConferenceStore(CFile& file, BYTE mode) {
    CString path;
    if (!GetConferenceStorePath(path)) return FALSE;
    if (mode == 2) return ::DeleteFileA(path) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
    if (mode != 1) return FALSE;
    // Without modeNoTruncate, modeCreate would empty a store that has records. Others may read
    // meanwhile but not write.
    return file.Open(path, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite | CFile::shareDenyWrite);
}

// Appends a record even if one with the same id is there already; the listing drops the
// duplicates. FALSE when the store cannot be opened, read or written.
BOOL SConference::SaveToStore() {
    CFile file;
    if (!OpenConferenceStore(file, 1)) return FALSE;
    conference::StoredConference c;
    c.id = IdBytes(m_Id);
    c.flags = m_Flags;
    c.time = m_Time;
    c.creator = MemberOf(m_Creator);
    for (POSITION pos = m_Members.GetHeadPosition(); pos != NULL;) c.members.push_back(MemberOf(m_Members.GetNext(pos)));
    c.description.assign((LPCSTR)m_strDescription, (size_t)m_strDescription.GetLength());
    std::vector<uint8_t> record;
    conference::EncodeStoredConference(c, record);
    BOOL ok = FALSE;
    std::vector<uint8_t> bytes;
    if (ReadStore(file, bytes)) {
        // After the last whole record: a record cut by a crash is written over.
        size_t end = 0;
        // With records of 100 and 80 bytes, end becomes 180: a 200-byte file is cut there and the
        // new record starts at 180. With no whole record end stays 0.
        for (const conference::StoreRecord& r : conference::WalkStore(bytes.data(), bytes.size()))
            end = r.offset + r.length;
        try {
            file.SetLength(end);
            file.Seek((LONGLONG)end, CFile::begin);
            file.Write(record.data(), (UINT)record.size());
            file.Flush();
            ok = TRUE;
        } catch (CException* e) {
            e->Delete();
        }
    }
    file.Close();
    return ok;
}

// TRUE says only that the store could be opened. If it cannot be read, or the record is not found
// or does not decode, the fields stay as they were.
BOOL SConference::Load() {
    CFile file;
    if (!OpenConferenceStore(file, 1)) return FALSE;
    std::vector<uint8_t> bytes;
    bool read = ReadStore(file, bytes);
    file.Close();
    if (!read) return TRUE;
    const conference::Id want = IdBytes(m_Id);
    for (const conference::StoreRecord& r : conference::WalkStore(bytes.data(), bytes.size())) {
        conference::StoredConference c;
        // A record begins with its id, so others are passed over without decoding them.
        if (!std::equal(want.begin(), want.end(), bytes.begin() + r.offset)) continue;
        if (!conference::DecodeStoredConference(bytes.data() + r.offset, r.length, &c)) break;
        m_Flags = c.flags;
        m_Time = c.time;
        m_Creator = ItemOf(c.creator);
        // Members are added to those already in the list: loading twice into one object would
        // double them.
        for (const conference::Member& m : c.members) m_Members.AddTail(ItemOf(m));
        m_strDescription = CString(c.description.data(), (int)c.description.size());
        break;
    }
    return TRUE;
}

// Adds the stored ids to out in file order. damaged may be NULL; it becomes TRUE when bytes follow
// the last whole record, for instance when that ends at 180 in a 200-byte file.
void ListStoredConferences(SConferenceIdList& out, BOOL* damaged) {
    if (damaged != NULL) *damaged = FALSE;
    CFile file;
    if (!OpenConferenceStore(file, 1)) return;
    std::vector<uint8_t> bytes;
    bool read = ReadStore(file, bytes);
    file.Close();
    int listed = 0;
    if (read) {
        size_t end = 0;
        const std::vector<conference::StoreRecord> records = conference::WalkStore(bytes.data(), bytes.size());
        if (!records.empty()) end = records.back().offset + records.back().length;
        if (damaged != NULL) *damaged = end != bytes.size();
        for (const conference::StoreRecord& r : records) {
            conference::Id bytesOfId;
            std::copy(bytes.begin() + r.offset, bytes.begin() + r.offset + conference::kIdSize, bytesOfId.begin());
            CONF_ID id = IdOf(bytesOfId);
            // A conference closed offline twice is one window to restore.
            BOOL seen = FALSE;
            // The search covers all of out, so an id the caller had put there before is not added
            // again either.
            for (POSITION pos = out.GetHeadPosition(); pos != NULL && !seen;) seen = out.GetNext(pos) == id;
            if (!seen) {
                out.AddTail(id);
                ++listed;
            }
        }
    }
    // Opening with mode 1 creates a missing store, so an empty one does not stay behind. The file
    // has to be closed by now, as its share mode does not allow deletion.
    if (listed == 0) OpenConferenceStore(file, 2);
}

// Returns how many conferences were handed to open.
int RestoreStoredConferences(const std::function<void(SConference*)>& open, BOOL* damaged) {
    if (damaged != NULL) *damaged = FALSE;
    if (!open) return 0;   // no windows to take them: they stay stored
    SConferenceIdList ids(10);
    ListStoredConferences(ids, damaged);
    int handed = 0;
    for (POSITION pos = ids.GetHeadPosition(); pos != NULL;) {
        const CONF_ID& id = ids.GetNext(pos);
        // Only the id is known at this point; Load fills in the rest from the store.
        SConference* c = new (std::nothrow) SConference(id.m_dw[0], id.m_dw[1], id.m_dw[2], id.m_dw[3]);
        if (c == NULL) continue;
        c->Load();
        // The callback takes the object over; it is neither kept nor deleted here.
        open(c);
        ++handed;
    }
    // Deleted only after the loop, because each Load reads the file again. When none was handed
    // over, nothing is deleted here.
    if (handed > 0) {
        CFile none;
        OpenConferenceStore(none, 2);
    }
    return handed;
}

// ---- the request

SConferenceRequest::SConferenceRequest(HWND owner, DWORD size, BYTE* buffer, BYTE kind)
    : SEventRequest(owner), m_RequestSize(buffer != NULL ? size : 0), m_pRequestBuffer(buffer), m_Kind(kind),
      m_PushFlags(0), m_ReplyValue(0), m_Items(10), m_pSession(NULL) {
    // Marks a request that goes out through the session's queue; the constructor for incoming ones
    // leaves the flag alone.
    m_bQueued = TRUE;
    m_pWriter = Writer;
    m_pReader = Reader;
}

SConferenceRequest::SConferenceRequest(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid,
                                       HWND owner)
    : SEventRequest(channel, sendKey, receiveKey, uid, owner, 0), m_RequestSize(0), m_pRequestBuffer(NULL),
      m_Kind(0), m_PushFlags(0), m_ReplyValue(0), m_Items(10), m_pSession(NULL) {
    m_pWriter = Writer;
    m_pReader = Reader;
}

// The body was detached from a CMemFile, which allocates with malloc, so it is released with free
// and not delete[].
SConferenceRequest::~SConferenceRequest() { free(m_pRequestBuffer); }

void SConferenceRequest::Start() {
    SServerSession* session = m_pSession != NULL ? m_pSession : ProgramSession();
    if (session == NULL) {
        m_Status = TX_UNREACHABLE;
        // No session will ever complete this request, so the owner is told here.
        Notify();
        return;
    }
    session->SendRequest(this, kQueueTimeout);   // notifies itself when nothing was queued
}

void SConferenceRequest::Writer(CFile* file, void* self, WORD*) {
    SConferenceRequest* r = static_cast<SConferenceRequest*>(self);
    SStream s(file, 2);
    if (r->m_RequestSize != 0) s.Write(r->m_pRequestBuffer, r->m_RequestSize, (DWORD)-1, 0);
}

// Copies the body out of the packet and passes it on by direction. A read error fails the request
// with TX_UNREACHABLE.
BOOL SConferenceRequest::Reader(CFile* file, void* self) {
    SConferenceRequest* r = static_cast<SConferenceRequest*>(self);
    std::vector<BYTE> body;
    try {
        ULONGLONG length = file->GetLength() - file->GetPosition();
        if (length > 0x10000) length = 0x10000;   // a packet holds no more
        body.resize((size_t)length);
        // The second resize keeps only the bytes that were read.
        body.resize(length ? file->Read(body.data(), (UINT)length) : 0);
    } catch (CException* e) {
        e->Delete();
        r->m_Status = TX_UNREACHABLE;
        return FALSE;
    }
    if (r->m_bOutgoing) return r->ReadReply(body.data(), (DWORD)body.size());
    r->ReadPush(body.data(), (DWORD)body.size());
    // Not the result of ReadPush: a push of unknown kind is refused, yet its packet was read
    // properly, so the answer is TRUE.
    return r->m_Status != TX_UNREACHABLE;
}

// FALSE only for a body that does not parse. A status from the server or a wrong kind is a reply
// that was read, so it gives TRUE and shows in m_Status.
BOOL SConferenceRequest::ReadReply(const BYTE* body, DWORD length) {
    conference::Reply reply;
    if (conference::ParseReply(body, length, &reply) != conference::PARSE_OK) {
        m_Status = TX_UNREACHABLE;
        return FALSE;
    }
    m_Result = reply.status;
    // Checked before the kind, so an error counts whatever kind the reply names.
    if (reply.status != 0) {
        m_Status = reply.status;
        return TRUE;
    }
    // A reply that answers another kind than was asked is no answer to this one.
    if (reply.kind != m_Kind) {
        m_Status = TX_REFUSED;
        return TRUE;
    }
    // Create brings the new conference's id and invite a value; for other kinds the status is the
    // whole answer.
    if (reply.kind == conference::CONF_CREATE) m_Id = IdOf(reply.id);
    if (reply.kind == conference::CONF_INVITE) m_ReplyValue = reply.value;
    return TRUE;
}

BOOL SConferenceRequest::ReadPush(const BYTE* body, DWORD length) {
    conference::Push push;
    int parsed = conference::ParsePush(body, length, &push);
    // Cleared before the outcome is looked at, so a push that fails leaves no members from an
    // earlier one.
    m_Items.RemoveAll();
    if (parsed == conference::PARSE_BROKEN) {
        m_Status = TX_UNREACHABLE;
        return FALSE;
    }
    // Filled in for an unknown kind too, so a refused push still tells its kind, conference and
    // time.
    m_Kind = push.kind;
    m_Id = IdOf(push.id);
    m_Time = push.time;
    if (parsed == conference::PARSE_UNKNOWN_KIND) {
        m_Status = TX_REFUSED;
        return FALSE;
    }
    switch (push.kind) {
    case conference::CONF_PUSH_TEXT:
        m_Uid = push.sender;
        m_strText = CString(push.text.data(), (int)push.text.size());
        break;
    case conference::CONF_PUSH_INVITATION:
        m_PushFlags = push.flags;
        m_Item = ItemOf(push.creator);
        m_strText = CString(push.text.data(), (int)push.text.size());
        // The creator stands as the sender of an invitation.
        m_Uid = push.creator.uid;
        break;
    case conference::CONF_PUSH_MEMBERS:
        for (const conference::Member& m : push.members) m_Items.AddTail(ItemOf(m));
        break;
    default:
        break;
    }
    m_Status = TX_OK;
    return TRUE;
}

// ---- the factory's builder

namespace {

// Read at once: the push's body lives only during the call. One that fails
// to read still completes, with its status, and is dropped by the manager.
STransaction* BuildConferencePush(const SIncomingArrival& a) {
    if (a.channel != NULL) return NULL;   // the server's alone
    // A push has no peer channel and no keys of its own, hence the three NULLs.
    SConferenceRequest* t = new (std::nothrow) SConferenceRequest(NULL, NULL, NULL, a.uid, a.owner);
    if (t == NULL) return NULL;
    // A missing body is passed with length 0, whatever a.length says, so the parser is not told to
    // read behind a null pointer.
    t->ReadPush(a.body, a.body != NULL ? a.length : 0);
    return t;
}

}  // namespace

bool RegisterConferenceBuilder(SIncomingFactory& factory) {
    return factory.SetBuilder(REQ_CONFERENCE, BuildConferencePush) != FALSE;
}
