/*
 * Lays skinned scroll bar windows over a control's own scroll bars while the system goes on doing
 * the scrolling. SkinMixin creates and places the bars and cuts the native ones out of the
 * control's window region. A press on a bar is sent to the control as WM_SYSCOMMAND;
 * SkinOverlayBefore starts tracking, the system runs its modal loop, and a mouse hook keeps the
 * drawn bar in step. SkinOverlayAfter then ends tracking and, after painting, scrolling, sizing
 * and moving, brings the bars back in line with the control. The hook and the tracking bar are
 * static, so one bar tracks at a time.
 */
#include "skin_scrollbar.h"

#include <algorithm>
#include <scoped_handle.h>

#ifndef WM_MOUSELEAVE
#define WM_MOUSELEAVE 0x02A3
#endif

// Set together in BeginTracking and cleared together in EndTracking; MouseHook is a static
// callback and finds its bar through s_pTracking.
HHOOK SkinScrollBar::s_hHook = NULL;
SkinScrollBar* SkinScrollBar::s_pTracking = NULL;

namespace {
// Bitmaps by orientation: first arrow normal, pressed, hover; second arrow
// normal, pressed, hover; track; thumb start, middle, end; hovered thumb start, middle, end.
const UINT kVertical[] = {35, 36, 43, 37, 38, 39, 34, 33, 32, 31, 42, 41, 40};
const UINT kHorizontal[] = {48, 49, 55, 50, 51, 56, 47, 44, 45, 46, 52, 53, 54};

// The style is tested first because GetParent returns the owner for a popup window, and an owner
// is no frame for child coordinates.
HWND OverlayParent(HWND control) {
    return (::GetWindowLongA(control, GWL_STYLE) & WS_CHILD) ? ::GetParent(control) : NULL;
}

// A rectangle of the control's window in its parent's coordinates (the screen for a top-level control).
CRect InParent(HWND control, CRect screen) {
    HWND parent = OverlayParent(control);
    if (parent)
        ::MapWindowPoints(NULL, parent, (LPPOINT)&screen, 2);
    return screen;
}
}  // namespace

// Track 16 to 116 with range 0 to 99, page 10, position 45 and bar width 16: the thumb is 100 * 10
// / 100 = 10, the span 90 and the offset 90 * 45 / 90 = 45, so the thumb runs from 61 to 71. When
// it returns false, start and end may be left unset.
bool SkinThumbSpan(long long min, long long max, long long page, long long pos, int trackStart, int trackEnd,
                   int barWidth, int* start, int* end) {
    // 64-bit arithmetic is needed because max - min + 1 and the products below can exceed an int
    // for a control with a large range.
    long long range = max - min + 1;
    long long trackLength = (long long)trackEnd - trackStart;
    if (range <= 0 || page <= 0 || trackLength <= 0)
        return false;
    long long thumb = trackLength * page / range;
    // Half the bar width keeps the thumb large enough to grab. The cap to the track length comes
    // second, so on a very short track the track wins over the minimum.
    if (thumb < barWidth / 2)
        thumb = barWidth / 2;
    if (thumb > trackLength)
        thumb = trackLength;
    long long span = range - page;  // the highest position above the minimum
    long long at = pos - min;
    // A position outside the range is pulled to the nearer end. If the page fills the range, span
    // is 0 or less and the thumb stays at the start.
    if (at < 0 || span <= 0)
        at = 0;
    else if (at > span)
        at = span;
    long long offset = span > 0 ? (trackLength - thumb) * at / span : 0;
    *start = (int)(trackStart + offset);
    *end = (int)(trackStart + offset + thumb);
    return thumb > 0;
}

SkinScrollBar::SkinScrollBar(CWnd* control, int vertical)
    : m_skin(this, {}, FALSE), m_pControl(control), m_nVertical(vertical ? 1 : 0) {
    const UINT* ids = m_nVertical ? kVertical : kHorizontal;
    m_skin.SetIds({ids[0], ids[1], ids[2], ids[3], ids[4], ids[5], ids[6], ids[7], ids[8], ids[9], ids[10], ids[11],
                   ids[12]});
    // The bar becomes a sibling of the control, or a popup for a top-level control, because as a
    // child it would be clipped by the region cut out of the control. It starts hidden and empty;
    // Place gives it a size and Update shows it.
    HWND parent = OverlayParent(control->m_hWnd);
    DWORD style = parent ? WS_CHILD : WS_POPUP;
    CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, VtxWndClass, NULL, style, 0, 0, 0, 0, parent, NULL);
    m_skin.Load();
}

