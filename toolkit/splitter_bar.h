// CSplitterBar: a thin child window the user drags to move the border
// between two panes. It moves nothing itself: it posts the drag to its
// parent, which moves its panes and the bar (with CAnchorLayout, say).
#pragma once

#include <afxwin.h>

#include "skin_mixin.h"

// Posts WM_SPLITTER_BEGIN, _MOVE_H or _MOVE_V, and _END to the parent.
#include "toolkit_messages.h"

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
