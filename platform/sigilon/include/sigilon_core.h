// Sigilon's primitives: thin wrappers over libgcrypt with fixed sizes.
// No Win32 header here: this builds natively too (fuzzing, sanitizers).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sig {

constexpr size_t kKeyLen = 32;      // X25519, Ed25519, AES-256, SHA-256 sizes
constexpr size_t kTagLen = 16;      // GCM tag
constexpr size_t kNonceLen = 12;    // GCM nonce
constexpr size_t kSigLen = 64;      // Ed25519 signature

// libgcrypt is set up once per process; every wrapper below calls this itself.
bool init();

void random_bytes(void* out, size_t n);
void wipe(void* p, size_t n);
// Constant-time comparison.
bool equal(const void* a, const void* b, size_t n);

void sha256(const void* data, size_t n, uint8_t out[32]);
void hmac_sha256(const void* key, size_t keylen, const void* data, size_t n, uint8_t out[32]);
// HMAC over the concatenation of up to 8 parts.
struct Part {
    const void* data;
    size_t len;
};
void hmac_sha256_parts(const void* key, size_t keylen, const Part* parts, size_t count, uint8_t out[32]);

// RFC 5869 with HMAC-SHA256. salt may be null (then a block of zeros).
void hkdf_extract(const void* salt, size_t saltlen, const void* ikm, size_t ikmlen, uint8_t prk[32]);
bool hkdf_expand(const uint8_t prk[32], const void* info, size_t infolen, uint8_t* out, size_t outlen);
bool hkdf(const void* salt, size_t saltlen, const void* ikm, size_t ikmlen,
          const void* info, size_t infolen, uint8_t* out, size_t outlen);

// X25519 (our own ladder, curve25519.cpp; libgcrypt's generic curve code
// costs twice as much). The scalar is clamped as RFC 7748 says. A shared
// secret of all zeros (a low-order public key) is refused: the result is false.
bool x25519(const uint8_t scalar[32], const uint8_t u[32], uint8_t out[32]);
bool x25519_public(const uint8_t priv[32], uint8_t pub[32]);
// A fresh X25519 pair (ephemeral keys).
bool x25519_generate(uint8_t priv[32], uint8_t pub[32]);

// Ed25519 (RFC 8032), the seed being the 32-byte private key.
bool ed25519_public(const uint8_t seed[32], uint8_t pub[32]);
bool ed25519_sign(const uint8_t seed[32], const void* msg, size_t n, uint8_t sig[64]);
bool ed25519_verify(const uint8_t pub[32], const void* msg, size_t n, const uint8_t sig[64]);

// AES-256-GCM with a 12-byte nonce and a 16-byte tag. out may equal in.
bool gcm_seal(const uint8_t key[32], const uint8_t nonce[12], const void* aad, size_t aadlen,
              const void* in, size_t n, uint8_t* out, uint8_t tag[16]);
bool gcm_open(const uint8_t key[32], const uint8_t nonce[12], const void* aad, size_t aadlen,
              const void* in, size_t n, uint8_t* out, const uint8_t tag[16]);

// AES-256-CTR from a 16-byte initial counter block (big-endian increment).
bool ctr_crypt(const uint8_t key[32], const uint8_t iv[16], const void* in, size_t n, uint8_t* out);

// scrypt with r = 8 (libgcrypt's fixed block size); N a power of two, p >= 1.
bool scrypt(const void* pass, size_t passlen, const void* salt, size_t saltlen,
            unsigned long N, unsigned long p, uint8_t* out, size_t outlen);

}  // namespace sig
