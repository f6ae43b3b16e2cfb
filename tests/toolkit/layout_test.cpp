// The splitter bar dragged by the mouse and by posted messages (to either
// end and past it), and the anchor layout at several sizes, after a restore
// from the saved placement, and with bad input.
#include <gtest/gtest.h>

#include <tessel.h>

#include <memory>
#include <vector>

#include "anchor_layout.h"
#include "base_dialog.h"
#include "messages/window_messages.h"
#include "skin_dialog.h"
#include "skin_pictures.h"
#include "splitter_bar.h"
#include "toolkit_fixture.h"
#include "toolkit_test_ids.h"

using namespace tktest;

namespace {

// Drives splitter bars and anchor layouts in real windows and compares what was posted, where the
// controls ended up and what the screen shows. Bars report by posting to SplitParent, which
// records each message as a Posted, so the tests must pump messages before they compare. The
// layout dialogs pass WM_SIZE on to their CAnchorLayout, which moves the children before
// SetWindowPos returns; those tests can measure at once. The restore test also goes through the
// saved placement in the registry and clears it before and after.
struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Posted& o) const { return message == o.message && wParam == o.wParam && lParam == o.lParam; }
};

// Lets gtest print a readable failure. wParam is shown as a signed int because a move to the left
// or up is negative.
std::ostream& operator<<(std::ostream& os, const Posted& p) {
    return os << std::hex << "{0x" << p.message << ", " << std::dec << (int)p.wParam << ", " << p.lParam << "}";
}

// Records what its splitter bars post; moves them when asked to.
class SplitParent : public CWnd {
public:
    std::vector<Posted> got;
    // While FALSE the bar stays put and the reported distances keep growing from the grab point;
    // when TRUE the parent moves the bar as a real owner would.
    BOOL moveBars = FALSE;
    int markers = 0;  // kMarker messages seen: what was posted before them has arrived
    static const UINT kMarker = WM_APP + 5;

protected:
    // Handled messages return 0 without reaching CWnd. The bars' messages are recorded in order of
    // arrival, which the tests compare exactly.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case kMarker:
            ++markers;
            return 0;
        case WM_SPLITTER_BEGIN:
        case WM_SPLITTER_END:
            got.push_back({message, wParam, lParam});
            return 0;
        case WM_SPLITTER_MOVE_H:
        case WM_SPLITTER_MOVE_V: {
            got.push_back({message, wParam, lParam});
            if (moveBars) {
                CRect r;
                ::GetWindowRect((HWND)lParam, &r);
                // MoveWindow places a child in its parent's client coordinates, while
                // GetWindowRect gives screen ones.
                ScreenToClient(&r);
                // The distance travels as an unsigned WPARAM; the cast brings back its sign, so
                // (WPARAM)-100 is -100 again.
                int d = (int)wParam;
                // V is the move of a vertical bar, which goes sideways; H is that of a horizontal
                // bar, which goes up and down.
                r.OffsetRect(message == WM_SPLITTER_MOVE_V ? d : 0, message == WM_SPLITTER_MOVE_H ? d : 0);
                ::MoveWindow((HWND)lParam, r.left, r.top, r.Width(), r.Height(), TRUE);
            }
            return 0;
        }
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class SplitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The popup has no frame, so its client origin is screen (100, 100). It is topmost because
        // the mouse events and pixel reads work on the screen and would otherwise meet whatever
        // window covers it.
        ASSERT_TRUE(parent.CreateEx(WS_EX_TOPMOST, AfxRegisterWndClass(0), "split", WS_POPUP | WS_VISIBLE, 100, 100,
                                    300, 200, NULL, NULL));
        parent.SetForegroundWindow();
    }
    void TearDown() override {
        // TearDown also runs when SetUp failed, and then there may be no window to destroy.
        if (parent.m_hWnd)
            parent.DestroyWindow();
    }
    // Pumps until at least count messages have been recorded, or gives up at the timeout. Messages
    // beyond the count are not noticed here, only by comparing the list.
    bool WaitFor(size_t count) {
        return PumpMessagesUntil([&] { return parent.got.size() >= count; }, 5000);
    }
    SplitParent parent;
};

}  // namespace

