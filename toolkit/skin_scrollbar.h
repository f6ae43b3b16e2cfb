// SkinScrollBar: a skinned window laid over one of a control's own scroll
// bars. It only shows: a press is handed to the control as the system command
// that starts the control's own tracking, and a thread mouse hook follows
// that tracking, so all scrolling stays the system's.
#pragma once

#include "skin_controls.h"

class SkinScrollBar : public CWnd {
public:
    enum { kNone = 0, kFirstArrow = 1, kThumb = 2, kSecondArrow = 3 };

    // Creates the (hidden, empty) window beside the control and loads the skin.
    SkinScrollBar(CWnd* control, int vertical);
    ~SkinScrollBar() override;

    // Places the bar at rect (in the coordinates of the control's parent, or
    // the screen for a top-level control) with arrows arrowLength long.
    void Place(const CRect& rect, int arrowLength);
    // Re-reads the control's scroll state and repaints what changed.
    void Update();
    void BeginTracking(CPoint screenPoint);
    void EndTracking();
    // The part under a point in this window's client coordinates.
    int PartAt(CPoint point) const;
    BOOL IsTracking() const { return s_pTracking == this; }

    SkinControlMixin m_skin;
    CWnd* m_pControl;
    int m_nVertical;
    BOOL m_bDisabled = TRUE;
    SCROLLINFO m_si = {};
    BOOL m_bCached = FALSE;
    CRect m_rcFirst, m_rcSecond, m_rcTrack, m_rcThumb, m_rcBar;
    int m_nPressed = kNone;
    CPoint m_ptPress;
    int m_nGrip = 0;
    int m_nHover = kNone;
    BOOL m_bButtonDown = FALSE;
    BOOL m_bPointInside = FALSE;
    BOOL m_bLeaveTracked = FALSE;

    // The hook in use and the overlay it serves (one per process).
    static HHOOK s_hHook;
    static SkinScrollBar* s_pTracking;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Paint(HDC dc);
    void Track(UINT message, CPoint screenPoint);
    void ComputeThumb();
    int Along(CPoint p) const { return m_nVertical ? p.y : p.x; }
    int BarWidth() const { return m_nVertical ? m_rcBar.Width() : m_rcBar.Height(); }
    static LRESULT CALLBACK MouseHook(int code, WPARAM wParam, LPARAM lParam);
};

// Where the thumb lies in a track from trackStart to trackEnd for a scroll
// range, page and position, when the system cannot say: false for no thumb.
// The thumb is at least half the bar's width and always inside the track.
bool SkinThumbSpan(long long min, long long max, long long page, long long pos, int trackStart, int trackEnd,
                   int barWidth, int* start, int* end);

// The overlay handling every control with overlay scroll bars shares: call
// before the default handling (TRUE when the message was taken) and after it.
BOOL SkinOverlayBefore(CWnd* control, SkinMixin& skin, UINT message, WPARAM wParam, LPARAM lParam);
void SkinOverlayAfter(CWnd* control, SkinMixin& skin, UINT message, WPARAM wParam, LPARAM lParam);
