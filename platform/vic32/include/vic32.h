// VIC32: the imaging library the program reads, converts, saves and draws
// pictures with. Entry points are imported by ordinal only (vic32.def gives
// the numbers); every call answers 0 for success and a negative VIC_ code
// otherwise. An image lives in a descriptor that the library owns: its bits
// are bottom-up rows padded to four bytes, and bmh points at a
// BITMAPINFOHEADER followed by its colour table, so both go straight to
// StretchDIBits.
#pragma once

#include <windows.h>

#ifdef VIC32_BUILD
#define VICAPI extern "C"  // exported by vic32.def, by number only
#else
#define VICAPI extern "C" __declspec(dllimport)
#endif

enum {
    VIC_OK = 0,
    VIC_BAD_FORMAT = -1,   // not a file of the format asked
    VIC_DAMAGED = -2,      // the format's signature, but broken or cut short
    VIC_TOO_LARGE = -3,    // a size beyond the library's limits
    VIC_UNSUPPORTED = -4,  // a variant or depth the call does not handle
    VIC_NO_MEMORY = -5,
    VIC_IO = -6,           // the file could not be opened, read or written
    VIC_BAD_ARGUMENT = -7, // no image, sizes that differ, a NULL pointer
    VIC_CODEC = -8         // the system codec refused
};

typedef struct VicImage {
    unsigned char* ibuff;   // the pixel rows
    BITMAPINFOHEADER* bmh;  // header and colour table; NULL: no image
    int stride;             // bytes per row
    int colors;             // entries of the colour table
} VicImage;

typedef struct VicInfo {
    int width;
    int height;
    int bpp;  // what the matching reader delivers: 8 or 24
} VicInfo;

// Descriptors.
VICAPI int vic_clear(VicImage* img);                                  // 118
VICAPI int vic_alloc(VicImage* img, int width, int height, int bpp);  // 3: 1, 4, 8, 24 or 32 bits
VICAPI int vic_free(VicImage* img);                                   // 36

// File headers, formats 0 .. 6: BMP, GIF, JPEG, PNG, TIFF, PCX, TGA.
VICAPI int vic_bmp_info(const char* path, VicInfo* info);   // 7
VICAPI int vic_gif_info(const char* path, VicInfo* info);   // 38
VICAPI int vic_jpeg_info(const char* path, VicInfo* info);  // 122
VICAPI int vic_png_info(const char* path, VicInfo* info);   // 181
VICAPI int vic_tiff_info(const char* path, VicInfo* info);  // 110
VICAPI int vic_pcx_info(const char* path, VicInfo* info);   // 64
VICAPI int vic_tga_info(const char* path, VicInfo* info);   // 108
// Readers into an allocated image of the size the header gave.
VICAPI int vic_load_bmp(const char* path, VicImage* img);   // 47
VICAPI int vic_load_gif(const char* path, VicImage* img);   // 49
VICAPI int vic_load_jpeg(const char* path, VicImage* img);  // 120
VICAPI int vic_load_png(const char* path, VicImage* img);   // 179
VICAPI int vic_load_tiff(const char* path, VicImage* img);  // 55
VICAPI int vic_load_pcx(const char* path, VicImage* img);   // 51
VICAPI int vic_load_tga(const char* path, VicImage* img);   // 54

// The same from memory, formats 0 .. 4; size bounds every read.
VICAPI int vic_bmp_info_mem(const void* data, unsigned size, VicInfo* info);   // 202
VICAPI int vic_gif_info_mem(const void* data, unsigned size, VicInfo* info);   // 198
VICAPI int vic_jpeg_info_mem(const void* data, unsigned size, VicInfo* info);  // 170
VICAPI int vic_png_info_mem(const void* data, unsigned size, VicInfo* info);   // 210
VICAPI int vic_tiff_info_mem(const void* data, unsigned size, VicInfo* info);  // 206
VICAPI int vic_load_bmp_mem(const void* data, unsigned size, VicImage* img);   // 203
VICAPI int vic_load_gif_mem(const void* data, unsigned size, VicImage* img);   // 199
VICAPI int vic_load_jpeg_mem(const void* data, unsigned size, VicImage* img);  // 171
VICAPI int vic_load_png_mem(const void* data, unsigned size, VicImage* img);   // 211
VICAPI int vic_load_tiff_mem(const void* data, unsigned size, VicImage* img);  // 207
// A packed device-independent bitmap (a bitmap resource) into a new image.
VICAPI int vic_load_dib(const void* data, unsigned size, VicImage* img);  // 26

// Conversions between allocated images.
VICAPI int vic_copy(const VicImage* src, VicImage* dst);                // 20: same size and depth
VICAPI int vic_resize(const VicImage* src, VicImage* dst);              // 72: into dst's size
VICAPI int vic_reduce(const VicImage* src, VicImage* dst, int method);  // 167: onto dst's 8-bit table

// Savers.
VICAPI int vic_save_jpeg(const char* path, const VicImage* img, int quality);  // 121
VICAPI int vic_save_gif(const char* path, const VicImage* img);                // 78
VICAPI int vic_save_png(const char* path, const VicImage* img, int flags);     // 182
VICAPI int vic_save_tiff(const char* path, const VicImage* img, int flags);    // 82
VICAPI int vic_save_pcx(const char* path, const VicImage* img);                // 79
VICAPI int vic_save_bmp(const char* path, const VicImage* img, int flags);     // 76
VICAPI int vic_save_tga(const char* path, const VicImage* img);                // 212
