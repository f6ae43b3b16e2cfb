/*
 * Paints a picture whose colours can be worked out from the position, reads pixels of any table or
 * true-colour depth as one COLORREF, and measures how far two pictures differ. Both measures walk
 * the pixels through the same helper, which reads each pair with ImagePixel, so pictures of
 * different depths can be compared. The file helpers report no errors: a file that cannot be
 * opened gives no bytes or is not written.
 */
#include "image_util.h"

#include <stdio.h>
#include <stdlib.h>

// Three bands by height: at 60 by 30, rows 0 to 9 are red and green, 10 to 19 the gradient, 20 to
// 29 two blues. The width must be at least 2, since the gradient divides by width - 1.
void PaintSample(CVicImage& image, int width, int height) {
    image.Alloc(width, height, 24);
    const VicImage& d = image.Descriptor();
    for (int y = 0; y < height; ++y) {
        // y counts from the top but the last row comes first in memory, hence the mirrored row.
        BYTE* row = d.ibuff + (size_t)(height - 1 - y) * d.stride;
        for (int x = 0; x < width; ++x) {
            BYTE r, g, b;
            if (y < height / 3) {
                r = x < width / 2 ? 220 : 20;
                g = x < width / 2 ? 30 : 200;
                b = 40;
            } else if (y < 2 * height / 3) {
                r = (BYTE)(x * 255 / (width - 1));
                g = (BYTE)(y * 255 / (height - 1));
                b = 128;
            } else {
                r = 10;
                g = 60;
                b = x < width / 2 ? 230 : 120;
            }
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
}

COLORREF ImagePixel(const CVicImage& image, int x, int y) {
    const VicImage& d = image.Descriptor();
    int h = d.bmh->biHeight, bpp = d.bmh->biBitCount;
    const BYTE* row = d.ibuff + (size_t)(h - 1 - y) * d.stride;
    if (bpp <= 8) {
        const RGBQUAD* t = (const RGBQUAD*)(d.bmh + 1);
        // The leftmost pixel sits in the highest bits. With 4 bits, x = 5 takes the low half of
        // byte 2; with 1 bit, x = 10 takes bit 5 of byte 1.
        int index = bpp == 8 ? row[x] : bpp == 4 ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15 : (row[x >> 3] >> (7 - (x & 7))) & 1;
        return RGB(t[index].rgbRed, t[index].rgbGreen, t[index].rgbBlue);
    }
    const BYTE* p = row + x * (bpp / 8);
    return RGB(p[2], p[1], p[0]);
}

std::string TestFolder(const char* leaf) {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    std::string dir = std::string(temp) + leaf;
    ::CreateDirectoryA(dir.c_str(), NULL);
    return dir + "\\";
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::vector<unsigned char> v;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return v;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

namespace {

// Channel differences of every pixel pair; false for pictures of different sizes.
template <class F>
bool EachDifference(const CVicImage& a, const CVicImage& b, F f) {
    int w, h, w2, h2;
    // Sizes are checked before a pixel is read, as ImagePixel does no range check.
    if (!a.GetInfo(&w, &h, NULL) || !b.GetInfo(&w2, &h2, NULL) || w != w2 || h != h2) return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            COLORREF p = ImagePixel(a, x, y), q = ImagePixel(b, x, y);
            f(abs(GetRValue(p) - GetRValue(q)), abs(GetGValue(p) - GetGValue(q)), abs(GetBValue(p) - GetBValue(q)));
        }
    return true;
}

}  // namespace

int MaxDifference(const CVicImage& a, const CVicImage& b) {
    int worst = 0;
    auto keep = [&worst](int r, int g, int bl) {
        for (int v : {r, g, bl})
            if (v > worst) worst = v;
    };
    // 1000 lies above the largest real difference, 255, so no tolerance lets different sizes pass.
    return EachDifference(a, b, keep) ? worst : 1000;
}

double MeanDifference(const CVicImage& a, const CVicImage& b) {
    double sum = 0;
    long long n = 0;
    auto add = [&](int r, int g, int bl) {
        sum += r + g + bl;
        n += 3;
    };
    // The test of n keeps an empty picture from dividing by zero.
    return EachDifference(a, b, add) && n ? sum / n : 1000;
}
