#include "window_pixel.h"

COLORREF WindowPixel(HWND hWnd, int x, int y) {
    HDC wdc = ::GetWindowDC(hWnd);
    HDC mem = ::CreateCompatibleDC(wdc);
    HBITMAP bmp = ::CreateCompatibleBitmap(wdc, 1, 1);
    HGDIOBJ old = ::SelectObject(mem, bmp);
    ::BitBlt(mem, 0, 0, 1, 1, wdc, x, y, SRCCOPY);
    COLORREF c = ::GetPixel(mem, 0, 0);
    ::SelectObject(mem, old);
    ::DeleteObject(bmp);
    ::DeleteDC(mem);
    ::ReleaseDC(hWnd, wdc);
    return c;
}
