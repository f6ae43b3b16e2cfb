// The skinned dialog: frame style, caption layout and hit test, the band and
// its buttons read back by pixel, and the skin's records after reloads.
#include <gtest/gtest.h>

#include "skin_dialog.h"
#include "skin_fixture.h"
#include "skin_test_ids.h"

using skintest::Centre;
using skintest::WindowPixel;

namespace {

// Opens skinned dialogs from templates, sends them mouse and frame messages, and reads back
// rectangles, button state, system commands and pixels. The plain m_rc rectangles are in window
// coordinates and serve pixel reads and, moved to the screen, hit tests; those ending in Hit are
// in client coordinates and serve mouse messages. TestSkinDialog sets the custom button flag
// before the window exists, and the icon before the base class sets up the dialog. OwnMouseDialog
// handles mouse messages itself and passes them to the base.
class TestSkinDialog : public SkinDialog {
public:
    TestSkinDialog(UINT id, BOOL custom = FALSE) : SkinDialog(id, NULL) { m_bHasCustomButton = custom; }
    BOOL OnInitDialog() override {
        m_icon = (HICON)::LoadImageA(NULL, MAKEINTRESOURCEA(32512), IMAGE_ICON, 16, 16, LR_SHARED);
        SendMessage(WM_SETICON, ICON_SMALL, (LPARAM)m_icon);
        return SkinDialog::OnInitDialog();
    }
    HICON m_icon = NULL;
};

// A shown, active skinned dialog, destroyed at the end of the test.
class SkinDialogTest : public ::testing::Test {
protected:
    void Open(UINT id, BOOL custom = FALSE) {
        dlg.reset(new TestSkinDialog(id, custom));
        ASSERT_TRUE(dlg->Create(id, NULL));
        dlg->SetWindowPos(&CWnd::wndTopMost, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        // Windows may refuse to bring the dialog to the foreground, so the active look is asked
        // for directly and does not depend on who has the focus.
        dlg->SendMessage(WM_NCACTIVATE, TRUE, 0);
        skintest::Pump(100);
        // The frame is painted once more after the queue has been emptied, so that the pixel reads
        // start from a finished active caption.
        dlg->RedrawFrame(TRUE);
    }
    void TearDown() override {
        // The test about reloads destroys the dialog itself, so either the pointer or the window
        // may be gone already.
        if (dlg && dlg->m_hWnd)
            dlg->DestroyWindow();
        dlg.reset();
    }
    CPoint Middle(const CRect& r) const { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    COLORREF At(CPoint p) const { return WindowPixel(dlg->m_hWnd, p.x, p.y); }
    // The pixel of the band just left of the leftmost button, right of the title.
    CPoint BandPoint() const {
        // The custom button sits left of minimise and is not considered here, so this point is
        // meant for dialogs opened without it.
        const CRect& left = dlg->m_bHasMinBox ? dlg->m_rcMinimize : dlg->m_rcClose;
        return CPoint(left.left - 2, Middle(dlg->m_rcBand).y);
    }
    LPARAM ClientPoint(const CRect& hit) const {
        CPoint p = Middle(hit);
        // The caption lies above the client area, so y is negative. The casts keep its low 16
        // bits: -12 travels as 0xFFF4 and is read back as a signed short.
        return MAKELPARAM((WORD)(short)p.x, (WORD)(short)p.y);
    }
    std::unique_ptr<TestSkinDialog> dlg;
};

}  // namespace

TEST_F(SkinDialogTest, CaptionIsTheSkinsBandAndTheClientKeepsItsSize) {
    // A plain dialog from the same template gives the sizes to compare with, and it is gone before
    // the skinned one opens.
    CDialog plain(IDD_CAPTIONED);
    ASSERT_TRUE(plain.Create(IDD_CAPTIONED, NULL));
    CRect plainWindow, plainClient;
    plain.GetWindowRect(&plainWindow);
    plain.GetClientRect(&plainClient);
    plain.DestroyWindow();

    Open(IDD_CAPTIONED);
    // WS_CAPTION is made of two style bits, and the result is 0 only when both are off.
    EXPECT_EQ(0u, dlg->GetStyle() & WS_CAPTION);
    EXPECT_TRUE(dlg->m_bHasCaption);
    CRect window, client;
    dlg->GetWindowRect(&window);
    dlg->GetClientRect(&client);
    EXPECT_EQ(plainClient.Size(), client.Size());
    EXPECT_EQ(plainWindow.Width(), window.Width());
    int skinCaption = (int)skintest::Picture(88)->height;
    EXPECT_EQ(23, skinCaption);
    // The window changes by the difference between the two captions. With a system caption of 19
    // pixels, for example, it would be 23 - 19 = 4 pixels higher, and the client area would stay
    // as it was.
    EXPECT_EQ(plainWindow.Height() + skinCaption - ::GetSystemMetrics(SM_CYCAPTION), window.Height());
    // Band and line fill the caption area over the client.
    CPoint clientTop(0, 0);
    dlg->ClientToScreen(&clientTop);
    // The rectangles count from the window's corner, so the bottom of the line is also the
    // distance from there to the client area.
    EXPECT_EQ(clientTop.y - window.top, dlg->m_rcLine.bottom);
    EXPECT_EQ(skinCaption, dlg->m_rcBand.Height() + dlg->m_rcLine.Height());
}

TEST_F(SkinDialogTest, HitTestTable) {
    Open(IDD_CAPTIONED);
    CRect w;
    dlg->GetWindowRect(&w);
    CRect client;
    dlg->GetClientRect(&client);
    struct Row { const char* what; CPoint at; LRESULT hit; };
    // The buttons answer HTCLIENT although they lie in the caption. The system then sends ordinary
    // client mouse messages for them, which is how the dialog gets their presses and moves.
    const Row rows[] = {
        {"title", Middle(dlg->m_rcTitle), HTCAPTION},
        {"band right of the title", BandPoint(), HTCAPTION},
        {"under-caption line", CPoint(Middle(dlg->m_rcTitle).x, dlg->m_rcLine.top), HTCAPTION},
        {"icon", Middle(dlg->m_rcIcon), HTSYSMENU},
        {"close", Middle(dlg->m_rcClose), HTCLIENT},
        {"minimise", Middle(dlg->m_rcMinimize), HTCLIENT},
        {"left border", CPoint(1, w.Height() / 2), HTLEFT},
        {"bottom-right corner", CPoint(w.Width() - 1, w.Height() - 1), HTBOTTOMRIGHT},
        {"client", CPoint(w.Width() / 2, dlg->m_rcLine.bottom + client.Height() / 2), HTCLIENT},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // WM_NCHITTEST takes screen coordinates, so the window's position is added to each point.
        LPARAM lp = MAKELPARAM((WORD)(short)(w.left + r.at.x), (WORD)(short)(w.top + r.at.y));
        EXPECT_EQ(r.hit, dlg->SendMessage(WM_NCHITTEST, 0, lp));
    }
}

TEST_F(SkinDialogTest, BandActiveAndInactive) {
    Open(IDD_CAPTIONED);
    EXPECT_EQ(Centre(88), At(BandPoint()));
    EXPECT_EQ(Centre(95), At(Middle(dlg->m_rcClose)));
    EXPECT_EQ(Centre(92), At(Middle(dlg->m_rcMinimize)));
    // The frame is the skin's too.
    CRect w;
    dlg->GetWindowRect(&w);
    EXPECT_EQ(Centre(105), WindowPixel(dlg->m_hWnd, 2, w.Height() / 2));

    dlg->SendMessage(WM_NCACTIVATE, FALSE, 0);
    skintest::Pump();
    EXPECT_FALSE(dlg->m_bActive);
    EXPECT_EQ(Centre(89), At(BandPoint()));
    // Only the band changes its look with activation; the close button keeps its normal picture.
    EXPECT_EQ(Centre(95), At(Middle(dlg->m_rcClose)));
    dlg->SendMessage(WM_NCACTIVATE, TRUE, 0);
    skintest::Pump();
    EXPECT_EQ(Centre(88), At(BandPoint()));
}

TEST_F(SkinDialogTest, CloseButtonPressReleaseMoveOff) {
    Open(IDD_CAPTIONED);
    // This proves that the hit rectangle is in client coordinates: everything above the client
    // area has a negative y.
    ASSERT_LT(dlg->m_rcCloseHit.top, 0);
    LPARAM onClose = ClientPoint(dlg->m_rcCloseHit);
    LPARAM off = MAKELPARAM(5, 5);
    CPoint close = Middle(dlg->m_rcClose);

    dlg->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, onClose);
    EXPECT_EQ((UINT)SkinDialog::kClose, dlg->m_nPressed);
    // The capture keeps mouse messages coming after the pointer has left the button, and the moves
    // below need that.
    EXPECT_EQ(dlg->m_hWnd, ::GetCapture());
    EXPECT_EQ(Centre(96), At(close));
    dlg->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, off);
    // Moving off shows the normal picture but does not end the press, so moving back shows the
    // pressed one again.
    EXPECT_EQ(Centre(95), At(close));
    dlg->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, onClose);
    EXPECT_EQ(Centre(96), At(close));
    dlg->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, off);
    dlg->SendMessage(WM_LBUTTONUP, 0, off);
    EXPECT_EQ(0u, dlg->m_nPressed);
    EXPECT_NE(dlg->m_hWnd, ::GetCapture());
    // Released away from the button, the press is dropped and no command is waiting.
    EXPECT_EQ(0u, skintest::TakeSysCommand(dlg->m_hWnd));
    EXPECT_EQ(Centre(95), At(close));

    dlg->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, onClose);
    dlg->SendMessage(WM_LBUTTONUP, 0, onClose);
    // The command is posted and not carried out at once, so it can be taken from the queue before
    // it closes the dialog.
    EXPECT_EQ((WPARAM)SC_CLOSE, skintest::TakeSysCommand(dlg->m_hWnd));
}

