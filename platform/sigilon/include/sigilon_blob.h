// Key pairs, the key store behind Sigilon's handles, and the versioned key
// blobs. No Win32 header: key blobs arrive from files and peers and are
// fuzzed natively.
//
// Blob layout (every blob): u8 format (1), u8 kind, then by kind:
//   1 public   X25519 public[32], Ed25519 public[32]              66 bytes
//   2 private  X25519 private[32], Ed25519 seed[32]               66 bytes
//   3 session  ephemeral X25519 public[32], sealed secret[32], tag[16]  82 bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace sig {

constexpr uint8_t kBlobFormat = 1;
enum BlobKind : uint8_t { kBlobPublic = 1, kBlobPrivate = 2, kBlobSession = 3 };
constexpr size_t kPublicBlobLen = 66;
constexpr size_t kPrivateBlobLen = 66;
constexpr size_t kSessionBlobLen = 82;
constexpr size_t kMaxBlobLen = 82;

// A personal or server key: the X25519 pair for agreement and the Ed25519
// pair for signatures. The private halves are absent for a peer's key.
struct KeyPair {
    bool has_private = false;
    uint8_t x_pub[32] = {};
    uint8_t ed_pub[32] = {};
    uint8_t x_priv[32] = {};
    uint8_t ed_seed[32] = {};
    ~KeyPair();
};

bool generate_keypair(KeyPair& out);
// Publics derived from the private halves.
bool keypair_from_private(const uint8_t x_priv[32], const uint8_t ed_seed[32], KeyPair& out);
// A usable X25519 public key: not of low order.
bool public_key_usable(const uint8_t x_pub[32]);

enum class BlobError { none, too_short, bad_format, bad_kind, bad_length, bad_key };

// The kind a blob announces, or 0 when it is not one of ours.
int blob_kind(const uint8_t* p, size_t n);
void encode_public(const KeyPair& k, uint8_t out[kPublicBlobLen]);
bool encode_private(const KeyPair& k, uint8_t out[kPrivateBlobLen]);
// A public or private blob into a key pair.
BlobError decode_key_blob(const uint8_t* p, size_t n, KeyPair& out);

// A 32-byte session secret sealed to a recipient's X25519 key, and opened
// with the recipient's private key.
bool seal_session_blob(const uint8_t secret[32], const uint8_t recipient_pub[32],
                       uint8_t out[kSessionBlobLen]);
BlobError open_session_blob(const uint8_t* p, size_t n, const KeyPair& recipient, uint8_t secret[32]);

// The store behind key handles. A handle is a counted reference to a key
// pair: adding gives one reference to the caller; release drops one; the
// pair is wiped when the last goes.
typedef uint32_t Handle;
Handle store_add(std::shared_ptr<KeyPair> key);
std::shared_ptr<const KeyPair> store_get(Handle h);
bool store_addref(Handle h);
void store_release(Handle h);
size_t store_count();
void store_clear();

}  // namespace sig
