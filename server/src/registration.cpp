/*
 * Answers the two requests that a client makes before it has a session: registering a new account,
 * and fetching an existing one with the key that belongs to it. ServeRegistration checks the
 * handshake, its time and the public key sent along, then opens the packet and lets Register or
 * Fetch build the plain reply. Answer seals that reply under the handshake's key, while Refuse
 * sends a bare refusal. The steps depend on their order, since the key must be tied to the
 * handshake before the store is asked about it. RecordOf rebuilds a user's record from the store
 * and also serves callers outside.
 */
#include "registration.h"

#include <afx.h>
#include <afxfile.h>
#include <quarry_records.h>
#include <quarry_version.h>
#include <sigilon.h>
#include <sigilon_core.h>
#include <tether.h>

#include <string.h>
#include <time.h>

#include "event_line.h"
#include "event_log.h"
#include "hub.h"
#include "request_results.h"
#include "session/key_cipher.h"
#include "transaction/request_codes.h"

using namespace packet;

namespace {

// Request flag that a fetch must carry; ServeRegistration refuses a fetch without it.
const WORD kFetchFlag = 0x0100;
// The greeting the wizard shows as the heading of its last page, one line
// in its big font; the clients read it in their code page, 1251, which
// this source's UTF-8 is not.
const wchar_t kWelcome[] = L"Добро пожаловать!";

// The buffer starts zeroed and the conversion may fill all but its last byte, so the text is
// terminated whatever the conversion does.
CString WelcomeText() {
    char text[64] = {0};
    WideCharToMultiByte(1251, 0, kWelcome, -1, text, sizeof text - 1, NULL, NULL);
    return text;
}

// The form limits of a user's record, in UserInfo's text order; 0 where the
// forms take an entry of a list (bounded here all the same).
const int kTextLimits[UserInfo::kTextCount] = {20, 20, kNickLimit, 57, 50, 64, 64, 6, 20, 20, 100, 57, 50, 64,
                                               64, 6,  20, 20, 100, 40, 255, 40, 60};

// Lengths count bytes. The cast to unsigned char matters: letters above 0x7F would otherwise be
// negative and be taken for control characters. A nick with blanks at either end is turned down,
// not trimmed, so what is stored is exactly what the client sent.
bool RecordWithinLimits(const UserInfo& u) {
    for (int i = 0; i < UserInfo::kTextCount; ++i) {
        const CString& t = u.Text(i);
        if (t.GetLength() > kTextLimits[i]) return false;
        for (int k = 0; k < t.GetLength(); ++k)
            if ((unsigned char)t[k] < 0x20) return false;
    }
    CString nick = u.m_strNick;
    nick.TrimLeft();
    nick.TrimRight();
    return !nick.IsEmpty() && nick == u.m_strNick && nick.FindOneOf("*?|") < 0 && !u.m_strEMail.IsEmpty() &&
           u.m_bGender <= 2;
}

// The refusal byte takes the place of the key block and there is no content. A failed write is
// ignored because the callers return right after it.
void Refuse(STcpChannel* channel, const Header& h) {
    std::vector<BYTE> refusal(1, tether::kHsRefused);
    Header r;
    r.version = PackVerInfo();
    r.code = h.code;
    std::vector<uint8_t> pkt;
    ComposePacket(r, refusal.data(), refusal.size(), NULL, 0, pkt);
    // A refusal carries no tag: there are no keys.
    pkt.resize(kHeaderSize + 1);
    pkt[18] = pkt[19] = pkt[20] = pkt[21] = 0;
    try {
        channel->Write(pkt.data(), (DWORD)pkt.size(), 5000);
    } catch (NetException&) {
    }
}

// The key reply goes in front of the content as the packet's key block, and the content is sealed
// with a cipher on the same key. False means that nothing was sent; a failed write throws
// NetException, which the caller has to catch.
bool Answer(STcpChannel* channel, CryptoKey& key, const Header& h, const std::vector<BYTE>& content) {
    CMemFile keyFile(128);
    if (SendKeyReply(&keyFile, &key, PackVerInfo()) != 0) return false;
    Header r;
    r.version = PackVerInfo();
    r.code = h.code;
    std::vector<uint8_t> pkt;
    ComposePacket(r, keyFile.GetBuffer(), (size_t)keyFile.GetLength(), content.data(), content.size(), pkt);
    SKeyCipher cipher(&key);
    if (!SealPacket(pkt.data(), pkt.size(), cipher)) return false;
    channel->Write(pkt.data(), (DWORD)pkt.size(), 30000);
    return true;
}

void StreamOut(const UserInfo& u, CMemFile& file) {
    SStream s(&file, 0);
    u.Send(s);
}

void AppendFile(std::vector<BYTE>& out, CMemFile& file) {
    const BYTE* p = file.GetBuffer();
    out.insert(out.end(), p, p + (size_t)file.GetLength());
}

}  // namespace

