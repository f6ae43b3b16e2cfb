/*
 * Runs one client connection from its first four bytes to its end: the login handshake, then a
 * loop that opens each sealed packet, checks it and hands its body to the service for its code.
 * Run calls Login and then Serve, and Serve calls GoOnline at the first packet that shows the
 * client holds the keys. Writes from login on, the push sequence and the queued pushes are used
 * under m_WriteLock, because pushes can come from outside the reading thread. A channel or sealing
 * error travels as a NetException: Push turns it into a cancelled channel, the reading side lets
 * it reach Run.
 */
#include "client_conn.h"

#include <afx.h>
#include <afxfile.h>
#include <quarry_records.h>
#include <quarry_version.h>
#include <tether.h>

#include <string.h>
#include <time.h>

#include "conferences.h"
#include "archive_service.h"
#include "core_requests.h"
#include "event_log.h"
#include "hub.h"
#include "search_requests.h"
#include "text_requests.h"
#include "transaction/request_codes.h"
#include "registration.h"
#include "request_results.h"
#include "session/key_cipher.h"
#include "status_record.h"

using namespace packet;

namespace {

// Milliseconds for what follows a packet's header, and for the rest of the very first header.
const DWORD kBodyTimeout = 17000;
// Used once the user is online, and restarted by each packet: 900000 ms is 15 minutes, against a
// longest keep-alive interval of 5.
const DWORD kIdleLimit = 900000;   // three times the longest keep-alive interval
// The client's first keep-alive follows its login 3 s after the answer.
const DWORD kFirstPacketLimit = 30000;

// The values a client may give at login or in a status request. 2 is not among them: it is what
// Run announces when the session goes offline.
bool OnlineStatus(BYTE s) { return s == 1 || s == 3 || s == 4; }

}  // namespace

// The key starts with uid 0 because the user is known only once Login has read the first header.
// The channel is owned from here on and deleted with the object.
SClientConn::SClientConn(SHub& hub, STcpChannel* channel)
    : m_Hub(hub), m_pChannel(channel), m_Key(0, hub.ServerKey()), m_Uid(0), m_Counter(0), m_PushSequence(1),
      m_Status(2), m_bHttp(false), m_Version(0), m_SeenAddress(record::kLoopback), m_LoginFlags(0),
      m_bLoggedIn(false), m_bOnline(false) {}

SClientConn::~SClientConn() { delete m_pChannel; }

// Only cancels: the thread in Run may still be using the channel, so deleting it is left to the
// destructor.
void SClientConn::Close() { m_pChannel->Cancel(); }

// Appends to out and leaves what is already there. The status is a parameter, so the record can
// show another one than m_Status.
void SClientConn::WriteRecord(std::vector<BYTE>& out, BYTE status) const {
    record::StatusHead head = record::MakeStatusHead(m_Login, m_SeenAddress);
    DynamicUserInfo r;
    r.m_dwUID = m_Uid;
    r.m_dwAddress = head.address;
    r.m_wPort = head.port;
    r.m_dwLinkFlags = head.linkFlags;
    r.m_dwSecondAddress = head.secondAddress;
    r.m_bStatus = status;
    r.m_dwVersion = m_Version;
    r.m_bProtocol = head.protocol;
    r.m_strAddress = head.addressText.c_str();
    r.m_dwConnectState = 0;
    CMemFile file(256);
    SStream s(&file, 0);
    r.Send(s);
    const BYTE* p = file.GetBuffer();
    out.insert(out.end(), p, p + (size_t)file.GetLength());
}

// Expects only the header in pkt and grows it to the whole packet. The frame is checked first,
// since the length that sizes the buffer comes from a header nobody has authenticated yet. False
// means a bad header; a failed read leaves as an exception.
bool SClientConn::ReadRest(std::vector<BYTE>& pkt, Header& h, DWORD ms) {
    if (CheckFrame(pkt.data(), &h) != FRAME_OK) return false;
    pkt.resize(PacketLength(h));
    m_pChannel->Read(pkt.data() + kHeaderSize, (DWORD)(pkt.size() - kHeaderSize), ms);
    return true;
}

