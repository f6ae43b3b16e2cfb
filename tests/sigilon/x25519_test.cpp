// Sigilon's own X25519 against libgcrypt's on random and edge inputs (the
// published vectors are in vectors_test.cpp).
#include <gtest/gtest.h>

#include <gcrypt.h>

#include "hex.h"
#include "sigilon_core.h"

#include <cstring>

namespace {

// libgcrypt's generic curve code, the reference here; false for a zero result.
bool reference(const uint8_t k[32], const uint8_t u[32], uint8_t out[32]) {
    if (gcry_ecc_mul_point(GCRY_ECC_CURVE25519, out, k, u) != 0) return false;
    static const uint8_t zeros[32] = {};
    return std::memcmp(out, zeros, 32) != 0;
}

TEST(X25519, MatchesLibgcryptOnRandomScalarsAndPoints) {
    ASSERT_TRUE(sig::init());
    for (int i = 0; i < 400; i++) {
        uint8_t k[32], u[32], ours[32], theirs[32];
        sig::random_bytes(k, 32);
        sig::random_bytes(u, 32);   // the top bit set half the time: both ignore it
        bool a = sig::x25519(k, u, ours), b = reference(k, u, theirs);
        ASSERT_EQ(a, b) << tohex(k, 32) << " " << tohex(u, 32);
        ASSERT_EQ(tohex(ours, 32), tohex(theirs, 32)) << tohex(k, 32) << " " << tohex(u, 32);
    }
}

// Public keys of random private keys, and a DH between two of them both ways.
TEST(X25519, PublicKeysAndAgreementMatchLibgcrypt) {
    ASSERT_TRUE(sig::init());
    static const uint8_t base[32] = {9};
    for (int i = 0; i < 100; i++) {
        uint8_t a[32], b[32], pa[32], pb[32], want[32], ab[32], ba[32];
        ASSERT_TRUE(sig::x25519_generate(a, pa));
        ASSERT_TRUE(sig::x25519_generate(b, pb));
        ASSERT_TRUE(reference(a, base, want));
        EXPECT_EQ(tohex(pa, 32), tohex(want, 32));
        ASSERT_TRUE(sig::x25519(a, pb, ab));
        ASSERT_TRUE(sig::x25519(b, pa, ba));
        EXPECT_EQ(tohex(ab, 32), tohex(ba, 32));
        ASSERT_TRUE(reference(a, pb, want));
        EXPECT_EQ(tohex(ab, 32), tohex(want, 32));
    }
}

// Points written at or above p, with bit 255 set, and near the limb
// boundaries, under scalars with few and many bits set.
TEST(X25519, MatchesLibgcryptOnEdgePoints) {
    const char* points[] = {
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",   // p
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",   // p + 1
        "f6ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",   // p + 9
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",   // 2^255 - 1
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",   // and bit 255
        "0900000000000000000000000000000000000000000000000000000000000080",   // 9 with bit 255
        "ffffff0300000000000000000000000000000000000000000000000000000000",   // 2^26 - 1
        "0000000400000000000000000000000000000000000000000000000000000000",   // 2^26
        "0000000000000000000000000000000000000000000000000000000000000040",   // 2^254
        "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
    };
    const char* scalars[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
        "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
    };
    for (const char* p : points)
        for (const char* s : scalars) {
            auto u = unhex(p), k = unhex(s);
            ASSERT_EQ(u.size(), 32u) << p;
            uint8_t ours[32], theirs[32];
            bool a = sig::x25519(k.data(), u.data(), ours), b = reference(k.data(), u.data(), theirs);
            EXPECT_EQ(a, b) << p << " " << s;
            if (a && b) {
                EXPECT_EQ(tohex(ours, 32), tohex(theirs, 32)) << p << " " << s;
            }
        }
}

}  // namespace
