// Skinned popup menus opened from a test window and driven by keys and by
// the mouse: the chosen commands, the items' sizes and colours read back,
// what the items and icons are after the menu closes, and bad input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "skin_dialog.h"
#include "skin_menu.h"
#include "toolkit_fixture.h"
#include "toolkit_test_ids.h"

using namespace tktest;

namespace {

// The closed menu's window gone, so the next case's keys reach the next menu.
void WaitMenuGone() { EXPECT_TRUE(PumpMessagesUntil([] { return OpenPopup() == NULL; }, 5000)); }

// The mouse away from where menus open: an item under it would take the selection.
void MouseAway() {
    // SendInput only queues the move, so the position is polled until the cursor has really
    // arrived. A menu opened before that could still find it over an item.
    MouseAt(POINT{5, 5}, 0);
    EXPECT_TRUE(PumpMessagesUntil([] {
        POINT p;
        return ::GetCursorPos(&p) && p.x == 5 && p.y == 5;
    }, 5000));
}

// No id is 0: with TPM_RETURNCMD a result of 0 means that nothing was chosen, so an item with that
// id could not be told from Escape.
enum { ID_OPEN = 101, ID_FIND = 102, ID_FILE = 103, ID_DEEP = 301, ID_WORK = 401, ID_CHECKED = 402, ID_ICON = 403 };

// Gives each test a visible owner window and an empty popup menu. A test fills the menu, builds a
// ModalDriver with the input to send, and then calls Track, which blocks until the menu has
// closed.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The owner covers x 40 to 160 and y 40 to 120, so it leaves free both the menu's corner
        // at 200, 150 and the mouse's resting place at 5, 5.
        ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), "menu owner", WS_POPUP | WS_VISIBLE, 40, 40, 120, 80,
                                   NULL, NULL));
        // Windows expects a popup menu's owner to be the foreground window; otherwise the menu may
        // stay open when the user clicks elsewhere.
        owner.SetForegroundWindow();
        ASSERT_TRUE(menu.CreatePopupMenu());
    }
    void TearDown() override {
        // TearDown runs even after a failed assertion in SetUp, when there may be no window.
        if (owner.m_hWnd)
            owner.DestroyWindow();
    }
    // Returns the chosen id, or 0 when the menu ends without a command. The default restore asks
    // for the items back as they were, which lets a test track the same menu repeatedly.
    UINT Track(BOOL restore = TRUE, HWND who = NULL) {
        MouseAway();
        // TPM_RETURNCMD makes the BOOL result the item's id instead of sending the owner a
        // command, hence the cast: choosing &Open gives 101, not TRUE.
        UINT chosen = (UINT)TrackSkinnedPopupMenu(menu, TPM_LEFTALIGN | TPM_RETURNCMD, 200, 150,
                                                  who ? who : owner.m_hWnd, NULL, restore);
        WaitMenuGone();
        return chosen;
    }
    // The item's rectangle on the screen while the menu is open (no window:
    // a popup's items are placed on the menu's own window).
    static CRect ItemRect(HMENU m, int pos) {
        CRect r;
        ::GetMenuItemRect(NULL, m, pos, &r);
        return r;
    }
    CWnd owner;
    SkinMenu menu;
};

}  // namespace

// One run of keys against the same menu. The keys are functions that make steps, called once per
// run; want is the id Track must return, 0 for no command.
struct KeyCase {
    const char* what;
    std::vector<std::function<ModalDriver::Step()>> keys;
    UINT want;
};

