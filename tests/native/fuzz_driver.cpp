// Drives a libFuzzer-style entry point without libFuzzer: a bounded run of
// random and mutated inputs from a fixed seed, so every CI run is repeatable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    std::mt19937 rng(argc > 2 ? (unsigned)std::strtoul(argv[2], nullptr, 10) : 20261219u);
    std::vector<uint8_t> keep;  // the last input, mutated for the next run
    for (long i = 0; i < runs; ++i) {
        std::vector<uint8_t> in;
        if (keep.empty() || rng() % 4 == 0) {
            size_t n = rng() % 512;
            in.resize(n);
            for (auto& b : in) b = (uint8_t)rng();
        } else {
            in = keep;
            int edits = 1 + rng() % 8;
            for (int e = 0; e < edits; ++e) {
                switch (rng() % 4) {
                case 0: if (!in.empty()) in[rng() % in.size()] ^= (uint8_t)(1u << (rng() % 8)); break;
                case 1: in.insert(in.begin() + (in.empty() ? 0 : rng() % in.size()), (uint8_t)rng()); break;
                case 2: if (!in.empty()) in.erase(in.begin() + rng() % in.size()); break;
                case 3: if (!in.empty()) in[rng() % in.size()] = (uint8_t)(rng() % 3 == 0 ? 0 : 0xFF); break;
                }
            }
        }
        LLVMFuzzerTestOneInput(in.data(), in.size());
        keep.swap(in);
    }
    std::printf("fuzz: %ld inputs, no fault\n", runs);
    return 0;
}
