// Sealed files: chunked AES-256-GCM for one recipient's X25519 key.
#include "sigilon_filebox.h"

#include <cstring>
#include <vector>

#include "sigilon_core.h"

namespace sig {

namespace {

constexpr char kLabel[] = "vantry sealed file 1";
constexpr size_t kLabelLen = sizeof(kLabel) - 1;
constexpr size_t kEphOffset = 16;
constexpr size_t kSaltOffset = 48;
constexpr size_t kSaltLen = 16;
constexpr size_t kAadLen = kFileHeaderLen + 9;   // header, u64 index, final flag

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The per-file key and nonce base; wiped when they go.
struct FileKeys {
    uint8_t key[32];
    uint8_t nonce[12];
    ~FileKeys() {
        wipe(key, sizeof key);
        wipe(nonce, sizeof nonce);
    }
};

// A buffer for one chunk and its tag, wiped when it goes (it holds plain text).
struct ChunkBuffer {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kFileChunk + kTagLen);
    ~ChunkBuffer() { wipe(bytes.data(), bytes.size()); }
};

bool derive_keys(const uint8_t shared[32], const uint8_t header[kFileHeaderLen], const uint8_t recipient_pub[32],
                 FileKeys& keys) {
    uint8_t info[kLabelLen + 64];
    std::memcpy(info, kLabel, kLabelLen);
    std::memcpy(info + kLabelLen, header + kEphOffset, 32);
    std::memcpy(info + kLabelLen + 32, recipient_pub, 32);
    uint8_t okm[44];
    bool ok = hkdf(header + kSaltOffset, kSaltLen, shared, 32, info, sizeof info, okm, sizeof okm);
    std::memcpy(keys.key, okm, 32);
    std::memcpy(keys.nonce, okm + 32, 12);
    wipe(okm, sizeof okm);
    return ok;
}

void chunk_params(const FileKeys& keys, const uint8_t header[kFileHeaderLen], uint64_t index, bool last,
                  uint8_t nonce[12], uint8_t aad[kAadLen]) {
    std::memcpy(nonce, keys.nonce, 12);
    for (int i = 0; i < 8; ++i) nonce[4 + i] ^= uint8_t(index >> (8 * (7 - i)));
    std::memcpy(aad, header, kFileHeaderLen);
    for (int i = 0; i < 8; ++i) aad[kFileHeaderLen + i] = uint8_t(index >> (8 * i));
    aad[kFileHeaderLen + 8] = last ? 1 : 0;
}

// Reads until n bytes or the end; false when the source failed.
bool read_full(ByteSource& in, uint8_t* p, size_t n, size_t* got) {
    *got = 0;
    while (*got < n) {
        long r = in.read(p + *got, n - *got);
        if (r < 0 || size_t(r) > n - *got) return false;
        if (r == 0) break;
        *got += size_t(r);
    }
    return true;
}

}  // namespace

FileBoxError read_file_header(const uint8_t* p, size_t n, FileBoxHeader* header) {
    if (!p || n < kFileHeaderLen || std::memcmp(p, kFileMagic, 4) != 0) return FileBoxError::bad_format;
    if (get32(p + 12) != kFileChunk) return FileBoxError::bad_format;
    if (header) {
        header->from = get32(p + 4);
        header->to = get32(p + 8);
    }
    return FileBoxError::none;
}

FileBoxError seal_file(ByteSource& in, ByteSink& out, const uint8_t recipient_pub[32], uint32_t from, uint32_t to) {
    if (!init() || !recipient_pub || !public_key_usable(recipient_pub)) return FileBoxError::bad_key;
    uint8_t header[kFileHeaderLen] = {};
    std::memcpy(header, kFileMagic, 4);
    put32(header + 4, from);
    put32(header + 8, to);
    put32(header + 12, uint32_t(kFileChunk));
    uint8_t eph_priv[32], shared[32];
    FileKeys keys;
    bool ok = x25519_generate(eph_priv, header + kEphOffset);
    random_bytes(header + kSaltOffset, kSaltLen);
    ok = ok && x25519(eph_priv, recipient_pub, shared);
    wipe(eph_priv, sizeof eph_priv);
    ok = ok && derive_keys(shared, header, recipient_pub, keys);
    wipe(shared, sizeof shared);
    if (!ok) return FileBoxError::bad_key;
    if (!out.write(header, sizeof header)) return FileBoxError::io;

    ChunkBuffer buf;
    for (uint64_t index = 0;; ++index) {
        size_t got;
        if (!read_full(in, buf.bytes.data(), kFileChunk, &got)) return FileBoxError::io;
        // The last chunk is the short one: a file of whole chunks ends with an empty one.
        const bool last = got < kFileChunk;
        uint8_t nonce[12], aad[kAadLen];
        chunk_params(keys, header, index, last, nonce, aad);
        uint8_t* data = buf.bytes.data();
        if (!gcm_seal(keys.key, nonce, aad, sizeof aad, data, got, data, data + got)) return FileBoxError::io;
        if (!out.write(data, got + kTagLen)) return FileBoxError::io;
        if (last) return FileBoxError::none;
    }
}

FileBoxError open_file(ByteSource& in, ByteSink& out, const KeyPair& recipient, FileBoxHeader* header_out) {
    uint8_t header[kFileHeaderLen];
    size_t got;
    if (!read_full(in, header, sizeof header, &got)) return FileBoxError::io;
    FileBoxHeader h;
    if (got < sizeof header) return FileBoxError::bad_format;
    if (FileBoxError e = read_file_header(header, sizeof header, &h); e != FileBoxError::none) return e;
    if (!init() || !recipient.has_private) return FileBoxError::bad_key;
    uint8_t shared[32];
    FileKeys keys;
    bool ok = x25519(recipient.x_priv, header + kEphOffset, shared) &&
              derive_keys(shared, header, recipient.x_pub, keys);
    wipe(shared, sizeof shared);
    if (!ok) return FileBoxError::damaged;

    ChunkBuffer buf;
    for (uint64_t index = 0;; ++index) {
        if (!read_full(in, buf.bytes.data(), kFileChunk + kTagLen, &got)) return FileBoxError::io;
        if (got < kTagLen) return FileBoxError::damaged;   // cut: the last chunk is missing
        const bool last = got < kFileChunk + kTagLen;
        const size_t n = got - kTagLen;
        uint8_t nonce[12], aad[kAadLen];
        chunk_params(keys, header, index, last, nonce, aad);
        uint8_t* data = buf.bytes.data();
        if (!gcm_open(keys.key, nonce, aad, sizeof aad, data, n, data, data + n)) return FileBoxError::damaged;
        if (!out.write(data, n)) return FileBoxError::io;
        if (last) break;
    }
    if (header_out) *header_out = h;
    return FileBoxError::none;
}

}  // namespace sig
