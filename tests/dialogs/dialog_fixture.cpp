#include "dialog_fixture.h"

#include <tessel.h>

#include "base_dialog.h"

// The program's static skin manager, as Vantry.exe has it.
SkinManager theSkinManager;

namespace dlgtest {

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

CRect WorkArea() {
    CRect r;
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

void ClearPlacement(UINT id) {
    CString name;
    for (const char* f : {"DialogSize%X", "DialogPos%X", "DialogTop%X"}) {
        name.Format(f, id);
        DeleteKey(CBaseDialog::kPlacementKey, name, REGROOT_PRODUCT_CU);
    }
}

BOOL ReadSaved(const char* name, DWORD& value) {
    unsigned long v = 0;
    if (!ReadKey(CBaseDialog::kPlacementKey, name, v, REGROOT_PRODUCT_CU))
        return FALSE;
    value = v;
    return TRUE;
}

BOOL SavedExists(const char* name) {
    HKEY key = Path2Key(CBaseDialog::kPlacementKey, REGROOT_PRODUCT_CU);
    if (!key)
        return FALSE;
    LONG s = ::RegQueryValueExA(key, name, NULL, NULL, NULL, NULL);
    ::RegCloseKey(key);
    return s == ERROR_SUCCESS;
}

void WriteSaved(const char* name, DWORD value) {
    WriteKey(CBaseDialog::kPlacementKey, name, (unsigned long)value, REGROOT_PRODUCT_CU);
}

void WriteSavedText(const char* name, const char* text) {
    WriteKey(CBaseDialog::kPlacementKey, name, text, REGROOT_PRODUCT_CU);
}

COLORREF Centre(UINT id) {
    for (const SkinPicture& p : kSkinPictures)
        if (p.id == id)
            return RGB(p.red, p.green, p.blue);
    return CLR_INVALID;
}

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

}  // namespace dlgtest
