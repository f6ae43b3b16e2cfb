/*
 * Reads and writes the bodies of conference requests, replies and pushes. Each parser fills a
 * local object from a BufferSource and hands it over at the end, so a cut or refused body leaves
 * the caller's object as it was. A read past a bound arrives as CodecFailure and becomes a return
 * value here, so that exception does not leave the parsers. The encoders write the same fields in
 * the same order as the parsers read them, and a change to one side needs the same change to the
 * other.
 */
#include "wire/conference_format.h"

#include <stream_codec.h>

namespace conference {

namespace {

using tether::BufferSource;
using tether::CodecFailure;

void GetId(BufferSource& in, Id& id) { in.read(id.data(), id.size()); }

void GetMember(BufferSource& in, Member& m) {
    // Each read moves the stream on, so the order of these statements is the wire layout.
    m.uid = tether::get_u32(in);
    m.value = tether::get_u32(in);
    tether::get_text(in, kMaxNick, m.nick);
    m.state = tether::get_u8(in);
}

// A count of member entries: refused when negative, above the bound, or
// more than the bytes left could hold, before anything is reserved.
bool GetCount(BufferSource& in, size_t* count) {
    // Read as signed, so 0xFFFFFFFF becomes -1 and is refused as negative.
    int32_t n = (int32_t)tether::get_u32(in);
    if (n < 0 || n > kMaxMembers) return false;
    // An entry takes at least 14 bytes: with 30 bytes left, 2 entries may fit and a count of 3 is
    // refused before the list is sized.
    if ((size_t)n > in.left() / kMinMemberBytes) return false;
    *count = (size_t)n;
    return true;
}

bool GetMembers(BufferSource& in, std::vector<Member>& out) {
    size_t n = 0;
    if (!GetCount(in, &n)) return false;
    // The entries go to a local list, so a failure halfway through leaves out untouched.
    std::vector<Member> list(n);
    for (Member& m : list) GetMember(in, m);
    out.swap(list);
    return true;
}

void PutText(tether::ByteSink& out, const std::string& t) { tether::put_text(out, t.data(), (uint32_t)t.size()); }

void PutMember(tether::ByteSink& out, const Member& m) {
    tether::put_u32(out, m.uid);
    tether::put_u32(out, m.value);
    PutText(out, m.nick);
    tether::put_u8(out, m.state);
}

void PutMembers(tether::ByteSink& out, const std::vector<Member>& list) {
    tether::put_u32(out, (uint32_t)list.size());
    for (const Member& m : list) PutMember(out, m);
}

}  // namespace

int ParseReply(const uint8_t* p, size_t n, Reply* out) {
    Reply r;
    try {
        BufferSource in(p, n);
        r.status = tether::get_u16(in);
        // A non-zero status ends the reply; bytes after it are not looked at.
        if (r.status == 0) {
            r.kind = tether::get_u8(in);
            if (r.kind == CONF_CREATE) GetId(in, r.id);
            else if (r.kind == CONF_INVITE) r.value = tether::get_u32(in);
        }
    } catch (const CodecFailure&) {
        return PARSE_BROKEN;
    }
    *out = r;
    return PARSE_OK;
}

int ParsePush(const uint8_t* p, size_t n, Push* out) {
    Push r;
    try {
        BufferSource in(p, n);
        r.kind = tether::get_u8(in);
        GetId(in, r.id);
        r.time = tether::get_u32(in);
        switch (r.kind) {
        case CONF_PUSH_TEXT:
            r.time = tether::get_u32(in);   // the second time is the one kept
            r.sender = tether::get_u32(in);
            tether::get_text(in, kMaxLine, r.text);
            break;
        case CONF_PUSH_INVITATION:
            r.flags = tether::get_u32(in);
            GetMember(in, r.creator);
            tether::get_text(in, kMaxDescription, r.text);
            break;
        case CONF_PUSH_MEMBERS:
            if (!GetMembers(in, r.members)) return PARSE_BROKEN;
            break;
        case CONF_PUSH_CLOSED:
            break;
        // The head common to the pushes is already read, so out receives kind, id and time along
        // with the unknown-kind result. A cut head gives PARSE_BROKEN before this point.
        default:
            *out = r;
            return PARSE_UNKNOWN_KIND;
        }
    } catch (const CodecFailure&) {
        return PARSE_BROKEN;
    }
    *out = std::move(r);
    return PARSE_OK;
}

bool ParseRequest(const uint8_t* p, size_t n, Request* out) {
    Request r;
    try {
        BufferSource in(p, n);
        r.kind = tether::get_u8(in);
        switch (r.kind) {
        case CONF_CREATE:
            GetMember(in, r.creator);
            r.flags = tether::get_u32(in);
            tether::get_text(in, kMaxDescription, r.text);
            break;
        case CONF_INVITE:
            GetId(in, r.id);
            if (!GetMembers(in, r.invitees)) return false;
            break;
        case CONF_JOIN:
        case CONF_LEAVE:
            GetId(in, r.id);
            break;
        case CONF_TEXT:
            GetId(in, r.id);
            tether::get_text(in, kMaxLine, r.text);
            break;
        default:
            return false;
        }
        // Only requests must be used up to the last byte; ParseReply and ParsePush accept bytes
        // after the fields they read.
        if (in.left() != 0) return false;
    } catch (const CodecFailure&) {
        return false;
    }
    *out = std::move(r);
    return true;
}

void EncodeReply(const Reply& r, std::vector<uint8_t>& out) {
    tether::VectorSink s(out);
    tether::put_u16(s, r.status);
    // A refusal is just the two status bytes, matching what ParseReply reads for it.
    if (r.status != 0) return;
    tether::put_u8(s, r.kind);
    if (r.kind == CONF_CREATE) s.write(r.id.data(), r.id.size());
    else if (r.kind == CONF_INVITE) tether::put_u32(s, r.value);
}

void EncodePush(const Push& p, std::vector<uint8_t>& out) {
    tether::VectorSink s(out);
    tether::put_u8(s, p.kind);
    s.write(p.id.data(), p.id.size());
    tether::put_u32(s, p.time);
    switch (p.kind) {
    case CONF_PUSH_TEXT:
        // The time goes out twice because a text push has its own after the one in the head;
        // ParsePush keeps this second one.
        tether::put_u32(s, p.time);
        tether::put_u32(s, p.sender);
        PutText(s, p.text);
        break;
    case CONF_PUSH_INVITATION:
        tether::put_u32(s, p.flags);
        PutMember(s, p.creator);
        PutText(s, p.text);
        break;
    case CONF_PUSH_MEMBERS:
        PutMembers(s, p.members);
        break;
    default:
        break;
    }
}

void EncodeRequest(const Request& r, std::vector<uint8_t>& out) {
    tether::VectorSink s(out);
    tether::put_u8(s, r.kind);
    if (r.kind == CONF_CREATE) {
        PutMember(s, r.creator);
        tether::put_u32(s, r.flags);
        PutText(s, r.text);
        return;
    }
    // Create has returned by now, since it carries no id. Join and leave end after the id.
    s.write(r.id.data(), r.id.size());
    if (r.kind == CONF_INVITE) PutMembers(s, r.invitees);
    else if (r.kind == CONF_TEXT) PutText(s, r.text);
}

}  // namespace conference
