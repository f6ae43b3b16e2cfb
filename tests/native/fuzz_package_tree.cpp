// Transfer package trees and names under hostile bytes: decoding stays in the
// buffer and within its bounds, every accepted name passes the name rules,
// and an accepted tree encodes back to the very bytes it came from.
#include "package/package_format.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// A small sound tree, so that mutations reach deep into the decoder.
std::vector<uint8_t> Sample() {
    TreeRecord root;
    root.folder = true;
    auto add = [](TreeRecord& parent, const char* name, bool folder, uint32_t size) -> TreeRecord& {
        std::unique_ptr<TreeRecord> c(new TreeRecord);
        c->name = name;
        c->folder = folder;
        c->size = size;
        parent.children.push_back(std::move(c));
        return *parent.children.back();
    };
    TreeRecord& docs = add(root, "docs", true, 0);
    add(docs, "a.txt", false, 5);
    TreeRecord& inner = add(docs, "inner", true, 0);
    add(inner, "empty", true, 0);
    add(root, "b.bin", false, 1 << 20);
    std::vector<uint8_t> out;
    EncodeTree(root, out);
    return out;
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
    static const std::vector<uint8_t> sample = Sample();
    std::vector<uint8_t> edited = sample;
    for (size_t i = 0; i + 1 < size; i += 2) edited[data[i] % edited.size()] = data[i + 1];
    if (size % 2) edited.resize(data[size - 1] % (edited.size() + 1));
    Decode(edited);
    return 0;
}
