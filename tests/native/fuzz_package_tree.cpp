// Transfer package trees and names under hostile bytes: decoding stays in the
// buffer and within its bounds, every accepted name passes the name rules,
// and an accepted tree encodes back to the very bytes it came from.
#include "wire/package_format.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "package_tree_sample.h"

using namespace package_format;

namespace {

void Check(const TreeRecord& r, unsigned depth, size_t* nodes, bool root) {
    if (depth > kMaxDepth || ++*nodes > kMaxNodes) abort();
    if (!root && CheckTreeName(r.name.data(), r.name.size()) != kOk) abort();
    if (!r.folder && !r.children.empty()) abort();
    if (r.total > kMaxPackage) abort();
    for (const auto& c : r.children) Check(*c, depth + 1, nodes, false);
}

void Decode(const std::vector<uint8_t>& in) {
    std::unique_ptr<TreeRecord> root;
    size_t used = 0;
    if (DecodeTree(in.data(), in.size(), root, &used) != kOk) {
        if (root) abort();
        return;
    }
    if (!root || used > in.size()) abort();
    size_t nodes = 0;
    Check(*root, 0, &nodes, true);
    std::vector<uint8_t> again;
    EncodeTree(*root, again);
    if (again.size() != used || memcmp(again.data(), in.data(), used) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> in(data, data + size);
    Decode(in);
    CheckEntryName(reinterpret_cast<const char*>(data), size);
    CheckTreeName(reinterpret_cast<const char*>(data), size);
    if (size >= kHeaderSize) {
        Header h = DecodeHeader(data);
        CheckHeader(h, size);
    }
    // The input as edits of the sample: (position, value) pairs.
    static const std::vector<uint8_t> sample = package_sample::Sample();
    std::vector<uint8_t> edited = sample;
    for (size_t i = 0; i + 1 < size; i += 2) edited[data[i] % edited.size()] = data[i + 1];
    if (size % 2) edited.resize(data[size - 1] % (edited.size() + 1));
    Decode(edited);
    return 0;
}
