// Descriptors, pixel access and the conversions between allocated images.
#include "vic_internal.h"

#include <cstdlib>
#include <cstring>

namespace vic {

// Both pointers have to be set. The helpers below dereference them unchecked, so the public
// functions ask this first; a descriptor fresh from vic_clear fails the test.
bool HasImage(const VicImage* img) { return img && img->bmh && img->ibuff; }

int Width(const VicImage* img) { return img->bmh->biWidth; }
int Height(const VicImage* img) { return img->bmh->biHeight; }
int Bpp(const VicImage* img) { return img->bmh->biBitCount; }

// The table lies directly behind the header in the same block. vic_alloc reserves 256 entries
// whatever the depth, so a full-size table copy stays inside the block.
static RGBQUAD* Table(const VicImage* img) { return (RGBQUAD*)((BYTE*)img->bmh + sizeof(BITMAPINFOHEADER)); }

// Callers count rows from the top, while the buffer holds the bottom row first. In an image 10
// rows high, y = 0 is buffer row 9 and y = 9 is buffer row 0.
static BYTE* RowOf(const VicImage* img, int y) { return img->ibuff + (size_t)(Height(img) - 1 - y) * img->stride; }

// The leftmost pixel sits in the highest bits. At 1 bit, x = 10 is byte 1 shifted right by 5; at 4
// bits, an even x is the upper half of its byte. Depths without a table give 0.
int GetIndex(const VicImage* img, int x, int y) {
    const BYTE* row = RowOf(img, y);
    switch (Bpp(img)) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    case 8: return row[x];
    }
    return 0;
}

// Works at every depth vic_alloc accepts: up to 8 bits the index is looked up in the table, above
// that the bytes are read as blue, green, red and a fourth byte at 32 bits is ignored.
Rgb GetRgb(const VicImage* img, int x, int y) {
    int bpp = Bpp(img);
    if (bpp <= 8) {
        RGBQUAD q = Table(img)[GetIndex(img, x, y)];
        return Rgb{q.rgbBlue, q.rgbGreen, q.rgbRed, 0};
    }
    const BYTE* p = RowOf(img, y) + x * (bpp / 8);
    return Rgb{p[0], p[1], p[2], 0};
}

// Below 8 bits a byte holds several pixels, so the neighbours' bits are kept and only this pixel's
// are replaced. At 1 bit, x = 10 clears and sets mask 0x20 of byte 1. Excess bits of the index are
// cut off.
void SetIndex(VicImage* img, int x, int y, int index) {
    BYTE* row = RowOf(img, y);
    switch (Bpp(img)) {
    case 1: row[x >> 3] = (BYTE)((row[x >> 3] & ~(0x80 >> (x & 7))) | ((index & 1) << (7 - (x & 7)))); break;
    case 4:
        if (x & 1) row[x >> 1] = (BYTE)((row[x >> 1] & 0xF0) | (index & 15));
        else row[x >> 1] = (BYTE)((row[x >> 1] & 0x0F) | ((index & 15) << 4));
        break;
    case 8: row[x] = (BYTE)index; break;
    }
}

// The nearest entry of the image's table (a cache on 5 bits per channel).
class Nearest {
public:
    // Filling with 0xFF makes each slot 0xFFFF, the mark for "not looked up yet". It cannot clash
    // with an answer, as a table has at most 256 entries. Finish the table before the first Find,
    // because cached answers do not follow later changes.
    explicit Nearest(const VicImage* img) : m_table(Table(img)), m_count(img->colors) { std::memset(m_cache, 0xFF, sizeof(m_cache)); }
    int Find(Rgb c) {
        // Colours that agree in the top 5 bits of each channel share a slot, and the first one
        // searched settles the answer for the rest. Red values 8 to 15, for example, all give 1 in
        // their part of the key.
        int key = (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3);
        if (m_cache[key] != 0xFFFF) return m_cache[key];
        int best = 0;
        long bestD = 1L << 30;
        for (int i = 0; i < m_count; ++i) {
            long dr = m_table[i].rgbRed - c.r, dg = m_table[i].rgbGreen - c.g, db = m_table[i].rgbBlue - c.b;
            long d = dr * dr + dg * dg + db * db;
            // The strict comparison gives equal distances to the lower index. The starting value
            // is far above the largest possible distance, 3 * 255 * 255 = 195075, so a table with
            // entries yields a real match.
            if (d < bestD) bestD = d, best = i;
        }
        m_cache[key] = (unsigned short)best;
        return best;
    }

private:
    const RGBQUAD* m_table;
    int m_count;
    unsigned short m_cache[32768];
};