// A stored record that cannot be read may leave u half filled, so it is replaced by an empty one.
// Callers therefore get a usable record even for a missing or damaged row.
UserInfo RecordOf(SHub& hub, DWORD uid) {
    UserInfo u(uid);
    std::vector<BYTE> stored;
    if (hub.Store().Record(uid, stored)) {
        try {
            CMemFile file(stored.data(), (UINT)stored.size(), 0);
            SStream s(&file, 1);
            u.Receive(s);
        } catch (NetException&) {
            u = UserInfo(uid);
        }
    }
    // Register stores records with UID 0, so the number has to be set here after reading.
    u.m_dwUID = uid;
    if (u.m_strNick.IsEmpty()) u.m_strNick = hub.Store().Nick(uid).c_str();
    return u;
}

namespace {

// Problems with the form come back as a result code in a sealed reply. A key that cannot be
// registered sets *refuse instead, and the empty reply is then not sent.
std::vector<BYTE> Register(SHub& hub, const std::vector<BYTE>& blob, const BYTE* body, size_t n, bool* refuse) {
    std::vector<BYTE> reply;
    Writer w(reply);
    if (hub.Options().registrationClosed) {
        LogEvent("register: closed");
        w.u16(RESULT_NO_ACCESS);
        return reply;
    }
    UserInfo u;
    try {
        CMemFile file(const_cast<BYTE*>(body), (UINT)n, 0);
        SStream s(&file, 1);
        u.Receive(s);
        // Bytes left over after the record make it malformed too; the throw leads to the handler
        // below.
        if (file.GetPosition() != file.GetLength()) throw NetException(NET_BAD_DATA);
    } catch (NetException&) {
        LogEvent("register: a malformed record");
        w.u16(RESULT_BAD_RECORD);
        return reply;
    }
    if (!RecordWithinLimits(u)) {
        LogEvent("register: a record outside the limits");
        w.u16(RESULT_BAD_RECORD);
        return reply;
    }
    std::vector<BYTE> record;
    DWORD uid = 0;
    if (hub.Store().HasKey(blob)) {
        *refuse = true;
        return reply;
    }
    // The whole record is kept; its UID is the row's.
    u.m_dwUID = 0;
    CMemFile probe(512);
    StreamOut(u, probe);
    AppendFile(record, probe);
    if (!hub.Store().Register(hub.Options().firstUid, (LPCSTR)u.m_strNick, blob, record, &uid)) {
        *refuse = true;
        return reply;
    }
    LogEvent("register %lu nick %s", (unsigned long)uid, event_line::LogText((LPCSTR)u.m_strNick).c_str());
    CMemFile out(256);
    SStream s(&out, 0);
    s << WORD(RESULT_OK) << uid << WelcomeText();
    AppendFile(reply, out);
    return reply;
}

// The reply is the result, the user's own record, a count, and then the entries, each a record
// followed by its key length and key. Entries are collected apart because the count stands before
// them and is known only once it is clear which ones fit.
std::vector<BYTE> Fetch(SHub& hub, DWORD uid) {
    CMemFile out(1024);
    SStream s(&out, 0);
    s << WORD(RESULT_OK);
    RecordOf(hub, uid).Send(s);
    // The contacts that are users, with their keys; then the blocked users,
    // without a key. Contacts that are no users yet are left out.
    std::vector<DWORD> contacts = hub.Store().Contacts(uid);
    std::vector<SIgnoreRow> ignores = hub.Store().Ignores(uid);
    std::vector<std::pair<DWORD, std::vector<BYTE>>> users;
    for (DWORD c : contacts) {
        std::vector<BYTE> key;
        if (hub.Store().UserKey(c, key)) users.push_back({c, key});
    }
    // The reply is one packet: entries go in while they fit, contacts first;
    // what has no room is logged, never left to break the answer.
    const size_t room = kMaxPacket - kHeaderSize - kMaxKeyBlock - kTagSize;
    // The 4 bytes are the count, which is written only after the entries are chosen.
    size_t used = (size_t)out.GetLength() + 4;
    std::vector<BYTE> entries;
    unsigned contactsIn = 0, ignoresIn = 0;
    // An entry that does not fit changes nothing, and later ones are still tried: with 300 bytes
    // left, one of 400 is skipped and a following one of 200 goes in.
    auto take = [&](const UserInfo& u, const std::vector<BYTE>& key) {
        CMemFile one(512);
        StreamOut(u, one);
        SStream k(&one, 0);
        k << DWORD(key.size());
        if (!key.empty()) k.Write(key.data(), (DWORD)key.size());
        if (used + (size_t)one.GetLength() > room) return false;
        used += (size_t)one.GetLength();
        AppendFile(entries, one);
        return true;
    };
    for (auto& u : users) contactsIn += take(RecordOf(hub, u.first), u.second) ? 1 : 0;
    for (const SIgnoreRow& r : ignores) {
        UserInfo u(r.uid);
        u.m_strNick = r.nick.c_str();
        u.m_strFirst = r.first.c_str();
        u.m_strLast = r.last.c_str();
        u.m_strEMail = r.email.c_str();
        ignoresIn += take(u, std::vector<BYTE>()) ? 1 : 0;
    }
    s << DWORD(contactsIn + ignoresIn);
    s.Write(entries.data(), (DWORD)entries.size());
    LogEvent("fetch %lu: %u contacts %u ignored", (unsigned long)uid, contactsIn, ignoresIn);
    if (contactsIn < users.size() || ignoresIn < ignores.size())
        LogEvent("fetch %lu: %u contacts %u ignored left out, no room in one packet", (unsigned long)uid,
                 (unsigned)(users.size() - contactsIn), (unsigned)(ignores.size() - ignoresIn));
    std::vector<BYTE> reply;
    AppendFile(reply, out);
    return reply;
}

}  // namespace