SkinScrollBar::~SkinScrollBar() {
    // A bar destroyed while it tracks takes its hook with it.
    if (s_pTracking == this)
        EndTracking();
    // EndTracking above still updates and repaints through m_hWnd, so it has to run before the
    // window is destroyed.
    m_skin.Unload();
    if (m_hWnd)
        DestroyWindow();
}

// rect is in the coordinates of the bar's parent, while the part rectangles are relative to the
// bar itself. Arrows shrink to share a short bar: with length 20 and arrow length 17, each gets 10
// and the track is empty.
void SkinScrollBar::Place(const CRect& rect, int arrowLength) {
    int length = m_nVertical ? rect.Height() : rect.Width();
    if (arrowLength > length / 2)
        arrowLength = length / 2;
    if (arrowLength < 0)
        arrowLength = 0;
    m_rcBar.SetRect(0, 0, rect.Width(), rect.Height());
    if (m_nVertical) {
        m_rcFirst.SetRect(0, 0, rect.Width(), arrowLength);
        m_rcSecond.SetRect(0, rect.Height() - arrowLength, rect.Width(), rect.Height());
        m_rcTrack.SetRect(0, arrowLength, rect.Width(), rect.Height() - arrowLength);
    } else {
        m_rcFirst.SetRect(0, 0, arrowLength, rect.Height());
        m_rcSecond.SetRect(rect.Width() - arrowLength, 0, rect.Width(), rect.Height());
        m_rcTrack.SetRect(arrowLength, 0, rect.Width() - arrowLength, rect.Height());
    }
    ::SetWindowPos(m_hWnd, HWND_TOP, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOACTIVATE);
    // The track may have changed while the scroll values have not, so the next Update must not
    // stop at its comparison.
    m_bCached = FALSE;
}

void SkinScrollBar::ComputeThumb() {
    CRect old = m_rcThumb;
    long long range = (long long)m_si.nMax - m_si.nMin + 1;
    int trackStart = Along(m_rcTrack.TopLeft()), trackEnd = Along(m_rcTrack.BottomRight());
    int trackLength = trackEnd - trackStart;
    int half = BarWidth() / 2;
    // There is nothing to scroll when the page covers the range, and no room for a thumb when the
    // track is no longer than half the bar width. nMax 0 also catches the zeroed values that
    // Update stores when GetScrollInfo fails.
    m_bDisabled = range <= 0 || m_si.nMax == 0 || (long long)m_si.nPage >= range || trackLength <= half;
    m_rcThumb.SetRectEmpty();
    if (!m_bDisabled) {
        int start = 0, end = 0;
        SCROLLBARINFO sbi = {};
        sbi.cbSize = sizeof(sbi);
        // The system's own thumb position is preferred, because its tracking loop works with that
        // thumb and the drawn one should lie over it. The function pointer may be NULL; then, or
        // when the reply has no thumb, SkinThumbSpan calculates the position.
        if (g_pfnGetScrollBarInfo &&
            g_pfnGetScrollBarInfo(m_pControl->m_hWnd, m_nVertical ? OBJID_VSCROLL : OBJID_HSCROLL, &sbi) &&
            sbi.xyThumbBottom > sbi.xyThumbTop) {
            start = sbi.xyThumbTop;
            end = sbi.xyThumbBottom;
        } else if (!SkinThumbSpan(m_si.nMin, m_si.nMax, m_si.nPage, m_si.nPos, trackStart, trackEnd, BarWidth(),
                                  &start, &end)) {
            m_bDisabled = TRUE;
        }
        if (!m_bDisabled) {
            // Always inside the track.
            if (start < trackStart)
                start = trackStart;
            if (end > trackEnd)
                end = trackEnd;
            // Clamping can leave nothing of a thumb that lay outside the track, and then the bar
            // is treated as disabled.
            if (end - start < 1) {
                m_bDisabled = TRUE;
            } else if (m_nVertical) {
                m_rcThumb.SetRect(0, start, m_rcBar.Width(), end);
            } else {
                m_rcThumb.SetRect(start, 0, end, m_rcBar.Height());
            }
        }
    }
    // Both the place the thumb left and its new place need painting, and nothing is repainted when
    // it did not move.
    if (old != m_rcThumb && m_hWnd) {
        InvalidateRect(&old, FALSE);
        InvalidateRect(&m_rcThumb, FALSE);
    }
}

