// The user-picker dialog in process over a test account's contact list: its
// tree and columns, what ">>" and "<<" do to the list and the buttons, the
// tree's selection, double clicks and group pictures, clicks in the list,
// users who may not be picked, and what OK hands on. Selections are made
// through the tree control (which sends its own notifications), clicks with
// real mouse input.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <afxcmn.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <tessel.h>

#include "contacts_fixture.h"
#include "message_pump.h"
#include "picker_input.h"
#include "pickers/user_picker_dlg.h"
#include "skin_manager.h"
#include "transaction/presence_status.h"

// Opens the picker as a modeless dialog over a four-contact list and checks how its tree, its list
// of chosen users and its buttons keep in step. A test selects or clicks in one control, lets the
// queue run, then reads the state of the others. TestPicker steers the dialog through its virtual
// hooks and records what OK passes on, while the fixture tracks the window's life through a handle
// and a flag kept outside the dialog object. A test that closes the dialog itself must clear
// m_pDlg, since TearDown would otherwise use it.
SkinManager theSkinManager;

namespace {

using namespace picker_input;

// "Работа", "Друзья", "Иван", "Ольга", "Пётр", "Анна" in the program's code page.
const char kWork[] = "\xD0\xE0\xE1\xEE\xF2\xE0";
const char kFriends[] = "\xC4\xF0\xF3\xE7\xFC\xFF";
const char kIvan[] = "\xC8\xE2\xE0\xED";
const char kOlga[] = "\xCE\xEB\xFC\xE3\xE0";
const char kPetr[] = "\xCF\xB8\xF2\xF0";
const char kAnna[] = "\xC0\xED\xED\xE0";

// Petr is in the same group as Ivan and Olga, which gives that group three members, and Anna is
// alone in hers.
const DWORD kIvanUid = 40002, kOlgaUid = 40003, kPetrUid = 40004, kAnnaUid = 40005;

std::string Str(int id) { return S(GetStrByID(id, NULL)); }

// A picker that records what OK hands on and leaves some users out.
class TestPicker : public CUserPickerDlg {
public:
    TestPicker(const SWindowContext& context) : CUserPickerDlg(IDD_USER_PICKER, context) {}
    // Reads the set at each call, so it has to be filled before the dialog first asks.
    BOOL IsUserExcluded(DWORD uid) override { return excluded.count(uid) != 0; }
    // The return value decides whether the dialog closes: FALSE keeps it open. The uids are copied
    // so they can be read after the dialog is done with its array.
    BOOL OnPicked(const CDWordArray& uids) override {
        picked.assign(uids.GetData(), uids.GetData() + uids.GetSize());
        ++okCount;
        return keepOpen ? FALSE : TRUE;
    }
    // The flag is set before the base call, because the object need not exist any more after it.
    void PostNcDestroy() override {
        if (gone) *gone = true;
        CUserPickerDlg::PostNcDestroy();
    }
    std::set<DWORD> excluded;
    std::vector<DWORD> picked;
    int okCount = 0;
    BOOL keepOpen = FALSE;
    // Points into the fixture, not into the dialog, so the flag can still be read once the dialog
    // is gone.
    bool* gone = NULL;
};

// Global because the hook is a plain function pointer and has no way to carry the fixture along.
std::vector<std::string> g_boxes;

// Answers OK at once without showing anything; a real modal box would hold the test up until
// someone closed it.
int RecordBox(HWND, LPCSTR text, LPCSTR, UINT) {
    g_boxes.push_back(text ? text : "");
    return IDOK;
}

class UserPickerTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        LoadQuietly();
        Add(kIvanUid, kIvan, kWork, "Ivan", "Petrov", "ivan@example.org");
        Add(kOlgaUid, kOlga, kWork, "Olga", "Sidorova", "olga@example.org");
        Add(kPetrUid, kPetr, kWork, "Petr", "Ivanov", "petr@example.org");
        Add(kAnnaUid, kAnna, kFriends, "Anna", "Orlova", "anna@example.org");
        g_boxes.clear();
        SDB::SetMessageBoxHook(&RecordBox);
    }
    // A test may have closed the dialog already, so the handle is checked first. The hook is
    // removed only after the drain, so a box raised during closing is still caught.
    void TearDown() override {
        if (m_pDlg != NULL && ::IsWindow(m_hDlg)) m_pDlg->DestroyWindow();
        Drain();
        SDB::SetMessageBoxHook(NULL);
        ContactsTest::TearDown();
    }
    // ASSERT_EQ leaves only this helper, not SetUp, and needs it to return void. The key is passed
    // with its length because a binary blob may hold zero bytes.
    void Add(DWORD uid, LPCSTR nick, LPCSTR group, LPCSTR first, LPCSTR last, LPCSTR mail) {
        UserInfo info(uid);
        info.m_strNick = nick;
        info.m_strFirst = first;
        info.m_strLast = last;
        info.m_strEMail = mail;
        std::string key = NewPublicBlob();
        ASSERT_EQ(0, m_list.AddToContactList(&info, reinterpret_cast<const BYTE*>(key.data()), DWORD(key.size()), group));
        m_view.Take();
    }
    // The excluded set and the flag are set before Create, so they are in place for whatever the
    // dialog does while it is being created. If creation fails m_hDlg is not set and the caller
    // gets NULL.
    TestPicker* Open(std::set<DWORD> excluded = {}) {
        SWindowContext ctx;
        ctx.contacts = &m_list;
        ctx.ownUid = kUid;
        m_pDlg = new TestPicker(ctx);
        m_pDlg->excluded = excluded;
        m_pDlg->gone = &m_gone;
        if (!m_pDlg->Create(IDD_USER_PICKER, NULL)) return NULL;
        m_hDlg = m_pDlg->m_hWnd;
        m_pDlg->ShowWindow(SW_SHOW);
        ::SetForegroundWindow(m_hDlg);
        Drain();
        return m_pDlg;
    }
    HTREEITEM Group(LPCSTR name) { return m_pDlg->m_tree.FindGroup(name); }
    HTREEITEM Contact(DWORD uid) { return m_pDlg->FindContactItem(uid); }
    // Setting the caret makes the control send its selection notifications, as a click would.
    // Selecting the item that is already selected sends none, so a test that needs a change must
    // move away first.
    void Select(HTREEITEM item) {
        m_pDlg->m_tree.Select(item, TVGN_CARET);
        Drain();
    }
    bool Enabled(UINT id) { return m_pDlg->GetDlgItem(id)->IsWindowEnabled() != FALSE; }
    // The message goes straight to the dialog and so works on a disabled button too. The control
    // is looked up before sending, which lets the same helper press OK and destroy the dialog.
    void Press(UINT id) {
        m_pDlg->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)m_pDlg->GetDlgItem(id)->m_hWnd);
        Drain();
    }
    // Selected and added with ">>".
    void Pick(DWORD uid) {
        // The user must not be in the list yet: for one already chosen Add stays disabled and the
        // assertion below fails.
        Select(Contact(uid));
        ASSERT_TRUE(Enabled(IDC_PICKER_ADD));
        Press(IDC_PICKER_ADD);
    }
    // Takes the uids from the rows' item data, not from the text in the first column.
    std::vector<DWORD> Rows() {
        std::vector<DWORD> out;
        for (int i = 0; i < m_pDlg->m_list.GetItemCount(); ++i) out.push_back((DWORD)m_pDlg->m_list.GetItemData(i));
        return out;
    }
    // The first selected row, or -1 if there is none.
    int SelectedRow() { return m_pDlg->m_list.GetNextItem(-1, LVNI_SELECTED); }
    // Zero stands for no contact: either nothing is selected or the item has no parent and is
    // therefore a group.
    DWORD SelectedContact() {
        HTREEITEM item = m_pDlg->m_tree.GetSelectedItem();
        return item && m_pDlg->m_tree.GetParentItem(item) ? (DWORD)m_pDlg->m_tree.GetItemData(item) : 0;
    }
    // The middle of the item's text on the screen. A contact has a rectangle only while its group
    // is expanded, so tests using real clicks expand the group first.
    POINT ItemPoint(HTREEITEM item) {
        RECT r = {};
        m_pDlg->m_tree.GetItemRect(item, &r, TRUE);
        POINT pt = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        m_pDlg->m_tree.ClientToScreen(&pt);
        return pt;
    }
    // Measures the label only, so the point lies in the first column whatever the width of the
    // row.
    POINT RowPoint(int row) {
        RECT r = {};
        m_pDlg->m_list.GetItemRect(row, &r, LVIR_LABEL);
        POINT pt = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        m_pDlg->m_list.ClientToScreen(&pt);
        return pt;
    }
    // A click on the label: the next click at a tree item starts a new pair.
    void ClickAside() {
        // A static label does nothing with the click, but it breaks the sequence of clicks on the
        // tree.
        RECT r;
        m_pDlg->m_label.GetWindowRect(&r);
        Click(POINT{r.left + 4, (r.top + r.bottom) / 2});
        Drain();
    }
    // Stays -1 if the item cannot be read, which matches no picture.
    int Image(HTREEITEM item) {
        int image = -1, selected = -1;
        m_pDlg->m_tree.GetItemImage(item, image, selected);
        return image;
    }

    TestPicker* m_pDlg = NULL;
    // Kept apart from m_pDlg so that IsWindow can be asked about it after the dialog object is
    // gone.
    HWND m_hDlg = NULL;
    bool m_gone = false;
};

