// libgcrypt behind Sigilon's fixed-size primitives.
#include "sigilon_core.h"

#include "curve25519.h"

#include <gcrypt.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace sig {

bool init() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        // libgcrypt's SP 800-90A generator (DRBG) instead of its default
        // pool, which polls the window system on every read: under Wine the
        // first poll in a thread makes that thread a message queue and a
        // display connection, some 20 ms in each connection's new thread.
        // Asked before the version check, the only time it is heard.
        gcry_control(GCRYCTL_SET_PREFERRED_RNG_TYPE, GCRY_RNG_TYPE_FIPS);
        if (!gcry_check_version("1.10.0")) return;
        // No locked pool: secrets are wiped by hand where they end, and
        // Wine cannot lock pages the way the pool wants.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        ok = true;
    });
    return ok;
}

void random_bytes(void* out, size_t n) {
    init();
    gcry_randomize(out, n, GCRY_STRONG_RANDOM);
}

void wipe(void* p, size_t n) {
    volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
    while (n--) *v++ = 0;
}

bool equal(const void* a, const void* b, size_t n) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    uint8_t d = 0;
    for (size_t i = 0; i < n; i++) d |= x[i] ^ y[i];
    return d == 0;
}

void sha256(const void* data, size_t n, uint8_t out[32]) {
    init();
    gcry_md_hash_buffer(GCRY_MD_SHA256, out, data, n);
}

void hmac_sha256_parts(const void* key, size_t keylen, const Part* parts, size_t count, uint8_t out[32]) {
    init();
    // RFC 2104 over the one-shot hash: opening a libgcrypt MAC handle polls
    // the random gatherer, which costs milliseconds under Wine.
    uint8_t k[64] = {};
    if (keylen > 64) sha256(key, keylen, k);
    else if (keylen) std::memcpy(k, key, keylen);
    uint8_t pad[64], inner[32];
    for (int i = 0; i < 64; i++) pad[i] = k[i] ^ 0x36;
    gcry_buffer_t iov[9];
    if (count > 8) count = 8;
    std::memset(iov, 0, sizeof iov);
    iov[0].data = pad;
    iov[0].len = 64;
    size_t n = 1;
    for (size_t i = 0; i < count; i++) {
        if (!parts[i].len) continue;
        iov[n].data = const_cast<void*>(parts[i].data);
        iov[n].len = parts[i].len;
        n++;
    }
    gcry_md_hash_buffers(GCRY_MD_SHA256, 0, inner, iov, int(n));
    for (int i = 0; i < 64; i++) pad[i] = k[i] ^ 0x5c;
    std::memset(iov, 0, sizeof iov);
    iov[0].data = pad;
    iov[0].len = 64;
    iov[1].data = inner;
    iov[1].len = 32;
    gcry_md_hash_buffers(GCRY_MD_SHA256, 0, out, iov, 2);
    wipe(k, sizeof k);
    wipe(pad, sizeof pad);
    wipe(inner, sizeof inner);
}

void hmac_sha256(const void* key, size_t keylen, const void* data, size_t n, uint8_t out[32]) {
    Part p = {data, n};
    hmac_sha256_parts(key, keylen, &p, 1, out);
}

void hkdf_extract(const void* salt, size_t saltlen, const void* ikm, size_t ikmlen, uint8_t prk[32]) {
    static const uint8_t zeros[32] = {};
    if (!salt || saltlen == 0) { salt = zeros; saltlen = sizeof zeros; }
    hmac_sha256(salt, saltlen, ikm, ikmlen, prk);
}

bool hkdf_expand(const uint8_t prk[32], const void* info, size_t infolen, uint8_t* out, size_t outlen) {
    if (outlen > 255 * 32 || infolen > 1024) return false;
    uint8_t t[32];
    size_t tlen = 0;
    uint8_t buf[32 + 1024 + 1];
    for (uint8_t i = 1; outlen > 0; i++) {
        size_t n = 0;
        std::memcpy(buf, t, tlen); n += tlen;
        if (infolen) { std::memcpy(buf + n, info, infolen); n += infolen; }
        buf[n++] = i;
        hmac_sha256(prk, 32, buf, n, t);
        tlen = 32;
        size_t take = outlen < 32 ? outlen : 32;
        std::memcpy(out, t, take);
        out += take; outlen -= take;
    }
    wipe(t, sizeof t);
    wipe(buf, sizeof buf);
    return true;
}

