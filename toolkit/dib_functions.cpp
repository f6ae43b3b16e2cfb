// Nothing here may need a static constructor: other programs load the
// program as a module, and its start-up code never runs there.
#include "dib_functions.h"

#include "module_imports.h"

#include <string.h>

namespace {

const int kMaxSide = 16384;
const long long kMaxPixels = 16LL * 1024 * 1024;

// Rows are padded to whole groups of four bytes: 3 pixels at 24 bits are 72 bits, which round up
// to 3 groups, 12 bytes.
long long RowBytes(long long width, int bpp) { return ((width * bpp + 31) / 32) * 4; }
int FullColours(int bpp) { return bpp <= 8 ? 1 << bpp : 0; }
bool KnownDepth(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

bool SaneHeader(const BITMAPINFOHEADER* h) {
    // The height is widened before its sign is changed, because the smallest int has no positive
    // counterpart. A negative height marks a top-down DIB.
    long long w = h->biWidth, ht = h->biHeight < 0 ? -(long long)h->biHeight : h->biHeight;
    return h->biSize == sizeof(BITMAPINFOHEADER) && w > 0 && ht > 0 && w <= kMaxSide && ht <= kMaxSide &&
           w * ht <= kMaxPixels && KnownDepth(h->biBitCount) && h->biCompression == BI_RGB;
}

DWORD ImageBytes(const BITMAPINFOHEADER* h) {
    long long ht = h->biHeight < 0 ? -(long long)h->biHeight : h->biHeight;
    return (DWORD)(RowBytes(h->biWidth, h->biBitCount) * ht);
}

// A block has room for the full colour table whatever biClrUsed says, so the rows start at a fixed
// place and no pixel index points past the table. For 10 x 10 at 8 bits: 40 + 1024 + 10 * 12 =
// 1184.
DWORD PackedBytes(const BITMAPINFOHEADER* h) {
    return sizeof(BITMAPINFOHEADER) + 4 * FullColours(h->biBitCount) + ImageBytes(h);
}

// A locked DIB whose header was checked against its block.
struct DibView {
    HANDLE handle = NULL;
    BITMAPINFOHEADER* hdr = NULL;
    RGBQUAD* table = NULL;
    BYTE* bits = NULL;
    int width = 0, height = 0, bpp = 0, stride = 0;

    bool Open(HANDLE h) {
        if (!h) return false;
        SIZE_T size = ::GlobalSize(h);
        if (size < sizeof(BITMAPINFOHEADER)) return false;
        hdr = (BITMAPINFOHEADER*)::GlobalLock(h);
        if (!hdr) return false;
        handle = h;
        if (!SaneHeader(hdr) || PackedBytes(hdr) > size) {
            Close();
            return false;
        }
        table = (RGBQUAD*)(hdr + 1);
        bits = (BYTE*)table + 4 * FullColours(hdr->biBitCount);
        width = hdr->biWidth;
        height = hdr->biHeight < 0 ? -hdr->biHeight : hdr->biHeight;
        bpp = hdr->biBitCount;
        stride = (int)RowBytes(width, bpp);
        return true;
    }
    void Close() {
        if (handle) ::GlobalUnlock(handle);
        handle = NULL;
        hdr = NULL;
    }
    ~DibView() { Close(); }
    // Row y as stored (0 is the bottom row of a bottom-up DIB).
    BYTE* Row(int y) const { return bits + (size_t)y * stride; }
    int Index(int x, int y) const {
        const BYTE* r = Row(y);
        switch (bpp) {
        // The leftmost pixel is in the highest bit: x = 10 is read from byte 1, shifted right by
        // 5. At 4 bits an even x is the high half.
        case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
        case 4: return (r[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
        case 8: return r[x];
        }
        return 0;
    }
    void SetIndex(int x, int y, int v) const {
        BYTE* r = Row(y);
        if (bpp == 8) r[x] = (BYTE)v;
        else if (bpp == 4) r[x >> 1] = (BYTE)((x & 1) ? (r[x >> 1] & 0xF0) | (v & 15) : (r[x >> 1] & 0x0F) | (v & 15) << 4);
        else if (bpp == 1) r[x >> 3] = (BYTE)((r[x >> 3] & ~(0x80 >> (x & 7))) | ((v & 1) << (7 - (x & 7))));
    }
    RGBQUAD Colour(int x, int y) const {
        if (bpp <= 8) return table[Index(x, y)];
        const BYTE* p = Row(y) + x * (bpp / 8);
        if (bpp == 16) {
            WORD v = (WORD)(p[0] | p[1] << 8);
            // Repeating the top bits in the low ones spreads 0..31 over 0..255: 31 becomes 255 and
            // 16 becomes 132.
            auto five = [](int c) { return (BYTE)((c << 3) | (c >> 2)); };
            return RGBQUAD{five(v & 31), five((v >> 5) & 31), five((v >> 10) & 31), 0};
        }
        return RGBQUAD{p[0], p[1], p[2], 0};
    }
    void SetColour(int x, int y, RGBQUAD c) const {
        BYTE* p = Row(y) + x * (bpp / 8);
        if (bpp == 24 || bpp == 32) p[0] = c.rgbBlue, p[1] = c.rgbGreen, p[2] = c.rgbRed;
    }
};

bool Same(RGBQUAD a, COLORREF c) {
    return a.rgbRed == GetRValue(c) && a.rgbGreen == GetGValue(c) && a.rgbBlue == GetBValue(c);
}
bool IsWhite(RGBQUAD a) { return a.rgbRed == 255 && a.rgbGreen == 255 && a.rgbBlue == 255; }
bool IsBlack(RGBQUAD a) { return !a.rgbRed && !a.rgbGreen && !a.rgbBlue; }

// ---------------------------------------------------------------- masks

struct MaskEntry {
    HANDLE dib, mask;
};
// Links an image handle to the handle of its mask. A NULL dib marks a free entry, so the zeroed
// static array starts out empty without a constructor; at most 256 images can have a mask at a
// time.
MaskEntry s_masks[256];
volatile LONG s_maskLock;

// A spin lock on a plain LONG, which needs no set-up call. It does not nest: calling MaskOf,
// SetMask or TakeMask while holding it would wait forever.
class MaskLock {
public:
    MaskLock() {
        while (::InterlockedCompareExchange(&s_maskLock, 1, 0) != 0) ::Sleep(0);
    }
    ~MaskLock() { ::InterlockedExchange(&s_maskLock, 0); }
};

HANDLE MaskOf(HANDLE dib) {
    MaskLock lock;
    for (MaskEntry& e : s_masks)
        if (dib && e.dib == dib) return e.mask;
    return NULL;
}

// An existing entry is looked for first, so that an image does not get two. The mask it replaces
// is not freed, and on false, when the table is full, the new mask still belongs to the caller.
bool SetMask(HANDLE dib, HANDLE mask) {
    MaskLock lock;
    for (MaskEntry& e : s_masks)
        if (e.dib == dib) {
            e.mask = mask;
            return true;
        }
    for (MaskEntry& e : s_masks)
        if (!e.dib) {
            e.dib = dib;
            e.mask = mask;
            return true;
        }
    return false;
}

HANDLE TakeMask(HANDLE dib) {
    MaskLock lock;
    for (MaskEntry& e : s_masks)
        if (dib && e.dib == dib) {
            HANDLE m = e.mask;
            e.dib = e.mask = NULL;
            return m;
        }
    return NULL;
}

// ---------------------------------------------------------------- tables

// The 16 standard colours: the eight combinations at 128, light grey, the
// seven bright combinations at 255.
void StandardColours(RGBQUAD* t) {
    // Bit 2 of i gives blue, bit 1 green and bit 0 red, so entry 1 is dark red and entry 3, red
    // plus green, dark yellow.
    for (int i = 0; i < 8; ++i) t[i] = RGBQUAD{(BYTE)(i & 4 ? 128 : 0), (BYTE)(i & 2 ? 128 : 0), (BYTE)(i & 1 ? 128 : 0), 0};
    t[8] = RGBQUAD{192, 192, 192, 0};
    for (int i = 1; i < 8; ++i) t[8 + i] = RGBQUAD{(BYTE)(i & 4 ? 255 : 0), (BYTE)(i & 2 ? 255 : 0), (BYTE)(i & 1 ? 255 : 0), 0};
}

// Lays out the 16 standard colours, then a 6 x 6 x 6 cube at 16 to 231. Entries 232 to 255 stay as
// the screen has them, or black when it reports fewer than 256. Dither computes cube indexes from
// this order, so both must change together.
void Default256(PALETTEENTRY* e) {
    HDC screen = ::GetDC(NULL);
    int got = ::GetSystemPaletteEntries(screen, 0, 256, e);
    ::ReleaseDC(NULL, screen);
    if (got < 256) memset(e, 0, 256 * sizeof(PALETTEENTRY));
    RGBQUAD std16[16];
    StandardColours(std16);
    for (int i = 0; i < 16; ++i) e[i] = PALETTEENTRY{std16[i].rgbRed, std16[i].rgbGreen, std16[i].rgbBlue, 0};
    int n = 16;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) e[n++] = PALETTEENTRY{(BYTE)(r * 51), (BYTE)(g * 51), (BYTE)(b * 51), PC_RESERVED};
}

HPALETTE PaletteOf(const PALETTEENTRY* e, int n) {
    // LOGPALETTE declares a single entry, so this struct has the same start with room for 256; n
    // must not exceed that.
    struct {
        WORD version, count;
        PALETTEENTRY e[256];
    } lp;
    lp.version = 0x300;
    lp.count = (WORD)n;
    memcpy(lp.e, e, n * sizeof(PALETTEENTRY));
    return ::CreatePalette((LOGPALETTE*)&lp);
}

int Nearest(const RGBQUAD* t, int n, int r, int g, int b) {
    int best = 0;
    // This lies above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry is
    // always taken. Of equally near entries the lowest index wins.
    long bestD = 1L << 30;
    for (int i = 0; i < n; ++i) {
        long dr = t[i].rgbRed - r, dg = t[i].rgbGreen - g, db = t[i].rgbBlue - b;
        long d = dr * dr + dg * dg + db * db;
        if (d < bestD) bestD = d, best = i;
    }
    return best;
}

HANDLE NewDib(int width, int height, int bpp) {
    BITMAPINFOHEADER h = {};
    h.biSize = sizeof(h);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = (WORD)bpp;
    return CreateDIB(&h, NULL);
}

class WaitCursor {
public:
    WaitCursor() : m_old(::SetCursor(::LoadCursor(NULL, IDC_WAIT))) {}
    ~WaitCursor() { ::SetCursor(m_old); }

private:
    HCURSOR m_old;
};

// Own-size drawing (mirrored by the signs) or a stretch, with rop.
BOOL Blit(HDC dc, const DibView& v, int x, int y, int cx, int cy, int mode, DWORD rop) {
    int lines;
    if (mode == 0) {
        // SetDIBitsToDevice can neither mirror nor combine with the target, so other cases go
        // through StretchDIBits, where a negative target size mirrors. In mode 0 only the signs of
        // cx and cy count.
        if (cx >= 0 && cy >= 0 && rop == SRCCOPY)
            lines = ::SetDIBitsToDevice(dc, x, y, v.width, v.height, 0, 0, 0, v.height, v.bits, (BITMAPINFO*)v.hdr,
                                        DIB_RGB_COLORS);
        else
            lines = ::StretchDIBits(dc, x, y, cx < 0 ? -v.width : v.width, cy < 0 ? -v.height : v.height, 0, 0, v.width,
                                    v.height, v.bits, (BITMAPINFO*)v.hdr, DIB_RGB_COLORS, rop);
    } else {
        // A negative mode keeps the stretch mode already set in dc.
        if (mode >= 1) ::SetStretchBltMode(dc, mode);
        lines = ::StretchDIBits(dc, x, y, cx, cy, 0, 0, v.width, v.height, v.bits, (BITMAPINFO*)v.hdr, DIB_RGB_COLORS,
                                rop);
    }
    return lines != 0 && lines != (int)GDI_ERROR;
}

HANDLE Dither(HANDLE dib, HDC dc, HANDLE tableDib, int colours) {
    DibView src;
    if (!src.Open(dib) || src.bpp < 8) return NULL;
    // A negative count asks the device, which reports -1 when it has more than 8 bits per pixel.
    // Up to 16 colours give a 4 bit result, up to 256 an 8 bit one, and 0, -1 or more than 256
    // give NULL.
    if (colours < 0) colours = dc ? ::GetDeviceCaps(dc, NUMCOLORS) : -1;
    int bpp = colours >= 1 && colours <= 16 ? 4 : colours >= 17 && colours <= 256 ? 8 : 0;
    if (!bpp) return NULL;
    WaitCursor wait;
    HANDLE out = NewDib(src.width, src.height, bpp);
    DibView dst;
    if (!dst.Open(out)) {
        if (out) ::GlobalFree(out);
        return NULL;
    }
    DibView given;
    // Only an 8 bit table DIB replaces the default colours; with any other, or none, the result
    // keeps the table from NewDib.
    bool ownTable = bpp == 8 && given.Open(tableDib) && given.bpp == 8;
    if (ownTable) memcpy(dst.table, given.table, 256 * 4);
    DibView mask;
    HANDLE srcMask = MaskOf(dib);
    bool masked = srcMask && mask.Open(srcMask) && mask.width == src.width && mask.height == src.height;
    int w = src.width;
    // Errors of this row and the next, one pixel of margin each side.
    int* err = (int*)::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(int) * 6 * (w + 2));
    if (!err) {
        dst.Close();
        ::GlobalFree(out);
        return NULL;
    }
    int *cur = err, *next = err + 3 * (w + 2);
    for (int y = src.height - 1; y >= 0; --y) {
        memset(next, 0, sizeof(int) * 3 * (w + 2));
        for (int x = 0; x < w; ++x) {
            if (masked && bpp == 8 && IsWhite(mask.Colour(x, y))) {
                // A transparent pixel gets index 255, drops the error it received and passes none
                // on, so hidden colours do not bleed into visible ones.
                dst.SetIndex(x, y, 255);
                continue;
            }
            RGBQUAD c = src.Colour(x, y);
            int* e = cur + 3 * (x + 1);
            int want[3] = {c.rgbRed + e[0] / 8, c.rgbGreen + e[1] / 8, c.rgbBlue + e[2] / 8};
            for (int& v : want) v = v < 0 ? 0 : v > 255 ? 255 : v;
            int index;
            // With the default table the nearest cube entry is computed, not searched. For (100,
            // 200, 30) the steps are 2, 4 and 1, so the index is 16 + (2 * 6 + 4) * 6 + 1 = 113,
            // which holds (102, 204, 51).
            if (bpp == 8 && !ownTable)
                index = 16 + ((want[0] * 5 + 128) / 256 * 6 + (want[1] * 5 + 128) / 256) * 6 + (want[2] * 5 + 128) / 256;
            else
                index = Nearest(dst.table, bpp == 8 ? 256 : 16, want[0], want[1], want[2]);
            dst.SetIndex(x, y, index);
            RGBQUAD got = dst.table[index];
            int diff[3] = {want[0] - got.rgbRed, want[1] - got.rgbGreen, want[2] - got.rgbBlue};
            // Errors are kept in eighths: 3/8 right, 3/8 below, 1/4 below right.
            for (int k = 0; k < 3; ++k) {
                // The three shares add up to the whole error: for wanted 100 and got 102 they are
                // -6, -6 and -4, which is 8 * -2. At the last pixel of a row, slot x + 2 is the
                // margin, which no pixel reads.
                cur[3 * (x + 2) + k] += 3 * diff[k];
                next[3 * (x + 1) + k] += 3 * diff[k];
                next[3 * (x + 2) + k] += 2 * diff[k];
            }
        }
        int* t = cur;
        cur = next;
        next = t;
    }
    ::HeapFree(::GetProcessHeap(), 0, err);
    if (masked) {
        // Masked pixels must be black for DrawDIBT, whose OR step then leaves the background as it
        // is.
        if (bpp == 8) dst.table[255] = RGBQUAD{0, 0, 0, 0};
        // The result gets a mask of its own, because DeleteDIBT frees the mask along with its
        // image; a shared one would be freed twice.
        HANDLE copy = CopyHandle32(srcMask, 0);
        if (copy && !SetMask(out, copy)) ::GlobalFree(copy);
    }
    return out;
}

}  // namespace

namespace {

// The body of ReadDIB; NULL on a wrong header or a short read. It throws
// nothing of its own: in a program that loaded this one as a module, this
// module's frames are not registered for unwinding.
HANDLE ReadPackedDib(CFile* file, ULONGLONG start) {
    ULONGLONG length = file->GetLength();
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER h;
    if (file->Read(&fh, sizeof(fh)) != sizeof(fh) || fh.bfType != 0x4D42) return NULL;
    if (file->Read(&h, sizeof(h)) != sizeof(h) || !SaneHeader(&h)) return NULL;
    int full = FullColours(h.biBitCount);
    // Zero means a full table, and a count beyond it is cut to it. Above 8 bits full is 0, so no
    // table is read.
    if (h.biClrUsed == 0 || h.biClrUsed > (DWORD)full) h.biClrUsed = full;
    h.biSizeImage = ImageBytes(&h);
    UINT table = 4 * h.biClrUsed;
    if (fh.bfOffBits) {
        // The bits offset must lie past the headers and leave room for the rows.
        ULONGLONG at = start + fh.bfOffBits;
        if (fh.bfOffBits < sizeof(fh) + sizeof(h) + table || at + h.biSizeImage > length) return NULL;
    } else if (start + sizeof(fh) + sizeof(h) + table + h.biSizeImage > length) {
        return NULL;
    }
    HANDLE dib = ::GlobalAlloc(GHND, PackedBytes(&h));
    if (!dib) return NULL;
    BYTE* p = (BYTE*)::GlobalLock(dib);
    memcpy(p, &h, sizeof(h));
    bool ok = file->Read(p + sizeof(h), table) == table;
    if (ok && fh.bfOffBits) file->Seek((LONGLONG)(start + fh.bfOffBits), CFile::begin);
    // Rows go after the full table even when the file has a shorter one: with 16 of 256 colours
    // they land at 40 + 1024, not 40 + 64. The entries between stay black, as GHND cleared the
    // block.
    ok = ok && file->Read(p + sizeof(h) + 4 * full, h.biSizeImage) == h.biSizeImage;
    ::GlobalUnlock(dib);
    if (!ok) {
        ::GlobalFree(dib);
        return NULL;
    }
    return dib;
}

}  // namespace

HANDLE ReadDIB(CFile* file) {
    EnsureModuleImports();
    if (!file) return NULL;
    HANDLE dib = NULL;
    ULONGLONG start = 0;
    try {
        start = file->GetPosition();
        dib = ReadPackedDib(file, start);
        // After a refused header or a short read the file is back where it was, so the caller can
        // try to read something else there. After an exception the position is not restored.
        if (!dib) file->Seek((LONGLONG)start, CFile::begin);
    } catch (CException* e) {
        e->Delete();
        if (dib) ::GlobalFree(dib);
        dib = NULL;
    }
    return dib;
}

int WriteDIB(CFile* file, HANDLE dib) {
    EnsureModuleImports();
    DibView v;
    if (!file || !v.Open(dib)) return 0;
    DWORD packed = PackedBytes(v.hdr), image = ImageBytes(v.hdr);
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    fh.bfSize = sizeof(fh) + packed;
    // Headers and full table precede the rows: at 8 bits the offset is 14 + 40 + 1024 = 1078.
    fh.bfOffBits = fh.bfSize - image;
    try {
        ULONGLONG before = file->GetPosition();
        file->Write(&fh, sizeof(fh));
        file->Write(v.hdr, packed);
        // Write returns nothing, so the growth of the position shows whether all bytes went out.
        return file->GetPosition() - before == fh.bfSize ? 1 : 0;
    } catch (CException* e) {
        e->Delete();
        return 0;
    }
}

int WriteDIB(const char* path, HANDLE dib) {
    EnsureModuleImports();
    CFile file;
    if (!path || !file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive)) return 0;
    // Only a file that got every byte counts as written.
    int ok = WriteDIB(&file, dib);
    // Close reports a failure by throwing; leaving it to the destructor would lose that result.
    try {
        file.Close();
    } catch (CException* e) {
        e->Delete();
        ok = 0;
    }
    return ok;
}

