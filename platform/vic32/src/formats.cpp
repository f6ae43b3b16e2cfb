// The file and memory entry points of the seven formats: BMP, PCX and TGA
// by the library's own codecs, the others by the system codec.
#include <windows.h>

#include "vic_internal.h"

namespace vic {

// Codec results become the library's public codes here. The switch has no default, so the return
// after it answers for a value outside the listed ones, as damaged data.
int FromResult(Result r) {
    switch (r) {
    case kOk: return VIC_OK;
    case kNotThisFormat: return VIC_BAD_FORMAT;
    case kDamaged: return VIC_DAMAGED;
    case kTooLarge: return VIC_TOO_LARGE;
    case kUnsupported: return VIC_UNSUPPORTED;
    }
    return VIC_DAMAGED;
}

namespace {

// The order matters: kGif to kTiff come out as 1 to 4, the numbers the system codec takes, so
// InfoOf, LoadOf and SaveSystem pass them on unchanged. Moving an entry would select another
// container there.
enum { kBmp, kGif, kJpeg, kPng, kTiff, kPcx, kTga };
// No picture file the program handles comes near this.
const DWORD kMaxFile = 64u << 20;

// Reads the whole file into out. Checks run on the size before any memory is taken, and the first
// failure sticks in r, so the handle is closed on one path. An empty file counts as a bad format,
// not as a read error.
int ReadFileBytes(const char* path, std::vector<uint8_t>& out) {
    if (!path || !*path) return VIC_BAD_ARGUMENT;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return VIC_IO;
    LARGE_INTEGER size;
    int r = VIC_OK;
    // The size is 64-bit here. Holding it to kMaxFile first is what lets the casts to size_t and
    // DWORD further down keep the full value.
    if (!GetFileSizeEx(h, &size)) r = VIC_IO;
    else if (size.QuadPart > kMaxFile) r = VIC_TOO_LARGE;
    else if (size.QuadPart == 0) r = VIC_BAD_FORMAT;
    if (r == VIC_OK) {
        try {
            out.resize((size_t)size.QuadPart);
        } catch (const std::bad_alloc&) {
            r = VIC_NO_MEMORY;
        }
    }
    DWORD got = 0;
    // A short read counts as a failure too, since the codecs would otherwise see zero bytes at the
    // end as picture data.
    if (r == VIC_OK && (!ReadFile(h, out.data(), (DWORD)out.size(), &got, NULL) || got != out.size())) r = VIC_IO;
    CloseHandle(h);
    return r;
}

// An existing file is replaced at once by CREATE_ALWAYS, so a write that fails later does not
// bring the old content back.
int WriteFileBytes(const char* path, const std::vector<uint8_t>& data) {
    if (!path || !*path) return VIC_BAD_ARGUMENT;
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return VIC_IO;
    DWORD put = 0;
    BOOL ok = WriteFile(h, data.data(), (DWORD)data.size(), &put, NULL) && put == data.size();
    CloseHandle(h);
    // A partly written file is removed. The handle was opened without sharing, so it has to be
    // closed before the delete can succeed.
    if (!ok) DeleteFileA(path);
    return ok ? VIC_OK : VIC_IO;
}

// Reads only the picture's measures, through a local Info, so the caller's struct stays untouched
// on failure. Null data is accepted only with a length of 0, and the codec then judges the empty
// input.
int InfoOf(int format, const uint8_t* d, size_t n, VicInfo* out) {
    if (!out || (!d && n)) return VIC_BAD_ARGUMENT;
    Info info;
    int r;
    switch (format) {
    case kBmp: r = FromResult(BmpInfo(d, n, &info)); break;
    case kPcx: r = FromResult(PcxInfo(d, n, &info)); break;
    case kTga: r = FromResult(TgaInfo(d, n, &info)); break;
    default: r = SystemInfo(format, d, n, &info);
    }
    if (r == VIC_OK) {
        out->width = info.width;
        out->height = info.height;
        out->bpp = info.bpp;
    }
    return r;
}

// The target must be allocated already, with the picture's own width and height, because
// FromRaster refuses another size. A caller therefore asks for the info, calls vic_alloc and then
// loads; the depth may differ and is converted.
int LoadOf(int format, const uint8_t* d, size_t n, VicImage* img) {
    if (!HasImage(img) || (!d && n)) return VIC_BAD_ARGUMENT;
    Raster r;
    int result;
    switch (format) {
    case kBmp: result = FromResult(BmpDecode(d, n, &r)); break;
    case kPcx: result = FromResult(PcxDecode(d, n, &r)); break;
    case kTga: result = FromResult(TgaDecode(d, n, &r)); break;
    default: result = SystemDecode(format, d, n, &r);
    }
    return result == VIC_OK ? FromRaster(r, img) : result;
}

int FileInfo(int format, const char* path, VicInfo* info) {
    std::vector<uint8_t> data;
    int r = ReadFileBytes(path, data);
    return r == VIC_OK ? InfoOf(format, data.data(), data.size(), info) : r;
}

int FileLoad(int format, const char* path, VicImage* img) {
    std::vector<uint8_t> data;
    int r = ReadFileBytes(path, data);
    return r == VIC_OK ? LoadOf(format, data.data(), data.size(), img) : r;
}

// The image goes to the encoder on its colour table when it has 8 bits or fewer, otherwise as 24
// bits. The encoder returns the complete file in memory, so nothing is written to disk before
// encoding is done.
int SaveOwn(std::vector<uint8_t> (*encode)(const Raster&), const char* path, const VicImage* img) {
    if (!HasImage(img) || !path || !*path) return VIC_BAD_ARGUMENT;
    Raster r;
    if (!ToRaster(img, r, true)) return VIC_NO_MEMORY;
    return WriteFileBytes(path, encode(r));
}

int SaveSystem(int format, const char* path, const VicImage* img, int quality) {
    if (!HasImage(img) || !path || !*path) return VIC_BAD_ARGUMENT;
    Raster r;
    // JPEG has no colour tables; a GIF needs one.
    if (!ToRaster(img, r, format != kJpeg)) return VIC_NO_MEMORY;
    // Only images deeper than 8 bits get here for GIF, since smaller ones already came through
    // ToRaster on their table. The detour through an 8-bit image makes FromRaster choose the
    // table: the exact colours if there are at most 256, else the colour cube.
    if (format == kGif && r.bpp != 8) {
        VicImage reduced;
        vic_clear(&reduced);
        int a = vic_alloc(&reduced, r.width, r.height, 8);
        if (a != VIC_OK) return a;
        a = FromRaster(r, &reduced);
        // The second ToRaster overwrites r with the 8-bit version. A false result while a is
        // VIC_OK can thus only mean that this allocation failed, which the return below turns into
        // VIC_NO_MEMORY.
        bool ok = a == VIC_OK && ToRaster(&reduced, r, true);
        vic_free(&reduced);
        if (!ok) return a != VIC_OK ? a : VIC_NO_MEMORY;
    }
    return SystemEncode(format, path, r, quality);
}

}  // namespace
}  // namespace vic