// Shared by the login answer, the status reply and the keep-alive reply, so the flag faults show
// in all three.
void SClientConn::StatusReplyContent(std::vector<BYTE>& out) {
    const SServerOptions& o = m_Hub.Options();
    DWORD flags = SF_KEY128_VALID | o.relayFlags;
    if (o.faults & FAULT_FLAG_040) flags |= SF_ENHANCED_REQUIRED;
    if (o.faults & FAULT_FLAG_100) flags |= SF_KEY128;
    EncodeStatusReply(o.keepAlive, flags, o.upgradeUrl.empty() ? NULL : &o.upgradeUrl, o.upgradeSize, out);
    if (o.faults & FAULT_SHORT_STATUS) out.resize(7);
}

// The caller holds m_WriteLock, so packets are written in the order they were sealed. With
// afterLogin false the faults in here are skipped, which lets the login answer through intact.
void SClientConn::SendLocked(WORD code, DWORD sequence, WORD requestFlags, BYTE replyFlags,
                             const std::vector<BYTE>& content, const std::vector<BYTE>* keyBlock, bool afterLogin) {
    DWORD faults = m_Hub.Options().faults;
    Header h;
    h.uid = m_Uid;
    h.version = PackVerInfo();
    h.code = code;
    h.sequence = sequence;
    h.requestFlags = requestFlags;
    h.replyFlags = replyFlags;
    h.connection = m_Counter + (afterLogin && (faults & FAULT_WRONG_COUNTER) ? 1 : 0);
    std::vector<BYTE> junk;
    if (afterLogin && (faults & FAULT_KEY_BLOCK)) {
        junk.assign(tether::kHsMessage2Len, 0x5A);
        // junk is declared outside this block because keyBlock points into it until ComposePacket
        // has copied the bytes.
        keyBlock = &junk;
    }
    std::vector<uint8_t> pkt;
    ComposePacket(h, keyBlock ? keyBlock->data() : NULL, keyBlock ? keyBlock->size() : 0,
                  content.empty() ? NULL : content.data(), content.size(), pkt);
    // TakeOnce stands last in the condition: a one-time fault is used up only when this packet
    // really shows it.
    if (afterLogin && (faults & FAULT_PLAIN) && m_Hub.TakeOnce(FAULT_PLAIN)) {
        pkt[28] |= PF_PLAIN;
        LogEvent("fault plain: a plain reply to %lu", (unsigned long)m_Uid);
    } else {
        SKeyCipher cipher(&m_Key);
        if (!SealPacket(pkt.data(), pkt.size(), cipher)) throw NetException(NET_BROKEN);
        if (afterLogin && (faults & FAULT_TAMPER) && m_Hub.TakeOnce(FAULT_TAMPER)) {
            // Flips one bit in the last content byte, or in the first tag byte when there is no
            // content. With a 100-byte packet and, say, a 16-byte tag, that is index 83 with
            // content and 84 without.
            pkt[pkt.size() - kTagSize - (content.empty() ? 0 : 1)] ^= 0x01;
            LogEvent("fault tamper: a changed reply to %lu", (unsigned long)m_Uid);
        }
    }
    m_pChannel->Write(pkt.data(), (DWORD)pkt.size(), 30000);
    if (afterLogin && (faults & FAULT_REPLAY) && m_Hub.TakeOnce(FAULT_REPLAY)) {
        // The same sealed bytes again, not a second sealing.
        m_pChannel->Write(pkt.data(), (DWORD)pkt.size(), 30000);
        LogEvent("fault replay: a reply to %lu written twice", (unsigned long)m_Uid);
    }
}