DWORD GetDIBNumColors(BITMAPINFOHEADER* h) {
    EnsureModuleImports();
    return h && h->biBitCount <= 8 ? 1u << h->biBitCount : 0;
}
DWORD GetDIBPaletteSize(BITMAPINFOHEADER* h) {
    EnsureModuleImports();
    return GetDIBNumColors(h) * 4;
}

BOOL GetDIBInfo(HANDLE dib, BITMAPINFOHEADER* out) {
    EnsureModuleImports();
    if (!dib || !out || ::GlobalSize(dib) < sizeof(BITMAPINFOHEADER)) return 0;
    BITMAPINFOHEADER* h = (BITMAPINFOHEADER*)::GlobalLock(dib);
    if (!h) return 0;
    *out = *h;
    ::GlobalUnlock(dib);
    // Missing fields are filled in the caller's copy only; the block itself stays as it is.
    if (!out->biSizeImage && SaneHeader(out)) out->biSizeImage = ImageBytes(out);
    if (!out->biClrUsed) out->biClrUsed = GetDIBNumColors(out);
    return 1;
}

// Takes any header, not only those SaneHeader accepts, hence the 64 bit arithmetic. For 10 x 10 at
// 8 bits, what 0 to 3 gives 120, 1024, 1184 and 1198.
DWORD GetDIBSizeInfo(BITMAPINFOHEADER* h, int what) {
    EnsureModuleImports();
    if (!h) return 0;
    long long ht = h->biHeight < 0 ? -(long long)h->biHeight : h->biHeight;
    long long image = h->biWidth > 0 ? RowBytes(h->biWidth, h->biBitCount) * ht : 0;
    if (image > 0x7FFFFFFF) return 0;  // no such bitmap fits in memory
    switch (what) {
    case 0: return (DWORD)image;
    case 1: return GetDIBPaletteSize(h);
    case 2: return (DWORD)(sizeof(BITMAPINFOHEADER) + GetDIBPaletteSize(h) + image);
    case 3: return (DWORD)(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + GetDIBPaletteSize(h) + image);
    }
    return 0;
}

