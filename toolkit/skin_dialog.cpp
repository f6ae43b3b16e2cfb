/*
 * Replaces a dialog's system caption with a drawn one by stripping WS_CAPTION and taking over its
 * space, hit testing, painting and buttons. InitSkin records the original style before the strip;
 * the frame change then brings WM_NCCALCSIZE, where the borders are measured and Layout sets the
 * rectangles that hit testing, painting and mouse handling share. Painting works in window
 * coordinates, but button hits are kept in client coordinates with negative y, because the buttons
 * are reported as client area. Presses and hovers are tracked in m_nPressed and m_nHover, and a
 * completed click ends in a posted WM_SYSCOMMAND.
 */
#include "skin_dialog.h"
#include <scoped_handle.h>

#include "skin_controls.h"
#include "skin_menu.h"

#ifndef WM_THEMECHANGED
// Windows headers set for an older target leave this message undefined, and the message map below
// needs it.
#define WM_THEMECHANGED 0x031A
#endif
#ifndef WM_MOUSELEAVE
#define WM_MOUSELEAVE 0x02A3
#endif

namespace {
// Ids for DialogBitmap. kFrameTop begins a run of eight frame pieces, 104 to 111, which
// OnSkinNcPaint reads by adding 0 to 7, so those ids must stay consecutive.
enum {
    kFrameTop = 104,
    kBandLeft = 86, kBandLeftInactive = 87, kBandMiddle = 88, kBandMiddleInactive = 89,
    kBandRight = 90, kBandRightInactive = 91,
    kMinNormal = 92, kMinPressed = 93, kMinHover = 94,
    kCloseNormal = 95, kClosePressed = 96, kCloseHover = 97,
    kCustomNormal = 98, kCustomNormalChecked = 99, kCustomPressed = 100, kCustomPressedChecked = 101,
    kCustomHover = 102, kCustomHoverChecked = 103,
};
}

SkinDialogMixin::SkinDialogMixin(SkinDialog* dialog) : SkinMixin(dialog), m_pDialog(dialog) {}

// The bitmaps live in the dialog's array at index id - kFirstBitmap, so the range and the array
// size must change together.
void SkinDialogMixin::LoadBitmaps() {
    for (UINT id = SkinDialog::kFirstBitmap; id <= SkinDialog::kLastBitmap; ++id)
        m_pDialog->m_pBitmaps[id - SkinDialog::kFirstBitmap] = SkinManager::Current().GetBitmap(id);
}

void SkinDialogMixin::FreeBitmaps() {
    for (SkinBitmap*& b : m_pDialog->m_pBitmaps) {
        SkinManager::Current().ReleaseBitmap(b);
        // Cleared so that a second call, or a paint between unloading and loading, does not meet a
        // released bitmap.
        b = NULL;
    }
}

// The base class loads the colours common to skinned windows; the two caption colours are the
// dialog's own addition.
void SkinDialogMixin::LoadColors() {
    SkinMixin::LoadColors();
    m_pDialog->m_crCaption = SkinManager::Current().GetColor(kSkinColCaption);
    m_pDialog->m_crCaptionInactive = SkinManager::Current().GetColor(kSkinColCaptionInactive);
}

IMPLEMENT_DYNAMIC(SkinDialog, CDialog)

BEGIN_MESSAGE_MAP(SkinDialog, CDialog)
    ON_MESSAGE(WM_NCCALCSIZE, OnSkinNcCalcSize)
    ON_MESSAGE(WM_NCHITTEST, OnSkinNcHitTest)
    ON_MESSAGE(WM_NCPAINT, OnSkinNcPaint)
    ON_MESSAGE(WM_NCACTIVATE, OnSkinNcActivate)
    ON_MESSAGE(WM_SETTEXT, OnSkinSetText)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_MOUSELEAVE, OnSkinMouseLeave)
    ON_MESSAGE(WM_NCRBUTTONUP, OnSkinNcRButtonUp)
    ON_MESSAGE(WM_SKIN_REFRESH, OnSkinRefresh)
    ON_MESSAGE(WM_THEMECHANGED, OnSkinThemeChanged)
    ON_MESSAGE(WM_SETTINGCHANGE, OnSkinSettingChange)
    ON_WM_CTLCOLOR()
    ON_MESSAGE(WM_EXITMENULOOP, OnSkinExitMenuLoop)
    ON_WM_MEASUREITEM()
    ON_WM_MENUCHAR()