// True means written or queued, not that the client has read it. Before the login answer and after
// Run has ended the session it returns false.
bool SClientConn::Push(WORD code, const std::vector<BYTE>& content, BYTE replyFlags) {
    std::lock_guard<std::mutex> g(m_WriteLock);
    if (!m_bLoggedIn) return false;
    // What cannot be framed is the sender's fault, never the end of this session.
    if (content.size() > kMaxContent) {
        LogEvent("push of code %u to %lu dropped: %u bytes do not fit a packet", code, (unsigned long)m_Uid,
                 (unsigned)content.size());
        return false;
    }
    if (m_bHttp) {
        // Through an HTTP proxy the client reads only after it writes.
        if (m_Queued.size() >= 256) return false;
        // The sequence number is given when the push is sent, not here, so numbers follow the
        // order on the wire.
        m_Queued.push_back({code, replyFlags, content});
        return true;
    }
    try {
        SendLocked(code, m_PushSequence++, 0, replyFlags, content, NULL, true);
        return true;
    } catch (NetException&) {
        // The error must not reach the pushing thread. Cancelling the channel leaves it to the
        // thread in Run to end the session.
        m_pChannel->Cancel();
        return false;
    }
}

// A NULL content means the asker wants no reply. On a direct connection nothing is then sent.
void SClientConn::Answer(const Header& asked, WORD requestFlags, const std::vector<BYTE>* content) {
    std::lock_guard<std::mutex> g(m_WriteLock);
    if (!m_bHttp) {
        if (content) SendLocked(asked.code, asked.sequence, requestFlags, 0, *content, NULL, true);
        return;
    }
    // Through an HTTP proxy every packet gets exactly one answer: its reply,
    // else the oldest waiting push, else an empty body; 0x02 while more waits.
    if (content) {
        SendLocked(asked.code, asked.sequence, requestFlags, m_Queued.empty() ? 0 : PF_MORE, *content, NULL, true);
    } else if (!m_Queued.empty()) {
        SQueuedPush next = m_Queued.front();
        m_Queued.pop_front();
        // The push is already off the queue, so PF_MORE speaks of what is left: with two waiting,
        // the first goes out with it and the second without.
        SendLocked(next.code, m_PushSequence++, 0, (BYTE)(next.replyFlags | (m_Queued.empty() ? 0 : PF_MORE)),
                   next.content, NULL, true);
    } else {
        SendLocked(asked.code, asked.sequence, 0, 0, std::vector<BYTE>(), NULL, true);
    }
}

// The packet is composed but never sealed. A failed write is ignored, since the callers end the
// connection anyway.
void SClientConn::RefuseLogin(const Header& h) {
    // A refusal cannot be tagged: there are no keys. The client sees a key
    // block it cannot take and ends the connection.
    std::vector<BYTE> refusal(1, tether::kHsRefused);
    Header r;
    r.uid = h.uid;
    r.version = PackVerInfo();
    r.code = CODE_LOGIN;
    r.sequence = h.sequence;
    r.requestFlags = RF_SESSION;
    r.connection = h.connection;
    std::vector<uint8_t> pkt;
    ComposePacket(r, refusal.data(), refusal.size(), NULL, 0, pkt);
    try {
        m_pChannel->Write(pkt.data(), (DWORD)pkt.size(), 5000);
    } catch (NetException&) {
    }
}