BOOL DrawDIB(HDC dc, HANDLE dib, int x, int y, int cx, int cy, int stretchMode, DWORD rop) {
    EnsureModuleImports();
    DibView v;
    if (!dc || !v.Open(dib)) return FALSE;
    HPALETTE pal = NULL, old = NULL;
    if (v.bpp == 8 && (::GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) && ::GetDeviceCaps(dc, SIZEPALETTE) > 16) {
        pal = CreateDIBPalette(v.hdr);
        if (pal) {
            old = ::SelectPalette(dc, pal, FALSE);
            ::RealizePalette(dc);
        }
    }
    BOOL ok = stretchMode == 0 ? Blit(dc, v, x, y, cx, cy, 0, SRCCOPY) : Blit(dc, v, x, y, cx, cy, stretchMode, rop);
    // The palette has to be selected out of dc before it can be deleted.
    if (pal) {
        ::SelectPalette(dc, old, FALSE);
        ::DeleteObject(pal);
    }
    return ok;
}

BOOL DrawDIBT(HDC dc, HANDLE dib, int x, int y, int cx, int cy, int mode) {
    EnsureModuleImports();
    DibView v;
    if (!dc || !v.Open(dib)) return FALSE;
    DibView m;
    if (m.Open(MaskOf(dib)) && m.width == v.width && m.height == v.height) {
        // The order matters: AND with the mask keeps the background under white and clears it
        // under black, then OR adds the image. A background byte 0x50 under white stays 0x50 when
        // the image is black there; under black it becomes the image byte.
        BOOL ok = Blit(dc, m, x, y, cx, cy, mode, SRCAND);
        return Blit(dc, v, x, y, cx, cy, mode, SRCPAINT) && ok;
    }
    return Blit(dc, v, x, y, cx, cy, mode, SRCCOPY);
}

