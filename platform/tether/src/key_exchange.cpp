// The key exchanges on channels and in packets.
#include "key_exchange.h"

#include <afx.h>

#include "sigilon.h"
#include "sigilon_core.h"
#include "sigilon_keycache.h"

#include <cstring>
#include <ctime>
#include <memory>

namespace {

const uint32_t kFlagFullStrength = 1;

std::shared_ptr<const sig::KeyPair> key_of(CryptoKey* k) {
    return k ? sig::store_get(k->GetHandle()) : nullptr;
}

std::unique_ptr<sig::NoiseIK> make(sig::NoiseIK::Role role, uint8_t purpose, uint32_t initiatorUid,
                                   const sig::KeyPair& own) {
    uint8_t prologue[tether::kHsPrologueLen];
    tether::make_prologue(purpose, initiatorUid, prologue);
    auto n = std::make_unique<sig::NoiseIK>(role, prologue, sizeof prologue);
    n->set_static(own.x_priv, own.x_pub, true);   // own: the store's pair, which forgets the DH kept
    return n;
}

void payload_bytes(uint32_t version, uint32_t flags, uint8_t out[tether::kHsPayloadLen]) {
    tether::HsPayload p;
    p.version = version;
    p.flags = flags;
    p.time = uint32_t(std::time(nullptr));
    tether::encode_payload(p, out);
}

// Message 1 with its kind byte.
bool write1(sig::NoiseIK& n, uint32_t version, uint32_t flags, uint8_t msg[tether::kHsMessage1Len]) {
    uint8_t pl[tether::kHsPayloadLen];
    payload_bytes(version, flags, pl);
    size_t len = 0;
    msg[0] = tether::kHsMessage1;
    return n.write_message1(pl, sizeof pl, msg + 1, &len) && len + 1 == tether::kHsMessage1Len;
}

bool read1(sig::NoiseIK& n, const uint8_t* msg, size_t len, tether::HsPayload& out) {
    if (len != tether::kHsMessage1Len || msg[0] != tether::kHsMessage1) return false;
    uint8_t pl[sig::kNoiseMaxPayload];
    size_t pn = 0;
    return n.read_message1(msg + 1, len - 1, pl, &pn) && tether::decode_payload(pl, pn, out);
}

bool write2(sig::NoiseIK& n, uint32_t version, uint8_t msg[tether::kHsMessage2Len]) {
    uint8_t pl[tether::kHsPayloadLen];
    payload_bytes(version, kFlagFullStrength, pl);
    size_t len = 0;
    msg[0] = tether::kHsMessage2;
    return n.write_message2(pl, sizeof pl, msg + 1, &len) && len + 1 == tether::kHsMessage2Len;
}

bool read2(sig::NoiseIK& n, const uint8_t* msg, size_t len, tether::HsPayload& out) {
    if (len != tether::kHsMessage2Len || msg[0] != tether::kHsMessage2) return false;
    uint8_t pl[sig::kNoiseMaxPayload];
    size_t pn = 0;
    return n.read_message2(msg + 1, len - 1, pl, &pn) && tether::decode_payload(pl, pn, out);
}

std::shared_ptr<sig::Session> session_after(const sig::NoiseIK& n, bool initiator) {
    uint8_t i2r[32], r2i[32];
    if (!n.split(i2r, r2i)) return nullptr;
    auto s = std::make_shared<sig::Session>();
    if (initiator) s->install(i2r, r2i);
    else s->install(r2i, i2r);
    sig::wipe(i2r, 32);
    sig::wipe(r2i, 32);
    return s;
}

// The limit of a whole exchange: NET_DEFAULT_TIMEOUT takes the channel's own.
DWORD whole_limit(SNetChannel* ch, DWORD ms) { return ms == NET_DEFAULT_TIMEOUT && ch ? ch->GetTimeout() : ms; }

// A handshake message of a known length that starts with kind: what has
// come in one read (a refusal is one byte, so no more is asked for when the
// first is another), then the rest. false when the kind is another.
bool read_message(SNetChannel* ch, uint8_t kind, uint8_t* msg, DWORD len, const NetDeadline& dl) {
    DWORD got = ch->ReadSome(msg, len, dl.Left());
    if (got == 0 || msg[0] != kind) return false;
    if (got < len) ch->Read(msg + got, len - got, dl.Left());
    return true;
}

// The connecting side on a channel: message 1, message 2, confirmation.
int initiate(SNetChannel* ch, uint8_t purpose, uint32_t initiatorUid, CryptoKey* own, CryptoKey* remote,
             DWORD& version, std::shared_ptr<sig::Session>& out, DWORD ms, uint32_t flags = kFlagFullStrength) {
    auto mine = key_of(own);
    auto theirs = key_of(remote);
    if (!ch || !mine || !mine->has_private || !theirs) return NET_KEY_REFUSED;
    auto n = make(sig::NoiseIK::kInitiator, purpose, initiatorUid, *mine);
    n->set_remote_static(theirs->x_pub);
    uint8_t m1[tether::kHsMessage1Len];
    if (!write1(*n, version, flags, m1)) return NET_KEY_REFUSED;
    NetDeadline dl(whole_limit(ch, ms));
    ch->Write(m1, sizeof m1, dl.Left());
    sig::spare_make();   // the next handshake's key, while message 2 travels

    uint8_t m2[tether::kHsMessage2Len];
    if (!read_message(ch, tether::kHsMessage2, m2, sizeof m2, dl)) return NET_KEY_REFUSED;   // refused, or not our protocol
    tether::HsPayload peer;
    if (!read2(*n, m2, sizeof m2, peer)) return NET_KEY_REFUSED;

    uint8_t conf[tether::kHsConfirmLen];
    conf[0] = tether::kHsConfirm;
    if (!n->confirmation(conf + 1)) return NET_KEY_REFUSED;
    ch->Write(conf, sizeof conf, dl.Left());
    out = session_after(*n, true);
    if (!out) return NET_KEY_REFUSED;
    version = peer.version;
    return 0;
}

void refuse(SNetChannel* ch, DWORD ms) {
    uint8_t no = tether::kHsRefused;
    try {
        ch->Write(&no, 1, ms);
    } catch (NetException&) {
        // The peer has gone already; it fails either way.
    }
}

// The accepting side on a channel. expected: the key held for the peer, or NULL.
int respond(SNetChannel* ch, uint8_t purpose, uint32_t initiatorUid, CryptoKey* own, CryptoKey* expected,
            DWORD& version, std::shared_ptr<sig::Session>& out, BYTE* peerPublic, DWORD ms) {
    auto mine = key_of(own);
    std::shared_ptr<const sig::KeyPair> held = expected ? key_of(expected) : nullptr;
    if (!ch) return NET_KEY_REFUSED;
    NetDeadline dl(whole_limit(ch, ms));
    if (!mine || !mine->has_private || (expected && !held)) {
        refuse(ch, dl.Left());
        return NET_KEY_REFUSED;
    }
    auto n = make(sig::NoiseIK::kResponder, purpose, initiatorUid, *mine);
    // Off the round trip: message 2's key is made while message 1 travels.
    if (!n->make_ephemeral() || (held && !n->expect_remote_static(held->x_pub))) {
        refuse(ch, dl.Left());
        return NET_KEY_REFUSED;
    }
    uint8_t m1[tether::kHsMessage1Len];
    if (!read_message(ch, tether::kHsMessage1, m1, sizeof m1, dl)) {
        refuse(ch, dl.Left());
        return NET_KEY_REFUSED;
    }
    tether::HsPayload peer;
    if (!read1(*n, m1, sizeof m1, peer) || (held && !sig::equal(n->remote_static(), held->x_pub, 32))) {
        refuse(ch, dl.Left());
        return NET_KEY_REFUSED;
    }
    uint8_t m2[tether::kHsMessage2Len];
    if (!write2(*n, version, m2)) {
        refuse(ch, dl.Left());
        return NET_KEY_REFUSED;
    }
    ch->Write(m2, sizeof m2, dl.Left());
    sig::spare_make();   // the next handshake's key, while the confirmation travels

    // Message 2 reached the initiator intact only if its confirmation matches.
    uint8_t conf[tether::kHsConfirmLen], want[32];
    ch->Read(conf, sizeof conf, dl.Left());
    if (conf[0] != tether::kHsConfirm || !n->confirmation(want) || !sig::equal(conf + 1, want, 32))
        return NET_KEY_REFUSED;
    out = session_after(*n, false);
    if (!out) return NET_KEY_REFUSED;
    if (peerPublic) std::memcpy(peerPublic, n->remote_static(), 32);
    version = peer.version;
    return 0;
}

}  // namespace

