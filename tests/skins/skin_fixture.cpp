#include "skin_fixture.h"

// The program's static skin manager, as Vantry.exe has it.
SkinManager theSkinManager;

namespace skintest {

const SkinPicture* Picture(UINT id) {
    for (const SkinPicture& p : kSkinPictures)
        if (p.id == id)
            return &p;
    return NULL;
}

COLORREF Centre(UINT id) {
    const SkinPicture* p = Picture(id);
    return p ? RGB(p->red, p->green, p->blue) : CLR_INVALID;
}

COLORREF ClientPixel(HWND hWnd, int x, int y) {
    POINT pt = {x, y};
    ::ClientToScreen(hWnd, &pt);
    RECT w;
    ::GetWindowRect(hWnd, &w);
    return WindowPixel(hWnd, pt.x - w.left, pt.y - w.top);
}

void Pump(DWORD ms) {
    DWORD start = ::GetTickCount();
    do {
        MSG msg;
        while (::PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        ::Sleep(5);
    } while (::GetTickCount() - start < ms);
}

WPARAM TakeSysCommand(HWND hWnd) {
    MSG msg;
    if (::PeekMessageA(&msg, hWnd, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE))
        return msg.wParam;
    return 0;
}

}  // namespace skintest
