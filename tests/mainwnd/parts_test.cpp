// The main window's parts: the hook module's export, the pictures drawn at
// build time, the picture buttons by state and pixel, the tool-tip static.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <afxcmn.h>

#include <memory>
#include <string>
#include <vector>

#include <tessel.h>

#include "main/toolbar_buttons.h"
#include "main_pictures.h"
#include "mainwnd_test_ids.h"
#include "skin_manager.h"
#include "tip_static.h"
#include "vantryhook.h"

// The program's static skin manager, as Vantry.exe has it.
SkinManager theSkinManager;

namespace {

// Runs for the whole of ms instead of waiting for a condition, so a test can also show that
// nothing happened in that time. The clock is checked last, so the queue is drained at least once
// even with ms 0.
void Pump(DWORD ms) {
    DWORD start = ::GetTickCount();
    do {
        MSG msg;
        while (::PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        ::Sleep(5);
    } while (::GetTickCount() - start < ms);
}

// UpdateWindow makes a pending paint happen at once, without the message loop, so the pixel shows
// the button's present state. GetPixel gives CLR_INVALID for a point outside the clipping region.
COLORREF ClientPixel(HWND hWnd, int x, int y) {
    ::UpdateWindow(hWnd);
    HDC dc = ::GetDC(hWnd);
    COLORREF c = ::GetPixel(dc, x, y);
    ::ReleaseDC(hWnd, dc);
    return c;
}

const MainPicture* Bitmap(UINT id) {
    for (const MainPicture& p : kMainBitmaps)
        if (p.id == id) return &p;
    return NULL;
}

// The colour of a bitmap's probe point, where it differs from every other picture.
COLORREF Probe(UINT id) {
    const MainPicture* p = Bitmap(id);
    return p ? RGB(p->red, p->green, p->blue) : CLR_INVALID;
}

std::string ModuleFolder() {
    char path[MAX_PATH] = {0};
    ::GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string s(path);
    // The + 1 keeps the separator, so a file name can be appended directly: in C:\t\a.exe the last
    // backslash is at index 4 and the first 5 characters, C:\t\, remain. Without a separator npos
    // + 1 wraps to 0 and the result is empty.
    return s.substr(0, s.find_last_of("\\/") + 1);
}

// ---------------------------------------------------------------- the hook module

class HookModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        module = ::LoadLibraryA((ModuleFolder() + VANTRY_HOOK_DLL).c_str());
        ASSERT_NE(module, (HMODULE)NULL);
        // The export is a data object, not a function, so the address is cast to a structure
        // pointer; its start and stop members are what gets called. If an assertion here fails,
        // the test body is skipped but TearDown still runs, hence its check of module.
        obj = (const SVantryHookObj*)::GetProcAddress(module, VANTRY_HOOK_EXPORT);
        ASSERT_NE(obj, (const SVantryHookObj*)NULL);
    }
    void TearDown() override {
        if (module) ::FreeLibrary(module);
    }
    void Start() { ((VantryHookEntry)obj->start)(); }
    void Stop() { ((VantryHookEntry)obj->stop)(); }
    // The hook module changes this value behind the compiler's back; volatile forces a fresh read
    // from memory at every use.
    volatile DWORD* Tick() { return (volatile DWORD*)obj->lastTick; }
    static void MoveMouse() {
        INPUT in = {};
        in.type = INPUT_MOUSE;
        in.mi.dx = 3;
        in.mi.dy = 2;
        // Without the absolute flag dx and dy are an offset from the present position. SendInput
        // feeds the system's input stream, which a message posted to a window would bypass.
        in.mi.dwFlags = MOUSEEVENTF_MOVE;
        ::SendInput(1, &in, sizeof(in));
    }
    HMODULE module = NULL;
    const SVantryHookObj* obj = NULL;
};

