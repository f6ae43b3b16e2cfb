// The skin manager: shared bitmaps and brushes, the colour table, the system
// data it prepares.
#include <gtest/gtest.h>

#include "skin_fixture.h"

using skintest::Picture;

// Counts are compared with a baseline because other tests may have left bitmaps in the shared
// manager. The exact reference counts still need picture 88 to be held by nobody else when the
// test starts.
TEST(SkinManager, TwoTakersShareOneBitmapUntilBothRelease) {
    SkinManager& m = SkinManager::Current();
    int before = m.BitmapCount();
    SkinBitmap* a = m.GetBitmap(88);
    SkinBitmap* b = m.GetBitmap(88);
    ASSERT_EQ(a, b);
    ASSERT_NE(a, m.DefaultBitmap());
    EXPECT_EQ(2, a->refCount);
    EXPECT_EQ(before + 1, m.BitmapCount());
    EXPECT_EQ((int)Picture(88)->width, a->width);
    EXPECT_EQ((int)Picture(88)->height, a->height);
    // The raw handle is kept so that the final check needn't read through a after its last
    // release.
    HBITMAP h = a->Handle();
    EXPECT_EQ(OBJ_BITMAP, (int)::GetObjectType(h));
    m.ReleaseBitmap(a);
    EXPECT_EQ(1, b->refCount);
    // FindBitmap looks up without taking a reference: the single release that follows still brings
    // the count to zero.
    EXPECT_EQ(a, m.FindBitmap(88));
    m.ReleaseBitmap(b);
    EXPECT_EQ(NULL, m.FindBitmap(88));
    EXPECT_EQ(before, m.BitmapCount());
    EXPECT_EQ(0u, ::GetObjectType(h));  // the bitmap itself is gone
}

TEST(SkinManager, EveryPictureLoadsAtItsSizeAndDepth) {
    SkinManager& m = SkinManager::Current();
    for (const SkinPicture& p : kSkinPictures) {
        SCOPED_TRACE(p.id);
        SkinBitmap* b = m.GetBitmap(p.id);
        // A failed lookup would give the default bitmap, so this must hold before the size and
        // pixel checks mean anything.
        ASSERT_NE(m.DefaultBitmap(), b);
        BITMAP bm = {};
        ASSERT_TRUE(::GetObjectA(b->Handle(), sizeof(bm), &bm));
        EXPECT_EQ((int)p.width, bm.bmWidth);
        EXPECT_EQ((int)p.height, bm.bmHeight);
        EXPECT_EQ(24, bm.bmBitsPixel);
        // The centre pixel is the table's.
        HDC mem = ::CreateCompatibleDC(NULL);
        // A bitmap can't be deleted while it is selected into a device context, so the old one is
        // put back before the release below.
        HGDIOBJ old = ::SelectObject(mem, b->Handle());
        EXPECT_EQ(RGB(p.red, p.green, p.blue), ::GetPixel(mem, p.width / 2, p.height / 2));
        ::SelectObject(mem, old);
        ::DeleteDC(mem);
        m.ReleaseBitmap(b);
    }
}

TEST(SkinManager, MissingBitmapGivesTheUncountedDefault) {
    SkinManager& m = SkinManager::Current();
    int before = m.BitmapCount();
    SkinBitmap* b = m.GetBitmap(4999);
    ASSERT_EQ(m.DefaultBitmap(), b);
    EXPECT_EQ(NULL, b->Handle());
    EXPECT_EQ(0, b->id);
    EXPECT_EQ(1, b->refCount);
    EXPECT_EQ(before, m.BitmapCount());
    m.ReleaseBitmap(b);
    m.ReleaseBitmap(NULL);
    EXPECT_EQ(1, m.DefaultBitmap()->refCount);
    EXPECT_EQ(before, m.BitmapCount());
}

// Three takes of two colour ids add only 2 to the count, since both takes of id 5 return the same
// brush.
TEST(SkinManager, BrushesAreSharedByColour) {
    SkinManager& m = SkinManager::Current();
    int before = m.BrushCount();
    SkinBrush* a = m.GetBrush(5);
    SkinBrush* b = m.GetBrush(5);
    SkinBrush* c = m.GetBrush(9);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(before + 2, m.BrushCount());
    LOGBRUSH lb = {};
    ASSERT_TRUE(::GetObjectA(c->Handle(), sizeof(lb), &lb));
    EXPECT_EQ(RGB(136, 174, 225), lb.lbColor);
    m.ReleaseBrush(a);
    m.ReleaseBrush(b);
    m.ReleaseBrush(c);
    m.ReleaseBrush(c);  // already gone: ignored
    EXPECT_EQ(before, m.BrushCount());
}

