// Controls: texts into CString, tool bars sending commands to their parent,
// tool tips, image lists, rich edit 2.0.
#include <gtest/gtest.h>

#include <afxcmn.h>
#include <afxext.h>

#include "test_resource.h"
#include "test_util.h"

#include <string>
#include <vector>

namespace {

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), "parent", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, NULL,
                                    NULL));
    }
    void TearDown() override { parent.DestroyWindow(); }
    CWnd parent;
};

TEST_F(ControlsTest, LongItemTextsComeBackWhole) {
    // Longer than any fixed buffer a wrapper might use.
    CString longText;
    for (int i = 0; i < 300; ++i) longText += (char)('a' + i % 26);
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | LVS_REPORT, CRect(0, 0, 200, 100), &parent, 1));
    ASSERT_EQ(0, list.InsertColumn(0, "Name", LVCFMT_LEFT, 100));
    ASSERT_EQ(1, list.InsertColumn(1, "Size", LVCFMT_RIGHT, 50));
    ASSERT_EQ(0, list.InsertItem(0, longText));
    ASSERT_TRUE(list.SetItemText(0, 1, "12 KB"));
    ASSERT_TRUE(list.SetItemData(0, 0xABCD));
    EXPECT_STREQ(longText, list.GetItemText(0, 0));
    EXPECT_STREQ("12 KB", list.GetItemText(0, 1));
    EXPECT_EQ(0xABCDu, list.GetItemData(0));
    EXPECT_STREQ("", list.GetItemText(5, 0)) << "no such item";

    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_CHILD | TVS_HASLINES, CRect(0, 0, 200, 100), &parent, 2));
    HTREEITEM hGroup = tree.InsertItem("Group");
    HTREEITEM hItem = tree.InsertItem(longText, hGroup);
    ASSERT_TRUE(tree.SetItemData(hItem, 77));
    EXPECT_STREQ(longText, tree.GetItemText(hItem));
    EXPECT_EQ(77u, tree.GetItemData(hItem));
    EXPECT_EQ(hGroup, tree.GetParentItem(hItem));
    EXPECT_TRUE(tree.ItemHasChildren(hGroup));

    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | CBS_DROPDOWNLIST, CRect(0, 0, 100, 100), &parent, 3));
    combo.AddString(longText);
    CString s;
    combo.GetLBText(0, s);
    EXPECT_STREQ(longText, s);
    combo.GetLBText(9, s);
    EXPECT_TRUE(s.IsEmpty());

    CListBox listBox;
    ASSERT_TRUE(listBox.Create(WS_CHILD, CRect(0, 0, 100, 100), &parent, 4));
    listBox.AddString(longText);
    listBox.GetText(0, s);
    EXPECT_STREQ(longText, s);
}

class CToolBarParent : public CWnd {
public:
    std::vector<UINT> commands;
    std::vector<UINT> dropDowns;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.push_back(LOWORD(wParam));
        return CWnd::OnCommand(wParam, lParam);
    }
    afx_msg void OnDropDown(NMHDR* pNMHDR, LRESULT* pResult) {
        dropDowns.push_back(reinterpret_cast<NMTOOLBARA*>(pNMHDR)->iItem);
        *pResult = TBDDRET_DEFAULT;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CToolBarParent, CWnd)
    ON_NOTIFY(TBN_DROPDOWN, AFX_IDW_TOOLBAR, OnDropDown)
END_MESSAGE_MAP()

