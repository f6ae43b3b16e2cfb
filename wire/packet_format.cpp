/*
 * Turns packet headers and bodies into bytes and back, and seals or opens whole packets in place
 * through a PacketCipher. On the way out ComposePacket lays down header, key block, content and an
 * empty tag, SetSendFlags adjusts the flags, and SealPacket enciphers and then writes the tag. On
 * the way in CheckFrame judges the header alone, OpenPacket verifies the tag and deciphers, and a
 * Decode function takes the body apart. Flags must be set before sealing, because the tag is made
 * over the header too.
 */
#include "wire/packet_format.h"

#include <cstring>

namespace packet {

const uint8_t kMagic[4] = {'V', 'Z', 'R', 'K'};

namespace {
// Low byte first whatever the host's order, and p needs no alignment.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
}  // namespace

void EncodeHeader(const Header& h, uint8_t out[kHeaderSize]) {
    // Bytes 29 to 37 belong to no field and must go out as zero, since DecodeHeader refuses a
    // header where one of them is set.
    std::memset(out, 0, kHeaderSize);
    std::memcpy(out, kMagic, 4);
    Put32(out + 4, h.uid);
    Put32(out + 8, h.version);
    Put16(out + 12, h.code);
    Put32(out + 14, h.keyLength);
    Put32(out + 18, h.bodyLength);
    Put32(out + 22, h.sequence);
    Put16(out + 26, h.requestFlags);
    out[28] = h.replyFlags;
    Put32(out + 38, h.sequenceCopy);
    Put32(out + 42, h.connection);
}

// All checks come before the first store, so h is unchanged when this returns false.
bool DecodeHeader(const uint8_t in[kHeaderSize], Header* h) {
    if (std::memcmp(in, kMagic, 4) != 0) return false;
    for (size_t i = 29; i < 38; ++i)
        if (in[i] != 0) return false;
    h->uid = Get32(in + 4);
    h->version = Get32(in + 8);
    h->code = Get16(in + 12);
    h->keyLength = Get32(in + 14);
    h->bodyLength = Get32(in + 18);
    h->sequence = Get32(in + 22);
    h->requestFlags = Get16(in + 26);
    h->replyFlags = in[28];
    h->sequenceCopy = Get32(in + 38);
    h->connection = Get32(in + 42);
    return true;
}

void Writer::u16(uint16_t v) {
    u8((uint8_t)v);
    u8((uint8_t)(v >> 8));
}
void Writer::u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) u8((uint8_t)(v >> (8 * i)));
}
void Writer::bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
}

// Like the other reads, it checks what is left first, so a failed read moves neither the position
// nor the output.
bool Reader::u8(uint8_t* v) {
    if (left() < 1) return false;
    *v = p_[pos_++];
    return true;
}
bool Reader::u16(uint16_t* v) {
    if (left() < 2) return false;
    *v = Get16(p_ + pos_);
    pos_ += 2;
    return true;
}
bool Reader::u32(uint32_t* v) {
    if (left() < 4) return false;
    *v = Get32(p_ + pos_);
    pos_ += 4;
    return true;
}
bool Reader::skip(size_t n) {
    if (left() < n) return false;
    pos_ += n;
    return true;
}
bool Reader::bytes(void* out, size_t n) {
    if (left() < n) return false;
    std::memcpy(out, p_ + pos_, n);
    pos_ += n;
    return true;
}

void EncodeLogin(const LoginBody& b, std::vector<uint8_t>& out) {
    Writer w(out);
    w.u8(b.status);
    w.bytes(b.listenAddr, 16);
    w.u16(b.proxyFlags);
    w.u16(b.sessionFlags);
    w.u32(b.localIp);
}

bool DecodeLogin(const uint8_t* p, size_t n, LoginBody* b) {
    // The length must match exactly. The fields take 1 + 16 + 2 + 2 + 4 = 25 bytes.
    if (n != kLoginBodySize) return false;
    Reader r(p, n);
    return r.u8(&b->status) && r.bytes(b->listenAddr, 16) && r.u16(&b->proxyFlags) && r.u16(&b->sessionFlags) &&
           r.u32(&b->localIp);
}