void SkinScrollBar::Update() {
    if (!m_hWnd || !m_pControl || !::IsWindow(m_pControl->m_hWnd))
        return;
    DWORD style = m_pControl->GetStyle();
    BOOL show = (style & WS_VISIBLE) && (style & (m_nVertical ? WS_VSCROLL : WS_HSCROLL));
    // Both sides are 0 or 1, so ShowWindow runs only on a real change. SW_SHOWNA shows the bar
    // without activating it.
    if (show != ((GetStyle() & WS_VISIBLE) != 0))
        ::ShowWindow(m_hWnd, show ? SW_SHOWNA : SW_HIDE);
    SCROLLINFO si = {};
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    if (!::GetScrollInfo(m_pControl->m_hWnd, m_nVertical ? SB_VERT : SB_HORZ, &si))
        si.nMin = si.nMax = si.nPage = si.nPos = 0;
    // While the thumb is dragged Track places it under the mouse, and recomputing it here would
    // make it jump. EndTracking clears m_nPressed and calls Update again to catch up.
    if (m_nPressed == kThumb)
        return;
    // Painting and scrolling messages arrive often; unchanged values end here without a repaint.
    if (m_bCached && si.nMin == m_si.nMin && si.nMax == m_si.nMax && si.nPage == m_si.nPage && si.nPos == m_si.nPos)
        return;
    BOOL wasDisabled = m_bDisabled;
    m_si = si;
    m_bCached = TRUE;
    ComputeThumb();
    // ComputeThumb invalidates the thumb areas only, so a switch between enabled and disabled
    // repaints the whole bar.
    if (wasDisabled != m_bDisabled)
        Invalidate(FALSE);
}

// The bare track gives kNone, so a press there starts tracking without a pressed part. A disabled
// bar has no thumb to hit, but its arrows are still found.
int SkinScrollBar::PartAt(CPoint p) const {
    if (m_rcFirst.PtInRect(p))
        return kFirstArrow;
    if (m_rcSecond.PtInRect(p))
        return kSecondArrow;
    if (!m_bDisabled && m_rcThumb.PtInRect(p))
        return kThumb;
    return kNone;
}

void SkinScrollBar::BeginTracking(CPoint screenPoint) {
    // A bar still tracking must give up its hook first, or s_hHook would be overwritten and that
    // hook could no longer be removed.
    if (s_pTracking)
        s_pTracking->EndTracking();
    CPoint p = screenPoint;
    ScreenToClient(&p);
    m_nPressed = PartAt(p);
    m_ptPress = p;
    // The distance from the thumb's start to the mouse, kept for the whole drag: a press at 70 on
    // a thumb starting at 61 gives 9, and Track places the start 9 before the mouse.
    if (m_nPressed == kThumb)
        m_nGrip = Along(p) - Along(m_rcThumb.TopLeft());
    // During the system's modal scroll loop the mouse messages do not reach this window, so a hook
    // on the current thread watches them.
    s_hHook = ::SetWindowsHookExA(WH_MOUSE, MouseHook, NULL, ::GetCurrentThreadId());
    s_pTracking = this;
    m_bButtonDown = TRUE;
    m_bPointInside = TRUE;
    // Only the hover of an arrow is dropped. A hovered thumb keeps its state, so Paint goes on
    // using the hover bitmaps while it is dragged.
    if (m_nHover == kFirstArrow || m_nHover == kSecondArrow)
        m_nHover = kNone;
    Invalidate(FALSE);
    UpdateWindow();
}