TEST_F(UserPickerTest, OpensWithTheContactListsGroupsTheFiveColumnsAndNothingToConfirm) {
    ASSERT_TRUE(Open() != NULL);
    CUserPickerDlg& d = *m_pDlg;
    // The groups in their order (the account's default group first, empty
    // here), each with its members and their names.
    std::vector<std::string> groups;
    for (HTREEITEM g = d.m_tree.GetRootItem(); g; g = d.m_tree.GetNextSiblingItem(g)) {
        groups.push_back(S(d.m_tree.GetItemText(g)));
        // Groups carry 0 where contacts carry their uid; this is how the two are told apart by
        // item data.
        EXPECT_EQ(0u, (DWORD)d.m_tree.GetItemData(g));
        EXPECT_EQ(CUserPickerDlg::IMAGE_GROUP_CLOSED, Image(g));
    }
    EXPECT_EQ((std::vector<std::string>{Str(338), kWork, kFriends}), groups);
    HTREEITEM work = Group(kWork);
    ASSERT_TRUE(work != NULL);
    std::vector<std::string> names;
    for (HTREEITEM c = d.m_tree.GetChildItem(work); c; c = d.m_tree.GetNextSiblingItem(c)) {
        names.push_back(S(d.m_tree.GetItemText(c)));
        EXPECT_EQ(CUserPickerDlg::IMAGE_CONTACT, Image(c));
    }
    EXPECT_EQ((std::vector<std::string>{kIvan, kOlga, kPetr}), names);
    HTREEITEM friends = Group(kFriends);
    ASSERT_TRUE(friends != NULL);
    // One child with Anna's uid and no sibling after it: the group holds her alone.
    EXPECT_EQ(kAnnaUid, (DWORD)d.m_tree.GetItemData(d.m_tree.GetChildItem(friends)));
    EXPECT_EQ(NULL, d.m_tree.GetNextSiblingItem(d.m_tree.GetChildItem(friends)));
    // The tree has its four pictures.
    HIMAGELIST images = TreeView_GetImageList(d.m_tree.m_hWnd, TVSIL_NORMAL);
    ASSERT_TRUE(images != NULL);
    EXPECT_EQ(4, ImageList_GetImageCount(images));

    struct Column { int width; int title; };
    // Width in pixels and id of the title string, in column order.
    const Column columns[] = {{60, 690}, {90, 372}, {90, 373}, {95, 374}, {140, 131}};
    CHeaderCtrl* header = d.m_list.GetHeaderCtrl();
    ASSERT_EQ(5, header->GetItemCount());
    for (int i = 0; i < 5; ++i) {
        char title[64] = {};
        LVCOLUMNA col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = title;
        col.cchTextMax = sizeof(title);
        ASSERT_TRUE(d.m_list.GetColumn(i, &col));
        EXPECT_EQ(columns[i].width, col.cx) << i;
        EXPECT_EQ(Str(columns[i].title), title) << i;
        // If a string were missing, both sides of the comparison above could be empty and agree;
        // this catches that.
        EXPECT_FALSE(std::string(title).empty()) << i;
    }
    const DWORD ex = d.m_list.GetExtendedStyle();
    EXPECT_TRUE(ex & LVS_EX_FULLROWSELECT);
    EXPECT_TRUE(ex & LVS_EX_GRIDLINES);
    EXPECT_FALSE(Enabled(IDC_PICKER_ADD));
    EXPECT_FALSE(Enabled(IDC_PICKER_REMOVE));
    EXPECT_FALSE(Enabled(IDOK));
    EXPECT_TRUE(Enabled(IDCANCEL));
    // The arrows say what they do.
    ASSERT_TRUE(d.m_add.m_tooltip.m_hWnd != NULL);
    ASSERT_TRUE(d.m_remove.m_tooltip.m_hWnd != NULL);
    char tip[32] = {};
    TOOLINFOA ti = {};
    ti.cbSize = sizeof(ti);
    // With TTF_IDISHWND a tool is identified by its window handle, so the button's handle goes
    // into uId and the dialog's into hwnd.
    ti.hwnd = m_hDlg;
    ti.uId = (UINT_PTR)d.m_add.m_hWnd;
    ti.uFlags = TTF_IDISHWND;
    ti.lpszText = tip;
    ::SendMessageA(d.m_add.m_tooltip.m_hWnd, TTM_GETTEXTA, 0, (LPARAM)&ti);
    EXPECT_STREQ("Add", tip);
    ti.uId = (UINT_PTR)d.m_remove.m_hWnd;
    // Cleared so that the first button's text cannot be taken for the second one's answer.
    tip[0] = 0;
    ::SendMessageA(d.m_remove.m_tooltip.m_hWnd, TTM_GETTEXTA, 0, (LPARAM)&ti);
    EXPECT_STREQ("Delete", tip);
}

