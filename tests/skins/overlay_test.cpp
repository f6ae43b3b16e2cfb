// Overlay scroll bars: laid over a control's own bars as they come and go,
// moved with it, the thumb placed inside the track, and a drag followed
// through the system's own tracking.
#include <gtest/gtest.h>

#include "skin_controls.h"
#include "skin_dialog.h"
#include "skin_fixture.h"
#include "skin_scrollbar.h"
#include "skin_test_ids.h"

using skintest::Centre;

namespace {

// Gives each test its own dialog, on top and in the foreground, with an initially empty list box.
// The tests change the list through ordinary control calls and then read the overlay bars from
// list->m_skin. The list pointer is borrowed and is valid only while the dialog's window exists.
class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::LoadLibraryA("riched20.dll");
        dlg.reset(new SkinDialog(IDD_EVERY_CONTROL, NULL));
        ASSERT_TRUE(dlg->Create(IDD_EVERY_CONTROL, NULL));
        dlg->SetWindowPos(&CWnd::wndTopMost, 20, 20, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        dlg->SetForegroundWindow();
        skintest::Pump(100);
        // The cast succeeds only if the dialog has attached a SkinListBox to the control, so it
        // also proves that the skinning took place.
        list = dynamic_cast<SkinListBox*>(CWnd::FromHandlePermanent(::GetDlgItem(dlg->m_hWnd, IDC_LISTBOX)));
        ASSERT_TRUE(list != NULL);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there may be no dialog or no window. The
        // window is destroyed while its C++ object still exists to receive the closing messages.
        if (dlg && dlg->m_hWnd)
            dlg->DestroyWindow();
        dlg.reset();
    }
    // Adds n items and pumps briefly, so that pending messages are handled before a test looks at
    // the bars.
    void Fill(int n) {
        for (int i = 0; i < n; ++i) {
            char text[32];
            wsprintfA(text, "Item %d", i);
            list->AddString(text);
        }
        skintest::Pump(30);
    }
    // GetWindowRgn copies into a region that must already exist and returns ERROR when the window
    // has none. The copy belongs to the caller, so it is deleted here.
    static bool HasRegion(HWND w) {
        HRGN r = ::CreateRectRgn(0, 0, 0, 0);
        int type = ::GetWindowRgn(w, r);
        ::DeleteObject(r);
        return type != ERROR;
    }
    CRect ScreenClient(HWND w) {
        // The rectangle is mapped as two points, top left and bottom right; a NULL target window
        // means screen coordinates.
        CRect c;
        ::GetClientRect(w, &c);
        ::MapWindowPoints(w, NULL, (LPPOINT)&c, 2);
        return c;
    }
    std::unique_ptr<SkinDialog> dlg;
    SkinListBox* list = NULL;
};

}  // namespace

TEST_F(OverlayTest, GrowingListGetsABarAndShrinkingRemovesIt) {
    EXPECT_EQ(NULL, list->m_skin.m_pVScroll);
    EXPECT_FALSE(HasRegion(list->m_hWnd));
    Fill(40);
    SkinScrollBar* bar = list->m_skin.m_pVScroll;
    ASSERT_TRUE(bar != NULL);
    EXPECT_EQ(NULL, list->m_skin.m_pHScroll);
    EXPECT_TRUE(HasRegion(list->m_hWnd));
    EXPECT_TRUE(bar->IsWindowVisible());
    CRect r, c = ScreenClient(list->m_hWnd);
    bar->GetWindowRect(&r);
    // The client area leaves out the system's scroll bar, so its right edge is where that bar
    // begins and where the overlay has to begin too.
    EXPECT_EQ(c.right, r.left);
    EXPECT_EQ(c.right + ::GetSystemMetrics(SM_CXVSCROLL), r.right);
    EXPECT_EQ(c.top, r.top);
    EXPECT_EQ(c.bottom, r.bottom);
    // The overlay shows the skin's arrows where the system's bar would be.
    skintest::Pump(50);
    // Read through the bar's own window DC: another test's window may cover the screen.
    EXPECT_EQ(Centre(35), skintest::WindowPixel(bar->m_hWnd, r.Width() / 2, bar->m_rcFirst.Height() / 2));
    EXPECT_FALSE(bar->m_bDisabled);
    EXPECT_FALSE(bar->m_rcThumb.IsRectEmpty());

    // Items go one at a time from the end, and the loop stops as soon as the bar is gone. Items
    // left over then show that the bar went because the rest fitted, not because the list was
    // emptied. The bar pointer must not be used from here on.
    while (list->GetCount() > 0 && list->m_skin.m_pVScroll)
        list->DeleteString(list->GetCount() - 1);
    EXPECT_GT(list->GetCount(), 0);
    EXPECT_EQ(NULL, list->m_skin.m_pVScroll);
    EXPECT_FALSE(HasRegion(list->m_hWnd));
}