TEST_F(MenuTest, KeysChooseItems) {
    menu.AppendMenu(MF_STRING | MF_GRAYED, ID_FILE, "&File");
    menu.AppendMenu(MF_STRING, ID_OPEN, "&Open\tCtrl+O");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, ID_FIND, "&Find");
    // Positions are 0 &File (disabled), 1 &Open, 2 the separator, 3 &Find. Down stops on 0
    // although it is disabled, so Enter there gives 0; the second Down reaches 1 and the third
    // passes 2 to reach 3.
    const KeyCase cases[] = {
        {"f skips the disabled &File for &Find", {[] { return Char('f'); }}, ID_FIND},
        {"upper case F too", {[] { return Char('F'); }}, ID_FIND},
        {"o", {[] { return Char('o'); }}, ID_OPEN},
        {"down, Enter: the disabled first item chooses nothing", {[] { return Key(VK_DOWN); },
                                                                   [] { return Key(VK_RETURN); }}, 0},
        {"down, down, Enter", {[] { return Key(VK_DOWN); }, [] { return Key(VK_DOWN); },
                               [] { return Key(VK_RETURN); }}, ID_OPEN},
        {"three times down skips the separator", {[] { return Key(VK_DOWN); }, [] { return Key(VK_DOWN); },
                                                  [] { return Key(VK_DOWN); }, [] { return Key(VK_RETURN); }}, ID_FIND},
        {"up from nothing: the last item", {[] { return Key(VK_UP); }, [] { return Key(VK_RETURN); }}, ID_FIND},
        {"Escape", {[] { return Key(VK_ESCAPE); }}, 0},
        {"no mnemonic x, then Escape", {[] { return Char('x'); }, [] { return Key(VK_ESCAPE); }}, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ModalDriver::Step> steps{WaitForPopup()};
        for (auto& k : c.keys)
            steps.push_back(k());
        // The driver takes a copy of the steps, so their number can still be compared below. It
        // must exist before Track, which does not return while the menu is open.
        ModalDriver driver(steps);
        EXPECT_EQ(c.want, Track());
        // A driver that gives up also ends the menu with 0, the result the Escape cases want. Only
        // the count of finished steps tells the two apart: "down, down, Enter" must finish 4, the
        // wait included.
        EXPECT_EQ(steps.size(), driver.Done());
        EXPECT_FALSE(IsSkinnedMenuOpen());
    }
}

TEST_F(MenuTest, SubmenuOpensByItsMnemonicAndItsItemsByTheirs) {
    menu.AppendMenu(MF_STRING, ID_OPEN, "&Open");
    // Both items answer to d, and the disabled one must not stop &Deep from being chosen.
    HMENU sub = ::CreatePopupMenu();
    ::AppendMenuA(sub, MF_STRING, ID_DEEP, "&Deep");
    ::AppendMenuA(sub, MF_STRING | MF_GRAYED, ID_FIND, "&Dull");
    // MF_POPUP hands the submenu to the parent menu, which destroys it with itself, so there is no
    // DestroyMenu here.
    menu.AppendMenu(MF_POPUP, (UINT_PTR)sub, "&More");
    // The second wait asks for two menu windows: d is a mnemonic of the submenu only, so it has to
    // come after the submenu has opened.
    ModalDriver driver({WaitForPopup(), Char('m'), WaitForPopup(2), Char('d')});
    EXPECT_EQ((UINT)ID_DEEP, Track());
    EXPECT_EQ(4u, driver.Done());
    char text[32] = "";
    ::GetMenuStringA(sub, 0, text, sizeof(text), MF_BYPOSITION);
    EXPECT_STREQ("&Deep", text) << "the submenu's items are given back too";
}

