// Drawing: device contexts on bitmaps, GDI object ownership and the handle map.
#include <gtest/gtest.h>

#include "test_util.h"

namespace {

TEST(GdiTest, MemoryDcDrawsIntoItsBitmap) {
    CClientDC screen(NULL);
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(&screen));
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&screen, 40, 30));
    CBitmap* pOld = dc.SelectObject(&bitmap);
    ASSERT_NE(nullptr, pOld);
    dc.FillSolidRect(0, 0, 40, 30, RGB(255, 255, 255));
    dc.FillSolidRect(CRect(10, 10, 20, 20), RGB(255, 0, 0));
    dc.Draw3dRect(CRect(0, 0, 40, 30), RGB(0, 0, 255), RGB(0, 255, 0));
    struct Case {
        int x, y;
        COLORREF expected;
    } cases[] = {
        {15, 15, RGB(255, 0, 0)},  {9, 15, RGB(255, 255, 255)}, {20, 15, RGB(255, 255, 255)},
        {0, 5, RGB(0, 0, 255)},    {39, 5, RGB(0, 255, 0)},     {5, 29, RGB(0, 255, 0)},
        {5, 0, RGB(0, 0, 255)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, dc.GetPixel(c.x, c.y)) << c.x << "," << c.y;
    // FillSolidRect leaves the background colour as it was.
    dc.SetBkColor(RGB(1, 2, 3));
    dc.FillSolidRect(0, 0, 1, 1, RGB(9, 9, 9));
    EXPECT_EQ(RGB(1, 2, 3), dc.GetBkColor());
    dc.SelectObject(pOld);
    BITMAP bm;
    ASSERT_TRUE(bitmap.GetBitmap(&bm));
    EXPECT_EQ(40, bm.bmWidth);
}

TEST(GdiTest, ObjectsDeleteWhatTheyOwnAndNotWhatTheyWrap) {
    HBRUSH hOwned;
    {
        CBrush brush(RGB(10, 20, 30));
        hOwned = brush;
        EXPECT_EQ(OBJ_BRUSH, (int)::GetObjectType(hOwned));
        EXPECT_EQ(&brush, CGdiObject::FromHandle(hOwned));
    }
    EXPECT_EQ(0, (int)::GetObjectType(hOwned)) << "deleted with its object";

    HPEN hForeign = ::CreatePen(PS_SOLID, 1, RGB(1, 1, 1));
    CPen* pTemp = CPen::FromHandle(hForeign);
    ASSERT_NE(nullptr, pTemp);
    EXPECT_EQ(hForeign, (HPEN)*pTemp);
    CGdiObject::DeleteTempMap();
    EXPECT_EQ(OBJ_PEN, (int)::GetObjectType(hForeign)) << "a temporary never deletes its handle";

    CPen detached;
    ASSERT_TRUE(detached.Attach(hForeign));
    EXPECT_EQ(hForeign, detached.Detach());
    EXPECT_EQ(OBJ_PEN, (int)::GetObjectType(hForeign));
    ::DeleteObject(hForeign);

    // Re-creating on an object frees the previous handle.
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(90, "Arial"));
    HFONT hFirst = font;
    ASSERT_TRUE(font.CreatePointFont(120, "Arial"));
    EXPECT_EQ(0, (int)::GetObjectType(hFirst));
    LOGFONTA lf;
    ASSERT_TRUE(font.GetLogFont(&lf));
    HDC hdc = ::GetDC(NULL);
    EXPECT_EQ(-::MulDiv(12, ::GetDeviceCaps(hdc, LOGPIXELSY), 72), lf.lfHeight);
    ::ReleaseDC(NULL, hdc);
}

TEST(GdiTest, RectArithmetic) {
    CRect r(10, 20, 110, 70);
    EXPECT_EQ(100, r.Width());
    EXPECT_EQ(50, r.Height());
    EXPECT_EQ(CPoint(60, 45), r.CenterPoint());
    CRect moved = r + CPoint(5, -5);
    EXPECT_EQ(CRect(15, 15, 115, 65), moved);
    CRect inter = r & CRect(100, 60, 200, 200);
    EXPECT_EQ(CRect(100, 60, 110, 70), inter);
    CRect uni = r | CRect(0, 0, 1, 1);
    EXPECT_EQ(CRect(0, 0, 110, 70), uni);
    r.DeflateRect(1, 2, 3, 4);
    EXPECT_EQ(CRect(11, 22, 107, 66), r);
    r.NormalizeRect();
    CRect flipped(10, 10, 0, 0);
    flipped.NormalizeRect();
    EXPECT_EQ(CRect(0, 0, 10, 10), flipped);
    EXPECT_TRUE(flipped.PtInRect(CPoint(5, 5)));
    EXPECT_FALSE(flipped.PtInRect(CPoint(10, 10)));
    CPoint p(LPARAM(MAKELPARAM(-3, 7)));
    EXPECT_EQ(-3, p.x) << "points from messages are signed";
    EXPECT_EQ(7, p.y);
    EXPECT_EQ(CSize(4, 6), CPoint(5, 7) - CPoint(1, 1));
}

class CPaintingWnd : public CWnd {
public:
    int m_paints = 0;
    COLORREF m_seen = CLR_INVALID;

protected:
    afx_msg void OnPaint() {
        CPaintDC dc(this);
        ++m_paints;
        CRect rc;
        GetClientRect(&rc);
        dc.FillSolidRect(rc, RGB(0, 128, 0));
        m_seen = dc.GetPixel(1, 1);
    }
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPaintingWnd, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

TEST(GdiTest, PaintDcPaintsAndValidates) {
    CPaintingWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, NULL, NULL));
    wnd.UpdateWindow();
    wnd.Invalidate();
    wnd.UpdateWindow();
    EXPECT_GE(wnd.m_paints, 1);
    EXPECT_EQ(RGB(0, 128, 0), wnd.m_seen);
    // After painting nothing is left to paint.
    RECT update;
    EXPECT_FALSE(::GetUpdateRect(wnd.m_hWnd, &update, FALSE));
    wnd.DestroyWindow();
}

}  // namespace
