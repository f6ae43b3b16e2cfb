// X25519's scalar multiplication, our own: libgcrypt's generic curve code
// costs several times as much on i686, and every handshake does it often.
// No Win32 header here: this builds natively too.
#pragma once

#include <cstdint>

namespace sig {

// out = X25519(scalar, u) as RFC 7748 defines it: the scalar clamped, the
// top bit of u ignored, u at or above 2^255 - 19 taken modulo it. Constant
// time in the scalar and u. No check of the result (the caller's).
void curve25519_mul(const uint8_t scalar[32], const uint8_t u[32], uint8_t out[32]);

}  // namespace sig
