// The server packet: a fixed 46-byte header, an optional key block, a body,
// and a 16-byte tag after the body (counted in the body length). Also the
// bodies of the session's own packets and of the server's status reply.
// Plain C++ on byte buffers, no system headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace packet {

constexpr size_t kHeaderSize = 46;
constexpr size_t kMaxPacket = 65535;     // header, key block and body together
constexpr size_t kTagSize = 16;          // the tag closes every packet's body
constexpr size_t kCipherOffset = 38;     // header bytes 38..45 are enciphered
constexpr size_t kCipherLength = 8;
constexpr uint32_t kNoSequence = 0xFFFFFFFFu;
extern const uint8_t kMagic[4];          // "VZRK"

// Request flags (header offset 26).
enum : uint16_t {
    RF_KEY_BLOCK = 0x0001,
    RF_SESSION = 0x0002,
    RF_WANT_REPLY = 0x0004,
    RF_PROXY = 0x0010,
    RF_CONFERENCES = 0x0020,
    RF_ALWAYS = 0x0040,
    RF_KEY128 = 0x0080,
    RF_USER_LIST_DELETE = 0x0100,
};

// Reply flags (header offset 28).
enum : uint8_t {
    PF_PUSH = 0x01,
    PF_MORE = 0x02,
    PF_RELAYED = 0x20,
    PF_PLAIN = 0x40,
};

// Request codes of the session's own packets and of server pushes.
enum : uint16_t {
    CODE_TEXT_ALT = 7,
    CODE_PUSH_STATUS = 9,
    CODE_STATUS_LIST = 10,
    CODE_STATUS = 49,
    CODE_LOGOUT = 50,
    CODE_CALLBACK = 52,
    CODE_LOGIN = 58,
    CODE_KEEPALIVE = 59,
    CODE_CONFERENCE = 60,
    CODE_RELAY = 61,
    CODE_ARCHIVE_NOTIFY = 65,
};

struct Header {
    uint32_t uid = 0;
    uint32_t version = 0;
    uint16_t code = 0;
    uint32_t keyLength = 0;
    uint32_t bodyLength = 0;   // the tag included
    uint32_t sequence = 0;
    uint16_t requestFlags = 0;
    uint8_t replyFlags = 0;
    uint32_t sequenceCopy = 0;
    uint32_t connection = 0;
};

void EncodeHeader(const Header& h, uint8_t out[kHeaderSize]);
// False when the magic is wrong or the reserved bytes are not zero.
bool DecodeHeader(const uint8_t in[kHeaderSize], Header* h);
// The whole packet would pass the limit.
inline bool TooLong(size_t keyLength, size_t bodyLength) {
    return keyLength > kMaxPacket || bodyLength > kMaxPacket ||
           kHeaderSize + keyLength + bodyLength > kMaxPacket;
}

// Little-endian writer and bounded reader over byte buffers.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void bytes(const void* p, size_t n);
private:
    std::vector<uint8_t>& out_;
};

class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool u8(uint8_t* v);
    bool u16(uint16_t* v);
    bool u32(uint32_t* v);
    bool bytes(void* out, size_t n);
    bool skip(size_t n);
    size_t left() const { return n_ - pos_; }
    const uint8_t* here() const { return p_ + pos_; }
private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

// Login (58): 25 bytes.
struct LoginBody {
    uint8_t status = 0;
    uint8_t listenAddr[16] = {};  // the listener's sockaddr_in as Windows lays it out
    uint16_t proxyFlags = 0;      // bit 0 proxy in use, bits 1..7 its type
    uint16_t sessionFlags = 0;    // bit 2 enhanced encryption
    uint32_t localIp = 0;
};
constexpr size_t kLoginBodySize = 25;
void EncodeLogin(const LoginBody& b, std::vector<uint8_t>& out);
bool DecodeLogin(const uint8_t* p, size_t n, LoginBody* b);

// Logout (50): u8 count and that many 16-byte conference ids, or nothing.
constexpr size_t kMaxLogoutConferences = 255;
void EncodeLogout(const std::vector<std::vector<uint8_t>>& conferenceIds, std::vector<uint8_t>& out);

// Server flags of the status reply.
enum : uint32_t {
    SF_UPGRADE = 0x001,
    SF_RELAY_FILES = 0x002,
    SF_RELAY_CHAT = 0x004,
    SF_RELAY_55 = 0x008,
    SF_RELAY_VOICE_MESSAGE = 0x010,
    SF_RELAY_VOICE = 0x020,
    SF_ENHANCED_REQUIRED = 0x040,
    SF_KEY128_VALID = 0x080,
    SF_KEY128 = 0x100,
};

// The server's keep-alive interval is held to this range, so that neither a
// spinning sender nor a silent session can come of a bad value.
constexpr uint32_t kMinKeepAlive = 10000;
constexpr uint32_t kMaxKeepAlive = 300000;