// For 24 and 32 bits only: at lower depths the byte offset would not lead to the pixel. The fourth
// byte at 32 bits is set to 0.
void SetRgb(VicImage* img, int x, int y, Rgb c) {
    int bpp = Bpp(img);
    BYTE* p = RowOf(img, y) + x * (bpp / 8);
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    if (bpp == 32) p[3] = 0;
}

// The 6 x 6 x 6 colour cube and a grey ramp: the table of a colour picture
// of more than 256 colours brought down to 8 bits.
void CubeTable(RGBQUAD* t) {
    // The steps 0, 51, ... 255 give 216 entries, with r, g, b at index 36r + 6g + b. The 40 places
    // left hold the greys i * 255 / 39: 0, 6, 13 and so on up to 255.
    int n = 0;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) t[n++] = RGBQUAD{(BYTE)(b * 51), (BYTE)(g * 51), (BYTE)(r * 51), 0};
    for (int i = 0; n < 256; ++i, ++n) {
        BYTE v = (BYTE)(i * 255 / 39);
        t[n] = RGBQUAD{v, v, v, 0};
    }
}

// The picture's own colours as the table when there are 256 or fewer.
bool ExactTable(const Raster& r, RGBQUAD* t, int* count) {
    std::vector<uint32_t> seen;
    seen.reserve(257);
    // Pixel values use 24 bits, so this start value cannot equal the first pixel and skip it.
    uint32_t last = 0xFFFFFFFF;  // runs of one colour are the common case
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            Rgb c = r.Pixel(x, y);
            uint32_t v = (uint32_t)c.r << 16 | c.g << 8 | c.b;
            if (v == last) continue;
            last = v;
            bool known = false;
            for (uint32_t s : seen)
                if (s == v) {
                    known = true;
                    break;
                }
            if (known) continue;
            // The 257th different colour ends the search. The table is written only after the full
            // scan, so on false it is still as it was and the caller can fill in another.
            if (seen.size() == 256) return false;
            seen.push_back(v);
        }
    for (size_t i = 0; i < 256; ++i) {
        // The low byte is blue, which comes first in RGBQUAD. Entries beyond the colours found are
        // black.
        uint32_t v = i < seen.size() ? seen[i] : 0;
        t[i] = RGBQUAD{(BYTE)v, (BYTE)(v >> 8), (BYTE)(v >> 16), 0};
    }
    *count = (int)seen.size();
    return true;
}

// Maps onto the table dst already has and builds none. After a plain vic_alloc that is a grey
// ramp, so a caller who wants other colours must set the table first.
int Reduce(const VicImage* src, VicImage* dst) {
    Nearest* nearest = new (std::nothrow) Nearest(dst);
    if (!nearest) return VIC_NO_MEMORY;
    for (int y = 0; y < Height(dst); ++y)
        for (int x = 0; x < Width(dst); ++x) SetIndex(dst, x, y, nearest->Find(GetRgb(src, x, y)));
    delete nearest;
    return VIC_OK;
}