HPALETTE CreateDIBPalette(BITMAPINFOHEADER* h) {
    EnsureModuleImports();
    if (!h || h->biBitCount > 8) return NULL;
    int n = FullColours(h->biBitCount);
    if (h->biClrUsed && h->biClrUsed < (DWORD)n) n = (int)h->biClrUsed;
    // The table is read right behind the header, so h must point into a packed DIB, not to a lone
    // header.
    const RGBQUAD* t = (const RGBQUAD*)(h + 1);
    PALETTEENTRY e[256];
    for (int i = 0; i < n; ++i) e[i] = PALETTEENTRY{t[i].rgbRed, t[i].rgbGreen, t[i].rgbBlue, 0};
    return PaletteOf(e, n);
}

int IsHasPalette(HDC dc) {
    EnsureModuleImports();
    return dc && (::GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) && ::GetCurrentObject(dc, OBJ_PAL) ? 1 : 0;
}

int GetNumColorsInPalette(HPALETTE palette) {
    EnsureModuleImports();
    WORD n = 0;
    if (!palette || !::GetObjectA(palette, sizeof(n), &n)) return 0;
    return n;
}

HANDLE DIB_Dither(HANDLE dib, HDC dc, int colours) {
    EnsureModuleImports();
    return Dither(dib, dc, NULL, colours);
}
HANDLE DIB_Dither(HANDLE dib, HDC dc, HANDLE table, int colours) {
    EnsureModuleImports();
    return Dither(dib, dc, table, colours);
}

