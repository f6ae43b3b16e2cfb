// The walk that skins a dialog's controls, and the controls' looks read back
// by pixel against the skin's picture table.
#include <gtest/gtest.h>

#include <richedit.h>

#include <string>
#include <vector>

#include "skin_controls.h"
#include "skin_dialog.h"
#include "skin_fixture.h"
#include "skin_test_ids.h"

using skintest::Centre;
using skintest::ClientPixel;

namespace {

// Opens a real dialog with many kinds of control, lets the skinning attach an object to each, and
// checks the classes, the reference counts of shared pictures and brushes, and what is painted.
// State is set by sending messages straight to a control; then single pixels are compared with the
// colour Centre gives for a picture id, or with a colour of the SkinManager. Lines passed to the
// trace hook gather in g_traces, which the fixture empties before each dialog is created. The hot
// key texts need no window and are tested without the fixture.
std::vector<std::string> g_traces;
void RecordTrace(const char* line) { g_traces.push_back(line); }

// Returning FALSE leaves each message to the default dialog handling.
INT_PTR CALLBACK PlainProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

class EveryControlDialog : public SkinDialog {
public:
    EveryControlDialog() : SkinDialog(IDD_EVERY_CONTROL, NULL) {}
    BOOL OnInitDialog() override {
        // The edit has to belong to a plain CEdit before the base class runs, so that the skinning
        // meets a control that is already taken. The child dialog below must exist by then for the
        // same reason.
        m_foreign.SubclassDlgItem(IDC_FOREIGN_EDIT, this);
        // Made with the plain Windows call, the child has no MFC object of its own, and one test
        // depends on that.
        m_child = ::CreateDialogParamA(::GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDD_PLAIN_CHILD), m_hWnd, PlainProc, 0);
        ::SetWindowPos(m_child, NULL, 10, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        return SkinDialog::OnInitDialog();
    }
    CEdit m_foreign;
    HWND m_child = NULL;
};

class SkinControlsTest : public ::testing::Test {
protected:
    // Loading the library registers the rich edit window class. The template uses that class, and
    // a dialog with a control of an unknown class normally fails to be created.
    static void SetUpTestSuite() { ::LoadLibraryA("riched20.dll"); }
    void SetUp() override {
        g_traces.clear();
        // The hook is set before Create, because the trace line comes while the dialog is being
        // set up.
        g_pfnSkinTrace = RecordTrace;
        dlg.reset(new EveryControlDialog);
        ASSERT_TRUE(dlg->Create(IDD_EVERY_CONTROL, NULL));
        // Topmost and shown, so that other windows do not cover the controls whose pixels are
        // read.
        dlg->SetWindowPos(&CWnd::wndTopMost, 20, 20, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        skintest::Pump(100);
    }
    void TearDown() override {
        g_pfnSkinTrace = NULL;
        // A test may already have destroyed the dialog and emptied the pointer, as the one about
        // the records does.
        if (dlg && dlg->m_hWnd)
            dlg->DestroyWindow();
        dlg.reset();
    }
    HWND Item(int id) const { return ::GetDlgItem(dlg->m_hWnd, id); }
    // FromHandlePermanent makes no temporary object, so NULL really means that nothing is attached
    // to the window.
    CWnd* Object(int id) const { return CWnd::FromHandlePermanent(Item(id)); }
    CRect Client(int id) const {
        CRect r;
        ::GetClientRect(Item(id), &r);
        return r;
    }
    // RDW_UPDATENOW paints before the call returns and RDW_FRAME includes the border. The pump
    // afterwards lets messages that the painting queued be handled before a pixel is read.
    void Repaint(HWND w) {
        ::RedrawWindow(w, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
        skintest::Pump(30);
    }
    // How many pixels of the rectangle have the colour.
    int Count(HWND w, const CRect& r, COLORREF c) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += ClientPixel(w, x, y) == c;
        return n;
    }
    std::unique_ptr<EveryControlDialog> dlg;
};

}  // namespace

TEST_F(SkinControlsTest, WalkGivesEveryControlItsClass) {
    struct Row { int id; const char* cls; };
    const Row rows[] = {
        {IDC_TREE, "SkinTreeCtrl"},       {IDC_LISTVIEW, "SkinListCtrl"},    {IDC_TAB, "SkinTabCtrl"},
        {IDC_HOTKEY, "SkinHotKeyCtrl"},   {IDC_PROGRESS, "SkinProgressCtrl"}, {IDC_SLIDER, "SkinSliderCtrl"},
        {IDC_LISTBOX, "SkinListBox"},     {IDC_COMBO, "SkinComboBox"},       {IDC_EDIT, "SkinEdit"},
        {IDC_PUSH, "SkinButton"},         {IDC_DEFPUSH, "SkinButton"},       {IDC_CHECK, "SkinButton"},
        {IDC_RADIO, "SkinButton"},        {IDC_GROUP, "SkinButton"},         {IDC_SPIN, "SkinSpinButtonCtrl"},
        {IDC_RICHEDIT, "SkinRichEditCtrl"}, {IDC_STATIC_TEXT, "SkinStatic"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        CWnd* obj = Object(r.id);
        ASSERT_TRUE(obj != NULL);
        EXPECT_STREQ(r.cls, obj->GetRuntimeClass()->m_lpszClassName);
        // The controls have different MFC base classes and are held here as CWnd, so their common
        // skin part is reached by a cast at run time.
        SkinHolder* holder = dynamic_cast<SkinHolder*>(obj);
        ASSERT_TRUE(holder != NULL);
        EXPECT_TRUE(holder->GetSkinMixin()->m_bLoaded);
        EXPECT_EQ(dlg.get(), holder->GetSkinMixin()->m_pOwnerDialog);
    }
    // The walk went into the accepted list view and combo box.
    CWnd* header = CWnd::FromHandlePermanent(ListView_GetHeader(Item(IDC_LISTVIEW)));
    ASSERT_TRUE(header != NULL);
    EXPECT_STREQ("SkinHeaderCtrl", header->GetRuntimeClass()->m_lpszClassName);
    // The edit field is a child of the combo box, not of the dialog, so it gets an object only if
    // the walk goes one level deeper.
    CWnd* comboEdit = CWnd::FromHandlePermanent(::GetWindow(Item(IDC_COMBO), GW_CHILD));
    ASSERT_TRUE(comboEdit != NULL);
    EXPECT_STREQ("SkinEdit", comboEdit->GetRuntimeClass()->m_lpszClassName);
    // Classes can be made by name.
    CObject* made = RUNTIME_CLASS(SkinSliderCtrl)->CreateObject();
    ASSERT_TRUE(made != NULL);
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CSliderCtrl)));
    // It never had a window, so nothing else would free it.
    delete made;
}

