// X25519 on 32-bit limbs: the Montgomery ladder over GF(2^255 - 19).
//
// A field element is ten signed limbs, alternately 26 and 25 bits wide
// (radix 2^25.5): limb i weighs 2^ceil(25.5 i). Products of limbs fit in
// 64 bits with room for the sums; 2^255 = 19 folds the high half back.
// Nothing branches or indexes memory on a secret.
#include "curve25519.h"

#include "sigilon_core.h"

#include <cstring>

namespace sig {

namespace {

struct Fe {
    int32_t v[10];
};

constexpr int bits_of(int i) { return (i & 1) ? 25 : 26; }

// Where each limb starts in the little-endian encoding.
constexpr int kByte[10] = {0, 3, 6, 9, 12, 16, 19, 22, 25, 28};
constexpr int kShift[10] = {0, 2, 3, 5, 6, 0, 1, 3, 4, 6};

uint32_t load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Carries h into limbs of at most half their width either side (limb 1 a
// little more). Shifts on negative values are arithmetic (GCC and clang);
// the subtraction multiplies so that no negative value is shifted left.
void carry(int64_t h[10], Fe& out) {
#pragma GCC unroll 10
    for (int i = 0; i < 9; i++) {
        const int b = bits_of(i);
        int64_t c = (h[i] + (int64_t(1) << (b - 1))) >> b;
        h[i + 1] += c;
        h[i] -= c * (int64_t(1) << b);
    }
    int64_t c = (h[9] + (int64_t(1) << 24)) >> 25;
    h[9] -= c * (int64_t(1) << 25);
    h[0] += c * 19;
    c = (h[0] + (int64_t(1) << 25)) >> 26;
    h[0] -= c * (int64_t(1) << 26);
    h[1] += c;
#pragma GCC unroll 10
    for (int i = 0; i < 10; i++) out.v[i] = int32_t(h[i]);
}

void load(Fe& out, const uint8_t in[32]) {
    int64_t h[10];
    for (int i = 0; i < 10; i++)
        h[i] = (load32(in + kByte[i]) >> kShift[i]) & ((uint32_t(1) << bits_of(i)) - 1);
    carry(h, out);   // the top bit of the last limb's 25 is bit 254: bit 255 is dropped
}

// The canonical encoding: reduced fully into [0, p).
void store(uint8_t out[32], const Fe& f) {
    int64_t h[10];
    for (int i = 0; i < 10; i++) h[i] = f.v[i];
    // Two passes of floor carries leave every limb non-negative and the
    // value in [0, 2^255).
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < 9; i++) {
            int64_t c = h[i] >> bits_of(i);
            h[i] -= c * (int64_t(1) << bits_of(i));
            h[i + 1] += c;
        }
        int64_t c = h[9] >> 25;
        h[9] -= c * (int64_t(1) << 25);
        h[0] += c * 19;
    }
    // q = 1 exactly when the value is p or more: then add 19 and drop 2^255.
    int64_t q = (h[0] + 19) >> 26;
    for (int i = 1; i < 10; i++) q = (h[i] + q) >> bits_of(i);
    h[0] += 19 * q;
    for (int i = 0; i < 9; i++) {
        int64_t c = h[i] >> bits_of(i);
        h[i] -= c * (int64_t(1) << bits_of(i));
        h[i + 1] += c;
    }
    h[9] &= (int64_t(1) << 25) - 1;
    uint64_t acc = 0;
    int have = 0, o = 0;
    for (int i = 0; i < 10; i++) {
        acc |= uint64_t(h[i]) << have;
        have += bits_of(i);
        while (have >= 8) {
            out[o++] = uint8_t(acc);
            acc >>= 8;
            have -= 8;
        }
    }
    out[o] = uint8_t(acc);   // the last 7 bits; bit 255 is 0
}

void add(Fe& out, const Fe& f, const Fe& g) {
    for (int i = 0; i < 10; i++) out.v[i] = f.v[i] + g.v[i];
}

void sub(Fe& out, const Fe& f, const Fe& g) {
    for (int i = 0; i < 10; i++) out.v[i] = f.v[i] - g.v[i];
}

// Limbs in: at most about 2^26 each (a sum or difference of two carried
// elements). A product of two odd limbs weighs twice the limb it lands on.
void mul(Fe& out, const Fe& f, const Fe& g) {
    int32_t g19[10];
    for (int j = 0; j < 10; j++) g19[j] = g.v[j] * 19;
    int64_t h[10] = {};
#pragma GCC unroll 10
    for (int i = 0; i < 10; i++) {
        const int32_t fi = f.v[i], fi2 = f.v[i] * 2;
#pragma GCC unroll 10
        for (int j = 0; j < 10; j++) {
            const int32_t a = ((i & 1) && (j & 1)) ? fi2 : fi;
            if (i + j < 10) h[i + j] += int64_t(a) * g.v[j];
            else h[i + j - 10] += int64_t(a) * g19[j];
        }
    }
    carry(h, out);
}

// As mul(f, f) with each cross product counted once, doubled.
void sqr(Fe& out, const Fe& f) {
    int64_t h[10] = {};
#pragma GCC unroll 10
    for (int i = 0; i < 10; i++) {
#pragma GCC unroll 10
        for (int j = i; j < 10; j++) {
            const int32_t ca = (i == j ? 1 : 2) * (((i & 1) && (j & 1)) ? 2 : 1);
            const int32_t cb = i + j < 10 ? 1 : 19;
            h[(i + j) % 10] += int64_t(f.v[i] * ca) * (f.v[j] * cb);
        }
    }
    carry(h, out);
}

void sqr_n(Fe& out, const Fe& f, int n) {
    sqr(out, f);
    for (int i = 1; i < n; i++) sqr(out, out);
}

// (AA + a24 E) with a24 = (486662 - 2) / 4.
void mul_a24(Fe& out, const Fe& f) {
    int64_t h[10];
    for (int i = 0; i < 10; i++) h[i] = int64_t(f.v[i]) * 121665;
    carry(h, out);
}

// z^(p - 2) = z^-1; p - 2 = (2^250 - 1) 2^5 + 11.
void invert(Fe& out, const Fe& z) {
    Fe z2, z9, z11, t, a5, a10, a20, a50, a100;
    sqr(z2, z);                 // z^2
    sqr_n(t, z2, 2);            // z^8
    mul(z9, t, z);              // z^9
    mul(z11, z9, z2);           // z^11
    sqr(t, z11);                // z^22
    mul(a5, t, z9);             // z^(2^5 - 1)
    sqr_n(t, a5, 5);
    mul(a10, t, a5);            // z^(2^10 - 1)
    sqr_n(t, a10, 10);
    mul(a20, t, a10);           // z^(2^20 - 1)
    sqr_n(t, a20, 20);
    mul(t, t, a20);             // z^(2^40 - 1)
    sqr_n(t, t, 10);
    mul(a50, t, a10);           // z^(2^50 - 1)
    sqr_n(t, a50, 50);
    mul(a100, t, a50);          // z^(2^100 - 1)
    sqr_n(t, a100, 100);
    mul(t, t, a100);            // z^(2^200 - 1)
    sqr_n(t, t, 50);
    mul(t, t, a50);             // z^(2^250 - 1)
    sqr_n(t, t, 5);
    mul(out, t, z11);           // z^(2^255 - 21)
}

void cswap(Fe& a, Fe& b, uint32_t bit) {
    const int32_t mask = -int32_t(bit);
    for (int i = 0; i < 10; i++) {
        int32_t t = mask & (a.v[i] ^ b.v[i]);
        a.v[i] ^= t;
        b.v[i] ^= t;
    }
}

}  // namespace

