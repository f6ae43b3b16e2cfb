// Work kept between handshakes: ephemeral keys made ahead, each given out
// once, and the static-static DH of a pair of keys. No Win32 header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sig {

// A fresh ephemeral pair made ahead (spare_make), taken and wiped from the
// cache at once; false when there is none.
bool spare_take(uint8_t priv[32], uint8_t pub[32]);
// Makes spares up to the few kept; the work of a thread that waits anyway.
void spare_make();
size_t spare_count();

// DH(priv, remote) for the pair whose public key is pub, kept under both
// public keys. Only for a pair that forgets it when it goes (KeyPair does
// in its destructor): nothing kept outlives the private key in memory.
bool static_dh(const uint8_t priv[32], const uint8_t pub[32], const uint8_t remote[32], uint8_t out[32]);
bool static_dh_kept(const uint8_t pub[32], const uint8_t remote[32]);
// Wipes what is kept for a key, on either side.
void static_dh_forget(const uint8_t pub[32]);

// Everything wiped (the key store cleared).
void key_cache_clear();

}  // namespace sig