TEST(ToolBarTest, ButtonsSendTheirCommandsToTheParent) {
    CToolBarParent parent;
    ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 100, NULL, NULL));
    CToolBar bar;
    ASSERT_TRUE(bar.CreateEx(&parent, TBSTYLE_FLAT | TBSTYLE_LIST, WS_CHILD | WS_VISIBLE | CBRS_TOOLTIPS));
    EXPECT_TRUE(bar.GetStyle() & TBSTYLE_TOOLTIPS);
    EXPECT_FALSE(bar.GetStyle() & WS_DLGFRAME) << "bar styles stay out of the window style";
    const UINT ids[] = {117, ID_SEPARATOR, 1234, 1069};
    ASSERT_TRUE(bar.SetButtons(ids, 4));
    EXPECT_EQ(4, bar.GetToolBarCtrl().GetButtonCount());
    EXPECT_EQ(2, bar.CommandToIndex(1234));
    EXPECT_EQ((UINT)ID_SEPARATOR, bar.GetItemID(1));
    UINT nID, nStyle;
    int iImage;
    bar.GetButtonInfo(3, nID, nStyle, iImage);
    EXPECT_EQ(1069u, nID);
    EXPECT_EQ(2, iImage) << "images count only the buttons";

    bar.SetButtonInfo(0, 117, TBBS_DROPDOWN, 0);
    EXPECT_TRUE(bar.GetButtonStyle(0) & TBBS_DROPDOWN);
    ASSERT_TRUE(bar.SetButtonText(2, " History"));
    EXPECT_STREQ(" History", bar.GetButtonText(2));

    // Disabling through the control and through the button style.
    bar.GetToolBarCtrl().EnableButton(1069, FALSE);
    EXPECT_FALSE(bar.GetToolBarCtrl().IsButtonEnabled(1069));
    EXPECT_TRUE(bar.GetButtonStyle(3) & TBBS_DISABLED);
    bar.SetButtonStyle(3, TBBS_BUTTON);
    EXPECT_TRUE(bar.GetToolBarCtrl().IsButtonEnabled(1069));

    // A click: the bar's parent gets the command.
    bar.SetWindowPos(NULL, 0, 0, 280, 30, SWP_NOZORDER | SWP_SHOWWINDOW);
    CRect rc;
    bar.GetItemRect(2, &rc);
    ASSERT_FALSE(rc.IsRectEmpty());
    CPoint pt = rc.CenterPoint();
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
    bar.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    ASSERT_EQ(1u, parent.commands.size());
    EXPECT_EQ(1234u, parent.commands[0]);

    // A drop-down button tells its parent through TBN_DROPDOWN, by the bar's id.
    bar.GetItemRect(0, &rc);
    pt = rc.CenterPoint();
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
    bar.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    ASSERT_EQ(1u, parent.dropDowns.size());
    EXPECT_EQ(117u, parent.dropDowns[0]);
    parent.DestroyWindow();
    EXPECT_EQ(NULL, bar.m_hWnd);
}

TEST_F(ControlsTest, ToolTipToolsForWindowsAndRectangles) {
    CButton button;
    ASSERT_TRUE(button.Create("b", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20), &parent, 10));
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&parent, TTS_ALWAYSTIP));
    EXPECT_EQ(parent.m_hWnd, ::GetWindow(tip.m_hWnd, GW_OWNER));
    ASSERT_TRUE(tip.AddTool(&button, "Archive"));
    CRect left(0, 0, 25, 20), right(25, 0, 50, 20);
    ASSERT_TRUE(tip.AddTool(&button, "All Users", &left, 1));
    ASSERT_TRUE(tip.AddTool(&button, "Active Users", &right, 2));
    EXPECT_EQ(3, tip.GetToolCount());
    CString text;
    tip.GetText(text, &button);
    EXPECT_STREQ("Archive", text);
    tip.GetText(text, &button, 2);
    EXPECT_STREQ("Active Users", text);
    tip.UpdateTipText("Hide Toolbar", &button);
    tip.GetText(text, &button);
    EXPECT_STREQ("Hide Toolbar", text);
    tip.DelTool(&button, 1);
    EXPECT_EQ(2, tip.GetToolCount());
    tip.DestroyWindow();
}

