// The key file's bytes: header, check block and sections, written and read
// on byte buffers. No Win32 header: key files arrive from anywhere, so the
// reader is fuzzed and run under sanitizers natively.
//
// Every integer is little-endian u32 unless noted; no padding.
//
//   0   "VantrysVKF"          tag, 10 bytes
//   10  "Ver"                 3 bytes (any other bytes: format 0)
//   13  build                 the writer's build number (gives the format)
//   17  flags                 section bits, format 5 only (27 as written)
//   21  check block, 51 bytes (format 5):
//         u8 kdf id (1: scrypt, r 8), u8 log2 N, u8 p, salt[16], verifier[32]
//   72  sections, each:
//         u32 length (8 + 12 + n + 16), u32 type, nonce[12], data[n], tag[16]
//
// From scrypt(password, salt, N, r 8, p) comes a 32-byte secret; HKDF-SHA256
// (salt the file's salt) splits it into the verifier ("vkf verifier") and
// the section key ("vkf sections"). Each section's data is sealed with
// AES-256-GCM under a random nonce, the 21 header bytes, the check block and
// the section's own 8-byte header authenticated with it. The section data
// are the raw fields of the older formats; texts inside them (passwords
// too) are plain, since the seal covers them.
//
// A file is taken whole or not at all: a wrong password, a changed byte, a
// missing, repeated or unknown section, bytes after the last section, a cut
// file or a field out of bounds fail the read and nothing is handed out.
//
// Formats 0 to 4 have one personal section without header, to the end of
// the file; 2 to 4 carry the older check value before it, which the caller
// computes (it needs the local database's transform) and passes in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace keyfile {

constexpr char kTag[] = "VantrysVKF";
constexpr size_t kTagLen = 10;
constexpr char kVer[] = "Ver";
constexpr size_t kVerLen = 3;
constexpr size_t kHeaderLen = 21;          // tag, "Ver", build, flags
constexpr size_t kCheckBlockLen = 51;
constexpr size_t kSectionHeaderLen = 8;
constexpr size_t kNonceLen = 12;
constexpr size_t kSealTagLen = 16;

enum : uint32_t {
    KF_SECTION_PERSONAL = 1,
    KF_SECTION_PROXY = 2,
    KF_SECTION_MAIL = 8,
    KF_SECTION_CONTACTS = 16,
    KF_ALL_SECTIONS = 27,
};

// Bounds on what a file may hold.
constexpr size_t kMaxFile = 4u << 20;
constexpr size_t kMaxKeyBlob = 4096;
constexpr size_t kMaxText = 1024;
constexpr uint32_t kMaxPort = 65535;
constexpr uint32_t kMaxProxyType = 3;
constexpr uint32_t kMinUid = 10000;
constexpr int kMaxSounds = 64;
constexpr size_t kMaxGroupName = 20;       // as the contact list takes them
constexpr size_t kMaxDisplayName = 20;

// The scrypt cost: the program writes 2^16; tests may write less. A reader
// takes 2^10 to 2^17 and p 1 to 4, so that no file can make it spend more.
constexpr uint8_t kKdfScrypt = 1;
constexpr uint8_t kDefaultLog2N = 16;
constexpr uint8_t kMinLog2N = 10;
constexpr uint8_t kMaxLog2N = 17;
constexpr uint8_t kMaxP = 4;
struct KdfParams {
    uint8_t log2N = kDefaultLog2N;
    uint8_t p = 1;
};

struct Personal {
    uint32_t uid = 0;
    std::vector<uint8_t> keyBlob;   // Sigilon's private blob
    std::string server;
    uint32_t port = 0;
    ~Personal();
};

struct Proxy {
    uint32_t useProxy = 0;
    std::string address;            // of the type below
    uint32_t port = 0;
    std::string user;
    std::string password;
    uint32_t type = 0;              // 0 SOCKS4, 1 SOCKS5, 2 HTTP, 3 HTTPS
    ~Proxy();
};