int Identify(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* recvKey, DWORD& version, int, DWORD ms) {
    if (!sendKey || !recvKey) return NET_KEY_REFUSED;
    std::shared_ptr<sig::Session> s;
    int rc = initiate(channel, tether::kHsPeer, sendKey->GetUid(), recvKey, sendKey, version, s, ms);
    if (rc == 0) {
        sendKey->SetSession(s);
        recvKey->SetSession(s);
    }
    return rc;
}

int OnIdentify(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* recvKey, DWORD& version, int, DWORD ms) {
    if (!sendKey || !recvKey) {
        if (channel) refuse(channel, whole_limit(channel, ms));
        return NET_KEY_REFUSED;
    }
    std::shared_ptr<sig::Session> s;
    int rc = respond(channel, tether::kHsPeer, recvKey->GetUid(), recvKey, sendKey, version, s, NULL, ms);
    if (rc == 0) {
        sendKey->SetSession(s);
        recvKey->SetSession(s);
    }
    return rc;
}

int SendKeyToClient(SNetChannel* channel, CryptoKey* key, DWORD& version, int, DWORD hOwnKey, DWORD ms) {
    if (!key) return NET_KEY_REFUSED;
    CryptoKey own(key->GetUid(), hOwnKey);
    std::shared_ptr<sig::Session> s;
    int rc = initiate(channel, tether::kHsPeerOneKey, key->GetUid(), &own, key, version, s, ms);
    if (rc == 0) key->SetSession(s);
    return rc;
}

