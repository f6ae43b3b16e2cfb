// The traffic keys of one connection, one set per direction. They belong to
// the key objects, not to the streams over them: every stream and every
// cipher call over the same keys continues one sequence. No Win32 header.
//
// From a direction's 32-byte secret come four keys (HKDF-SHA256, labels
// below): AES-256-GCM records with a 64-bit counter as nonce, an AES-256-CTR
// keystream for in-place ciphering that keeps the length, HMAC-SHA256 tags
// with an implicit counter, and AES-256-GCM datagrams with an explicit
// counter and a replay window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <mutex>
#include <vector>

namespace sig {

constexpr size_t kRecordOverhead = 16;     // the tag after a record's bytes
constexpr size_t kDatagramOverhead = 24;   // counter before, tag after

class Direction {
public:
    Direction();
    ~Direction();
    Direction(const Direction&) = delete;
    Direction& operator=(const Direction&) = delete;

    // Serialise users of the records (held across a record's read from the
    // wire, so that records open in order) and, apart, of the keystream, the
    // tags and the datagrams (never held across I/O). The methods below lock
    // neither.
    std::mutex mu;
    std::mutex cipher_mu;

    void install(const uint8_t secret[32]);
    void clear();
    bool ready() const { return ready_; }
    // After a failed record nothing more passes in this direction.
    bool broken() const { return broken_; }
    void set_broken() { broken_ = true; }

    // Records. aad is authenticated with the record; out has n bytes and
    // the tag goes to tag. The counter moves on success only.
    bool seal_record(const void* aad, size_t aadlen, const void* in, size_t n, uint8_t* out,
                     uint8_t tag[16]);
    bool open_record(const void* aad, size_t aadlen, const void* in, size_t n, uint8_t* out,
                     const uint8_t tag[16]);
    uint64_t record_counter() const { return rec_seq_; }

    // Keystream, in place; the position continues across calls.
    bool crypt(uint8_t* data, size_t n);

    // Tags over a packet; the implicit counter makes a replayed packet fail.
    void make_tag(const void* data, size_t n, uint8_t tag[16]);
    bool check_tag(const void* data, size_t n, const uint8_t tag[16]);

    // Datagrams: out has n + kDatagramOverhead bytes. open refuses a
    // counter seen before or older than the window.
    bool seal_datagram(const void* in, size_t n, uint8_t* out);
    bool open_datagram(const uint8_t* in, size_t n, uint8_t* out, size_t* outlen);

    // Plaintext of a record read but not yet handed out (reads need not
    // match the writer's record boundaries).
    std::vector<uint8_t> pending;
    size_t pending_pos = 0;
    size_t pending_left() const { return pending.size() - pending_pos; }
    // A writer's frame buffer, kept for its capacity.
    std::vector<uint8_t> scratch;

private:
    bool ready_ = false;
    std::atomic<bool> broken_{false};
    uint8_t rec_key_[32];
    uint64_t rec_seq_ = 0;
    uint8_t tag_key_[32];
    uint64_t tag_seq_ = 0;
    uint8_t dgram_key_[32];
    uint64_t dgram_seq_ = 0;
    uint64_t dgram_top_ = 0;
    uint64_t dgram_window_ = 0;
    bool dgram_any_ = false;
    void* ctr_ = nullptr;   // libgcrypt handle, kept open so the keystream continues
    void* gcm_ = nullptr;
};

// Both directions of one connection as this side sees them.
struct Session {
    Direction out;
    Direction in;
    void install(const uint8_t out_secret[32], const uint8_t in_secret[32]) {
        out.install(out_secret);
        in.install(in_secret);
    }
};

// A media session from one shared 32-byte secret: the side that made the
// secret and the side that received it get mirrored directions.
void install_shared(Session& s, const uint8_t secret[32], bool made_here);

}  // namespace sig