END_MESSAGE_MAP()

SkinDialog::SkinDialog(UINT nIDTemplate, CWnd* pParent) : CDialog(nIDTemplate, pParent), m_skin(this) {
    // The skin comes first, since ReadCaptionMetrics takes the caption height from a loaded
    // bitmap.
    m_skin.Load();
    ReadCaptionMetrics();
}

// Unloaded in the destructor body, while the dialog's bitmap array that FreeBitmaps writes to
// still exists.
SkinDialog::~SkinDialog() { m_skin.Unload(); }

BOOL SkinDialog::OnInitDialog() {
    // The base call runs the dialog's data exchange, which may subclass controls to member
    // objects. It must precede InitSkin, whose walk creates an object for an accepted control that
    // has none yet.
    CDialog::OnInitDialog();
    InitSkin();
    return TRUE;
}

// Must run before anything else removes the caption: the style bits read here are the only record
// of what the dialog was created with, and later code asks these members rather than the window.
void SkinDialog::InitSkin() {
    SkinChildWindows(this, this);
    m_dwStyle = GetStyle();
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so a nonzero test would also accept a
    // dialog with just a border.
    m_bHasCaption = (m_dwStyle & WS_CAPTION) == WS_CAPTION;
    m_bHasThickFrame = (m_dwStyle & WS_THICKFRAME) != 0;
    if (m_bHasCaption) {
        m_hSmallIcon = (HICON)SendMessage(WM_GETICON, ICON_SMALL, 0);
        m_bHasMinBox = (m_dwStyle & WS_MINIMIZEBOX) != 0;
        m_bHasMaxBox = (m_dwStyle & WS_MAXIMIZEBOX) != 0;
        m_bHasSysMenu = (m_dwStyle & WS_SYSMENU) != 0;
    }
    UpdateFrameStyle();
}

void SkinDialog::ReadCaptionMetrics() {
    m_cySysCaption = ::GetSystemMetrics(SM_CYCAPTION);
    const SkinBitmap* band = DialogBitmap(kBandMiddle);
    // Without a usable band bitmap the skinned caption is as high as the system's, which makes the
    // resize in UpdateFrameStyle zero.
    m_cySkinCaption = band && band->Handle() ? band->height : m_cySysCaption;
    m_cxSmallIcon = ::GetSystemMetrics(SM_CXSMICON);
    m_cySmallIcon = ::GetSystemMetrics(SM_CYSMICON);
}