TEST_F(SkinControlsTest, ForeignObjectIsTracedAndUnaccepted) {
    EXPECT_EQ(&dlg->m_foreign, Object(IDC_FOREIGN_EDIT));
    EXPECT_STREQ("CEdit", Object(IDC_FOREIGN_EDIT)->GetRuntimeClass()->m_lpszClassName);
    // Exactly one line: the controls that were skinned leave no trace, and neither does the plain
    // child dialog.
    ASSERT_EQ(1u, g_traces.size());
    // The line names the window class, "Edit", and not the MFC class "CEdit" of the object.
    EXPECT_EQ("NOSKIN CONTROLL Edit \n", g_traces[0]);
}

TEST_F(SkinControlsTest, ChildDialogNoClassAcceptsKeepsItsGroupBoxPlain) {
    ASSERT_TRUE(dlg->m_child);
    HWND group = ::GetDlgItem(dlg->m_child, IDC_CHILD_GROUP);
    ASSERT_TRUE(group);
    EXPECT_EQ(NULL, CWnd::FromHandlePermanent(dlg->m_child));
    // A group box directly on the skinned dialog becomes a SkinButton. This one stays plain
    // because it sits in a child dialog that got no object.
    EXPECT_EQ(NULL, CWnd::FromHandlePermanent(group));
}

