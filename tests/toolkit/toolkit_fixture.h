// Helpers of the toolkit tests: the program's skin manager, solid icons,
// pixels, input and a driver for modal menus.
#pragma once

#include <afxwin.h>

#include <functional>
#include <vector>

#include "message_pump.h"
#include "skin_manager.h"
#include "window_pixel.h"

namespace tktest {

// A 16 x 16 icon of one colour (the caller owns it).
HICON SolidIcon(COLORREF colour);
BOOL IsLiveIcon(HICON icon);
// A pixel of a window as it shows, at a screen point.
COLORREF ScreenPixel(HWND hWnd, POINT screen);
// The mouse to a screen point, then the button flags (if any) there.
void MouseAt(POINT screen, DWORD flags);
// The open popup menu window, or NULL.
HWND OpenPopup();
// Skin colour n.
COLORREF Colour(UINT id);

// Runs steps from a timer of this thread while a modal loop (a menu) runs:
// each step is called until it returns TRUE, then the next one. A step that
// is not done within 10 s ends the menu and the run (Done() tells how far).
class ModalDriver {
public:
    using Step = std::function<BOOL()>;
    explicit ModalDriver(std::vector<Step> steps);
    ~ModalDriver();
    size_t Done() const { return m_done; }

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    std::vector<Step> m_steps;
    size_t m_next = 0;
    UINT_PTR m_timer = 0;
    BOOL m_running = FALSE;
    DWORD m_since = 0;
    size_t m_done = 0;
};

// A step that waits for the popup menu (count levels open).
ModalDriver::Step WaitForPopup(int levels = 1);
// A step that posts a key (down and up; a character also as WM_CHAR) to the open menu.
ModalDriver::Step Key(UINT vk);
ModalDriver::Step Char(char c);

}  // namespace tktest
