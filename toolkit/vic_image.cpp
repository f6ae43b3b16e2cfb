/*
 * Holds one picture in m_Image and loads, saves, scales, recolours and draws it through the
 * imaging library. A load asks the info routine of one format after another, allocates a buffer of
 * the reported size and lets the matching loader fill it. Resize and MatchScreenPalette build
 * their result in a second buffer and swap it in only on success. The functions at the end serve
 * palette screens: one builds a 256-colour palette, the other realises the shared g_hImagePalette,
 * which Draw also selects when it is set.
 */
#include "vic_image.h"

#include <string.h>

#include "tessel.h"

HPALETTE g_hImagePalette = NULL;
BOOL g_bImagePaletteRealize = FALSE;
int g_nImagePaletteDraws = 0;

namespace {

typedef int (*FileInfoFn)(const char*, VicInfo*);
typedef int (*FileLoadFn)(const char*, VicImage*);
typedef int (*MemInfoFn)(const void*, unsigned, VicInfo*);
typedef int (*MemLoadFn)(const void*, unsigned, VicImage*);

}  // namespace

CVicImage::CVicImage() : m_nFormat(kImageFormatNone) { vic_clear(&m_Image); }

CVicImage::~CVicImage() { Free(); }

// Clearing the struct afterwards is what makes a repeated Free harmless. m_nFormat is left alone,
// so loaders reset it themselves, while Resize can rely on it surviving.
void CVicImage::Free() {
    if (m_Image.bmh) vic_free(&m_Image);
    vic_clear(&m_Image);
}

// The old picture is gone even when the new allocation fails.
BOOL CVicImage::Alloc(int width, int height, int bitsPerPixel) {
    Free();
    return vic_alloc(&m_Image, width, height, bitsPerPixel) == VIC_OK;
}

BOOL CVicImage::LoadFile(const char* path) {
    // Both tables must keep the same order, and the index is also the format number that
    // FormatName adds to its first string id. A new format needs the loop bound raised too.
    static const FileInfoFn info[] = {vic_bmp_info, vic_gif_info, vic_jpeg_info, vic_png_info,
                                      vic_tiff_info, vic_pcx_info, vic_tga_info};
    static const FileLoadFn load[] = {vic_load_bmp, vic_load_gif, vic_load_jpeg, vic_load_png,
                                      vic_load_tiff, vic_load_pcx, vic_load_tga};
    Free();
    m_nFormat = kImageFormatNone;
    if (!path || !*path) return FALSE;
    for (int i = 0; i < 7; ++i) {
        VicInfo vi = {};
        if (info[i](path, &vi) != VIC_OK) continue;
        if (Alloc(vi.width, vi.height, vi.bpp) && load[i](path, &m_Image) == VIC_OK) {
            m_nFormat = i;
            return TRUE;
        }
        // The first format that recognises the file decides: if its loader fails, no other is
        // tried.
        break;
    }
    Free();
    return FALSE;
}

BOOL CVicImage::LoadMemory(const void* data, unsigned size) {
    // Same order as the first five entries in LoadFile, so a format has the same number from
    // either source.
    static const MemInfoFn info[] = {vic_bmp_info_mem, vic_gif_info_mem, vic_jpeg_info_mem, vic_png_info_mem,
                                     vic_tiff_info_mem};
    static const MemLoadFn load[] = {vic_load_bmp_mem, vic_load_gif_mem, vic_load_jpeg_mem, vic_load_png_mem,
                                     vic_load_tiff_mem};
    for (int i = 0; i < 5; ++i) {
        VicInfo vi = {};
        if (info[i](data, size, &vi) != VIC_OK) continue;
        if (Alloc(vi.width, vi.height, vi.bpp) && load[i](data, size, &m_Image) == VIC_OK) {
            m_nFormat = i;
            return TRUE;
        }
        break;
    }
    return FALSE;
}

BOOL CVicImage::LoadResource(UINT id, HMODULE module, LPCSTR type) {
    Free();
    m_nFormat = kImageFormatNone;
    if (module == (HMODULE)-1) module = ::GetModuleHandleA(NULL);
    if (type == NULL) type = RT_BITMAP;
    HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(id), type);
    HGLOBAL loaded = found ? ::LoadResource(module, found) : NULL;
    const void* data = loaded ? ::LockResource(loaded) : NULL;
    DWORD size = found ? ::SizeofResource(module, found) : 0;
    if (!data || !size) return FALSE;
    BOOL ok;
    // RT_BITMAP is an integer disguised as a pointer, so comparing pointers is enough. Bitmap
    // resources lack the file header of a .bmp file and therefore need the DIB loader.
    if (type == RT_BITMAP) {
        ok = vic_load_dib(data, size, &m_Image) == VIC_OK;
        if (ok) m_nFormat = 0;
    } else {
        ok = LoadMemory(data, size);
    }
    // LoadMemory can fail after allocating, so the unfilled buffer is dropped here.
    if (!ok) {
        Free();
        m_nFormat = kImageFormatNone;
    }
    return ok;
}