using namespace vic;

VICAPI int vic_bmp_info(const char* p, VicInfo* i) { return FileInfo(kBmp, p, i); }
VICAPI int vic_gif_info(const char* p, VicInfo* i) { return FileInfo(kGif, p, i); }
VICAPI int vic_jpeg_info(const char* p, VicInfo* i) { return FileInfo(kJpeg, p, i); }
VICAPI int vic_png_info(const char* p, VicInfo* i) { return FileInfo(kPng, p, i); }
VICAPI int vic_tiff_info(const char* p, VicInfo* i) { return FileInfo(kTiff, p, i); }
VICAPI int vic_pcx_info(const char* p, VicInfo* i) { return FileInfo(kPcx, p, i); }
VICAPI int vic_tga_info(const char* p, VicInfo* i) { return FileInfo(kTga, p, i); }

VICAPI int vic_load_bmp(const char* p, VicImage* img) { return FileLoad(kBmp, p, img); }
VICAPI int vic_load_gif(const char* p, VicImage* img) { return FileLoad(kGif, p, img); }
VICAPI int vic_load_jpeg(const char* p, VicImage* img) { return FileLoad(kJpeg, p, img); }
VICAPI int vic_load_png(const char* p, VicImage* img) { return FileLoad(kPng, p, img); }
VICAPI int vic_load_tiff(const char* p, VicImage* img) { return FileLoad(kTiff, p, img); }
VICAPI int vic_load_pcx(const char* p, VicImage* img) { return FileLoad(kPcx, p, img); }
VICAPI int vic_load_tga(const char* p, VicImage* img) { return FileLoad(kTga, p, img); }

