// A picture in memory as the imaging layer keeps it: bottom-up rows padded to
// four bytes (the layout of a device-independent bitmap), 8 bits on a colour
// table or 24 bits blue-green-red. No Win32 header: the codecs build natively
// for fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vic {

// Larger pictures are refused before anything is allocated.
enum { kMaxSide = 16384, kMaxPixels = 16 * 1024 * 1024 };

struct Rgb {
    uint8_t b, g, r, pad;
};

struct Raster {
    int width = 0;
    int height = 0;
    int bpp = 0;  // 8 or 24
    int stride = 0;
    int colours = 0;  // entries of the table used by 8-bit pictures
    Rgb palette[256] = {};
    std::vector<uint8_t> bits;

    // Row y counted from the top.
    uint8_t* Row(int y) { return bits.data() + (size_t)(height - 1 - y) * stride; }
    const uint8_t* Row(int y) const { return bits.data() + (size_t)(height - 1 - y) * stride; }
    Rgb Pixel(int x, int y) const;
};

int RowBytes(int width, int bpp);
// Checks the size against the limits; false for a picture too large or empty.
bool SizeAllowed(long long width, long long height);
// Sizes the raster (zeroed); false when the size is not allowed.
bool Allocate(Raster& out, int width, int height, int bpp);

// What a header tells before the picture is read.
struct Info {
    int width = 0;
    int height = 0;
    int bpp = 0;  // what the reader delivers: 8 or 24
};

enum Result {
    kOk = 0,
    kNotThisFormat = -1,
    kDamaged = -2,     // the format's signature, but broken or cut short
    kTooLarge = -3,    // a size beyond the limits
    kUnsupported = -4  // a variant this reader does not read
};

// BMP: a whole file (14-byte file header first). The sizes come from the
// bitmap header and the data's length, never from the file-size field.
Result BmpInfo(const uint8_t* data, size_t size, Info* info);
Result BmpDecode(const uint8_t* data, size_t size, Raster* out);
// A packed bitmap (the header, its colour table, the rows), as in a resource.
Result PackedDibDecode(const uint8_t* data, size_t size, Raster* out);
std::vector<uint8_t> BmpEncode(const Raster& in);

// PCX: 1 bit in 1 or 4 planes, 8 bits in 1 (colour table at the end), 3 or 4 planes.
Result PcxInfo(const uint8_t* data, size_t size, Info* info);
Result PcxDecode(const uint8_t* data, size_t size, Raster* out);
std::vector<uint8_t> PcxEncode(const Raster& in);

// TGA: colour-mapped, true-colour and grey, plain or run-length coded.
Result TgaInfo(const uint8_t* data, size_t size, Info* info);
Result TgaDecode(const uint8_t* data, size_t size, Raster* out);
std::vector<uint8_t> TgaEncode(const Raster& in);

// A grey table in the first 256 entries.
void GreyPalette(Raster& r);

}  // namespace vic