int RecvKeyFromClient(SNetChannel* channel, CryptoKey* ownKey, CryptoKey* peerKey, DWORD& version, DWORD ms) {
    if (!ownKey || !peerKey) {
        if (channel) refuse(channel, whole_limit(channel, ms));
        return NET_KEY_REFUSED;
    }
    std::shared_ptr<sig::Session> s;
    int rc = respond(channel, tether::kHsPeerOneKey, ownKey->GetUid(), ownKey, peerKey, version, s, NULL, ms);
    if (rc == 0) {
        ownKey->SetSession(s);
        peerKey->SetSession(s);
    }
    return rc;
}

int SendKey(CFile* out, CryptoKey* key, int flags, DWORD hOwnKey) {
    auto mine = sig::store_get(hOwnKey);
    auto server = key_of(key);
    if (!out || !mine || !mine->has_private || !server) return NET_KEY_REFUSED;
    auto n = make(sig::NoiseIK::kInitiator, tether::kHsServer, key->GetUid(), *mine);
    n->set_remote_static(server->x_pub);
    uint8_t m1[tether::kHsMessage1Len];
    if (!write1(*n, 0, uint32_t(flags), m1)) return NET_KEY_REFUSED;
    uint8_t early[32];
    if (!n->early_key(early)) return NET_KEY_REFUSED;
    out->Write(m1, sizeof m1);
    // Until the reply: what rides with message 1 goes out under the early key.
    auto s = std::make_shared<sig::Session>();
    s->out.install(early);
    sig::wipe(early, 32);
    key->SetSession(s);
    key->SetHandshake(std::move(n));
    return 0;
}