HANDLE DIB_CreateMask(HANDLE dib, DWORD colour, int index) {
    EnsureModuleImports();
    DibView img;
    if (!img.Open(dib)) return NULL;
    WaitCursor wait;
    // The copy is taken before the image changes, so the mask keeps the old pixel indexes and only
    // its table has to be recoloured at 8 bits or less.
    HANDLE copy = CopyHandle32(dib, 0);
    DibView mask;
    if (!mask.Open(copy)) {
        if (copy) ::GlobalFree(copy);
        return NULL;
    }
    if (img.bpp > 8) {
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                bool hit = Same(img.Colour(x, y), colour);
                if (hit) img.SetColour(x, y, RGBQUAD{0, 0, 0, 0});
                mask.SetColour(x, y, hit ? RGBQUAD{255, 255, 255, 0} : RGBQUAD{0, 0, 0, 0});
            }
    } else {
        int n = FullColours(img.bpp);
        for (int i = 0; i < n; ++i) {
            bool hit = Same(img.table[i], colour);
            mask.table[i] = hit ? RGBQUAD{255, 255, 255, 0} : RGBQUAD{0, 0, 0, 0};
            // With a non-zero index only a match at entry 255 changes the image; with 0 every
            // matching entry does. The mask shows each match either way.
            if (!hit || (index != 0 && i != 255)) continue;
            img.table[i] = RGBQUAD{0, 0, 0, 0};
            if (i == 255 || img.bpp != 8) continue;
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width; ++x)
                    if (img.Index(x, y) == i) img.SetIndex(x, y, 255);
        }
    }
    mask.Close();
    // SetMask would only overwrite an earlier mask, so it is freed here. The new mask is owned by
    // the table and goes with the image in DeleteDIBT; the caller must not free it.
    HANDLE old = TakeMask(dib);
    if (old) ::GlobalFree(old);
    if (!SetMask(dib, copy)) {
        ::GlobalFree(copy);
        return NULL;
    }
    return copy;
}