TEST_F(MenuTest, MouseClickChoosesTheItemUnderIt) {
    menu.AppendMenu(MF_STRING, ID_OPEN, "&Open");
    menu.AppendMenu(MF_STRING, ID_FIND, "&Find");
    HMENU m = menu;
    // Filled by a step while the menu is open, the only time its items have a place on the screen,
    // and read by the later steps and after Track.
    CRect find;
    POINT at = {};
    ModalDriver driver({WaitForPopup(), [&] {
                            find = ItemRect(m, 1);
                            MouseAt(find.CenterPoint(), 0);
                            return TRUE;
                        },
                        [&] {
                            ::GetCursorPos(&at);
                            // A false result makes the driver ask again at its next tick, so the
                            // steps that follow can rely on the cursor being on the item.
                            return at.x == find.CenterPoint().x && at.y == find.CenterPoint().y;
                        },
                        [&] {
                            // The item under the mouse is selected before the click.
                            return (::GetMenuState(m, 1, MF_BYPOSITION) & MF_HILITE) != 0;
                        },
                        [&] {
                            // Press and release are separate steps, so the menu's message loop
                            // gets to run between them; the release is what chooses the item.
                            MouseAt(find.CenterPoint(), MOUSEEVENTF_LEFTDOWN);
                            return TRUE;
                        },
                        [&] {
                            MouseAt(find.CenterPoint(), MOUSEEVENTF_LEFTUP);
                            return TRUE;
                        }});
    EXPECT_EQ((UINT)ID_FIND, Track());
    EXPECT_EQ(6u, driver.Done());
    // An empty rectangle would mean that the item was never located and the click went to a
    // meaningless point.
    EXPECT_FALSE(find.IsRectEmpty());
}