TEST_F(HookModuleTest, StartSetsTheTickAndRealInputMovesIt) {
    // The two readings bracket Start, so the tick it sets has to lie between them, whatever the
    // clock's resolution.
    DWORD before = ::GetTickCount();
    Start();
    DWORD after = ::GetTickCount();
    EXPECT_GE(*Tick(), before);
    EXPECT_LE(*Tick(), after);
    // A tick set from outside stays while no input comes.
    *Tick() = 12345;
    Pump(400);
    EXPECT_EQ(*Tick(), 12345u);
    MoveMouse();
    Pump(400);
    EXPECT_NE(*Tick(), 12345u);
    // Adding on the tick's side avoids an unsigned subtraction that could go below zero. A tick of
    // 50000 passes until the clock reads 51000, which leaves room for the 400 ms of pumping above.
    EXPECT_GE(*Tick() + 1000, ::GetTickCount());
    Stop();
    // Stopped: input no longer reaches the tick.
    *Tick() = 777;
    MoveMouse();
    Pump(300);
    EXPECT_EQ(*Tick(), 777u);
}

TEST_F(HookModuleTest, StopWithoutStartAndTwiceDoesNothing) {
    Stop();
    Start();
    Stop();
    Stop();
    SUCCEED() << "no hang, no crash";
    EXPECT_TRUE(::FreeLibrary(module));
    // The test has given back the reference itself; clearing the handle keeps TearDown from
    // releasing it a second time.
    module = NULL;
}

// ---------------------------------------------------------------- the pictures

COLORREF PixelOfBitmap(HBITMAP bitmap, int x, int y) {
    HDC dc = ::CreateCompatibleDC(NULL);
    // A bitmap can be selected into one device context at a time, and cannot be deleted while
    // selected. The old object is therefore put back before the context goes, and the caller keeps
    // ownership of the bitmap.
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    COLORREF c = ::GetPixel(dc, x, y);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return c;
}

COLORREF PixelOfIcon(HICON icon, int w, int h, int x, int y) {
    HDC screen = ::GetDC(NULL);
    HDC dc = ::CreateCompatibleDC(screen);
    // Made compatible with the screen, not with dc: a new memory context holds a 1x1 monochrome
    // bitmap, and a bitmap compatible with that would lose the colours. The black fill gives
    // transparent parts of the icon a defined colour.
    HBITMAP bmp = ::CreateCompatibleBitmap(screen, w, h);
    ::ReleaseDC(NULL, screen);
    HGDIOBJ old = ::SelectObject(dc, bmp);
    RECT r = {0, 0, w, h};
    ::FillRect(dc, &r, (HBRUSH)::GetStockObject(BLACK_BRUSH));
    ::DrawIconEx(dc, 0, 0, icon, w, h, 0, NULL, DI_NORMAL);
    COLORREF c = ::GetPixel(dc, x, y);
    ::SelectObject(dc, old);
    ::DeleteObject(bmp);
    ::DeleteDC(dc);
    return c;
}

TEST(MainPictures, EveryBitmapHasItsSizeAndProbeAndKeyedOnesTheKeyColour) {
    // An empty or cut-down table would let the loops below pass without testing anything.
    ASSERT_GT(sizeof(kMainBitmaps) / sizeof(kMainBitmaps[0]), 60u);
    for (const MainPicture& p : kMainBitmaps) {
        SCOPED_TRACE(p.id);
        HBITMAP b = (HBITMAP)::LoadImageA(::GetModuleHandleA(NULL), MAKEINTRESOURCEA(p.id), IMAGE_BITMAP, 0, 0, 0);
        ASSERT_NE(b, (HBITMAP)NULL);
        BITMAP bm;
        ASSERT_EQ(::GetObjectA(b, sizeof(bm), &bm), (int)sizeof(bm));
        EXPECT_EQ(bm.bmWidth, (LONG)p.width);
        EXPECT_EQ(bm.bmHeight, (LONG)p.height);
        // Checked with ASSERT before the pixel is read, because GetPixel outside the bitmap would
        // return CLR_INVALID and hide the real cause, a wrong table entry.
        ASSERT_LT(p.probeX, p.width);
        ASSERT_LT(p.probeY, p.height);
        EXPECT_EQ(PixelOfBitmap(b, p.probeX, p.probeY), RGB(p.red, p.green, p.blue));
        if (p.keyed) EXPECT_EQ(PixelOfBitmap(b, 0, 0), kToolbarKeyColour);
        ::DeleteObject(b);
    }
    // Every state of every button can be told apart.
    for (const MainPicture& a : kMainBitmaps)
        for (const MainPicture& b : kMainBitmaps)
            if (a.id < b.id) EXPECT_NE(RGB(a.red, a.green, a.blue), RGB(b.red, b.green, b.blue)) << a.id << " " << b.id;
}