// The arrows shrink to share a bar that is too short: 20 pixels give 10 each. That leaves no
// track, so the thumb is empty and the bar counts as disabled.
TEST_F(OverlayTest, TwentyPixelControlHasTenPixelArrowsAndNoThumb) {
    Fill(40);
    CRect w;
    list->GetWindowRect(&w);
    CRect c;
    list->GetClientRect(&c);
    // SetWindowPos takes the outer height, so the frame's share is added to get a client height of
    // exactly 20. The ASSERT below catches a list box that rounded its height to whole items.
    int frame = w.Height() - c.Height();
    list->SetWindowPos(NULL, 0, 0, w.Width(), 20 + frame, SWP_NOMOVE | SWP_NOZORDER);
    skintest::Pump(30);
    list->GetClientRect(&c);
    ASSERT_EQ(20, c.Height());
    SkinScrollBar* bar = list->m_skin.m_pVScroll;
    ASSERT_TRUE(bar != NULL);
    EXPECT_EQ(10, bar->m_rcFirst.Height());
    EXPECT_EQ(10, bar->m_rcSecond.Height());
    EXPECT_TRUE(bar->m_bDisabled);
    EXPECT_TRUE(bar->m_rcThumb.IsRectEmpty());
}

TEST_F(OverlayTest, MoveWithoutResizeCarriesTheBar) {
    Fill(40);
    SkinScrollBar* bar = list->m_skin.m_pVScroll;
    ASSERT_TRUE(bar != NULL);
    CRect before, after;
    bar->GetWindowRect(&before);
    CRect w;
    list->GetWindowRect(&w);
    // A child window is positioned in its parent's client coordinates, while GetWindowRect gives
    // screen ones.
    dlg->ScreenToClient(&w);
    list->SetWindowPos(NULL, w.left + 30, w.top + 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    skintest::Pump(30);
    EXPECT_EQ(bar, list->m_skin.m_pVScroll);  // the same bar, moved
    bar->GetWindowRect(&after);
    EXPECT_EQ(before.left + 30, after.left);
    EXPECT_EQ(before.top + 10, after.top);
    EXPECT_EQ(before.Size(), after.Size());
    EXPECT_EQ(ScreenClient(list->m_hWnd).right, after.left);
}

namespace {
// Both points are in screen pixels. The plan lives on the test's stack and is read by the helper
// thread, so the test must wait for that thread before returning.
struct DragPlan {
    POINT from, to;
};

// Plays the mouse from a second thread, because the press sends the test's thread into a tracking
// loop that ends only when the button is released. The pauses give that thread time to handle each
// step.
DWORD WINAPI DragThread(LPVOID p) {
    const DragPlan* plan = (const DragPlan*)p;
    int sx = ::GetSystemMetrics(SM_CXSCREEN) - 1, sy = ::GetSystemMetrics(SM_CYSCREEN) - 1;
    auto input = [&](POINT pt, DWORD flags) {
        INPUT in = {};
        in.type = INPUT_MOUSE;
        // Absolute mouse input runs from 0 to 65535 across the screen. On a screen 1024 pixels
        // wide sx is 1023, so pixel 1023 maps to 65535 and pixel 512 to 32799. The product fits in
        // 32 bits up to x = 32768.
        in.mi.dx = pt.x * 65535 / sx;
        in.mi.dy = pt.y * 65535 / sy;
        in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
        ::SendInput(1, &in, sizeof(in));
        ::Sleep(40);
    };
    input(plan->from, 0);
    input(plan->from, MOUSEEVENTF_LEFTDOWN);
    for (int i = 1; i <= 10; ++i) {
        // Multiplying before dividing makes the tenth step land exactly on the target: over 45
        // pixels the first step moves 4 and the last 45.
        POINT pt = {plan->from.x, plan->from.y + (plan->to.y - plan->from.y) * i / 10};
        input(pt, 0);
    }
    input(plan->to, MOUSEEVENTF_LEFTUP);
    ::Sleep(100);
    return 0;
}
}  // namespace

TEST_F(OverlayTest, ThumbDragScrollsTheListThroughTheSystemsTracking) {
    Fill(100);
    SkinScrollBar* bar = list->m_skin.m_pVScroll;
    ASSERT_TRUE(bar != NULL);
    ASSERT_FALSE(bar->m_rcThumb.IsRectEmpty());
    EXPECT_EQ(0, list->GetTopIndex());
    CRect thumb = bar->m_rcThumb;
    // Kept in the bar's own coordinates, before thumb is converted to screen ones, because it is
    // later compared with m_rcThumb.
    int thumbTop = thumb.top;
    bar->ClientToScreen(&thumb);
    CRect track = bar->m_rcTrack;
    bar->ClientToScreen(&track);
    // The drag goes straight down from the thumb's centre to the middle of the track; x stays the
    // same, so the pointer never leaves the bar sideways.
    DragPlan plan = {{thumb.left + thumb.Width() / 2, thumb.top + thumb.Height() / 2},
                     {thumb.left + thumb.Width() / 2, track.top + track.Height() / 2}};
    HANDLE t = ::CreateThread(NULL, 0, DragThread, &plan, 0, NULL);
    ASSERT_TRUE(t);
    // The press starts the system's tracking loop on this thread; messages
    // keep being dispatched inside it until the helper lets go.
    DWORD start = ::GetTickCount();
    while (::MsgWaitForMultipleObjects(1, &t, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0 &&
           ::GetTickCount() - start < 20000)
        skintest::Pump(0);
    // Once the thread has ended, nothing else reads plan and all the mouse input has been sent.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(t, 5000));
    ::CloseHandle(t);
    skintest::Pump(50);
    EXPECT_GT(list->GetTopIndex(), 20);
    EXPECT_GT(bar->m_rcThumb.top, thumbTop);
    // The hook and the tracking pointer are static, shared by all bars, so a finished drag has to
    // clear them as well as the bar's own pressed state.
    EXPECT_EQ(SkinScrollBar::kNone, bar->m_nPressed);
    EXPECT_EQ(NULL, SkinScrollBar::s_hHook);
    EXPECT_EQ(NULL, SkinScrollBar::s_pTracking);
    // The thumb stands where the control's position puts it.
    SCROLLINFO si = {sizeof(si), SIF_ALL};
    ::GetScrollInfo(list->m_hWnd, SB_VERT, &si);
    EXPECT_EQ(si.nPos, bar->m_si.nPos);
}

TEST_F(OverlayTest, BarDestroyedWhileTrackingUnhooks) {
    Fill(40);
    SkinScrollBar* bar = list->m_skin.m_pVScroll;
    ASSERT_TRUE(bar != NULL);
    CRect thumb = bar->m_rcThumb;
    bar->ClientToScreen(&thumb);
    // Tracking is started directly, without a mouse press. The call takes a screen point and
    // returns with the hook still installed, which lets the test destroy the bar in the middle of
    // a drag.
    bar->BeginTracking(thumb.CenterPoint());
    EXPECT_EQ(SkinScrollBar::kThumb, bar->m_nPressed);
    EXPECT_TRUE(SkinScrollBar::s_hHook != NULL);
    EXPECT_EQ(bar, SkinScrollBar::s_pTracking);
    // The bar pointer is dead after this call; the checks below read only static members.
    list->m_skin.DestroyScrollBars(1);
    EXPECT_EQ(NULL, SkinScrollBar::s_hHook);
    EXPECT_EQ(NULL, SkinScrollBar::s_pTracking);
    // Mouse messages after that reach no freed bar.
    ::SetCursorPos(thumb.left, thumb.top + 5);
    skintest::Pump(30);
}

TEST_F(OverlayTest, ComboDropListGetsItsBarOnFirstShow) {
    SkinComboBox* combo = dynamic_cast<SkinComboBox*>(CWnd::FromHandlePermanent(::GetDlgItem(dlg->m_hWnd, IDC_COMBO)));
    ASSERT_TRUE(combo != NULL);
    for (int i = 0; i < 40; ++i)
        combo->AddString("Entry");
    COMBOBOXINFO cbi = {sizeof(cbi)};
    ASSERT_TRUE(::GetComboBoxInfo(combo->m_hWnd, &cbi));
    // The drop list isn't a child of the combo, so its handle comes from GetComboBoxInfo. Before
    // the first show, no C++ object is attached to it.
    EXPECT_EQ(NULL, CWnd::FromHandlePermanent(cbi.hwndList));
    combo->ShowDropDown(TRUE);
    skintest::Pump(100);
    SkinListBox* drop = dynamic_cast<SkinListBox*>(CWnd::FromHandlePermanent(cbi.hwndList));
    ASSERT_TRUE(drop != NULL);
    EXPECT_TRUE(drop->m_bDropList);
    ASSERT_TRUE(drop->m_skin.m_pVScroll != NULL);
    EXPECT_TRUE(drop->m_skin.m_pVScroll->IsWindowVisible());
    CRect r, c = ScreenClient(cbi.hwndList);
    drop->m_skin.m_pVScroll->GetWindowRect(&r);
    EXPECT_EQ(c.right, r.left);
    combo->ShowDropDown(FALSE);
    skintest::Pump(50);
    // After closing, the bar may be either hidden or gone, and both pass.
    EXPECT_FALSE(drop->m_skin.m_pVScroll && drop->m_skin.m_pVScroll->IsWindowVisible());
}

TEST(SkinThumb, AlwaysInsideTheTrack) {
    // With range 0 to 99 and page 10, the thumb is 100 * 10 / 100 = 10 pixels. The last position
    // is 99 - 10 + 1 = 90, so position 45 is half of the 90 free pixels: 17 + 45 = 62. A page of 1
    // in 1000 would give 0 pixels and is raised to 17 / 2 = 8. The fields are 64-bit because the
    // whole int range holds 4294967296 positions.
    struct Row { long long min, max, page, pos; bool thumb; int start, end; };
    // A track from 17 to 117 (100 px) on a 17 px wide bar.
    const Row rows[] = {
        {0, 99, 10, 0, true, 17, 27},
        {0, 99, 10, 90, true, 107, 117},
        {0, 99, 10, 45, true, 62, 72},
        {0, 99, 10, 500, true, 107, 117},      // past the end: clamped
        {0, 99, 10, -5, true, 17, 27},         // before the start: clamped
        {0, 999, 1, 0, true, 17, 25},          // at least half the bar's width
        {0, 99, 200, 0, true, 17, 117},        // page over the range: the whole track
        {0, -1, 0, 0, false, 0, 0},            // max = min - 1 with page 0
        {5, 4, 10, 5, false, 0, 0},            // max < min
        {0, 99, 0, 10, false, 0, 0},           // no page
        {-2147483647LL - 1, 2147483647LL, 1, 2147483647LL, true, 109, 117},  // the whole int range
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.min << " " << r.max << " " << r.page << " " << r.pos);
        int start = -1, end = -1;
        bool thumb = SkinThumbSpan(r.min, r.max, r.page, r.pos, 17, 117, 17, &start, &end);
        EXPECT_EQ(r.thumb, thumb);
        // When there is no thumb, the two outputs are left unchecked.
        if (thumb) {
            EXPECT_EQ(r.start, start);
            EXPECT_EQ(r.end, end);
            EXPECT_GE(start, 17);
            EXPECT_LE(end, 117);
        }
    }
}

TEST_F(OverlayTest, WithoutGetScrollBarInfoTheThumbComesFromTheScrollInfo) {
    PFN_GetScrollBarInfo saved = g_pfnGetScrollBarInfo;
    Fill(100);
    SkinScrollBar* bar = list->m_skin.m_pVScroll;
    ASSERT_TRUE(bar != NULL);
    CRect system = bar->m_rcThumb;
    // Cleared only after the ASSERT above, and restored before the comparisons, so a failure can't
    // leave it NULL for later tests.
    g_pfnGetScrollBarInfo = NULL;
    list->SetTopIndex(50);
    skintest::Pump(30);
    // Dropping the cached state makes Update work the thumb out again; otherwise the swapped
    // function pointer might not take effect.
    bar->m_bCached = FALSE;
    bar->Update();
    CRect fallback = bar->m_rcThumb;
    g_pfnGetScrollBarInfo = saved;
    bar->m_bCached = FALSE;
    bar->Update();
    CRect withInfo = bar->m_rcThumb;
    // The first rectangle was taken at the top of the list and the fallback at item 50, so the
    // fallback must stand lower.
    EXPECT_GT(fallback.top, system.top);
    EXPECT_GE(fallback.top, bar->m_rcTrack.top);
    EXPECT_LE(fallback.bottom, bar->m_rcTrack.bottom);
    // Both ways put the thumb within a few pixels of each other.
    EXPECT_NEAR(withInfo.top, fallback.top, 4);
}
