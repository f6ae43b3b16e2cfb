// Our X25519 against libgcrypt's on any scalar and point: the first 32
// bytes are the scalar, the next 32 the point (a short input padded with
// zeros), so non-canonical points and low-order ones come up as well.
#include <gcrypt.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "curve25519.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = gcry_check_version(nullptr) != nullptr;
    if (!ready) std::abort();
    uint8_t in[64] = {};
    if (size) std::memcpy(in, data, size < sizeof in ? size : sizeof in);
    uint8_t ours[32], theirs[32];
    sig::curve25519_mul(in, in + 32, ours);
    if (gcry_ecc_mul_point(GCRY_ECC_CURVE25519, theirs, in, in + 32) != 0) std::abort();
    if (std::memcmp(ours, theirs, 32) != 0) {
        std::fprintf(stderr, "fuzz_x25519: the results differ\n");
        std::abort();
    }
    return 0;
}
