// The application dialog base: saved placement as a table, the value names,
// the minimum tracking size, moving controls, Cancel, and flashing.
#include <gtest/gtest.h>

#include <tessel.h>

#include <algorithm>
#include <memory>

#include "base_dialog.h"
#include "dialog_fixture.h"
#include "dialog_test_ids.h"
#include "message_pump.h"

using namespace dlgtest;

namespace {

class TestBaseDialog : public CBaseDialog {
public:
    explicit TestBaseDialog(UINT id, CWnd* parent = NULL) : CBaseDialog(id, parent) {}
    BOOL InitMinTrackSize() override {
        if (m_minW == 0)
            return FALSE;
        m_nMinWidth = m_minW;
        m_nMinHeight = m_minH;
        return TRUE;
    }
    BOOL GetLayoutSize(CSize& size) override {
        if (m_layout.cx == 0)
            return FALSE;
        size = m_layout;
        return TRUE;
    }
    void Cancel() { OnCancel(); }
    int m_minW = 0, m_minH = 0;
    CSize m_layout{0, 0};
};

// The window size of a template as the skinned dialog makes it, unplaced.
CSize TemplateWindowSize(UINT id) {
    SkinDialog probe(id, NULL);
    EXPECT_TRUE(probe.Create(id, NULL));
    CRect r;
    probe.GetWindowRect(&r);
    probe.DestroyWindow();
    return r.Size();
}

CString Name(const char* format, UINT id) {
    CString s;
    s.Format(format, id);
    return s;
}

DWORD Pack(int lowX, int highY) { return ((DWORD)(WORD)(short)highY << 16) | (WORD)(short)lowX; }

}  // namespace

struct PlacementCase {
    const char* what;
    BOOL posText;        // DialogPos stored as REG_SZ
    BOOL hasPos;
    int x, y;            // stored position (signed halves)
    BOOL hasSize;
    int w, h;            // stored size; -1 = the minimum less 30, -2 = far beyond the work area
    // Expected: -1 centred, -2 at work right/bottom less the size, else the value.
    int wantX, wantY;
    int wantW, wantH;    // -1 template size, -2 the work area's right/bottom edge, else the value
};

class PlacementTable : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTable, SavedValuesAreReadAndClamped) {
    const PlacementCase& c = GetParam();
    ClearPlacement(IDD_RESIZABLE);
    CSize tmpl = TemplateWindowSize(IDD_RESIZABLE);
    CRect work = WorkArea();
    ASSERT_EQ(1280, work.right);  // Xvfb's screen, no panel
    if (c.posText)
        WriteSavedText(Name("DialogPos%X", IDD_RESIZABLE), "100,100");
    else if (c.hasPos)
        WriteSaved(Name("DialogPos%X", IDD_RESIZABLE), Pack(c.x, c.y));
    if (c.hasSize) {
        int w = c.w == -1 ? tmpl.cx - 30 : c.w == -2 ? 5000 : c.w;
        int h = c.h == -1 ? tmpl.cy - 30 : c.h == -2 ? 4000 : c.h;
        WriteSaved(Name("DialogSize%X", IDD_RESIZABLE), ((DWORD)h << 16) | (DWORD)w);
    }
    TestBaseDialog dlg(IDD_RESIZABLE);
    ASSERT_TRUE(dlg.Create());
    CRect r;
    dlg.GetWindowRect(&r);
    int wantW = c.wantW == -1 ? tmpl.cx : c.wantW == -2 ? work.right : c.wantW;
    int wantH = c.wantH == -1 ? tmpl.cy : c.wantH == -2 ? work.bottom : c.wantH;
    EXPECT_EQ(wantW, r.Width()) << c.what;
    EXPECT_EQ(wantH, r.Height()) << c.what;
    int wantX = c.wantX == -1 ? std::max((int)work.right / 2 - wantW / 2, 0) : c.wantX == -2 ? work.right - wantW : c.wantX;
    int wantY = c.wantY == -1 ? std::max((int)work.bottom / 2 - wantH / 2, 0) : c.wantY == -2 ? work.bottom - wantH : c.wantY;
    EXPECT_EQ(wantX, r.left) << c.what;
    EXPECT_EQ(wantY, r.top) << c.what;
    EXPECT_TRUE(dlg.m_bPlaced);
    EXPECT_TRUE(dlg.GetExStyle() & WS_EX_APPWINDOW);
    dlg.DestroyWindow();
    ClearPlacement(IDD_RESIZABLE);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTable,
    ::testing::Values(
        PlacementCase{"missing: template size, centred", FALSE, FALSE, 0, 0, FALSE, 0, 0, -1, -1, -1, -1},
        PlacementCase{"position of another type: centred", TRUE, FALSE, 0, 0, FALSE, 0, 0, -1, -1, -1, -1},
        PlacementCase{"x = 0xFFEC is -20, placed at 0", FALSE, TRUE, -20, 50, FALSE, 0, 0, 0, 50, -1, -1},
        PlacementCase{"saved place kept", FALSE, TRUE, 300, 200, FALSE, 0, 0, 300, 200, -1, -1},
        PlacementCase{"size below the minimum raised to it", FALSE, TRUE, 10, 10, TRUE, -1, -1, 10, 10, -1, -1},
        PlacementCase{"size saved and kept", FALSE, TRUE, 10, 10, TRUE, 500, 400, 10, 10, 500, 400},
        PlacementCase{"size beyond the work area cut to it", FALSE, TRUE, 10, 10, TRUE, -2, -2, 0, 0, -2, -2},
        PlacementCase{"position beyond the work area pulled in", FALSE, TRUE, 2000, 1500, FALSE, 0, 0, -2, -2, -1,
                      -1}));