TEST(MainPictures, IconsLoadAtTheirSizeWithTheirColour) {
    for (const MainPicture& p : kMainIcons) {
        SCOPED_TRACE(p.id);
        HICON icon = (HICON)::LoadImageA(::GetModuleHandleA(NULL), MAKEINTRESOURCEA(p.id), IMAGE_ICON, p.width,
                                         p.height, 0);
        ASSERT_NE(icon, (HICON)NULL);
        EXPECT_EQ(PixelOfIcon(icon, p.width, p.height, p.probeX, p.probeY), RGB(p.red, p.green, p.blue));
        ::DestroyIcon(icon);
    }
}

// The pixels of one image of list, drawn on white.
std::vector<COLORREF> ImagePixels(HIMAGELIST list, int image, int w, int h) {
    HDC screen = ::GetDC(NULL);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bmp = ::CreateCompatibleBitmap(screen, w, h);
    ::ReleaseDC(NULL, screen);
    HGDIOBJ old = ::SelectObject(dc, bmp);
    RECT all = {0, 0, w, h};
    ::FillRect(dc, &all, (HBRUSH)::GetStockObject(WHITE_BRUSH));
    // Transparent pixels leave the white background untouched, which is how the caller recognises
    // them.
    ImageList_Draw(list, image, dc, 0, 0, ILD_NORMAL);
    std::vector<COLORREF> out;
    // Row by row, so pixel (x, y) lands at y * w + x. A 16x15 image gives 240 entries, and two
    // images can be compared as whole vectors.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(::GetPixel(dc, x, y));
    ::SelectObject(dc, old);
    ::DeleteObject(bmp);
    ::DeleteDC(dc);
    return out;
}

// The loader derives the image count from the strip's width: 112 pixels cut at 16 give 7. Pixels
// in the key colour go into the mask, so none of them may show up when an image is drawn on white.
TEST(MainPictures, TheFileToolStripCutsIntoSevenDistinctPicturesWithoutPink) {
    // As the file lists' tool bars cut it: 16x15 images, the key colour clear.
    HIMAGELIST list = ImageList_LoadImageA(::GetModuleHandleA(NULL), MAKEINTRESOURCEA(417), 16, 0, kToolbarKeyColour,
                                           IMAGE_BITMAP, LR_CREATEDIBSECTION);
    ASSERT_TRUE(list != NULL);
    int cx = 0, cy = 0;
    ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(16, cx);
    EXPECT_EQ(15, cy);
    ASSERT_EQ(7, ImageList_GetImageCount(list));
    std::vector<std::vector<COLORREF>> images;
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        images.push_back(ImagePixels(list, i, 16, 15));
        int drawn = 0, clear = 0, pink = 0;
        for (COLORREF c : images.back()) {
            // A pure white pixel belonging to the picture also counts as clear, so drawn is a
            // lower bound on what the picture covers.
            if (c == RGB(255, 255, 255)) ++clear;
            else ++drawn;
            if (c == kToolbarKeyColour) ++pink;
        }
        EXPECT_GE(drawn, 20) << "hardly a picture";
        EXPECT_GE(clear, 1) << "nothing of the cell is clear";
        EXPECT_EQ(0, pink);
    }
    for (int a = 0; a < 7; ++a)
        for (int b = a + 1; b < 7; ++b) EXPECT_NE(images[a], images[b]) << a << " " << b;
    ImageList_Destroy(list);
}