// The public functions take void pointers; the cast leaves null as null, so the argument checks in
// InfoOf and LoadOf still see it.
#define MEM(d) ((const uint8_t*)(d))
VICAPI int vic_bmp_info_mem(const void* d, unsigned n, VicInfo* i) { return InfoOf(kBmp, MEM(d), n, i); }
VICAPI int vic_gif_info_mem(const void* d, unsigned n, VicInfo* i) { return InfoOf(kGif, MEM(d), n, i); }
VICAPI int vic_jpeg_info_mem(const void* d, unsigned n, VicInfo* i) { return InfoOf(kJpeg, MEM(d), n, i); }
VICAPI int vic_png_info_mem(const void* d, unsigned n, VicInfo* i) { return InfoOf(kPng, MEM(d), n, i); }
VICAPI int vic_tiff_info_mem(const void* d, unsigned n, VicInfo* i) { return InfoOf(kTiff, MEM(d), n, i); }
VICAPI int vic_load_bmp_mem(const void* d, unsigned n, VicImage* img) { return LoadOf(kBmp, MEM(d), n, img); }
VICAPI int vic_load_gif_mem(const void* d, unsigned n, VicImage* img) { return LoadOf(kGif, MEM(d), n, img); }
VICAPI int vic_load_jpeg_mem(const void* d, unsigned n, VicImage* img) { return LoadOf(kJpeg, MEM(d), n, img); }
VICAPI int vic_load_png_mem(const void* d, unsigned n, VicImage* img) { return LoadOf(kPng, MEM(d), n, img); }
VICAPI int vic_load_tiff_mem(const void* d, unsigned n, VicImage* img) { return LoadOf(kTiff, MEM(d), n, img); }

// Unlike the other loaders, this one allocates the image itself, at the size and depth of the
// decoded DIB. The descriptor must have been cleared or allocated before, because vic_free runs on
// whatever pointers it holds.
VICAPI int vic_load_dib(const void* d, unsigned n, VicImage* img) {
    if (!img || (!d && n)) return VIC_BAD_ARGUMENT;
    Raster r;
    int result = FromResult(PackedDibDecode(MEM(d), n, &r));
    if (result != VIC_OK) return result;
    // The old image is given up only after decoding succeeded, so damaged data leaves the caller's
    // picture in place. A failure after this point leaves a cleared descriptor.
    vic_free(img);
    result = vic_alloc(img, r.width, r.height, r.bpp);
    if (result == VIC_OK) result = FromRaster(r, img);
    if (result != VIC_OK) vic_free(img);
    return result;
}

// The range is checked here because SystemEncode divides the quality by 100. The other system
// formats pass -1, which makes it leave the encoder's quality option alone.
VICAPI int vic_save_jpeg(const char* p, const VicImage* img, int quality) {
    if (quality < 1 || quality > 100) return VIC_BAD_ARGUMENT;
    return SaveSystem(kJpeg, p, img, quality);
}
VICAPI int vic_save_gif(const char* p, const VicImage* img) { return SaveSystem(kGif, p, img, -1); }
VICAPI int vic_save_png(const char* p, const VicImage* img, int) { return SaveSystem(kPng, p, img, -1); }
VICAPI int vic_save_tiff(const char* p, const VicImage* img, int) { return SaveSystem(kTiff, p, img, -1); }
VICAPI int vic_save_pcx(const char* p, const VicImage* img) { return SaveOwn(PcxEncode, p, img); }
VICAPI int vic_save_bmp(const char* p, const VicImage* img, int) { return SaveOwn(BmpEncode, p, img); }
VICAPI int vic_save_tga(const char* p, const VicImage* img) { return SaveOwn(TgaEncode, p, img); }
