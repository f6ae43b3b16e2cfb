// The imaging layer's own codecs on hand-made files: the variants that the
// cross-check with PIL does not write, and the limits.
#include <gtest/gtest.h>

#include <cstring>

#include "raster.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& v, size_t at, unsigned x) {
    v[at] = (uint8_t)x;
    v[at + 1] = (uint8_t)(x >> 8);
}
void Put32(Bytes& v, size_t at, uint32_t x) {
    Put16(v, at, x & 0xFFFF);
    Put16(v, at + 2, x >> 16);
}

uint32_t Rgb(const vic::Raster& r, int x, int y) {
    vic::Rgb c = r.Pixel(x, y);
    return (uint32_t)c.r << 16 | c.g << 8 | c.b;
}

// A BMP file header and a 40-byte info header for w x h at bpp.
Bytes BmpHead(int w, int h, int bpp, uint32_t compression, uint32_t used, size_t extra) {
    Bytes v(54 + extra, 0);
    v[0] = 'B', v[1] = 'M';
    Put32(v, 10, 0);
    Put32(v, 14, 40);
    Put32(v, 18, (uint32_t)w);
    Put32(v, 22, (uint32_t)h);
    Put16(v, 26, 1);
    Put16(v, 28, bpp);
    Put32(v, 30, compression);
    Put32(v, 46, used);
    return v;
}

TEST(ImageCodecs, BmpVariants) {
    // 16 bits 5-6-5 by bit fields, top-down: red then green in one row.
    Bytes f = BmpHead(2, -1, 16, 3, 0, 12 + 4);
    Put32(f, 54, 0xF800), Put32(f, 58, 0x07E0), Put32(f, 62, 0x001F);
    Put16(f, 66, 0xF800), Put16(f, 68, 0x07E0);
    vic::Raster r;
    ASSERT_EQ(vic::kOk, vic::BmpDecode(f.data(), f.size(), &r));
    EXPECT_EQ(0xFF0000u, Rgb(r, 0, 0));
    EXPECT_EQ(0x00FF00u, Rgb(r, 1, 0));
    // 4 bits with a used-colour count beyond 16: clamped, the table read as 16.
    f = BmpHead(2, 1, 4, 0, 1000, 16 * 4 + 4);
    f[54 + 4 * 1 + 2] = 200;  // entry 1: red 200
    f[54 + 64] = 0x10;        // pixels 1, 0
    ASSERT_EQ(vic::kOk, vic::BmpDecode(f.data(), f.size(), &r));
    EXPECT_EQ(0xC80000u, Rgb(r, 0, 0));
    EXPECT_EQ(0u, Rgb(r, 1, 0));
    // Compressed bitmaps are not read; a height of INT_MIN is refused.
    f = BmpHead(2, 1, 8, 1, 0, 1024 + 4);
    EXPECT_EQ(vic::kUnsupported, vic::BmpDecode(f.data(), f.size(), &r));
    f = BmpHead(2, 0, 24, 0, 0, 8);
    Put32(f, 22, 0x80000000u);
    EXPECT_EQ(vic::kTooLarge, vic::BmpDecode(f.data(), f.size(), &r));
}

TEST(ImageCodecs, PcxRunsGoOnAcrossLines) {
    // 8 bits, one plane, 2 x 2, lines of 2 bytes: one run of 4 covers both lines.
    Bytes f(128, 0);
    f[0] = 0x0A, f[1] = 5, f[2] = 1, f[3] = 8;
    Put16(f, 8, 1), Put16(f, 10, 1);
    f[65] = 1;
    Put16(f, 66, 2);
    f.push_back(0xC4), f.push_back(7);
    f.push_back(0x0C);
    for (int i = 0; i < 256; ++i) f.push_back((uint8_t)i), f.push_back(0), f.push_back((uint8_t)(255 - i));
    vic::Raster r;
    ASSERT_EQ(vic::kOk, vic::PcxDecode(f.data(), f.size(), &r));
    EXPECT_EQ(0x0700F8u, Rgb(r, 1, 1));
    // A line claimed longer than the data can fill is refused before allocation.
    Put16(f, 8, 16000), Put16(f, 10, 1000), Put16(f, 66, 16000);
    EXPECT_EQ(vic::kDamaged, vic::PcxDecode(f.data(), f.size(), &r));
}

TEST(ImageCodecs, TgaOriginsRunsAndLimits) {
    // 2 x 2 true colour, run-length coded, top-left origin, right to left:
    // one run of 3 blue pixels and one raw red one.
    Bytes f(18, 0);
    f[2] = 10;
    Put16(f, 12, 2), Put16(f, 14, 2);
    f[16] = 24, f[17] = 0x20 | 0x10;
    for (uint8_t b : {0x82, 255, 0, 0, 0x00, 0, 0, 255}) f.push_back(b);
    vic::Raster r;
    ASSERT_EQ(vic::kOk, vic::TgaDecode(f.data(), f.size(), &r));
    EXPECT_EQ(0x0000FFu, Rgb(r, 1, 0));  // first pixel: the top row's right end
    EXPECT_EQ(0xFF0000u, Rgb(r, 0, 1));  // last one: bottom left
    // 15-bit colour map entries.
    Bytes m(18, 0);
    m[1] = 1, m[2] = 1;
    Put16(m, 5, 2), m[7] = 15;
    Put16(m, 12, 1), Put16(m, 14, 1), m[16] = 8;
    for (uint8_t b : {0x00, 0x00, 0xE0, 0x03, 0x01}) m.push_back(b);  // black, green; pixel 1
    ASSERT_EQ(vic::kOk, vic::TgaDecode(m.data(), m.size(), &r));
    EXPECT_EQ(0x00FF00u, Rgb(r, 0, 0));
    // 65535 x 65535 is beyond the limits; a run cut short is damage.
    Put16(f, 12, 0xFFFF), Put16(f, 14, 0xFFFF);
    EXPECT_EQ(vic::kTooLarge, vic::TgaDecode(f.data(), f.size(), &r));
    Put16(f, 12, 2), Put16(f, 14, 2);
    f.resize(f.size() - 2);
    EXPECT_EQ(vic::kDamaged, vic::TgaDecode(f.data(), f.size(), &r));
    // A text is no TGA.
    const char* text = "Hello, this is plain text and no picture at all.";
    EXPECT_EQ(vic::kNotThisFormat, vic::TgaInfo((const uint8_t*)text, std::strlen(text), nullptr));
}

TEST(ImageCodecs, EncodersRoundTrip) {
    for (int bpp : {8, 24}) {
        vic::Raster r;
        ASSERT_TRUE(vic::Allocate(r, 13, 7, bpp));
        for (int i = 0; i < 256; ++i) r.palette[i] = vic::Rgb{(uint8_t)i, (uint8_t)(i / 2), (uint8_t)(255 - i), 0};
        for (size_t i = 0; i < r.bits.size(); ++i) r.bits[i] = (uint8_t)(i * 37 % 251);
        for (auto codec : {std::make_pair(vic::BmpEncode, vic::BmpDecode), std::make_pair(vic::PcxEncode, vic::PcxDecode),
                           std::make_pair(vic::TgaEncode, vic::TgaDecode)}) {
            Bytes f = codec.first(r);
            vic::Raster back;
            ASSERT_EQ(vic::kOk, codec.second(f.data(), f.size(), &back)) << bpp;
            ASSERT_EQ(bpp, back.bpp);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 13; ++x) ASSERT_EQ(Rgb(r, x, y), Rgb(back, x, y)) << bpp << " " << x << "," << y;
        }
    }
}

}  // namespace