// The bar never moves here, so distances are measured from the press at screen x 203: 208 gives 5
// and 211 gives 8, not 3. Going to 20 would be -183, but the bar's left edge is at client x 100,
// so the move is clamped to -100.
TEST_F(SplitterTest, MouseDragPostsMovesFromTheGrabPointAndEndsOutsideTheBar) {
    CSplitterBar bar;
    CRect rc(100, 0, 106, 200);
    ASSERT_TRUE(bar.Create(&rc, &parent, TRUE));
    EXPECT_TRUE(bar.IsWindowVisible());
    HWND h = bar.m_hWnd;
    // Bar at screen x 200 .. 206: taken at its x 3.
    MouseAt(POINT{203, 150}, 0);
    MouseAt(POINT{203, 150}, MOUSEEVENTF_LEFTDOWN);
    ASSERT_TRUE(WaitFor(1));
    EXPECT_TRUE(bar.IsDragging());
    // Capture is what lets the bar see the moves and the release far outside its six pixels.
    EXPECT_EQ(h, ::GetCapture());
    MouseAt(POINT{208, 150}, 0);
    ASSERT_TRUE(WaitFor(2));
    MouseAt(POINT{211, 160}, 0);  // the parent did not move the bar: the difference grows
    ASSERT_TRUE(WaitFor(3));
    MouseAt(POINT{20, 150}, 0);  // far past the left end
    ASSERT_TRUE(WaitFor(4));
    MouseAt(POINT{20, 150}, MOUSEEVENTF_LEFTUP);  // released outside the bar
    ASSERT_TRUE(WaitFor(5));
    std::vector<Posted> want = {{WM_SPLITTER_BEGIN, 1, 0},
                                {WM_SPLITTER_MOVE_V, 5, (LPARAM)h},
                                {WM_SPLITTER_MOVE_V, 8, (LPARAM)h},
                                {WM_SPLITTER_MOVE_V, (WPARAM)-100, (LPARAM)h},
                                {WM_SPLITTER_END, 1, 0}};
    EXPECT_EQ(want, parent.got);
    EXPECT_FALSE(bar.IsDragging());
    // Capture has to be given up on release, or the bar would go on taking the mouse.
    EXPECT_NE(h, ::GetCapture());
}

struct DragCase {
    const char* what;
    int toY;    // in the bar's client coordinates, pressed at y 2
    // Zero means that no move message may be posted at all.
    int wantMove;
    int wantTop;  // where the parent then put the bar
};

TEST_F(SplitterTest, DragsPastEitherEndAreClampedToTheParent) {
    // The bar follows each move, so the next toY counts from its new place. The bar is 4 high in a
    // parent of 200, so its top stays within 0 to 196. From 80, y 12 less the grab point 2 gives
    // 10 and top 90; y 900 asks for 898 but gets 106, up to 196.
    parent.moveBars = TRUE;
    CSplitterBar bar;
    CRect rc(0, 80, 300, 84);
    ASSERT_TRUE(bar.Create(&rc, &parent, FALSE));
    HWND h = bar.m_hWnd;
    const DragCase cases[] = {
        {"down 10", 12, 10, 90},
        {"far past the bottom", 900, 106, 196},
        {"further down: no move", 50, 0, 196},
        {"far past the top", -2000, -196, 0},
        {"up again: no move", -5, 0, 0},
        {"back down 30", 32, 30, 30},
    };
    ::PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 2));
    ASSERT_TRUE(WaitFor(1));
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the mouse move is sent. The send returns once the bar has handled the move,
        // so any message it posted is already in the queue.
        size_t before = parent.got.size();
        ::SendMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, (short)c.toY));
        // A marker posted after the mouse move arrives behind anything the bar posted. Once it is
        // counted, a missing move message is certain, with no need to wait for a timeout.
        int marker = parent.markers + 1;
        ::PostMessageA(parent.m_hWnd, SplitParent::kMarker, 0, 0);
        ASSERT_TRUE(PumpMessagesUntil([&] { return parent.markers >= marker; }, 5000));
        if (c.wantMove) {
            ASSERT_EQ(before + 1, parent.got.size());
            EXPECT_EQ((Posted{WM_SPLITTER_MOVE_H, (WPARAM)c.wantMove, (LPARAM)h}), parent.got.back());
        } else {
            EXPECT_EQ(before, parent.got.size()) << "nothing to move";
        }
        CRect r;
        // Read only after the marker, when the parent has already carried out the move.
        bar.GetWindowRect(&r);
        parent.ScreenToClient(&r);
        EXPECT_EQ(c.wantTop, r.top);
    }
    ::PostMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(10, 2));
    // The button-up is only queued at this point, so the end message it causes is not yet in the
    // count.
    size_t n = parent.got.size();
    ASSERT_TRUE(WaitFor(n + 1));
    // The first parameter tells the direction: 0 for this horizontal bar, 1 for the vertical one
    // in the mouse test.
    EXPECT_EQ((Posted{WM_SPLITTER_END, 0, 0}), parent.got.back());
}

