// What must not break the program: exceptions leaving handlers, windows
// destroyed inside their own handlers, command UI updates of menus.
#include <gtest/gtest.h>

#include "test_resource.h"
#include "test_util.h"

#include <stdexcept>

namespace {

const UINT WM_THROW_LIBRARY = WM_APP + 60;
const UINT WM_THROW_OTHER = WM_APP + 61;
const UINT WM_DESTROY_SELF = WM_APP + 62;

class CThrowingWnd : public CWnd {
public:
    BOOL m_bThrowOnCreate = FALSE;
    int m_after = 0;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT lpcs) {
        if (m_bThrowOnCreate) throw std::runtime_error("no");
        return CWnd::OnCreate(lpcs);
    }
    afx_msg LRESULT OnThrowLibrary(WPARAM, LPARAM) { throw new CNotSupportedException; }
    afx_msg LRESULT OnThrowOther(WPARAM, LPARAM) { throw std::runtime_error("stream broke"); }
    afx_msg LRESULT OnDestroySelf(WPARAM, LPARAM) {
        DestroyWindow();
        ++m_after;  // the object outlives its window
        return 5;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CThrowingWnd, CWnd)
    ON_WM_CREATE()
    ON_MESSAGE(WM_THROW_LIBRARY, OnThrowLibrary)
    ON_MESSAGE(WM_THROW_OTHER, OnThrowOther)
    ON_MESSAGE(WM_DESTROY_SELF, OnDestroySelf)
END_MESSAGE_MAP()

TEST(RobustnessTest, ExceptionsStopAtTheWindowProcedure) {
    CThrowingWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP, 0, 0, 10, 10, NULL, NULL));
    {
        // The library's exception is reported to the user, then the message answers 0.
        wintest::MessageBoxAnswerer answerer;
        EXPECT_EQ(0, wnd.SendMessage(WM_THROW_LIBRARY));
        EXPECT_EQ(1u, answerer.texts.size());
    }
    EXPECT_EQ(0, wnd.SendMessage(WM_THROW_OTHER));
    EXPECT_TRUE(::IsWindow(wnd.m_hWnd)) << "the window goes on";
    EXPECT_EQ(&wnd, CWnd::FromHandlePermanent(wnd.m_hWnd));
    EXPECT_EQ(5, wnd.SendMessage(WM_DESTROY_SELF));
    EXPECT_EQ(1, wnd.m_after);
    EXPECT_EQ(NULL, wnd.m_hWnd);

    // An exception during creation fails the creation cleanly.
    LONG before = AfxGetLiveWindowObjectCount();
    CThrowingWnd failing;
    failing.m_bThrowOnCreate = TRUE;
    EXPECT_FALSE(failing.CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP, 0, 0, 10, 10, NULL, NULL));
    EXPECT_EQ(NULL, failing.m_hWnd);
    EXPECT_EQ(before + 1, AfxGetLiveWindowObjectCount());
}

class CUpdatingTarget : public CCmdTarget {
public:
    BOOL m_bEnableOne = FALSE;

protected:
    afx_msg void OnUpdateOne(CCmdUI* pCmdUI) {
        pCmdUI->Enable(m_bEnableOne);
        pCmdUI->SetCheck(1);
    }
    afx_msg void OnTwo() {}
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CUpdatingTarget, CCmdTarget)
    ON_UPDATE_COMMAND_UI(IDM_ITEM_ONE, OnUpdateOne)
    ON_COMMAND(IDM_ITEM_TWO, OnTwo)
END_MESSAGE_MAP()

TEST(RobustnessTest, CommandUiUpdatesMenuItems) {
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, IDM_ITEM_ONE, "One");
    menu.AppendMenu(MF_STRING, IDM_ITEM_TWO, "Two");
    menu.AppendMenu(MF_STRING, 3999, "Nobody's");
    CUpdatingTarget target;
    CCmdUI ui;
    ui.m_hMenu = menu;
    UINT expected[] = {MF_GRAYED | MF_CHECKED, MF_ENABLED, MF_GRAYED};
    for (UINT i = 0; i < 3; ++i) {
        ui.m_nIndex = i;
        ui.m_nID = menu.GetMenuItemID(i);
        ui.DoUpdate(&target, TRUE);
        EXPECT_EQ(expected[i], menu.GetMenuState(i, MF_BYPOSITION) & (MF_GRAYED | MF_CHECKED)) << i;
    }
    // With a handler that enables, the item is enabled again.
    target.m_bEnableOne = TRUE;
    ui.m_nIndex = 0;
    ui.m_nID = IDM_ITEM_ONE;
    ui.DoUpdate(&target, TRUE);
    EXPECT_EQ((UINT)MF_CHECKED, menu.GetMenuState(0, MF_BYPOSITION) & (MF_GRAYED | MF_CHECKED));
}

}  // namespace