void SkinScrollBar::EndTracking() {
    if (s_pTracking == this) {
        if (s_hHook)
            ::UnhookWindowsHookEx(s_hHook);
        s_hHook = NULL;
        s_pTracking = NULL;
    }
    // The pressed part is reset before Update, which returns early for a pressed thumb. The cache
    // is dropped too: dragging moved m_rcThumb by hand, so it can be wrong even if the scroll
    // values are the same as before.
    m_nPressed = kNone;
    m_bButtonDown = FALSE;
    m_bCached = FALSE;
    if (m_hWnd) {
        Update();
        Invalidate(FALSE);
    }
}

void SkinScrollBar::Track(UINT message, CPoint screen) {
    CPoint p = screen;
    ScreenToClient(&p);
    if (message == WM_LBUTTONUP || message == WM_NCLBUTTONUP) {
        // The hover is set from the release point before EndTracking, so the repaint there already
        // shows the right part highlighted.
        m_nHover = m_rcBar.PtInRect(p) ? PartAt(p) : kNone;
        EndTracking();
        return;
    }
    if (message != WM_MOUSEMOVE && message != WM_NCMOUSEMOVE)
        return;
    if (m_nPressed == kThumb) {
        int length = m_nVertical ? m_rcThumb.Height() : m_rcThumb.Width();
        // This moves only the picture of the thumb; the system's loop does the scrolling. With a
        // track of 16 to 116 and a thumb of 10, start is kept between 16 and 106. The lower limit
        // is applied last, so it wins if the two conflict.
        int start = Along(p) - m_nGrip;
        int trackStart = Along(m_rcTrack.TopLeft()), trackEnd = Along(m_rcTrack.BottomRight());
        if (start > trackEnd - length)
            start = trackEnd - length;
        if (start < trackStart)
            start = trackStart;
        CRect old = m_rcThumb;
        if (m_nVertical)
            m_rcThumb.SetRect(0, start, m_rcBar.Width(), start + length);
        else
            m_rcThumb.SetRect(start, 0, start + length, m_rcBar.Height());
        if (old != m_rcThumb) {
            InvalidateRect(&old, FALSE);
            InvalidateRect(&m_rcThumb, FALSE);
            UpdateWindow();
        }
    } else if (m_nPressed == kFirstArrow || m_nPressed == kSecondArrow) {
        // A held arrow looks pressed only while the mouse is over it, and is repainted only when
        // the mouse crosses its edge.
        BOOL inside = (m_nPressed == kFirstArrow ? m_rcFirst : m_rcSecond).PtInRect(p);
        if (inside != m_bPointInside) {
            m_bPointInside = inside;
            InvalidateRect(m_nPressed == kFirstArrow ? &m_rcFirst : &m_rcSecond, FALSE);
            UpdateWindow();
        }
    }
}

LRESULT CALLBACK SkinScrollBar::MouseHook(int code, WPARAM wParam, LPARAM lParam) {
    // Copied first because Track can end tracking on a button release, which clears s_hHook before
    // the message is passed on.
    HHOOK hook = s_hHook;
    if (code == HC_ACTION && s_pTracking && lParam) {
        const MOUSEHOOKSTRUCT* m = (const MOUSEHOOKSTRUCT*)lParam;
        s_pTracking->Track((UINT)wParam, m->pt);
    }
    return ::CallNextHookEx(hook, code, wParam, lParam);
}

