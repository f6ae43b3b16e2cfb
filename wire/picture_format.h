// What a picture's first bytes say it is: a received picture, or the own
// file before it is sent, that is none of the formats a picture travels in
// is refused before any decoder sees it. Plain C++, no system headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace picture_format {

enum Kind { NONE, BMP, GIF, JPEG, PNG, TIFF };

Kind Sniff(const uint8_t* data, size_t size);

// The most pixels a user's picture may have (it is shown in a small area;
// a larger one is refused, not scaled).
constexpr long long kMaxPixels = 4096LL * 4096LL;

}  // namespace picture_format
