// Sorting a report list by its columns (numbers, dates, texts; twice in a
// row), enabling a set of dialog controls, and the tool-tip button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list_helpers.h"
#include "skin_dialog.h"
#include "tip_button.h"
#include "toolkit_fixture.h"
#include "toolkit_test_ids.h"

#include <commctrl.h>

using namespace tktest;

namespace {

// Fills a two-column report list in a real dialog, sorts it with SortListView and reads back both
// the visible texts and the item data. An item's lParam is either its index or the address of a
// Record that starts with the index, as the kind argument says, and each sort must leave those
// indexes equal to the new positions. The same dialog provides the controls for the EnableDlgItems
// and tool-tip tests.
class ListDialog : public SkinDialog {
public:
    ListDialog() : SkinDialog(IDD_LIST) {}
    BOOL OnInitDialog() override {
        m_tip.SubclassDlgItem(IDC_TIP_BUTTON, this);
        return SkinDialog::OnInitDialog();
    }
    CTipButton m_tip;
};

// An item record of a list of any other kind: its first DWORD the index.
struct Record {
    DWORD index;
    const char* name;
};

class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dlg.Create(IDD_LIST, NULL));
        list = ::GetDlgItem(dlg.m_hWnd, IDC_SORT_LIST);
        for (int c = 0; c < 2; ++c) {
            LVCOLUMNA col = {};
            col.mask = LVCF_WIDTH | LVCF_TEXT;
            col.cx = 120;
            col.pszText = (LPSTR)(c ? "Text" : "First");
            ::SendMessageA(list, LVM_INSERTCOLUMNA, c, (LPARAM)&col);
        }
    }
    void TearDown() override { dlg.DestroyWindow(); }
    // Kind 0 stores the index itself in lParam, any other kind a pointer into records. The old
    // items are deleted before the records they point to.
    void Fill(const std::vector<std::pair<const char*, const char*>>& rows, int kind) {
        ::SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
        records.clear();
        // The list keeps the addresses of the elements, so the vector must not reallocate while it
        // is being filled.
        records.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            records.push_back(Record{(DWORD)i, rows[i].first});
            LVITEMA it = {};
            it.mask = LVIF_TEXT | LVIF_PARAM;
            it.iItem = (int)i;
            it.pszText = (LPSTR)rows[i].first;
            it.lParam = kind == 0 ? (LPARAM)i : (LPARAM)&records[i];
            ::SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&it);
            LVITEMA sub = {};
            sub.iSubItem = 1;
            sub.pszText = (LPSTR)rows[i].second;
            ::SendMessageA(list, LVM_SETITEMTEXTA, i, (LPARAM)&sub);
        }
    }
    // Texts come from the control in display order and are cut to fit the 64-byte buffer.
    std::vector<std::string> Column(int column) {
        std::vector<std::string> out;
        int n = (int)::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            char buf[64] = "";
            LVITEMA it = {};
            it.iSubItem = column;
            it.pszText = buf;
            it.cchTextMax = sizeof(buf);
            ::SendMessageA(list, LVM_GETITEMTEXTA, i, (LPARAM)&it);
            out.push_back(buf);
        }
        return out;
    }
    // Every item's index is its position again.
    void ExpectIndexesRenewed(int kind) {
        int n = (int)::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            LVITEMA it = {};
            it.mask = LVIF_PARAM;
            it.iItem = i;
            ::SendMessageA(list, LVM_GETITEMA, 0, (LPARAM)&it);
            // SortListView has to renew the index in whichever place this kind keeps it.
            EXPECT_EQ((DWORD)i, kind == 0 ? (DWORD)it.lParam : ((Record*)it.lParam)->index) << i;
        }
    }
    ListDialog dlg;
    HWND list = NULL;
    std::vector<Record> records;
};

using Col = std::vector<std::string>;

}  // namespace

TEST_F(ListTest, NumbersSortAsNumbersTextsAsTextsAndTwiceInARow) {
    // The second column mixes digits and letters, so it is compared as text, where "10" comes
    // before "9"; the first holds only numbers.
    Fill({{"10", "10"}, {"9", "9"}, {"100", "b"}, {"-3", "B"}, {"0", "a"}}, 0);
    struct Case {
        int column;
        BOOL ascending;
        Col want0;
    } cases[] = {
        {0, TRUE, {"-3", "0", "9", "10", "100"}},
        {1, TRUE, {"10", "9", "0", "100", "-3"}},  // "10" before "9"; a, b, B by the locale
        {0, FALSE, {"100", "10", "9", "0", "-3"}},
        {1, FALSE, {"-3", "100", "0", "9", "10"}},
        {0, TRUE, {"-3", "0", "9", "10", "100"}},
    };
    // Each sort starts from the order the previous one left, so it works only if the indexes were
    // renewed. Column 0 identifies the rows even when column 1 was sorted.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << (c.ascending ? " up" : " down"));
        EXPECT_EQ(5, SortListView(list, c.column, c.ascending, 0));
        EXPECT_EQ(c.want0, Column(0));
        ExpectIndexesRenewed(0);
    }
}