TEST_F(SkinControlsTest, SecondWalkAndRefreshLeaveTheRecords) {
    SkinManager& m = SkinManager::Current();
    int bitmaps = m.BitmapCount(), brushes = m.BrushCount();
    // A picture taken twice would not change the number of records, only the refCount of its
    // record, so both are compared.
    int face = m.FindBitmap(70)->refCount;
    int back = m.FindBrush(5)->refCount;
    SkinChildWindows(dlg.get(), dlg.get());
    EXPECT_EQ(bitmaps, m.BitmapCount());
    EXPECT_EQ(brushes, m.BrushCount());
    EXPECT_EQ(face, m.FindBitmap(70)->refCount);
    EXPECT_EQ(back, m.FindBrush(5)->refCount);
    // A refresh may let go of pictures and take them again, but every count must end where it
    // began.
    dlg->SendMessage(WM_SKIN_REFRESH);
    ::SendMessageA(Item(IDC_PUSH), WM_SKIN_REFRESH, 0, 0);
    ::SendMessageA(Item(IDC_TREE), WM_SKIN_REFRESH, 0, 0);
    EXPECT_EQ(bitmaps, m.BitmapCount());
    EXPECT_EQ(face, m.FindBitmap(70)->refCount);
    EXPECT_EQ(back, m.FindBrush(5)->refCount);
    // The window is destroyed before the object is dropped, while the manager lives on. That makes
    // it possible to see what is still held afterwards.
    dlg->DestroyWindow();
    dlg.reset();
    // Every control object went with its window and gave back what it took.
    EXPECT_EQ(NULL, m.FindBitmap(70));
    EXPECT_EQ(NULL, m.FindBitmap(88));
}

TEST_F(SkinControlsTest, PushButtonStates) {
    HWND b = Item(IDC_PUSH);
    CRect c = Client(IDC_PUSH);
    // The face is drawn in three pieces. The point at x = 6 lies in the middle piece, the one at x
    // = 2 in the left end, and two pixels from the right edge is the right end.
    CPoint mid(6, c.Height() / 2), left(2, c.Height() / 2);
    Repaint(b);
    EXPECT_EQ(Centre(70), ClientPixel(b, mid.x, mid.y));
    EXPECT_EQ(Centre(66), ClientPixel(b, left.x, left.y));
    EXPECT_EQ(Centre(68), ClientPixel(b, c.right - 2, mid.y));
    ::SendMessageA(b, BM_SETSTATE, TRUE, 0);
    // No Repaint is called from here on, so the button has to show each new state by itself.
    EXPECT_EQ(Centre(71), ClientPixel(b, mid.x, mid.y));
    EXPECT_EQ(Centre(67), ClientPixel(b, left.x, left.y));
    ::SendMessageA(b, BM_SETSTATE, FALSE, 0);
    EXPECT_EQ(Centre(70), ClientPixel(b, mid.x, mid.y));
    ::SendMessageA(b, WM_MOUSEMOVE, 0, MAKELPARAM(mid.x, mid.y));
    EXPECT_EQ(Centre(72), ClientPixel(b, mid.x, mid.y));
    EXPECT_EQ(Centre(73), ClientPixel(b, left.x, left.y));
    ::SendMessageA(b, BM_SETSTATE, TRUE, 0);
    // Pressed with the mouse over it has pictures of its own, 76 and 75, apart from pressed alone
    // (71 and 67) and hovered alone (72 and 73).
    EXPECT_EQ(Centre(76), ClientPixel(b, mid.x, mid.y));
    EXPECT_EQ(Centre(75), ClientPixel(b, left.x, left.y));
    ::SendMessageA(b, WM_MOUSELEAVE, 0, 0);
    // The button is still pressed when the mouse leaves, so it falls back to the plain pressed
    // face and not to the normal one.
    EXPECT_EQ(Centre(71), ClientPixel(b, mid.x, mid.y));
    ::SendMessageA(b, BM_SETSTATE, FALSE, 0);
    EXPECT_EQ(Centre(70), ClientPixel(b, mid.x, mid.y));
}

