// A pixel of a window as it is on the screen, read through its window DC.
#pragma once

#include <windows.h>

// In window coordinates (the frame included).
COLORREF WindowPixel(HWND hWnd, int x, int y);
