// Per-direction traffic keys.
#include "sigilon_session.h"
#include "sigilon_core.h"

#include <gcrypt.h>

#include <cstring>

namespace sig {

namespace {

void derive(const uint8_t secret[32], const char* label, uint8_t out[32]) {
    hkdf(nullptr, 0, secret, 32, label, std::strlen(label), out, 32);
}

void put_le64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = uint8_t(v >> (8 * i));
}

uint64_t get_le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
    return v;
}

void nonce_of(uint64_t seq, uint8_t nonce[12]) {
    std::memset(nonce, 0, 4);
    put_le64(nonce + 4, seq);
}

gcry_cipher_hd_t H(void* p) { return static_cast<gcry_cipher_hd_t>(p); }

}  // namespace

Direction::Direction() {
    std::memset(rec_key_, 0, 32);
    std::memset(tag_key_, 0, 32);
    std::memset(dgram_key_, 0, 32);
}

Direction::~Direction() { clear(); }

void Direction::clear() {
    if (ctr_) gcry_cipher_close(H(ctr_));
    if (gcm_) gcry_cipher_close(H(gcm_));
    ctr_ = gcm_ = nullptr;
    wipe(rec_key_, 32);
    wipe(tag_key_, 32);
    wipe(dgram_key_, 32);
    if (!pending.empty()) wipe(pending.data(), pending.size());
    pending.clear();
    pending_pos = 0;
    rec_seq_ = tag_seq_ = dgram_seq_ = dgram_top_ = dgram_window_ = 0;
    dgram_any_ = false;
    ready_ = false;
    broken_ = false;
}

void Direction::install(const uint8_t secret[32]) {
    clear();
    init();
    uint8_t ctr_key[32];
    derive(secret, "vantry record", rec_key_);
    derive(secret, "vantry keystream", ctr_key);
    derive(secret, "vantry tag", tag_key_);
    derive(secret, "vantry datagram", dgram_key_);
    gcry_cipher_hd_t c = nullptr, g = nullptr;
    static const uint8_t iv[16] = {};
    bool ok = gcry_cipher_open(&c, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_CTR, 0) == 0 &&
              gcry_cipher_setkey(c, ctr_key, 32) == 0 && gcry_cipher_setctr(c, iv, 16) == 0 &&
              gcry_cipher_open(&g, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0) == 0 &&
              gcry_cipher_setkey(g, rec_key_, 32) == 0;
    wipe(ctr_key, 32);
    ctr_ = c;
    gcm_ = g;
    ready_ = ok;
}

bool Direction::seal_record(const void* aad, size_t aadlen, const void* in, size_t n, uint8_t* out,
                            uint8_t tag[16]) {
    if (!ready_ || broken_) return false;
    uint8_t nonce[12];
    nonce_of(rec_seq_, nonce);
    gcry_cipher_hd_t g = H(gcm_);
    bool ok = gcry_cipher_reset(g) == 0 && gcry_cipher_setiv(g, nonce, 12) == 0 &&
              (aadlen == 0 || gcry_cipher_authenticate(g, aad, aadlen) == 0) &&
              (n == 0 || gcry_cipher_encrypt(g, out, n, in, n) == 0) &&
              gcry_cipher_gettag(g, tag, 16) == 0;
    if (ok) rec_seq_++;
    return ok;
}

bool Direction::open_record(const void* aad, size_t aadlen, const void* in, size_t n, uint8_t* out,
                            const uint8_t tag[16]) {
    if (!ready_ || broken_) return false;
    uint8_t nonce[12];
    nonce_of(rec_seq_, nonce);
    gcry_cipher_hd_t g = H(gcm_);
    bool ok = gcry_cipher_reset(g) == 0 && gcry_cipher_setiv(g, nonce, 12) == 0 &&
              (aadlen == 0 || gcry_cipher_authenticate(g, aad, aadlen) == 0) &&
              (n == 0 || gcry_cipher_decrypt(g, out, n, in, n) == 0) &&
              gcry_cipher_checktag(g, tag, 16) == 0;
    if (ok) {
        rec_seq_++;
    } else {
        if (n) wipe(out, n);
        // A forged, replayed or reordered record: the direction is dead.
        broken_ = true;
    }
    return ok;
}

bool Direction::crypt(uint8_t* data, size_t n) {
    if (!ready_) return false;
    if (n == 0) return true;
    // libgcrypt keeps the unused part of a keystream block between calls.
    return gcry_cipher_encrypt(H(ctr_), data, n, nullptr, 0) == 0;
}

void Direction::make_tag(const void* data, size_t n, uint8_t tag[16]) {
    uint8_t seq[8], full[32];
    put_le64(seq, tag_seq_++);
    Part parts[2] = {{seq, 8}, {data, n}};
    hmac_sha256_parts(tag_key_, 32, parts, 2, full);
    std::memcpy(tag, full, 16);
    wipe(full, 32);
}

bool Direction::check_tag(const void* data, size_t n, const uint8_t tag[16]) {
    if (!ready_ || broken_) return false;
    uint64_t saved = tag_seq_;
    uint8_t want[16];
    make_tag(data, n, want);
    if (!equal(want, tag, 16)) {
        tag_seq_ = saved;
        broken_ = true;
        return false;
    }
    return true;
}

bool Direction::seal_datagram(const void* in, size_t n, uint8_t* out) {
    if (!ready_) return false;
    uint64_t seq = dgram_seq_++;
    put_le64(out, seq);
    uint8_t nonce[12];
    nonce_of(seq, nonce);
    return gcm_seal(dgram_key_, nonce, out, 8, in, n, out + 8, out + 8 + n);
}

bool Direction::open_datagram(const uint8_t* in, size_t n, uint8_t* out, size_t* outlen) {
    if (!ready_ || n < kDatagramOverhead) return false;
    uint64_t seq = get_le64(in);
    // Replay window of 64 counters below the highest seen.
    if (dgram_any_) {
        if (seq <= dgram_top_) {
            uint64_t back = dgram_top_ - seq;
            if (back >= 64 || (dgram_window_ >> back) & 1) return false;
        }
    }
    size_t len = n - kDatagramOverhead;
    uint8_t nonce[12];
    nonce_of(seq, nonce);
    if (!gcm_open(dgram_key_, nonce, in, 8, in + 8, len, out, in + 8 + len)) return false;
    if (!dgram_any_) {
        dgram_any_ = true;
        dgram_top_ = seq;
        dgram_window_ = 1;
    } else if (seq > dgram_top_) {
        uint64_t shift = seq - dgram_top_;
        dgram_window_ = shift >= 64 ? 1 : (dgram_window_ << shift) | 1;
        dgram_top_ = seq;
    } else {
        dgram_window_ |= uint64_t(1) << (dgram_top_ - seq);
    }
    *outlen = len;
    return true;
}

void install_shared(Session& s, const uint8_t secret[32], bool made_here) {
    uint8_t a[32], b[32];
    derive(secret, "vantry media a", a);
    derive(secret, "vantry media b", b);
    if (made_here) s.install(a, b);
    else s.install(b, a);
    wipe(a, 32);
    wipe(b, 32);
}

}  // namespace sig