HANDLE CreateDIB(BITMAPINFOHEADER* in, HPALETTE palette) {
    EnsureModuleImports();
    if (!in) return NULL;
    // The work is done on a copy, so the caller's header stays as it is and needs valid values
    // only for width, height and depth.
    BITMAPINFOHEADER h = *in;
    h.biSize = sizeof(h);
    h.biPlanes = 1;
    h.biCompression = BI_RGB;
    if (!SaneHeader(&h)) return NULL;
    int n = FullColours(h.biBitCount);
    h.biSizeImage = ImageBytes(&h);
    h.biClrUsed = n;
    h.biClrImportant = 0;
    HANDLE dib = ::GlobalAlloc(GHND, PackedBytes(&h));
    if (!dib) return NULL;
    BITMAPINFOHEADER* p = (BITMAPINFOHEADER*)::GlobalLock(dib);
    *p = h;
    RGBQUAD* t = (RGBQUAD*)(p + 1);
    if (n && palette) {
        // Cleared first, so entries beyond a shorter palette come out black.
        PALETTEENTRY e[256] = {};
        ::GetPaletteEntries(palette, 0, n, e);
        for (int i = 0; i < n; ++i) t[i] = RGBQUAD{e[i].peBlue, e[i].peGreen, e[i].peRed, 0};
    } else if (n == 16) {
        StandardColours(t);
    } else if (n == 256) {
        PALETTEENTRY e[256];
        Default256(e);
        for (int i = 0; i < 256; ++i) t[i] = RGBQUAD{e[i].peBlue, e[i].peGreen, e[i].peRed, 0};
    } else if (n == 2) {
        t[1] = RGBQUAD{255, 255, 255, 0};
    }
    ::GlobalUnlock(dib);
    return dib;
}