// The frames of an "ani" resource: every "icon" chunk of its "fram" list.
std::vector<HICON> AniFrames(UINT id, DWORD* declared) {
    // Walks the resource as a RIFF file. The caller owns the returned icons and destroys them. A
    // malformed chunk ends the walk of its level, and the frames found so far are returned, so the
    // caller has to compare the count.
    std::vector<HICON> frames;
    HRSRC res = ::FindResourceA(::GetModuleHandleA(NULL), MAKEINTRESOURCEA(id), "ani");
    if (!res) return frames;
    const BYTE* data = (const BYTE*)::LockResource(::LoadResource(::GetModuleHandleA(NULL), res));
    DWORD size = ::SizeofResource(::GetModuleHandleA(NULL), res);
    // The size test comes first, so that the comparisons never read past a short resource. The 12
    // bytes are the RIFF tag, a length and the form type; the first chunk follows them.
    if (size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "ACON", 4) != 0) return frames;
    DWORD pos = 12;
    while (pos + 8 <= size) {
        DWORD len = *(const DWORD*)(data + pos + 4);
        // Written as a subtraction because pos + 8 + len could wrap for a huge length. The loop
        // condition guarantees that size - pos - 8 is not negative.
        if (len > size - pos - 8) break;
        // The chunk's data begins at pos + 8 with the header's own size; the frame count is the
        // second DWORD, at pos + 12. Hence at least 8 bytes are required.
        if (memcmp(data + pos, "anih", 4) == 0 && len >= 8) *declared = *(const DWORD*)(data + pos + 12);
        if (memcmp(data + pos, "LIST", 4) == 0 && len >= 4 && memcmp(data + pos + 8, "fram", 4) == 0) {
            // The list type takes the first 4 bytes of the data, so the inner chunks start at pos
            // + 12, while the end is still counted from pos + 8.
            DWORD p = pos + 12, end = pos + 8 + len;
            while (p + 8 <= end) {
                DWORD n = *(const DWORD*)(data + p + 4);
                if (n > end - p - 8) break;
                // The directory is 6 bytes plus 16 for one entry, 22 in all, which presumes a
                // single image per frame. More than 22 bytes are required so that n - 22 is not
                // zero.
                if (memcmp(data + p, "icon", 4) == 0 && n > 22) {
                    // An .ico file: skip its directory to the image.
                    HICON icon = ::CreateIconFromResourceEx((PBYTE)data + p + 8 + 22, n - 22, TRUE, 0x00030000, 16,
                                                            16, 0);
                    // A failed icon is stored as NULL too, which keeps the frame numbers in step
                    // with the table; the test then names the frame that failed.
                    frames.push_back(icon);
                }
                // RIFF chunks are padded to an even length that the length field does not include:
                // data of 5 bytes advances 8 + 5 + 1 = 14, and data of 6 bytes advances 14 as
                // well.
                p += 8 + n + (n & 1);
            }
        }
        pos += 8 + len + (len & 1);
    }
    return frames;
}

TEST(MainPictures, AnimationsAreAconWithOneColourPerFrame) {
    ASSERT_EQ(sizeof(kMainAnimations) / sizeof(kMainAnimations[0]), 9u);
    std::vector<COLORREF> seen;
    for (const MainAnimation& a : kMainAnimations) {
        SCOPED_TRACE(a.id);
        // Stays 0 if the resource has no usable header chunk, so the comparison with a.frames then
        // fails instead of reading an unset value.
        DWORD declared = 0;
        std::vector<HICON> frames = AniFrames(a.id, &declared);
        // Has to stop the test on a mismatch, since the loop uses the frame number as an index
        // into a.rgb.
        ASSERT_EQ(frames.size(), (size_t)a.frames);
        EXPECT_EQ(declared, a.frames);
        for (size_t f = 0; f < frames.size(); ++f) {
            ASSERT_NE(frames[f], (HICON)NULL);
            COLORREF c = PixelOfIcon(frames[f], 16, 16, a.probeX, a.probeY);
            EXPECT_EQ(c, RGB(a.rgb[f][0], a.rgb[f][1], a.rgb[f][2])) << "frame " << f;
            // seen outlives the loop over the animations, so a colour has to be unique among the
            // frames of all nine, not just within its own animation.
            for (COLORREF s : seen) EXPECT_NE(s, c);
            seen.push_back(c);
            ::DestroyIcon(frames[f]);
        }
    }
}