struct MailAccount {
    std::string description;
    std::string login;
    std::string server;
    std::string password;
    ~MailAccount();
};

struct Mail {
    uint8_t checkFlags = 0;         // the mail-check state byte
    uint32_t period = 0;            // ms
    std::vector<MailAccount> accounts;
};

struct SoundEvent {
    std::string fileName;
    std::string eventName;
    uint32_t type = 0;
};

struct Contact {
    uint32_t uid = 0;
    std::string group;              // cleaned; empty when nothing usable was left
    std::string displayName;        // likewise
    uint32_t props = 0;
    uint32_t propsMarker = 0;
    std::vector<SoundEvent> sounds; // empty: the contact has no list of its own
};

struct Contents {
    uint32_t flags = 0;             // as read; 1 for formats 0 to 4
    Personal personal;
    Proxy proxy;
    Mail mail;
    std::vector<Contact> contacts;
};

// The build number's format (-1: not readable).
int FormatFromBuild(int build);
// The build number of a version text: letters and digits kept, then the
// leading decimal digits ("1.0.1.1" gives 1011, no digits first gives 0).
int BuildNumber(const char* version);

// A host name or dotted IPv4 address that may also name a folder or a
// registry key (the same rule as the local database's server names).
bool IsSafeServerAddress(const std::string& address);
// A group or display name as the contact list takes it: control characters
// and the stored-nick separator "*|" taken out, blanks trimmed, at most max
// characters; empty when nothing is left.
std::string CleanName(const std::string& name, size_t max);

// The format of the bytes (-1 when they are no key file) and the section
// flags (format 5: the field, 1 when cut; others 1).
int Probe(const uint8_t* file, size_t n, uint32_t* flags);

// Section data, the fields of the older formats.
void EncodePersonal(const Personal& in, std::vector<uint8_t>& out);
void EncodeProxy(const Proxy& in, std::vector<uint8_t>& out);
void EncodeMail(const Mail& in, std::vector<uint8_t>& out);
void EncodeContacts(const std::vector<Contact>& in, std::vector<uint8_t>& out);
bool DecodePersonal(const uint8_t* p, size_t n, Personal& out);
bool DecodeProxy(const uint8_t* p, size_t n, Proxy& out);
bool DecodeMail(const uint8_t* p, size_t n, Mail& out);
bool DecodeContacts(const uint8_t* p, size_t n, std::vector<Contact>& out);

// Walks the sections. position starts at the first section's offset and
// header at {0, 0}; each call moves on past the section of the last one and
// returns the type of the next (0 at the end or when the next header is
// cut, shorter than 8, or would not move on) with its header (length,
// type). Formats 0 to 4: one section of type 1, the rest of the file.
uint32_t NextSection(const uint8_t* file, size_t n, uint32_t* position, uint32_t header[2], int format);
// Where the sections of a format begin (formats 2 to 4 after the older
// check value of checkLength bytes).
size_t DataStart(int format, size_t checkLength);

// A whole format-5 file. false for an empty password or a section that
// cannot be sealed. build must give format 5.
bool Write(const Contents& in, const std::string& password, uint32_t build, const KdfParams& kdf,
           std::vector<uint8_t>& out);

// The same with the flags field and the sections as given (a type outside
// the four gets no data): files that the writer never makes, for tests.
bool WriteSections(const Contents& in, const std::string& password, uint32_t build, const KdfParams& kdf,
                   uint32_t flags, const std::vector<uint32_t>& order, std::vector<uint8_t>& out);

enum class ReadError { none, not_key_file, wrong_password, damaged };
// Reads a file of any readable format into out (only on success).
// legacyCheck: the older check value of the typed password (formats 2 to 4).
ReadError Read(const uint8_t* file, size_t n, const std::string& password, const std::vector<uint8_t>& legacyCheck,
               Contents& out);

}  // namespace keyfile