// Walks the selection over a group, a free contact and a chosen one, as these are the cases that
// decide whether Add is enabled.
TEST_F(UserPickerTest, AGroupKeepsAddDisabledAContactEnablesItAndAChosenOneSelectsItsRow) {
    ASSERT_TRUE(Open() != NULL);
    Select(Group(kWork));
    EXPECT_FALSE(Enabled(IDC_PICKER_ADD));
    Select(Contact(kOlgaUid));
    EXPECT_TRUE(Enabled(IDC_PICKER_ADD));
    Press(IDC_PICKER_ADD);
    Pick(kAnnaUid);
    ASSERT_EQ((std::vector<DWORD>{kOlgaUid, kAnnaUid}), Rows());
    // The row added last is the selected one: Olga is row 0, Anna row 1.
    EXPECT_EQ(1, SelectedRow());
    Select(Group(kFriends));
    EXPECT_FALSE(Enabled(IDC_PICKER_ADD));
    // Olga is chosen already: her row, not a second one.
    Select(Contact(kOlgaUid));
    EXPECT_FALSE(Enabled(IDC_PICKER_ADD));
    EXPECT_TRUE(Enabled(IDC_PICKER_REMOVE));
    // The selection moved from Anna's row 1 to Olga's row 0 merely by selecting Olga in the tree.
    EXPECT_EQ(0, SelectedRow());
    EXPECT_EQ(2u, Rows().size());
}