// Ends in one of three ways. A packet without the handshake, with a bad tag or with wrong counters
// is dropped in silence; a bad handshake, time or key gets a refusal; the rest gets a sealed
// answer.
void ServeRegistration(SHub& hub, STcpChannel* channel, CryptoKey& serverKey, std::vector<BYTE>& pkt, Header& h) {
    if ((h.code != REQ_REGISTER && h.code != REQ_FETCH_ACCOUNT) || !(h.requestFlags & RF_KEY_BLOCK) ||
        h.keyLength != tether::kHsMessage1Len) {
        LogEvent("registration dropped: code %u without the handshake", h.code);
        return;
    }
    BYTE peer[32];
    tether::HsPayload said;
    if (AcceptKey(pkt.data() + kHeaderSize, h.keyLength, 0, &serverKey, NULL, peer, &said) != 0) {
        LogEvent("registration (code %u) refused: a bad handshake", h.code);
        Refuse(channel, h);
        return;
    }
    // Signed, so that a client clock running ahead gives a negative age. With a loginAge of 300,
    // both 300 and -300 pass and 301 is refused.
    long long age = (long long)time(NULL) - (long long)said.time;
    if (age > (long long)hub.Options().loginAge || -age > (long long)hub.Options().loginAge) {
        LogEvent("registration (code %u) refused: the handshake is %lld s off", h.code, age);
        Refuse(channel, h);
        return;
    }
    // The public blob before anything else: its X25519 half must be the key
    // that made the handshake.
    const BYTE* body = pkt.data() + kHeaderSize + h.keyLength;
    size_t n = ContentLength(h);
    uint32_t blobLength = 0;
    Reader r(body, n);
    sig::KeyPair pair;
    if (!r.u32(&blobLength) || blobLength != sig::kPublicBlobLen || r.left() < blobLength ||
        sig::decode_key_blob(body + 4, blobLength, pair) != sig::BlobError::none ||
        !sig::equal(pair.x_pub, peer, 32)) {
        LogEvent("registration (code %u) refused: the public key is not the handshake's", h.code);
        Refuse(channel, h);
        return;
    }
    std::vector<BYTE> blob(body + 4, body + 4 + blobLength);
    SKeyCipher cipher(&serverKey);
    // The length and the blob were read before this call, so they travel in the clear; their size
    // is passed along to mark where the sealed part begins.
    if (!OpenPacket(pkt.data(), pkt.size(), 4 + blobLength, cipher)) {
        LogEvent("registration (code %u) dropped: bad tag", h.code);
        return;
    }
    // Decoded again so that the counters checked next come from the opened packet. With no session
    // yet, all three must be zero.
    DecodeHeader(pkt.data(), &h);
    if (h.sequenceCopy != 0 || h.connection != 0 || h.uid != 0) {
        LogEvent("registration (code %u) dropped: counters", h.code);
        return;
    }
    // Keeps the connection open and discards what arrives until Read throws, so the client is left
    // waiting for its answer.
    if (hub.Options().faults & FAULT_NO_REPLY) {
        LogEvent("registration (code %u): no reply (fault)", h.code);
        try {
            BYTE b;
            for (;;) channel->Read(&b, 1, 600000);
        } catch (NetException&) {
        }
        return;
    }
    const BYTE* part = body + 4 + blobLength;
    // Cannot wrap: the checks on r have shown that the content holds the 4 length bytes and the
    // whole blob.
    size_t partLength = n - 4 - blobLength;
    std::vector<BYTE> reply;
    bool refuse = false;
    if (h.code == REQ_REGISTER) {
        reply = Register(hub, blob, part, partLength, &refuse);
    } else {
        DWORD uid = 0;
        std::vector<BYTE> held;
        sig::KeyPair heldPair;
        if (partLength != 4 || !(h.requestFlags & kFetchFlag)) {
            refuse = true;
        } else {
            // Lowest byte first: 50 C3 00 00 gives 0xC350, which is 50000.
            uid = DWORD(part[0]) | DWORD(part[1]) << 8 | DWORD(part[2]) << 16 | DWORD(part[3]) << 24;
            // The handshake proved that the client holds peer's private half, so a match with the
            // key stored for uid makes it the owner. The order counts, as held is filled by
            // UserKey before it is decoded.
            refuse = uid < 10000 || !hub.Store().UserKey(uid, held) ||
                     sig::decode_key_blob(held.data(), held.size(), heldPair) != sig::BlobError::none ||
                     !sig::equal(heldPair.x_pub, peer, 32);
        }
        if (refuse) LogEvent("fetch %lu refused: not the key held for it", (unsigned long)uid);
        else reply = Fetch(hub, uid);
    }
    // The client gets the same refusal whatever the cause; only the log tells more.
    if (refuse) {
        if (h.code == REQ_REGISTER) LogEvent("register refused: the key is held already");
        Refuse(channel, h);
        return;
    }
    // The account is already stored by now, so a lost answer does not undo a registration, and a
    // second try with the same key is refused.
    try {
        if (!Answer(channel, serverKey, h, reply)) LogEvent("registration (code %u): no answer made", h.code);
    } catch (NetException&) {
    }
}