TEST_F(MenuTest, ItemsHaveTheSkinsSizesAndColours) {
    // SetMenuItemIcon takes the icon over, so the test keeps the handle only to ask later whether
    // it is still live.
    HICON red = SolidIcon(RGB(255, 0, 0));
    menu.AppendMenu(MF_STRING, ID_ICON, "&Icon item");
    // TRUE means that the number before it is a position; with FALSE it is a command id, as in the
    // restore test below.
    ASSERT_TRUE(SetMenuItemIcon(menu, 0, TRUE, red));
    menu.AppendMenu(MF_STRING | MF_CHECKED, ID_CHECKED, "&Checked");
    menu.AppendMenu(MF_SEPARATOR);
    // A leading dash with id 0 makes a title line, drawn in its own colour and not selectable.
    menu.AppendMenu(MF_STRING, 0, "-Contacts");
    menu.AppendMenu(MF_STRING | MF_GRAYED, ID_FILE, "&Disabled");
    menu.AppendMenu(MF_STRING, ID_OPEN, "A much longer item text");
    HMENU sub = ::CreatePopupMenu();
    ::AppendMenuA(sub, MF_STRING, ID_DEEP, "&Deep");
    menu.AppendMenu(MF_POPUP, (UINT_PTR)sub, "&More");
    ASSERT_TRUE(SetMenuItemIcon(menu, 6, TRUE, SolidIcon(RGB(0, 160, 0))));
    HMENU m = menu;
    const int h = g_ncMetrics.iMenuHeight;
    // Unset, the wait step passes at once. Set, it is still bound by the driver's limit of 10 s
    // for a step, after which the menu is ended.
    const char* hold = getenv("VANTRY_MENU_SHOT_WAIT");  // a file that ends the wait, for a screenshot
    std::vector<CRect> rects;
    BOOL checkedSelected = FALSE;
    COLORREF selBack = 0, iconPixel = 0, checkPixel = 0, back = 0, line = 0, light = 0, disabledBack = 0;
    int titlePixels = 0, textPixels = 0, arrowWhite = 0;
    // The first Down selects item 0 and the second moves on to item 1. Item 0 then shows the
    // normal background and item 1 the selected one, so a single pass over the open menu can read
    // both.
    ModalDriver driver({WaitForPopup(), Key(VK_DOWN), Key(VK_DOWN), [&] {
                            HWND popup = OpenPopup();
                            checkedSelected = (::GetMenuState(m, 1, MF_BYPOSITION) & MF_HILITE) != 0;
                            // This step may run several times before the selection is painted, so
                            // each try starts with an empty list; otherwise the final count of 7
                            // would not hold.
                            rects.clear();
                            for (int i = 0; i < 7; ++i)
                                rects.push_back(ItemRect(m, i));
                            CRect icon = rects[0], check = rects[1], sep = rects[2], title = rects[3];
                            // Drawn with the second item selected: its check mark is not the background.
                            checkPixel = ScreenPixel(popup, CPoint(check.left + 8, check.top + 9));
                            selBack = ScreenPixel(popup, CPoint(check.right - 3, check.top + 2));
                            // The keys are posted, so the selection and its painting can lag
                            // behind this step. Returning FALSE tries again at the next tick, and
                            // the pixel counters below are reached only once, so no try is added
                            // twice.
                            if (!checkedSelected || selBack != Colour(9))
                                return FALSE;
                            // The 16 pixel icon starts at left + 1, top + 1, so the point 8, 8
                            // lies well inside it, and one colour fills it all.
                            iconPixel = ScreenPixel(popup, CPoint(icon.left + 8, icon.top + 8));
                            back = ScreenPixel(popup, CPoint(icon.right - 3, icon.top + 2));
                            // The separator is two lines, one pixel apart. With top 100 and bottom
                            // 110 the middle is 105: colour 12 is read at 105 and the lighter
                            // colour 13 at 106.
                            int mid = (sep.top + sep.bottom) / 2;
                            line = ScreenPixel(popup, CPoint(sep.CenterPoint().x, mid));
                            light = ScreenPixel(popup, CPoint(sep.CenterPoint().x, mid + 1));
                            // Only exact matches count, so blended edges of smoothed letters are
                            // left out; the check below therefore asks for more than 10 pixels and
                            // not for an exact number.
                            for (int y = title.top; y < title.bottom; ++y)
                                for (int x = title.left; x < title.right; ++x)
                                    titlePixels += ScreenPixel(popup, CPoint(x, y)) == Colour(14);
                            // Only the last 16 columns are searched, the place of the submenu
                            // arrow, so that white elsewhere in the item does not matter.
                            CRect more = rects[6];
                            for (int y = more.top; y < more.bottom; ++y)
                                for (int x = more.right - 16; x < more.right; ++x)
                                    arrowWhite += ScreenPixel(popup, CPoint(x, y)) == RGB(255, 255, 255);
                            CRect dis = rects[4];
                            disabledBack = ScreenPixel(popup, CPoint(dis.right - 3, dis.top + 2));
                            for (int y = dis.top; y < dis.bottom; ++y)
                                for (int x = dis.left; x < dis.right; ++x)
                                    textPixels += ScreenPixel(popup, CPoint(x, y)) == Colour(12);
                            return TRUE;
                        },
                        [&] { return !hold || ::GetFileAttributesA(hold) != INVALID_FILE_ATTRIBUTES; },
                        Key(VK_ESCAPE)});
    EXPECT_EQ(0u, Track());
    // Fatal, because the checks below index the list, which stays empty if the reading step was
    // never reached.
    ASSERT_EQ(7u, rects.size());
    EXPECT_EQ(h, rects[6].Height()) << "a submenu's item";
    EXPECT_EQ(0, arrowWhite) << "the system's submenu arrow drawn in the item's colours";
    EXPECT_EQ(h, rects[0].Height());
    EXPECT_EQ(h, rects[1].Height());
    // Integer division: an item height of 19 gives a separator of 9.
    EXPECT_EQ(h / 2, rects[2].Height()) << "a separator is half an item";
    EXPECT_EQ(h, rects[3].Height()) << "a title line keeps the height of its text";
    EXPECT_GE(rects[5].Width(), MeasureMenuText("A much longer item text", -1));
    EXPECT_TRUE(checkedSelected);
    EXPECT_EQ(RGB(255, 0, 0), iconPixel) << "the item's icon at left + 1, top + 1";
    EXPECT_EQ(Colour(8), back);
    EXPECT_EQ(Colour(9), selBack);
    EXPECT_NE(Colour(9), checkPixel) << "the check mark drawn on the selected item";
    EXPECT_EQ(Colour(12), line);
    EXPECT_EQ(Colour(13), light);
    EXPECT_GT(titlePixels, 10) << "the title in colour 14";
    EXPECT_EQ(Colour(8), disabledBack);
    EXPECT_GT(textPixels, 10) << "disabled text in colour 12";
    EXPECT_FALSE(IsLiveIcon(red)) << "the menu destroyed the icon it was given";
}