// The bitmap indexes follow the order of the id tables: an arrow's base is normal, base + 1
// pressed and base + 2 hovered, so a pressed second arrow is index 4. Index 6 is the track, and
// the thumb's three pieces start at 7, or at 10 when hovered.
void SkinScrollBar::Paint(HDC dc) {
    const SkinControlMixin& s = m_skin;
    auto arrow = [&](int part, const CRect& r, int base) {
        int index = base;  // normal
        BOOL inside = part == m_nPressed && m_bButtonDown && m_bPointInside;
        if (inside)
            index = base + 1;
        else if (part == m_nHover && !m_bButtonDown)
            index = base + 2;
        SkinDrawBitmap(dc, s.m_pBitmaps[index], r.left, r.top, r.Width(), r.Height());
    };
    arrow(kFirstArrow, m_rcFirst, 0);
    arrow(kSecondArrow, m_rcSecond, 3);
    SkinDrawBitmap(dc, s.m_pBitmaps[6], m_rcTrack.left, m_rcTrack.top, m_rcTrack.Width(), m_rcTrack.Height());
    if (m_bDisabled || m_rcThumb.IsRectEmpty())
        return;
    int set = m_nHover == kThumb ? 10 : 7;
    SkinBitmap* start = s.m_pBitmaps[set];
    SkinBitmap* middle = s.m_pBitmaps[set + 1];
    SkinBitmap* end = s.m_pBitmaps[set + 2];
    const CRect& t = m_rcThumb;
    if (m_nVertical) {
        // Each end piece gets at most half the thumb, so they cannot overlap. A thumb 10 high with
        // end pieces of 8 gets 5 and 5, and the middle, now 0 high, is skipped by SkinDrawBitmap.
        int sh = start && start->Handle() ? std::min(start->height, t.Height() / 2) : 0;
        int eh = end && end->Handle() ? std::min(end->height, t.Height() / 2) : 0;
        SkinDrawBitmap(dc, middle, t.left, t.top + sh, t.Width(), t.Height() - sh - eh);
        SkinDrawBitmap(dc, start, t.left, t.top, t.Width(), sh);
        SkinDrawBitmap(dc, end, t.left, t.bottom - eh, t.Width(), eh);
    } else {
        int sw = start && start->Handle() ? std::min(start->width, t.Width() / 2) : 0;
        int ew = end && end->Handle() ? std::min(end->width, t.Width() / 2) : 0;
        SkinDrawBitmap(dc, middle, t.left + sw, t.top, t.Width() - sw - ew, t.Height());
        SkinDrawBitmap(dc, start, t.left, t.top, sw, t.Height());
        SkinDrawBitmap(dc, end, t.right - ew, t.top, ew, t.Height());
    }
}

LRESULT SkinScrollBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        return SkinPaintWindow(m_hWnd, [this](HDC dc) { Paint(dc); });
    // Reported as erased, because Paint draws the bar itself and a background fill before it would
    // flicker.
    case WM_ERASEBKGND:
        return TRUE;
    case WM_MOUSEACTIVATE:
        // A click on the bar must not take the activation away from the window being scrolled.
        return MA_NOACTIVATE;
    case WM_LBUTTONDOWN:
    // A quick second press arrives as a double click; it is treated as a press so that rapid
    // clicks on an arrow all count.
    case WM_LBUTTONDBLCLK:
        if (!m_bDisabled && m_pControl && ::IsWindow(m_pControl->m_hWnd)) {
            CPoint p((short)LOWORD(lParam), (short)HIWORD(lParam));
            ClientToScreen(&p);
            // Plain SC_VSCROLL does nothing: the hit code rides in the low bits.
            WPARAM cmd = m_nVertical ? (SC_VSCROLL | HTVSCROLL) : (SC_HSCROLL | HTHSCROLL);
            // The control gets the point in screen coordinates, as WM_SYSCOMMAND expects. The call
            // returns only when the system's scroll loop has finished.
            m_pControl->SendMessage(WM_SYSCOMMAND, cmd, MAKELPARAM((WORD)(short)p.x, (WORD)(short)p.y));
        }
        return 0;
    case WM_MOUSEMOVE: {
        CPoint p((short)LOWORD(lParam), (short)HIWORD(lParam));
        int part = PartAt(p);
        // The hover is left alone while any bar tracks, so passing over another bar during a drag
        // does not light it up.
        if (part != m_nHover && !s_pTracking) {
            m_nHover = part;
            // A request for WM_MOUSELEAVE is used up by one message, so the flag is cleared there
            // and the request made again on a later hover change.
            if (!m_bLeaveTracked)
                m_bLeaveTracked = SkinTrackMouseLeave(m_hWnd);
            Invalidate(FALSE);
        }
        return 0;
    }
    case WM_MOUSELEAVE:
        m_bLeaveTracked = FALSE;
        // While the control holds the capture, as in a scroll loop, the hover stays until tracking
        // ends.
        if (m_nHover && !(m_pControl && ::GetCapture() == m_pControl->m_hWnd)) {
            m_nHover = kNone;
            Invalidate(FALSE);
        }
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- mixin side

