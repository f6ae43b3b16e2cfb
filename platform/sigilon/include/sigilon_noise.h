// Noise_IK_25519_AESGCM_SHA256 (Noise Protocol Framework, revision 34),
// built from Sigilon's primitives. No Win32 header.
//
//   <- s
//   ...
//   -> e, es, s, ss     message 1: 32 + 48 + payload + 16 bytes
//   <- e, ee, se        message 2: 32 + payload + 16 bytes
//
// The initiator knows the responder's static key beforehand; the responder
// learns the initiator's from message 1 and must check it against the key
// it holds for that user before it answers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sig {

constexpr size_t kNoiseMsg1Overhead = 96;
constexpr size_t kNoiseMsg2Overhead = 48;
constexpr size_t kNoiseMaxPayload = 256;

class NoiseIK {
public:
    enum Role { kInitiator, kResponder };

    NoiseIK(Role role, const void* prologue, size_t prologue_len);
    ~NoiseIK();
    NoiseIK(const NoiseIK&) = delete;
    NoiseIK& operator=(const NoiseIK&) = delete;

    // keep: the static-static DH may be kept for the next handshakes between
    // the two keys (only for a KeyPair's keys, which forgets it as it goes).
    void set_static(const uint8_t priv[32], const uint8_t pub[32], bool keep = false);
    // Initiator only, before message 1.
    void set_remote_static(const uint8_t pub[32]);
    // A fixed ephemeral key (known-answer tests); otherwise it is random.
    void set_ephemeral(const uint8_t priv[32]);
    // The random ephemeral key made now rather than with the message that
    // carries it: a responder makes it while message 1 is on its way. A
    // spare made ahead is taken when there is one.
    bool make_ephemeral();
    // Responder, before message 1: the key it holds for the initiator.
    // Message 2's se is worked out now, and used only if message 1 brings
    // that key.
    bool expect_remote_static(const uint8_t pub[32]);

    bool write_message1(const void* payload, size_t n, uint8_t* out, size_t* outlen);
    bool read_message1(const uint8_t* msg, size_t n, uint8_t* payload, size_t* payload_len);
    bool write_message2(const void* payload, size_t n, uint8_t* out, size_t* outlen);
    bool read_message2(const uint8_t* msg, size_t n, uint8_t* payload, size_t* payload_len);

    // After message 2: the initiator-to-responder and responder-to-initiator keys.
    bool split(uint8_t i2r[32], uint8_t r2i[32]) const;
    // After message 1: a key for data that rides with message 1 (initiator
    // to responder only; not forward secret and open to replay).
    bool early_key(uint8_t out[32]) const;
    // After message 2: a value the initiator sends so that the responder
    // knows message 2 arrived intact.
    bool confirmation(uint8_t out[32]) const;

    const uint8_t* remote_static() const { return rs_; }
    const uint8_t* handshake_hash() const { return h_; }
    bool failed() const { return failed_; }

private:
    void mix_hash(const void* data, size_t n);
    bool mix_key(const uint8_t dh[32]);
    bool mix_dh(const uint8_t priv[32], const uint8_t pub[32]);
    bool static_dh_of(const uint8_t remote[32], uint8_t out[32]);
    bool mix_static_dh();
    bool encrypt_and_hash(const void* in, size_t n, uint8_t* out);
    bool decrypt_and_hash(const uint8_t* in, size_t n, uint8_t* out);

    Role role_;
    int step_ = 0;        // messages done
    bool failed_ = false;
    uint8_t ck_[32];
    uint8_t h_[32];
    uint8_t k_[32];
    bool has_k_ = false;
    uint64_t n_ = 0;
    uint8_t s_priv_[32], s_pub_[32];
    bool keep_ = false;
    uint8_t e_priv_[32], e_pub_[32];
    bool has_e_ = false;
    uint8_t rs_[32];
    uint8_t re_[32];
    uint8_t se_[32];        // worked out early, for expected_
    uint8_t expected_[32];
    bool has_se_ = false;
};

}  // namespace sig
