// SkinMixin: the skin a window owns (bitmaps, colours and brushes taken from
// the skin manager, and a painter for a skinned border).
#pragma once

#include "skin_manager.h"

// Answers WM_PAINT: paint(dc) between BeginPaint and EndPaint.
template <class Painter>
LRESULT SkinPaintWindow(HWND wnd, Painter paint) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(wnd, &ps);
    paint(dc);
    ::EndPaint(wnd, &ps);
    return 0;
}

class SkinScrollBar;

// Colour ids of the table.
enum {
    kSkinColText = 1,
    kSkinColCtlBack = 2,
    kSkinColDisabledBack = 3,
    kSkinColDisabledText = 4,
    kSkinColBack = 5,
    kSkinColCaption = 6,
    kSkinColCaptionInactive = 7,
    kSkinColProgress = 9,
    kSkinColShade = 15,
    kSkinColHighlight = 16,
};

class SkinMixin {
public:
    explicit SkinMixin(CWnd* owner);
    virtual ~SkinMixin();
    virtual void LoadBitmaps() {}
    virtual void FreeBitmaps() {}
    virtual void CreateBrushes();
    virtual void DeleteBrushes();
    virtual void LoadColors();
    virtual LRESULT Refresh();

    // Takes everything from the skin manager; nothing when already loaded.
    void Load();
    void Unload();
    BOOL IsDefaultLook() const;
    // The skinned border over the whole window, into dc (the window DC when NULL).
    void PaintFrame(HDC dc = NULL);
    // The same with other bitmaps: top, left, right, bottom, top-left,
    // top-right, bottom-left, bottom-right.
    static void PaintFrameWith(HDC dc, const RECT& r, SkinBitmap* const edges[8]);

    // Overlay scroll bars of the owner control (rectangles in its parent's
    // coordinates, NULL for the current ones); nothing while overlays are off.
    void UpdateScrollBars(const RECT* windowRect, const RECT* clientRect);
    // 1 vertical, 0 horizontal, 3 both.
    void ShowScrollBars(int which);
    void DestroyScrollBars(int which);
    void MoveScrollBars(int x, int y, int width, int height);
    void FillScrollCorner();

    CWnd* m_pOwner;
    CWnd* m_pOwnerDialog = NULL;
    SkinScrollBar* m_pVScroll = NULL;
    SkinScrollBar* m_pHScroll = NULL;
    SkinBitmap* m_pFrame[8] = {};  // top, left, right, bottom, four corners
    COLORREF m_crBack = 0, m_crText = 0, m_crDisabledText = 0, m_crCtlBack = 0, m_crDisabledBack = 0;
    COLORREF m_crShade = 0, m_crHighlight = 0;
    SkinBrush* m_pBackBrush = NULL;      // colour 5
    SkinBrush* m_pDisabledBrush = NULL;  // colour 3
    SkinBrush* m_pCtlBrush = NULL;       // colour 2
    BOOL m_bLoaded = FALSE;
    CRect m_rcLast;  // left, top, width, height of the owner at the last move
    BOOL m_bOverlayOff = TRUE;
    int m_cxVScroll, m_cyVScroll, m_cxHScroll, m_cyHScroll;
    BOOL m_bFrame = FALSE;
    BOOL m_bRegion = FALSE;  // the owner's window region hides its own scroll bars
};

// A window that owns a mixin answers with it.
class SkinHolder {
public:
    virtual SkinMixin* GetSkinMixin() = 0;
    // TRUE when the owner dialog's WM_CTLCOLOR gives this window the skin's colours.
    virtual BOOL TakesDialogColors() const { return FALSE; }

protected:
    ~SkinHolder() = default;
};

// Stretches the bitmap into the rectangle; a record without a bitmap draws nothing.
void SkinDrawBitmap(HDC dc, const SkinBitmap* bitmap, int x, int y, int cx, int cy);
