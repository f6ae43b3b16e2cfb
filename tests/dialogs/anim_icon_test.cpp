// The busy animation: the program's resource 303 cycles through 12 frames
// at its rate table's delays; a sequence, a zero rate, damaged resources
// and an empty animation.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "anim_icon.h"
#include "dialog_fixture.h"
#include "dialog_test_ids.h"

using namespace dlgtest;

TEST(AnimIcon, ProgramsBusyAnimationCyclesTwelveFramesAtItsRates) {
    CAnimIcon anim;
    EXPECT_EQ(-1, anim.CurrentStep());
    ASSERT_NE(nullptr, anim.LoadFromResource(MAKEINTRESOURCEA(303), NULL));
    EXPECT_EQ(12u, anim.FrameCount());
    EXPECT_EQ(12u, anim.StepCount());
    std::set<HICON> distinct;
    const DWORD rates[] = {4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7};
    std::vector<UINT> frames;
    for (int i = 0; i < 12; ++i) {
        DWORD delay = 0;
        HICON icon = anim.NextFrame(&delay);
        ASSERT_NE(nullptr, icon);
        distinct.insert(icon);
        frames.push_back(anim.CurrentFrame());
        EXPECT_EQ(rates[anim.CurrentFrame()] * 16, delay) << i;
    }
    EXPECT_EQ(12u, distinct.size());
    EXPECT_EQ((std::vector<UINT>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}), frames);
    UINT seven = 7, nineteen = 19;
    EXPECT_EQ(anim.GetFrame(&seven), anim.GetFrame(&nineteen));
}

TEST(AnimIcon, ShowFrameBeyondTheLastShowsTheLast) {
    CAnimIcon anim;
    ASSERT_NE(nullptr, anim.LoadFromResource(MAKEINTRESOURCEA(303), NULL));
    HWND st = ::CreateWindowExA(0, "STATIC", "", WS_POPUP | SS_ICON, 0, 0, 32, 32, NULL, NULL, NULL, NULL);
    anim.NextFrame(NULL);
    anim.NextFrame(NULL);
    EXPECT_EQ(2u, anim.ShowFrame(20, st));
    EXPECT_EQ(11u, anim.CurrentFrame());
    EXPECT_EQ(-1, anim.CurrentStep());
    Pump(30);
    UINT eleven = 11;
    EXPECT_EQ(anim.GetFrame(&eleven), (HICON)::SendMessageA(st, STM_GETICON, 0, 0));
    ::DestroyWindow(st);
}

TEST(AnimIcon, SequenceAndRatesPerStepAndAFloorOnZeroRates) {
    CAnimIcon seq;
    ASSERT_NE(nullptr, seq.LoadFromResource(MAKEINTRESOURCEA(IDR_ANI_SEQ), NULL));
    EXPECT_EQ(3u, seq.FrameCount());
    EXPECT_EQ(4u, seq.StepCount());
    std::vector<UINT> frames;
    std::vector<DWORD> delays;
    for (int i = 0; i < 5; ++i) {
        DWORD d = 0;
        seq.NextFrame(&d);
        frames.push_back(seq.CurrentFrame());
        delays.push_back(d);
    }
    EXPECT_EQ((std::vector<UINT>{2, 0, 1, 1, 2}), frames);
    EXPECT_EQ((std::vector<DWORD>{16, 32, 48, 64, 16}), delays);

    CAnimIcon zero;
    ASSERT_NE(nullptr, zero.LoadFromResource(MAKEINTRESOURCEA(IDR_ANI_ZERO_RATE), NULL));
    DWORD d = 0;
    zero.NextFrame(&d);
    EXPECT_EQ(CAnimIcon::kMinDelayMs, d);
}

TEST(AnimIcon, DamagedResourcesLoadNothing) {
    struct {
        UINT id;
        const char* what;
    } cases[] = {{IDR_ANI_SHORT, "12 frames, 11 icon chunks"},
                 {IDR_ANI_NO_HEADER, "no anih"},
                 {IDR_ANI_NOT_RIFF, "no RIFF form"},
                 {IDR_ANI_HUGE_COUNT, "a frame count of 2^30"},
                 {4711, "no such resource"}};
    for (auto& c : cases) {
        CAnimIcon anim;
        EXPECT_EQ(nullptr, anim.LoadFromResource(MAKEINTRESOURCEA(c.id), NULL)) << c.what;
        EXPECT_FALSE(anim.IsLoaded()) << c.what;
        EXPECT_EQ(0u, anim.FrameCount()) << c.what;
    }
    // A good load followed by a damaged one leaves nothing of the first.
    CAnimIcon anim;
    ASSERT_NE(nullptr, anim.LoadFromResource(MAKEINTRESOURCEA(303), NULL));
    EXPECT_EQ(nullptr, anim.LoadFromResource(MAKEINTRESOURCEA(IDR_ANI_SHORT), NULL));
    EXPECT_FALSE(anim.IsLoaded());
    // Truncated in memory at every length: never more than it was given.
    HRSRC r = ::FindResourceA(NULL, MAKEINTRESOURCEA(IDR_ANI_SEQ), "ani");
    ASSERT_NE(nullptr, r);
    const BYTE* data = (const BYTE*)::LockResource(::LoadResource(NULL, r));
    DWORD size = ::SizeofResource(NULL, r);
    for (DWORD n = 0; n < size; n += 97) {
        std::vector<BYTE> copy(data, data + n);
        CAnimIcon part;
        EXPECT_EQ(nullptr, part.LoadFromMemory(copy.data(), n)) << n;
    }
}

TEST(AnimIcon, EmptyAnimationDoesNothing) {
    CAnimIcon anim;
    HWND st = ::CreateWindowExA(0, "STATIC", "", WS_POPUP | SS_ICON, 0, 0, 32, 32, NULL, NULL, NULL, NULL);
    EXPECT_EQ(0u, anim.ShowFrame(5, st));
    Pump(20);
    EXPECT_EQ(nullptr, (HICON)::SendMessageA(st, STM_GETICON, 0, 0));
    DWORD d = 0;
    EXPECT_EQ(nullptr, anim.NextFrame(&d));
    EXPECT_EQ(CAnimIcon::kMinDelayMs, d);
    EXPECT_EQ(nullptr, anim.GetFrame(NULL));
    ::DestroyWindow(st);
}
