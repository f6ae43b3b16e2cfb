/*
 * Holds the drawing resources of one skinned window and paints its bitmap border. Load takes
 * bitmaps, colours and brushes from the shared SkinManager and Unload gives the counted ones back;
 * m_bLoaded keeps the two paired. Derived classes add their own bitmaps through LoadBitmaps and
 * FreeBitmaps, which are called from inside that pair. Refresh runs the cycle again after a skin
 * change and repaints the owner.
 */
#include "skin_mixin.h"
#include <scoped_handle.h>

#include "skin_scrollbar.h"

namespace {
// Frame bitmaps of controls: top, left, right, bottom, top-left, top-right,
// bottom-left, bottom-right.
const UINT kFrameIds[8] = {64, 58, 61, 57, 60, 63, 59, 62};
}

void SkinDrawBitmap(HDC dc, const SkinBitmap* bitmap, int x, int y, int cx, int cy) {
    if (!bitmap || !bitmap->Handle() || cx <= 0 || cy <= 0)
        return;
    ScopedDC mem(::CreateCompatibleDC(dc));
    HGDIOBJ old = ::SelectObject(mem.Get(), bitmap->Handle());
    // A bitmap of the right size is copied directly. Otherwise COLORONCOLOR stretches it by
    // repeating or dropping pixels, without mixing colours, and the caller's stretch mode is put
    // back afterwards.
    if (cx == bitmap->width && cy == bitmap->height) {
        ::BitBlt(dc, x, y, cx, cy, mem.Get(), 0, 0, SRCCOPY);
    } else {
        int oldMode = ::SetStretchBltMode(dc, COLORONCOLOR);
        ::StretchBlt(dc, x, y, cx, cy, mem.Get(), 0, 0, bitmap->width, bitmap->height, SRCCOPY);
        ::SetStretchBltMode(dc, oldMode);
    }
    ::SelectObject(mem.Get(), old);
}

SkinMixin::SkinMixin(CWnd* owner)
    : m_pOwner(owner),
      m_cxVScroll(::GetSystemMetrics(SM_CXVSCROLL)),
      m_cyVScroll(::GetSystemMetrics(SM_CYVSCROLL)),
      m_cxHScroll(::GetSystemMetrics(SM_CXHSCROLL)),
      m_cyHScroll(::GetSystemMetrics(SM_CYHSCROLL)) {}

SkinMixin::~SkinMixin() { DestroyScrollBars(3); }

void SkinMixin::CreateBrushes() {
    SkinManager& m = SkinManager::Current();
    m_pBackBrush = m.GetBrush(kSkinColBack);
    m_pCtlBrush = m.GetBrush(kSkinColCtlBack);
    m_pDisabledBrush = m.GetBrush(kSkinColDisabledBack);
}

void SkinMixin::DeleteBrushes() {
    SkinManager& m = SkinManager::Current();
    m.ReleaseBrush(m_pBackBrush);
    m.ReleaseBrush(m_pCtlBrush);
    m.ReleaseBrush(m_pDisabledBrush);
    m_pBackBrush = m_pCtlBrush = m_pDisabledBrush = NULL;
}

void SkinMixin::LoadColors() {
    SkinManager& m = SkinManager::Current();
    m_crBack = m.GetColor(kSkinColBack);
    m_crText = m.GetColor(kSkinColText);
    m_crDisabledText = m.GetColor(kSkinColDisabledText);
    m_crCtlBack = m.GetColor(kSkinColCtlBack);
    m_crDisabledBack = m.GetColor(kSkinColDisabledBack);
    m_crShade = m.GetColor(kSkinColShade);
    m_crHighlight = m.GetColor(kSkinColHighlight);
}

void SkinMixin::Load() {
    // A window walked twice keeps what it took the first time.
    if (m_bLoaded)
        return;
    // Without a frame the eight pointers stay NULL, and PaintFrameWith skips NULL entries.
    if (m_bFrame) {
        for (int i = 0; i < 8; ++i)
            m_pFrame[i] = SkinManager::Current().GetBitmap(kFrameIds[i]);
    }
    LoadColors();
    CreateBrushes();
    LoadBitmaps();
    m_bLoaded = TRUE;
}

void SkinMixin::Unload() {
    if (!m_bLoaded)
        return;
    for (int i = 0; i < 8; ++i) {
        SkinManager::Current().ReleaseBitmap(m_pFrame[i]);
        m_pFrame[i] = NULL;
    }
    DeleteBrushes();
    FreeBitmaps();
    m_bLoaded = FALSE;
}

// A mixin that has not been loaded counts as default look, since its colours are still 0 and its
// brushes NULL.
BOOL SkinMixin::IsDefaultLook() const { return !m_bLoaded || SkinManager::Current().IsSkinDisabled(); }

LRESULT SkinMixin::Refresh() {
    UpdateScrollBars(NULL, NULL);
    // Unload has to come first, because Load returns at once while m_bLoaded is set and the old
    // skin would stay.
    Unload();
    Load();
    if (m_pOwner && ::IsWindow(m_pOwner->m_hWnd))
        ::InvalidateRect(m_pOwner->m_hWnd, NULL, TRUE);
    return 0;
}

// The sides are stretched over the full length and the corners drawn last, on top of their ends.
// On a rectangle 100 wide, a top bitmap 3 high covers 100 x 3, and a top right corner 8 wide then
// lands at x 92. Thickness comes from each bitmap, so the sides may differ.
void SkinMixin::PaintFrameWith(HDC dc, const RECT& r, SkinBitmap* const e[8]) {
    int w = r.right - r.left, h = r.bottom - r.top;
    auto thick = [](const SkinBitmap* b, bool vertical) { return b ? (vertical ? b->width : b->height) : 0; };
    if (e[0]) SkinDrawBitmap(dc, e[0], r.left, r.top, w, thick(e[0], false));
    if (e[3]) SkinDrawBitmap(dc, e[3], r.left, r.bottom - thick(e[3], false), w, thick(e[3], false));
    if (e[1]) SkinDrawBitmap(dc, e[1], r.left, r.top, thick(e[1], true), h);
    if (e[2]) SkinDrawBitmap(dc, e[2], r.right - thick(e[2], true), r.top, thick(e[2], true), h);
    if (e[4]) SkinDrawBitmap(dc, e[4], r.left, r.top, e[4]->width, e[4]->height);
    if (e[5]) SkinDrawBitmap(dc, e[5], r.right - e[5]->width, r.top, e[5]->width, e[5]->height);
    if (e[6]) SkinDrawBitmap(dc, e[6], r.left, r.bottom - e[6]->height, e[6]->width, e[6]->height);
    if (e[7]) SkinDrawBitmap(dc, e[7], r.right - e[7]->width, r.bottom - e[7]->height, e[7]->width, e[7]->height);
}

void SkinMixin::PaintFrame(HDC dc) {
    if (!m_pOwner || !::IsWindow(m_pOwner->m_hWnd))
        return;
    HWND hWnd = m_pOwner->m_hWnd;
    HDC use = dc ? dc : ::GetWindowDC(hWnd);
    CRect r;
    ::GetWindowRect(hWnd, &r);
    // A window DC has its origin at the window's top left corner, so the screen rectangle is moved
    // to 0, 0.
    r.OffsetRect(-r.left, -r.top);
    PaintFrameWith(use, r, m_pFrame);
    // Only a DC obtained here is released; one passed in stays the caller's.
    if (!dc)
        ::ReleaseDC(hWnd, use);
}