void EncodeLogout(const std::vector<std::vector<uint8_t>>& ids, std::vector<uint8_t>& out) {
    // No conferences means no body at all, not a count of 0.
    if (ids.empty()) return;
    size_t count = ids.size() < kMaxLogoutConferences ? ids.size() : kMaxLogoutConferences;
    Writer w(out);
    w.u8((uint8_t)count);
    for (size_t i = 0; i < count; ++i) {
        // Each id takes exactly 16 bytes: a 10-byte id is followed by six zeros, a longer one is
        // cut.
        uint8_t id[16] = {};
        std::memcpy(id, ids[i].data(), ids[i].size() < 16 ? ids[i].size() : 16);
        w.bytes(id, 16);
    }
}

// On false, r may already hold the interval and flags. Bytes behind the known fields are accepted
// and reported through restOffset.
bool DecodeStatusReply(const uint8_t* p, size_t n, StatusReply* r) {
    if (n < 8) return false;
    Reader in(p, n);
    in.u32(&r->rawInterval);
    in.u32(&r->flags);
    r->interval = r->rawInterval < kMinKeepAlive ? kMinKeepAlive
                  : r->rawInterval > kMaxKeepAlive ? kMaxKeepAlive
                                                   : r->rawInterval;
    r->upgrade = (r->flags & SF_UPGRADE) != 0;
    r->url.clear();
    r->upgradeSize = 0;
    if (r->upgrade) {
        uint8_t len = 0;
        // Covers the URL and the size behind it in one test, so the reads below cannot fail. A
        // length of 20 needs 24 bytes left.
        if (!in.u8(&len) || in.left() < (size_t)len + 4) return false;
        r->url.assign(reinterpret_cast<const char*>(in.here()), len);
        in.skip(len);
        in.u32(&r->upgradeSize);
    }
    // This is 8 without an upgrade; with a 20-byte URL it is 8 + 1 + 20 + 4 = 33.
    r->restOffset = n - in.left();
    return true;
}

void EncodeStatusReply(uint32_t interval, uint32_t flags, const std::string* url, uint32_t size,
                       std::vector<uint8_t>& out) {
    Writer w(out);
    w.u32(interval);
    // The flag follows url, not the caller's bit, so it always agrees with whether the URL fields
    // are written.
    w.u32(url ? (flags | SF_UPGRADE) : (flags & ~SF_UPGRADE));
    if (url) {
        // The length travels in one byte, so a longer URL is cut at 255.
        size_t n = url->size() < 255 ? url->size() : 255;
        w.u8((uint8_t)n);
        w.bytes(url->data(), n);
        w.u32(size);
    }
}

bool DecodeCallbackStream(const uint8_t* p, size_t n, CallbackStream* s) {
    Reader r(p, n);
    return r.u32(&s->uid) && r.u16(&s->port);
}

bool DecodeRelayStream(const uint8_t* p, size_t n, RelayStream* s) {
    Reader r(p, n);
    return r.u32(&s->uid) && r.u16(&s->service) && r.bytes(s->token, 16);
}

void EncodeCallbackStream(const CallbackStream& s, std::vector<uint8_t>& out) {
    Writer w(out);
    w.u32(s.uid);
    w.u16(s.port);
}

void EncodeRelayStream(const RelayStream& s, std::vector<uint8_t>& out) {
    Writer w(out);
    w.u32(s.uid);
    w.u16(s.service);
    w.bytes(s.token, 16);
}

// Both optional bits are set or cleared outright, so values left from an earlier call do not
// linger.
uint16_t SendFlags(uint16_t f, bool proxy, bool key128) {
    f |= RF_ALWAYS;
    f = proxy ? (f | RF_PROXY) : (f & ~RF_PROXY);
    f = key128 ? (f | RF_KEY128) : (f & ~RF_KEY128);
    return f;
}

void SetSendFlags(uint8_t* packet, bool proxy, bool key128) {
    Put16(packet + 26, SendFlags(Get16(packet + 26), proxy, key128));
}

namespace {
// The header's lengths describe exactly this buffer, tag included.
bool Framed(const uint8_t* packet, size_t length, size_t* keyLength, size_t* bodyLength) {
    if (!packet || length < kHeaderSize + kTagSize || length > kMaxPacket) return false;
    uint32_t k = Get32(packet + 14), b = Get32(packet + 18);
    // k and b are bounded before they are added, so the sum cannot wrap. b >= kTagSize lets the
    // callers subtract the tag from it.
    if (k > kMaxPacket || b > kMaxPacket || b < kTagSize || kHeaderSize + (size_t)k + b != length) return false;
    *keyLength = k;
    *bodyLength = b;
    return true;
}
}  // namespace

