// Transfer package trees built by hand, for the package fuzz target and its seeds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "wire/package_format.h"

namespace package_sample {

inline package_format::TreeRecord& AddChild(package_format::TreeRecord& parent, const std::string& name, bool folder,
                                            uint32_t size) {
    std::unique_ptr<package_format::TreeRecord> c(new package_format::TreeRecord);
    c->name = name;
    c->folder = folder;
    c->size = size;
    parent.children.push_back(std::move(c));
    return *parent.children.back();
}

// A small sound tree, so that mutations reach deep into the decoder.
inline std::vector<uint8_t> Sample() {
    package_format::TreeRecord root;
    root.folder = true;
    package_format::TreeRecord& docs = AddChild(root, "docs", true, 0);
    AddChild(docs, "a.txt", false, 5);
    AddChild(AddChild(docs, "inner", true, 0), "empty", true, 0);
    AddChild(root, "b.bin", false, 1 << 20);
    std::vector<uint8_t> out;
    package_format::EncodeTree(root, out);
    return out;
}

}  // namespace package_sample
