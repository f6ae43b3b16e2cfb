// Key pairs, blobs and the handle store.
#include "sigilon_blob.h"
#include "sigilon_core.h"
#include "sigilon_keycache.h"

#include <cstring>
#include <map>
#include <mutex>

namespace sig {

KeyPair::~KeyPair() {
    if (has_private) static_dh_forget(x_pub);   // DH results kept for it go with it
    wipe(x_priv, sizeof x_priv);
    wipe(ed_seed, sizeof ed_seed);
}

bool keypair_from_private(const uint8_t x_priv[32], const uint8_t ed_seed[32], KeyPair& out) {
    if (!x25519_public(x_priv, out.x_pub) || !ed25519_public(ed_seed, out.ed_pub)) return false;
    std::memcpy(out.x_priv, x_priv, 32);
    std::memcpy(out.ed_seed, ed_seed, 32);
    out.has_private = true;
    return true;
}

bool generate_keypair(KeyPair& out) {
    uint8_t r[64];
    random_bytes(r, 64);
    bool ok = keypair_from_private(r, r + 32, out);
    wipe(r, 64);
    return ok;
}

bool public_key_usable(const uint8_t x_pub[32]) {
    // Any clamped scalar maps exactly the low-order points to zero.
    static const uint8_t probe[32] = {0x58, 0x21, 0x9e, 0x04, 0x77, 0x31, 0xc0, 0x5a, 0x13, 0x0b, 0xd6,
                                      0x42, 0x6f, 0x29, 0x88, 0x3d, 0x71, 0x05, 0xaa, 0x9c, 0x36, 0xe2,
                                      0x10, 0x4b, 0x8f, 0x67, 0x23, 0xd9, 0x50, 0x1e, 0xbc, 0x4a};
    uint8_t out[32];
    bool ok = x25519(probe, x_pub, out);
    wipe(out, 32);
    return ok;
}

int blob_kind(const uint8_t* p, size_t n) {
    if (!p || n < 2 || p[0] != kBlobFormat) return 0;
    if (p[1] < kBlobPublic || p[1] > kBlobSession) return 0;
    return p[1];
}

void encode_public(const KeyPair& k, uint8_t out[kPublicBlobLen]) {
    out[0] = kBlobFormat;
    out[1] = kBlobPublic;
    std::memcpy(out + 2, k.x_pub, 32);
    std::memcpy(out + 34, k.ed_pub, 32);
}

bool encode_private(const KeyPair& k, uint8_t out[kPrivateBlobLen]) {
    if (!k.has_private) return false;
    out[0] = kBlobFormat;
    out[1] = kBlobPrivate;
    std::memcpy(out + 2, k.x_priv, 32);
    std::memcpy(out + 34, k.ed_seed, 32);
    return true;
}

BlobError decode_key_blob(const uint8_t* p, size_t n, KeyPair& out) {
    if (!p || n < 2) return BlobError::too_short;
    if (p[0] != kBlobFormat) return BlobError::bad_format;
    if (p[1] == kBlobPublic) {
        if (n != kPublicBlobLen) return BlobError::bad_length;
        if (!public_key_usable(p + 2)) return BlobError::bad_key;
        out.has_private = false;
        std::memcpy(out.x_pub, p + 2, 32);
        std::memcpy(out.ed_pub, p + 34, 32);
        wipe(out.x_priv, 32);
        wipe(out.ed_seed, 32);
        return BlobError::none;
    }
    if (p[1] == kBlobPrivate) {
        if (n != kPrivateBlobLen) return BlobError::bad_length;
        if (!keypair_from_private(p + 2, p + 34, out)) return BlobError::bad_key;
        return BlobError::none;
    }
    return BlobError::bad_kind;
}

namespace {

const char kSessionInfo[] = "sigilon session blob 1";

bool session_blob_key(const uint8_t shared[32], const uint8_t eph_pub[32], const uint8_t rcpt_pub[32],
                      uint8_t key[32]) {
    uint8_t salt[64];
    std::memcpy(salt, eph_pub, 32);
    std::memcpy(salt + 32, rcpt_pub, 32);
    return hkdf(salt, 64, shared, 32, kSessionInfo, sizeof kSessionInfo - 1, key, 32);
}

}  // namespace

bool seal_session_blob(const uint8_t secret[32], const uint8_t recipient_pub[32],
                       uint8_t out[kSessionBlobLen]) {
    uint8_t eph_priv[32], eph_pub[32];
    if (!x25519_generate(eph_priv, eph_pub)) return false;
    uint8_t shared[32], key[32];
    bool ok = x25519(eph_priv, recipient_pub, shared) &&
              session_blob_key(shared, eph_pub, recipient_pub, key);
    wipe(eph_priv, 32);
    if (ok) {
        out[0] = kBlobFormat;
        out[1] = kBlobSession;
        std::memcpy(out + 2, eph_pub, 32);
        // The key is fresh for every blob, so a fixed nonce is safe.
        static const uint8_t nonce[12] = {};
        ok = gcm_seal(key, nonce, out, 34, secret, 32, out + 34, out + 66);
    }
    wipe(shared, 32);
    wipe(key, 32);
    return ok;
}

BlobError open_session_blob(const uint8_t* p, size_t n, const KeyPair& recipient, uint8_t secret[32]) {
    if (!p || n < 2) return BlobError::too_short;
    if (p[0] != kBlobFormat) return BlobError::bad_format;
    if (p[1] != kBlobSession) return BlobError::bad_kind;
    if (n != kSessionBlobLen) return BlobError::bad_length;
    if (!recipient.has_private) return BlobError::bad_key;
    uint8_t shared[32], key[32];
    static const uint8_t nonce[12] = {};
    bool ok = x25519(recipient.x_priv, p + 2, shared) &&
              session_blob_key(shared, p + 2, recipient.x_pub, key) &&
              gcm_open(key, nonce, p, 34, p + 34, 32, secret, p + 66);
    wipe(shared, 32);
    wipe(key, 32);
    return ok ? BlobError::none : BlobError::bad_key;
}

namespace {

struct Entry {
    std::shared_ptr<KeyPair> key;
    unsigned refs;
};

struct Store {
    std::mutex mu;
    std::map<Handle, Entry> entries;
    Handle next = 0;
};

Store& store() {
    static Store s;
    return s;
}

}  // namespace

Handle store_add(std::shared_ptr<KeyPair> key) {
    if (!key) return 0;
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mu);
    // Handles are not reused soon: a stale handle finds nothing rather than another key.
    do { ++s.next; } while (s.next == 0 || s.entries.count(s.next));
    s.entries[s.next] = Entry{std::move(key), 1};
    return s.next;
}

std::shared_ptr<const KeyPair> store_get(Handle h) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.entries.find(h);
    if (it == s.entries.end()) return nullptr;
    return it->second.key;
}

bool store_addref(Handle h) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.entries.find(h);
    if (it == s.entries.end()) return false;
    it->second.refs++;
    return true;
}

void store_release(Handle h) {
    std::shared_ptr<KeyPair> last;
    {
        Store& s = store();
        std::lock_guard<std::mutex> lock(s.mu);
        auto it = s.entries.find(h);
        if (it == s.entries.end()) return;
        if (--it->second.refs == 0) {
            last = std::move(it->second.key);
            s.entries.erase(it);
        }
    }
    // The pair is wiped by its destructor once no user holds it.
}

size_t store_count() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.entries.size();
}

void store_clear() {
    Store& s = store();
    {
        std::lock_guard<std::mutex> lock(s.mu);
        s.entries.clear();
    }
    key_cache_clear();
}

}  // namespace sig
