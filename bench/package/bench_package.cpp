// Cost of making and unpacking a transfer package of a 64 MiB set (one file
// of 48 MiB, 256 files of 64 KiB in nested folders), contents in 2048-byte
// chunks as a sender and a receiver move them.
#include <windows.h>

#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "folder_tree.h"
#include "package/transfer_package.h"
#include "bench_clock.h"

namespace {

using bench::Seconds;

// True only when the whole buffer reached the file: a short write counts as failure. An existing
// file is replaced, and size has to fit a DWORD.
bool Write(const std::string& path, const std::vector<char>& data, size_t size) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    BOOL ok = WriteFile(h, data.data(), (DWORD)size, &put, NULL) && put == size;
    CloseHandle(h);
    return ok;
}

}  // namespace

int main() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof(temp), temp);
    std::string base = std::string(temp) + "vantry_bench_package";
    // A run that returns early leaves its folder behind, so the leftovers go first and the set
    // starts empty.
    DeleteFolderTree(base);
    CreateDirectoryA(base.c_str(), NULL);
    std::string src = base + "\\src";
    CreateDirectoryA(src.c_str(), NULL);

    // Text-like contents, so that deflate has some work and some gain.
    std::mt19937 rng(7);
    std::vector<char> data(48u << 20);
    const char words[] = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu ";
    // About one byte in 16 is random, the rest repeat the word list; the - 1 keeps its terminating
    // NUL out of the cycle. The fixed seed gives the same bytes on every run.
    for (size_t i = 0; i < data.size(); ++i) data[i] = (rng() % 16 == 0) ? (char)rng() : words[i % (sizeof(words) - 1)];
    if (!Write(src + "\\big.bin", data, data.size())) return 1;
    for (int d = 0; d < 16; ++d) {
        std::string folder = src + "\\folder" + std::to_string(d);
        CreateDirectoryA(folder.c_str(), NULL);
        for (int f = 0; f < 16; ++f) {
            // Slice d * 16 + f runs from 0 to 255, so the last one ends at 256 * 65536 = 16 MiB,
            // well inside the 48 MiB buffer.
            std::vector<char> part(data.begin() + (d * 16 + f) * 65536, data.begin() + (d * 16 + f + 1) * 65536);
            if (!Write(folder + "\\file" + std::to_string(f) + ".txt", part, part.size())) return 1;
        }
    }
    SFileTreeNode* root = SFileTreeNode::Create(TRUE, "", "", NULL, NULL, NULL, 0, 0, 0);
    if (!root->AddPath(src.c_str(), NULL, NULL, NULL)) return 1;

    std::string package = base + "\\set.vtp";
    double t0 = Seconds();
    if (!MakePackage(root, package.c_str(), NULL, NULL)) return 1;
    double t1 = Seconds();
    DWORD fault = 0;
    // The tree that made the package also guides its extraction, so it has to stay alive until
    // here.
    if (!ExtractPackage(package.c_str(), NULL, NULL, (base + "\\out").c_str(), root, &fault)) {
        printf("extraction failed: %s\n", package_format::FaultName(fault));
        return 1;
    }
    double t2 = Seconds();
    package_format::Header h;
    unsigned long long size = 0;
    // Read after t2, so that the header lookup stays out of the extraction time.
    STransferPackage::ReadHeader(package.c_str(), &h, &size);
    // Both rates are measured against the unpacked size, 48 + 16 = 64 MiB, not against the smaller
    // or larger package.
    double mb = root->m_dwTotalSize / 1048576.0;
    printf("set: %.1f MiB in %lu files; package %.1f MiB (zip part from %u)\n", mb, root->m_dwFileCount,
           size / 1048576.0, h.zipOffset);
    printf("MakePackage:    %.2f s (%.1f MiB/s)\n", t1 - t0, mb / (t1 - t0));
    printf("ExtractPackage: %.2f s (%.1f MiB/s)\n", t2 - t1, mb / (t2 - t1));
    DeleteTreeNode(root);
    DeleteFolderTree(base);
    return 0;
}
