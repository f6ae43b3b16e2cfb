// Device-independent bitmaps in movable global memory (a 40-byte header, the
// colour table of 2^bits entries up to 8 bits, the rows bottom-up): the
// program exports these for other programs (stable names in vantry.def); it
// does not call them itself. Every handle's header is checked against its
// block before a pixel is touched. A DIB's transparency mask is kept in a
// table beside it (not in the header), so only DeleteDIBT frees it.
#pragma once

#include <afxwin.h>

HANDLE ReadDIB(CFile* file);
int WriteDIB(CFile* file, HANDLE dib);
int WriteDIB(const char* path, HANDLE dib);
DWORD GetDIBPaletteSize(BITMAPINFOHEADER* header);
DWORD GetDIBNumColors(BITMAPINFOHEADER* header);
BOOL GetDIBInfo(HANDLE dib, BITMAPINFOHEADER* out);
DWORD GetDIBSizeInfo(BITMAPINFOHEADER* header, int what);
BOOL DrawDIB(HDC dc, HANDLE dib, int x, int y, int cx, int cy, int stretchMode, DWORD rop);
BOOL DrawDIBT(HDC dc, HANDLE dib, int x, int y, int cx, int cy, int mode);
HPALETTE CreateDIBPalette(BITMAPINFOHEADER* header);
int IsHasPalette(HDC dc);
int GetNumColorsInPalette(HPALETTE palette);
HANDLE DIB_Dither(HANDLE dib, HDC dc, int colours);
// With an 8-bit target, the colour table of table (an 8-bit DIB) is the target's.
HANDLE DIB_Dither(HANDLE dib, HDC dc, HANDLE table, int colours);
HANDLE DIB_CreateMask(HANDLE dib, DWORD colour, int index);
HANDLE CreateDIB(BITMAPINFOHEADER* header, HPALETTE palette);
HANDLE CreateCompatableDIB(HANDLE dib, int width, int height);
HANDLE DeleteDIBT(HANDLE dib);
int SetDefault256Palette(HWND wnd, BOOL set);
HANDLE LoadDIB(HINSTANCE instance, const char* name);
int SetTransparentColor(HANDLE dib, HANDLE mask);
void* CopyHandle32(void* handle, DWORD size);