BOOL CVicImage::SaveFile(const char* path) {
    if (!HasImage() || !path || !*path) return FALSE;
    // The text after the last dot picks the format, ignoring case. Anything else, including no
    // extension or tga, is written as BMP.
    const char* dot = strrchr(path, '.');
    const char* ext = dot ? dot + 1 : "";
    int r;
    if (!lstrcmpiA(ext, "jpeg") || !lstrcmpiA(ext, "jpg")) r = vic_save_jpeg(path, &m_Image, 75);
    else if (!lstrcmpiA(ext, "gif")) r = vic_save_gif(path, &m_Image);
    else if (!lstrcmpiA(ext, "png")) r = vic_save_png(path, &m_Image, 0);
    else if (!lstrcmpiA(ext, "tiff") || !lstrcmpiA(ext, "tif")) r = vic_save_tiff(path, &m_Image, 0);
    else if (!lstrcmpiA(ext, "pcx")) r = vic_save_pcx(path, &m_Image);
    else r = vic_save_bmp(path, &m_Image, 0);
    return r == VIC_OK;
}

BOOL CVicImage::CopyFrom(const CVicImage& source) {
    int w, h, bpp;
    if (!source.GetInfo(&w, &h, &bpp)) return FALSE;
    if (!Alloc(w, h, bpp)) return FALSE;
    if (vic_copy(&source.m_Image, &m_Image) != VIC_OK) {
        Free();
        return FALSE;
    }
    m_nFormat = source.m_nFormat;
    return TRUE;
}

BOOL CVicImage::GetInfo(int* width, int* height, int* bitsPerPixel, int*) const {
    if (!HasImage()) return FALSE;
    if (width) *width = m_Image.bmh->biWidth;
    if (height) *height = m_Image.bmh->biHeight;
    if (bitsPerPixel) *bitsPerPixel = m_Image.bmh->biBitCount;
    return TRUE;
}

BOOL CVicImage::GetWidth(int* width) const { return GetInfo(width, NULL, NULL); }
BOOL CVicImage::GetHeight(int* height) const { return GetInfo(NULL, height, NULL); }

BOOL CVicImage::Resize(int width, int height) {
    int w, h, bpp;
    if (!GetInfo(&w, &h, &bpp)) return FALSE;
    if (w == width && h == height) return TRUE;
    VicImage target;
    vic_clear(&target);
    if (vic_alloc(&target, width, height, bpp) != VIC_OK) return FALSE;
    if (vic_resize(&m_Image, &target) != VIC_OK) {
        vic_free(&target);
        return FALSE;
    }
    Free();
    // The struct copy hands the buffer over to m_Image, so target must not be freed after this.
    m_Image = target;
    return TRUE;
}

BOOL CVicImage::FitRect(int* x, int* y, int* width, int* height) const {
    int w, h;
    if (!GetInfo(&w, &h, NULL)) return FALSE;
    // An empty box (a hidden control) has nothing to fit into.
    if (*width <= 0 || *height <= 0) return FALSE;
    // The larger of the two ratios governs, so both sides fit. A 400 by 200 picture in a 100 by
    // 100 box has ratios 4 and 2, becomes 100 by 50 and moves down by 25. A picture that already
    // fits is only centred, never enlarged.
    double ratio = (double)w / *width;
    if ((double)h / *height > ratio) ratio = (double)h / *height;
    if (ratio > 1) {
        w = (int)(w / ratio);
        h = (int)(h / ratio);
    }
    *x += (*width - w) / 2;
    *y += (*height - h) / 2;
    *width = w;
    *height = h;
    return TRUE;
}

BOOL CVicImage::FitSize(int* width, int* height) const {
    int x = 0, y = 0;
    return FitRect(&x, &y, width, height);
}