TEST_F(SkinControlsTest, DefaultPushButtonHasADarkFrame) {
    HWND b = Item(IDC_DEFPUSH);
    CRect c = Client(IDC_DEFPUSH);
    Repaint(b);
    // The frame takes its colour from the system and not from the skin, so the expected value is
    // asked for at run time.
    COLORREF dark = ::GetSysColor(COLOR_3DDKSHADOW);
    EXPECT_EQ(dark, ClientPixel(b, 0, c.Height() / 2));
    EXPECT_EQ(dark, ClientPixel(b, c.Width() / 2, 0));
    EXPECT_EQ(dark, ClientPixel(b, c.right - 1, c.Height() / 2));
    EXPECT_EQ(Centre(66), ClientPixel(b, 3, c.Height() / 2));  // the face starts one pixel in
    // A plain push button has none.
    EXPECT_EQ(Centre(66), ClientPixel(Item(IDC_PUSH), 2, Client(IDC_PUSH).Height() / 2));
}

TEST_F(SkinControlsTest, BoxLooks) {
    struct Row { int id; bool leftText; UINT unchecked, checked, uncheckedHover, checkedHover; };
    const Row rows[] = {
        {IDC_CHECK, false, 81, 80, 79, 78},
        {IDC_RADIO, false, 85, 84, 83, 82},
        {IDC_LEFTCHECK, true, 81, 80, 79, 78},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        HWND b = Item(r.id);
        CRect c = Client(r.id);
        // The box is centred as 13 pixels high, its picture begins one pixel lower, and the point
        // is 5 pixels into it. In a control 21 high that is 4 + 1 + 5 = 10.
        int y = (c.Height() - 13) / 2 + 1 + 5;
        // With the text on the left, the box is the last 11 pixels of the control. In a client
        // area 100 wide the point is 100 - 11 + 5 = 94, and the opposite point is 5; for a box on
        // the left the two change places.
        int x = r.leftText ? c.right - 11 + 5 : 5;
        int other = r.leftText ? 5 : c.right - 6;
        Repaint(b);
        EXPECT_EQ(Centre(r.unchecked), ClientPixel(b, x, y));
        ::SendMessageA(b, BM_SETCHECK, BST_CHECKED, 0);
        // Each step changes either the check or the hover, never both, so the four pictures are
        // passed in a circle back to the first.
        EXPECT_EQ(Centre(r.checked), ClientPixel(b, x, y));
        ::SendMessageA(b, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        EXPECT_EQ(Centre(r.checkedHover), ClientPixel(b, x, y));
        ::SendMessageA(b, BM_SETCHECK, BST_UNCHECKED, 0);
        EXPECT_EQ(Centre(r.uncheckedHover), ClientPixel(b, x, y));
        ::SendMessageA(b, WM_MOUSELEAVE, 0, 0);
        EXPECT_EQ(Centre(r.unchecked), ClientPixel(b, x, y));
        // The other end is background (or text), never the box.
        EXPECT_NE(Centre(r.unchecked), ClientPixel(b, other, y));
    }
}

TEST_F(SkinControlsTest, DisabledCheckBoxTextIsShadedInColours15And16) {
    COLORREF c15 = SkinManager::Current().GetColor(15), c16 = SkinManager::Current().GetColor(16);
    COLORREF text = SkinManager::Current().GetColor(1);
    HWND off = Item(IDC_DISABLED_CHECK);
    Repaint(off);
    CRect t = Client(IDC_DISABLED_CHECK);
    // The first 19 pixels hold the box. Leaving them out means that only pixels of the text are
    // counted.
    t.left = 19;
    // Count takes exact matches only, and the number of matching pixels varies with the font. A
    // low limit is enough to show that the colour is used.
    EXPECT_GT(Count(off, t, c15), 10);
    EXPECT_GT(Count(off, t, c16), 10);
    EXPECT_EQ(0, Count(off, t, text));
    // Enabled, the text is colour 1 alone.
    HWND on = Item(IDC_CHECK);
    Repaint(on);
    CRect u = Client(IDC_CHECK);
    u.left = 19;
    EXPECT_GT(Count(on, u, text), 10);
    EXPECT_EQ(0, Count(on, u, c15));
}

TEST_F(SkinControlsTest, DisabledEditIsRedOnColour3) {
    HWND e = Item(IDC_DISABLED_EDIT);
    ::SetWindowTextA(e, "WWWW");
    Repaint(e);
    CRect c = Client(IDC_DISABLED_EDIT);
    COLORREF back = SkinManager::Current().GetColor(3);
    EXPECT_EQ(RGB(225, 237, 255), back);
    // Three pixels from the right edge is past the four letters, so this reads background and not
    // text.
    EXPECT_EQ(back, ClientPixel(e, c.right - 3, c.Height() / 2));
    // The red is a fixed value here, while the background comes from the skin's colour table.
    EXPECT_GT(Count(e, c, RGB(255, 0, 0)), 10);
    // Enabled: colour 1 on colour 2.
    HWND on = Item(IDC_EDIT);
    ::SetWindowTextA(on, "WWWW");
    Repaint(on);
    CRect d = Client(IDC_EDIT);
    EXPECT_EQ(SkinManager::Current().GetColor(2), ClientPixel(on, d.right - 3, d.Height() / 2));
    EXPECT_GT(Count(on, d, SkinManager::Current().GetColor(1)), 10);
    EXPECT_EQ(0, Count(on, d, RGB(255, 0, 0)));
}

TEST_F(SkinControlsTest, ProgressAtHalfOf200Pixels) {
    HWND p = Item(IDC_PROGRESS);
    ::SetWindowPos(p, NULL, 10, 380, 200, 16, SWP_NOZORDER);
    // The positions below are worked out for exactly 200 pixels, so a border that narrowed the
    // client area would make them wrong.
    ASSERT_EQ(200, Client(IDC_PROGRESS).Width());
    ::SendMessageA(p, PBM_SETRANGE32, 0, 100);
    ::SendMessageA(p, PBM_SETPOS, 50, 0);
    Repaint(p);
    COLORREF bar = SkinManager::Current().GetColor(9), back = SkinManager::Current().GetColor(5);
    struct Row { int x; COLORREF colour; };
    // Blocks of 12 pixels alternate with gaps of 2, so a block starts at each multiple of 14. Half
    // of 200 ends the bar at 100: the block from 84 to 95 is whole, 96 and 97 are a gap, and the
    // block starting at 98 is cut off after 99.
    const Row rows[] = {{5, bar}, {12, back}, {13, back}, {14, bar}, {90, bar}, {97, back}, {98, bar},
                        {99, bar}, {100, back}, {101, back}, {150, back}, {195, back}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.x);
        EXPECT_EQ(r.colour, ClientPixel(p, r.x, 8));
    }
    // A range whose maximum is not above its minimum counts as one wide.
    ::SendMessageA(p, PBM_SETRANGE32, 10, 10);
    ::SendMessageA(p, PBM_SETPOS, 10, 0);
    Repaint(p);
    // The range from 10 to 10 is taken as 10 to 11. Position 10 is then 0 of 1, so nothing is
    // filled and there is no division by zero.
    EXPECT_EQ(back, ClientPixel(p, 5, 8));
}