bool SealPacket(uint8_t* packet, size_t length, PacketCipher& c) { return SealPacket(packet, length, 0, c); }

bool OpenPacket(uint8_t* packet, size_t length, PacketCipher& c) { return OpenPacket(packet, length, 0, c); }

// The first plainPrefix bytes of the body stay readable but are still covered by the tag, which is
// made last, over the enciphered bytes. If c fails midway the packet may be partly enciphered.
bool SealPacket(uint8_t* packet, size_t length, size_t plainPrefix, PacketCipher& c) {
    size_t k, b;
    if (!Framed(packet, length, &k, &b) || plainPrefix > b - kTagSize) return false;
    uint8_t* body = packet + kHeaderSize + k + plainPrefix;
    if (!c.Encipher(packet + kCipherOffset, kCipherLength)) return false;
    if (!c.Encipher(body, b - kTagSize - plainPrefix)) return false;
    return c.MakeTag(packet, length - kTagSize, packet + length - kTagSize);
}

bool OpenPacket(uint8_t* packet, size_t length, size_t plainPrefix, PacketCipher& c) {
    size_t k, b;
    if (!Framed(packet, length, &k, &b) || plainPrefix > b - kTagSize) return false;
    if (packet[28] & PF_PLAIN) return false;
    // The tag was made over the enciphered bytes, so it has to be checked before deciphering
    // changes them. On a mismatch no Decipher call is made.
    if (!c.CheckTag(packet, length - kTagSize, packet + length - kTagSize)) return false;
    uint8_t* body = packet + kHeaderSize + k + plainPrefix;
    return c.Decipher(packet + kCipherOffset, kCipherLength) && c.Decipher(body, b - kTagSize - plainPrefix);
}

// The order of the tests decides which result a header with several faults gets. h is filled in
// for every result but FRAME_BAD_HEADER.
FrameCheck CheckFrame(const uint8_t in[kHeaderSize], Header* h) {
    if (!DecodeHeader(in, h)) return FRAME_BAD_HEADER;
    if (h->replyFlags & PF_PLAIN) return FRAME_PLAIN;
    if (h->keyLength > kMaxKeyBlock || h->bodyLength > kMaxPacket || TooLong(h->keyLength, h->bodyLength))
        return FRAME_TOO_LONG;
    if (h->bodyLength < kTagSize) return FRAME_NO_TAG;
    return FRAME_OK;
}

uint16_t SessionPacketFlags(uint16_t code, bool httpProxy, bool conferences) {
    switch (code) {
    case CODE_LOGIN: return RF_SESSION | RF_KEY_BLOCK | RF_WANT_REPLY;
    case CODE_STATUS: return RF_SESSION | RF_WANT_REPLY;
    case CODE_LOGOUT: return RF_SESSION | (conferences ? RF_CONFERENCES : 0);
    // A keep-alive asks for a reply only when no HTTP proxy is used.
    case CODE_KEEPALIVE: return RF_SESSION | (httpProxy ? 0 : RF_WANT_REPLY);
    default: return 0;
    }
}

// Both lengths and sequenceCopy are set here, whatever h holds in them. The old contents of out
// are replaced, and the last kTagSize bytes stay zero until SealPacket fills them.
void ComposePacket(const Header& h, const uint8_t* key, size_t keyLength, const uint8_t* content,
                   size_t contentLength, std::vector<uint8_t>& out) {
    Header full = h;
    full.keyLength = (uint32_t)keyLength;
    full.bodyLength = (uint32_t)(contentLength + kTagSize);
    full.sequenceCopy = full.sequence;
    out.assign(kHeaderSize + keyLength + contentLength + kTagSize, 0);
    EncodeHeader(full, out.data());
    if (keyLength) std::memcpy(out.data() + kHeaderSize, key, keyLength);
    if (contentLength) std::memcpy(out.data() + kHeaderSize + keyLength, content, contentLength);
}

}  // namespace packet
