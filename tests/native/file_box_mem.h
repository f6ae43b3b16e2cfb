// In-memory byte sources and sinks for the sealed-file format.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "sigilon_filebox.h"

struct MemSource : sig::ByteSource {
    explicit MemSource(const std::string& s, size_t step = 1 << 20) : bytes(s), step(step) {}
    long read(void* out, size_t n) override {
        // At most step bytes per call: readers must cope with short reads.
        size_t k = std::min(std::min(n, step), bytes.size() - at);
        std::memcpy(out, bytes.data() + at, k);
        at += k;
        return long(k);
    }
    std::string bytes;
    size_t step;
    size_t at = 0;
};

struct MemSink : sig::ByteSink {
    bool write(const void* data, size_t n) override {
        bytes.append(static_cast<const char*>(data), n);
        return true;
    }
    std::string bytes;
};