BOOL CVicImage::Draw(HDC dc, int x, int y, int cx, int cy) {
    if (!HasImage()) return FALSE;
    if (g_hImagePalette) {
        ::SelectPalette(dc, g_hImagePalette, FALSE);
        ::RealizePalette(dc);
    }
    if (g_bImagePaletteRealize && g_nImagePaletteDraws < 5) {
        RealizeImagePalette(dc);
        ++g_nImagePaletteDraws;
        return TRUE;
    }
    g_nImagePaletteDraws = 0;
    int oldMode = ::SetStretchBltMode(dc, COLORONCOLOR);
    int lines = ::StretchDIBits(dc, x, y, cx, cy, 0, 0, m_Image.bmh->biWidth, m_Image.bmh->biHeight, m_Image.ibuff,
                                (const BITMAPINFO*)m_Image.bmh, DIB_RGB_COLORS, SRCCOPY);
    ::SetStretchBltMode(dc, oldMode);
    return lines != 0 && lines != (int)GDI_ERROR;
}

BOOL CVicImage::MatchScreenPalette(HDC dc) {
    if (!HasImage()) return FALSE;
    HDC screen = dc ? dc : ::GetDC(NULL);
    BOOL palette = (::GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) && ::GetDeviceCaps(screen, SIZEPALETTE) == 256;
    BOOL ok = TRUE;
    // Only pictures deeper than 8 bits on a 256-colour screen are converted; otherwise the picture
    // stays as it is and the call succeeds.
    if (palette && m_Image.bmh->biBitCount > 8) {
        PALETTEENTRY entries[256] = {};
        ::GetSystemPaletteEntries(screen, 0, 256, entries);
        VicImage target;
        vic_clear(&target);
        ok = vic_alloc(&target, m_Image.bmh->biWidth, m_Image.bmh->biHeight, 8) == VIC_OK;
        if (ok) {
            // The colour table directly follows the header. RGBQUAD stores blue first and
            // PALETTEENTRY red first, so the fields are copied one by one.
            RGBQUAD* table = (RGBQUAD*)(target.bmh + 1);
            for (int i = 0; i < 256; ++i)
                table[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
            ok = vic_reduce(&m_Image, &target, 3) == VIC_OK;
            if (ok) {
                Free();
                m_Image = target;
            } else {
                vic_free(&target);
            }
        }
    }
    if (!dc) ::ReleaseDC(NULL, screen);
    return ok;
}

CString CVicImage::FormatName() const {
    // A number out of range gets the string for no format.
    int index = m_nFormat >= 0 && m_nFormat < kImageFormatNone ? m_nFormat : kImageFormatNone;
    return GetStrByID(IDS_IMAGE_FORMAT_FIRST + index);
}

HPALETTE CreateImagePalette() {
    // Laid out like LOGPALETTE, which declares room for just one entry. The caller owns the
    // palette returned.
    struct {
        WORD version, count;
        PALETTEENTRY e[256];
    } lp = {0x300, 256, {}};
    HDC screen = ::GetDC(NULL);
    PALETTEENTRY system[256] = {};
    int got = ::GetSystemPaletteEntries(screen, 0, 256, system);
    ::ReleaseDC(NULL, screen);
    if (got < 256) {
        // No palette device: the static colours as a true-colour screen has them.
        HPALETTE stock = (HPALETTE)::GetStockObject(DEFAULT_PALETTE);
        PALETTEENTRY def[20] = {};
        ::GetPaletteEntries(stock, 0, 20, def);
        // The 20 stock colours go to both ends of the table: 0 to 9 stay in place, 10 to 19 land
        // at 246 to 255.
        for (int i = 0; i < 10; ++i) {
            system[i] = def[i];
            system[246 + i] = def[10 + i];
        }
    }
    for (int i = 0; i < 10; ++i) {
        lp.e[i] = system[i];
        lp.e[246 + i] = system[246 + i];
    }
    // The 6 by 6 by 6 colour cube, in steps of 51 from 0 to 255, fills entries 10 to 225. The
    // greys take the 20 left, 226 to 245, with values from 0 to 247 in steps of 13.
    int n = 10;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) lp.e[n++] = PALETTEENTRY{(BYTE)(r * 51), (BYTE)(g * 51), (BYTE)(b * 51), 0};
    for (int i = 0; n < 246; ++i, ++n) {
        BYTE v = (BYTE)(i * 13);
        lp.e[n] = PALETTEENTRY{v, v, v, 0};
    }
    return ::CreatePalette((LOGPALETTE*)&lp);
}

int RealizeImagePalette(HDC dc) {
    if (!g_hImagePalette) return 0;
    // Selected as a background palette, so it maps to colours already present where it can.
    // UpdateColors then adjusts the pixels on screen without a repaint.
    HPALETTE old = ::SelectPalette(dc, g_hImagePalette, TRUE);
    ::RealizePalette(dc);
    int r = ::UpdateColors(dc);
    ::SelectPalette(dc, old, TRUE);
    return r;
}
