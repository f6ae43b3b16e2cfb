/*
 * Turns mouse input on a thin bar into messages for its parent. A press stores the grab point and
 * takes the capture, each mouse move is limited by ClampMove and posted as a distance, and a
 * release or lost capture ends the drag. Distances are worked out from the place last stored by
 * RecordPlace, so the loop closes only when the parent moves the bar and WM_WINDOWPOSCHANGED
 * stores the new place.
 */
#include "splitter_bar.h"

namespace {
HCURSOR BarCursor(BOOL vertical) {
    UINT id = vertical ? kSplitterCursorVertical : kSplitterCursorHorizontal;
    HCURSOR c = (HCURSOR)::LoadImageA(SkinManager::Current().ResourceModule(), MAKEINTRESOURCEA(id), IMAGE_CURSOR, 0, 0,
                                      LR_DEFAULTSIZE | LR_SHARED);
    // A program without its cursors still shows which way the bar moves.
    return c ? c : ::LoadCursorA(NULL, vertical ? IDC_SIZEWE : IDC_SIZENS);
}
}  // namespace

CSplitterBar::CSplitterBar() : m_skin(this) { m_skin.m_bFrame = TRUE; }

// The window is destroyed here because in the base destructor messages would no longer reach this
// class's WindowProc.
CSplitterBar::~CSplitterBar() {
    m_skin.Unload();
    if (m_hWnd)
        DestroyWindow();
}

BOOL CSplitterBar::Create(const RECT* rc, CWnd* parent, BOOL vertical) {
    if (!rc || !parent || !::IsWindow(parent->m_hWnd) || m_hWnd)
        return FALSE;
    m_bVertical = vertical;
    LPCTSTR cls = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, BarCursor(vertical));
    if (!CWnd::CreateEx(0, cls, "", WS_CHILD | WS_VISIBLE, *rc, parent, 0))
        return FALSE;
    m_skin.Load();
    MoveWindow(rc);
    RecordPlace();  // creation reports no WM_WINDOWPOSCHANGED
    return TRUE;
}

void CSplitterBar::RecordPlace() {
    CRect r;
    ::GetWindowRect(m_hWnd, &r);
    ::MapWindowPoints(NULL, ::GetParent(m_hWnd), (POINT*)&r, 2);
    m_ptLast = r.TopLeft();
    m_sizeLast = r.Size();
}

void CSplitterBar::SetDragRange(int low, int high) {
    m_bRange = TRUE;
    m_nLow = low;
    m_nHigh = high;
}

// Works along one axis, with pos and size taken from the last recorded place. With a range of 0 to
// 100, a bar 4 wide at 90 and a move of 20, the far limit is 96, so the result is 6. The low limit
// is tested last and so wins when the range is narrower than the bar.
int CSplitterBar::ClampMove(int move) const {
    int pos = m_bVertical ? m_ptLast.x : m_ptLast.y;
    int size = m_bVertical ? m_sizeLast.cx : m_sizeLast.cy;
    int low = m_nLow, high = m_nHigh;
    if (!m_bRange) {
        CRect client;
        ::GetClientRect(::GetParent(m_hWnd), &client);
        low = 0;
        high = m_bVertical ? client.right : client.bottom;
    }
    if (pos + move > high - size)
        move = high - size - pos;
    if (pos + move < low)
        move = low - pos;
    return move;
}

void CSplitterBar::BeginDrag(CPoint pt) {
    // Tested only at the press: clearing m_bEnabled during a drag does not stop it.
    if (!m_bEnabled)
        return;
    m_bDragging = TRUE;
    // The grab point: the parent moves the bar with the mouse, so the point
    // stays where the bar was taken.
    m_nReference = m_bVertical ? pt.x : pt.y;
    SetCapture();
    Invalidate();
    ::PostMessageA(::GetParent(m_hWnd), WM_SPLITTER_BEGIN, m_bVertical, 0);
}

void CSplitterBar::Drag(CPoint pt) {
    int move = ClampMove((m_bVertical ? pt.x : pt.y) - m_nReference);
    if (move == 0)
        return;
    ::PostMessageA(::GetParent(m_hWnd), m_bVertical ? WM_SPLITTER_MOVE_V : WM_SPLITTER_MOVE_H, (WPARAM)move,
                   (LPARAM)m_hWnd);
}

void CSplitterBar::EndDrag() {
    if (!m_bDragging)
        return;
    // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED at once,
    // which calls EndDrag again, and that inner call must return early so that WM_SPLITTER_END is
    // posted once.
    m_bDragging = FALSE;
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    Invalidate();
    ::PostMessageA(::GetParent(m_hWnd), WM_SPLITTER_END, m_bVertical, 0);
}

void CSplitterBar::Paint(HDC dc) {
    CRect client;
    GetClientRect(&client);
    if (m_skin.m_pBackBrush)
        ::FillRect(dc, &client, m_skin.m_pBackBrush->Handle());
    SkinMixin::PaintFrameWith(dc, client, m_skin.m_pFrame);
}

LRESULT CSplitterBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The casts to short keep the sign: with the capture held, the mouse can be left of or above
    // the bar, and 0xFFFB must read as -5.
    CPoint pt((short)LOWORD(lParam), (short)HIWORD(lParam));
    switch (message) {
    case WM_LBUTTONDOWN:
        BeginDrag(pt);
        return 0;
    case WM_MOUSEMOVE:
        if (m_bDragging)
            Drag(pt);
        return 0;
    case WM_LBUTTONUP:
        EndDrag();
        return 0;
    case WM_CAPTURECHANGED:
        // Capture taken away (another window, a menu): the drag is over.
        if ((HWND)lParam != m_hWnd)
            EndDrag();
        return 0;
    case WM_WINDOWPOSCHANGED:
        RecordPlace();
        // Goes on to the default handling, which produces WM_SIZE and WM_MOVE from this message.
        break;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        return SkinPaintWindow(m_hWnd, [this](HDC dc) { Paint(dc); });
    case WM_SKIN_REFRESH:
        return m_skin.Refresh();
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