TEST_F(ListTest, DatesSortByTimeWithMidnightAndNoonRight) {
    Fill({{"01/01/2004 01:00 AM", "c"},
          {"12/31/2003 11:59 PM", "a"},
          {"01/01/2004 12:00 AM", "d"},
          {"01/01/2004 12:30 PM", "b"},
          {"01/01/2004 11:00 AM", "e"},
          {"06/15/2003 10:00 AM", "f"}},
         1);
    // The texts alone would put 01/01/2004 before 06/15/2003 and 01:00 AM before 12:00 AM; only
    // the time they stand for gives this order.
    EXPECT_EQ(6, SortListView(list, 0, TRUE, 1));
    EXPECT_EQ((Col{"06/15/2003 10:00 AM", "12/31/2003 11:59 PM", "01/01/2004 12:00 AM", "01/01/2004 01:00 AM",
                   "01/01/2004 11:00 AM", "01/01/2004 12:30 PM"}),
              Column(0));
    ExpectIndexesRenewed(1);
    EXPECT_EQ(6, SortListView(list, 1, TRUE, 1));
    EXPECT_EQ((Col{"a", "b", "c", "d", "e", "f"}), Column(1)) << "a second sort by another column";
    ExpectIndexesRenewed(1);
    EXPECT_EQ(6, SortListView(list, 0, FALSE, 1));
    EXPECT_EQ("01/01/2004 12:30 PM", Column(0)[0]);
}

TEST(ListDate, KeysOrderTheTimesOfADay) {
    struct Case {
        const char* earlier;
        const char* later;
    } cases[] = {
        {"01/01/2004 12:00 AM", "01/01/2004 01:00 AM"},  // 12 AM is midnight
        {"01/01/2004 11:59 AM", "01/01/2004 12:00 PM"},  // 12 PM is noon
        {"01/01/2004 12:00 PM", "01/01/2004 01:00 PM"},
        {"01/01/2004 11:00 PM", "01/02/2004 12:00 AM"},
        {"12/31/2003 11:59 PM", "01/01/2004 12:00 AM"},
        {"02/28/2004 09:00 AM", "02/28/2004 09:00 ПП"},  // any other marker is the afternoon
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.earlier);
        EXPECT_LT(ListDateKey(c.earlier), ListDateKey(c.later));
    }
    // Text that is no date, NULL and a time without its AM or PM marker all give -1.
    EXPECT_EQ(-1, ListDateKey("yesterday"));
    EXPECT_EQ(-1, ListDateKey(NULL));
    EXPECT_EQ(-1, ListDateKey("01/01/2004 12:00"));
}

TEST_F(ListTest, BadListsSortNothing) {
    EXPECT_EQ(0, SortListView(NULL, 0, TRUE, 0));
    EXPECT_EQ(0, SortListView(list, 0, TRUE, 0)) << "an empty list";
    Fill({{"2", "x"}, {"1", "y"}}, 0);
    // A negative column is refused, while one past the last still counts both items as sorted.
    EXPECT_EQ(0, SortListView(list, -1, TRUE, 0));
    EXPECT_EQ(2, SortListView(list, 5, TRUE, 0)) << "a column the list lacks: texts all empty";
}

TEST_F(ListTest, EnableDlgItemsSkipsIdsThatAreNoChildren) {
    // The unknown id stands in the middle, so the control after it shows that the loop goes on.
    const UINT ids[] = {IDC_ENABLE_A, 4242, IDC_ENABLE_C};
    EnableDlgItems(ids, 3, dlg.m_hWnd, FALSE);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_ENABLE_A)));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_ENABLE_B)));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_ENABLE_C)));
    // With a count of 1 only the first id is read, so C stays disabled.
    EnableDlgItems(ids, 1, dlg.m_hWnd, TRUE);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_ENABLE_A)));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_ENABLE_C)));
    EnableDlgItems(NULL, 3, dlg.m_hWnd, TRUE);
    EnableDlgItems(ids, 3, NULL, TRUE);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_ENABLE_C)));
}

TEST_F(ListTest, TipButtonHasOneToolWithItsText) {
    CTipButton& b = dlg.m_tip;
    EXPECT_TRUE(b.SetTooltip("Отправить файл"));
    EXPECT_FALSE(b.SetTooltip("again")) << "once per control";
    ASSERT_TRUE(b.m_tooltip.m_hWnd != NULL);
    EXPECT_EQ(1, (int)::SendMessageA(b.m_tooltip.m_hWnd, TTM_GETTOOLCOUNT, 0, 0));
    char text[80] = "";
    TOOLINFOA ti = {};
    // The size without the later reserved field, since a tool tip from an older common controls
    // library refuses a structure larger than it knows.
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    // The control copies the text into the caller's buffer, so one must be supplied before the
    // call.
    ti.lpszText = text;
    ASSERT_TRUE(::SendMessageA(b.m_tooltip.m_hWnd, TTM_ENUMTOOLSA, 0, (LPARAM)&ti));
    EXPECT_STREQ("Отправить файл", text);
    EXPECT_EQ(b.m_hWnd, (HWND)ti.uId) << "the button itself is the tool";
    // With this style the tip appears even while the dialog is not the active window.
    EXPECT_TRUE(::GetWindowLongA(b.m_tooltip.m_hWnd, GWL_STYLE) & TTS_ALWAYSTIP);
    // Kept aside, because the member no longer holds the handle once the window is gone.
    HWND tip = b.m_tooltip.m_hWnd;
    dlg.DestroyWindow();
    EXPECT_FALSE(::IsWindow(tip)) << "the tool tip goes with its control";
}
