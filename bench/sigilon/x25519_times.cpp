// X25519 per call: Sigilon's own ladder, and libgcrypt's generic curve code
// that it replaced. Prints microseconds: median and 99th percentile.
//
//   bench_x25519 [calls]
#include <windows.h>

#include <gcrypt.h>
#include <sigilon_core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_clock.h"

namespace {

template <class F>
void Row(const char* what, int calls, F&& f) {
    std::vector<double> v;
    uint8_t k[32], u[32], out[32];
    sig::random_bytes(k, 32);
    sig::random_bytes(u, 32);
    for (int i = 0; i < calls; i++) {
        double t0 = bench::Now();
        f(k, u, out);
        v.push_back((bench::Now() - t0) * 1000.0);
        k[i % 32] ^= out[0];   // a new scalar each call
    }
    std::sort(v.begin(), v.end());
    size_t p99 = std::min(v.size() - 1, (v.size() * 99) / 100);
    printf("%-36s n=%zu  median %.1f us  p99 %.1f us\n", what, v.size(), v[v.size() / 2], v[p99]);
}

}  // namespace

int main(int argc, char** argv) {
    int calls = argc > 1 ? std::atoi(argv[1]) : 400;
    if (calls < 1 || calls > 1000000) calls = 400;
    if (!sig::init()) return 1;
    Row("x25519 (sigilon)", calls, [](const uint8_t* k, const uint8_t* u, uint8_t* out) { sig::x25519(k, u, out); });
    Row("x25519 (libgcrypt generic)", calls,
        [](const uint8_t* k, const uint8_t* u, uint8_t* out) { gcry_ecc_mul_point(GCRY_ECC_CURVE25519, out, k, u); });
    return 0;
}