TEST_F(SkinDialogTest, CloseDisabledNeitherShowsPressedNorCloses) {
    Open(IDD_CAPTIONED);
    dlg->m_bCloseDisabled = TRUE;
    LPARAM onClose = ClientPoint(dlg->m_rcCloseHit);
    dlg->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, onClose);
    // This is the normal picture 95 and not the pressed 96, even with the mouse button held down
    // on it.
    EXPECT_EQ(Centre(95), At(Middle(dlg->m_rcClose)));
    dlg->SendMessage(WM_LBUTTONUP, 0, onClose);
    EXPECT_EQ(0u, skintest::TakeSysCommand(dlg->m_hWnd));
}

TEST_F(SkinDialogTest, MinimiseAndCustomButtonsPostTheirCommands) {
    Open(IDD_CAPTIONED, TRUE);
    ASSERT_FALSE(dlg->m_rcCustom.IsRectEmpty());
    // From left to right the order is custom, minimise, close, with at least a small gap between
    // neighbours.
    EXPECT_LT(dlg->m_rcCustom.right, dlg->m_rcMinimize.left);
    EXPECT_LT(dlg->m_rcMinimize.right, dlg->m_rcClose.left);
    EXPECT_EQ(Centre(98), At(Middle(dlg->m_rcCustom)));

    LPARAM onMin = ClientPoint(dlg->m_rcMinimizeHit);
    dlg->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, onMin);
    EXPECT_EQ(Centre(93), At(Middle(dlg->m_rcMinimize)));
    dlg->SendMessage(WM_LBUTTONUP, 0, onMin);
    EXPECT_EQ((WPARAM)SC_MINIMIZE, skintest::TakeSysCommand(dlg->m_hWnd));
    // Released over it, the button is hovered until the mouse leaves.
    EXPECT_EQ((UINT)SkinDialog::kMinimize, dlg->m_nHover);
    EXPECT_EQ(Centre(94), At(Middle(dlg->m_rcMinimize)));
    dlg->SendMessage(WM_MOUSELEAVE);
    EXPECT_EQ(Centre(92), At(Middle(dlg->m_rcMinimize)));

    LPARAM onCustom = ClientPoint(dlg->m_rcCustomHit);
    dlg->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, onCustom);
    EXPECT_EQ(Centre(100), At(Middle(dlg->m_rcCustom)));
    dlg->SendMessage(WM_LBUTTONUP, 0, onCustom);
    EXPECT_EQ((WPARAM)SC_SKIN_CUSTOM, skintest::TakeSysCommand(dlg->m_hWnd));
    dlg->m_bCustomChecked = TRUE;
    // Setting the flag paints nothing, so the frame has to be redrawn before the pixel is read.
    dlg->RedrawFrame(TRUE);
    // The mouse was released over the button, so it counts as hovered. 103 is therefore checked
    // with hover, and after the mouse leaves 99 is checked without it.
    EXPECT_EQ(Centre(103), At(Middle(dlg->m_rcCustom)));
    dlg->SendMessage(WM_MOUSELEAVE);
    EXPECT_EQ(Centre(99), At(Middle(dlg->m_rcCustom)));
}