// The route depends on both depths: true-colour targets take each pixel's colour, a paletted
// raster whose table fits is copied index by index, and the rest is matched to the nearest table
// entry. The size must agree exactly.
int FromRaster(const Raster& r, VicImage* img) {
    if (!HasImage(img)) return VIC_BAD_ARGUMENT;
    if (Width(img) != r.width || Height(img) != r.height) return VIC_BAD_ARGUMENT;
    int bpp = Bpp(img);
    if (bpp > 8) {
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) SetRgb(img, x, y, r.Pixel(x, y));
        return VIC_OK;
    }
    // What counts is the declared number of colours, not the indexes in use. A raster that says
    // 256 goes to a 4-bit image, with its 16 entries, through the nearest match even if it uses
    // two colours.
    if (r.bpp == 8 && r.colours <= (1 << bpp)) {
        for (int i = 0; i < (1 << bpp); ++i)
            Table(img)[i] = RGBQUAD{r.palette[i].b, r.palette[i].g, r.palette[i].r, 0};
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) SetIndex(img, x, y, r.Row(y)[x] & ((1 << bpp) - 1));
        return VIC_OK;
    }
    int exact = 0;
    // Only an 8-bit target gets a new table. Images of 1 and 4 bits keep the one they have and are
    // matched to it. This has to come before Nearest starts caching.
    if (bpp == 8 && !ExactTable(r, Table(img), &exact)) CubeTable(Table(img));
    Nearest* nearest = new (std::nothrow) Nearest(img);
    if (!nearest) return VIC_NO_MEMORY;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) SetIndex(img, x, y, nearest->Find(r.Pixel(x, y)));
    delete nearest;
    return VIC_OK;
}

// Gives 8 bits on a table for images of up to 8 bits when allowed, otherwise 24 bits with the
// table resolved. Packed 1-bit and 4-bit pixels are widened to one byte each. False means that
// Allocate failed.
bool ToRaster(const VicImage* img, Raster& r, bool allowPalette) {
    bool palette = allowPalette && Bpp(img) <= 8;
    if (!Allocate(r, Width(img), Height(img), palette ? 8 : 24)) return false;
    if (palette) {
        for (int i = 0; i < img->colors && i < 256; ++i) {
            RGBQUAD q = Table(img)[i];
            r.palette[i] = Rgb{q.rgbBlue, q.rgbGreen, q.rgbRed, 0};
        }
        r.colours = 256;
    }
    for (int y = 0; y < r.height; ++y) {
        uint8_t* row = r.Row(y);
        for (int x = 0; x < r.width; ++x) {
            if (palette) {
                row[x] = (uint8_t)GetIndex(img, x, y);
            } else {
                Rgb c = GetRgb(img, x, y);
                row[3 * x] = c.b;
                row[3 * x + 1] = c.g;
                row[3 * x + 2] = c.r;
            }
        }
    }
    return true;
}

}  // namespace vic

using namespace vic;

// Releases nothing; it only zeroes the descriptor. Use it on a new descriptor before the first
// vic_free, and use vic_free on one that owns memory.
VICAPI int vic_clear(VicImage* img) {
    if (!img) return VIC_BAD_ARGUMENT;
    std::memset(img, 0, sizeof(*img));
    return VIC_OK;
}

// The descriptor's old pointers are overwritten without being freed, so call vic_free first on one
// in use. It is written only at the end, after both blocks exist, and so is unchanged on failure.
// Pixels start as zero.
VICAPI int vic_alloc(VicImage* img, int width, int height, int bpp) {
    if (!img) return VIC_BAD_ARGUMENT;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return VIC_UNSUPPORTED;
    if (!SizeAllowed(width, height)) return VIC_TOO_LARGE;
    int colours = bpp <= 8 ? 1 << bpp : 0;
    int stride = RowBytes(width, bpp);
    BITMAPINFOHEADER* h = (BITMAPINFOHEADER*)std::calloc(1, sizeof(BITMAPINFOHEADER) + 4 * 256);
    BYTE* bits = (BYTE*)std::calloc((size_t)stride, height);
    if (!h || !bits) {
        std::free(h);
        std::free(bits);
        return VIC_NO_MEMORY;
    }
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = (WORD)bpp;
    h->biCompression = BI_RGB;
    h->biSizeImage = (DWORD)stride * height;
    h->biClrUsed = colours;
    RGBQUAD* t = (RGBQUAD*)(h + 1);
    for (int i = 0; i < colours; ++i) {
        // The default table is an even ramp from black to white: at 4 bits entry i is i * 17, at 1
        // bit the two entries are 0 and 255.
        BYTE v = (BYTE)(colours > 1 ? i * 255 / (colours - 1) : 0);
        t[i] = RGBQUAD{v, v, v, 0};
    }
    img->bmh = h;
    img->ibuff = bits;
    img->stride = stride;
    img->colors = colours;
    return VIC_OK;
}