int RecvKeyReply(const BYTE* block, DWORD length, CryptoKey* key, DWORD* serverVersion) {
    sig::NoiseIK* n = key ? key->GetHandshake() : NULL;
    if (!n || !block) return NET_KEY_REFUSED;
    tether::HsPayload peer;
    bool ok = read2(*n, block, length, peer);
    std::shared_ptr<sig::Session> s = ok ? session_after(*n, true) : nullptr;
    key->SetHandshake(nullptr);
    if (!s) {
        key->SetSession(nullptr);
        return NET_KEY_REFUSED;
    }
    key->SetSession(s);
    if (serverVersion) *serverVersion = peer.version;
    return 0;
}

int SendKey(SNetChannel* channel, CryptoKey* key, int flags, DWORD hOwnKey, DWORD ms) {
    if (!key) return NET_KEY_REFUSED;
    CryptoKey own(key->GetUid(), hOwnKey);
    DWORD version = 0;
    std::shared_ptr<sig::Session> s;
    int rc = initiate(channel, tether::kHsServer, key->GetUid(), &own, key, version, s, ms, uint32_t(flags));
    if (rc == 0) key->SetSession(s);
    return rc;
}

int AcceptKey(const BYTE* block, DWORD length, DWORD uid, CryptoKey* serverKey, CryptoKey* expectedPeer,
              BYTE peerPublic[32], tether::HsPayload* payload) {
    auto mine = key_of(serverKey);
    std::shared_ptr<const sig::KeyPair> held = expectedPeer ? key_of(expectedPeer) : nullptr;
    if (!block || !mine || !mine->has_private || (expectedPeer && !held)) return NET_KEY_REFUSED;
    auto n = make(sig::NoiseIK::kResponder, tether::kHsServer, uid, *mine);
    tether::HsPayload peer;
    if (!read1(*n, block, length, peer)) return NET_KEY_REFUSED;
    if (held && !sig::equal(n->remote_static(), held->x_pub, 32)) return NET_KEY_REFUSED;
    uint8_t early[32];
    if (!n->early_key(early)) return NET_KEY_REFUSED;
    auto s = std::make_shared<sig::Session>();
    s->in.install(early);
    sig::wipe(early, 32);
    if (peerPublic) std::memcpy(peerPublic, n->remote_static(), 32);
    if (payload) *payload = peer;
    serverKey->SetSession(s);
    serverKey->SetHandshake(std::move(n));
    return 0;
}

int SendKeyReply(CFile* out, CryptoKey* serverKey, DWORD version) {
    sig::NoiseIK* n = serverKey ? serverKey->GetHandshake() : NULL;
    if (!out || !n) return NET_KEY_REFUSED;
    uint8_t m2[tether::kHsMessage2Len];
    if (!write2(*n, version, m2)) return NET_KEY_REFUSED;
    auto s = session_after(*n, false);
    serverKey->SetHandshake(nullptr);
    if (!s) return NET_KEY_REFUSED;
    out->Write(m2, sizeof m2);
    serverKey->SetSession(s);
    return 0;
}

void SendKeyRefusal(CFile* out) {
    BYTE no = tether::kHsRefused;
    if (out) out->Write(&no, 1);
}

int AcceptKey(SNetChannel* channel, DWORD uid, CryptoKey* serverKey, CryptoKey* expectedPeer, BYTE peerPublic[32],
              DWORD& version, DWORD ms) {
    std::shared_ptr<sig::Session> s;
    int rc = respond(channel, tether::kHsServer, uid, serverKey, expectedPeer, version, s, peerPublic, ms);
    if (rc == 0) serverKey->SetSession(s);
    return rc;
}
