/*
 * Compares the leading bytes with fixed signatures, each test checking the length first so that
 * short input falls through to NONE.
 */
#include "wire/picture_format.h"

#include <cstring>

namespace picture_format {

Kind Sniff(const uint8_t* d, size_t n) {
    if (d == nullptr) return NONE;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return JPEG;
    if (n >= 8 && memcmp(d, "\x89PNG\r\n\x1A\n", 8) == 0) return PNG;
    if (n >= 6 && (memcmp(d, "GIF87a", 6) == 0 || memcmp(d, "GIF89a", 6) == 0)) return GIF;
    // Two letters are a weak signature, so the 14 bytes of a BMP file header must also be present.
    if (n >= 14 && d[0] == 'B' && d[1] == 'M') return BMP;
    if (n >= 4 && (memcmp(d, "II*\0", 4) == 0 || memcmp(d, "MM\0*", 4) == 0)) return TIFF;
    return NONE;
}

}  // namespace picture_format