TEST(SkinManager, ColourTableAsStored) {
    struct Row { UINT id; COLORREF colour; };
    const Row rows[] = {
        {1, RGB(3, 19, 114)},    {2, RGB(255, 255, 255)}, {3, RGB(225, 237, 255)}, {4, RGB(255, 0, 0)},
        {5, RGB(226, 233, 245)}, {6, RGB(3, 19, 114)},    {7, RGB(96, 96, 96)},    {8, RGB(216, 228, 245)},
        {9, RGB(136, 174, 225)}, {10, RGB(9, 98, 196)},   {11, RGB(242, 247, 255)}, {12, RGB(132, 171, 225)},
        {13, RGB(255, 255, 255)}, {14, RGB(0, 255, 0)},   {15, RGB(81, 124, 206)}, {16, RGB(255, 255, 255)},
        {17, RGB(216, 228, 245)},
        // Ids the string table lacks keep the default text, white.
        {18, RGB(255, 255, 255)}, {0, RGB(255, 255, 255)}, {4000, RGB(255, 255, 255)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(r.colour, SkinManager::Current().GetColor(r.id));
    }
}

// Each component is a run of digits, possibly empty, and then one character of any kind is
// skipped. In " 7,8,9" red finds no digit and is 0, the space is skipped as its separator, green
// reads 7 and blue reads 8; the 9 is never reached. Only the low 8 bits count: 300 is 256 + 44 and
// gives 44. The twenty nines are one less than a multiple of 256 and so give 255, even if the sum
// wraps.
TEST(SkinManager, MalformedColourTextsParseByTheRule) {
    struct Row { const char* text; COLORREF colour; };
    const Row rows[] = {
        {"225,237,255", RGB(225, 237, 255)},  // no trailing comma
        {"1;2;3;", RGB(1, 2, 3)},             // any one separator is skipped
        {"300,256,511,", RGB(44, 0, 255)},     // cut to 8 bits
        {"99999999999999999999,1,2", RGB(255, 1, 2)},  // 99999999999999999999 mod 256
        {"12", RGB(12, 0, 0)},
        {"", RGB(0, 0, 0)},
        {"a,b,c", RGB(0, 0, 0)},
        {"1,,3", RGB(1, 0, 3)},  // an empty green is 0
        {" 7,8,9", RGB(0, 7, 8)},  // red is read at the very start
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.colour, SkinParseColor(r.text));
    }
}

TEST(SkinManager, ProcessDataIsPrepared) {
    // 340 bytes is NONCLIENTMETRICSA without its trailing iPaddedBorderWidth field; with that
    // field it would be 344.
    EXPECT_EQ(340u, g_ncMetrics.cbSize);
    EXPECT_NE(0, g_ncMetrics.lfCaptionFont.lfHeight);
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    // The lookup goes by this executable's module handle, so the class has to be registered under
    // the same instance.
    ASSERT_TRUE(::GetClassInfoExA(::GetModuleHandleA(NULL), VtxWndClass, &wc));
    EXPECT_EQ((UINT)(CS_HREDRAW | CS_VREDRAW), wc.style);
    // With no background brush, default processing erases nothing, and the window's own painting
    // must cover its whole area.
    EXPECT_EQ(NULL, wc.hbrBackground);
    EXPECT_NE((void*)NULL, (void*)g_pfnGetScrollBarInfo);
    EXPECT_NE((void*)NULL, (void*)g_pfnGetComboBoxInfo);
    EXPECT_NE((void*)NULL, (void*)g_pfnTrackMouseEvent);
    EXPECT_FALSE(SkinManager::Current().IsSkinDisabled());
}

// The function pointer is global to the process. It is put back right after the one call that
// needs it missing, and the check between is an EXPECT, which continues on failure, so later tests
// can't find it NULL.
TEST(SkinManager, LeaveTrackingNeedsTrackMouseEvent) {
    HWND w = ::CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, NULL, NULL, NULL, NULL);
    ASSERT_TRUE(w);
    PFN_TrackMouseEvent saved = g_pfnTrackMouseEvent;
    g_pfnTrackMouseEvent = NULL;
    EXPECT_FALSE(SkinTrackMouseLeave(w));
    g_pfnTrackMouseEvent = saved;
    EXPECT_TRUE(SkinTrackMouseLeave(w));
    ::DestroyWindow(w);
}