namespace {
// A window with mouse handlers of its own that call their base, as the main
// window has for dragging contacts.
class OwnMouseDialog : public TestSkinDialog {
public:
    OwnMouseDialog(UINT id) : TestSkinDialog(id, TRUE) {}
    int moves = 0, ups = 0;

protected:
    afx_msg void OnMouseMove(UINT nFlags, CPoint point) {
        ++moves;
        // The message map sends the message here instead of to the base class. Without this call
        // the caption buttons would not learn of the move and would not become hovered.
        TestSkinDialog::OnMouseMove(nFlags, point);
    }
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point) {
        ++ups;
        // The base call ends the press, releases the capture and posts the button's command.
        TestSkinDialog::OnLButtonUp(nFlags, point);
    }
    DECLARE_MESSAGE_MAP()
};

// Messages not listed here, such as WM_LBUTTONDOWN, go on to the map of the base class named as
// the second argument.
BEGIN_MESSAGE_MAP(OwnMouseDialog, TestSkinDialog)
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()
}  // namespace

TEST_F(SkinDialogTest, AWindowWithItsOwnMouseHandlersKeepsItsCaptionButtons) {
    auto own = new OwnMouseDialog(IDD_CAPTIONED);
    // The fixture's pointer owns the dialog and TearDown destroys it; the other pointer is only
    // for reading the counters. Open cannot be used, as it makes a TestSkinDialog.
    dlg.reset(own);
    ASSERT_TRUE(dlg->Create(IDD_CAPTIONED, NULL));
    dlg->SetWindowPos(&CWnd::wndTopMost, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    skintest::Pump(100);

    int moves = own->moves, ups = own->ups;  // the real mouse may pass too
    dlg->SendMessage(WM_MOUSEMOVE, 0, ClientPoint(dlg->m_rcCloseHit));
    EXPECT_EQ(moves + 1, own->moves);
    EXPECT_EQ((UINT)SkinDialog::kClose, dlg->m_nHover) << "hovered through the window's own handler";

    LPARAM onCustom = ClientPoint(dlg->m_rcCustomHit);
    dlg->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, onCustom);
    EXPECT_EQ(dlg->m_hWnd, ::GetCapture());
    dlg->SendMessage(WM_LBUTTONUP, 0, onCustom);
    EXPECT_EQ(ups + 1, own->ups);
    EXPECT_EQ(0u, dlg->m_nPressed) << "the pin is let go";
    EXPECT_NE(dlg->m_hWnd, ::GetCapture()) << "and the mouse with it";
    EXPECT_EQ((WPARAM)SC_SKIN_CUSTOM, skintest::TakeSysCommand(dlg->m_hWnd));
    dlg->SendMessage(WM_MOUSELEAVE);
}