// ---------------------------------------------------------------- the buttons

class RecordingOwner : public IToolbarOwner {
public:
    void SetViewMode(int mode) override { modes.push_back(mode); }
    void ShowToolColumn(BOOL show) override { columns.push_back(show); }
    // Calls are kept in order, so a test can check how many arrived as well as their arguments.
    std::vector<int> modes;
    std::vector<BOOL> columns;
};

class ButtonsDialog : public CDialog {
public:
    ButtonsDialog() : CDialog(IDD_BUTTONS, NULL) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // Runs parallel to buttons below: the control with ids[i] is taken over by buttons[i], so
        // both arrays have to change together.
        const UINT ids[11] = {1314, 1313, 1015, 1330, 1009, 1008, 1022, 1007, 1331, 1773, 1774};
        CToolbarButton* buttons[11] = {&archive, &conference, &file, &history, &search, &multimedia, &voice,
                                       &mainMenu, &status, &view, &column};
        view.SetOwnerWindow(&owner);
        column.SetOwnerWindow(&owner);
        for (int i = 0; i < 11; ++i) {
            // InitFirst runs while the object has no window yet, InitSecond once the control is
            // attached. Keep this order.
            buttons[i]->InitFirst();
            buttons[i]->SubclassDlgItem(ids[i], this);
            buttons[i]->InitSecond();
            // The control takes the size of its bitmap, so that a probe point from the picture
            // table is also a valid client coordinate of the button.
            buttons[i]->SetWindowPos(NULL, 0, 0, buttons[i]->m_nBitmapWidth, buttons[i]->m_nBitmapHeight,
                                     SWP_NOMOVE | SWP_NOZORDER);
        }
        tip.SubclassDlgItem(IDC_TIP_STATIC, this);
        return TRUE;
    }
    BOOL PreTranslateMessage(MSG* pMsg) override { return CDialog::PreTranslateMessage(pMsg); }
    // Declared before the buttons because members are destroyed in reverse order: view and column
    // are given its address and must not outlast it.
    RecordingOwner owner;
    CArchiveButton archive;
    CConferenceButton conference;
    CFileTransferButton file;
    CHistoryButton history;
    CSearchButton search;
    CMultimediaChatButton multimedia;
    CVoiceChatButton voice;
    CMainMenuButton mainMenu;
    CStatusButton status;
    CViewToggleButton view;
    CToolColumnButton column;
    CTipStatic tip;
};

class ButtonsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The values have to go before the dialog object is made, since the column button deals
        // with TB_Visible in its constructor. Otherwise one test's stored state would leak into
        // the next.
        HKEY key;
        if (::RegOpenKeyExA(HKEY_CURRENT_USER, GetRegFullPath(1), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            ::RegDeleteValueA(key, "TB_Visible");
            ::RegDeleteValueA(key, "VIEW_ONLINE");
            ::RegCloseKey(key);
        }
        // The real cursor stays off the buttons: the hover look comes only from the tests.
        ParkCursor();
        dlg.reset(new ButtonsDialog);
        ASSERT_TRUE(dlg->Create(IDD_BUTTONS, NULL));
        // Topmost, so that other windows do not cover the pixels the tests read back from the
        // screen.
        dlg->SetWindowPos(&CWnd::wndTopMost, 10, 10, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        Pump(100);
    }
    void TearDown() override {
        // Some tests destroy the window themselves; MFC then clears m_hWnd, and just the object is
        // left to free.
        if (dlg && dlg->m_hWnd) dlg->DestroyWindow();
        dlg.reset();
    }
    static void ParkCursor() {
        ::SetCursorPos(::GetSystemMetrics(SM_CXSCREEN) - 1, ::GetSystemMetrics(SM_CYSCREEN) - 1);
    }
    // Focus on the static, so that no button draws its focus state.
    void Unfocus() {
        // Another program's window may hold the activation while tests run side by side.
        ::SetForegroundWindow(dlg->m_hWnd);
        ::SetFocus(dlg->tip.m_hWnd);
        Pump(20);
    }
    // The button's pixel at the probe point of the bitmap it should show.
    static COLORREF ProbeOf(CToolbarButton& b, UINT id) {
        // Marks the button for repainting; ClientPixel then forces the paint, so a state changed a
        // moment ago is what gets measured.
        b.Invalidate(FALSE);
        const MainPicture* p = Bitmap(id);
        return p ? ClientPixel(b.m_hWnd, p->probeX, p->probeY) : CLR_INVALID;
    }
    std::unique_ptr<ButtonsDialog> dlg;
};

// One row of the tool button test. index picks the button from that test's array, the four numbers
// are bitmap ids, and a NULL tip means that the expected text comes from GetStrByID.
struct ToolCase {
    int index;
    UINT normal, focus, pressed, hover;
    const char* tip;
};

TEST_F(ButtonsTest, ToolButtonsDrawEachStateAndCarryTheirTip) {
    CToolbarButton* buttons[8] = {&dlg->archive, &dlg->conference, &dlg->file, &dlg->history,
                                  &dlg->search, &dlg->multimedia, &dlg->voice, &dlg->mainMenu};
    const ToolCase cases[] = {
        {0, 586, 584, 587, 585, "Archive"},      {1, 590, 589, 591, 588, "Conference"},
        {2, 760, 758, 757, 759, "File Transfer"}, {3, 594, 600, 595, 593, "History"},
        {4, 598, 596, 599, 597, "Search"},        {5, 686, 684, 679, 685, "Multimedia Chat"},
        {6, 681, 683, 682, 680, "Voice Chat"},    {7, 629, 631, 628, 630, NULL},
    };
    for (const ToolCase& c : cases) {
        CToolbarButton& b = *buttons[c.index];
        CString tip = c.tip ? CString(c.tip) : GetStrByID(1007, NULL);
        SCOPED_TRACE((LPCSTR)tip);
        Unfocus();
        EXPECT_EQ(b.m_nBitmapWidth, (int)Bitmap(c.normal)->width);
        EXPECT_EQ(ProbeOf(b, c.normal), Probe(c.normal));
        ::SetForegroundWindow(dlg->m_hWnd);
        b.SetFocus();
        Pump(20);
        EXPECT_EQ(ProbeOf(b, c.focus), Probe(c.focus));
        // The focus is still on the button, so this also shows that hover wins over focus. There
        // is no Pump before the checks: the real cursor is elsewhere, and a leave message handled
        // in between could end the hover.
        b.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
        EXPECT_TRUE(b.m_bHover);
        EXPECT_EQ(ProbeOf(b, c.hover), Probe(c.hover));
        // Hover and focus both still hold here, so the pressed picture has to win over both.
        b.SendMessage(BM_SETSTATE, TRUE, 0);
        EXPECT_EQ(ProbeOf(b, c.pressed), Probe(c.pressed));
        b.SendMessage(BM_SETSTATE, FALSE, 0);
        b.SendMessage(WM_MOUSELEAVE, 0, 0);
        EXPECT_FALSE(b.m_bHover);
        Unfocus();
        EXPECT_EQ(ProbeOf(b, c.normal), Probe(c.normal));
        ASSERT_NE(b.m_tooltip.m_hWnd, (HWND)NULL);
        EXPECT_EQ(b.m_tooltip.GetToolCount(), 1);
        CString text;
        b.m_tooltip.GetText(text, &b);
        EXPECT_STREQ((LPCSTR)text, (LPCSTR)tip);
    }
}

