// CSplitterBar: a thin child window the user drags to move the border
// between two panes. It moves nothing itself: it posts the drag to its
// parent, which moves its panes and the bar (with CAnchorLayout, say).
#pragma once

#include <afxwin.h>

#include "skin_mixin.h"

// Posted to the parent (core/messages/window_messages.h checks the numbers).
// wParam the vertical flag, lParam 0.
#define WM_SPLITTER_BEGIN 0x843F
#define WM_SPLITTER_END 0x843E
// wParam the movement in pixels (signed), lParam the bar's window.
#define WM_SPLITTER_MOVE_H 0x8439  // a horizontal bar: up and down
#define WM_SPLITTER_MOVE_V 0x843D  // a vertical bar: left and right

class CSplitterBar : public CWnd {
public:
    CSplitterBar();
    ~CSplitterBar() override;

    // A visible child at rc; vertical: a vertical line that moves left and right.
    BOOL Create(const RECT* rc, CWnd* parent, BOOL vertical);
    // Where the bar may go, in the parent's client coordinates along its
    // direction of movement (its leading edge at low or more, its trailing
    // edge at high or less); without one, the parent's client area.
    void SetDragRange(int low, int high);

    BOOL IsDragging() const { return m_bDragging; }
    BOOL IsVertical() const { return m_bVertical; }

    SkinMixin m_skin;
    BOOL m_bDragging = FALSE;
    BOOL m_bEnabled = TRUE;
    CPoint m_ptLast;  // in the parent's client area, at the last move
    CSize m_sizeLast;
    int m_nReference = 0;
    BOOL m_bVertical = FALSE;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void BeginDrag(CPoint pt);
    void Drag(CPoint pt);
    void EndDrag();
    int ClampMove(int move) const;
    void RecordPlace();
    void Paint(HDC dc);

    BOOL m_bRange = FALSE;
    int m_nLow = 0, m_nHigh = 0;
};

// Program cursors of the bars.
enum { kSplitterCursorVertical = 483, kSplitterCursorHorizontal = 255 };
