// Helpers of the skin tests: the picture table, pixels read back from
// windows, and pumping.
#pragma once

#include <afxwin.h>

#include "skin_manager.h"
#include "skin_pictures.h"
#include "window_pixel.h"

namespace skintest {

const SkinPicture* Picture(UINT id);
// The centre colour of bitmap id as the table gives it.
COLORREF Centre(UINT id);
using ::WindowPixel;
// A pixel in client coordinates.
COLORREF ClientPixel(HWND hWnd, int x, int y);
// Dispatches what is queued, then keeps dispatching for ms milliseconds.
void Pump(DWORD ms = 50);
// Takes a WM_SYSCOMMAND posted to hWnd off the queue: its wParam, or 0 when none.
WPARAM TakeSysCommand(HWND hWnd);

}  // namespace skintest