// Failures up to the clock check are answered with a refusal; from the tag check on the connection
// is just dropped. The session's members are set only after the tag and the body have passed, so a
// failed login leaves m_Uid at 0.
bool SClientConn::Login(std::vector<BYTE>& pkt, Header& h) {
    if (h.code != CODE_LOGIN || !(h.requestFlags & RF_KEY_BLOCK) || !(h.requestFlags & RF_SESSION) ||
        h.keyLength != tether::kHsMessage1Len) {
        LogEvent("login refused: %lu sent code %u without the handshake", (unsigned long)h.uid, h.code);
        return false;
    }
    std::vector<BYTE> pub;
    CryptoKey expected;
    // The stored public key becomes expected, which AcceptKey gets to hold the handshake against.
    if (h.uid < 10000 || !m_Hub.Store().UserKey(h.uid, pub) ||
        !SCrypto::SetBlob(&expected, pub.data(), (DWORD)pub.size())) {
        LogEvent("login refused: unknown user %lu", (unsigned long)h.uid);
        RefuseLogin(h);
        return false;
    }
    m_Key.SetUid(h.uid);
    BYTE peer[32];
    tether::HsPayload said;
    if (AcceptKey(pkt.data() + kHeaderSize, h.keyLength, h.uid, &m_Key, &expected, peer, &said) != 0) {
        LogEvent("login refused: key of %lu", (unsigned long)h.uid);
        RefuseLogin(h);
        return false;
    }
    // The time sits inside the authenticated handshake: an old one is a
    // recorded login sent again.
    long long age = (long long)time(NULL) - (long long)said.time;
    // The limit works both ways: with loginAge 60, ages of 60 and -60 pass, 61 and -61 do not.
    if (age > (long long)m_Hub.Options().loginAge || -age > (long long)m_Hub.Options().loginAge) {
        LogEvent("login refused: the handshake of %lu is %lld s off this server's clock", (unsigned long)h.uid, age);
        RefuseLogin(h);
        return false;
    }
    SKeyCipher cipher(&m_Key);
    if (!OpenPacket(pkt.data(), pkt.size(), cipher)) {
        LogEvent("login dropped: bad tag from %lu", (unsigned long)h.uid);
        return false;
    }
    // Decoded again now that the packet is opened; the fields read before were unauthenticated.
    DecodeHeader(pkt.data(), &h);
    LoginBody body;
    if (h.sequenceCopy != h.sequence ||
        !DecodeLogin(pkt.data() + kHeaderSize + h.keyLength, ContentLength(h), &body) ||
        !OnlineStatus(body.status)) {
        LogEvent("login dropped: bad login body from %lu", (unsigned long)h.uid);
        return false;
    }
    m_Uid = h.uid;
    // The client chooses this number. Serve drops a packet that carries another one, and
    // SendLocked puts it in the replies.
    m_Counter = h.connection;
    m_Version = h.version;
    m_LoginFlags = h.requestFlags;
    m_Login = body;
    m_Status = body.status;
    // Needs bit 0 set and at least 2 in the seven bits above it: 5 gives 5 >> 1 = 2 and counts, 3
    // gives 1 and does not.
    m_bHttp = (body.proxyFlags & 1) && ((body.proxyFlags >> 1) & 0x7F) >= 2;
    DWORD seen = 0;
    WORD seenPort = 0;
    // Without a peer name the address stays the loopback set in the constructor.
    if (m_pChannel->GetPeerName(seen, seenPort)) m_SeenAddress = seen;

    CMemFile keyFile(128);
    if (SendKeyReply(&keyFile, &m_Key, PackVerInfo()) != 0) return false;
    std::vector<BYTE> keyBlock(keyFile.GetBuffer(), keyFile.GetBuffer() + (size_t)keyFile.GetLength());
    std::vector<BYTE> content;
    StatusReplyContent(content);
    // A cut status reply is all the login's answer holds.
    // The list gets what room the answer leaves; the rest follows in pushes
    // once he is online (see GoOnline).
    if (!(m_Hub.Options().faults & FAULT_SHORT_STATUS)) {
        size_t used = content.size() + keyBlock.size();
        std::vector<std::vector<BYTE>> lists;
        // The sizes are unsigned, so without the comparison an answer already over the limit would
        // wrap to a huge room.
        m_Hub.StatusListFor(m_Uid, used < kMaxContent ? kMaxContent - used : 0, lists);
        // Only the first list fits the answer. It is kept so that GoOnline can tell whether
        // anything is left to send.
        m_ListedAtLogin = lists.empty() ? std::vector<BYTE>() : lists.front();
        content.insert(content.end(), m_ListedAtLogin.begin(), m_ListedAtLogin.end());
    }
    {
        std::lock_guard<std::mutex> g(m_WriteLock);
        // The flag is set after the answer and under the same lock, so no push can overtake the
        // answer.
        SendLocked(CODE_LOGIN, h.sequence, RF_SESSION, 0, content, &keyBlock, false);
        m_bLoggedIn = true;
    }
    LogEvent("handshake %lu status %u flags %04X session %04X proxy %u http %d", (unsigned long)m_Uid, body.status,
             h.requestFlags, body.sessionFlags, body.proxyFlags, m_bHttp ? 1 : 0);
    return true;
}