TEST_F(ButtonsTest, WithoutTrackMouseEventAButtonStillHoversAndClicks) {
    CToolColumnButton& b = dlg->column;
    b.m_pfnTrackMouseEvent = NULL;
    b.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(ProbeOf(b, 691), Probe(691));
    b.SendMessage(BM_CLICK, 0, 0);
    Pump(20);
    // Exactly one entry: the click reached the owner, and reached it once.
    ASSERT_EQ(dlg->owner.columns.size(), 1u);
}

TEST_F(ButtonsTest, StatusButtonShowsTheSetOfItsStatusOnTheKeyColour) {
    CStatusButton& b = dlg->status;
    Unfocus();
    // Offline before the first status arrives.
    EXPECT_EQ(b.GetStatus(), 2);
    EXPECT_EQ(ProbeOf(b, 664), Probe(664));
    // The last two rows are values outside 1 to 4; both have to fall back to the pictures of
    // status 2.
    const struct {
        int status;
        UINT normal, hover;
    } cases[] = {{1, 635, 634}, {2, 664, 663}, {3, 660, 659}, {4, 656, 655}, {0, 664, 663}, {7, 664, 663}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        b.SetStatus(c.status);
        EXPECT_EQ(ProbeOf(b, c.normal), Probe(c.normal));
        b.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
        EXPECT_EQ(ProbeOf(b, c.hover), Probe(c.hover));
        b.SendMessage(WM_MOUSELEAVE, 0, 0);
        // The key colour lets the face colour through.
        EXPECT_EQ(ClientPixel(b.m_hWnd, 0, 0), ::GetSysColor(COLOR_BTNFACE));
    }
}

// At x 10 a click picks the left half, reported as mode 2 and stored as 0; at x 80 it picks the
// right half, reported as mode 1 and stored as 1. The recorded modes grow from empty to 1, then 1,
// 2, and after Enter 1, 2, 1.
TEST_F(ButtonsTest, ViewToggleSwitchesOnlyFromTheOtherHalfAndStoresTheView) {
    CViewToggleButton& b = dlg->view;
    ASSERT_EQ(b.m_tooltip.GetToolCount(), 2);
    EXPECT_TRUE(b.AllShown());
    Unfocus();
    EXPECT_EQ(ProbeOf(b, 618), Probe(618));
    // Hover only over the half that changes the view.
    b.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(10, 13));
    EXPECT_FALSE(b.m_bHover);
    b.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(80, 13));
    EXPECT_TRUE(b.m_bHover);
    EXPECT_EQ(ProbeOf(b, 640), Probe(640));
    b.SendMessage(WM_MOUSELEAVE, 0, 0);

    // The current half: nothing changes, nothing is written.
    b.ClickAt(CPoint(10, 13));
    EXPECT_TRUE(dlg->owner.modes.empty());
    // ReadKey returns 0 for the missing value and 1 once it exists. SetUp deleted the value, so
    // finding it here would mean that the click on the current half had written it.
    unsigned long v = 99;
    EXPECT_EQ(ReadKey("", "VIEW_ONLINE", v, REGROOT_PRODUCT_CU), 0);

    // A real click on the right half (the cursor is where it happened).
    CPoint screen(80, 13);
    b.ClientToScreen(&screen);
    ::SetCursorPos(screen.x, screen.y);
    // BM_CLICK carries no position, so the cursor has to be in place before it and may be parked
    // only after it returns.
    b.SendMessage(BM_CLICK, 0, 0);
    ParkCursor();
    Pump(20);
    ASSERT_EQ(dlg->owner.modes, std::vector<int>{1});
    EXPECT_FALSE(b.AllShown());
    ASSERT_EQ(ReadKey("", "VIEW_ONLINE", v, REGROOT_PRODUCT_CU), 1);
    EXPECT_EQ(v, 1u);
    b.SendMessage(WM_MOUSELEAVE, 0, 0);
    Unfocus();
    EXPECT_EQ(ProbeOf(b, 621), Probe(621));

    // The right half is now the current one, so the same point that switched before has to be
    // ignored and the count stays at 1.
    b.ClickAt(CPoint(80, 13));
    EXPECT_EQ(dlg->owner.modes.size(), 1u);
    b.ClickAt(CPoint(10, 13));
    EXPECT_EQ(dlg->owner.modes, (std::vector<int>{1, 2}));
    ReadKey("", "VIEW_ONLINE", v, REGROOT_PRODUCT_CU);
    EXPECT_EQ(v, 0u);

    // Enter switches without writing; the window's end writes the view.
    b.SetFocus();
    MSG msg = {b.m_hWnd, WM_KEYDOWN, VK_RETURN, 0};
    // Called directly because SendMessage goes straight to the window procedure and skips this
    // step. TRUE means the key was consumed and is not to be dispatched further.
    EXPECT_TRUE(b.PreTranslateMessage(&msg));
    EXPECT_EQ(dlg->owner.modes, (std::vector<int>{1, 2, 1}));
    ReadKey("", "VIEW_ONLINE", v, REGROOT_PRODUCT_CU);
    EXPECT_EQ(v, 0u);
    b.SetState(FALSE);
    EXPECT_TRUE(b.AllShown());
    // Puts the button in the state opposite to the stored 0, so that the value read after
    // DestroyWindow has to have changed to 1.
    b.SetState(TRUE);
    dlg->DestroyWindow();
    ReadKey("", "VIEW_ONLINE", v, REGROOT_PRODUCT_CU);
    EXPECT_EQ(v, 1u);
}