HANDLE CreateCompatableDIB(HANDLE dib, int width, int height) {
    EnsureModuleImports();
    DibView v;
    if (!v.Open(dib)) return NULL;
    BITMAPINFOHEADER h = *v.hdr;
    h.biWidth = width;
    h.biHeight = height;
    HANDLE out = CreateDIB(&h, NULL);
    DibView o;
    // CreateDIB has filled in default colours; they are replaced by the source's table, which has
    // the same size because the depth is the same. The rows stay zero.
    if (o.Open(out)) memcpy(o.table, v.table, 4 * FullColours(v.bpp));
    return out;
}

HANDLE DeleteDIBT(HANDLE dib) {
    EnsureModuleImports();
    if (!dib) return NULL;
    // The link must go before the image: Windows may give the same handle to a later block, which
    // would then find a stale mask.
    HANDLE mask = TakeMask(dib);
    if (mask) ::GlobalFree(mask);
    return ::GlobalFree(dib);
}

namespace {
// Kept between calls while it is in use as the system palette, and deleted when the default is
// restored.
HPALETTE s_defaultPalette;
}

int SetDefault256Palette(HWND wnd, BOOL set) {
    EnsureModuleImports();
    HDC dc = ::GetDC(wnd);
    if (!dc) return 0;
    int depth = ::GetDeviceCaps(dc, BITSPIXEL) * ::GetDeviceCaps(dc, PLANES);
    int done = 0;
    if (depth == 8) {
        if (set) {
            if (!s_defaultPalette) {
                PALETTEENTRY e[256];
                Default256(e);
                s_defaultPalette = PaletteOf(e, 256);
            }
            if (s_defaultPalette) {
                ::SetSystemPaletteUse(dc, SYSPAL_NOSTATIC);
                ::SelectPalette(dc, s_defaultPalette, FALSE);
                ::RealizePalette(dc);
                done = 1;
            }
        } else {
            ::SetSystemPaletteUse(dc, SYSPAL_STATIC);
            ::SelectPalette(dc, (HPALETTE)::GetStockObject(DEFAULT_PALETTE), FALSE);
            ::RealizePalette(dc);
            if (s_defaultPalette) ::DeleteObject(s_defaultPalette);
            s_defaultPalette = NULL;
            done = 1;
        }
    }
    ::ReleaseDC(wnd, dc);
    return done;
}

