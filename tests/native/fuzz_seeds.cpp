// Writes the seed corpus of every fuzz target (tests/native/corpus/NAME/seed-*)
// from the format code's own encoders: a few valid inputs and edge cases per
// target, so that the fuzzers start inside the formats. Crash inputs kept as
// regression cases (regress-*) are not touched. Sealed files and key files
// hold random salts and nonces, so those seeds differ between runs.
//   build/native/fuzz_seeds tests/native/corpus
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wire/archive_format.h"
#include "wire/conf_store_format.h"
#include "wire/conference_format.h"
#include "file_box_mem.h"
#include "wire/key_file_format.h"
#include "wire/message_text_format.h"
#include "wire/package_format.h"
#include "package_tree_sample.h"
#include "packed_text.h"
#include "wire/packet_format.h"
#include "raster.h"
#include "wire/peer_hello.h"
#include "wire/relay_format.h"
#include "blob_codec.h"
#include "sigilon_blob.h"
#include "sigilon_noise.h"
#include "stream_codec.h"

namespace {

typedef std::vector<uint8_t> Bytes;

std::filesystem::path g_root;

void Seed(const char* target, const char* name, const Bytes& b) {
    std::filesystem::path dir = g_root / target;
    std::filesystem::create_directories(dir);
    std::ofstream f(dir / (std::string("seed-") + name), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    if (!f) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", target, name);
        std::exit(1);
    }
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void U16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void U32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// A stream-item text: u32 length, the bytes, a NUL.
void Item(Bytes& b, const std::string& s) {
    U32(b, uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}
Bytes Utf16(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) U16(b, uint16_t(c));
    return b;
}

Bytes Packed(const std::u16string& s) {
    std::vector<unsigned short> units(s.begin(), s.end());
    Bytes b(size_t(packed_text::Pack(units.data(), int(units.size()), nullptr, 0)));
    packed_text::Pack(units.data(), int(units.size()), b.data(), int(b.size()));
    return b;
}

// A key pair from fixed bytes, so that the blobs come out the same each run.
void FixedKey(uint8_t fill, sig::KeyPair& k) {
    uint8_t x[32], ed[32];
    for (int i = 0; i < 32; ++i) {
        x[i] = uint8_t(fill + i);
        ed[i] = uint8_t(fill * 3 + i);
    }
    if (!sig::keypair_from_private(x, ed, k)) std::exit(1);
}

void ArchiveReply() {
    const char* t = "fuzz_archive_reply";
    // byte 0 the kind (bit 7: status 0 in front), then size, chunk size, offset.
    auto head = [](uint8_t kind, uint32_t size, uint32_t chunk, uint32_t offset) {
        Bytes b{uint8_t(0x80 | kind)};
        U32(b, size);
        U32(b, chunk);
        U32(b, offset);
        return b;
    };
    Bytes folders = head(archive::KIND_GET_FOLDERS, 0, 0, 0);
    U32(folders, 1 << 20);
    U32(folders, 4096);
    U32(folders, 2);
    for (uint32_t i = 1; i <= 2; ++i) {
        U32(folders, i);
        U32(folders, i - 1);
        U32(folders, 1766000000);
        Item(folders, i == 1 ? "Documents" : "");
    }
    Seed(t, "get-folders", folders);
    Bytes files = head(archive::KIND_GET_FILES, 0, 0, 0);
    U32(files, 1);
    Item(files, "report.pdf");
    Item(files, "6f9619ff-8b86-d011-b42d-00c04fc964ff");
    U32(files, 12345);
    U32(files, 1766000000);
    Seed(t, "get-files", files);
    Bytes upload = head(archive::KIND_BEGIN_UPLOAD, 100000, 0, 0);
    U32(upload, 7);
    U32(upload, archive::kMaxChunk);
    U32(upload, 100000);   // resume at the very end
    Seed(t, "begin-upload-at-end", upload);
    Bytes download = head(archive::KIND_BEGIN_DOWNLOAD, 0, 0, 0);
    U32(download, 8);
    U32(download, 1);
    U32(download, 0);
    Seed(t, "begin-download-empty", download);
    Bytes chunk = head(archive::KIND_DOWNLOAD_CHUNK, 100, 64, 50);
    U32(chunk, 50);   // the last chunk, shorter than the chunk size
    for (int i = 0; i < 50; ++i) chunk.push_back(uint8_t(i));
    Seed(t, "download-last-chunk", chunk);
    Bytes done = head(archive::KIND_DOWNLOAD_CHUNK, 100, 64, 100);
    U32(done, 0);   // nothing left: a 0-length chunk at the end
    Seed(t, "download-at-end", done);
    Bytes sharing = head(archive::KIND_GET_SHARING, 0, 0, 0);
    U32(sharing, 3);
    for (uint32_t uid : {40001u, 40002u, 40003u}) U32(sharing, uid);
    Seed(t, "get-sharing", sharing);
    Bytes refused{archive::KIND_DELETE_FILE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    U16(refused, archive::STATUS_FILE_DELETED);
    Seed(t, "refused", refused);
}

conference::Member Member(uint32_t uid, const std::string& nick, uint8_t state) {
    conference::Member m;
    m.uid = uid;
    m.value = uid * 7;
    m.nick = nick;
    m.state = state;
    return m;
}

conference::Id ConfId(uint8_t fill) {
    conference::Id id;
    for (size_t i = 0; i < id.size(); ++i) id[i] = uint8_t(fill + i);
    return id;
}

// The conference target: byte 0 % 3 picks what the rest is (0 reply, 1 push, 2 request).
template <class T>
void SeedConference(const char* name, uint8_t pick, const T& v, void (*encode)(const T&, Bytes&)) {
    Bytes b{pick}, body;
    encode(v, body);
    Put(b, body);
    Seed("fuzz_conference", name, b);
}

void Conference() {
    using namespace conference;
    Reply created;
    created.id = ConfId(0x10);
    SeedConference("reply-created", 0, created, EncodeReply);
    Reply closed;
    closed.status = CONF_STATUS_CLOSED;
    SeedConference("reply-closed", 0, closed, EncodeReply);

    Push text;
    text.kind = CONF_PUSH_TEXT;
    text.id = ConfId(0x20);
    text.time = 1766000000;
    text.sender = 40002;
    text.text = "hello, all";
    SeedConference("push-text", 1, text, EncodePush);
    Push invited;
    invited.kind = CONF_PUSH_INVITATION;
    invited.id = ConfId(0x30);
    invited.flags = 1;
    invited.creator = Member(40001, "Anna", MEMBER_JOINED);
    invited.text = "planning";
    SeedConference("push-invitation", 1, invited, EncodePush);
    Push members;
    members.kind = CONF_PUSH_MEMBERS;
    members.id = ConfId(0x40);
    members.members = {Member(40001, "Anna", MEMBER_JOINED), Member(40002, "", MEMBER_LEFT),
                       Member(40003, "Boris", MEMBER_UNREACHABLE)};
    SeedConference("push-members", 1, members, EncodePush);

    Request create;
    create.kind = CONF_CREATE;
    create.creator = Member(40001, "Anna", MEMBER_JOINED);
    create.text = "a new one";
    SeedConference("request-create", 2, create, EncodeRequest);
    Request invite;
    invite.kind = CONF_INVITE;
    invite.id = ConfId(0x50);
    invite.invitees = {Member(40002, "Boris", MEMBER_INVITED)};
    SeedConference("request-invite", 2, invite, EncodeRequest);
    Request line;
    line.kind = CONF_TEXT;
    line.id = ConfId(0x60);
    line.text = "hi";
    SeedConference("request-text", 2, line, EncodeRequest);
}

void ConfStore() {
    using namespace conference;
    StoredConference a;
    a.id = ConfId(0x70);
    a.flags = 1;
    a.time = 1766000000;
    a.creator = Member(40001, "Anna", MEMBER_JOINED);
    a.members = {Member(40002, "Boris", MEMBER_JOINED), Member(40003, "a nick over the 20 bytes it has", MEMBER_LEFT)};
    a.description = "weekly";
    StoredConference b;
    b.id = ConfId(0x80);
    b.creator = Member(40004, "", MEMBER_INVITED);
    Bytes one, two;
    EncodeStoredConference(a, one);
    Seed("fuzz_conf_store", "one-record", one);
    EncodeStoredConference(b, two);
    Bytes both = one;
    Put(both, two);
    Seed("fuzz_conf_store", "two-records", both);
    both.resize(both.size() - 1);   // the second record cut
    Seed("fuzz_conf_store", "cut-record", both);
}

void FileBox() {
    const char* t = "fuzz_file_box";
    // byte 0 below 0x40 cuts the target's sealed file; then (position, xor) pairs.
    Seed(t, "unchanged", Bytes{0x40});
    Seed(t, "cut-half", Bytes{0x20});
    Seed(t, "cut-all", Bytes{0x00});
    Seed(t, "flip-header", Bytes{0x40, 0x01, 0x01});
    Seed(t, "flip-tail", Bytes{0x40, 0xFF, 0x80, 0x10, 0x04});
    // A whole sealed file to another key.
    sig::KeyPair k;
    FixedKey(0x11, k);
    MemSource in(std::string("a sealed file for someone else, in one chunk"));
    MemSink out;
    if (sig::seal_file(in, out, k.x_pub, 40001, 40002) != sig::FileBoxError::none) std::exit(1);
    Seed(t, "sealed-other-key", Text(out.bytes));
}

void KeyBlob() {
    const char* t = "fuzz_key_blob";
    sig::KeyPair k;
    FixedKey(0x21, k);
    Bytes pub(sig::kPublicBlobLen), priv(sig::kPrivateBlobLen);
    sig::encode_public(k, pub.data());
    sig::encode_private(k, priv.data());
    Seed(t, "public", pub);
    Seed(t, "private", priv);
    Bytes session{sig::kBlobFormat, sig::kBlobSession};
    session.insert(session.end(), k.x_pub, k.x_pub + 32);
    session.resize(sig::kSessionBlobLen, 0x5C);
    Seed(t, "session", session);
    // A first handshake message to another key, with a fixed ephemeral key.
    sig::KeyPair me, them;
    FixedKey(0x31, me);
    FixedKey(0x41, them);
    sig::NoiseIK i(sig::NoiseIK::kInitiator, "p", 1);
    i.set_static(me.x_priv, me.x_pub);
    i.set_remote_static(them.x_pub);
    uint8_t eph[32];
    std::memset(eph, 0x51, sizeof eph);
    i.set_ephemeral(eph);
    uint8_t msg[sig::kNoiseMsg1Overhead + 32];
    size_t n = 0;
    if (!i.write_message1("hello", 5, msg, &n)) std::exit(1);
    Seed(t, "noise-message1", Bytes(msg, msg + n));
}

keyfile::Contents KeyFileSample() {
    keyfile::Contents c;
    sig::KeyPair k;
    FixedKey(0x61, k);
    c.personal.uid = 40001;
    c.personal.keyBlob.resize(sig::kPrivateBlobLen);
    sig::encode_private(k, c.personal.keyBlob.data());
    c.personal.server = "127.0.0.1";
    c.personal.port = 7001;
    c.proxy.useProxy = 1;
    c.proxy.address = "proxy.example.net";
    c.proxy.port = 1080;
    c.proxy.user = "u";
    c.proxy.password = "p";
    c.proxy.type = 1;
    c.mail.checkFlags = 0x05;
    c.mail.period = 600000;
    keyfile::MailAccount a;
    a.description = "box";
    a.login = "user";
    a.server = "pop.example.net";
    a.password = "secret";
    c.mail.accounts.push_back(a);
    keyfile::Contact friendly;
    friendly.uid = 40002;
    friendly.group = "Friends";
    friendly.displayName = "Anna";
    friendly.sounds.push_back({"ring.wav", "Message", 2});
    c.contacts.push_back(friendly);
    return c;
}

void KeyFile() {
    const char* t = "fuzz_key_file";
    keyfile::Contents c = KeyFileSample();
    Bytes personal, proxy, mail, contacts;
    keyfile::EncodePersonal(c.personal, personal);
    keyfile::EncodeProxy(c.proxy, proxy);
    keyfile::EncodeMail(c.mail, mail);
    keyfile::EncodeContacts(c.contacts, contacts);
    Seed(t, "section-personal", personal);
    Seed(t, "section-proxy", proxy);
    Seed(t, "section-mail", mail);
    Seed(t, "section-contacts", contacts);
    // byte 0 % 6 picks the format of the header put in front of bytes 2 on;
    // formats 2 to 4 check bytes 0 and 1 against the two bytes after the header.
    Seed(t, "format0", [&] { Bytes b{0x00, 0x00}; Put(b, personal); return b; }());
    Seed(t, "format1", [&] { Bytes b{0x01, 0x00}; Put(b, personal); return b; }());
    for (uint8_t pick = 2; pick <= 4; ++pick) {
        Bytes b{pick, 0x33, pick, 0x33};
        Put(b, personal);
        std::string name = "format" + std::to_string(pick);
        Seed(t, name.c_str(), b);
    }
    Bytes file;
    if (!keyfile::Write(c, "pw", 1011, keyfile::KdfParams{10, 1}, file)) std::exit(1);
    Seed(t, "format5-file", file);
    Bytes wrapped{0x05, 0x5A};   // the same file behind the target's own format-5 header
    wrapped.insert(wrapped.end(), file.begin() + 17, file.end());
    Seed(t, "format5-wrapped", wrapped);
}

void Mail() {
    const char* t = "fuzz_mail";
    Seed(t, "stat-uidl",
         Text("+OK 2 320\r\n+OK\r\n1 a1b2c3\r\n2 d4e5f6\r\n.\r\n+OK\r\nFrom: a@b\r\n\r\n..dot\r\n.\r\n"));
    Seed(t, "capa", Text("+OK ready\r\nCAPA\r\nUIDL\r\nSASL NTLM\r\nUSER\r\n.\r\n"));
    Seed(t, "err", Text("-ERR [AUTH] no\r\n"));
    Seed(t, "fields",
         Text("From: =?utf-8?B?0JDQvdC90LA=?= <anna@example.net>\r\nSubject: =?windows-1251?Q?=EF=F0=E8?=\r\n"
              " continued\r\nTo: b@example.net\r\n\r\nbody\r\n"));
    Seed(t, "base64", Text("TlRMTVNTUAACAAAA"));
    Bytes ntlm = Text(std::string("NTLMSSP\0", 8));
    U32(ntlm, 2);
    U16(ntlm, 6);   // target name: length, room, offset
    U16(ntlm, 6);
    U32(ntlm, 56);
    U32(ntlm, 0x00898205);
    for (int i = 0; i < 8; ++i) ntlm.push_back(uint8_t(0xC0 + i));
    ntlm.resize(40, 0);
    Bytes info;
    U16(info, 2);   // domain name
    U16(info, 2);
    Put(info, Utf16(u"D"));
    U16(info, 7);   // timestamp
    U16(info, 8);
    U32(info, 0x12345678);
    U32(info, 0x01D00000);
    U16(info, 0);   // the end
    U16(info, 0);
    U16(ntlm, uint16_t(info.size()));
    U16(ntlm, uint16_t(info.size()));
    U32(ntlm, 62);
    ntlm.resize(56, 0);
    Put(ntlm, Utf16(u"DOM"));
    Put(ntlm, info);
    Seed(t, "ntlm-challenge", ntlm);
}

void MessageText() {
    const char* t = "fuzz_message_text";
    message_text::FormatFields f;
    f.face = "Tahoma";
    f.bold = true;
    f.red = 0x12;
    f.height = 200;
    f.charset = 204;
    f.codePage = 1251;
    std::string format = message_text::FormatToText(f);
    Seed(t, "format-text", Text(format));
    Bytes body = Packed(u"Hello, \u043c\u0438\u0440\r\n");
    std::string packed(body.begin(), body.end());
    Seed(t, "with-nick", Text(message_text::AddHeader(packed, format, "Anna")));
    Seed(t, "without-nick", Text(message_text::AddHeader(packed, format, "")));
    Seed(t, "plain", Text("EN:plain text"));
    Seed(t, "utf16", Utf16(u"  \r\nline\n\n  "));
}

void PackageTree() {
    using namespace package_format;
    using package_sample::AddChild;
    const char* t = "fuzz_package_tree";
    Seed(t, "tree", package_sample::Sample());
    TreeRecord root;
    root.folder = true;
    AddChild(root, std::string(kMaxTreeName - 4, 'n') + ".bin", false, 1 << 20);   // the longest name
    Bytes tree;
    EncodeTree(root, tree);
    Seed(t, "long-name", tree);
    TreeRecord deep;
    deep.folder = true;
    TreeRecord* at = &deep;
    for (int i = 0; i < 12; ++i) at = &AddChild(*at, "d" + std::to_string(i), true, 0);
    AddChild(*at, "leaf", false, 0);
    Bytes deepTree;
    EncodeTree(deep, deepTree);
    Seed(t, "deep-tree", deepTree);
    TreeRecord empty;
    empty.folder = true;
    Bytes emptyTree;
    EncodeTree(empty, emptyTree);
    // A whole package's front: the header, then the tree.
    Header h;
    h.zipOffset = uint32_t(kHeaderSize + emptyTree.size());
    h.total = h.zipOffset;
    Bytes package(kHeaderSize);
    EncodeHeader(h, package.data());
    Put(package, emptyTree);
    Seed(t, "header-empty-tree", package);
    Seed(t, "entry-name", Text("docs/inner/a.txt"));
    Seed(t, "device-name", Text("CON.txt"));
}

void PackedText() {
    const char* t = "fuzz_packed_text";
    Seed(t, "ascii", Packed(u"ascii only"));
    Seed(t, "cyrillic", Packed(u"\u043f\u0440\u0438\u0432\u0435\u0442 mixed"));
    Seed(t, "surrogates-nul", Packed(std::u16string(u"\U0001F600 \uFFFF") + char16_t(0) + u"x"));
    Seed(t, "long-run", Packed(std::u16string(200, u'a')));
    Seed(t, "empty-runs", Bytes{0x00, 0x05, 0x41, 0x06, 0x41});
}

packet::Header PacketHeader(uint16_t code, uint8_t replyFlags) {
    packet::Header h;
    h.uid = 40001;
    h.version = 1011;
    h.code = code;
    h.sequence = 7;
    h.requestFlags = packet::RF_SESSION | packet::RF_WANT_REPLY;
    h.replyFlags = replyFlags;
    h.connection = 3;
    return h;
}

void Packet() {
    const char* t = "fuzz_packet";
    Bytes header(packet::kHeaderSize);
    packet::EncodeHeader(PacketHeader(packet::CODE_STATUS, 0), header.data());
    Seed(t, "header", header);
    Bytes status;
    std::string url = "http://127.0.0.1/upgrade.exe";
    packet::EncodeStatusReply(60000, packet::SF_RELAY_FILES, &url, 1 << 20, status);
    Seed(t, "status-upgrade", status);
    Bytes low;
    packet::EncodeStatusReply(1, 0, nullptr, 0, low);   // below the keep-alive floor
    Seed(t, "status-low-interval", low);
    Bytes cb;
    packet::CallbackStream c;
    c.uid = 40002;
    c.port = 7002;
    packet::EncodeCallbackStream(c, cb);
    Seed(t, "callback", cb);
    Bytes relay;
    packet::RelayStream r;
    r.uid = 40002;
    r.service = 0x04;
    std::memset(r.token, 0xAB, sizeof r.token);
    packet::EncodeRelayStream(r, relay);
    Seed(t, "relay", relay);
    Bytes login;
    packet::LoginBody l;
    l.status = 1;
    l.localIp = 0x0100007F;
    packet::EncodeLogin(l, login);
    Seed(t, "login", login);
}

void SessionPacket() {
    const char* t = "fuzz_session_packet";
    // The target's cipher takes an all-zero tag and deciphers by xor 0x5A.
    Bytes status;
    packet::EncodeStatusReply(60000, packet::SF_KEY128_VALID, nullptr, 0, status);
    for (auto& b : status) b ^= 0x5A;
    Bytes out;
    packet::ComposePacket(PacketHeader(packet::CODE_STATUS, 0), nullptr, 0, status.data(), status.size(), out);
    Seed(t, "status", out);
    Bytes key(65, 0x42);
    packet::ComposePacket(PacketHeader(packet::CODE_LOGIN, 0), key.data(), key.size(), status.data(), status.size(),
                          out);
    Seed(t, "login-key-block", out);
    packet::ComposePacket(PacketHeader(packet::CODE_KEEPALIVE, packet::PF_PUSH), nullptr, 0, nullptr, 0, out);
    Seed(t, "empty-body", out);
    packet::ComposePacket(PacketHeader(packet::CODE_STATUS, packet::PF_PLAIN), nullptr, 0, status.data(),
                          status.size(), out);
    Seed(t, "plain-refused", out);
}

void PeerHello() {
    const char* t = "fuzz_peer_hello";
    uint8_t h[peer::kHelloSize];
    peer::EncodeHello(peer::MakeExchangeWord(2, peer::kOneKeyExchange | peer::kEnhanced, 0x0003), 40001, h);
    Seed(t, "hello", Bytes(h, h + sizeof h));
    peer::EncodeHello(peer::MakeExchangeWord(2, 0, 0), 9999, h);
    Seed(t, "system-uid", Bytes(h, h + sizeof h));
    peer::EncodeHello(peer::MakeExchangeWord(2, 0, 0), 12345, h);   // the target's own UID
    Seed(t, "own-uid", Bytes(h, h + sizeof h));
    Bytes old;
    U32(old, 40001);   // a protocol 0/1 hello: no magic
    U32(old, 1);
    Seed(t, "old-protocol", old);
}

void ProxyReplies() {
    const char* t = "fuzz_proxy_replies";
    Seed(t, "socks4-granted", Bytes{0x00, 0x5A, 0x1F, 0x90, 127, 0, 0, 1});
    Seed(t, "socks5-ipv4", Bytes{0x05, 0x00, 0x00, 0x01, 127, 0, 0, 1, 0x1F, 0x90});
    Bytes domain{0x05, 0x00, 0x00, 0x03, 9};
    Put(domain, Text("localhost"));
    U16(domain, 8080);
    Seed(t, "socks5-domain", domain);
    Seed(t, "socks5-password", Bytes{0x05, 0x02, 0x01, 0x00, 0x05, 0x00, 0x00, 0x04});
    Seed(t, "http-200", Text("HTTP/1.1 200 Connection established\r\nProxy-agent: x\r\n\r\n"));
    Seed(t, "http-407",
         Text("HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n\r\n"));
}

void QuarryBlob() {
    using namespace quarry_blob;
    const char* t = "fuzz_quarry_blob";
    ItemBlob text;
    text.kind = 12;
    text.text = "a message";
    Seed(t, "text", EncodeItem(text));
    ItemBlob file;
    file.kind = kKindFile;
    file.tag = kTransferOutboxTag;
    std::memset(file.transferId, 0x33, sizeof file.transferId);
    file.text = "report.pdf";
    Seed(t, "file", EncodeItem(file));
    ItemBlob voice;
    voice.kind = kKindVoiceMessage;
    voice.tag = kVoiceTag;
    voice.voiceFile = "voice.wav";
    voice.voiceSize = 48000;
    voice.text = "listen";
    Seed(t, "voice", EncodeItem(voice));
    ItemBlob deal;
    deal.kind = kKindDeal;
    deal.card.amount = 1500;
    deal.card.expiry = 0x1A05;
    deal.card.number = "4111111111111111";
    deal.card.postalCode = "12345";
    deal.card.cardType = "VISA";
    deal.card.name = "A N";
    deal.text = "for the tickets";
    Seed(t, "deal", EncodeItem(deal));
}

void RelayLeg() {
    const char* t = "fuzz_relay_leg";
    peer::RelayLeg leg;
    leg.own = 40001;
    leg.peer = 40002;
    leg.service = 0x02;
    std::memset(leg.token, 0xC3, sizeof leg.token);
    uint8_t out[peer::kRelayLegSize];
    peer::EncodeRelayLeg(leg, out);
    Seed(t, "leg", Bytes(out, out + sizeof out));
    Bytes count;
    U32(count, 2);   // a status list's count and two smallest records
    count.resize(4 + 2 * 33, 0);
    Seed(t, "status-count", count);
}

void StreamItems() {
    const char* t = "fuzz_stream_items";
    // byte 0 picks the schema: 0 "bwds", 1 "sssd", 2 "dbs", 6 "s".
    Bytes bwds{0};
    bwds.push_back(7);
    U16(bwds, 513);
    U32(bwds, 70000);
    Item(bwds, "text");
    Seed(t, "bwds", bwds);
    Bytes sssd{1};
    Item(sssd, "");
    Item(sssd, "two");
    Item(sssd, std::string(300, 'x'));   // at the target's limit
    U32(sssd, 1);
    Seed(t, "sssd-at-limit", sssd);
    Bytes over{6};
    U32(over, 301);   // over the limit: refused before it is read
    Seed(t, "s-over-limit", over);
    Bytes frame{2};
    U32(frame, 0x10);
    frame.push_back(1);
    Item(frame, "frame");
    Seed(t, "dbs", frame);
}

void ImageCodecs() {
    const char* t = "fuzz_image_codecs";
    // A small picture of each depth in each of the codecs' own formats, and
    // one cut short: the decoders start from valid headers.
    for (int bpp : {8, 24}) {
        vic::Raster r;
        if (!vic::Allocate(r, 5, 3, bpp)) std::abort();
        for (int i = 0; i < 256; ++i) r.palette[i] = vic::Rgb{(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i * 3), 0};
        for (size_t i = 0; i < r.bits.size(); ++i) r.bits[i] = (uint8_t)(i * 37);
        const std::string d = std::to_string(bpp);
        Seed(t, ("bmp-" + d).c_str(), vic::BmpEncode(r));
        Seed(t, ("pcx-" + d).c_str(), vic::PcxEncode(r));
        Bytes tga = vic::TgaEncode(r);
        Seed(t, ("tga-" + d).c_str(), tga);
        tga.resize(tga.size() / 2);
        Seed(t, ("tga-" + d + "-cut").c_str(), tga);
    }
}

// Scalar then point: a published vector, low-order points, points written
// at or above p, and a short input.
void X25519() {
    const char* t = "fuzz_x25519";
    auto hex = [](const char* h) {
        Bytes b;
        for (; h[0] && h[1]; h += 2) b.push_back(uint8_t(std::strtoul(std::string(h, 2).c_str(), nullptr, 16)));
        return b;
    };
    const Bytes k = hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
    struct { const char* name; const char* u; } points[] = {
        {"vector", "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c"},
        {"order-8", "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"},
        {"p-minus-1", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
        {"p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
        {"p-plus-9", "f6ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
        {"all-ones", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
    };
    for (const auto& p : points) {
        Bytes b = k;
        Put(b, hex(p.u));
        Seed(t, p.name, b);
    }
    Seed(t, "scalar-only", k);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds CORPUS-FOLDER\n");
        return 2;
    }
    g_root = argv[1];
    ArchiveReply();
    Conference();
    ConfStore();
    FileBox();
    KeyBlob();
    KeyFile();
    Mail();
    MessageText();
    PackageTree();
    PackedText();
    Packet();
    SessionPacket();
    PeerHello();
    ProxyReplies();
    QuarryBlob();
    RelayLeg();
    StreamItems();
    ImageCodecs();
    X25519();
    std::printf("fuzz_seeds: written under %s\n", argv[1]);
    return 0;
}
