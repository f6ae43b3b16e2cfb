// What the library's files share: pixel access on descriptors, the raster
// bridge to the format codecs, and the system codec for the formats it reads.
#pragma once

#include <new>
#include <vector>

#include "raster.h"
#include "vic32.h"

namespace vic {

bool HasImage(const VicImage* img);
int Width(const VicImage* img);
int Height(const VicImage* img);
int Bpp(const VicImage* img);
Rgb GetRgb(const VicImage* img, int x, int y);
// Into an allocated image of the raster's size, converting the depth.
int FromRaster(const Raster& r, VicImage* img);
// allowPalette: an image of 8 bits or fewer stays on its table (8 bits).
bool ToRaster(const VicImage* img, Raster& r, bool allowPalette);

// Formats through the system codec: 1 GIF, 2 JPEG, 3 PNG, 4 TIFF.
bool HasSignature(int format, const uint8_t* data, size_t size);
int SystemInfo(int format, const uint8_t* data, size_t size, Info* info);
int SystemDecode(int format, const uint8_t* data, size_t size, Raster* out);
int SystemEncode(int format, const char* path, const Raster& r, int quality);

int FromResult(Result r);

}  // namespace vic