HANDLE LoadDIB(HINSTANCE instance, const char* name) {
    EnsureModuleImports();
    HRSRC found = ::FindResourceA(instance, name, RT_BITMAP);
    HGLOBAL res = found ? ::LoadResource(instance, found) : NULL;
    const BYTE* data = res ? (const BYTE*)::LockResource(res) : NULL;
    DWORD size = found ? ::SizeofResource(instance, found) : 0;
    if (!data || size < sizeof(BITMAPINFOHEADER)) return NULL;
    BITMAPINFOHEADER h;
    memcpy(&h, data, sizeof(h));
    if (!SaneHeader(&h)) return NULL;
    int full = FullColours(h.biBitCount);
    // A resource may hold a shorter table, and the copy widens it to the full one: with 16 of 256
    // colours the rows move from 40 + 64 to 40 + 1024.
    DWORD used = h.biClrUsed && h.biClrUsed < (DWORD)full ? h.biClrUsed : full;
    h.biSizeImage = ImageBytes(&h);
    if (sizeof(h) + 4 * used + h.biSizeImage > size) return NULL;
    HANDLE dib = ::GlobalAlloc(GHND, PackedBytes(&h));
    if (!dib) return NULL;
    BYTE* p = (BYTE*)::GlobalLock(dib);
    memcpy(p, &h, sizeof(h));
    memcpy(p + sizeof(h), data + sizeof(h), 4 * used);
    memcpy(p + sizeof(h) + 4 * full, data + sizeof(h) + 4 * used, h.biSizeImage);
    ::GlobalUnlock(dib);
    return dib;
}

int SetTransparentColor(HANDLE dib, HANDLE mask) {
    EnsureModuleImports();
    DibView img, m;
    if (!img.Open(dib) || !m.Open(mask) || img.bpp != 8 || m.bpp != 8) return 0;
    if (img.width != m.width || img.height != m.height) return 0;
    // A pixel moves to 255 only when it is black in the image and white in the mask, so black
    // parts of the picture itself keep their index.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (IsBlack(img.Colour(x, y)) && IsWhite(m.Colour(x, y))) img.SetIndex(x, y, 255);
    img.table[255] = RGBQUAD{0, 0, 0, 0};
    return 1;
}

// Copies bytes only: a mask linked to the handle is not linked to the copy. The caller owns the
// new block.
void* CopyHandle32(void* handle, DWORD size) {
    EnsureModuleImports();
    if (!handle) return NULL;
    if (::GlobalFlags(handle) & GMEM_DISCARDED) return NULL;
    SIZE_T have = ::GlobalSize(handle);
    if (!have) return NULL;
    // Never more than the block holds.
    if (size == 0 || size > have) size = (DWORD)have;
    HGLOBAL copy = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (!copy) return NULL;
    void* from = ::GlobalLock(handle);
    void* to = ::GlobalLock(copy);
    if (!from || !to) {
        if (from) ::GlobalUnlock(handle);
        if (to) ::GlobalUnlock(copy);
        ::GlobalFree(copy);
        return NULL;
    }
    memcpy(to, from, size);
    ::GlobalUnlock(copy);
    ::GlobalUnlock(handle);
    return copy;
}