// Clearing afterwards makes a second call harmless, as free accepts null pointers.
VICAPI int vic_free(VicImage* img) {
    if (!img) return VIC_BAD_ARGUMENT;
    std::free(img->bmh);
    std::free(img->ibuff);
    return vic_clear(img);
}

// Copies between images of one size and depth, so one memcpy covers all rows, padding included.
// Converting depth is left to vic_reduce and vic_resize.
VICAPI int vic_copy(const VicImage* src, VicImage* dst) {
    if (!HasImage(src) || !HasImage(dst)) return VIC_BAD_ARGUMENT;
    if (Width(src) != Width(dst) || Height(src) != Height(dst) || Bpp(src) != Bpp(dst)) return VIC_BAD_ARGUMENT;
    std::memcpy(dst->ibuff, src->ibuff, (size_t)src->stride * Height(src));
    std::memcpy(Table(dst), Table(src), 4 * 256);
    return VIC_OK;
}

VICAPI int vic_resize(const VicImage* src, VicImage* dst) {
    if (!HasImage(src) || !HasImage(dst)) return VIC_BAD_ARGUMENT;
    int sw = Width(src), sh = Height(src), dw = Width(dst), dh = Height(dst);
    // Table images cannot be averaged, since a mean of two indexes means nothing. They take the
    // source's table and one source pixel per target pixel, which is why both depths must match. A
    // true-colour target accepts a source of any depth.
    bool indexed = Bpp(dst) <= 8;
    if (indexed && Bpp(src) != Bpp(dst)) return VIC_BAD_ARGUMENT;
    if (indexed) std::memcpy(Table(dst), Table(src), 4 * 256);
    for (int y = 0; y < dh; ++y) {
        // Target row y covers source rows y0 up to but not including y1. From 10 rows to 4, row 1
        // covers rows 2 to 4. The products are formed in 64 bits so that large sizes do not
        // overflow.
        int y0 = (int)((long long)y * sh / dh), y1 = (int)((long long)(y + 1) * sh / dh);
        // When enlarging, a span can be empty: from 2 rows to 4, row 0 gives 0 to 0. Taking at
        // least one row also keeps the divisor n above 0.
        if (y1 <= y0) y1 = y0 + 1;
        for (int x = 0; x < dw; ++x) {
            int x0 = (int)((long long)x * sw / dw), x1 = (int)((long long)(x + 1) * sw / dw);
            if (x1 <= x0) x1 = x0 + 1;
            if (indexed) {
                SetIndex(dst, x, y, GetIndex(src, x0, y0));
                continue;
            }
            // The average of the source pixels under the target pixel.
            unsigned long long r = 0, g = 0, b = 0, n = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    Rgb c = GetRgb(src, sx, sy);
                    r += c.r, g += c.g, b += c.b, ++n;
                }
            // Adding n / 2 rounds to the nearest value: a sum of 5 over 2 pixels gives 3.
            SetRgb(dst, x, y, Rgb{(uint8_t)((b + n / 2) / n), (uint8_t)((g + n / 2) / n), (uint8_t)((r + n / 2) / n), 0});
        }
    }
    return VIC_OK;
}

// The third argument is ignored. The target has to be 8 bits and of the source's size, and its
// table decides the result, as Reduce only matches against it.
VICAPI int vic_reduce(const VicImage* src, VicImage* dst, int) {
    if (!HasImage(src) || !HasImage(dst)) return VIC_BAD_ARGUMENT;
    if (Width(src) != Width(dst) || Height(src) != Height(dst) || Bpp(dst) != 8) return VIC_BAD_ARGUMENT;
    return Reduce(src, dst);
}
