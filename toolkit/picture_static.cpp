/*
 * Owns one image and paints it in place of the static's own content. Each load goes through Renew,
 * which replaces the image object, and then invalidates the window if it exists; WindowProc draws
 * whatever the object holds at the next paint.
 */
#include "picture_static.h"

CPictureStatic::~CPictureStatic() {
    delete m_pImage;
    m_pImage = NULL;
}

CVicImage* CPictureStatic::Renew() {
    delete m_pImage;
    m_pImage = new CVicImage;
    return m_pImage;
}

BOOL CPictureStatic::LoadFile(const char* path) {
    BOOL ok = Renew()->LoadFile(path);
    if (m_hWnd) Invalidate(TRUE);
    return ok;
}

BOOL CPictureStatic::LoadResource(UINT id, HMODULE module, LPCSTR type) {
    BOOL ok = Renew()->LoadResource(id, module, type);
    if (m_hWnd) Invalidate(TRUE);
    return ok;
}

void CPictureStatic::SizeToImage(int x, int y) {
    int w, h;
    if (!m_hWnd || !m_pImage || !m_pImage->GetInfo(&w, &h, NULL)) return;
    SetWindowPos(NULL, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CPictureStatic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // After a failed load the object exists but holds no image, so the base class paints instead.
    if (message == WM_PAINT && m_pImage && m_pImage->HasImage()) {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(m_hWnd, &ps);
        CRect c;
        GetClientRect(&c);
        m_pImage->Draw(dc, 0, 0, c.Width(), c.Height());
        ::EndPaint(m_hWnd, &ps);
        return 0;
    }
    return SkinStatic::WindowProc(message, wParam, lParam);
}