TEST_F(MenuTest, TitleLineCannotBeChosenButAUsersDashNameCan) {
    menu.AppendMenu(MF_STRING, 0, "-Contacts");
    // MenuItemText doubles the ampersand so that it shows as a character and marks no mnemonic.
    // The dash stays, yet the item is a command.
    menu.AppendMenu(MF_STRING, ID_WORK, MenuItemText("-Work & Co"));
    // One Down is enough to reach position 1, since the selection passes over a title, unlike a
    // disabled item, on which it stops.
    ModalDriver driver({WaitForPopup(), Key(VK_DOWN), Key(VK_RETURN)});
    EXPECT_EQ((UINT)ID_WORK, Track()) << "the title is skipped, the group is a command";
    char text[32] = "";
    ::GetMenuStringA(menu, 1, text, sizeof(text), MF_BYPOSITION);
    EXPECT_STREQ("-Work && Co", text);
}

struct RestoreCase {
    const char* what;
    BOOL restore;
    BOOL skinDialogOwner;
    BOOL wantOwnerDrawn;
};

// The items come back if restore is TRUE or the owner is a SkinDialog; with neither they stay
// owner-drawn after the menu closes. The icon is destroyed in all three cases.
TEST_F(MenuTest, ItemsComeBackWhenAskedOrOwnedByASkinnedDialog) {
    const RestoreCase cases[] = {
        {"restore, plain owner", TRUE, FALSE, FALSE},
        {"no restore, plain owner", FALSE, FALSE, TRUE},
        {"no restore, skinned dialog", FALSE, TRUE, FALSE},
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new menu for each case, because the second one leaves its items owner-drawn.
        SkinMenu m;
        ASSERT_TRUE(m.CreatePopupMenu());
        m.AppendMenu(MF_STRING, ID_OPEN, "&Open");
        HICON icon = SolidIcon(RGB(0, 0, 255));
        ASSERT_TRUE(SetMenuItemIcon(m, ID_OPEN, FALSE, icon));
        std::unique_ptr<SkinDialog> dlg;
        HWND who = owner.m_hWnd;
        if (c.skinDialogOwner) {
            dlg.reset(new SkinDialog(IDD_LAYOUT));
            // A modeless dialog, so that the test goes on running and can open the menu from it.
            ASSERT_TRUE(dlg->Create(IDD_LAYOUT, NULL));
            dlg->ShowWindow(SW_SHOW);
            dlg->SetForegroundWindow();
            who = dlg->m_hWnd;
        }
        ModalDriver driver({WaitForPopup(), Key(VK_ESCAPE)});
        // Track works on the fixture's own menu, so its order is repeated here by hand: mouse
        // away, menu, then the wait for its window to go.
        MouseAway();
        EXPECT_EQ(0, TrackSkinnedPopupMenu(m, TPM_RETURNCMD, 200, 150, who, NULL, c.restore));
        WaitMenuGone();
        MENUITEMINFOA mii = {sizeof(mii), MIIM_FTYPE | MIIM_DATA};
        ASSERT_TRUE(::GetMenuItemInfoA(m, 0, TRUE, &mii));
        EXPECT_EQ(c.wantOwnerDrawn, (mii.fType & MFT_OWNERDRAW) != 0);
        EXPECT_FALSE(IsLiveIcon(icon));
        if (!c.wantOwnerDrawn) {
            char text[16] = "";
            ::GetMenuStringA(m, 0, text, sizeof(text), MF_BYPOSITION);
            EXPECT_STREQ("&Open", text);
            EXPECT_EQ(0u, mii.dwItemData) << "no destroyed icon is handed back";
        }
        if (dlg)
            dlg->DestroyWindow();
    }
}