TEST_F(SkinControlsTest, StaticShowsTheSelectedBitmap) {
    SkinStatic* s = dynamic_cast<SkinStatic*>(Object(IDC_PICTURE));
    ASSERT_TRUE(s != NULL);
    CRect c = Client(IDC_PICTURE);
    CPoint mid(c.Width() / 2, c.Height() / 2);
    s->SetSkinBitmaps(88, 89);
    // Selector 1 picks the first of the two ids and selector 2 the second.
    s->SetSelector(1);
    Repaint(s->m_hWnd);
    EXPECT_EQ(Centre(88), ClientPixel(s->m_hWnd, mid.x, mid.y));
    s->SetSelector(2);
    Repaint(s->m_hWnd);
    EXPECT_EQ(Centre(89), ClientPixel(s->m_hWnd, mid.x, mid.y));
    s->SetSkinBitmaps(0, 89);
    Repaint(s->m_hWnd);
    // The selector is still 2 and 89 is still a given picture, yet a first id of 0 switches both
    // off and leaves the background in colour 5.
    EXPECT_NE(Centre(89), ClientPixel(s->m_hWnd, mid.x, mid.y));
    EXPECT_EQ(SkinManager::Current().GetColor(5), ClientPixel(s->m_hWnd, mid.x, mid.y));
}