namespace {
// An id without a picture gives CLR_INVALID, which no RGB value equals, so a wrong id cannot pass
// for a real colour.
COLORREF PictureColour(unsigned id) {
    for (const SkinPicture& p : kSkinPictures)
        if (p.id == id)
            return RGB(p.red, p.green, p.blue);
    return CLR_INVALID;
}
}  // namespace

// Nine points on a 300 x 6 bar: four corners, the middle of each edge, and the inside, which has
// the fill colour. Coordinates 299 and 5 are the last pixels, so a frame that is one pixel short
// fails.
TEST_F(SplitterTest, BarIsPaintedWithTheSkinsControlFrame) {
    CSplitterBar bar;
    CRect rc(0, 60, 300, 66);
    ASSERT_TRUE(bar.Create(&rc, &parent, FALSE));
    // Paints at once, so that the pixels can be read without pumping messages.
    bar.RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
    struct Case {
        int x, y;
        COLORREF want;
    } cases[] = {
        {0, 0, PictureColour(60)},    {150, 0, PictureColour(64)},  {299, 0, PictureColour(63)},
        {0, 3, PictureColour(58)},    {299, 3, PictureColour(61)},  {150, 5, PictureColour(57)},
        {0, 5, PictureColour(59)},    {299, 5, PictureColour(62)},  {150, 3, Colour(5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        CPoint p(c.x, c.y);
        bar.ClientToScreen(&p);
        EXPECT_EQ(c.want, ScreenPixel(bar.m_hWnd, p));
    }
}

// The two refused calls must leave the object usable, since the third creates the bar with it. A
// further call on a live bar is refused too.
TEST_F(SplitterTest, BarWithoutParentOrTwiceIsRefused) {
    CSplitterBar bar;
    CRect rc(0, 0, 4, 10);
    EXPECT_FALSE(bar.Create(&rc, NULL, TRUE));
    EXPECT_FALSE(bar.Create(NULL, &parent, TRUE));
    ASSERT_TRUE(bar.Create(&rc, &parent, TRUE));
    EXPECT_FALSE(bar.Create(&rc, &parent, TRUE));
    // The program's own cursor for the bar.
    HCURSOR c = (HCURSOR)::GetClassLongPtrA(bar.m_hWnd, GCLP_HCURSOR);
    EXPECT_TRUE(c != NULL);
    // Differing from the system's sizing arrow shows that the cursor came from the program's
    // resources.
    EXPECT_NE(::LoadCursorA(NULL, IDC_SIZEWE), c) << "resource 483 was found";
}

namespace {

// A resizable skinned dialog whose list grows, whose button keeps to the
// bottom-right corner and whose label keeps to the top middle.
class LayoutDialog : public SkinDialog {
public:
    LayoutDialog() : SkinDialog(IDD_LAYOUT), layout(3) {}
    // The three entries cover the three kinds of anchoring. Different corners for the two anchors
    // make the list grow, the same corner twice makes the button move without changing size, and
    // the top middle twice moves the label by half of the change in width.
    BOOL OnInitDialog() override {
        SkinDialog::OnInitDialog();
        layout.Init(m_hWnd, 0, 0);
        layout.AddById(kAnchorTopLeft, kAnchorBottomRight, IDC_LAYOUT_LIST, 0);
        layout.AddById(kAnchorBottomRight, kAnchorBottomRight, IDC_LAYOUT_OK, 0);
        layout.AddById(kAnchorTop, kAnchorTop, IDC_LAYOUT_CENTRE, 1);
        return TRUE;
    }
    CAnchorLayout layout;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // WM_SIZE can arrive while the window is still being created; until Init has given the
        // layout a parent there is nothing to lay out.
        if (message == WM_SIZE && layout.Parent())
            layout.OnSize(LOWORD(lParam), HIWORD(lParam));
        return SkinDialog::WindowProc(message, wParam, lParam);
    }
};

// The same on the application dialog base, which takes its saved size in
// its own initialisation, before the layout is built.
class LayoutBaseDialog : public CBaseDialog {
public:
    LayoutBaseDialog() : CBaseDialog(IDD_LAYOUT), layout(3) {}
    BOOL OnInitDialog() override {
        CBaseDialog::OnInitDialog();
        layout.Init(m_hWnd, m_nMinWidth, m_nMinHeight);
        // The base has already taken the saved size, but the children still stand where the
        // template put them. Their offsets must be measured against the template's client size;
        // against the enlarged one, every control would keep a gap that is too wide.
        layout.SetLayoutSize(m_nInitClientWidth, m_nInitClientHeight);
        layout.AddById(kAnchorTopLeft, kAnchorBottomRight, IDC_LAYOUT_LIST, 0);
        layout.AddById(kAnchorBottomRight, kAnchorBottomRight, IDC_LAYOUT_OK, 0);
        layout.AddById(kAnchorTop, kAnchorTop, IDC_LAYOUT_CENTRE, 1);
        // The WM_SIZE of the restored size came before Init and was skipped, so the layout is run
        // once by hand.
        layout.OnSize(-1, -1);
        return TRUE;
    }
    CAnchorLayout layout;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SIZE && layout.Parent())
            layout.OnSize(LOWORD(lParam), HIWORD(lParam));
        return CBaseDialog::WindowProc(message, wParam, lParam);
    }
};