void curve25519_mul(const uint8_t scalar[32], const uint8_t u[32], uint8_t out[32]) {
    uint8_t k[32];
    std::memcpy(k, scalar, 32);
    k[0] &= 248;
    k[31] &= 127;
    k[31] |= 64;

    Fe x1, x2 = {{1}}, z2 = {{0}}, x3, z3 = {{1}};
    load(x1, u);
    x3 = x1;
    uint32_t swap = 0;
    Fe a, aa, b, bb, e, c, d, da, cb;
    for (int t = 254; t >= 0; t--) {
        const uint32_t bit = (k[t >> 3] >> (t & 7)) & 1;
        swap ^= bit;
        cswap(x2, x3, swap);
        cswap(z2, z3, swap);
        swap = bit;
        add(a, x2, z2);
        sqr(aa, a);
        sub(b, x2, z2);
        sqr(bb, b);
        sub(e, aa, bb);
        add(c, x3, z3);
        sub(d, x3, z3);
        mul(da, d, a);
        mul(cb, c, b);
        add(x3, da, cb);
        sqr(x3, x3);
        sub(z3, da, cb);
        sqr(z3, z3);
        mul(z3, z3, x1);
        mul(x2, aa, bb);
        mul_a24(z2, e);
        add(z2, z2, aa);
        mul(z2, z2, e);
    }
    cswap(x2, x3, swap);
    cswap(z2, z3, swap);

    Fe zi;
    invert(zi, z2);
    mul(x2, x2, zi);
    store(out, x2);

    wipe(k, sizeof k);
    wipe(&x2, sizeof x2);
    wipe(&z2, sizeof z2);
    wipe(&x3, sizeof x3);
    wipe(&z3, sizeof z3);
    wipe(&a, sizeof a);
    wipe(&b, sizeof b);
    wipe(&aa, sizeof aa);
    wipe(&bb, sizeof bb);
    wipe(&e, sizeof e);
    wipe(&zi, sizeof zi);
}

}  // namespace sig