bool hkdf(const void* salt, size_t saltlen, const void* ikm, size_t ikmlen,
          const void* info, size_t infolen, uint8_t* out, size_t outlen) {
    uint8_t prk[32];
    hkdf_extract(salt, saltlen, ikm, ikmlen, prk);
    bool ok = hkdf_expand(prk, info, infolen, out, outlen);
    wipe(prk, sizeof prk);
    return ok;
}

bool x25519(const uint8_t scalar[32], const uint8_t u[32], uint8_t out[32]) {
    curve25519_mul(scalar, u, out);
    static const uint8_t zeros[32] = {};
    // A low-order point gives zeros.
    if (equal(out, zeros, 32)) return false;
    return true;
}

bool x25519_public(const uint8_t priv[32], uint8_t pub[32]) {
    static const uint8_t base[32] = {9};
    return x25519(priv, base, pub);
}

bool x25519_generate(uint8_t priv[32], uint8_t pub[32]) {
    random_bytes(priv, 32);
    return x25519_public(priv, pub);
}

namespace {

bool ed25519_key(const uint8_t seed[32], gcry_sexp_t* key) {
    return gcry_sexp_build(key, nullptr, "(private-key(ecc(curve Ed25519)(flags eddsa)(d %b)))",
                           32, seed) == 0;
}

bool sexp_value(gcry_sexp_t s, const char* name, uint8_t* out, size_t want) {
    gcry_sexp_t t = gcry_sexp_find_token(s, name, 0);
    if (!t) return false;
    size_t n = 0;
    const char* p = gcry_sexp_nth_data(t, 1, &n);
    bool ok = p && n <= want;
    if (ok) {
        // Leading zero bytes may be dropped in an MPI; put them back.
        std::memset(out, 0, want - n);
        std::memcpy(out + (want - n), p, n);
    }
    gcry_sexp_release(t);
    return ok;
}

}  // namespace

bool ed25519_public(const uint8_t seed[32], uint8_t pub[32]) {
    init();
    gcry_sexp_t key;
    if (!ed25519_key(seed, &key)) return false;
    gcry_ctx_t ctx;
    bool ok = false;
    if (gcry_mpi_ec_new(&ctx, key, nullptr) == 0) {
        gcry_mpi_t q = gcry_mpi_ec_get_mpi("q@eddsa", ctx, 1);
        if (q) {
            unsigned int nbits = 0;
            const void* p = gcry_mpi_get_opaque(q, &nbits);
            if (p && nbits == 256) { std::memcpy(pub, p, 32); ok = true; }
            gcry_mpi_release(q);
        }
        gcry_ctx_release(ctx);
    }
    gcry_sexp_release(key);
    return ok;
}

bool ed25519_sign(const uint8_t seed[32], const void* msg, size_t n, uint8_t sig[64]) {
    init();
    gcry_sexp_t key, data, s = nullptr;
    if (!ed25519_key(seed, &key)) return false;
    static const uint8_t empty = 0;
    if (gcry_sexp_build(&data, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                        (int)n, n ? msg : &empty) != 0) {
        gcry_sexp_release(key);
        return false;
    }
    bool ok = gcry_pk_sign(&s, data, key) == 0 && sexp_value(s, "r", sig, 32) &&
              sexp_value(s, "s", sig + 32, 32);
    gcry_sexp_release(s);
    gcry_sexp_release(data);
    gcry_sexp_release(key);
    return ok;
}

bool ed25519_verify(const uint8_t pub[32], const void* msg, size_t n, const uint8_t sig[64]) {
    init();
    gcry_sexp_t key, data, s;
    if (gcry_sexp_build(&key, nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))",
                        32, pub) != 0)
        return false;
    static const uint8_t empty = 0;
    if (gcry_sexp_build(&data, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                        (int)n, n ? msg : &empty) != 0) {
        gcry_sexp_release(key);
        return false;
    }
    if (gcry_sexp_build(&s, nullptr, "(sig-val(eddsa(r %b)(s %b)))", 32, sig, 32, sig + 32) != 0) {
        gcry_sexp_release(data);
        gcry_sexp_release(key);
        return false;
    }
    bool ok = gcry_pk_verify(s, data, key) == 0;
    gcry_sexp_release(s);
    gcry_sexp_release(data);
    gcry_sexp_release(key);
    return ok;
}

