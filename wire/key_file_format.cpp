/*
 * Writes and reads password-protected key files, and reads the older layouts as well. Read asks
 * Probe for the format, then either goes to ReadFormat5 or decodes the single personal section of
 * formats 0 to 4. For format 5 the password and the file's salt give a verifier, checked first,
 * and a key that opens each section; NextSection walks the sections and the Decode functions check
 * their fields. WriteSections builds the same layout from the Encode functions. Results are
 * collected locally and reach the caller only on success, and keys and decrypted data are wiped on
 * the way out.
 */
#include "wire/key_file_format.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include <sigilon_core.h>

namespace keyfile {

namespace {

const char kVerifierLabel[] = "vkf verifier";
const char kSectionLabel[] = "vkf sections";
constexpr size_t kSaltLen = 16;
constexpr size_t kVerifierLen = 32;
constexpr size_t kSealOverhead = kNonceLen + kSealTagLen;
// Serves both as the order in which Write lays out the sections and as the list of types
// IsKnownType accepts.
const uint32_t kOrder[4] = {KF_SECTION_PERSONAL, KF_SECTION_PROXY, KF_SECTION_MAIL, KF_SECTION_CONTACTS};

void wipe(std::string& s) {
    if (!s.empty()) sig::wipe(&s[0], s.size());
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12, which get32 reverses whatever the
    // machine's byte order.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A text as the sections hold it: u32 length L, L bytes, a NUL.
void putText(std::vector<uint8_t>& out, const std::string& s) {
    put32(out, uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

// A cursor over a borrowed buffer, which must outlive it. pos_ never passes n_, so n_ - pos_
// cannot wrap. A failed text may already have consumed its length word, so a decoder has to give
// up at the first false instead of trying another read.
class In {
public:
    In(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool u8(uint8_t* v) {
        if (n_ - pos_ < 1) return false;
        *v = p_[pos_++];
        return true;
    }
    bool u32(uint32_t* v) {
        if (n_ - pos_ < 4) return false;
        *v = get32(p_ + pos_);
        pos_ += 4;
        return true;
    }
    // The length is bounded before anything is taken; the NUL must be there
    // and the text may hold no other.
    bool text(std::string* s) {
        uint32_t len = 0;
        if (!u32(&len) || len > kMaxText || n_ - pos_ < size_t(len) + 1) return false;
        const uint8_t* t = p_ + pos_;
        if (t[len] != 0 || std::memchr(t, 0, len)) return false;
        s->assign(reinterpret_cast<const char*>(t), len);
        pos_ += size_t(len) + 1;
        return true;
    }
    bool bytes(std::vector<uint8_t>* v, size_t len) {
        if (n_ - pos_ < len) return false;
        v->assign(p_ + pos_, p_ + pos_ + len);
        pos_ += len;
        return true;
    }
    size_t left() const { return n_ - pos_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

// The destructor wipes both keys, which covers every early return of the functions that hold one.
struct Keys {
    uint8_t verifier[kVerifierLen];
    uint8_t section[32];
    ~Keys() {
        sig::wipe(verifier, sizeof verifier);
        sig::wipe(section, sizeof section);
    }
};

// Stretches the password with scrypt, then derives two keys from the result through HKDF. The
// separate labels make the keys independent, so the verifier can be stored in the file while the
// section key is not. The caller must have range-checked log2N, which is used as a shift (15 gives
// N = 32768), and p.
bool DeriveKeys(const std::string& password, const uint8_t salt[kSaltLen], uint8_t log2N, uint8_t p, Keys& k) {
    uint8_t secret[32];
    uint8_t prk[32];
    bool ok = sig::scrypt(password.data(), password.size(), salt, kSaltLen, 1ul << log2N, p, secret, sizeof secret);
    if (ok) {
        sig::hkdf_extract(salt, kSaltLen, secret, sizeof secret, prk);
        // The label length leaves out the terminating NUL, so 12 bytes are fed in; changing that
        // would change the keys and shut out existing files.
        ok = sig::hkdf_expand(prk, kVerifierLabel, sizeof kVerifierLabel - 1, k.verifier, sizeof k.verifier) &&
             sig::hkdf_expand(prk, kSectionLabel, sizeof kSectionLabel - 1, k.section, sizeof k.section);
    }
    // Reached on failure too, so the intermediate secrets are wiped either way.
    sig::wipe(secret, sizeof secret);
    sig::wipe(prk, sizeof prk);
    return ok;
}

// Associated data of a section: the file header, the check block and the
// section's own header.
std::vector<uint8_t> SectionAad(const uint8_t* file, const uint8_t* sectionHeader) {
    // Binding these bytes to each section means that a change to the build, the flags, the salt or
    // the section's type makes opening it fail, although they are stored unencrypted.
    std::vector<uint8_t> aad(file, file + kHeaderLen + kCheckBlockLen);
    aad.insert(aad.end(), sectionHeader, sectionHeader + kSectionHeaderLen);
    return aad;
}

bool DecodeSection(uint32_t type, const uint8_t* p, size_t n, Contents& c) {
    switch (type) {
    case KF_SECTION_PERSONAL: return DecodePersonal(p, n, c.personal);
    case KF_SECTION_PROXY: return DecodeProxy(p, n, c.proxy);
    case KF_SECTION_MAIL: return DecodeMail(p, n, c.mail);
    case KF_SECTION_CONTACTS: return DecodeContacts(p, n, c.contacts);
    default: return false;
    }
}

bool IsKnownType(uint32_t type) {
    for (uint32_t t : kOrder)
        if (t == type) return true;
    return false;
}

ReadError ReadFormat5(const uint8_t* file, size_t n, const std::string& password, Contents& out) {
    if (n < kHeaderLen + kCheckBlockLen) return ReadError::damaged;
    Contents c;
    c.flags = get32(file + 17);
    const uint8_t* check = file + kHeaderLen;
    uint8_t kdf = check[0], log2N = check[1], p = check[2];
    // These values come from the file and set the cost of scrypt and the width of a shift, so they
    // are bounded before DeriveKeys uses them.
    if (kdf != kKdfScrypt || log2N < kMinLog2N || log2N > kMaxLog2N || p < 1 || p > kMaxP)
        return ReadError::damaged;
    Keys keys;
    if (!DeriveKeys(password, check + 3, log2N, p, keys)) return ReadError::damaged;
    // The check block is three parameter bytes, 16 bytes of salt, then the verifier at offset 19.
    // Comparing it here tells a wrong password from a damaged section before any section is
    // opened.
    if (!sig::equal(keys.verifier, check + 3 + kSaltLen, kVerifierLen)) return ReadError::wrong_password;
    // A file of ours always holds its key; one without proves nothing.
    if (!(c.flags & KF_SECTION_PERSONAL)) return ReadError::damaged;

    uint32_t seen = 0;
    uint32_t pos = uint32_t(kHeaderLen + kCheckBlockLen);
    uint32_t header[2] = {0, 0};
    uint32_t type;
    // NextSection uses the previous header to step forward, so pos and header must stay unchanged
    // in the loop body. After the last section it leaves pos at the end of the file.
    while ((type = NextSection(file, n, &pos, header, 5)) != 0) {
        // Types double as bits of seen, so a second section of the same type is caught here.
        if (!IsKnownType(type) || (seen & type)) return ReadError::damaged;
        seen |= type;
        size_t len = header[0];
        const uint8_t* at = file + pos;
        // The minimum length keeps the dataLen subtraction below from wrapping, and the second
        // test keeps the whole section inside the file.
        if (len < kSectionHeaderLen + kSealOverhead || n - pos < len) return ReadError::damaged;
        if (!(c.flags & type)) continue;   // a section the flags leave out is skipped
        size_t dataLen = len - kSectionHeaderLen - kSealOverhead;
        const uint8_t* nonce = at + kSectionHeaderLen;
        std::vector<uint8_t> data(dataLen);
        std::vector<uint8_t> aad = SectionAad(file, at);
        bool opened = sig::gcm_open(keys.section, nonce, aad.data(), aad.size(), nonce + kNonceLen, dataLen,
                                    data.data(), nonce + kNonceLen + dataLen);
        // Decoding runs only once the tag has verified, so the decoders do not see altered data.
        bool ok = opened && DecodeSection(type, data.data(), dataLen, c);
        // Wiped before ok is tested, so a failed section leaves no plaintext behind either.
        if (!data.empty()) sig::wipe(data.data(), data.size());
        if (!ok) return ReadError::damaged;
    }
    // Every section the flags name, and nothing after the last one.
    if ((seen & c.flags & KF_ALL_SECTIONS) != (c.flags & KF_ALL_SECTIONS) || pos != n) return ReadError::damaged;
    out = std::move(c);
    return ReadError::none;
}

}  // namespace

Personal::~Personal() {
    if (!keyBlob.empty()) sig::wipe(keyBlob.data(), keyBlob.size());
}

Proxy::~Proxy() { wipe(password); }

MailAccount::~MailAccount() { wipe(password); }

int FormatFromBuild(int build) {
    // Tested from the newest build down, each test relying on those above it: 1008 fails the first
    // two and gives format 3. Builds below 1001 have no format.
    if (build >= 1011) return 5;
    if (build == 1010) return 4;
    if (build >= 1006) return 3;
    if (build == 1005) return 2;
    if (build >= 1002) return 1;
    if (build == 1001) return 0;
    return -1;
}

int BuildNumber(const char* version) {
    if (!version) return 0;
    std::string kept;
    for (const char* p = version; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) kept += *p;
    // Only the leading digits count, and a number too long for int is no build.
    size_t digits = 0;
    while (digits < kept.size() && std::isdigit(static_cast<unsigned char>(kept[digits]))) ++digits;
    // Nine digits, at most 999999999, always fit an int.
    if (digits == 0 || digits > 9) return 0;
    return std::atoi(kept.substr(0, digits).c_str());
}

bool IsSafeServerAddress(const std::string& s) {
    size_t n = s.size();
    // The empty case must go first, because the next line reads the first and the last character.
    if (n == 0 || n > 253) return false;
    if (s[0] == '.' || s[0] == '-' || s[n - 1] == '.' || s[n - 1] == '-') return false;
    if (s.find("..") != std::string::npos) return false;
    // Only letters, digits, dots and hyphens pass, so a port suffix such as "host:80" is refused;
    // the port has its own field.
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    return true;
}

std::string CleanName(const std::string& name, size_t max) {
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) continue;
        // Keeps the pair "*|" out of the result: "a*|b" becomes "a*b". Comparing with the kept
        // output also catches a pair that a dropped control character had separated.
        if (c == '|' && !out.empty() && out.back() == '*') continue;
        // The limit counts bytes before trimming, so leading spaces use it up: with max 4, two
        // spaces and "abcd" give "ab".
        if (out.size() >= max) break;
        out += char(c);
    }
    size_t b = out.find_first_not_of(' ');
    if (b == std::string::npos) return std::string();
    size_t e = out.find_last_not_of(' ');
    return out.substr(b, e - b + 1);
}

// Returns the format, or -1 when the tag or build is not recognised. A file with the tag but no
// version mark is format 0. Nothing is decrypted and no password is needed.
int Probe(const uint8_t* file, size_t n, uint32_t* flags) {
    if (!file || n < kTagLen || std::memcmp(file, kTag, kTagLen) != 0) return -1;
    int format = 0;
    if (n >= kTagLen + kVerLen && std::memcmp(file + kTagLen, kVer, kVerLen) == 0) {
        if (n < 17) return -1;
        uint32_t build = get32(file + 13);
        // A build too large for int is taken as format 5 here, since the cast would turn it
        // negative.
        format = build > 0x7FFFFFFFu ? 5 : FormatFromBuild(int(build));
    } else if (n < kTagLen + kVerLen) {
        return -1;
    }
    // Older formats have no flag word and report 1, the personal section. A format 5 file cut
    // before its flags also reports 1, so that Read passes it on and ReadFormat5 calls it damaged.
    if (flags) *flags = format == 5 ? (n >= kHeaderLen ? get32(file + 17) : 1) : 1;
    return format;
}

// The encoders check nothing: limits are applied when decoding. Field order and widths must match
// the Decode function of the same section.
void EncodePersonal(const Personal& in, std::vector<uint8_t>& out) {
    put32(out, in.uid);
    put32(out, uint32_t(in.keyBlob.size()));
    out.insert(out.end(), in.keyBlob.begin(), in.keyBlob.end());
    putText(out, in.server);
    put32(out, in.port);
}

void EncodeProxy(const Proxy& in, std::vector<uint8_t>& out) {
    put32(out, in.useProxy);
    putText(out, in.address);
    put32(out, in.port);
    putText(out, in.user);
    putText(out, in.password);
    put32(out, in.type);
}

void EncodeMail(const Mail& in, std::vector<uint8_t>& out) {
    out.push_back(in.checkFlags);
    put32(out, in.period);
    put32(out, uint32_t(in.accounts.size()));
    for (const MailAccount& a : in.accounts) {
        putText(out, a.description);
        putText(out, a.login);
        putText(out, a.server);
        putText(out, a.password);
    }
}

void EncodeContacts(const std::vector<Contact>& in, std::vector<uint8_t>& out) {
    put32(out, uint32_t(in.size()));
    for (const Contact& c : in) {
        put32(out, c.uid);
        putText(out, c.group);
        putText(out, c.displayName);
        put32(out, c.props);
        put32(out, c.propsMarker);
        put32(out, uint32_t(c.sounds.size()));
        for (const SoundEvent& e : c.sounds) {
            putText(out, e.fileName);
            putText(out, e.eventName);
            put32(out, e.type);
        }
    }
}

bool DecodePersonal(const uint8_t* p, size_t n, Personal& out) {
    In in(p, n);
    Personal r;
    uint32_t keyLen = 0;
    if (!in.u32(&r.uid) || r.uid < kMinUid || !in.u32(&keyLen)) return false;
    // The length is capped before the blob is allocated, and a blob already taken is wiped by r's
    // destructor if a later field fails.
    if (keyLen == 0 || keyLen > kMaxKeyBlob || keyLen >= n || !in.bytes(&r.keyBlob, keyLen)) return false;
    if (!in.text(&r.server) || !IsSafeServerAddress(r.server)) return false;
    if (!in.u32(&r.port) || r.port > kMaxPort) return false;
    out = std::move(r);
    return true;
}

bool DecodeProxy(const uint8_t* p, size_t n, Proxy& out) {
    In in(p, n);
    Proxy r;
    if (!in.u32(&r.useProxy) || r.useProxy > 1) return false;
    // An empty proxy address is accepted, unlike the server address in DecodePersonal, which must
    // be present.
    if (!in.text(&r.address) || (!r.address.empty() && !IsSafeServerAddress(r.address))) return false;
    if (!in.u32(&r.port) || r.port > kMaxPort) return false;
    if (!in.text(&r.user) || !in.text(&r.password)) return false;
    if (!in.u32(&r.type) || r.type > kMaxProxyType) return false;
    out = std::move(r);
    return true;
}

bool DecodeMail(const uint8_t* p, size_t n, Mail& out) {
    In in(p, n);
    Mail r;
    uint32_t count = 0;
    if (!in.u8(&r.checkFlags) || !in.u32(&r.period) || !in.u32(&count)) return false;
    // Each account takes at least four empty texts.
    if (count > in.left() / 20) return false;
    // Sized only after the count was held against the bytes left: an empty text is 5 bytes, so 45
    // remaining bytes allow at most 2 accounts of 20.
    r.accounts.resize(count);
    for (MailAccount& a : r.accounts)
        if (!in.text(&a.description) || !in.text(&a.login) || !in.text(&a.server) || !in.text(&a.password))
            return false;
    out = std::move(r);
    return true;
}

bool DecodeContacts(const uint8_t* p, size_t n, std::vector<Contact>& out) {
    In in(p, n);
    uint32_t count = 0;
    // The contact list could not be read when the file was written: no data.
    if (n == 0) {
        out.clear();
        return true;
    }
    // A contact takes at least 26 bytes (two empty texts and four words).
    if (!in.u32(&count) || count > in.left() / 26) return false;
    std::vector<Contact> r(count);
    for (Contact& c : r) {
        uint32_t sounds = 0;
        if (!in.u32(&c.uid) || !in.text(&c.group) || !in.text(&c.displayName) || !in.u32(&c.props) ||
            !in.u32(&c.propsMarker) || !in.u32(&sounds))
            return false;
        // A sound takes at least 14 bytes: two empty texts of 5 and a word of 4. left() has
        // already shrunk by the contacts read so far, so the count is held against what really
        // remains.
        if (sounds > uint32_t(kMaxSounds) || sounds > in.left() / 14) return false;
        // Names over the limit are cut, not refused, so one odd name does not lose the whole
        // contact list.
        c.group = CleanName(c.group, kMaxGroupName);
        c.displayName = CleanName(c.displayName, kMaxDisplayName);
        c.sounds.resize(sounds);
        for (SoundEvent& e : c.sounds)
            if (!in.text(&e.fileName) || !in.text(&e.eventName) || !in.u32(&e.type)) return false;
    }
    if (in.left() != 0) return false;
    out = std::move(r);
    return true;
}

// Gives the offset of the first section. Formats 2 to 4 put the legacy check block at 17, so a
// check of 20 bytes moves the data to 37.
size_t DataStart(int format, size_t checkLength) {
    switch (format) {
    case 0: return kTagLen;
    case 1: return 17;
    case 2:
    case 3:
    case 4: return 17 + checkLength;
    default: return kHeaderLen + kCheckBlockLen;
    }
}

// Start with header zeroed and pass the same position and header back on each call; they hold the
// walk's state. A return of 0 means the end or a malformed header. For format 5 a section's length
// is held against the end of the file only on the following call, so the caller must check it
// before reading the section.
uint32_t NextSection(const uint8_t* file, size_t n, uint32_t* position, uint32_t header[2], int format) {
    if (!file || !position || n > kMaxFile || *position > n) return 0;
    if (format >= 0 && format <= 4) {
        // One section without header, to the end of the file; the caller
        // moves the position past it.
        if (*position == n || header[1] == KF_SECTION_PERSONAL) return 0;
        header[0] = uint32_t(n - *position);
        header[1] = KF_SECTION_PERSONAL;
        return KF_SECTION_PERSONAL;
    }
    if (format != 5) return 0;
    // Format 5: position is the offset of the next header; a section of
    // fewer than 8 bytes, or one running past the end, stops the walk.
    if (header[1] != 0) {
        // Added in 64 bits so that a huge length cannot wrap: 100 + 0xFFFFFFFF would come out as
        // 99 in 32 bits and step backwards.
        uint64_t next = uint64_t(*position) + header[0];
        if (header[0] < kSectionHeaderLen || next > n || next <= *position) return 0;
        *position = uint32_t(next);
    }
    if (n - *position < kSectionHeaderLen) return 0;
    uint32_t len = get32(file + *position);
    uint32_t type = get32(file + *position + 4);
    if (len < kSectionHeaderLen || type == 0) return 0;
    header[0] = len;
    header[1] = type;
    return type;
}

bool Write(const Contents& in, const std::string& password, uint32_t build, const KdfParams& kdf,
           std::vector<uint8_t>& out) {
    return WriteSections(in, password, build, kdf, KF_ALL_SECTIONS, std::vector<uint32_t>(kOrder, kOrder + 4), out);
}

// flags and order are taken as given and not compared. ReadFormat5 skips a section whose flag is
// missing and refuses a file that has a flag without its section, so the two should agree for a
// file that is to be read back in full.
bool WriteSections(const Contents& in, const std::string& password, uint32_t build, const KdfParams& kdf,
                   uint32_t flags, const std::vector<uint32_t>& order, std::vector<uint8_t>& out) {
    if (password.empty() || FormatFromBuild(int(build)) != 5) return false;
    if (kdf.log2N < kMinLog2N || kdf.log2N > kMaxLog2N || kdf.p < 1 || kdf.p > kMaxP) return false;
    std::vector<uint8_t> file(kTag, kTag + kTagLen);
    file.insert(file.end(), kVer, kVer + kVerLen);
    put32(file, build);
    put32(file, flags);
    uint8_t salt[kSaltLen];
    // A new salt for each file gives different keys even when the password is the same.
    sig::random_bytes(salt, sizeof salt);
    Keys keys;
    if (!DeriveKeys(password, salt, kdf.log2N, kdf.p, keys)) return false;
    file.push_back(kKdfScrypt);
    file.push_back(kdf.log2N);
    file.push_back(kdf.p);
    file.insert(file.end(), salt, salt + kSaltLen);
    // This completes the header and check block that SectionAad copies, so it must come before the
    // first section is sealed.
    file.insert(file.end(), keys.verifier, keys.verifier + kVerifierLen);

    for (uint32_t type : order) {
        std::vector<uint8_t> data;
        switch (type) {
        case KF_SECTION_PERSONAL: EncodePersonal(in.personal, data); break;
        case KF_SECTION_PROXY: EncodeProxy(in.proxy, data); break;
        case KF_SECTION_MAIL: EncodeMail(in.mail, data); break;
        case KF_SECTION_CONTACTS: EncodeContacts(in.contacts, data); break;
        default: break;
        }
        if (file.size() + data.size() + kSectionHeaderLen + kSealOverhead > kMaxFile) {
            sig::wipe(data.data(), data.size());
            return false;
        }
        uint8_t head[kSectionHeaderLen];
        // The length includes the section header itself, which is what NextSection adds to reach
        // the next one. The header is built before sealing because it is part of the associated
        // data.
        uint32_t len = uint32_t(kSectionHeaderLen + kSealOverhead + data.size());
        for (int i = 0; i < 4; ++i) {
            head[i] = uint8_t(len >> (8 * i));
            head[4 + i] = uint8_t(type >> (8 * i));
        }
        uint8_t nonce[kNonceLen];
        // All sections share one key, and GCM breaks down if a nonce repeats under a key, so each
        // section draws its own.
        sig::random_bytes(nonce, sizeof nonce);
        std::vector<uint8_t> aad = SectionAad(file.data(), head);
        std::vector<uint8_t> sealed(data.size());
        uint8_t tag[kSealTagLen];
        bool ok = sig::gcm_seal(keys.section, nonce, aad.data(), aad.size(), data.data(), data.size(),
                                sealed.data(), tag);
        if (!data.empty()) sig::wipe(data.data(), data.size());
        if (!ok) return false;
        // ReadFormat5 finds the parts by this order: header, nonce, sealed data, tag.
        file.insert(file.end(), head, head + kSectionHeaderLen);
        file.insert(file.end(), nonce, nonce + kNonceLen);
        file.insert(file.end(), sealed.begin(), sealed.end());
        file.insert(file.end(), tag, tag + kSealTagLen);
    }
    out.swap(file);
    return true;
}

ReadError Read(const uint8_t* file, size_t n, const std::string& password, const std::vector<uint8_t>& legacyCheck,
               Contents& out) {
    if (!file || n > kMaxFile) return ReadError::not_key_file;
    uint32_t flags = 0;
    int format = Probe(file, n, &flags);
    // Zero flags can come only from a format 5 header, since Probe reports 1 for the older
    // formats.
    if (format < 0 || format > 5 || flags == 0) return ReadError::not_key_file;
    if (format == 5) return ReadFormat5(file, n, password, out);

    size_t start = DataStart(format, legacyCheck.size());
    if (start > n) return ReadError::damaged;
    // The start test above ensures at least 17 bytes for these formats, so n - 17 cannot wrap. The
    // caller's check bytes are compared with those at offset 17.
    if (format >= 2 && (legacyCheck.size() > n - 17 ||
                        (!legacyCheck.empty() && std::memcmp(file + 17, legacyCheck.data(), legacyCheck.size()))))
        return ReadError::wrong_password;
    Contents c;
    c.flags = 1;
    uint32_t pos = uint32_t(start);
    uint32_t header[2] = {0, 0};
    // One call is enough, as the older formats hold a single section running to the end of the
    // file. It returns 0 when no bytes follow the start.
    if (NextSection(file, n, &pos, header, format) != KF_SECTION_PERSONAL) return ReadError::damaged;
    if (!DecodePersonal(file + pos, header[0], c.personal)) return ReadError::damaged;
    out = std::move(c);
    return ReadError::none;
}

}  // namespace keyfile
