// Key blobs and key exchange messages from hostile bytes: whatever is
// accepted must be a well-formed key; nothing is read past the input.
#include "sigilon_blob.h"
#include "sigilon_core.h"
#include "sigilon_noise.h"

#include <cstdlib>
#include <cstring>

namespace {

const sig::KeyPair& responder() {
    static sig::KeyPair k = [] {
        sig::KeyPair p;
        if (!sig::generate_keypair(p)) abort();
        return p;
    }();
    return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sig::KeyPair k;
    if (sig::decode_key_blob(data, size, k) == sig::BlobError::none) {
        if (!sig::public_key_usable(k.x_pub)) abort();
        // A public blob and a private one each encode back to the bytes they came from.
        uint8_t again[sig::kMaxBlobLen];
        size_t n = sig::kPublicBlobLen;
        if (k.has_private) {
            if (!sig::encode_private(k, again)) abort();
            n = sig::kPrivateBlobLen;
        } else {
            sig::encode_public(k, again);
        }
        if (size != n || std::memcmp(again, data, size) != 0) abort();
    }
    uint8_t secret[32];
    if (sig::open_session_blob(data, size, responder(), secret) == sig::BlobError::none) abort();   // forged

    // Only sizes a first message can have (a key agreement per input is slow).
    if (size < sig::kNoiseMsg1Overhead || size > sig::kNoiseMsg1Overhead + 32) return 0;
    sig::NoiseIK r(sig::NoiseIK::kResponder, "p", 1);
    r.set_static(responder().x_priv, responder().x_pub);
    uint8_t payload[sig::kNoiseMaxPayload];
    size_t n = 0;
    if (r.read_message1(data, size, payload, &n)) abort();   // cannot forge a message to this key
    return 0;
}