void SkinMixin::UpdateScrollBars(const RECT* windowRect, const RECT* clientRect) {
    if (m_bOverlayOff || !m_pOwner || !::IsWindow(m_pOwner->m_hWnd))
        return;
    HWND control = m_pOwner->m_hWnd;
    CRect w, c;
    if (windowRect) {
        w = *windowRect;
    } else {
        ::GetWindowRect(control, &w);
        w = InParent(control, w);
    }
    if (clientRect) {
        c = *clientRect;
    } else {
        ::GetClientRect(control, &c);
        ::MapWindowPoints(control, NULL, (LPPOINT)&c, 2);
        c = InParent(control, c);
    }
    m_rcLast.SetRect(w.left, w.top, w.Width(), w.Height());
    // A native bar is recognised by the space between window and client area: a window 200 wide
    // with a client width of 179 leaves 21, enough for a bar of 17, while thin borders alone do
    // not reach it.
    BOOL needV = w.Width() - c.Width() >= m_cxVScroll;
    BOOL needH = w.Height() - c.Height() >= m_cyHScroll;
    if (needV && !m_pVScroll)
        m_pVScroll = new SkinScrollBar(m_pOwner, 1);
    else if (!needV)
        DestroyScrollBars(1);
    if (needH && !m_pHScroll)
        m_pHScroll = new SkinScrollBar(m_pOwner, 0);
    else if (!needH)
        DestroyScrollBars(0);
    if (!m_pVScroll && !m_pHScroll) {
        // With both bars gone, the region from an earlier call is removed, or the control would
        // keep holes where they were.
        if (m_bRegion) {
            ::SetWindowRgn(control, NULL, TRUE);
            m_bRegion = FALSE;
        }
        return;
    }
    // A window region is relative to the window's top left corner, while the bar rectangles are in
    // parent coordinates; hence the offset by w before each cut.
    ScopedRegion region(::CreateRectRgn(0, 0, w.Width(), w.Height()));
    if (m_pVScroll) {
        CRect bar(c.right, c.top, c.right + m_cxVScroll, c.bottom);
        m_pVScroll->Place(bar, m_cyVScroll);
        CRect cut = bar;
        cut.OffsetRect(-w.left, -w.top);
        ScopedRegion hole(::CreateRectRgnIndirect(&cut));
        ::CombineRgn(region.Get(), region.Get(), hole.Get(), RGN_DIFF);
    }
    if (m_pHScroll) {
        CRect bar(c.left, c.bottom, c.right, c.bottom + m_cyHScroll);
        m_pHScroll->Place(bar, m_cxHScroll);
        // The hole is wider than the bar when both bars exist, so that the corner between them is
        // cut out as well. The bar itself ends at the client's right edge.
        CRect cut(c.left, c.bottom, c.right + (m_pVScroll ? m_cxVScroll : 0), c.bottom + m_cyHScroll);
        cut.OffsetRect(-w.left, -w.top);
        ScopedRegion hole(::CreateRectRgnIndirect(&cut));
        ::CombineRgn(region.Get(), region.Get(), hole.Get(), RGN_DIFF);
    }
    ::SetWindowRgn(control, region.Release(), TRUE);  // the window owns the region now
    m_bRegion = TRUE;
    ShowScrollBars(3);
}

void SkinMixin::ShowScrollBars(int which) {
    if ((which == 1 || which == 3) && m_pVScroll)
        m_pVScroll->Update();
    if ((which == 0 || which == 3) && m_pHScroll)
        m_pHScroll->Update();
}

void SkinMixin::DestroyScrollBars(int which) {
    if ((which == 1 || which == 3) && m_pVScroll) {
        delete m_pVScroll;
        m_pVScroll = NULL;
    }
    if ((which == 0 || which == 3) && m_pHScroll) {
        delete m_pHScroll;
        m_pHScroll = NULL;
    }
}