TEST_F(MenuTest, OwnerWindowProcedureIsPutBack) {
    menu.AppendMenu(MF_STRING, ID_OPEN, "&Open");
    // All three reads use the ANSI call, because Windows may report a window procedure differently
    // to the ANSI and the Unicode call.
    LONG_PTR before = ::GetWindowLongPtrA(owner.m_hWnd, GWLP_WNDPROC);
    LONG_PTR during = 0;
    HWND ownerWnd = owner.m_hWnd;
    ModalDriver driver({WaitForPopup(), [&] {
                            during = ::GetWindowLongPtrA(ownerWnd, GWLP_WNDPROC);
                            return TRUE;
                        },
                        Key(VK_ESCAPE)});
    Track();
    EXPECT_NE(before, during) << "the owner is subclassed while the menu is open";
    EXPECT_EQ(before, ::GetWindowLongPtrA(owner.m_hWnd, GWLP_WNDPROC));
}

namespace {
// Counts its controls' WM_DRAWITEM.
class DrawingOwner : public CWnd {
public:
    int controlDraws = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // wParam is the control's id for a control and 0 for a menu, so the drawing of the open
        // menu's own items is not counted.
        if (message == WM_DRAWITEM && wParam != 0)
            ++controlDraws;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};
}  // namespace

TEST_F(MenuTest, OwnersControlsKeepDrawingWhileTheMenuIsOpen) {
    DrawingOwner drawing;
    ASSERT_TRUE(drawing.CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP | WS_VISIBLE, 40, 40, 60, 60, NULL, NULL));
    drawing.SetForegroundWindow();
    menu.AppendMenu(MF_STRING, ID_OPEN, "&Open");
    HWND h = drawing.m_hWnd;
    ModalDriver driver({WaitForPopup(), [&] {
                            // Stands in for a real button, with the same id 5 here and in wParam.
                            // SendMessage goes to the window handle and so passes through the
                            // procedure installed for the menu first.
                            DRAWITEMSTRUCT dis = {};
                            dis.CtlType = ODT_BUTTON;
                            dis.CtlID = 5;
                            ::SendMessageA(h, WM_DRAWITEM, 5, (LPARAM)&dis);
                            return TRUE;
                        },
                        Key(VK_ESCAPE)});
    EXPECT_EQ(0u, Track(TRUE, h));
    EXPECT_EQ(1, drawing.controlDraws) << "a control's WM_DRAWITEM reached the owner's own procedure";
    drawing.DestroyWindow();
}

TEST_F(MenuTest, SecondMenuWhileOneIsOpenReturnsZeroAtOnce) {
    menu.AppendMenu(MF_STRING, ID_OPEN, "&Open");
    SkinMenu other;
    ASSERT_TRUE(other.CreatePopupMenu());
    other.AppendMenu(MF_STRING, ID_FIND, "&Find");
    // Starts at a value the call is not expected to give, so the 0 checked below proves that the
    // step ran and the call returned.
    BOOL nested = -1;
    HWND ownerWnd = owner.m_hWnd;
    HMENU o = other;
    ModalDriver driver({WaitForPopup(), [&] {
                            nested = TrackSkinnedPopupMenu(o, TPM_RETURNCMD, 10, 10, ownerWnd, NULL, TRUE);
                            return TRUE;
                        },
                        Char('o')});
    EXPECT_EQ((UINT)ID_OPEN, Track());
    EXPECT_EQ(0, nested);
    char text[16] = "";
    ::GetMenuStringA(other, 0, text, sizeof(text), MF_BYPOSITION);
    EXPECT_STREQ("&Find", text) << "the refused menu was not touched";
}

TEST(MenuText, WidthIsTheTextInTheMenuFontAndTwoMargins) {
    // A length of 0 measures no text and leaves the two side margins alone; NULL text gives the
    // same width whatever its length.
    int margin = MeasureMenuText("", 0);
    EXPECT_EQ(2 * g_ncMetrics.iMenuWidth, margin);
    EXPECT_EQ(margin, MeasureMenuText(NULL, 5));
    EXPECT_GT(MeasureMenuText("WWWW", -1), MeasureMenuText("iiii", -1));
    // The second argument is a number of characters, or -1 for the whole string: 2 of "WWWW" is as
    // wide as "WW".
    EXPECT_EQ(MeasureMenuText("WW", -1), MeasureMenuText("WWWW", 2));
    EXPECT_EQ(MeasureMenuText("Open", -1), MeasureMenuText("&Open", -1)) << "the mnemonic mark takes no room";
}