TEST(BaseDialog, NamesCarryTheTemplateIdInHexAndDestroySavesTheNormalPlace) {
    ClearPlacement(IDD_RESIZABLE);
    {
        TestBaseDialog dlg(IDD_RESIZABLE);
        ASSERT_TRUE(dlg.Create());
        EXPECT_STREQ("DialogPos1A2", dlg.PosValueName());
        EXPECT_STREQ("DialogSize1A2", dlg.SizeValueName());
        EXPECT_STREQ("DialogTop1A2", dlg.TopValueName());
        dlg.SetWindowPos(&CWnd::wndTopMost, 123, 77, 420, 330, SWP_SHOWWINDOW);
        // The window manager places a window as it first maps it, which on a
        // busy screen can come after the move: the place is set again until
        // the window is there.
        auto there = [&] {
            CRect w;
            dlg.GetWindowRect(&w);
            if (w.left == 123 && w.top == 77) return true;
            dlg.SetWindowPos(&CWnd::wndTopMost, 123, 77, 420, 330, SWP_SHOWWINDOW);
            return false;
        };
        EXPECT_TRUE(PumpMessagesUntil(there, 5000)) << "the window never stayed at 123,77";
        dlg.DestroyWindow();
    }
    DWORD pos = 0, size = 0, top = 0;
    ASSERT_TRUE(ReadSaved("DialogPos1A2", pos));
    ASSERT_TRUE(ReadSaved("DialogSize1A2", size));
    ASSERT_TRUE(ReadSaved("DialogTop1A2", top));
    EXPECT_EQ(Pack(123, 77), pos);
    EXPECT_EQ(((DWORD)330 << 16) | 420, size);
    EXPECT_EQ(1u, top);
    // The next one opens there.
    TestBaseDialog again(IDD_RESIZABLE);
    ASSERT_TRUE(again.Create());
    CRect r;
    again.GetWindowRect(&r);
    EXPECT_EQ(123, r.left);
    EXPECT_EQ(77, r.top);
    EXPECT_EQ(420, r.Width());
    EXPECT_EQ(330, r.Height());
    again.DestroyWindow();
    ASSERT_TRUE(ReadSaved("DialogTop1A2", top));
    EXPECT_EQ(0u, top);
    ClearPlacement(IDD_RESIZABLE);
}

TEST(BaseDialog, ASavedValueOfAnotherSizeCountsAsMissing) {
    ClearPlacement(IDD_RESIZABLE);
    CSize tmpl = TemplateWindowSize(IDD_RESIZABLE);
    HKEY key = Path2Key(CBaseDialog::kPlacementKey, REGROOT_PRODUCT_CU);
    ASSERT_NE(nullptr, key);
    const BYTE shortPos[2] = {10, 0};
    const BYTE longSize[8] = {0xF4, 0x01, 0x90, 0x01, 0, 0, 0, 0};
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExA(key, Name("DialogPos%X", IDD_RESIZABLE), 0, REG_DWORD, shortPos, 2));
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExA(key, Name("DialogSize%X", IDD_RESIZABLE), 0, REG_DWORD, longSize, 8));
    ::RegCloseKey(key);
    TestBaseDialog dlg(IDD_RESIZABLE);
    ASSERT_TRUE(dlg.Create());
    CRect r, work = WorkArea();
    dlg.GetWindowRect(&r);
    EXPECT_EQ(tmpl, r.Size());
    EXPECT_EQ(std::max((int)work.right / 2 - (int)tmpl.cx / 2, 0), r.left);
    dlg.DestroyWindow();
    ClearPlacement(IDD_RESIZABLE);
}