// The hub takes a shared pointer to this session, so the object must itself be held by one.
void SClientConn::GoOnline() {
    LogEvent("login %lu status %u flags %04X session %04X proxy %u http %d", (unsigned long)m_Uid, m_Login.status,
             m_LoginFlags, m_Login.sessionFlags, m_Login.proxyFlags, m_bHttp ? 1 : 0);
    {
        // Held across SetOnline and the lists: once the hub knows this session, a push from
        // another thread waits until the lists are out or queued.
        std::lock_guard<std::mutex> g(m_WriteLock);
        std::vector<std::vector<BYTE>> lists;
        m_Hub.SetOnline(shared_from_this(), kMaxContent, &lists);
        m_bOnline = true;
        // Who came, went or changed between the answer and now, and what the
        // answer had no room for: each push a list that fits one packet.
        if (lists.size() != 1 || lists.front() != m_ListedAtLogin) {
            for (const std::vector<BYTE>& list : lists) {
                if (m_bHttp) {
                    m_Queued.push_back({CODE_PUSH_STATUS, PF_PUSH, list});
                } else {
                    SendLocked(CODE_PUSH_STATUS, m_PushSequence++, 0, PF_PUSH, list, NULL, true);
                }
            }
        }
    }
    // Called with m_WriteLock released: Push takes it, and a std::mutex locked twice by one thread
    // would hang.
    m_Hub.Announce(this, m_Status);
    // What waited for him comes once he is online.
    DeliverAtLogin(m_Hub, *this);
}

// Returns true for a logout and false for a dropped connection; a lost one leaves as an exception.
bool SClientConn::Serve() {
    DWORD faults = m_Hub.Options().faults;
    for (;;) {
        std::vector<BYTE> pkt(kHeaderSize);
        Header h;
        m_pChannel->Read(pkt.data(), (DWORD)kHeaderSize, m_bOnline ? kIdleLimit : kFirstPacketLimit);
        if (!ReadRest(pkt, h, kBodyTimeout)) {
            LogEvent("dropped %lu: a bad header", (unsigned long)m_Uid);
            return false;
        }
        if (h.keyLength != 0 || h.uid != m_Uid) {
            LogEvent("dropped %lu: a key block or another user after the login", (unsigned long)m_Uid);
            return false;
        }
        SKeyCipher cipher(&m_Key);
        if (!OpenPacket(pkt.data(), pkt.size(), cipher)) {
            LogEvent("dropped %lu: bad tag (changed, replayed or plain)", (unsigned long)m_Uid);
            return false;
        }
        DecodeHeader(pkt.data(), &h);
        if (h.connection != m_Counter || h.sequenceCopy != h.sequence) {
            LogEvent("dropped %lu: wrong counter", (unsigned long)m_Uid);
            return false;
        }
        // A logout as the first packet does not bring the user online, so nothing is announced for
        // such a session.
        if (!m_bOnline && h.code != CODE_LOGOUT) GoOnline();
        const BYTE* body = pkt.data() + kHeaderSize;
        size_t n = ContentLength(h);
        // With this fault requests are still carried out, only their answers are held back.
        bool answer = !(faults & FAULT_NO_REPLY);
        std::vector<BYTE> reply;
        switch (h.code) {
        case CODE_STATUS:
            if (n != 1 || !OnlineStatus(body[0])) {
                LogEvent("dropped %lu: a bad status", (unsigned long)m_Uid);
                return false;
            }
            m_Status = body[0];
            LogEvent("status %lu %u flags %04X", (unsigned long)m_Uid, m_Status, h.requestFlags);
            if (faults & FAULT_EMPTY_BODY) reply.clear();
            else StatusReplyContent(reply);
            if (answer) Answer(h, RF_SESSION, &reply);
            m_Hub.Announce(this, m_Status);
            break;
        case CODE_KEEPALIVE:
            LogEvent("keep-alive %lu flags %04X", (unsigned long)m_Uid, h.requestFlags);
            if (faults & FAULT_EMPTY_BODY) reply.clear();
            else StatusReplyContent(reply);
            if (answer) Answer(h, RF_SESSION, (h.requestFlags & RF_WANT_REPLY) ? &reply : NULL);
            break;
        case CODE_LOGOUT: {
            size_t count = 0;
            bool ok = n == 0 && !(h.requestFlags & RF_CONFERENCES);
            if (n > 0 && (h.requestFlags & RF_CONFERENCES)) {
                count = body[0];
                // A count byte, then 16 bytes for each conference: two need exactly 33 bytes.
                ok = count > 0 && n == 1 + 16 * count;
            }
            char first[40] = "-";
            if (ok && count > 0)
                for (int i = 0; i < 16; ++i) sprintf(first + 2 * i, "%02X", body[1 + i]);
            LogEvent("logout %lu flags %04X conferences %u first %s%s", (unsigned long)m_Uid, h.requestFlags,
                     (unsigned)count, first, ok ? "" : " (malformed)");
            // A malformed list still logs the user out, but none of its entries is passed on.
            if (m_bOnline) ConferenceLogout(m_Hub, m_Uid, ok ? body + 1 : NULL, ok ? count : 0);
            // A direct client gets no answer to a logout; through a proxy the one answer per
            // packet is still owed.
            if (m_bHttp && answer) Answer(h, 0, NULL);
            return true;
        }
        default: {
            LogEvent("request %lu code %u body %u", (unsigned long)m_Uid, h.code, (unsigned)n);
            // A request this stand-in does not serve: u16 result 0xFFFF.
            if (h.code == REQ_TEXT_MESSAGE) {
                ServeText(m_Hub, *this, body, n, reply);
            } else if (h.code == REQ_CONFERENCE) {
                ServeConference(m_Hub, *this, body, n, reply);
            } else if (h.code == REQ_ARCHIVE) {
                ServeArchive(m_Hub, *this, body, n, reply);
            } else if (h.code == REQ_USER_SEARCH) {
                ServeUserSearch(m_Hub, *this, body, n, reply);
            } else if (!ServeCoreRequest(m_Hub, *this, h.code, body, n, reply)) {
                // Drops whatever the service may have put in before it declined.
                reply.clear();
                Writer w(reply);
                w.u16(RESULT_NOT_SERVED);
            }
            if (answer) Answer(h, 0, (h.requestFlags & RF_WANT_REPLY) ? &reply : NULL);
            break;
        }
        }
    }
}