struct StatusReply {
    uint32_t interval = 0;      // clamped
    uint32_t rawInterval = 0;   // as received
    uint32_t flags = 0;
    bool upgrade = false;
    std::string url;
    uint32_t upgradeSize = 0;
    size_t restOffset = 0;      // where the status push of a login reply begins
};
// False when the body is shorter than 8 bytes or the upgrade notice is cut.
bool DecodeStatusReply(const uint8_t* p, size_t n, StatusReply* r);
void EncodeStatusReply(uint32_t interval, uint32_t flags, const std::string* url, uint32_t size,
                       std::vector<uint8_t>& out);

// Relayed streams (reply flag 0x20).
struct CallbackStream {   // 52: the user asks to be connected back at a port
    uint32_t uid = 0;
    uint16_t port = 0;
};
struct RelayStream {      // 61: the user waits at the server's relay
    uint32_t uid = 0;
    uint16_t service = 0;
    uint8_t token[16] = {};
};
bool DecodeCallbackStream(const uint8_t* p, size_t n, CallbackStream* s);
bool DecodeRelayStream(const uint8_t* p, size_t n, RelayStream* s);
void EncodeCallbackStream(const CallbackStream& s, std::vector<uint8_t>& out);
void EncodeRelayStream(const RelayStream& s, std::vector<uint8_t>& out);

// What each end does to a packet on the wire, and the checks on receipt.
//
// A packet as written: the 46 header bytes, the key block, the body whose
// last 16 bytes are the tag. Sealing (the sender, just before the write,
// in the order of writing) sets the sender's request flags, enciphers
// header bytes 38..45 and then the body up to the tag, both with the one
// keystream of the sending direction, and appends the tag over every byte
// before it: the header as written (flags set, bytes 38..45 enciphered),
// the key block, and the enciphered body. Opening checks the tag first and
// only then deciphers, in the same order.
class PacketCipher {
public:
    virtual bool Encipher(uint8_t* data, size_t n) = 0;
    virtual bool Decipher(uint8_t* data, size_t n) = 0;
    // The tag over data; each call moves the direction's implicit counter.
    virtual bool MakeTag(const uint8_t* data, size_t n, uint8_t tag[kTagSize]) = 0;
    // False for a changed, replayed or reordered packet.
    virtual bool CheckTag(const uint8_t* data, size_t n, const uint8_t tag[kTagSize]) = 0;

protected:
    ~PacketCipher() {}
};

// The flags the sender sets at writing: 0x0040 always, 0x0010 and 0x0080 as given.
uint16_t SendFlags(uint16_t requestFlags, bool proxy, bool key128);
void SetSendFlags(uint8_t* packet, bool proxy, bool key128);

// packet holds the whole packet (length bytes); the header's lengths must
// agree with length and the body must have room for the tag.
bool SealPacket(uint8_t* packet, size_t length, PacketCipher& cipher);
bool OpenPacket(uint8_t* packet, size_t length, PacketCipher& cipher);
// The same with the body's first plainPrefix bytes left unciphered (but
// tagged): the registration requests' public key, which the server reads
// before it trusts anything else of the body.
bool SealPacket(uint8_t* packet, size_t length, size_t plainPrefix, PacketCipher& cipher);
bool OpenPacket(uint8_t* packet, size_t length, size_t plainPrefix, PacketCipher& cipher);

// The longest key block either side accepts (the login's handshake message
// is 113 bytes, the server's answer 65, a refusal 1).
constexpr size_t kMaxKeyBlock = 512;

enum FrameCheck {
    FRAME_OK = 0,
    FRAME_BAD_HEADER,     // magic or reserved bytes
    FRAME_PLAIN,          // reply flag 0x40: nothing unciphered is taken
    FRAME_NO_TAG,         // a body too short to hold the tag
    FRAME_TOO_LONG,       // over the packet limit or the key-block bound
};
// The checks on a received header before anything more is read.
FrameCheck CheckFrame(const uint8_t in[kHeaderSize], Header* h);
// The body without its tag.
inline size_t ContentLength(const Header& h) { return h.bodyLength >= kTagSize ? h.bodyLength - kTagSize : 0; }
inline size_t PacketLength(const Header& h) { return kHeaderSize + h.keyLength + h.bodyLength; }

// The request flags a session packet is built with (before the sender's).
// login 58, status 49, logout 50 (0x0020 with conferences), keep-alive 59
// (no reply wanted through an HTTP proxy).
uint16_t SessionPacketFlags(uint16_t code, bool httpProxy, bool conferences);

// A whole plain packet as the builder makes it: header (the sender's flags
// not yet set), key block, content, and room for the tag.
void ComposePacket(const Header& h, const uint8_t* key, size_t keyLength, const uint8_t* content,
                   size_t contentLength, std::vector<uint8_t>& out);

// The sequence and connection counters skip 0xFFFFFFFF.
inline uint32_t NextCounter(uint32_t c) { return c >= 0xFFFFFFFEu ? 0 : c + 1; }

}  // namespace packet