TEST_F(UserPickerTest, AddPutsTheUsersDetailsInARowAndMovesOnToTheList) {
    ASSERT_TRUE(Open() != NULL);
    Select(Contact(kPetrUid));
    Press(IDC_PICKER_ADD);
    CListCtrl& list = m_pDlg->m_list;
    ASSERT_EQ(1, list.GetItemCount());
    EXPECT_EQ(kPetrUid, (DWORD)list.GetItemData(0));
    // The uid comes first, written in decimal, then nick, first name, last name and mail as given
    // in SetUp.
    const std::string cells[] = {"40004", kPetr, "Petr", "Ivanov", "petr@example.org"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cells[i], S(list.GetItemText(0, i))) << i;
    EXPECT_EQ(0, SelectedRow());
    EXPECT_FALSE(Enabled(IDC_PICKER_ADD));
    EXPECT_TRUE(Enabled(IDC_PICKER_REMOVE));
    EXPECT_TRUE(Enabled(IDOK));
    // The keyboard focus has moved from the tree to the list, so the new row can be handled with
    // the keys.
    EXPECT_EQ(list.m_hWnd, ::GetFocus());
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(UserPickerTest, RemovingTheLastRowDisablesOkAndRemoveAndGoesBackToTheContact) {
    ASSERT_TRUE(Open() != NULL);
    Pick(kIvanUid);
    // Moves the tree away from Ivan, so finding him selected afterwards proves that removing his
    // row brought the selection back.
    Select(Group(kFriends));
    Press(IDC_PICKER_REMOVE);
    EXPECT_EQ(0, m_pDlg->m_list.GetItemCount());
    EXPECT_FALSE(Enabled(IDOK));
    EXPECT_FALSE(Enabled(IDC_PICKER_REMOVE));
    EXPECT_TRUE(Enabled(IDC_PICKER_ADD));
    EXPECT_EQ(kIvanUid, SelectedContact());
    EXPECT_EQ(m_pDlg->m_tree.m_hWnd, ::GetFocus());
}

// Rows start as Ivan 0, Olga 1, Petr 2. Removing row 2 leaves rows 0 and 1, so the old index is
// past the end and row 1 is selected; removing row 0 or 1 leaves the same index valid, now holding
// the next user.
TEST_F(UserPickerTest, RemovingARowOfThreeSelectsTheRowNowInItsPlaceOrTheNewLastOne) {
    struct Case { int removed; std::vector<DWORD> left; int selected; };
    const Case cases[] = {
        {1, {kIvanUid, kPetrUid}, 1},  // the middle: the next row moved up
        {2, {kIvanUid, kOlgaUid}, 1},  // the last: the new last row
        {0, {kOlgaUid, kPetrUid}, 0},  // the first: the next row moved up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        ASSERT_TRUE(Open() != NULL);
        Pick(kIvanUid);
        Pick(kOlgaUid);
        Pick(kPetrUid);
        ASSERT_EQ(3u, Rows().size());
        // Read before the removal, after which this index may belong to another user or to none.
        const DWORD removedUid = Rows()[c.removed];
        // Index -1 applies to all rows, so after the next line the row under test is the only one
        // selected.
        m_pDlg->m_list.SetItemState(-1, 0, LVIS_SELECTED);
        m_pDlg->m_list.SetItemState(c.removed, LVIS_SELECTED, LVIS_SELECTED);
        Press(IDC_PICKER_REMOVE);
        EXPECT_EQ(c.left, Rows());
        EXPECT_EQ(c.selected, SelectedRow());
        EXPECT_EQ(removedUid, SelectedContact());
        EXPECT_TRUE(Enabled(IDOK));
        EXPECT_TRUE(Enabled(IDC_PICKER_REMOVE));
        // Each case starts with a fresh dialog. The pointer and the flag are reset once the old
        // one is gone, or TearDown and the next round would see stale values.
        m_pDlg->DestroyWindow();
        Drain();
        ASSERT_TRUE(m_gone);
        m_pDlg = NULL;
        m_gone = false;
    }
}

TEST_F(UserPickerTest, ADoubleClickedUserAppearsOnceASecondDoubleClickOnlySelectsHisRow) {
    ASSERT_TRUE(Open() != NULL);
    // Olga's item must be visible to have a point that can be clicked.
    m_pDlg->m_tree.Expand(Group(kWork), TVE_EXPAND);
    Drain();
    Pick(kIvanUid);
    DoubleClick(ItemPoint(Contact(kOlgaUid)));
    ASSERT_TRUE(PumpUntil([&] { return Rows().size() == 2; }));
    EXPECT_EQ((std::vector<DWORD>{kIvanUid, kOlgaUid}), Rows());
    EXPECT_EQ(kOlgaUid, SelectedContact());
    EXPECT_TRUE(Enabled(IDOK));
    // Ivan's row selected, then Olga double-clicked again.
    m_pDlg->m_list.SetItemState(-1, 0, LVIS_SELECTED);
    // Row 0 is selected first, so the wait for row 1 below can only be met by the double click.
    m_pDlg->m_list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    ClickAside();  // two clicks, not a third after the last pair
    DoubleClick(ItemPoint(Contact(kOlgaUid)));
    ASSERT_TRUE(PumpUntil([&] { return SelectedRow() == 1; }));
    // Lets late messages run before counting, so a second row added after the selection would
    // still be noticed.
    Drain();
    EXPECT_EQ(2u, Rows().size());
    EXPECT_FALSE(Enabled(IDC_PICKER_ADD));
    EXPECT_TRUE(Enabled(IDC_PICKER_REMOVE));
}

TEST_F(UserPickerTest, AUserWhoMayNotBePickedIsNotAddedByADoubleClickNorByTheButton) {
    ASSERT_TRUE(Open({kOlgaUid}) != NULL);
    m_pDlg->m_tree.Expand(Group(kWork), TVE_EXPAND);
    Drain();
    DoubleClick(ItemPoint(Contact(kOlgaUid)));
    // The selection shows that the click has arrived; without this wait the empty list would prove
    // nothing.
    ASSERT_TRUE(PumpUntil([&] { return SelectedContact() == kOlgaUid; }));
    Drain();
    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(Enabled(IDC_PICKER_ADD));
    EXPECT_FALSE(Enabled(IDC_PICKER_REMOVE));
    // Sent although the button is disabled, so the handler itself has to refuse the user.
    Press(IDC_PICKER_ADD);
    EXPECT_TRUE(Rows().empty());
    // Another user can still be picked by a double click.
    ClickAside();
    DoubleClick(ItemPoint(Contact(kPetrUid)));
    ASSERT_TRUE(PumpUntil([&] { return Rows().size() == 1; }));
    EXPECT_EQ(kPetrUid, Rows()[0]);
}

TEST_F(UserPickerTest, AGroupShowsTheOpenPictureWhileExpandedAndTheClosedOneAfter) {
    ASSERT_TRUE(Open() != NULL);
    HTREEITEM work = Group(kWork);
    // As the user does it: a double click on the group opens it.
    DoubleClick(ItemPoint(work));
    ASSERT_TRUE(PumpUntil([&] { return Image(work) == CUserPickerDlg::IMAGE_GROUP_OPEN; }));
    EXPECT_TRUE(m_pDlg->m_tree.GetItemState(work, TVIS_EXPANDED) & TVIS_EXPANDED);
    // The same double click that adds a contact must add nothing for a group, not even its
    // members.
    EXPECT_TRUE(Rows().empty());
    ClickAside();
    DoubleClick(ItemPoint(work));
    ASSERT_TRUE(PumpUntil([&] { return Image(work) == CUserPickerDlg::IMAGE_GROUP_CLOSED; }));
    EXPECT_FALSE(m_pDlg->m_tree.GetItemState(work, TVIS_EXPANDED) & TVIS_EXPANDED);
    // The other group was never touched and keeps its closed picture.
    EXPECT_EQ(CUserPickerDlg::IMAGE_GROUP_CLOSED, Image(Group(kFriends)));
}

TEST_F(UserPickerTest, AClickOnARowSelectsItsContactAClickBesideTheRowsDisablesRemove) {
    ASSERT_TRUE(Open() != NULL);
    m_pDlg->m_tree.Expand(Group(kWork), TVE_EXPAND);
    m_pDlg->m_tree.Expand(Group(kFriends), TVE_EXPAND);
    Drain();
    Pick(kIvanUid);
    Pick(kAnnaUid);
    // The tree leaves Anna for a group, so Ivan can become selected only through the click on his
    // row.
    Select(Group(kWork));
    Click(RowPoint(0));
    ASSERT_TRUE(PumpUntil([&] { return SelectedContact() == kIvanUid; }));
    EXPECT_FALSE(Enabled(IDC_PICKER_ADD));
    EXPECT_TRUE(Enabled(IDC_PICKER_REMOVE));
    // Below the last row.
    POINT below = RowPoint(1);
    // Far enough down to miss row 1 while still falling inside the list control.
    below.y += 60;
    Click(below);
    ASSERT_TRUE(PumpUntil([&] { return !Enabled(IDC_PICKER_REMOVE); }));
    // The click takes away the selection only; both users remain chosen.
    EXPECT_EQ(2u, Rows().size());
}

// Anna is picked first though her group comes last in the tree, so the expected order can only be
// that of the list.
TEST_F(UserPickerTest, OkHandsOnTheChosenUsersInListOrderAndClosesTheDialog) {
    ASSERT_TRUE(Open() != NULL);
    Pick(kAnnaUid);
    Pick(kIvanUid);
    m_pDlg->keepOpen = TRUE;
    Press(IDOK);
    EXPECT_EQ(1, m_pDlg->okCount);
    EXPECT_EQ((std::vector<DWORD>{kAnnaUid, kIvanUid}), m_pDlg->picked);
    // The first OK was handed on but refused, so the window must still be there for the second
    // press.
    ASSERT_TRUE(::IsWindow(m_hDlg));
    m_pDlg->keepOpen = FALSE;
    Press(IDOK);
    EXPECT_TRUE(m_gone);
    EXPECT_FALSE(::IsWindow(m_hDlg));
    // The dialog is closed, so TearDown must not touch it again.
    m_pDlg = NULL;
}

TEST_F(UserPickerTest, OkDoesNothingWhileNobodyIsChosen) {
    ASSERT_TRUE(Open() != NULL);
    // Sent past the disabled button, so it is the dialog's own handler that must stop at the empty
    // list.
    m_pDlg->SendMessage(WM_COMMAND, IDOK, 0);
    Drain();
    EXPECT_EQ(0, m_pDlg->okCount);
    EXPECT_TRUE(::IsWindow(m_hDlg));
}

}  // namespace
