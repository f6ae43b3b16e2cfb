#include "raster.h"

#include <cstring>

namespace vic {

namespace {

uint16_t U16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
void Put16(std::vector<uint8_t>& v, unsigned x) {
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

}  // namespace

Rgb Raster::Pixel(int x, int y) const {
    const uint8_t* row = Row(y);
    if (bpp == 8) return palette[row[x]];
    const uint8_t* p = row + x * 3;
    return Rgb{p[0], p[1], p[2], 0};
}

int RowBytes(int width, int bpp) { return (int)((((long long)width * bpp + 31) / 32) * 4); }

bool SizeAllowed(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

bool Allocate(Raster& out, int width, int height, int bpp) {
    if (!SizeAllowed(width, height) || (bpp != 8 && bpp != 24)) return false;
    out.width = width;
    out.height = height;
    out.bpp = bpp;
    out.stride = RowBytes(width, bpp);
    out.colours = bpp == 8 ? 256 : 0;
    std::memset(out.palette, 0, sizeof(out.palette));
    out.bits.assign((size_t)out.stride * height, 0);
    return true;
}

void GreyPalette(Raster& r) {
    for (int i = 0; i < 256; ++i) r.palette[i] = Rgb{(uint8_t)i, (uint8_t)i, (uint8_t)i, 0};
    r.colours = 256;
}

// ------------------------------------------------------------------ BMP

namespace {

struct DibLayout {
    int width = 0, height = 0, bpp = 0;
    bool topDown = false, core = false;
    uint32_t masks[3] = {};
    size_t paletteAt = 0;
    int colours = 0;
};

int MaskShift(uint32_t m) {
    int s = 0;
    while (m && !(m & 1)) m >>= 1, ++s;
    return s;
}
int MaskBits(uint32_t m) {
    m >>= MaskShift(m);
    int n = 0;
    while (m & 1) m >>= 1, ++n;
    return n;
}
uint8_t Channel(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    int bits = MaskBits(mask);
    uint32_t c = (v & mask) >> MaskShift(mask);
    if (bits >= 8) return (uint8_t)(c >> (bits - 8));
    uint32_t max = (1u << bits) - 1;
    return (uint8_t)(c * 255 / max);
}

Result ReadDibHeader(const uint8_t* dib, size_t size, DibLayout* l) {
    if (size < 12) return kDamaged;
    uint32_t hs = U32(dib);
    if (hs == 12) {
        l->core = true;
        l->width = U16(dib + 4);
        l->height = (int16_t)U16(dib + 6);
        l->bpp = U16(dib + 10);
    } else if (hs >= 40 && hs <= 1024) {
        if (size < hs) return kDamaged;
        l->width = (int32_t)U32(dib + 4);
        l->height = (int32_t)U32(dib + 8);
        l->bpp = U16(dib + 14);
        uint32_t comp = U32(dib + 16);
        if (comp == 3 && (l->bpp == 16 || l->bpp == 32)) {
            size_t at = hs >= 52 ? 40 : hs;
            if (size < at + 12) return kDamaged;
            for (int i = 0; i < 3; ++i) l->masks[i] = U32(dib + at + 4 * i);
            if (hs < 52) hs += 12;
        } else if (comp != 0) {
            return kUnsupported;
        }
        uint32_t used = U32(dib + 32);
        if (l->bpp <= 8) {
            uint32_t full = 1u << l->bpp;
            // A count beyond what the depth can index is clamped.
            l->colours = (int)(used && used < full ? used : full);
        }
    } else {
        return kDamaged;
    }
    if (l->core && l->bpp <= 8) l->colours = 1 << l->bpp;
    l->paletteAt = hs;
    if (l->bpp != 1 && l->bpp != 4 && l->bpp != 8 && l->bpp != 16 && l->bpp != 24 && l->bpp != 32) return kUnsupported;
    if (l->height < 0) {
        if (l->height == INT32_MIN) return kTooLarge;
        l->topDown = true;
        l->height = -l->height;
    }
    if (l->width <= 0 || l->height <= 0) return kDamaged;
    if (!SizeAllowed(l->width, l->height)) return kTooLarge;
    if (l->bpp == 16 && !l->masks[0]) l->masks[0] = 0x7C00, l->masks[1] = 0x03E0, l->masks[2] = 0x001F;
    if (l->bpp == 32 && !l->masks[0]) l->masks[0] = 0xFF0000, l->masks[1] = 0xFF00, l->masks[2] = 0xFF;
    return kOk;
}

// bitsAt: where the rows start in dib, or 0 for right after the colour table.
Result DecodeDib(const uint8_t* dib, size_t size, size_t bitsAt, Raster* out) {
    DibLayout l;
    Result r = ReadDibHeader(dib, size, &l);
    if (r != kOk) return r;
    size_t entry = l.core ? 3 : 4;
    size_t paletteEnd = l.paletteAt + entry * l.colours;
    if (paletteEnd > size) return kDamaged;
    if (bitsAt == 0) bitsAt = paletteEnd;
    if (bitsAt < l.paletteAt || bitsAt > size) return kDamaged;
    size_t rowBytes = (size_t)RowBytes(l.width, l.bpp);
    if ((size - bitsAt) / rowBytes < (size_t)l.height) return kDamaged;
    if (!Allocate(*out, l.width, l.height, l.bpp <= 8 ? 8 : 24)) return kTooLarge;
    if (l.bpp <= 8) {
        out->colours = l.colours;
        for (int i = 0; i < l.colours; ++i) {
            const uint8_t* p = dib + l.paletteAt + entry * i;
            out->palette[i] = Rgb{p[0], p[1], p[2], 0};
        }
    }
    for (int y = 0; y < l.height; ++y) {
        const uint8_t* src = dib + bitsAt + rowBytes * (l.topDown ? y : l.height - 1 - y);
        uint8_t* dst = out->Row(y);
        for (int x = 0; x < l.width; ++x) {
            switch (l.bpp) {
            case 1: dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1; break;
            case 4: dst[x] = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15; break;
            case 8: dst[x] = src[x]; break;
            case 24: std::memcpy(dst + 3 * x, src + 3 * x, 3); break;
            default: {
                uint32_t v = l.bpp == 16 ? U16(src + 2 * x) : U32(src + 4 * x);
                dst[3 * x] = Channel(v, l.masks[2]);
                dst[3 * x + 1] = Channel(v, l.masks[1]);
                dst[3 * x + 2] = Channel(v, l.masks[0]);
            }
            }
        }
    }
    return kOk;
}

}  // namespace

Result BmpInfo(const uint8_t* data, size_t size, Info* info) {
    if (size < 2 || data[0] != 'B' || data[1] != 'M') return kNotThisFormat;
    if (size < 14) return kDamaged;
    DibLayout l;
    Result r = ReadDibHeader(data + 14, size - 14, &l);
    if (r != kOk) return r;
    info->width = l.width;
    info->height = l.height;
    info->bpp = l.bpp <= 8 ? 8 : 24;
    return kOk;
}

Result BmpDecode(const uint8_t* data, size_t size, Raster* out) {
    Info info;
    Result r = BmpInfo(data, size, &info);
    if (r != kOk) return r;
    uint32_t off = U32(data + 10);
    // A bits offset inside the headers or past the end is not believed.
    if (off != 0 && (off < 14 || off >= size)) return kDamaged;
    return DecodeDib(data + 14, size - 14, off ? off - 14 : 0, out);
}

Result PackedDibDecode(const uint8_t* data, size_t size, Raster* out) { return DecodeDib(data, size, 0, out); }

std::vector<uint8_t> BmpEncode(const Raster& in) {
    std::vector<uint8_t> v;
    int colours = in.bpp == 8 ? 256 : 0;
    uint32_t image = (uint32_t)in.bits.size();
    uint32_t offset = 14 + 40 + colours * 4;
    v.reserve(offset + image);
    v.push_back('B');
    v.push_back('M');
    Put32(v, offset + image);
    Put32(v, 0);
    Put32(v, offset);
    Put32(v, 40);
    Put32(v, in.width);
    Put32(v, in.height);
    Put16(v, 1);
    Put16(v, in.bpp);
    Put32(v, 0);
    Put32(v, image);
    Put32(v, 2835);
    Put32(v, 2835);
    Put32(v, colours);
    Put32(v, 0);
    for (int i = 0; i < colours; ++i) {
        v.push_back(in.palette[i].b);
        v.push_back(in.palette[i].g);
        v.push_back(in.palette[i].r);
        v.push_back(0);
    }
    v.insert(v.end(), in.bits.begin(), in.bits.end());
    return v;
}

// ------------------------------------------------------------------ PCX

namespace {

struct PcxHeader {
    int width, height, bits, planes, lineBytes, encoding;
};

Result ReadPcxHeader(const uint8_t* d, size_t size, PcxHeader* h) {
    if (size < 1 || d[0] != 0x0A) return kNotThisFormat;
    if (size < 128) return kDamaged;
    if (d[1] > 5 || d[2] > 1) return kNotThisFormat;
    int xmin = U16(d + 4), ymin = U16(d + 6), xmax = U16(d + 8), ymax = U16(d + 10);
    if (xmax < xmin || ymax < ymin) return kDamaged;
    h->width = xmax - xmin + 1;
    h->height = ymax - ymin + 1;
    h->bits = d[3];
    h->planes = d[65];
    h->lineBytes = U16(d + 66);
    h->encoding = d[2];
    if (!SizeAllowed(h->width, h->height)) return kTooLarge;
    bool known = (h->bits == 1 && (h->planes == 1 || h->planes == 4)) ||
                 (h->bits == 8 && (h->planes == 1 || h->planes == 3 || h->planes == 4));
    if (!known) return kUnsupported;
    if (h->lineBytes < (h->width * h->bits + 7) / 8) return kDamaged;
    return kOk;
}

}  // namespace

Result PcxInfo(const uint8_t* data, size_t size, Info* info) {
    PcxHeader h;
    Result r = ReadPcxHeader(data, size, &h);
    if (r != kOk) return r;
    info->width = h.width;
    info->height = h.height;
    info->bpp = h.planes >= 3 ? 24 : 8;
    return kOk;
}

Result PcxDecode(const uint8_t* data, size_t size, Raster* out) {
    PcxHeader h;
    Result r = ReadPcxHeader(data, size, &h);
    if (r != kOk) return r;
    size_t end = size;
    bool tail = h.bits == 8 && h.planes == 1 && size >= 128 + 769 && data[size - 769] == 0x0C;
    if (tail) end = size - 769;
    // A run pair gives at most 63 bytes: a header claiming more than the data
    // could hold is refused before anything is allocated.
    if ((unsigned long long)(end - 128) * (h.encoding == 1 ? 32 : 1) < (unsigned long long)h.planes * h.lineBytes * h.height)
        return kDamaged;
    if (!Allocate(*out, h.width, h.height, h.planes >= 3 ? 24 : 8)) return kTooLarge;
    if (h.planes == 1 && h.bits == 1) {
        out->palette[0] = Rgb{0, 0, 0, 0};
        out->palette[1] = Rgb{255, 255, 255, 0};
        out->colours = 2;
    } else if (h.planes == 4 && h.bits == 1) {
        for (int i = 0; i < 16; ++i)
            out->palette[i] = Rgb{data[16 + 3 * i + 2], data[16 + 3 * i + 1], data[16 + 3 * i], 0};
        out->colours = 16;
    } else if (h.planes == 1) {
        if (tail) {
            for (int i = 0; i < 256; ++i) {
                const uint8_t* p = data + size - 768 + 3 * i;
                out->palette[i] = Rgb{p[2], p[1], p[0], 0};
            }
            out->colours = 256;
        } else {
            GreyPalette(*out);
        }
    }
    std::vector<uint8_t> line((size_t)h.planes * h.lineBytes);
    size_t at = 128;
    int run = 0;
    uint8_t value = 0;
    for (int y = 0; y < h.height; ++y) {
        // Runs may go on from one line into the next.
        for (size_t i = 0; i < line.size(); ++i) {
            if (run == 0) {
                if (at >= end) return kDamaged;
                uint8_t c = data[at++];
                if (h.encoding == 1 && (c & 0xC0) == 0xC0) {
                    if (at >= end) return kDamaged;
                    run = c & 0x3F;
                    value = data[at++];
                    if (run == 0) {
                        --i;
                        continue;
                    }
                } else {
                    run = 1;
                    value = c;
                }
            }
            line[i] = value;
            --run;
        }
        uint8_t* dst = out->Row(y);
        for (int x = 0; x < h.width; ++x) {
            if (h.bits == 8 && h.planes == 1) {
                dst[x] = line[x];
            } else if (h.bits == 8) {
                dst[3 * x + 2] = line[x];
                dst[3 * x + 1] = line[h.lineBytes + x];
                dst[3 * x] = line[2 * h.lineBytes + x];
            } else {
                uint8_t v = 0;
                for (int p = 0; p < h.planes; ++p)
                    v |= ((line[(size_t)p * h.lineBytes + (x >> 3)] >> (7 - (x & 7))) & 1) << p;
                dst[x] = v;
            }
        }
    }
    return kOk;
}

namespace {

void PcxRun(std::vector<uint8_t>& v, const uint8_t* src, int n) {
    int i = 0;
    while (i < n) {
        int run = 1;
        while (i + run < n && run < 63 && src[i + run] == src[i]) ++run;
        if (run > 1 || (src[i] & 0xC0) == 0xC0) v.push_back((uint8_t)(0xC0 | run));
        v.push_back(src[i]);
        i += run;
    }
}

}  // namespace

std::vector<uint8_t> PcxEncode(const Raster& in) {
    std::vector<uint8_t> v(128, 0);
    int planes = in.bpp == 24 ? 3 : 1;
    int lineBytes = (in.width + 1) & ~1;
    v[0] = 0x0A;
    v[1] = 5;
    v[2] = 1;
    v[3] = 8;
    v[8] = (uint8_t)(in.width - 1);
    v[9] = (uint8_t)((in.width - 1) >> 8);
    v[10] = (uint8_t)(in.height - 1);
    v[11] = (uint8_t)((in.height - 1) >> 8);
    v[12] = v[14] = 72;
    v[65] = (uint8_t)planes;
    v[66] = (uint8_t)lineBytes;
    v[67] = (uint8_t)(lineBytes >> 8);
    v[68] = 1;
    std::vector<uint8_t> plane(lineBytes, 0);
    for (int y = 0; y < in.height; ++y) {
        const uint8_t* row = in.Row(y);
        for (int p = 0; p < planes; ++p) {
            for (int x = 0; x < in.width; ++x) plane[x] = planes == 1 ? row[x] : row[3 * x + 2 - p];
            PcxRun(v, plane.data(), lineBytes);
        }
    }
    if (in.bpp == 8) {
        v.push_back(0x0C);
        for (int i = 0; i < 256; ++i) {
            v.push_back(in.palette[i].r);
            v.push_back(in.palette[i].g);
            v.push_back(in.palette[i].b);
        }
    }
    return v;
}

// ------------------------------------------------------------------ TGA

namespace {

struct TgaHeader {
    int idLength, mapType, type, mapFirst, mapLength, mapDepth, width, height, depth, descriptor;
    size_t pixelsAt;
};

Result ReadTgaHeader(const uint8_t* d, size_t size, TgaHeader* h) {
    if (size < 18) return kNotThisFormat;
    h->idLength = d[0];
    h->mapType = d[1];
    h->type = d[2];
    h->mapFirst = U16(d + 3);
    h->mapLength = U16(d + 5);
    h->mapDepth = d[7];
    h->width = U16(d + 12);
    h->height = U16(d + 14);
    h->depth = d[16];
    h->descriptor = d[17];
    int base = h->type & ~8;
    if (h->mapType > 1 || (h->type & ~(8 | 3)) != 0 || base == 0) return kNotThisFormat;
    if (base == 1 && (h->mapType != 1 || h->depth != 8)) return kNotThisFormat;
    if (base == 2 && h->depth != 15 && h->depth != 16 && h->depth != 24 && h->depth != 32) return kNotThisFormat;
    if (base == 3 && h->depth != 8) return kNotThisFormat;
    if (h->mapType == 1 && h->mapDepth != 15 && h->mapDepth != 16 && h->mapDepth != 24 && h->mapDepth != 32)
        return kNotThisFormat;
    if (h->descriptor & 0xC0) return kNotThisFormat;
    size_t map = h->mapType ? (size_t)h->mapLength * ((h->mapDepth + 7) / 8) : 0;
    h->pixelsAt = 18 + h->idLength + map;
    if (h->pixelsAt > size) return kDamaged;
    if (h->width == 0 || h->height == 0) return kDamaged;
    if (!SizeAllowed(h->width, h->height)) return kTooLarge;
    if (base == 1 && h->mapFirst + h->mapLength > 256) return kUnsupported;
    return kOk;
}

Rgb TgaColour(const uint8_t* p, int depth) {
    if (depth == 15 || depth == 16) {
        unsigned v = U16(p);
        auto five = [](unsigned c) { return (uint8_t)((c << 3) | (c >> 2)); };
        return Rgb{five(v & 31), five((v >> 5) & 31), five((v >> 10) & 31), 0};
    }
    return Rgb{p[0], p[1], p[2], 0};
}

}  // namespace

Result TgaInfo(const uint8_t* data, size_t size, Info* info) {
    TgaHeader h;
    Result r = ReadTgaHeader(data, size, &h);
    if (r != kOk) return r;
    info->width = h.width;
    info->height = h.height;
    info->bpp = (h.type & 3) == 2 ? 24 : 8;
    return kOk;
}

Result TgaDecode(const uint8_t* data, size_t size, Raster* out) {
    TgaHeader h;
    Result r = ReadTgaHeader(data, size, &h);
    if (r != kOk) return r;
    int base = h.type & 3;
    int pixelBytes = (h.depth + 7) / 8;
    unsigned long long pixels = (unsigned long long)h.width * h.height, room = size - h.pixelsAt;
    // Raw pixels need their bytes; a run packet gives at most 128 pixels.
    if ((h.type & 8) ? room * 128 < pixels : room < pixels * pixelBytes) return kDamaged;
    if (!Allocate(*out, h.width, h.height, base == 2 ? 24 : 8)) return kTooLarge;
    if (base == 3) GreyPalette(*out);
    if (base == 1) {
        int entry = (h.mapDepth + 7) / 8;
        for (int i = 0; i < h.mapLength; ++i)
            out->palette[h.mapFirst + i] = TgaColour(data + 18 + h.idLength + (size_t)i * entry, h.mapDepth);
        out->colours = 256;
    }
    bool rle = (h.type & 8) != 0;
    bool topDown = (h.descriptor & 0x20) != 0, rightToLeft = (h.descriptor & 0x10) != 0;
    size_t at = h.pixelsAt;
    int run = 0;
    bool repeat = false;
    const uint8_t* pixel = nullptr;
    for (int row = 0; row < h.height; ++row) {
        uint8_t* dst = out->Row(topDown ? row : h.height - 1 - row);
        for (int col = 0; col < h.width; ++col) {
            if (!rle) {
                if (size - at < (size_t)pixelBytes) return kDamaged;
                pixel = data + at;
                at += pixelBytes;
            } else {
                if (run == 0) {
                    if (at >= size) return kDamaged;
                    uint8_t c = data[at++];
                    run = (c & 0x7F) + 1;
                    repeat = (c & 0x80) != 0;
                    if (repeat) {
                        if (size - at < (size_t)pixelBytes) return kDamaged;
                        pixel = data + at;
                        at += pixelBytes;
                    }
                }
                if (!repeat) {
                    if (size - at < (size_t)pixelBytes) return kDamaged;
                    pixel = data + at;
                    at += pixelBytes;
                }
                --run;
            }
            int x = rightToLeft ? h.width - 1 - col : col;
            if (base == 2) {
                Rgb c = TgaColour(pixel, h.depth);
                dst[3 * x] = c.b;
                dst[3 * x + 1] = c.g;
                dst[3 * x + 2] = c.r;
            } else {
                dst[x] = pixel[0];
            }
        }
    }
    return kOk;
}

std::vector<uint8_t> TgaEncode(const Raster& in) {
    std::vector<uint8_t> v(18, 0);
    bool mapped = in.bpp == 8;
    v[1] = mapped ? 1 : 0;
    v[2] = mapped ? 1 : 2;
    if (mapped) {
        v[5] = 0;
        v[6] = 1;  // 256 entries
        v[7] = 24;
    }
    v[12] = (uint8_t)in.width;
    v[13] = (uint8_t)(in.width >> 8);
    v[14] = (uint8_t)in.height;
    v[15] = (uint8_t)(in.height >> 8);
    v[16] = mapped ? 8 : 24;
    if (mapped)
        for (int i = 0; i < 256; ++i) {
            v.push_back(in.palette[i].b);
            v.push_back(in.palette[i].g);
            v.push_back(in.palette[i].r);
        }
    // Bottom-up rows without their padding.
    int bytes = in.width * (mapped ? 1 : 3);
    for (int y = in.height - 1; y >= 0; --y) v.insert(v.end(), in.Row(y), in.Row(y) + bytes);
    return v;
}

}  // namespace vic
