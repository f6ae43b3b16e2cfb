#include "core_requests.h"

#include <afx.h>
#include <afxfile.h>
#include <quarry_records.h>
#include <tether.h>

#include <string.h>

#include <memory>
#include <string>

#include "client_conn.h"
#include "event_log.h"
#include "hub.h"
#include "wire/packet_format.h"
#include "relay_tokens.h"
#include "registration.h"
#include "request_results.h"
#include "transaction/request_codes.h"
#include "wire/request_bodies.h"

using packet::Reader;
using packet::Writer;

namespace {

const DWORD kFirstUserUid = 10000;
const BYTE kRemoveSubOperation = 0;
const DWORD kRelayServices = 0x3E;   // the server flags 0x002..0x020 a status reply may offer

bool IsPeer(DWORD asker, DWORD peer) { return peer >= kFirstUserUid && peer != asker; }

bool SingleBit(DWORD v) { return v && !(v & (v - 1)); }

// 14 sub-operation 0: u8 sub-operation, u8 count, count x u32 UID.
bool RemoveFromList(SHub& hub, SClientConn& asker, const BYTE* body, size_t n, Writer& w) {
    if (n < 1 || body[0] != kRemoveSubOperation) return false;
    size_t count = n >= 2 ? body[1] : 0;
    if (n < 2 || n != 2 + 4 * count) {
        LogEvent("remove %lu: a body of %u bytes", (unsigned long)asker.Uid(), (unsigned)n);
        w.u16(RESULT_BAD_REQUEST);
        return true;
    }
    Reader r(body + 2, n - 2);
    unsigned removed = 0;
    std::vector<BYTE> offline;
    for (size_t i = 0; i < count; ++i) {
        uint32_t uid = 0;
        r.u32(&uid);
        bool wasMutual = hub.Mutual(asker.Uid(), uid);
        if (!hub.Store().RemoveContact(asker.Uid(), uid)) continue;
        ++removed;
        // The removed user hears no more of the asker: the last it hears is "offline".
        std::shared_ptr<SClientConn> gone = wasMutual ? hub.Online(uid) : std::shared_ptr<SClientConn>();
        if (!gone) continue;
        if (offline.empty()) {
            Writer o(offline);
            o.u16(1);
            asker.WriteRecord(offline, 2);
        }
        gone->Push(packet::CODE_PUSH_STATUS, offline);
    }
    LogEvent("remove %lu: %u of %u", (unsigned long)asker.Uid(), removed, (unsigned)count);
    w.u16(RESULT_OK);
    return true;
}

void PutRecord(std::vector<BYTE>& out, const UserInfo& info) {
    CMemFile file(256);
    SStream s(&file, 0);
    info.Send(s);
    const BYTE* p = file.GetBuffer();
    out.insert(out.end(), p, p + (size_t)file.GetLength());
}

void PutText(std::vector<BYTE>& out, const CString& text) {
    CMemFile file(64);
    SStream s(&file, 0);
    s << text;
    const BYTE* p = file.GetBuffer();
    out.insert(out.end(), p, p + (size_t)file.GetLength());
}

// 14 sub-operation 1: u8 1, u32 asked UID -> u32 key length (0: no such
// user), the key, u16 result, the user's record, u16 result, his status.
// The asked user goes into the asker's list; when both list each other and
// he is online, each hears the other's status.
bool Lookup(SHub& hub, SClientConn& asker, const BYTE* body, size_t n, Writer& w, std::vector<BYTE>& reply) {
    if (n < 1 || body[0] != core_requests::kLookupSubOperation) return false;
    uint32_t asked = 0;
    Reader r(body + 1, n - 1);
    if (n != 5 || !r.u32(&asked)) {
        LogEvent("lookup %lu: a body of %u bytes", (unsigned long)asker.Uid(), (unsigned)n);
        w.u32(0);
        return true;
    }
    std::vector<BYTE> key;
    if (asked < kFirstUserUid || asked == asker.Uid() || !hub.Store().HasUser(asked) ||
        !hub.Store().UserKey(asked, key) || key.empty() || key.size() > core_requests::kMaxLookupKey) {
        LogEvent("lookup %lu asked %lu: unknown", (unsigned long)asker.Uid(), (unsigned long)asked);
        w.u32(0);
        return true;
    }
    w.u32((uint32_t)key.size());
    w.bytes(key.data(), key.size());
    if (hub.HidesFrom(asked, asker.Uid())) {
        LogEvent("lookup %lu asked %lu: refused", (unsigned long)asker.Uid(), (unsigned long)asked);
        w.u16(RESULT_BLOCKED);
        return true;
    }
    hub.Store().AddContact(asker.Uid(), asked);
    w.u16(RESULT_OK);
    PutRecord(reply, RecordOf(hub, asked));
    Writer tail(reply);
    tail.u16(RESULT_OK);
    std::shared_ptr<SClientConn> peer = hub.Mutual(asker.Uid(), asked) ? hub.Online(asked) : nullptr;
    if (peer) {
        peer->WriteRecord(reply, peer->Status());
        std::vector<BYTE> mine;
        Writer m(mine);
        m.u16(1);
        if (hub.HidesFrom(asker.Uid(), asked)) SHub::WriteOfflineRecord(mine, asker.Uid());
        else asker.WriteRecord(mine, asker.Status());
        peer->Push(packet::CODE_PUSH_STATUS, mine);
    } else {
        SHub::WriteOfflineRecord(reply, asked);
    }
    LogEvent("lookup %lu asked %lu: added%s", (unsigned long)asker.Uid(), (unsigned long)asked,
             peer ? " online" : "");
    return true;
}

// 36: u32 flags, u32 1, u32 uid, u8 block -> u16 result; with flags bit 8
// the user's first name, last name, nick and e-mail follow.
void SetFilter(SHub& hub, SClientConn& asker, const BYTE* body, size_t n, std::vector<BYTE>& reply) {
    Writer w(reply);
    uint32_t flags = 0, one = 0, uid = 0;
    uint8_t block = 0;
    Reader r(body, n);
    if (n != 13 || !r.u32(&flags) || !r.u32(&one) || !r.u32(&uid) || !r.u8(&block) || one != 1 || block > 1) {
        LogEvent("filter %lu: a body of %u bytes", (unsigned long)asker.Uid(), (unsigned)n);
        w.u16(RESULT_MALFORMED);
        return;
    }
    if (uid != 0 && (uid < kFirstUserUid || uid == asker.Uid() || !hub.Store().HasUser(uid))) {
        LogEvent("filter %lu uid %lu: unknown", (unsigned long)asker.Uid(), (unsigned long)uid);
        w.u16(RESULT_UNKNOWN_USER);
        return;
    }
    UserInfo info = uid != 0 ? RecordOf(hub, uid) : UserInfo();
    bool done;
    if (block) {
        SIgnoreRow row = {uid, (LPCSTR)info.m_strNick, (LPCSTR)info.m_strFirst, (LPCSTR)info.m_strLast,
                          (LPCSTR)info.m_strEMail};
        done = hub.Store().AddIgnore(asker.Uid(), row);
    } else {
        hub.Store().RemoveIgnore(asker.Uid(), uid);
        done = true;
    }
    LogEvent("filter %lu uid %lu flags %lu block %u", (unsigned long)asker.Uid(), (unsigned long)uid,
             (unsigned long)flags, (unsigned)block);
    // A blocked user who sees the asker now sees him offline; an unblocked one his real status.
    std::shared_ptr<SClientConn> viewer = done && uid != 0 && hub.Mutual(asker.Uid(), uid) ? hub.Online(uid) : nullptr;
    if (viewer) {
        std::vector<BYTE> push;
        Writer p(push);
        p.u16(1);
        if (hub.HidesFrom(asker.Uid(), uid)) SHub::WriteOfflineRecord(push, asker.Uid());
        else asker.WriteRecord(push, asker.Status());
        viewer->Push(packet::CODE_PUSH_STATUS, push);
    }
    w.u16(done ? RESULT_OK : RESULT_MALFORMED);
    if (done && (flags & core_requests::kFilterWithTexts)) {
        PutText(reply, info.m_strFirst);
        PutText(reply, info.m_strLast);
        PutText(reply, info.m_strNick);
        PutText(reply, info.m_strEMail);
    }
}

// 16: the user's own record -> u16 result; it replaces the stored one.
void UpdateOwnInfo(SHub& hub, SClientConn& asker, const BYTE* body, size_t n, std::vector<BYTE>& reply) {
    Writer w(reply);
    UserInfo info;
    bool read = false;
    try {
        CMemFile file(const_cast<BYTE*>(body), (UINT)n, 0);
        SStream s(&file, 1);
        s.SetTextLimit(core_requests::kMaxUserDetailsText);
        info.Receive(s);
        read = file.GetPosition() == file.GetLength();
    } catch (NetException&) {
    } catch (CException* e) {
        e->Delete();
    }
    if (!read || info.m_dwUID != asker.Uid()) {
        LogEvent("own-info %lu: a body of %u bytes", (unsigned long)asker.Uid(), (unsigned)n);
        w.u16(RESULT_MALFORMED);
        return;
    }
    std::vector<BYTE> record;
    PutRecord(record, info);
    bool ok = hub.Store().SetRecord(asker.Uid(), record);
    LogEvent("own-info %lu", (unsigned long)asker.Uid());
    w.u16(ok ? RESULT_OK : RESULT_MALFORMED);
}

// 17: u32 asked UID -> u16 result, then the user's record.
void UserDetails(SHub& hub, SClientConn& asker, const BYTE* body, size_t n, std::vector<BYTE>& reply) {
    Writer w(reply);
    uint32_t asked = 0;
    Reader r(body, n);
    if (n != 4 || !r.u32(&asked)) {
        w.u16(RESULT_BAD_REQUEST);
        return;
    }
    if (asked < kFirstUserUid || !hub.Store().HasUser(asked)) {
        LogEvent("details %lu asked %lu: unknown", (unsigned long)asker.Uid(), (unsigned long)asked);
        w.u16(RESULT_UNKNOWN_USER);
        return;
    }
    // The whole record a registration stored, else the nick.
    UserInfo info = RecordOf(hub, asked);
    CMemFile file(256);
    SStream s(&file, 0);
    info.Send(s);
    w.u16(RESULT_OK);
    w.bytes(file.GetBuffer(), (size_t)file.GetLength());
    LogEvent("details %lu asked %lu", (unsigned long)asker.Uid(), (unsigned long)asked);
}

// 52: u32 peer, u16 port -> u16 result; the peer is asked to connect back.
void CallBack(SHub& hub, SClientConn& asker, const BYTE* body, size_t n, std::vector<BYTE>& reply) {
    packet::CallbackStream ask;
    WORD result = RESULT_OK;
    std::shared_ptr<SClientConn> peer;
    if (n != 6 || !packet::DecodeCallbackStream(body, n, &ask) || !IsPeer(asker.Uid(), ask.uid) || ask.port == 0)
        result = RESULT_BAD_REQUEST;
    else if (!(peer = hub.Reachable(asker.Uid(), ask.uid)))
        result = RESULT_UNREACHABLE;
    if (result == RESULT_OK) {
        packet::CallbackStream to;
        to.uid = asker.Uid();
        to.port = ask.port;
        std::vector<BYTE> content;
        packet::EncodeCallbackStream(to, content);
        if (!peer->Push(packet::CODE_CALLBACK, content, packet::PF_RELAYED)) result = RESULT_UNREACHABLE;
    }
    LogEvent("callback %lu to %lu port %u result %u", (unsigned long)asker.Uid(), (unsigned long)ask.uid,
             ask.port, result);
    Writer w(reply);
    w.u16(result);
}

// 61: u32 peer, u16 service -> u16 result and a 16-byte token, always 18
// bytes; on success the peer is told where to meet the asker.
void Relay(SHub& hub, SClientConn& asker, const BYTE* body, size_t n, std::vector<BYTE>& reply) {
    packet::RelayStream ask;
    Reader r(body, n);
    WORD result = RESULT_OK;
    std::shared_ptr<SClientConn> peer;
    BYTE token[relay::kTokenSize] = {};
    if (n != 6 || !r.u32(&ask.uid) || !r.u16(&ask.service) || !IsPeer(asker.Uid(), ask.uid))
        result = RESULT_BAD_REQUEST;
    else if (!SingleBit(ask.service) || !(ask.service & kRelayServices & hub.Options().relayFlags))
        result = RESULT_NOT_RELAYED;
    else if (!(peer = hub.Reachable(asker.Uid(), ask.uid)))
        result = RESULT_UNREACHABLE;
    else
        result = hub.Relay().Issue(asker.Uid(), ask.uid, ask.service, token);
    if (result == RESULT_OK) {
        packet::RelayStream to;
        to.uid = asker.Uid();
        to.service = ask.service;
        memcpy(to.token, token, sizeof token);
        std::vector<BYTE> content;
        packet::EncodeRelayStream(to, content);
        bool pushed = peer->Push(packet::CODE_RELAY, content, packet::PF_RELAYED);
        SecureZeroMemory(content.data(), content.size());
        SecureZeroMemory(to.token, sizeof to.token);
        // The token stays until it runs out; nobody will come with it.
        if (!pushed) {
            result = RESULT_UNREACHABLE;
            SecureZeroMemory(token, sizeof token);
        }
    }
    LogEvent("relay %lu to %lu service %u result %u", (unsigned long)asker.Uid(), (unsigned long)ask.uid,
             ask.service, result);
    Writer w(reply);
    w.u16(result);
    w.bytes(token, sizeof token);
    SecureZeroMemory(token, sizeof token);
}

}  // namespace

bool ServeCoreRequest(SHub& hub, SClientConn& asker, WORD code, const BYTE* body, size_t n,
                      std::vector<BYTE>& reply) {
    reply.clear();
    switch (code) {
    case REQ_USER_LIST: {
        Writer w(reply);
        if (n >= 1 && body[0] == core_requests::kLookupSubOperation) return Lookup(hub, asker, body, n, w, reply);
        return RemoveFromList(hub, asker, body, n, w);
    }
    case REQ_SET_FILTER:
        SetFilter(hub, asker, body, n, reply);
        return true;
    case REQ_UPDATE_OWN_INFO:
        UpdateOwnInfo(hub, asker, body, n, reply);
        return true;
    case REQ_USER_DETAILS:
        UserDetails(hub, asker, body, n, reply);
        return true;
    case REQ_CALLBACK:
        CallBack(hub, asker, body, n, reply);
        return true;
    case REQ_RELAY:
        Relay(hub, asker, body, n, reply);
        return true;
    default:
        return false;
    }
}
