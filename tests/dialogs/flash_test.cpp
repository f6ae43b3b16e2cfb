// Taskbar flashing: the count rounded down to even, one toggle per tick
// (the ticks sent by the test, the dialog's timer killed), the band
// alternating between the active and inactive bitmaps, the normal look at
// the end, WM_ACTIVATE stopping it, and counts below 2.
#include <gtest/gtest.h>

#include <vector>

#include "base_dialog.h"
#include "dialog_fixture.h"
#include "dialog_test_ids.h"

using namespace dlgtest;

namespace {

class FlashDialog : public CBaseDialog {
public:
    FlashDialog() : CBaseDialog(IDD_RESIZABLE, NULL) {}
    std::vector<WPARAM> ncActivate;
    BOOL recording = FALSE;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NCACTIVATE && recording)
            ncActivate.push_back(wParam);
        return CBaseDialog::WindowProc(message, wParam, lParam);
    }
};

class FlashTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearPlacement(IDD_RESIZABLE);
        ASSERT_TRUE(dlg.Create());
        dlg.SetWindowPos(&CWnd::wndTopMost, 50, 50, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        dlg.SetForegroundWindow();
        Pump(100);
        dlg.SendMessage(WM_NCACTIVATE, TRUE, 0);
        Pump(30);
    }
    void TearDown() override {
        if (dlg.m_hWnd)
            dlg.DestroyWindow();
        ClearPlacement(IDD_RESIZABLE);
    }
    // The band just left of the leftmost caption button.
    COLORREF Band() {
        const CRect& left = dlg.m_bHasMinBox ? dlg.m_rcMinimize : dlg.m_rcClose;
        return WindowPixel(dlg.m_hWnd, left.left - 2, (dlg.m_rcBand.top + dlg.m_rcBand.bottom) / 2);
    }
    void Start(int count) {
        dlg.SendMessage(kWmFlashWindow, 0, count);
        // The test sends the ticks itself.
        EXPECT_TRUE(::KillTimer(dlg.m_hWnd, kFlashTimerId));
        dlg.recording = TRUE;
    }
    void Tick() { dlg.SendMessage(WM_TIMER, kFlashTimerId, 0); }
    FlashDialog dlg;
};

}  // namespace

TEST_F(FlashTest, TwentyNineGivesTwentyEightTogglesThenTheNormalLook) {
    ASSERT_EQ(Centre(88), Band());
    Start(29);
    EXPECT_EQ(28, dlg.m_nFlashCount);
    std::vector<COLORREF> bands;
    for (int i = 0; i < 28; ++i) {
        Tick();
        bands.push_back(Band());
    }
    ASSERT_EQ(28u, dlg.ncActivate.size());
    for (size_t i = 1; i < dlg.ncActivate.size(); ++i)
        EXPECT_NE(!!dlg.ncActivate[i], !!dlg.ncActivate[i - 1]) << i;
    for (size_t i = 0; i < bands.size(); ++i)
        EXPECT_EQ(i % 2 == 0 ? Centre(89) : Centre(88), bands[i]) << i;
    EXPECT_TRUE(dlg.m_bFlashing);
    // The tick at 0 stops the timer and restores the look.
    Tick();
    EXPECT_FALSE(dlg.m_bFlashing);
    ASSERT_EQ(29u, dlg.ncActivate.size());
    EXPECT_EQ(Centre(88), Band());
    // Nothing more happens.
    Tick();
    EXPECT_EQ(29u, dlg.ncActivate.size());
}

TEST_F(FlashTest, ActivationStopsItAtOnce) {
    Start(28);
    for (int i = 0; i < 5; ++i)
        Tick();
    ASSERT_EQ(5u, dlg.ncActivate.size());
    EXPECT_EQ(Centre(89), Band());
    dlg.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_FALSE(dlg.m_bFlashing);
    EXPECT_EQ(0, dlg.m_nFlashCount);
    EXPECT_EQ(Centre(88), Band());
    // Its timer is gone: killing it again fails.
    EXPECT_FALSE(::KillTimer(dlg.m_hWnd, kFlashTimerId));
    size_t seen = dlg.ncActivate.size();
    Tick();
    EXPECT_EQ(seen, dlg.ncActivate.size());
}

TEST_F(FlashTest, CountsBelowTwoStopAtTheNextTick) {
    for (int count : {1, 0, -1, -7, (int)0x80000000}) {
        dlg.ncActivate.clear();
        Start(count);
        EXPECT_EQ(0, dlg.m_nFlashCount) << count;
        Tick();
        EXPECT_FALSE(dlg.m_bFlashing) << count;
        EXPECT_EQ(1u, dlg.ncActivate.size()) << count;  // only the restore
        EXPECT_EQ(Centre(88), Band()) << count;
    }
}

TEST_F(FlashTest, TheDialogsOwnTimerDrivesIt) {
    // Enough ticks that a slow pump still finds it flashing after two.
    dlg.SendMessage(kWmFlashWindow, 0, 1000);
    dlg.recording = TRUE;
    DWORD start = ::GetTickCount();
    while (dlg.ncActivate.size() < 2 && ::GetTickCount() - start < 10000)
        Pump(20);
    ASSERT_GE(dlg.ncActivate.size(), 2u);
    EXPECT_TRUE(dlg.m_bFlashing);
    dlg.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
}