TEST(BaseDialog, NegativePositionIsSavedAsSignedHalves) {
    ClearPlacement(IDD_RESIZABLE);
    TestBaseDialog dlg(IDD_RESIZABLE);
    ASSERT_TRUE(dlg.Create());
    dlg.SetWindowPos(NULL, -20, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dlg.DestroyWindow();
    DWORD pos = 0;
    ASSERT_TRUE(ReadSaved("DialogPos1A2", pos));
    EXPECT_EQ(0xFFECu, pos & 0xFFFF);
    EXPECT_EQ(40u, pos >> 16);
    ClearPlacement(IDD_RESIZABLE);
}

TEST(BaseDialog, WithoutThickFrameNoSizeIsReadOrWritten) {
    ClearPlacement(IDD_FIXED);
    CSize tmpl = TemplateWindowSize(IDD_FIXED);
    WriteSaved(Name("DialogSize%X", IDD_FIXED), ((DWORD)500 << 16) | 600);
    TestBaseDialog dlg(IDD_FIXED);
    ASSERT_TRUE(dlg.Create());
    CRect r;
    dlg.GetWindowRect(&r);
    EXPECT_EQ(tmpl, r.Size());
    DeleteKey(CBaseDialog::kPlacementKey, Name("DialogSize%X", IDD_FIXED), REGROOT_PRODUCT_CU);
    dlg.DestroyWindow();
    EXPECT_FALSE(SavedExists(Name("DialogSize%X", IDD_FIXED)));
    EXPECT_TRUE(SavedExists(Name("DialogPos%X", IDD_FIXED)));
    ClearPlacement(IDD_FIXED);
}

TEST(BaseDialog, ChildDialogReadsAndWritesNothing) {
    ClearPlacement(IDD_CHILD_PAGE);
    ClearPlacement(IDD_CHILD_HOST);
    WriteSaved(Name("DialogPos%X", IDD_CHILD_PAGE), Pack(300, 300));
    CDialog host;
    ASSERT_TRUE(host.Create(IDD_CHILD_HOST, NULL));
    TestBaseDialog page(IDD_CHILD_PAGE, &host);
    ASSERT_TRUE(page.Create());
    CRect r;
    page.GetWindowRect(&r);
    host.ScreenToClient(&r);
    CRect unit(30, 20, 0, 0);
    host.MapDialogRect(&unit);
    EXPECT_EQ(unit.left, r.left);
    EXPECT_EQ(unit.top, r.top);
    EXPECT_TRUE(page.m_bInitialised);
    EXPECT_FALSE(page.m_bPlaced);
    EXPECT_FALSE(page.GetExStyle() & WS_EX_APPWINDOW);
    DeleteKey(CBaseDialog::kPlacementKey, Name("DialogPos%X", IDD_CHILD_PAGE), REGROOT_PRODUCT_CU);
    page.DestroyWindow();
    host.DestroyWindow();
    EXPECT_FALSE(SavedExists(Name("DialogPos%X", IDD_CHILD_PAGE)));
    EXPECT_FALSE(SavedExists(Name("DialogTop%X", IDD_CHILD_PAGE)));
    EXPECT_FALSE(SavedExists(Name("DialogSize%X", IDD_CHILD_PAGE)));
}

TEST(BaseDialog, TopEdgeResizeBelowTheMinimumKeepsTheTopEdge) {
    ClearPlacement(IDD_RESIZABLE);
    TestBaseDialog dlg(IDD_RESIZABLE);
    ASSERT_TRUE(dlg.Create());
    dlg.SetWindowPos(NULL, 100, 100, dlg.m_nMinWidth + 40, dlg.m_nMinHeight + 40, SWP_NOZORDER);
    CRect r;
    dlg.GetWindowRect(&r);
    ASSERT_EQ(100, r.top);
    // Dragging the top edge down by 100: the bottom stays, the height would fall 60 below the minimum.
    dlg.SetWindowPos(NULL, r.left, r.top + 100, r.Width(), r.Height() - 100, SWP_NOZORDER);
    CRect after;
    dlg.GetWindowRect(&after);
    EXPECT_EQ(100, after.top);
    EXPECT_EQ(dlg.m_nMinHeight, after.Height());
    // The same from the left edge.
    dlg.SetWindowPos(NULL, r.left + 100, after.top, after.Width() - 100, after.Height(), SWP_NOZORDER);
    dlg.GetWindowRect(&after);
    EXPECT_EQ(100, after.left);
    EXPECT_EQ(dlg.m_nMinWidth, after.Width());
    // A move, then a top-edge resize: held where the window now stands.
    dlg.SetWindowPos(NULL, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dlg.GetWindowRect(&r);
    dlg.SetWindowPos(NULL, r.left, r.top + 30, r.Width(), r.Height() - 30, SWP_NOZORDER);
    dlg.GetWindowRect(&after);
    EXPECT_EQ(150, after.top);
    dlg.DestroyWindow();
    ClearPlacement(IDD_RESIZABLE);
}

TEST(BaseDialog, MinimumIsTheCreatedSizeUnlessTheDialogSetsIt) {
    ClearPlacement(IDD_RESIZABLE);
    CSize tmpl = TemplateWindowSize(IDD_RESIZABLE);
    {
        TestBaseDialog dlg(IDD_RESIZABLE);
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(tmpl.cx, dlg.m_nMinWidth);
        EXPECT_EQ(tmpl.cy, dlg.m_nMinHeight);
        CRect c;
        dlg.GetClientRect(&c);
        EXPECT_EQ(c.Width(), dlg.m_nInitClientWidth);
        EXPECT_EQ(c.Height(), dlg.m_nInitClientHeight);
        dlg.DestroyWindow();
    }
    {
        TestBaseDialog dlg(IDD_RESIZABLE);
        dlg.m_minW = 150;
        dlg.m_minH = 100;
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(150, dlg.m_nMinWidth);
        dlg.SetWindowPos(NULL, 0, 0, 160, 110, SWP_NOMOVE | SWP_NOZORDER);
        CRect r;
        dlg.GetWindowRect(&r);
        EXPECT_EQ(CSize(160, 110), r.Size());
        dlg.DestroyWindow();
    }
    {
        // A layout size replaces the saved size, the minimum and the initial client size.
        WriteSaved(Name("DialogSize%X", IDD_RESIZABLE), ((DWORD)600 << 16) | 700);
        TestBaseDialog dlg(IDD_RESIZABLE);
        dlg.m_layout = CSize(333, 444);
        ASSERT_TRUE(dlg.Create());
        CRect r;
        dlg.GetWindowRect(&r);
        EXPECT_EQ(CSize(333, 444), r.Size());
        EXPECT_EQ(333, dlg.m_nMinWidth);
        EXPECT_EQ(444, dlg.m_nMinHeight);
        EXPECT_EQ(333, dlg.m_nInitClientWidth);
        dlg.DestroyWindow();
    }
    ClearPlacement(IDD_RESIZABLE);
}

TEST(BaseDialog, MoveControlsMovesListedChildrenOnly) {
    TestBaseDialog dlg(IDD_RESIZABLE);
    ASSERT_TRUE(dlg.Create());
    auto at = [&](UINT id) {
        CRect r;
        dlg.GetDlgItem(id)->GetWindowRect(&r);
        dlg.ScreenToClient(&r);
        return r;
    };
    CRect a = at(IDC_MOVE_A), b = at(IDC_MOVE_B);
    const UINT ids[] = {IDC_MOVE_A, 4242};
    dlg.MoveControls(ids, 2, 7, -3);
    CRect a2 = at(IDC_MOVE_A);
    EXPECT_EQ(a.left + 7, a2.left);
    EXPECT_EQ(a.top - 3, a2.top);
    EXPECT_EQ(a.Size(), a2.Size());
    EXPECT_EQ(b, at(IDC_MOVE_B));
    dlg.DestroyWindow();
    ClearPlacement(IDD_RESIZABLE);
}

TEST(BaseDialog, CancelDestroysAModelessDialogAndEndsAModalOne) {
    TestBaseDialog modeless(IDD_FIXED);
    ASSERT_TRUE(modeless.Create());
    modeless.Cancel();
    EXPECT_EQ(NULL, modeless.m_hWnd);

    TestBaseDialog modal(IDD_FIXED);
    UINT_PTR timer = ::SetTimer(NULL, 0, 50, NULL);
    // Escape through the dialog's own close command once the loop runs.
    struct Closer {
        static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
            HWND w = ::FindWindowA(NULL, "Fixed");
            if (w)
                ::PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
            ::KillTimer(NULL, id);
        }
    };
    ::KillTimer(NULL, timer);
    ::SetTimer(NULL, 0, 100, &Closer::Tick);
    EXPECT_EQ(IDCANCEL, modal.DoModal());
    EXPECT_TRUE(modal.m_bModal);
    ClearPlacement(IDD_FIXED);
}

TEST(BaseDialog, GetOwnerWndIsTheOwnerOrTheParent) {
    CDialog host;
    ASSERT_TRUE(host.Create(IDD_CHILD_HOST, NULL));
    TestBaseDialog page(IDD_CHILD_PAGE, &host);
    ASSERT_TRUE(page.Create());
    EXPECT_EQ(host.m_hWnd, page.GetOwnerWnd()->GetSafeHwnd());
    TestBaseDialog owned(IDD_FIXED, &host);
    ASSERT_TRUE(owned.Create());
    EXPECT_EQ(host.m_hWnd, owned.GetOwnerWnd()->GetSafeHwnd());
    owned.DestroyWindow();
    page.DestroyWindow();
    host.DestroyWindow();
    ClearPlacement(IDD_FIXED);
}