// want is compared with the call's result, so despite its BOOL type it holds a command id, 101, in
// the one case where the menu opens.
struct BadMenuCase {
    const char* what;
    int build;  // 0 no items, 1 not a menu, 2 owner not a window, 3 an item whose data is no icon,
                // 4 an owner of another thread
    BOOL want;
};

TEST(MenuBadInput, FailsClearlyOrDrawsWithoutTheBadPart) {
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP | WS_VISIBLE, 40, 40, 50, 50, NULL, NULL));
    owner.SetForegroundWindow();
    const BadMenuCase cases[] = {
        {"a menu with no items", 0, 0},
        {"not a menu", 1, 0},
        {"an owner that is no window", 2, 0},
        {"item data that is no icon", 3, ID_OPEN},
        {"an owner of another thread", 4, 0},
    };
    for (const BadMenuCase& c : cases) {
        SCOPED_TRACE(c.what);
        SkinMenu m;
        ASSERT_TRUE(m.CreatePopupMenu());
        HMENU h = m;
        HWND who = owner.m_hWnd;
        if (c.build == 1)
            h = (HMENU)(ULONG_PTR)0x1234;
        // The menu gets a good item here, so only the owner can be the reason for the 0.
        if (c.build == 2 || c.build == 4) {
            m.AppendMenu(MF_STRING, ID_OPEN, "&Open");
            // The desktop window is a real window, but it belongs to another thread, unlike the
            // made-up handle of case 2.
            who = c.build == 2 ? (HWND)(ULONG_PTR)0x4321 : ::GetDesktopWindow();
        }
        if (c.build == 3) {
            m.AppendMenu(MF_STRING, ID_OPEN, "&Open");
            MENUITEMINFOA mii = {sizeof(mii), MIIM_DATA};
            // A plain item whose data is not an icon handle: the menu must still open, let o
            // choose the item and leave its text unchanged.
            mii.dwItemData = 0x1234;
            ::SetMenuItemInfoA(m, 0, TRUE, &mii);
        }
        std::unique_ptr<ModalDriver> driver;
        // Only this case opens a menu that has to be driven; the others are refused and return at
        // once.
        if (c.build == 3)
            driver.reset(new ModalDriver({WaitForPopup(), Char('o')}));
        EXPECT_EQ(c.want, TrackSkinnedPopupMenu(h, TPM_RETURNCMD, 100, 100, who, NULL, TRUE));
        WaitMenuGone();
        EXPECT_FALSE(IsSkinnedMenuOpen());
        EXPECT_EQ(nullptr, OpenPopup());
        char text[16] = "";
        // Cases 0 and 1 add no item to m, so there is no text to read and the buffer stays empty.
        if (c.build >= 2)
            ::GetMenuStringA(m, 0, text, sizeof(text), MF_BYPOSITION);
        EXPECT_STREQ(c.build >= 2 ? "&Open" : "", text) << "the item as it was";
    }
    HICON icon = SolidIcon(RGB(1, 2, 3));
    SkinMenu m;
    ASSERT_TRUE(m.CreatePopupMenu());
    // The menu is empty, so position 7 does not exist. The icon is taken over even when the call
    // fails, and the caller must not use or destroy it afterwards.
    EXPECT_FALSE(SetMenuItemIcon(m, 7, TRUE, icon)) << "no such item";
    EXPECT_FALSE(IsLiveIcon(icon)) << "the icon was given to the menu and is gone";
    EXPECT_FALSE(SetMenuItemIcon(m, 0, TRUE, NULL)) << "an icon that did not load";
    owner.DestroyWindow();
}