TEST_F(ButtonsTest, ToolColumnToggleFlipsTellsTheWindowAndKeepsItsFlag) {
    CToolColumnButton& b = dlg->column;
    unsigned long v = 99;
    // A missing value became 1 at construction.
    ASSERT_EQ(ReadKey("", "TB_Visible", v, REGROOT_PRODUCT_CU), 1);
    EXPECT_EQ(v, 1u);
    EXPECT_TRUE(b.ColumnShown());
    Unfocus();
    EXPECT_EQ(ProbeOf(b, 692), Probe(692));
    b.SendMessage(BM_CLICK, 0, 0);
    Pump(20);
    // The column starts out shown, so the first click asks the owner to hide it, and the tip then
    // offers the opposite action.
    EXPECT_EQ(dlg->owner.columns, std::vector<BOOL>{FALSE});
    EXPECT_FALSE(b.ColumnShown());
    Unfocus();
    EXPECT_EQ(ProbeOf(b, 695), Probe(695));
    CString text;
    b.m_tooltip.GetText(text, &b);
    EXPECT_STREQ((LPCSTR)text, "Show Toolbar");
    dlg->DestroyWindow();
    ReadKey("", "TB_Visible", v, REGROOT_PRODUCT_CU);
    EXPECT_EQ(v, 0u);
    // A second object that never gets a window: its constructor alone has to pick up the 0 stored
    // when the first one's window ended.
    CToolColumnButton next;
    EXPECT_FALSE(next.ColumnShown());
}

TEST_F(ButtonsTest, TipStaticHasOneToolWithItsText) {
    CTipStatic& s = dlg->tip;
    EXPECT_TRUE(s.SetTooltip("Электронная почта"));
    // The second call is refused and adds no tool; the text read back below is still the first
    // one.
    EXPECT_FALSE(s.SetTooltip("again"));
    EXPECT_EQ(s.m_tooltip.GetToolCount(), 1);
    CString text;
    s.m_tooltip.GetText(text, &s);
    EXPECT_STREQ((LPCSTR)text, "Электронная почта");
    // Without this style a static control is transparent to hit tests and gets no mouse messages,
    // so its tip could not be triggered by hovering.
    EXPECT_TRUE(s.GetStyle() & SS_NOTIFY);
}

}  // namespace