// The caller has already read the first four bytes, so only the rest of the header is read here.
void SClientConn::Run(const BYTE first[4]) {
    std::vector<BYTE> pkt(kHeaderSize);
    memcpy(pkt.data(), first, 4);
    bool loggedOut = false;
    try {
        m_pChannel->Read(pkt.data() + 4, (DWORD)(kHeaderSize - 4), kBodyTimeout);
        Header h;
        if (!ReadRest(pkt, h, kBodyTimeout)) {
            LogEvent("dropped: a bad first header");
            return;
        }
        // Uid 0 marks a registration, which is served whole and never becomes a session.
        if (h.uid == 0) {
            ServeRegistration(m_Hub, m_pChannel, m_Key, pkt, h);
            return;
        }
        if (!Login(pkt, h)) return;
        loggedOut = Serve();
    } catch (NetException& e) {
        if (m_Uid) LogEvent("connection of %lu ended (%d)", (unsigned long)m_Uid, e.GetCode());
    }
    if (!m_bOnline) {
        // Only this thread sets m_bOnline. A handshake sent again from a
        // recording ends here: its sender has no keys to go on with.
        if (m_bLoggedIn && !loggedOut)
            LogEvent("handshake of %lu not followed by a tagged packet: not online", (unsigned long)m_Uid);
        return;
    }
    {
        std::lock_guard<std::mutex> g(m_WriteLock);
        // Taking the lock waits for a push in progress; later ones see the flag and return false.
        m_bLoggedIn = false;
    }
    ArchiveSessionEnded(*this);
    // The archive's downloads end either way, but the rest depends on SetOffline returning true.
    // After a logout ConferenceSessionLost is skipped, since Serve has already called
    // ConferenceLogout.
    if (m_Hub.SetOffline(this)) {
        m_Hub.Announce(this, 2);
        LogEvent("offline %lu", (unsigned long)m_Uid);
        if (!loggedOut) ConferenceSessionLost(m_Hub, m_Uid);
    }
}