TEST_F(SkinControlsTest, SliderThumbAndBackground) {
    HWND s = Item(IDC_SLIDER);
    ::SendMessageA(s, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
    ::SendMessageA(s, TBM_SETPOS, TRUE, 0);
    Repaint(s);
    CRect thumb;
    ::SendMessageA(s, TBM_GETTHUMBRECT, 0, (LPARAM)&thumb);
    // An empty rectangle would give a centre that lies on no thumb, and the pixel checks would
    // mean nothing.
    ASSERT_FALSE(thumb.IsRectEmpty());
    CPoint t((thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
    EXPECT_EQ(Centre(112), ClientPixel(s, t.x, t.y));
    CRect c = Client(IDC_SLIDER);
    EXPECT_EQ(SkinManager::Current().GetColor(5), ClientPixel(s, c.right - 3, 1));
    ::SendMessageA(s, WM_MOUSEMOVE, 0, MAKELPARAM(t.x, t.y));
    Repaint(s);
    EXPECT_EQ(Centre(113), ClientPixel(s, t.x, t.y));
}

TEST_F(SkinControlsTest, SpinHighlightFollowsTheStepAndTheRange) {
    HWND s = Item(IDC_SPIN);
    CRect c = Client(IDC_SPIN);
    // The arrows share the height, so a quarter and three quarters of it hit the middle of each.
    CPoint up(c.Width() / 2, c.Height() / 4), down(c.Width() / 2, c.Height() * 3 / 4);
    struct Row { int low, high, step; UINT upId, downId; };
    // Pictures 35 and 36 are the up arrow, plain and highlighted; 37 and 38 are the same for the
    // down arrow. Each row highlights exactly one of them.
    const Row rows[] = {
        {0, 10, 1, 36, 37},   // up highlighted
        {0, 10, -1, 35, 38},  // down highlighted
        {10, 0, 1, 35, 38},   // a reversed range: a positive step is the down arrow
        {10, 0, -1, 36, 37},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.step);
        ::SendMessageA(s, UDM_SETRANGE32, r.low, r.high);
        ::SendMessageA(s, WM_SKIN_SPIN_STEP, 0, r.step);
        Repaint(s);
        EXPECT_EQ(Centre(r.upId), ClientPixel(s, up.x, up.y));
        EXPECT_EQ(Centre(r.downId), ClientPixel(s, down.x, down.y));
    }
    ::SendMessageA(s, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    Repaint(s);
    // The last row left the up arrow highlighted with 36. A mouse move clears that, so both arrows
    // are plain again.
    EXPECT_EQ(Centre(35), ClientPixel(s, up.x, up.y));
    EXPECT_EQ(Centre(37), ClientPixel(s, down.x, down.y));
}

TEST(SkinHotKey, Texts) {
    struct Row { UINT vk, mods; const char* text; };
    // The modifiers come in the fixed order Alt, Ctrl, Shift, whatever the order of the flags in
    // the row. A letter needs Alt or Ctrl to count as a hot key: alone or with Shift only it gives
    // "None". A key without a name still keeps its modifiers, which leaves the text ending in " +
    // ".
    const Row rows[] = {
        {VK_F5, HOTKEYF_CONTROL | HOTKEYF_SHIFT, "Ctrl + Shift + F5"},
        {'A', HOTKEYF_ALT | HOTKEYF_CONTROL, "Alt + Ctrl + A"},
        {'A', 0, "None"},
        {'A', HOTKEYF_SHIFT, "None"},
        {'5', 0, "None"},
        {'0', 0, "0"},
        {'Z', HOTKEYF_CONTROL, "Ctrl + Z"},
        {0, 0, "None"},
        {0, HOTKEYF_ALT, "Alt + "},
        {0x14, 0, "Caps Lock"},
        {0x21, 0, "Page Up"},
        {0x28, HOTKEYF_SHIFT, "Shift + Down"},
        {0x2D, 0, "Insert"},
        {0x60, 0, "Num 0"},
        {0x69, 0, "Num 9"},
        {0x6A, 0, "Num *"},
        {0x6E, 0, "Num Del"},
        {0x70, 0, "F1"},
        {0x7B, 0, "F12"},
        {0x90, 0, "Num Lock"},
        {0x91, 0, "Scroll Lock"},
        {0xBA, 0, ";"},
        {0xC0, 0, "`"},
        {0xDC, 0, "\\"},
        {0xDE, HOTKEYF_CONTROL, "Ctrl + '"},
        {0x7C, 0, "None"},  // F13 has no name
        {0x7C, HOTKEYF_CONTROL, "Ctrl + "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_STREQ(r.text, (LPCSTR)SkinHotKeyText(r.vk, r.mods));
    }
}

TEST_F(SkinControlsTest, ControlsCreatedInCodeAreSkinned) {
    // The objects live on the stack and go at the end of the test, before TearDown destroys their
    // parent dialog.
    SkinButton button;
    ASSERT_TRUE(button.Create("Made", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 380, 90, 403), dlg.get(), 2001));
    EXPECT_TRUE(button.m_skin.m_bLoaded);
    // An object on the stack must not delete itself when its window is destroyed, as the objects
    // made by the walk do.
    EXPECT_FALSE(button.m_bAutoDelete);
    EXPECT_EQ(dlg.get(), button.m_skin.m_pOwnerDialog);
    Repaint(button.m_hWnd);
    // The button is 23 pixels high, from 380 to 403, so y = 11 is its middle, and x = 6 lies in
    // the middle piece of the face.
    EXPECT_EQ(Centre(70), ClientPixel(button.m_hWnd, 6, 11));

    SkinEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(100, 380, 180, 400), dlg.get(), 2002));
    EXPECT_TRUE(edit.m_skin.m_bLoaded);
    SkinStatic text;
    ASSERT_TRUE(text.Create("Made", WS_CHILD | WS_VISIBLE, CRect(190, 380, 260, 400), dlg.get(), 2003));
    EXPECT_TRUE(text.m_skin.m_bLoaded);
    SkinListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(270, 360, 400, 410), dlg.get(), 2004));
    EXPECT_TRUE(list.m_skin.m_bLoaded);
    EXPECT_EQ(SkinManager::Current().GetColor(1), ListView_GetTextColor(list.m_hWnd));
    EXPECT_EQ(SkinManager::Current().GetColor(2), ListView_GetBkColor(list.m_hWnd));
    // In report view the list has a header window of its own. It is skinned along with the list,
    // although no walk over the dialog is started here.
    CWnd* header = CWnd::FromHandlePermanent(ListView_GetHeader(list.m_hWnd));
    ASSERT_TRUE(header != NULL);
    EXPECT_STREQ("SkinHeaderCtrl", header->GetRuntimeClass()->m_lpszClassName);
    // The walked tree took the skin's colours.
    EXPECT_EQ(SkinManager::Current().GetColor(1), TreeView_GetTextColor(Item(IDC_TREE)));
    EXPECT_EQ(SkinManager::Current().GetColor(2), TreeView_GetBkColor(Item(IDC_TREE)));
}