// In the dialog's client coordinates, so the results do not depend on where the dialog is on the
// screen.
CRect ChildRect(CWnd& dlg, int id) {
    CRect r;
    ::GetWindowRect(::GetDlgItem(dlg.m_hWnd, id), &r);
    dlg.ScreenToClient(&r);
    return r;
}

// Gives the dialog a client area of cx x cy.
void SetClientSize(CWnd& dlg, int cx, int cy) {
    CRect w, c;
    dlg.GetWindowRect(&w);
    dlg.GetClientRect(&c);
    // Adds the frame, the difference between window and client size: for a window of 310 x 230
    // around a client of 300 x 200, asking for 350 x 220 sets 360 x 250. The position is left
    // alone.
    dlg.SetWindowPos(NULL, 0, 0, cx + w.Width() - c.Width(), cy + w.Height() - c.Height(),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CString PlacementName(const char* format) {
    CString s;
    s.Format(format, IDD_LAYOUT);
    return s;
}

// Removes all three placement values of this dialog, so nothing from an earlier run or an earlier
// step decides its size.
void ClearLayoutPlacement() {
    for (const char* f : {"DialogSize%X", "DialogPos%X", "DialogTop%X"})
        DeleteKey(CBaseDialog::kPlacementKey, PlacementName(f), REGROOT_PRODUCT_CU);
}

}  // namespace

// Measured from the size at creation, not from the previous case.
struct SizeCase {
    int dw, dh;  // change of the client size
};

TEST(AnchorLayout, ControlsKeepToTheirAnchorsAtEverySize) {
    LayoutDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_LAYOUT, NULL));
    dlg.SetWindowPos(&CWnd::wndTopMost, 30, 30, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    ASSERT_EQ(3, dlg.layout.Count());
    CRect client;
    dlg.GetClientRect(&client);
    CRect list0 = ChildRect(dlg, IDC_LAYOUT_LIST), ok0 = ChildRect(dlg, IDC_LAYOUT_OK),
          centre0 = ChildRect(dlg, IDC_LAYOUT_CENTRE);
    // Growing, shrinking and odd changes in a row, with a return to the start twice: rounding that
    // added up from one resize to the next would show there.
    const SizeCase cases[] = {{120, 80}, {0, 0}, {-40, -30}, {301, 7}, {33, 199}, {0, 0}};
    for (const SizeCase& c : cases) {
        int w = client.Width() + c.dw, h = client.Height() + c.dh;
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        SetClientSize(dlg, w, h);
        CRect now;
        dlg.GetClientRect(&now);
        // Stops here if the window did not take the size asked for, since every expectation below
        // is computed from it.
        ASSERT_EQ(CSize(w, h), now.Size());
        EXPECT_EQ(CRect(list0.left, list0.top, list0.right + c.dw, list0.bottom + c.dh), ChildRect(dlg, IDC_LAYOUT_LIST));
        CRect ok = ok0;
        ok.OffsetRect(c.dw, c.dh);
        EXPECT_EQ(ok, ChildRect(dlg, IDC_LAYOUT_OK));
        CRect centre = centre0;
        // The difference of the two halves, each rounded down, and not half of the change. From
        // 301 to 334 this gives 167 - 150 = 17, where 33 / 2 would give 16.
        centre.OffsetRect(w / 2 - client.Width() / 2, 0);
        EXPECT_EQ(centre, ChildRect(dlg, IDC_LAYOUT_CENTRE)) << "centred, its width kept";
    }
    dlg.DestroyWindow();
}