// Removes the system caption once and resizes the window by the difference in caption heights.
// Later calls find WS_CAPTION gone and stop after reading the metrics, so the window does not grow
// again with each refresh.
void SkinDialog::UpdateFrameStyle() {
    // Set even for a dialog without a caption, so that its border is still painted by
    // OnSkinNcPaint.
    m_bSkinned = TRUE;
    ReadCaptionMetrics();
    if (!m_bHasCaption || !m_hWnd)
        return;
    DWORD style = GetStyle();
    if ((style & WS_CAPTION) != WS_CAPTION)
        return;
    BOOL visible = IsWindowVisible();
    WINDOWPLACEMENT wp = {};
    if (visible) {
        // The placement is saved before the window is shown normal, because it holds the maximized
        // or minimized state to return to. The resize below needs the normal size, and hiding
        // keeps the style change from being seen.
        GetWindowPlacement(&wp);
        ShowWindow(SW_SHOWNORMAL);
        ShowWindow(SW_HIDE);
    }
    ::SetWindowLongA(m_hWnd, GWL_STYLE, (LONG)(style & ~WS_CAPTION));
    CRect r;
    GetWindowRect(&r);
    // With a skinned caption of 25 and a system one of 19, delta is 6 and the window becomes 6
    // pixels higher, leaving the client area its height. A lower skin caption gives a negative
    // delta and shrinks the window.
    int delta = m_cySkinCaption - m_cySysCaption;
    // SWP_FRAMECHANGED forces WM_NCCALCSIZE; without it the window would keep the old frame and
    // Layout would not run.
    SetWindowPos(NULL, 0, 0, r.Width(), r.Height() + delta, SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    if (visible) {
        ShowWindow(SW_SHOWNORMAL);
        Invalidate(TRUE);
        // The saved normal size is the old one: it grows with the window.
        wp.rcNormalPosition.bottom += delta;
        SetWindowPlacement(&wp);
    }
}

// Example: a window 300 wide with borders of 4 and a caption of 25 has clientTop 29. The band is
// then (4,4)-(296,28), and the last caption row, 28 to 29, is the separating line.
void SkinDialog::Layout(const RECT& windowRect, const RECT& clientRect) {
    // Both in screen coordinates; the layout is kept relative to the window.
    int w = windowRect.right - windowRect.left;
    int clientTop = clientRect.top - windowRect.top;
    m_rcCaption.SetRect(m_nBorderLeft, m_nBorderTop, w - m_nBorderRight, clientTop);
    m_rcBand.SetRect(m_nBorderLeft, m_nBorderTop, w - m_nBorderRight, clientTop - 1);
    m_rcLine.SetRect(m_rcBand.left, m_rcBand.bottom, m_rcBand.right, m_rcBand.bottom + 1);
    int side = m_rcBand.Height();
    int right = m_rcBand.right;
    // Places buttons from right to left, each a square as high as the band with a gap of 2. An
    // absent button gets empty rectangles and takes no room, so the next one moves into its place.
    auto place = [&](CRect& button, CRect& hit, BOOL present) {
        if (!present) {
            button.SetRectEmpty();
            hit.SetRectEmpty();
            return;
        }
        // In the example the close button spans x 272 to 296, and its hit area is x 268 to 292, y
        // -29 to 0. The next button then ends at x 270. The hit area reaches the window's top
        // edge, so it is higher than the drawn button.
        button.SetRect(right - side, m_rcBand.top, right, m_rcBand.bottom);
        // Client coordinates: the button's columns from the window's top to the client area.
        hit.SetRect(button.left - m_nBorderLeft, -clientTop, button.right - m_nBorderLeft, 0);
        right = button.left - 2;
    };
    place(m_rcClose, m_rcCloseHit, m_bHasSysMenu);
    place(m_rcMinimize, m_rcMinimizeHit, m_bHasMinBox);
    place(m_rcCustom, m_rcCustomHit, m_bHasCustomButton);
    int buttonsLeft = right + 2;  // the leftmost button's left edge (the band's right without buttons)
    if (m_hSmallIcon) {
        int top = m_rcBand.top + (m_rcBand.Height() - m_cySmallIcon) / 2;
        m_rcIcon.SetRect(m_rcBand.left + 2, top, m_rcBand.left + 2 + m_cxSmallIcon, top + m_cySmallIcon);
        // The icon's hit area starts at the band's edge and uses its full height, so a click just
        // beside the icon counts too.
        m_rcIconHit.SetRect(m_rcBand.left, m_rcBand.top, m_rcIcon.right, m_rcBand.bottom);
        m_rcTitle.SetRect(m_rcIcon.right + 3, m_rcBand.top, buttonsLeft - 2, m_rcBand.bottom);
    } else {
        m_rcIcon.SetRectEmpty();
        m_rcIconHit.SetRectEmpty();
        m_rcTitle.SetRect(m_nBorderLeft + 3, m_rcBand.top, buttonsLeft - 2, m_rcBand.bottom);
    }
    m_rcDrag.SetRect(m_rcBand.left, 0, buttonsLeft, clientTop);
}

// Computes the client rectangle and, from it, the border widths and the whole caption layout. This
// is where the layout is refreshed, so a change that affects it must cause a frame change.
LRESULT SkinDialog::OnSkinNcCalcSize(WPARAM wParam, LPARAM lParam) {
    if (!wParam || !m_bHasCaption || !m_bSkinned)
        return Default();
    NCCALCSIZE_PARAMS* p = (NCCALCSIZE_PARAMS*)lParam;
    // Copied now, because Default() overwrites the proposed window rectangle with the client
    // rectangle.
    CRect window = p->rgrc[0];
    LRESULT result = Default();
    CRect& client = *(CRect*)&p->rgrc[0];
    // Without WS_CAPTION the system frame loses its border line; keep the
    // captioned frame's thickness so the client keeps its size.
    CRect framed(0, 0, 0, 0);
    ::AdjustWindowRectEx(&framed, m_dwStyle | WS_CAPTION, FALSE, GetExStyle());
    // The adjusted top includes the system caption; adding its height back leaves the border
    // alone, comparable with the captionless style below.
    framed.top += m_cySysCaption;
    CRect thin(0, 0, 0, 0);
    ::AdjustWindowRectEx(&thin, GetStyle(), FALSE, GetExStyle());
    // Edges to the left and top are negative, so smaller means thicker. With framed.left -8 and
    // thin.left -7 the client's left edge moves in by 1, and the right edge by the same rule.
    if (framed.left < thin.left) {
        client.left += thin.left - framed.left;
        client.right -= framed.right - thin.right;
    }
    if (framed.top < thin.top) {
        client.top += thin.top - framed.top;
        client.bottom -= framed.bottom - thin.bottom;
    }
    // Measured before the caption height is added, so m_nBorderTop is the border alone.
    m_nBorderLeft = client.left - window.left;
    m_nBorderRight = window.right - client.right;
    m_nBorderTop = client.top - window.top;
    m_nBorderBottom = window.bottom - client.bottom;
    client.top += m_cySkinCaption;
    // A window too low for its caption gets an empty client area instead of an inverted rectangle.
    if (client.top > client.bottom)
        client.top = client.bottom;
    Layout(window, client);
    return result;
}

// Decides only where the system found nothing, which keeps its answers for the client area and the
// sizing borders.
LRESULT SkinDialog::OnSkinNcHitTest(WPARAM, LPARAM lParam) {
    LRESULT hit = Default();
    if (!m_bHasCaption || !m_bSkinned || hit != HTNOWHERE)
        return hit;
    CRect w;
    GetWindowRect(&w);
    // The casts to short keep the sign: on a monitor left of or above the primary one, screen
    // coordinates are negative.
    CPoint pt((short)LOWORD(lParam) - w.left, (short)HIWORD(lParam) - w.top);
    // Tested before the drag area, which starts at the same left edge and also covers the icon.
    if (m_hSmallIcon && m_rcIconHit.PtInRect(pt))
        return HTSYSMENU;
    if (m_rcDrag.PtInRect(pt))
        return HTCAPTION;
    // What remains holds the buttons. Calling them client area makes their mouse input arrive as
    // ordinary client messages with negative y, which the button handlers rely on.
    return HTCLIENT;
}

const CRect* SkinDialog::ButtonRect(UINT button) const {
    return button == kClose ? &m_rcClose : button == kMinimize ? &m_rcMinimize : &m_rcCustom;
}

const CRect* SkinDialog::ButtonHit(UINT button) const {
    return button == kClose ? &m_rcCloseHit : button == kMinimize ? &m_rcMinimizeHit : &m_rcCustomHit;
}

// Takes client coordinates and returns one button bit, or 0 for none.
UINT SkinDialog::ButtonAt(CPoint pt) const {
    if (m_bHasSysMenu && m_rcCloseHit.PtInRect(pt))
        return kClose;
    if (m_bHasMinBox && m_rcMinimizeHit.PtInRect(pt))
        return kMinimize;
    if (m_bHasCustomButton && m_rcCustomHit.PtInRect(pt))
        return kCustom;
    return 0;
}

// Draws one button in window coordinates. A pressed look requires an active dialog, and for the
// close button also that it is enabled; otherwise the hover or normal bitmap is used. The custom
// button has no system counterpart, so it uses bitmaps even in the default look.
void SkinDialog::DrawButton(HDC dc, UINT button, BOOL pressed) {
    const CRect& r = *ButtonRect(button);
    if (r.IsRectEmpty())
        return;
    BOOL hover = m_nHover == button;
    if (m_skin.IsDefaultLook() && button != kCustom) {
        CRect rr = r;
        ::DrawFrameControl(dc, &rr, DFC_CAPTION,
                           (button == kClose ? DFCS_CAPTIONCLOSE : DFCS_CAPTIONMIN) | (pressed ? DFCS_PUSHED : 0));
        return;
    }
    UINT id;
    if (button == kClose)
        id = pressed && !m_bCloseDisabled && m_bActive ? kClosePressed : hover ? kCloseHover : kCloseNormal;
    else if (button == kMinimize)
        id = pressed && m_bActive ? kMinPressed : hover ? kMinHover : kMinNormal;
    else if (m_bCustomChecked)
        id = pressed && m_bActive ? kCustomPressedChecked : hover ? kCustomHoverChecked : kCustomNormalChecked;
    else
        id = pressed && m_bActive ? kCustomPressed : hover ? kCustomHover : kCustomNormal;
    SkinDrawBitmap(dc, DialogBitmap(id), r.left, r.top, r.Width(), r.Height());
}

// mask may combine several buttons. With no dc given, a window DC is taken and released here; a
// client DC would not reach the caption.
void SkinDialog::DrawCaptionButtons(UINT mask, BOOL pressed, HDC dc) {
    if (!m_hWnd || !m_bHasCaption)
        return;
    HDC use = dc ? dc : ::GetWindowDC(m_hWnd);
    for (UINT b : {(UINT)kClose, (UINT)kMinimize, (UINT)kCustom})
        if (mask & b)
            DrawButton(use, b, pressed);
    if (!dc)
        ::ReleaseDC(m_hWnd, use);
}

void SkinDialog::PaintCaption(HDC dc) {
    BOOL plain = m_skin.IsDefaultLook();
    HBRUSH back = plain || !m_skin.m_pBackBrush ? ::GetSysColorBrush(COLOR_BTNFACE) : m_skin.m_pBackBrush->Handle();
    ::FillRect(dc, &m_rcLine, back);
    UINT present = (m_bHasSysMenu ? kClose : 0) | (m_bHasMinBox ? kMinimize : 0) | (m_bHasCustomButton ? kCustom : 0);
    for (UINT b : {(UINT)kClose, (UINT)kMinimize, (UINT)kCustom}) {
        if (!(present & b))
            continue;
        // Buttons are drawn first and then cut out of the clip region, so the band painted
        // afterwards neither covers them nor makes them flicker. The cut stays in dc, which the
        // caller releases after this call.
        DrawButton(dc, b, FALSE);
        const CRect& r = *ButtonRect(b);
        ::ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
    }
    if (plain) {
        ::FillRect(dc, &m_rcBand, ::GetSysColorBrush(m_bActive ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    } else {
        SkinBitmap* left = DialogBitmap(m_bActive ? kBandLeft : kBandLeftInactive);
        SkinBitmap* mid = DialogBitmap(m_bActive ? kBandMiddle : kBandMiddleInactive);
        SkinBitmap* right = DialogBitmap(m_bActive ? kBandRight : kBandRightInactive);
        int lw = left ? left->width : 0, rw = right ? right->width : 0;
        int h = m_rcBand.Height();
        // The middle piece fills what the two ends leave: a band 292 wide with ends of 10 gives it
        // 272. A missing end counts as width 0.
        SkinDrawBitmap(dc, mid, m_rcBand.left + lw, m_rcBand.top, m_rcBand.Width() - lw - rw, h);
        SkinDrawBitmap(dc, left, m_rcBand.left, m_rcBand.top, lw, h);
        SkinDrawBitmap(dc, right, m_rcBand.right - rw, m_rcBand.top, rw, h);
    }
    if (m_hSmallIcon && m_bHasSysMenu)
        ::DrawIconEx(dc, m_rcIcon.left, m_rcIcon.top, m_hSmallIcon, m_cxSmallIcon, m_cySmallIcon, 0, NULL, DI_NORMAL);
    // Holds 64 characters and the terminator; a longer title is cut here before the ellipsis is
    // considered.
    char text[65] = "";
    ::GetWindowTextA(m_hWnd, text, sizeof(text));
    ScopedFont font(::CreateFontIndirectA(&g_ncMetrics.lfCaptionFont));
    // The stock font stands in when the caption font can't be created. The old font is selected
    // back at the end, before ScopedFont deletes the new one, as a selected font can't be deleted.
    HGDIOBJ oldFont = ::SelectObject(dc, font ? (HGDIOBJ)font.Get() : ::GetStockObject(DEFAULT_GUI_FONT));
    int oldMode = ::SetBkMode(dc, TRANSPARENT);
    COLORREF colour = plain ? ::GetSysColor(m_bActive ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT)
                            : (m_bActive ? m_crCaption : m_crCaptionInactive);
    COLORREF oldColour = ::SetTextColor(dc, colour);
    CRect title = m_rcTitle;
    ::DrawTextA(dc, text, -1, &title, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    ::SetTextColor(dc, oldColour);
    ::SetBkMode(dc, oldMode);
    ::SelectObject(dc, oldFont);
}

LRESULT SkinDialog::OnSkinNcPaint(WPARAM wParam, LPARAM) {
    if (!m_bSkinned)
        return Default();
    CRect w;
    GetWindowRect(&w);
    HDC dc = ::GetWindowDC(m_hWnd);
    if (!dc)
        return 0;
    // A wParam of 1 means the whole window, so there is no region to clip to.
    if (wParam > 1) {
        // The update region is in screen coordinates.
        ScopedRegion clip(::CreateRectRgn(0, 0, 0, 0));
        // The region belongs to the sender, so a copy is moved to window coordinates rather than
        // the original.
        if (::CombineRgn(clip.Get(), (HRGN)wParam, NULL, RGN_COPY) != ERROR) {
            ::OffsetRgn(clip.Get(), -w.left, -w.top);
            ::SelectClipRgn(dc, clip.Get());
        }
    }
    // The client area is cut out of the clip region so that the frame and band can't paint over
    // the controls.
    CRect client;
    GetClientRect(&client);
    ClientToScreen(&client);
    client.OffsetRect(-w.left, -w.top);
    ::ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
    DWORD style = GetStyle();
    CRect whole(0, 0, w.Width(), w.Height());
    if (style & (WS_THICKFRAME | WS_DLGFRAME | WS_BORDER)) {
        if (m_skin.IsDefaultLook()) {
            ::DrawEdge(dc, &whole, EDGE_RAISED, BF_RECT);
        } else {
            SkinBitmap* frame[8];
            for (int i = 0; i < 8; ++i)
                frame[i] = DialogBitmap(kFrameTop + i);
            SkinMixin::PaintFrameWith(dc, whole, frame);
        }
    }
    if (m_bHasCaption)
        PaintCaption(dc);
    ::ReleaseDC(m_hWnd, dc);
    return 0;
}

// Repaints at once by sending WM_NCPAINT with a screen region: the whole window, or just the
// caption strip. OnSkinNcPaint copies the region, and rgn deletes its own after the send returns.
void SkinDialog::RedrawFrame(BOOL whole) {
    if (!m_hWnd)
        return;
    CRect w;
    GetWindowRect(&w);
    ScopedRegion rgn(whole ? ::CreateRectRgn(w.left, w.top, w.right, w.bottom)
                           : ::CreateRectRgn(w.left + m_nBorderLeft, w.top, w.right - m_nBorderRight,
                                             w.top + m_nBorderTop + m_cySkinCaption));
    SendMessage(WM_NCPAINT, (WPARAM)rgn.Get(), 0);
}

LRESULT SkinDialog::OnSkinNcActivate(WPARAM wParam, LPARAM) {
    // The system's own handling would repaint the whole frame in its look:
    // lParam -1 keeps it from drawing.
    LRESULT result = DefWindowProc(WM_NCACTIVATE, wParam, m_bSkinned && m_bHasCaption ? (LPARAM)-1 : 0);
    // Must be set before the redraw, which picks bitmaps and colours from it.
    m_bActive = wParam != 0;
    if (m_bSkinned && m_bHasCaption)
        RedrawFrame(FALSE);
    return result;
}

LRESULT SkinDialog::OnSkinSetText(WPARAM, LPARAM) {
    // The text has to be stored first, since PaintCaption reads the title back from the window.
    LRESULT result = Default();
    if (m_bSkinned && m_bHasCaption)
        RedrawFrame(FALSE);
    return result;
}

// Through the handler members, so that a window whose own handler calls its
// base still drives the caption buttons.
static LPARAM PointParam(CPoint pt) { return MAKELPARAM((WORD)(short)pt.x, (WORD)(short)pt.y); }

// The flags are passed as 0 because the handlers ignore them, and Default() forwards the message
// as it was received, not these arguments.
void SkinDialog::OnLButtonDown(UINT, CPoint point) { OnSkinLButtonDown(0, PointParam(point)); }

void SkinDialog::OnLButtonUp(UINT, CPoint point) { OnSkinLButtonUp(0, PointParam(point)); }

void SkinDialog::OnMouseMove(UINT, CPoint point) { OnSkinMouseMove(0, PointParam(point)); }

LRESULT SkinDialog::OnSkinLButtonDown(WPARAM, LPARAM lParam) {
    CPoint pt((short)LOWORD(lParam), (short)HIWORD(lParam));
    // A y of 0 or more is the real client area, which the caption buttons never reach.
    if (pt.y >= 0 || !m_bHasCaption)
        return Default();
    UINT b = ButtonAt(pt);
    if (!b)
        return Default();
    m_nPressed = b;
    // Capture brings the later moves and the release here even when the pointer leaves the window.
    SetCapture();
    UINT hover = m_nHover;
    // Cleared before drawing, because DrawButton reads m_nHover and would otherwise show the old
    // button as hovered.
    m_nHover = 0;
    if (hover && hover != b)
        DrawCaptionButtons(hover, FALSE);
    DrawCaptionButtons(b, TRUE);
    return 0;
}

// While a button is held, it only follows the pointer: pressed over its hit area, normal outside.
// Otherwise it moves the hover look from one button to another, redrawing just the two that
// change.
LRESULT SkinDialog::OnSkinMouseMove(WPARAM, LPARAM lParam) {
    CPoint pt((short)LOWORD(lParam), (short)HIWORD(lParam));
    if (m_nPressed) {
        DrawCaptionButtons(m_nPressed, ButtonHit(m_nPressed)->PtInRect(pt));
        return 0;
    }
    // Hover needs leave tracking; without it a button would stay lit after the pointer left the
    // window.
    if (m_bHasCaption && !m_skin.IsDefaultLook() && g_pfnTrackMouseEvent) {
        UINT b = pt.y < 0 ? ButtonAt(pt) : 0;
        if (b != m_nHover) {
            UINT old = m_nHover;
            m_nHover = b;
            if (old)
                DrawCaptionButtons(old, FALSE);
            if (b) {
                // A tracking request lasts for one leave message, so it is made once and again
                // only after OnSkinMouseLeave has cleared the flag.
                if (!m_bLeaveTracked)
                    m_bLeaveTracked = SkinTrackMouseLeave(m_hWnd);
                DrawCaptionButtons(b, FALSE);
            }
        }
    }
    return Default();
}

LRESULT SkinDialog::OnSkinMouseLeave(WPARAM, LPARAM) {
    m_bLeaveTracked = FALSE;
    if (m_nHover) {
        UINT old = m_nHover;
        m_nHover = 0;
        DrawCaptionButtons(old, FALSE);
    }
    return Default();
}

LRESULT SkinDialog::OnSkinLButtonUp(WPARAM, LPARAM lParam) {
    if (!m_nPressed)
        return Default();
    CPoint pt((short)LOWORD(lParam), (short)HIWORD(lParam));
    UINT b = m_nPressed;
    // Cleared before the capture is released and the hover is recomputed, so that both see no
    // button held.
    m_nPressed = 0;
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    DrawCaptionButtons(b, FALSE);
    // Releasing outside the button cancels the click. Commands are posted rather than sent, so
    // this handler finishes before the dialog closes or minimizes.
    if (ButtonHit(b)->PtInRect(pt)) {
        if (b == kClose && !m_bCloseDisabled)
            PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        else if (b == kMinimize)
            PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        else if (b == kCustom)
            PostMessage(WM_SYSCOMMAND, SC_SKIN_CUSTOM, 0);
    }
    // Restores the hover look at the release point. The message being handled is still the button
    // release, so that is what Default() inside this call forwards.
    OnSkinMouseMove(0, lParam);
    return 0;
}

LRESULT SkinDialog::OnSkinNcRButtonUp(WPARAM wParam, LPARAM lParam) {
    // The menu appears only for the caption, and only if the system menu style is present now or
    // was at the start.
    if (wParam != HTCAPTION || !(GetStyle() & WS_SYSMENU) && !m_bHasSysMenu)
        return Default();
    HMENU menu = ::GetSystemMenu(m_hWnd, FALSE);
    if (!menu)
        return Default();
    ::EnableMenuItem(menu, SC_MOVE, MF_BYCOMMAND | MF_ENABLED);
    ::EnableMenuItem(menu, SC_RESTORE, MF_BYCOMMAND | MF_GRAYED);
    ::EnableMenuItem(menu, SC_SIZE, MF_BYCOMMAND | (m_bHasThickFrame ? MF_ENABLED : MF_GRAYED));
    ::EnableMenuItem(menu, SC_MAXIMIZE, MF_BYCOMMAND | (m_bHasMaxBox ? MF_ENABLED : MF_GRAYED));
    ::EnableMenuItem(menu, SC_MINIMIZE, MF_BYCOMMAND | (m_bHasMinBox ? MF_ENABLED : MF_GRAYED));
    // TPM_RETURNCMD returns the choice instead of sending it, so it has to be posted below; 0
    // means the menu was dismissed.
    UINT cmd = ::TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, (short)LOWORD(lParam),
                                  (short)HIWORD(lParam), m_hWnd, NULL);
    if (cmd)
        PostMessage(WM_SYSCOMMAND, cmd, 0);
    return 0;
}

// A skinned dialog always gets its menu's items back when the menu closes.
LRESULT SkinDialog::OnSkinExitMenuLoop(WPARAM, LPARAM) {
    RestoreSkinnedMenu(TRUE);
    return 0;
}

void SkinDialog::OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMIS) {
    // Control id 0 marks a menu item; one the skinned menu doesn't claim goes on to the base
    // class.
    if (nIDCtl == 0 && SkinMenuMeasureItem(lpMIS))
        return;
    CDialog::OnMeasureItem(nIDCtl, lpMIS);
}

LRESULT SkinDialog::OnMenuChar(UINT nChar, UINT nFlags, CMenu* pMenu) {
    if (IsSkinnedMenuOpen())
        return SkinMenuChar(nChar, pMenu ? pMenu->m_hMenu : NULL);
    return CDialog::OnMenuChar(nChar, nFlags, pMenu);
}

LRESULT SkinDialog::OnSkinRefresh(WPARAM, LPARAM) {
    // The bitmaps are reloaded before the metrics are read from them, and the repaint comes last
    // to use both.
    m_skin.Refresh();
    UpdateFrameStyle();
    RedrawFrame(TRUE);
    return 0;
}

LRESULT SkinDialog::OnSkinThemeChanged(WPARAM, LPARAM) {
    UpdateFrameStyle();
    return Default();
}

LRESULT SkinDialog::OnSkinSettingChange(WPARAM, LPARAM) {
    ReadCaptionMetrics();
    return Default();
}

// Supplies text colour, background colour and brush for the dialog and for controls that accept
// dialog colours. The brush stays the property of the skin mixin.
HBRUSH SkinDialog::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (m_skin.IsDefaultLook())
        return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_DLG && m_skin.m_pBackBrush)
        return m_skin.m_pBackBrush->Handle();
    // Only a permanent object can be a skinned control; a temporary wrapper for the handle carries
    // no mixin. The cast crosses from CWnd to the separate SkinHolder base, so it must be dynamic.
    CWnd* perm = pWnd ? CWnd::FromHandlePermanent(pWnd->m_hWnd) : NULL;
    SkinHolder* holder = perm ? dynamic_cast<SkinHolder*>(perm) : NULL;
    if (holder && holder->TakesDialogColors()) {
        SkinMixin* skin = holder->GetSkinMixin();
        // Both brushes are required together, so that a control doesn't switch between skinned and
        // system colours when it is enabled or disabled.
        if (skin && skin->m_pCtlBrush && skin->m_pDisabledBrush) {
            HDC dc = pDC->m_hDC;
            if (perm->IsWindowEnabled()) {
                ::SetTextColor(dc, skin->m_crText);
                ::SetBkColor(dc, skin->m_crCtlBack);
                return skin->m_pCtlBrush->Handle();
            }
            ::SetTextColor(dc, skin->m_crDisabledText);
            ::SetBkColor(dc, skin->m_crDisabledBack);
            return skin->m_pDisabledBrush->Handle();
        }
    }
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

// Only the small icon affects the caption; a big one is just passed to the window.
void SkinDialog::SetDialogIcon(HICON icon, BOOL big) {
    if (!big) {
        m_hSmallIcon = icon;
        if (m_hWnd) {
            // Having or lacking an icon moves the title, so a frame change is forced to run Layout
            // before the caption is redrawn.
            SetWindowPos(NULL, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
            RedrawFrame(FALSE);
        }
    }
    if (m_hWnd)
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, (LPARAM)icon);
}
