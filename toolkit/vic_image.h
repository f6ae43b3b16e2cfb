// CVicImage: one picture held by the imaging library VIC32 (imported by
// ordinal), with the format it was read as; read from files and resources,
// scaled, saved by extension and drawn with StretchDIBits. Every operation
// answers FALSE (or leaves no image) on any library failure.
#pragma once

#include <afxwin.h>

#include <vic32.h>

enum { kImageFormatNone = 7, IDS_IMAGE_FORMAT_FIRST = 10096 };

class CVicImage {
public:
    CVicImage();
    virtual ~CVicImage();

    void Free();
    BOOL HasImage() const { return m_Image.bmh != NULL; }
    BOOL Alloc(int width, int height, int bitsPerPixel);
    // The first of BMP, GIF, JPEG, PNG, TIFF, PCX, TGA whose header fits.
    BOOL LoadFile(const char* path);
    // module (HMODULE)-1: the program; type NULL: RT_BITMAP.
    BOOL LoadResource(UINT id, HMODULE module, LPCSTR type);
    // By the name's extension: jpeg/jpg, gif, png, tiff/tif, pcx, else BMP.
    BOOL SaveFile(const char* path);
    BOOL CopyFrom(const CVicImage& source);
    BOOL GetInfo(int* width, int* height, int* bitsPerPixel, int* unused = NULL) const;
    BOOL GetWidth(int* width) const;
    BOOL GetHeight(int* height) const;
    BOOL Resize(int width, int height);
    // Shrinks (never enlarges) into the box keeping the aspect, centred.
    BOOL FitRect(int* x, int* y, int* width, int* height) const;
    BOOL FitSize(int* width, int* height) const;
    BOOL Draw(HDC dc, int x, int y, int cx, int cy);
    BOOL MatchScreenPalette(HDC dc);

    int FormatIndex() const { return m_nFormat; }
    // Strings 10096 + index ("BMP" .. "TGA", 10103 for none).
    CString FormatName() const;
    const VicImage& Descriptor() const { return m_Image; }

protected:
    BOOL LoadMemory(const void* data, unsigned size);
    VicImage m_Image;
    int m_nFormat;
};

// A 256-colour palette: the 20 static colours, the 6 x 6 x 6 cube, a grey ramp.
HPALETTE CreateImagePalette();
// Realises g_hImagePalette in the background on dc; UpdateColors' result.
int RealizeImagePalette(HDC dc);

extern HPALETTE g_hImagePalette;
// Asks the next draws to realise the palette only (at most five of them).
extern BOOL g_bImagePaletteRealize;
extern int g_nImagePaletteDraws;