TEST(AnchorLayout, ShrinkingLeavesNoStalePixelsWhereAControlWas) {
    LayoutDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_LAYOUT, NULL));
    // Topmost and visible, because the test reads pixels from the screen.
    dlg.SetWindowPos(&CWnd::wndTopMost, 30, 30, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    CRect client;
    dlg.GetClientRect(&client);
    CRect list = ChildRect(dlg, IDC_LAYOUT_LIST);
    CPoint was(list.right - 4, list.top + 10);  // inside the list, left uncovered by the shrink
    dlg.ClientToScreen(&was);
    // The list drawn first, so the point is not the background before the resize.
    dlg.RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ASSERT_NE(Colour(5), ScreenPixel(dlg.m_hWnd, was)) << std::hex << ScreenPixel(dlg.m_hWnd, was);
    // The list's right edge goes 40 to the left, which leaves the point, 4 inside the old edge, on
    // bare dialog background.
    SetClientSize(dlg, client.Width() - 40, client.Height() - 30);
    // Makes sure the list did shrink; otherwise the pixel would say nothing about the uncovered
    // area.
    ASSERT_LT(ChildRect(dlg, IDC_LAYOUT_LIST).right, list.right - 30);
    // Read at once: the layout filled the uncovered area inside WM_SIZE.
    EXPECT_EQ(Colour(5), ScreenPixel(dlg.m_hWnd, was));
    dlg.DestroyWindow();
}

