#include "text_requests.h"

#include <time.h>

#include <string>

#include "client_conn.h"
#include "event_log.h"
#include "hub.h"
#include "request_results.h"
#include "wire/packet_format.h"
#include "wire/request_bodies.h"

using packet::Reader;
using packet::Writer;

namespace {

const DWORD kFirstUserUid = 10000;
const DWORD kSystemSender = 1;
// As the client bounds it: the text fits one packet with the rest of the body.
const size_t kMaxText = packet::kMaxPacket - packet::kHeaderSize - packet::kTagSize - 3 * 4 - 4 - 1;

struct SText {
    uint32_t recipient = 0, sender = 0, time = 0;
    std::string text;
};

bool ParseText(const BYTE* body, size_t n, SText* out) {
    Reader r(body, n);
    uint32_t length = 0;
    if (!r.u32(&out->recipient) || !r.u32(&out->sender) || !r.u32(&length)) return false;
    if (length > kMaxText || r.left() < (size_t)length + 1 + 4) return false;
    out->text.assign(reinterpret_cast<const char*>(r.here()), length);
    BYTE nul = 1;
    if (!r.skip(length) || !r.u8(&nul) || nul != 0 || !r.u32(&out->time)) return false;
    return r.left() == 0 && out->text.find('\0') == std::string::npos;
}

void EncodeText(const SText& t, std::vector<BYTE>& out) {
    Writer w(out);
    w.u32(t.recipient);
    w.u32(t.sender);
    w.u32((uint32_t)t.text.size());
    w.bytes(t.text.data(), t.text.size());
    w.u8(0);
    w.u32(t.time);
}

}  // namespace

void ServeText(SHub& hub, SClientConn& asker, const BYTE* body, size_t n, std::vector<BYTE>& reply) {
    Writer w(reply);
    SText t;
    WORD result = RESULT_OK;
    const char* how = "";
    if (hub.Options().faults & FAULT_REFUSE_TEXTS) {
        result = RESULT_REFUSED;
        how = "refused (switch)";
    } else if (!ParseText(body, n, &t)) {
        result = RESULT_BAD_REQUEST;
        how = "a bad body";
    } else if (t.sender != asker.Uid()) {
        result = RESULT_REFUSED;
        how = "another sender";
    } else if (t.recipient < kFirstUserUid || t.recipient == t.sender || !hub.Store().HasUser(t.recipient)) {
        result = RESULT_UNKNOWN_USER;
        how = "an unknown recipient";
    } else if (hub.HidesFrom(t.recipient, t.sender)) {
        // The recipient blocks the sender: nothing is relayed or kept, and the sender is told.
        result = RESULT_BLOCKED;
        how = "blocked by the recipient";
    }
    if (result == RESULT_OK) {
        std::vector<BYTE> content;
        EncodeText(t, content);
        std::shared_ptr<SClientConn> to = hub.Online(t.recipient);
        if (to && to->Push(packet::CODE_TEXT_ALT, content)) {
            how = "pushed";
        } else {
            int q = hub.Store().QueueText(t.recipient, content);
            if (q == TEXT_QUEUED) {
                how = "stored";
            } else {
                result = RESULT_BUSY;
                how = q == TEXT_QUEUE_FULL ? "queue full" : q == TEXT_SENDER_QUOTA ? "sender's quota full" : "not stored";
            }
        }
    }
    LogEvent("text %lu to %lu length %u: %s result %u", (unsigned long)asker.Uid(), (unsigned long)t.recipient,
             (unsigned)t.text.size(), how, result);
    w.u16(result);
}

void DeliverAtLogin(SHub& hub, SClientConn& conn) {
    const SServerOptions& o = hub.Options();
    if (!o.systemText.empty()) {
        SText t;
        t.recipient = conn.Uid();
        t.sender = kSystemSender;
        t.time = (uint32_t)time(NULL);
        t.text = o.systemText;
        if (o.systemMarker) t.text += kSystemMessageMarker;
        std::vector<BYTE> content;
        EncodeText(t, content);
        bool ok = conn.Push(packet::CODE_TEXT_ALT, content);
        LogEvent("system text to %lu%s: %s", (unsigned long)conn.Uid(), o.systemMarker ? " (marked)" : "",
                 ok ? "pushed" : "not pushed");
    }
    // Deleted once pushed: those up to the last one pushed, after the pushes.
    unsigned pushed = 0;
    long long last = 0;
    for (const SQueuedText& q : hub.Store().QueuedTexts(conn.Uid())) {
        if (!conn.Push(packet::CODE_TEXT_ALT, q.body)) break;
        last = q.id;
        ++pushed;
    }
    if (pushed) {
        hub.Store().DeleteTextsUpTo(conn.Uid(), last);
        LogEvent("stored texts to %lu: %u pushed", (unsigned long)conn.Uid(), pushed);
    }
}