namespace {
bool Light(COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) > 200 && GetBValue(c) > 200; }
// The sum is worked out in int, so a red value of 240 gives 280 and does not wrap round to a small
// number.
bool Blue(COLORREF c) { return GetBValue(c) > GetRValue(c) + 40; }
bool Red(COLORREF c) { return GetRValue(c) > GetGValue(c) + 60 && GetRValue(c) > GetBValue(c) + 60; }
}  // namespace

// A user tells the buttons apart by their glyphs on the face: the cross and the
// pin through the middle, the minimise bar low; close alone turns red under the mouse.
TEST_F(SkinDialogTest, ButtonsShowTheirGlyphsAndCloseTurnsRedUnderTheMouse) {
    Open(IDD_CAPTIONED, TRUE);
    struct Row {
        const char* what;
        const CRect* r;
        bool glyphInTheMiddle;
    } rows[] = {{"close", &dlg->m_rcClose, true}, {"minimise", &dlg->m_rcMinimize, false},
                {"pin", &dlg->m_rcCustom, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CPoint mid = Middle(*row.r);
        // Three pixels in from the left edge is on the button's face but still clear of the glyph.
        EXPECT_TRUE(Blue(At(CPoint(row.r->left + 3, mid.y)))) << "the face beside the glyph";
        EXPECT_EQ(row.glyphInTheMiddle, Light(At(mid)));
    }
    // The bar lies 15 pixels below the button's top. The same depth on the close button is not
    // light, so this mark tells the two apart.
    EXPECT_TRUE(Light(At(CPoint(Middle(dlg->m_rcMinimize).x, dlg->m_rcMinimize.top + 15)))) << "the bar";
    EXPECT_FALSE(Light(At(CPoint(Middle(dlg->m_rcClose).x, dlg->m_rcClose.top + 15))));

    dlg->SendMessage(WM_MOUSEMOVE, 0, ClientPoint(dlg->m_rcCloseHit));
    ASSERT_EQ((UINT)SkinDialog::kClose, dlg->m_nHover);
    EXPECT_EQ(Centre(97), At(Middle(dlg->m_rcClose)));
    // The red is read beside the cross, because the cross itself is light in the middle.
    EXPECT_TRUE(Red(At(CPoint(dlg->m_rcClose.left + 3, Middle(dlg->m_rcClose).y))));
    dlg->SendMessage(WM_MOUSEMOVE, 0, ClientPoint(dlg->m_rcMinimizeHit));
    ASSERT_EQ((UINT)SkinDialog::kMinimize, dlg->m_nHover);
    EXPECT_EQ(Centre(94), At(Middle(dlg->m_rcMinimize)));
    EXPECT_TRUE(Blue(At(CPoint(dlg->m_rcMinimize.left + 3, Middle(dlg->m_rcMinimize).y))));
    // Going straight to the next button sends no WM_MOUSELEAVE, so the move itself must end the
    // hover on close.
    EXPECT_FALSE(Red(At(CPoint(dlg->m_rcClose.left + 3, Middle(dlg->m_rcClose).y)))) << "close is left";
    dlg->SendMessage(WM_MOUSELEAVE);
}

TEST_F(SkinDialogTest, WithoutMinimiseBoxOnlyClose) {
    Open(IDD_CLOSE_ONLY);
    EXPECT_TRUE(dlg->m_rcMinimize.IsRectEmpty());
    EXPECT_FALSE(dlg->m_rcClose.IsRectEmpty());
    // Close ends flush with the band, so a missing minimise box leaves no gap at the right.
    EXPECT_EQ(dlg->m_rcBand.right, dlg->m_rcClose.right);
    // The band, not a minimise button, left of close (active or not: another
    // test's window may hold the foreground).
    EXPECT_EQ(Centre(dlg->m_bActive ? 88 : 89), At(CPoint(dlg->m_rcClose.left - 4, Middle(dlg->m_rcBand).y)));
}

TEST_F(SkinDialogTest, ReloadsLeaveTheRecordsAsTheyWere) {
    Open(IDD_CAPTIONED);
    SkinManager& m = SkinManager::Current();
    int bitmaps = m.BitmapCount(), brushes = m.BrushCount();
    int band = m.FindBitmap(88)->refCount;
    dlg->m_skin.Load();  // already loaded
    // Neither loading again nor a second InitSkin may take another reference to a picture that the
    // dialog already holds.
    dlg->InitSkin();
    EXPECT_EQ(bitmaps, m.BitmapCount());
    EXPECT_EQ(band, m.FindBitmap(88)->refCount);
    EXPECT_EQ(0, dlg->SendMessage(WM_SKIN_REFRESH));
    EXPECT_EQ(bitmaps, m.BitmapCount());
    EXPECT_EQ(brushes, m.BrushCount());
    EXPECT_EQ(band, m.FindBitmap(88)->refCount);
    skintest::Pump();
    EXPECT_EQ(Centre(88), At(BandPoint()));
    dlg->DestroyWindow();
    dlg.reset();
    // The record itself is gone, not just its count at zero: this dialog was the last user of the
    // band picture.
    EXPECT_EQ(NULL, m.FindBitmap(88));
}
