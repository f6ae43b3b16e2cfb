// Hex text to bytes and back, for the published test vectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint8_t> unhex(const std::string& s) {
    std::vector<uint8_t> out;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(uint8_t(nib(s[i]) * 16 + nib(s[i + 1])));
    return out;
}

inline std::string tohex(const uint8_t* p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) { s += d[p[i] >> 4]; s += d[p[i] & 15]; }
    return s;
}

inline std::string tohex(const std::vector<uint8_t>& v) { return tohex(v.data(), v.size()); }

inline std::vector<uint8_t> range_bytes(int from, int to) {
    std::vector<uint8_t> v;
    for (int i = from; i <= to; i++) v.push_back(uint8_t(i));
    return v;
}
