// Noise IK handshake state.
#include "sigilon_noise.h"
#include "sigilon_core.h"
#include "sigilon_keycache.h"

#include <cstring>

namespace sig {

namespace {

const char kProtocolName[] = "Noise_IK_25519_AESGCM_SHA256";

// Noise's AESGCM nonce: 32 zero bits, then the counter big-endian.
void noise_nonce(uint64_t n, uint8_t out[12]) {
    std::memset(out, 0, 4);
    for (int i = 0; i < 8; i++) out[4 + i] = uint8_t(n >> (56 - 8 * i));
}

}  // namespace

NoiseIK::NoiseIK(Role role, const void* prologue, size_t prologue_len) : role_(role) {
    static_assert(sizeof kProtocolName - 1 <= 32, "the name is used padded, not hashed");
    std::memset(h_, 0, 32);
    std::memcpy(h_, kProtocolName, sizeof kProtocolName - 1);
    std::memcpy(ck_, h_, 32);
    std::memset(k_, 0, 32);
    std::memset(s_priv_, 0, 32);
    std::memset(s_pub_, 0, 32);
    std::memset(e_priv_, 0, 32);
    std::memset(e_pub_, 0, 32);
    std::memset(rs_, 0, 32);
    std::memset(re_, 0, 32);
    mix_hash(prologue, prologue_len);
}

NoiseIK::~NoiseIK() {
    wipe(ck_, 32);
    wipe(k_, 32);
    wipe(s_priv_, 32);
    wipe(e_priv_, 32);
    wipe(se_, 32);
}

void NoiseIK::set_static(const uint8_t priv[32], const uint8_t pub[32], bool keep) {
    keep_ = keep;
    std::memcpy(s_priv_, priv, 32);
    std::memcpy(s_pub_, pub, 32);
    // The pre-message "<- s": both sides hash the responder's static key.
    if (role_ == kResponder) mix_hash(s_pub_, 32);
}

void NoiseIK::set_remote_static(const uint8_t pub[32]) {
    std::memcpy(rs_, pub, 32);
    if (role_ == kInitiator) mix_hash(rs_, 32);
}

void NoiseIK::set_ephemeral(const uint8_t priv[32]) {
    std::memcpy(e_priv_, priv, 32);
    has_e_ = x25519_public(e_priv_, e_pub_);
}

bool NoiseIK::make_ephemeral() {
    if (has_e_) return true;
    has_e_ = spare_take(e_priv_, e_pub_) || x25519_generate(e_priv_, e_pub_);
    return has_e_;
}

bool NoiseIK::expect_remote_static(const uint8_t pub[32]) {
    if (role_ != kResponder || step_ != 0 || !make_ephemeral()) return false;
    if (keep_) {
        uint8_t ss[32];
        bool ok = static_dh_of(pub, ss);   // message 1 finds it kept
        wipe(ss, 32);
        if (!ok) return false;
    }
    if (!x25519(e_priv_, pub, se_)) return false;
    std::memcpy(expected_, pub, 32);
    has_se_ = true;
    return true;
}

bool NoiseIK::static_dh_of(const uint8_t remote[32], uint8_t out[32]) {
    return keep_ ? static_dh(s_priv_, s_pub_, remote, out) : x25519(s_priv_, remote, out);
}

void NoiseIK::mix_hash(const void* data, size_t n) {
    // Every field of this pattern is short; anything longer is a caller's bug.
    uint8_t buf[32 + 512];
    if (n > 512) { failed_ = true; return; }
    std::memcpy(buf, h_, 32);
    if (n) std::memcpy(buf + 32, data, n);
    sha256(buf, 32 + n, h_);
}

bool NoiseIK::mix_key(const uint8_t ikm[32]) {
    uint8_t out[64];
    if (!hkdf(ck_, 32, ikm, 32, nullptr, 0, out, 64)) return false;
    std::memcpy(ck_, out, 32);
    std::memcpy(k_, out + 32, 32);
    has_k_ = true;
    n_ = 0;
    wipe(out, 64);
    return true;
}

bool NoiseIK::mix_dh(const uint8_t priv[32], const uint8_t pub[32]) {
    uint8_t dh[32];
    bool ok = x25519(priv, pub, dh) && mix_key(dh);
    wipe(dh, 32);
    return ok;
}

bool NoiseIK::mix_static_dh() {
    uint8_t dh[32];
    bool ok = static_dh_of(rs_, dh) && mix_key(dh);
    wipe(dh, 32);
    return ok;
}

bool NoiseIK::encrypt_and_hash(const void* in, size_t n, uint8_t* out) {
    if (!has_k_) return false;   // never for IK: every encrypted field follows a DH
    uint8_t nonce[12];
    noise_nonce(n_, nonce);
    if (!gcm_seal(k_, nonce, h_, 32, in, n, out, out + n)) return false;
    n_++;
    mix_hash(out, n + 16);
    return true;
}

bool NoiseIK::decrypt_and_hash(const uint8_t* in, size_t n, uint8_t* out) {
    if (!has_k_ || n < 16) return false;
    uint8_t nonce[12];
    noise_nonce(n_, nonce);
    if (!gcm_open(k_, nonce, h_, 32, in, n - 16, out, in + n - 16)) return false;
    n_++;
    mix_hash(in, n);
    return true;
}

bool NoiseIK::write_message1(const void* payload, size_t n, uint8_t* out, size_t* outlen) {
    if (failed_ || role_ != kInitiator || step_ != 0 || n > kNoiseMaxPayload) return false;
    bool ok = make_ephemeral();
    if (ok) {
        std::memcpy(out, e_pub_, 32);
        mix_hash(e_pub_, 32);
        ok = mix_dh(e_priv_, rs_) &&                 // es
             encrypt_and_hash(s_pub_, 32, out + 32) &&  // s
             mix_static_dh() &&                      // ss
             encrypt_and_hash(payload, n, out + 80);
    }
    if (!ok) { failed_ = true; return false; }
    *outlen = kNoiseMsg1Overhead + n;
    step_ = 1;
    return true;
}

bool NoiseIK::read_message1(const uint8_t* msg, size_t n, uint8_t* payload, size_t* payload_len) {
    if (failed_ || role_ != kResponder || step_ != 0 || n < kNoiseMsg1Overhead ||
        n - kNoiseMsg1Overhead > kNoiseMaxPayload) {
        failed_ = true;
        return false;
    }
    std::memcpy(re_, msg, 32);
    mix_hash(re_, 32);
    bool ok = mix_dh(s_priv_, re_) &&                       // es
              decrypt_and_hash(msg + 32, 48, rs_) &&        // s
              mix_static_dh() &&                            // ss
              decrypt_and_hash(msg + 80, n - 80, payload);
    if (!ok) { failed_ = true; return false; }
    *payload_len = n - kNoiseMsg1Overhead;
    step_ = 1;
    return true;
}

bool NoiseIK::write_message2(const void* payload, size_t n, uint8_t* out, size_t* outlen) {
    if (failed_ || role_ != kResponder || step_ != 1 || n > kNoiseMaxPayload) return false;
    bool ok = make_ephemeral();
    if (ok) {
        std::memcpy(out, e_pub_, 32);
        mix_hash(e_pub_, 32);
        bool early = has_se_ && equal(rs_, expected_, 32);
        ok = mix_dh(e_priv_, re_) &&                              // ee
             (early ? mix_key(se_) : mix_dh(e_priv_, rs_)) &&     // se
             encrypt_and_hash(payload, n, out + 32);
        wipe(se_, 32);
    }
    if (!ok) { failed_ = true; return false; }
    *outlen = kNoiseMsg2Overhead + n;
    step_ = 2;
    return true;
}

bool NoiseIK::read_message2(const uint8_t* msg, size_t n, uint8_t* payload, size_t* payload_len) {
    if (failed_ || role_ != kInitiator || step_ != 1 || n < kNoiseMsg2Overhead ||
        n - kNoiseMsg2Overhead > kNoiseMaxPayload) {
        failed_ = true;
        return false;
    }
    std::memcpy(re_, msg, 32);
    mix_hash(re_, 32);
    bool ok = mix_dh(e_priv_, re_) &&     // ee
              mix_dh(s_priv_, re_) &&     // se
              decrypt_and_hash(msg + 32, n - 32, payload);
    if (!ok) { failed_ = true; return false; }
    *payload_len = n - kNoiseMsg2Overhead;
    step_ = 2;
    return true;
}

bool NoiseIK::split(uint8_t i2r[32], uint8_t r2i[32]) const {
    if (failed_ || step_ != 2) return false;
    uint8_t out[64];
    if (!hkdf(ck_, 32, nullptr, 0, nullptr, 0, out, 64)) return false;
    std::memcpy(i2r, out, 32);
    std::memcpy(r2i, out + 32, 32);
    wipe(out, 64);
    return true;
}

bool NoiseIK::early_key(uint8_t out[32]) const {
    if (failed_ || step_ < 1) return false;
    static const char info[] = "vantry early data";
    return hkdf(ck_, 32, h_, 32, info, sizeof info - 1, out, 32);
}

bool NoiseIK::confirmation(uint8_t out[32]) const {
    if (failed_ || step_ != 2) return false;
    static const char info[] = "vantry confirm";
    uint8_t key[32];
    if (!hkdf(ck_, 32, nullptr, 0, info, sizeof info - 1, key, 32)) return false;
    hmac_sha256(key, 32, h_, 32, out);
    wipe(key, 32);
    return true;
}

}  // namespace sig
