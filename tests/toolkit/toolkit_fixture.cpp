/*
 * Runs a test's steps inside a modal menu and supplies the icons, pixel reads and mouse input the
 * tests need. A ModalDriver enters itself in a shared list and starts a timer; the menu's own
 * message loop dispatches that timer, and the callback finds the driver by timer id and runs its
 * current step. Build the driver before the call that opens the menu, because that call blocks.
 * The list has no lock, so drivers belong to one thread.
 */
#include "toolkit_fixture.h"

// The program's static skin manager, as Vantry.exe has it.
SkinManager theSkinManager;

namespace tktest {

namespace {
std::vector<ModalDriver*> s_drivers;
const DWORD kStepLimitMs = 10000;

BOOL CALLBACK CountPopup(HWND hWnd, LPARAM lParam) {
    char cls[16] = "";
    ::GetClassNameA(hWnd, cls, sizeof(cls));
    // #32768 is the window class of Windows menus. Hidden ones are passed over, so a closed menu
    // does not count as open.
    if (lstrcmpA(cls, "#32768") == 0 && ::IsWindowVisible(hWnd)) {
        auto* found = (std::vector<HWND>*)lParam;
        found->push_back(hWnd);
    }
    return TRUE;
}

std::vector<HWND> Popups() {
    std::vector<HWND> found;
    ::EnumWindows(CountPopup, (LPARAM)&found);
    return found;
}
}  // namespace

HICON SolidIcon(COLORREF colour) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = 16;
    bi.bmiHeader.biHeight = 16;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = NULL;
    HBITMAP colourBits = ::CreateDIBSection(NULL, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    DWORD* p = (DWORD*)bits;
    // The bitmap wants blue in the low byte, whereas COLORREF has red there: RGB(255, 0, 0) is
    // 0x000000FF and is stored as 0xFFFF0000, opaque.
    for (int i = 0; i < 256; ++i)
        p[i] = 0xFF000000 | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    HBITMAP mask = ::CreateBitmap(16, 16, 1, 1, NULL);
    HDC dc = ::CreateCompatibleDC(NULL);
    HGDIOBJ old = ::SelectObject(dc, mask);
    ::PatBlt(dc, 0, 0, 16, 16, BLACKNESS);  // all opaque
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ICONINFO ii = {TRUE, 0, 0, mask, colourBits};
    HICON icon = ::CreateIconIndirect(&ii);
    ::DeleteObject(mask);
    ::DeleteObject(colourBits);
    return icon;
}

BOOL IsLiveIcon(HICON icon) {
    ICONINFO ii = {};
    // GetIconInfo fails for a destroyed handle; when it succeeds, its two bitmap copies must be
    // deleted.
    if (!::GetIconInfo(icon, &ii))
        return FALSE;
    if (ii.hbmMask) ::DeleteObject(ii.hbmMask);
    if (ii.hbmColor) ::DeleteObject(ii.hbmColor);
    return TRUE;
}

COLORREF ScreenPixel(HWND hWnd, POINT screen) {
    RECT w;
    ::GetWindowRect(hWnd, &w);
    return WindowPixel(hWnd, screen.x - w.left, screen.y - w.top);
}

void MouseAt(POINT pt, DWORD flags) {
    int sx = ::GetSystemMetrics(SM_CXSCREEN) - 1, sy = ::GetSystemMetrics(SM_CYSCREEN) - 1;
    INPUT in = {};
    in.type = INPUT_MOUSE;
    // Rounded up so that converting back does not fall a pixel short: with 1920 columns, x = 5
    // gives 171, where 170 would land on 4.
    in.mi.dx = (pt.x * 65535 + sx - 1) / sx;
    in.mi.dy = (pt.y * 65535 + sy - 1) / sy;
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    ::SendInput(1, &in, sizeof(in));
    if (flags) {
        in.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE;
        ::SendInput(1, &in, sizeof(in));
    }
}

HWND OpenPopup() {
    std::vector<HWND> p = Popups();
    return p.empty() ? NULL : p.front();
}

COLORREF Colour(UINT id) { return SkinManager::Current().GetColor(id); }

ModalDriver::ModalDriver(std::vector<Step> steps) : m_steps(std::move(steps)) {
    s_drivers.push_back(this);
    m_since = ::GetTickCount();
    m_timer = ::SetTimer(NULL, 0, 20, OnTimer);
}

ModalDriver::~ModalDriver() {
    ::KillTimer(NULL, m_timer);
    for (size_t i = 0; i < s_drivers.size(); ++i)
        if (s_drivers[i] == this)
            s_drivers.erase(s_drivers.begin() + i);
}

void CALLBACK ModalDriver::OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
    for (ModalDriver* d : s_drivers) {
        // A driver still inside a step is skipped, since a nested message loop can deliver its
        // timer again.
        if (d->m_timer != id || d->m_running || d->m_next >= d->m_steps.size())
            continue;
        d->m_running = TRUE;  // a step may run a modal loop of its own
        if (d->m_steps[d->m_next]()) {
            // Only a finished step moves m_done; giving up moves m_next alone, so Done() keeps the
            // true count.
            d->m_done = ++d->m_next;
            d->m_since = ::GetTickCount();
        } else if (::GetTickCount() - d->m_since > kStepLimitMs) {
            // A step that never comes: end the menu, the test reports the steps done.
            d->m_next = d->m_steps.size();
            ::EndMenu();
        }
        d->m_running = FALSE;
        // The step may have changed the list, so the loop must not continue over it.
        return;
    }
}

ModalDriver::Step WaitForPopup(int levels) {
    return [levels]() { return (int)Popups().size() >= levels; };
}

ModalDriver::Step Key(UINT vk) {
    return [vk]() {
        HWND popup = OpenPopup();
        if (!popup)
            return FALSE;
        ::PostMessageA(popup, WM_KEYDOWN, vk, 1);
        ::PostMessageA(popup, WM_KEYUP, vk, 0xC0000001);
        return TRUE;
    };
}

ModalDriver::Step Char(char c) {
    return [c]() {
        HWND popup = OpenPopup();
        if (!popup)
            return FALSE;
        ::PostMessageA(popup, WM_CHAR, (BYTE)c, 1);
        return TRUE;
    };
}

}  // namespace tktest