namespace {

// Open handles kept for reuse: opening one polls the random gatherer,
// which costs milliseconds under Wine.
class CipherPool {
public:
    explicit CipherPool(int mode) : mode_(mode) {}
    ~CipherPool() {
        for (gcry_cipher_hd_t h : free_) gcry_cipher_close(h);
    }
    gcry_cipher_hd_t take() {
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (!free_.empty()) {
                gcry_cipher_hd_t h = free_.back();
                free_.pop_back();
                return h;
            }
        }
        gcry_cipher_hd_t h = nullptr;
        if (gcry_cipher_open(&h, GCRY_CIPHER_AES256, mode_, 0) != 0) return nullptr;
        return h;
    }
    // The handle keeps no secret while it waits.
    void give(gcry_cipher_hd_t h) {
        static const uint8_t zeros[32] = {};
        gcry_cipher_reset(h);
        gcry_cipher_setkey(h, zeros, 32);
        std::lock_guard<std::mutex> lock(mu_);
        free_.push_back(h);
    }

private:
    int mode_;
    std::mutex mu_;
    std::vector<gcry_cipher_hd_t> free_;
};

CipherPool& pool(int mode) {
    static CipherPool gcm(GCRY_CIPHER_MODE_GCM), ctr(GCRY_CIPHER_MODE_CTR);
    return mode == GCRY_CIPHER_MODE_GCM ? gcm : ctr;
}

bool gcm(bool seal, const uint8_t key[32], const uint8_t nonce[12], const void* aad, size_t aadlen,
         const void* in, size_t n, uint8_t* out, uint8_t* tag) {
    init();
    gcry_cipher_hd_t h = pool(GCRY_CIPHER_MODE_GCM).take();
    if (!h) return false;
    bool ok = gcry_cipher_reset(h) == 0 && gcry_cipher_setkey(h, key, 32) == 0 &&
              gcry_cipher_setiv(h, nonce, 12) == 0 &&
              (aadlen == 0 || gcry_cipher_authenticate(h, aad, aadlen) == 0);
    if (ok) {
        if (seal) {
            ok = (n == 0 || gcry_cipher_encrypt(h, out, n, in, n) == 0) &&
                 gcry_cipher_gettag(h, tag, 16) == 0;
        } else {
            ok = (n == 0 || gcry_cipher_decrypt(h, out, n, in, n) == 0) &&
                 gcry_cipher_checktag(h, tag, 16) == 0;
            if (!ok && n) wipe(out, n);
        }
    }
    pool(GCRY_CIPHER_MODE_GCM).give(h);
    return ok;
}

}  // namespace

bool gcm_seal(const uint8_t key[32], const uint8_t nonce[12], const void* aad, size_t aadlen,
              const void* in, size_t n, uint8_t* out, uint8_t tag[16]) {
    return gcm(true, key, nonce, aad, aadlen, in, n, out, tag);
}

bool gcm_open(const uint8_t key[32], const uint8_t nonce[12], const void* aad, size_t aadlen,
              const void* in, size_t n, uint8_t* out, const uint8_t tag[16]) {
    return gcm(false, key, nonce, aad, aadlen, in, n, out, const_cast<uint8_t*>(tag));
}

bool ctr_crypt(const uint8_t key[32], const uint8_t iv[16], const void* in, size_t n, uint8_t* out) {
    init();
    gcry_cipher_hd_t h = pool(GCRY_CIPHER_MODE_CTR).take();
    if (!h) return false;
    bool ok = gcry_cipher_reset(h) == 0 && gcry_cipher_setkey(h, key, 32) == 0 &&
              gcry_cipher_setctr(h, iv, 16) == 0 && (n == 0 || gcry_cipher_encrypt(h, out, n, in, n) == 0);
    pool(GCRY_CIPHER_MODE_CTR).give(h);
    return ok;
}

bool scrypt(const void* pass, size_t passlen, const void* salt, size_t saltlen,
            unsigned long N, unsigned long p, uint8_t* out, size_t outlen) {
    init();
    if (N < 2 || (N & (N - 1)) != 0 || p == 0) return false;
    static const uint8_t empty = 0;
    return gcry_kdf_derive(passlen ? pass : &empty, passlen, GCRY_KDF_SCRYPT, (int)N,
                           saltlen ? salt : &empty, saltlen, p, outlen, out) == 0;
}

}  // namespace sig