TEST_F(ControlsTest, ImageListOwnsItsHandle) {
    HIMAGELIST h;
    {
        CImageList images;
        ASSERT_TRUE(images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 1));
        EXPECT_EQ(0, images.Add(::LoadIconA(NULL, IDI_APPLICATION)));
        EXPECT_EQ(1, images.Add(::LoadIconA(NULL, IDI_QUESTION)));
        EXPECT_EQ(2, images.GetImageCount());
        h = images.m_hImageList;
        EXPECT_EQ(&images, CImageList::FromHandlePermanent(h));
        CListCtrl list;
        ASSERT_TRUE(list.Create(WS_CHILD | LVS_REPORT | LVS_SHAREIMAGELISTS, CRect(0, 0, 100, 100), &parent, 1));
        list.SetImageList(&images, LVSIL_SMALL);
        EXPECT_EQ(&images, list.GetImageList(LVSIL_SMALL));
        list.DestroyWindow();
    }
    EXPECT_EQ(nullptr, CImageList::FromHandlePermanent(h));
    int cx = 0, cy = 0;
    EXPECT_FALSE(ImageList_GetIconSize(h, &cx, &cy)) << "destroyed with its object";
}

TEST_F(ControlsTest, RichEdit20HoldsTextAndSelection) {
    CRichEditCtrl rich;
    ASSERT_TRUE(rich.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(0, 0, 200, 100), &parent, 20));
    char cls[32];
    ::GetClassNameA(rich.m_hWnd, cls, sizeof cls);
    EXPECT_STREQ("RichEdit20A", cls);
    rich.SetWindowText("EN:hello world");
    EXPECT_EQ(14, rich.GetTextLength());
    rich.SetSel(3, 8);
    EXPECT_STREQ("hello", rich.GetSelText());
    long start, end;
    rich.GetSel(start, end);
    EXPECT_EQ(3, start);
    EXPECT_EQ(8, end);
    CString range;
    EXPECT_EQ(5, rich.GetTextRange(9, 14, range));
    EXPECT_STREQ("world", range);
    rich.LimitText(20);
    EXPECT_EQ(20, rich.GetLimitText());

    // Streaming out plain text.
    struct Sink {
        std::string text;
        static DWORD CALLBACK Out(DWORD_PTR cookie, LPBYTE buffer, LONG cb, LONG* pcb) {
            reinterpret_cast<Sink*>(cookie)->text.append(reinterpret_cast<char*>(buffer), (size_t)cb);
            *pcb = cb;
            return 0;
        }
    } sink;
    EDITSTREAM es = {(DWORD_PTR)&sink, 0, &Sink::Out};
    rich.StreamOut(SF_TEXT, es);
    EXPECT_EQ("EN:hello world", sink.text);

    CHARFORMATA cf = {};
    cf.dwMask = CFM_BOLD;
    cf.dwEffects = CFE_BOLD;
    rich.SetSel(0, 2);
    ASSERT_TRUE(rich.SetSelectionCharFormat(cf));
    CHARFORMATA got = {};
    rich.GetSelectionCharFormat(got);
    EXPECT_TRUE(got.dwEffects & CFE_BOLD);
}

TEST_F(ControlsTest, RangesOfProgressSliderAndSpin) {
    CProgressCtrl progress;
    ASSERT_TRUE(progress.Create(WS_CHILD, CRect(0, 0, 200, 20), &parent, 30));
    progress.SetRange32(0, 1000);
    progress.SetPos(500);
    int lo, hi;
    progress.GetRange(lo, hi);
    EXPECT_EQ(0, lo);
    EXPECT_EQ(1000, hi);
    EXPECT_EQ(500, progress.GetPos());

    CSliderCtrl slider;
    ASSERT_TRUE(slider.Create(WS_CHILD, CRect(0, 20, 200, 40), &parent, 31));
    slider.SetRange(10, 20, TRUE);
    slider.SetPos(99);
    EXPECT_EQ(20, slider.GetPos()) << "clamped to the range";

    CSpinButtonCtrl spin;
    ASSERT_TRUE(spin.Create(WS_CHILD, CRect(0, 40, 20, 60), &parent, 32));
    spin.SetRange(-5, 5);
    spin.GetRange(lo, hi);
    EXPECT_EQ(-5, lo);
    EXPECT_EQ(5, hi);
}

}  // namespace