// One dialog is resized while open, the other opens at the same size from the registry. The
// controls must stand in the same places although the second never got a WM_SIZE that its layout
// could use.
TEST(AnchorLayout, RestoredFromSavedPlacementLaysOutAsResizedByHand) {
    const int W = 520, H = 330;  // window size
    ClearLayoutPlacement();
    CRect byHand[3];
    {
        LayoutBaseDialog dlg;
        ASSERT_TRUE(dlg.Create());
        dlg.SetWindowPos(NULL, 0, 0, W, H, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        int i = 0;
        for (int id : {IDC_LAYOUT_LIST, IDC_LAYOUT_OK, IDC_LAYOUT_CENTRE})
            byHand[i++] = ChildRect(dlg, id);
        dlg.DestroyWindow();
    }
    // Cleared again, so the size written next is the only placement the second dialog can find,
    // whatever the first one left.
    ClearLayoutPlacement();
    // Height in the high word, width in the low one: 330 and 520 give 0x014A0208.
    WriteKey(CBaseDialog::kPlacementKey, PlacementName("DialogSize%X"), (unsigned long)((H << 16) | W),
             REGROOT_PRODUCT_CU);
    {
        LayoutBaseDialog dlg;
        ASSERT_TRUE(dlg.Create());
        CRect w;
        dlg.GetWindowRect(&w);
        ASSERT_EQ(CSize(W, H), w.Size()) << "the saved size was taken";
        int i = 0;
        for (int id : {IDC_LAYOUT_LIST, IDC_LAYOUT_OK, IDC_LAYOUT_CENTRE}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(byHand[i++], ChildRect(dlg, id));
        }
        EXPECT_EQ(dlg.m_nMinWidth, dlg.layout.MinWidth());
        dlg.DestroyWindow();
    }
    ClearLayoutPlacement();
}

TEST(AnchorLayout, BadEntriesAreRefusedAndNothingIsAdded) {
    LayoutDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_LAYOUT, NULL));
    LayoutDialog other;
    ASSERT_TRUE(other.Create(IDD_LAYOUT, NULL));
    CAnchorLayout layout(4);
    EXPECT_FALSE(layout.AddById(0, 4, IDC_LAYOUT_LIST, 0)) << "before Init";
    layout.Init(dlg.m_hWnd, 0, 0);
    // A handle that was real and is no longer a window, which a mere test for NULL would let
    // through.
    HWND dead = ::CreateWindowA("STATIC", "", WS_CHILD, 0, 0, 5, 5, dlg.m_hWnd, NULL, NULL, NULL);
    ::DestroyWindow(dead);
    struct Bad {
        const char* what;
        int tl, br;
        HWND control;
    } cases[] = {
        {"no window", 0, 4, NULL},
        {"a dead window", 0, 4, dead},
        {"a control of another parent", 0, 4, ::GetDlgItem(other.m_hWnd, IDC_LAYOUT_LIST)},
        {"the parent itself", 0, 4, dlg.m_hWnd},
        {"anchor code 9", 9, 4, ::GetDlgItem(dlg.m_hWnd, IDC_LAYOUT_OK)},
        {"anchor code -1", 0, -1, ::GetDlgItem(dlg.m_hWnd, IDC_LAYOUT_OK)},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        // A value no call would give: it must still be there after a refusal, so index is written
        // only on success.
        int index = 77;
        EXPECT_FALSE(layout.Add(c.tl, c.br, c.control, 0, &index));
        EXPECT_EQ(77, index);
        EXPECT_EQ(0, layout.Count());
    }
    EXPECT_FALSE(layout.AddById(0, 4, 4242, 0)) << "an id the dialog lacks";
    EXPECT_EQ(0, layout.Count());
    EXPECT_EQ(nullptr, layout.Entry(0));
    // There is no entry 3, so there is nothing to record again.
    EXPECT_FALSE(layout.UpdateOffsets(3));
    layout.OnSize(-1, -1);  // nothing to move, nothing breaks
    other.DestroyWindow();
    dlg.DestroyWindow();
}