void SkinMixin::MoveScrollBars(int x, int y, int width, int height) {
    // m_rcLast holds width and height in right and bottom, not edges. If UpdateScrollBars has
    // already recorded this position during the same change, there is nothing left to do.
    if (m_rcLast.left == x && m_rcLast.top == y && m_rcLast.right == width && m_rcLast.bottom == height)
        return;
    BOOL sameSize = m_rcLast.right == width && m_rcLast.bottom == height;
    int dx = x - m_rcLast.left, dy = y - m_rcLast.top;
    m_rcLast.SetRect(x, y, width, height);
    if (!sameSize)
        return;  // a resize re-lays the bars itself
    for (SkinScrollBar* bar : {m_pVScroll, m_pHScroll}) {
        if (!bar || !bar->m_hWnd)
            continue;
        CRect r;
        bar->GetWindowRect(&r);
        HWND parent = ::GetParent(bar->m_hWnd);
        // A child bar is moved in its parent's coordinates and a popup bar in screen coordinates,
        // which GetWindowRect already gives.
        if (bar->GetStyle() & WS_CHILD)
            ::MapWindowPoints(NULL, parent, (LPPOINT)&r, 2);
        ::SetWindowPos(bar->m_hWnd, NULL, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void SkinMixin::FillScrollCorner() {
    if (!m_pVScroll || !m_pHScroll || !m_pOwner || (m_pOwner->GetStyle() & WS_CLIPCHILDREN) || !m_pBackBrush)
        return;
    HWND control = m_pOwner->m_hWnd;
    CRect w, c;
    ::GetWindowRect(control, &w);
    ::GetClientRect(control, &c);
    ::MapWindowPoints(control, NULL, (LPPOINT)&c, 2);
    // The square right of and below the client area, relative to the window because a window DC is
    // used for painting.
    CRect corner(c.right - w.left, c.bottom - w.top, c.right - w.left + m_cxVScroll, c.bottom - w.top + m_cyHScroll);
    HDC dc = ::GetWindowDC(control);
    ::FillRect(dc, &corner, m_pBackBrush->Handle());
    ::ReleaseDC(control, dc);
}

// ---------------------------------------------------------------- control side

BOOL SkinOverlayBefore(CWnd* control, SkinMixin& skin, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SYSCOMMAND && !skin.m_bOverlayOff) {
        // The low four bits carry the hit code added by the sender: 0xF077 becomes 0xF070,
        // SC_VSCROLL. Tracking has to begin before the control handles the message, because that
        // handling does not return until the scroll loop is over.
        UINT cmd = (UINT)wParam & 0xFFF0;
        CPoint p((short)LOWORD(lParam), (short)HIWORD(lParam));
        if (cmd == SC_VSCROLL && skin.m_pVScroll)
            skin.m_pVScroll->BeginTracking(p);
        else if (cmd == SC_HSCROLL && skin.m_pHScroll)
            skin.m_pHScroll->BeginTracking(p);
    }
    // The bars are not children of the control, so its destruction would not take them along.
    if (message == WM_DESTROY)
        skin.DestroyScrollBars(3);
    // FALSE in every case: the message is only observed here, and the control still has to handle
    // it.
    return FALSE;
}

void SkinOverlayAfter(CWnd* control, SkinMixin& skin, UINT message, WPARAM wParam, LPARAM lParam) {
    if (skin.m_bOverlayOff || !::IsWindow(control->m_hWnd))
        return;
    switch (message) {
    case WM_PAINT:
    case WM_HSCROLL:
    case WM_VSCROLL:
        // The control's handling may have changed its position or range; Update compares the
        // values and repaints only on a difference.
        skin.ShowScrollBars(3);
        break;
    case WM_SIZE:
        skin.UpdateScrollBars(NULL, NULL);
        break;
    case WM_NCPAINT:
        skin.FillScrollCorner();
        break;
    case WM_WINDOWPOSCHANGED: {
        CRect w;
        ::GetWindowRect(control->m_hWnd, &w);
        w = InParent(control->m_hWnd, w);
        skin.MoveScrollBars(w.left, w.top, w.Width(), w.Height());
        break;
    }
    case WM_SYSCOMMAND: {
        // The system's tracking loop is over: the bar follows the control's final position.
        UINT cmd = (UINT)wParam & 0xFFF0;
        // The hook normally ends tracking at the button release. This catches a loop that ended in
        // another way, which would otherwise leave the hook installed and the part pressed.
        if (cmd == SC_VSCROLL && skin.m_pVScroll && skin.m_pVScroll->IsTracking())
            skin.m_pVScroll->EndTracking();
        if (cmd == SC_HSCROLL && skin.m_pHScroll && skin.m_pHScroll->IsTracking())
            skin.m_pHScroll->EndTracking();
        break;
    }
    }
}
