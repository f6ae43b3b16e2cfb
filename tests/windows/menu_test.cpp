// Menus: loading, submenus, ownership, and owner-drawn items reaching their CMenu.
#include <gtest/gtest.h>

#include "test_resource.h"
#include "test_util.h"

#include <vector>

namespace {

TEST(MenuTest, LoadedMenuIsDestroyedWithItsObject) {
    HMENU h;
    {
        CMenu menu;
        ASSERT_TRUE(menu.LoadMenu(IDM_TEST_POPUP));
        h = menu;
        CMenu* pPopup = menu.GetSubMenu(0);
        ASSERT_NE(nullptr, pPopup);
        EXPECT_EQ(2u, pPopup->GetMenuItemCount());
        EXPECT_EQ((UINT)IDM_ITEM_TWO, pPopup->GetMenuItemID(1));
        CString text;
        EXPECT_EQ(3, pPopup->GetMenuString(IDM_ITEM_ONE, text, MF_BYCOMMAND));
        EXPECT_STREQ("One", text);
        EXPECT_EQ(nullptr, menu.GetSubMenu(5));
        EXPECT_EQ(&menu, CMenu::FromHandlePermanent(h));
    }
    EXPECT_FALSE(::IsMenu(h));
    EXPECT_EQ(nullptr, CMenu::FromHandlePermanent(h));

    CMenu kept;
    ASSERT_TRUE(kept.CreatePopupMenu());
    HMENU hKept = kept.Detach();
    EXPECT_TRUE(::IsMenu(hKept)) << "a detached menu stays";
    ::DestroyMenu(hKept);
}

std::vector<UINT> g_measured, g_drawn;

class COwnerDrawMenu : public CMenu {
public:
    void MeasureItem(LPMEASUREITEMSTRUCT lpMIS) override {
        g_measured.push_back(lpMIS->itemID);
        lpMIS->itemWidth = 80;
        lpMIS->itemHeight = 18;
    }
    void DrawItem(LPDRAWITEMSTRUCT lpDIS) override { g_drawn.push_back(lpDIS->itemID); }
};

void CALLBACK EndMenuSoon(HWND, UINT, UINT_PTR id, DWORD) {
    // Once the items have been drawn, the menu has been shown.
    if (!g_drawn.empty()) {
        KillTimer(NULL, id);
        EndMenu();
    }
}

TEST(MenuTest, OwnerDrawnItemsReachTheMenuObject) {
    g_measured.clear();
    g_drawn.clear();
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP | WS_VISIBLE, 100, 100, 100, 100, NULL, NULL));
    owner.SetForegroundWindow();
    COwnerDrawMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_OWNERDRAW, IDM_ITEM_ONE, (LPCTSTR)1);
    menu.AppendMenu(MF_OWNERDRAW, IDM_ITEM_TWO, (LPCTSTR)2);
    UINT_PTR timer = SetTimer(NULL, 0, 50, EndMenuSoon);
    BOOL shown = menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD, 120, 120, &owner);
    KillTimer(NULL, timer);
    EXPECT_EQ(0, shown) << "nothing was chosen";
    EXPECT_EQ((std::vector<UINT>{IDM_ITEM_ONE, IDM_ITEM_TWO}), g_measured);
    ASSERT_FALSE(g_drawn.empty());
    EXPECT_EQ((UINT)IDM_ITEM_ONE, g_drawn[0]);
    owner.DestroyWindow();
}

}  // namespace
