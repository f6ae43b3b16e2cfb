// Drives a libFuzzer-style entry point without libFuzzer: every file of the
// corpus folders given first (seeds and kept crash inputs), then a bounded
// run of random and mutated inputs from a fixed seed, so every CI run is
// repeatable. Mutating the corpus is left to the libFuzzer runs (a key
// file's seeds would make most inputs run scrypt). Usage: runs [seed [folder...]]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Runs the files of a folder in name order, each named first so that a fault
// shows which; a corpus file is small, so a large one is a mistake.
size_t Replay(const char* folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file()) names.push_back(e.path());
    if (ec) {
        std::fprintf(stderr, "fuzz: cannot read %s: %s\n", folder, ec.message().c_str());
        std::exit(2);
    }
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        if (fs::file_size(n) > (1u << 20)) {
            std::fprintf(stderr, "fuzz: %s is over 1 MiB\n", n.c_str());
            std::exit(2);
        }
        std::ifstream f(n, std::ios::binary);
        std::vector<uint8_t> in{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        std::fprintf(stderr, "fuzz: %s\n", n.c_str());
        LLVMFuzzerTestOneInput(in.data(), in.size());
    }
    return names.size();
}

}  // namespace

int main(int argc, char** argv) {
    long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    std::mt19937 rng(argc > 2 ? (unsigned)std::strtoul(argv[2], nullptr, 10) : 20261219u);
    size_t replayed = 0;
    for (int i = 3; i < argc; ++i) replayed += Replay(argv[i]);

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
    std::printf("fuzz: %zu corpus inputs and %ld more, no fault\n", replayed, runs);
    return 0;
}