// A starting capacity of 300 or -2 becomes 0, while 256 is taken as it is. A full list grows by
// five: 3 becomes 8 at the fourth entry, and six entries from 0 need two steps, to 10.
TEST(AnchorLayout, CapacityAndGrowthByFive) {
    LayoutDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_LAYOUT, NULL));
    struct Case {
        int capacity, start, adds, after;
    } cases[] = {{0, 0, 1, 5}, {300, 0, 6, 10}, {256, 256, 1, 256}, {3, 3, 4, 8}, {-2, 0, 5, 5}};
    HWND ok = ::GetDlgItem(dlg.m_hWnd, IDC_LAYOUT_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        CAnchorLayout layout(c.capacity);
        EXPECT_EQ(c.start, layout.Capacity());
        layout.Init(dlg.m_hWnd, 0, 0);
        int index = -1;
        // The same button is added each time; duplicates are accepted and each gets an entry and
        // index of its own.
        for (int i = 0; i < c.adds; ++i)
            ASSERT_TRUE(layout.Add(4, 4, ok, 0, &index));
        EXPECT_EQ(c.adds - 1, index);
        EXPECT_EQ(c.adds, layout.Count());
        EXPECT_EQ(c.after, layout.Capacity());
        ASSERT_TRUE(layout.Entry(index) != NULL);
        EXPECT_EQ(ok, layout.Entry(index)->control);
    }
    dlg.DestroyWindow();
}

// Codes 0 to 7 go clockwise from the top left corner and 8 is the centre. The odd size 101 x 51
// shows that halves are rounded down, to 50 and 25. Codes outside the range give the origin.
TEST(AnchorLayout, AnchorPointsOfTheNineCodes) {
    struct Case {
        int code;
        POINT want;
    } cases[] = {{0, {0, 0}},     {1, {50, 0}},   {2, {101, 0}},  {3, {101, 25}}, {4, {101, 51}}, {5, {50, 51}},
                 {6, {0, 51}},    {7, {0, 25}},   {8, {50, 25}},  {9, {0, 0}},    {-1, {0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Starts off the origin, so an expected (0, 0) must really have been written.
        POINT p = {-7, -7};
        CAnchorLayout::GetAnchorPoint(c.code, 101, 51, &p);
        EXPECT_EQ(c.want.x, p.x);
        EXPECT_EQ(c.want.y, p.y);
    }
    CAnchorLayout::GetAnchorPoint(4, 10, 10, NULL);
}

TEST(AnchorLayout, MinimisedAndRestoredKeepsThePlaces) {
    LayoutDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_LAYOUT, NULL));
    dlg.ShowWindow(SW_SHOW);
    CRect client;
    dlg.GetClientRect(&client);
    // Resized first, so the places to be kept are not simply those of the template.
    SetClientSize(dlg, client.Width() + 50, client.Height() + 20);
    CRect before[3];
    int ids[3] = {IDC_LAYOUT_LIST, IDC_LAYOUT_OK, IDC_LAYOUT_CENTRE};
    for (int i = 0; i < 3; ++i)
        before[i] = ChildRect(dlg, ids[i]);
    // Minimising sends WM_SIZE with an empty client area, and the layout gets it like any other
    // size; the restore has to undo its effect completely.
    dlg.ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(dlg.IsIconic());
    dlg.ShowWindow(SW_RESTORE);
    ASSERT_FALSE(dlg.IsIconic());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(before[i], ChildRect(dlg, ids[i])) << ids[i];
    dlg.DestroyWindow();
}

TEST(AnchorLayout, OffsetsRecordedAgainAfterASplitterMovedAControl) {
    LayoutDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_LAYOUT, NULL));
    CRect client;
    dlg.GetClientRect(&client);
    HWND list = ::GetDlgItem(dlg.m_hWnd, IDC_LAYOUT_LIST);
    CRect r = ChildRect(dlg, IDC_LAYOUT_LIST);
    ::MoveWindow(list, r.left, r.top, r.Width() - 30, r.Height(), FALSE);  // as a splitter would
    // Entry 0 is the list, the first one added. Without this call the next resize would use the
    // old offsets and undo the splitter's 30 pixels; with it the right edge ends at -30 + 40 = 10
    // beyond the original.
    EXPECT_TRUE(dlg.layout.UpdateOffsets(0));
    SetClientSize(dlg, client.Width() + 40, client.Height());
    EXPECT_EQ(CRect(r.left, r.top, r.right - 30 + 40, r.bottom), ChildRect(dlg, IDC_LAYOUT_LIST));
    dlg.DestroyWindow();
}
