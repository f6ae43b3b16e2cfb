// The check-box contact tree in process over a test account's contact list:
// what Fill shows (groups of the database, members with their presence
// pictures, the uid left out), clicks on the boxes with real mouse input and
// the space key, groups and members following each other, Refresh and
// RefreshOnline over changed presence, Uncheck, and the contact that stays
// checked.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <afxcmn.h>

#include <functional>
#include <string>
#include <vector>

#include <tessel.h>

#include "contacts_fixture.h"
#include "message_pump.h"
#include "picker_input.h"
#include "pickers/check_contact_tree.h"
#include "pickers/pickers_ids.h"
#include "skin_manager.h"
#include "transaction/presence_status.h"

SkinManager theSkinManager;

namespace {

using namespace picker_input;

// "Работа", "Друзья", "Пустая", "Иван", "Ольга", "Пётр", "Анна".
const char kWork[] = "\xD0\xE0\xE1\xEE\xF2\xE0";
const char kFriends[] = "\xC4\xF0\xF3\xE7\xFC\xFF";
const char kEmpty[] = "\xCF\xF3\xF1\xF2\xE0\xFF";
const char kIvan[] = "\xC8\xE2\xE0\xED";
const char kOlga[] = "\xCE\xEB\xFC\xE3\xE0";
const char kPetr[] = "\xCF\xB8\xF2\xF0";
const char kAnna[] = "\xC0\xED\xED\xE0";

const DWORD kIvanUid = 40002, kOlgaUid = 40003, kPetrUid = 40004, kAnnaUid = 40005;

// Texts of the message boxes raised during a test, in order. The hook is a plain function and
// can't carry state, so it writes to this global, which SetUp empties for each test.
std::vector<std::string> g_boxes;

// Stands in for the message box and answers IDOK at once, so that no box waits for a user and
// stalls the test. A null text is recorded as an empty string, so the box still counts.
int RecordBox(HWND, LPCSTR text, LPCSTR, UINT) {
    g_boxes.push_back(text ? text : "");
    return IDOK;
}

// Holds a real tree control in a real dialog over the contact list of the base fixture. SetUp
// leaves the tree unfilled: each test calls Fill itself, because presence and the fixed contact
// have to be set before it.
class CheckContactTreeTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        LoadQuietly();
        // Three members, one member and no member: the groups cover the partly checked, the
        // single-contact and the empty case. The order of these calls is also the order the tests
        // expect in the tree.
        AddContact(kIvanUid, kIvan, kWork);
        AddContact(kOlgaUid, kOlga, kWork);
        AddContact(kPetrUid, kPetr, kWork);
        AddContact(kAnnaUid, kAnna, kFriends);
        ASSERT_EQ(0, m_list.AddGroup(kEmpty));
        m_view.Take();
        g_boxes.clear();
        SDB::SetMessageBoxHook(&RecordBox);
        // A plain window to hold the tree.
        ASSERT_TRUE(m_host.Create(IDD_USER_PICKER, NULL));
        // The tests use real mouse input, which goes to whatever window lies under the pointer, so
        // the host is raised to the top at a known place.
        m_host.SetWindowPos(&CWnd::wndTop, 40, 40, 0, 0, SWP_NOSIZE);
        m_tree.SetContactList(&m_list);
        CRect r(8, 8, 240, 300);
        // TVS_CHECKBOXES is not passed here. The first test expects the style and a state image
        // list after Fill, so the control has to set them up itself.
        ASSERT_TRUE(m_tree.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                      TVS_SHOWSELALWAYS,
                                  r, &m_host, IDC_RECIPIENTS_TREE));
        // Puts the tree above the dialog's own controls, which could otherwise cover it and take
        // the clicks.
        m_tree.SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        m_host.ShowWindow(SW_SHOW);
        ::SetForegroundWindow(m_host.m_hWnd);
        Drain();
    }
    // Runs even when an assertion stopped SetUp half way, hence the checks for windows that were
    // never created. The hook goes last, so a box raised while the windows are destroyed is still
    // caught.
    void TearDown() override {
        if (m_tree.m_hWnd) m_tree.DestroyWindow();
        if (m_host.m_hWnd) m_host.DestroyWindow();
        Drain();
        SDB::SetMessageBoxHook(NULL);
        ContactsTest::TearDown();
    }
    // Changes the contact list. The tests then call Fill, Refresh or RefreshOnline before they
    // look for the new presence in the tree.
    void SetStatus(DWORD uid, BYTE status) {
        DynamicUserInfo r = OnlineRecord(uid, status);
        m_list.UpdateUserStatus(m_list.FindUser(uid), r);
    }
    HTREEITEM Group(LPCSTR name) { return m_tree.FindGroup(name); }
    HTREEITEM Contact(DWORD uid) { return m_tree.FindContactInAnyGroup(uid); }
    // A missing item counts as unchecked. A test for "not checked" therefore doesn't show that the
    // item exists.
    bool Checked(HTREEITEM item) { return item != NULL && m_tree.GetCheck(item, NULL) != FALSE; }
    // Gives the picture of the unselected state, or -1 when the item can't be read, which matches
    // no expected picture.
    int Image(HTREEITEM item) {
        int image = -1, selected = -1;
        m_tree.GetItemImage(item, image, selected);
        return image;
    }
    // A contact under a collapsed group has no rectangle on the screen, so tests that click on
    // contacts call this first. The groups are the root items.
    void ExpandAll() {
        for (HTREEITEM g = m_tree.GetRootItem(); g; g = m_tree.GetNextSiblingItem(g)) m_tree.Expand(g, TVE_EXPAND);
        Drain();
    }
    // The item's check box, on the screen: left of its picture.
    POINT BoxPoint(HTREEITEM item) {
        RECT r = {};
        m_tree.GetItemRect(item, &r, TRUE);
        // TRUE above asks for the rectangle of the text alone. With the text starting at x = 60,
        // 16 pixels back passes the picture to 44, and 8 more lands at 36, inside the box.
        POINT pt = {r.left - 16 - 8, (r.top + r.bottom) / 2};
        m_tree.ClientToScreen(&pt);
        return pt;
    }
    // The middle of the item's text, where a click selects the item without touching its box.
    POINT TextPoint(HTREEITEM item) {
        RECT r = {};
        m_tree.GetItemRect(item, &r, TRUE);
        POINT pt = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        m_tree.ClientToScreen(&pt);
        return pt;
    }
    // A click on the host's label: the next click is a single one.
    void ClickAside() {
        // The tree ends at x = 240 in the host, so this point lies outside it.
        POINT aside = {350, 12};
        m_host.ClientToScreen(&aside);
        Click(aside);
        Drain();
    }
    // A click on the box as the user does it, waited for until the box shows want.
    bool ClickBox(HTREEITEM item, bool want) {
        // Without this, two quick clicks on the same box would reach the tree as a double click.
        ClickAside();
        Click(BoxPoint(item));
        // The wait ends as soon as the box shows want, so pass the opposite of its present state;
        // otherwise the click proves nothing.
        bool ok = PumpUntil([&] { return Checked(item) == want; });
        // Group and members follow each other's marks, so the remaining messages are handled
        // before the caller looks at the other boxes.
        Drain();
        return ok;
    }
    // The UIDs under a group in the order of the tree, read from the item data. A group that isn't
    // there gives the same empty result as one without members.
    std::vector<DWORD> Members(LPCSTR group) {
        std::vector<DWORD> out;
        HTREEITEM g = Group(group);
        for (HTREEITEM c = g ? m_tree.GetChildItem(g) : NULL; c; c = m_tree.GetNextSiblingItem(c))
            out.push_back((DWORD)m_tree.GetItemData(c));
        return out;
    }
    std::vector<DWORD> CheckedUids() {
        CDWordArray uids;
        m_tree.GetChecked(uids);
        // For an empty array both pointers are equal, so the result is an empty vector.
        return std::vector<DWORD>(uids.GetData(), uids.GetData() + uids.GetSize());
    }

    CDialog m_host;
    CCheckContactTree m_tree;
};

TEST_F(CheckContactTreeTest, FillShowsTheDatabasesGroupsWithTheirMembersPresenceAndUncheckedBoxes) {
    SetStatus(kIvanUid, STATUS_ONLINE);
    SetStatus(kOlgaUid, STATUS_BUSY);
    SetStatus(kPetrUid, STATUS_AWAY);
    // 0 leaves nobody out.
    ASSERT_TRUE(m_tree.Fill(0));
    ASSERT_TRUE(TreeView_GetImageList(m_tree.m_hWnd, TVSIL_STATE) != NULL);
    ASSERT_TRUE(m_tree.GetStyle() & TVS_CHECKBOXES);
    std::vector<std::string> groups;
    for (HTREEITEM g = m_tree.GetRootItem(); g; g = m_tree.GetNextSiblingItem(g)) {
        groups.push_back(S(m_tree.GetItemText(g)));
        // Starts at a value other than 0, so the check below shows that GetCheck really wrote the
        // group's 0.
        DWORD data = 99;
        EXPECT_FALSE(m_tree.GetCheck(g, &data));
        EXPECT_EQ(0u, data);
        EXPECT_EQ(0, Image(g));
    }
    // The first group isn't one SetUp adds; its name comes from the string table. The others
    // follow in the order they were added.
    EXPECT_EQ((std::vector<std::string>{S(GetStrByID(338, NULL)), kWork, kFriends, kEmpty}), groups);
    EXPECT_EQ((std::vector<DWORD>{kIvanUid, kOlgaUid, kPetrUid}), Members(kWork));
    EXPECT_EQ((std::vector<DWORD>{kAnnaUid}), Members(kFriends));
    EXPECT_TRUE(Members(kEmpty).empty());
    EXPECT_EQ(kIvan, S(m_tree.GetItemText(Contact(kIvanUid))));
    struct Row { DWORD uid; int image; };
    // Anna's status is never set here, and she shows the offline picture, 2.
    const Row rows[] = {{kIvanUid, 1}, {kOlgaUid, 3}, {kPetrUid, 4}, {kAnnaUid, 2}};
    for (const Row& r : rows) {
        EXPECT_EQ(r.image, Image(Contact(r.uid))) << r.uid;
        DWORD data = 0;
        EXPECT_FALSE(m_tree.GetCheck(Contact(r.uid), &data));
        EXPECT_EQ(r.uid, data);
    }
    EXPECT_TRUE(CheckedUids().empty());
}

TEST_F(CheckContactTreeTest, StatusPicturesFollowThePresenceByte) {
    struct Case { BYTE status; int image; };
    // 0 and 9 are none of the named statuses here and fall to the same picture as away, 4.
    const Case cases[] = {{STATUS_ONLINE, 1}, {STATUS_OFFLINE, 2}, {STATUS_BUSY, 3}, {STATUS_AWAY, 4}, {0, 4}, {9, 4}};
    for (const Case& c : cases) EXPECT_EQ(c.image, CCheckContactTree::StatusImage(c.status)) << (int)c.status;
}

TEST_F(CheckContactTreeTest, TheLeftOutUidNeverAppearsWhateverGroupItIsIn) {
    // The first and the last member of one group, and the only member of another.
    const DWORD cases[] = {kIvanUid, kPetrUid, kAnnaUid};
    for (DWORD uid : cases) {
        SCOPED_TRACE(uid);
        ASSERT_TRUE(m_tree.Fill(uid));
        EXPECT_EQ(uid, m_tree.ExcludedUid());
        EXPECT_EQ(NULL, Contact(uid));
        // Once online, the contact meets RefreshOnline's own condition, so only the exclusion
        // keeps it out.
        SetStatus(uid, STATUS_ONLINE);
        ASSERT_TRUE(m_tree.Refresh());
        EXPECT_EQ(NULL, Contact(uid));
        ASSERT_TRUE(m_tree.RefreshOnline());
        EXPECT_EQ(NULL, Contact(uid));
        SetStatus(uid, STATUS_OFFLINE);
        // RefreshOnline took out the offline contacts; this brings them back, so the count below
        // is 4 - 1 = 3.
        ASSERT_TRUE(m_tree.Refresh());
        EXPECT_EQ(NULL, Contact(uid));
        // The others are all there.
        EXPECT_EQ(3u, Members(kWork).size() + Members(kFriends).size());
    }
}

TEST_F(CheckContactTreeTest, ClickingAGroupsBoxChecksItsContactsUncheckingOneUnchecksTheGroup) {
    ASSERT_TRUE(m_tree.Fill(0));
    ExpandAll();
    HTREEITEM work = Group(kWork);
    ASSERT_TRUE(ClickBox(work, true));
    for (DWORD uid : {kIvanUid, kOlgaUid, kPetrUid}) EXPECT_TRUE(Checked(Contact(uid))) << uid;
    // Anna is in another group, so the click must not reach her.
    EXPECT_FALSE(Checked(Contact(kAnnaUid)));
    EXPECT_EQ((std::vector<DWORD>{kIvanUid, kOlgaUid, kPetrUid}), CheckedUids());
    ASSERT_TRUE(ClickBox(Contact(kOlgaUid), false));
    EXPECT_FALSE(Checked(work));
    EXPECT_TRUE(Checked(Contact(kIvanUid)));
    EXPECT_TRUE(Checked(Contact(kPetrUid)));
    // The group's box again: all its contacts lose their marks.
    ASSERT_TRUE(ClickBox(work, true));
    // The click before this one took the group from partly to fully checked. It takes a second
    // one, on a checked group, to clear the contacts.
    ASSERT_TRUE(ClickBox(work, false));
    EXPECT_TRUE(CheckedUids().empty());
}

TEST_F(CheckContactTreeTest, CheckingTheLastUncheckedContactOfAGroupChecksTheGroup) {
    ASSERT_TRUE(m_tree.Fill(0));
    ExpandAll();
    HTREEITEM work = Group(kWork);
    ASSERT_TRUE(ClickBox(Contact(kIvanUid), true));
    EXPECT_FALSE(Checked(work));
    // Olga, the middle one, is left for last, so the group can't simply be following its first or
    // last member.
    ASSERT_TRUE(ClickBox(Contact(kPetrUid), true));
    EXPECT_FALSE(Checked(work));
    ASSERT_TRUE(ClickBox(Contact(kOlgaUid), true));
    EXPECT_TRUE(Checked(work));
    // A one-member group follows its only contact.
    ASSERT_TRUE(ClickBox(Contact(kAnnaUid), true));
    EXPECT_TRUE(Checked(Group(kFriends)));
}

TEST_F(CheckContactTreeTest, AClickBesideTheBoxTogglesNothing) {
    ASSERT_TRUE(m_tree.Fill(0));
    ExpandAll();
    Click(TextPoint(Contact(kOlgaUid)));
    // The selection shows that the click has been handled. Without this wait, the check for no
    // marks could pass before the tree saw the click.
    ASSERT_TRUE(PumpUntil([&] { return m_tree.GetSelectedItem() == Contact(kOlgaUid); }));
    Drain();
    EXPECT_TRUE(CheckedUids().empty());
}

TEST_F(CheckContactTreeTest, TheSpaceKeyTogglesTheSelectedContactAndItsGroupFollows) {
    ASSERT_TRUE(m_tree.Fill(0));
    ExpandAll();
    m_tree.SetFocus();
    m_tree.Select(Contact(kAnnaUid), TVGN_CARET);
    Drain();
    // Keyboard input goes to the window with the focus, so the key means nothing unless the tree
    // has it.
    ASSERT_EQ(m_tree.m_hWnd, ::GetFocus());
    Key(VK_SPACE);
    ASSERT_TRUE(PumpUntil([&] { return Checked(Contact(kAnnaUid)); }));
    EXPECT_TRUE(Checked(Group(kFriends)));
    Key(VK_SPACE);
    ASSERT_TRUE(PumpUntil([&] { return !Checked(Contact(kAnnaUid)); }));
    EXPECT_FALSE(Checked(Group(kFriends)));
    EXPECT_EQ(Contact(kAnnaUid), m_tree.GetSelectedItem());
}

TEST_F(CheckContactTreeTest, RefreshSetsEachGroupFromItsMembersAndAnEmptyGroupUnchecked) {
    ASSERT_TRUE(m_tree.Fill(0));
    // Marks as they may be left: contacts all checked under an unchecked
    // group, an empty group checked, a partial group checked.
    for (DWORD uid : {kIvanUid, kOlgaUid, kPetrUid}) m_tree.SetCheck(Contact(uid), TRUE);
    // Set after the contacts, so the group is unchecked whatever marking them did to it.
    m_tree.SetCheck(Group(kWork), FALSE);
    m_tree.SetCheck(Group(kEmpty), TRUE);
    m_tree.SetCheck(Group(kFriends), TRUE);
    SetStatus(kOlgaUid, STATUS_ONLINE);
    SetStatus(kAnnaUid, STATUS_BUSY);
    ASSERT_TRUE(m_tree.Refresh());
    // Work has 3 of 3 members checked and gains its mark; Friends has 0 of 1 and loses it. The
    // empty group counts as unchecked, though no member of it is unchecked.
    EXPECT_TRUE(Checked(Group(kWork)));
    EXPECT_FALSE(Checked(Group(kEmpty)));
    EXPECT_FALSE(Checked(Group(kFriends)));
    EXPECT_FALSE(Checked(Group(S(GetStrByID(338, NULL)).c_str())));
    // Check marks stay, pictures follow the presence.
    EXPECT_EQ((std::vector<DWORD>{kIvanUid, kOlgaUid, kPetrUid}), CheckedUids());
    EXPECT_EQ(1, Image(Contact(kOlgaUid)));
    EXPECT_EQ(3, Image(Contact(kAnnaUid)));
    EXPECT_EQ(2, Image(Contact(kIvanUid)));
}

TEST_F(CheckContactTreeTest, RefreshAddsAMemberMissingFromTheTreeAtTheEndOfItsGroup) {
    ASSERT_TRUE(m_tree.Fill(0));
    m_tree.SetCheck(Contact(kAnnaUid), TRUE);
    m_tree.SetCheck(Group(kFriends), TRUE);
    const DWORD kNew = 40009;
    // Added to the list after Fill, so the tree learns of the contact only through Refresh.
    AddContact(kNew, "Boris", kFriends);
    ASSERT_TRUE(m_tree.Refresh());
    EXPECT_EQ((std::vector<DWORD>{kAnnaUid, kNew}), Members(kFriends));
    EXPECT_EQ(2, Image(Contact(kNew)));
    EXPECT_FALSE(Checked(Contact(kNew)));
    // Not all of the group is checked any more.
    EXPECT_FALSE(Checked(Group(kFriends)));
}

TEST_F(CheckContactTreeTest, RefreshOnlineTwiceWhileAContactStaysOfflineLeavesTheRestIntact) {
    // Olga alone stays offline. The first round has to remove her, the second meets her still
    // offline but already gone from the tree.
    SetStatus(kIvanUid, STATUS_ONLINE);
    SetStatus(kPetrUid, STATUS_AWAY);
    SetStatus(kAnnaUid, STATUS_ONLINE);
    ASSERT_TRUE(m_tree.Fill(0));
    m_tree.SetCheck(Contact(kIvanUid), TRUE);
    m_tree.SetCheck(Contact(kPetrUid), TRUE);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(m_tree.RefreshOnline());
        EXPECT_EQ((std::vector<DWORD>{kIvanUid, kPetrUid}), Members(kWork));
        EXPECT_EQ((std::vector<DWORD>{kAnnaUid}), Members(kFriends));
        EXPECT_EQ((std::vector<DWORD>{kIvanUid, kPetrUid}), CheckedUids());
        // The offline Olga gone, the rest of the group is all checked.
        EXPECT_TRUE(Checked(Group(kWork)));
        EXPECT_FALSE(Checked(Group(kFriends)));
        EXPECT_EQ(4, Image(Contact(kPetrUid)));
    }
    // Back to everyone: Olga returns at the end of her group, unchecked.
    ASSERT_TRUE(m_tree.Refresh());
    // Olga comes back behind Petr, not in her old place between the two. With 2 of 3 checked, the
    // group loses its mark.
    EXPECT_EQ((std::vector<DWORD>{kIvanUid, kPetrUid, kOlgaUid}), Members(kWork));
    EXPECT_FALSE(Checked(Group(kWork)));
    // None of the refreshes raised a message box.
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(CheckContactTreeTest, UncheckTakesTheMarkOffTheContactAndItsGroup) {
    ASSERT_TRUE(m_tree.Fill(0));
    ExpandAll();
    ASSERT_TRUE(ClickBox(Group(kWork), true));
    m_tree.Uncheck(kPetrUid);
    EXPECT_FALSE(Checked(Contact(kPetrUid)));
    EXPECT_FALSE(Checked(Group(kWork)));
    EXPECT_EQ((std::vector<DWORD>{kIvanUid, kOlgaUid}), CheckedUids());
    // Someone not in the tree: nothing changes.
    m_tree.Uncheck(12345);
    EXPECT_EQ(2u, CheckedUids().size());
}

TEST_F(CheckContactTreeTest, TheFixedContactStaysCheckedThroughClicksOnItAndOnItsGroup) {
    // Set before Fill, which then shows the contact checked without a click.
    m_tree.SetFixedUid(kOlgaUid);
    ASSERT_TRUE(m_tree.Fill(0));
    ExpandAll();
    EXPECT_TRUE(Checked(Contact(kOlgaUid)));
    // Not ClickBox: this box must not change, so there is no new state to wait for.
    Click(BoxPoint(Contact(kOlgaUid)));
    // Ivan's box after it: when his mark shows, the click on Olga's was handled.
    ASSERT_TRUE(ClickBox(Contact(kIvanUid), true));
    EXPECT_TRUE(Checked(Contact(kOlgaUid)));
    ASSERT_TRUE(ClickBox(Contact(kIvanUid), false));
    ASSERT_TRUE(ClickBox(Group(kWork), true));
    // Clearing the group takes the marks of Ivan and Petr but not Olga's. The group itself still
    // ends unchecked.
    ASSERT_TRUE(ClickBox(Group(kWork), false));
    EXPECT_EQ((std::vector<DWORD>{kOlgaUid}), CheckedUids());
    m_tree.Uncheck(kOlgaUid);
    EXPECT_TRUE(Checked(Contact(kOlgaUid)));
}

TEST_F(CheckContactTreeTest, AGroupShowsTheOpenFolderWhileExpandedAndTheClosedOneAfter) {
    ASSERT_TRUE(m_tree.Fill(0));
    HTREEITEM work = Group(kWork);
    // A double click on the group's name opens it, a second one closes it.
    Click(TextPoint(work));
    // Follows the click before it at once and at the same point, so that Windows joins the two
    // into a double click. A ClickAside between them would break the pair.
    Mouse(TextPoint(work), MOUSEEVENTF_LEFTDOWN);
    Mouse(TextPoint(work), MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(PumpUntil([&] { return Image(work) == CCheckContactTree::IMAGE_GROUP_OPEN; }));
    EXPECT_FALSE(Checked(work));
    ClickAside();  // the next pair is new
    Drain();
    Click(TextPoint(work));
    Mouse(TextPoint(work), MOUSEEVENTF_LEFTDOWN);
    Mouse(TextPoint(work), MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(PumpUntil([&] { return Image(work) == CCheckContactTree::IMAGE_GROUP; }));
    // The picture alone could change without the group closing, so the real expanded state is
    // checked too.
    EXPECT_FALSE(m_tree.GetItemState(work, TVIS_EXPANDED) & TVIS_EXPANDED);
}

TEST_F(CheckContactTreeTest, ADoubleClickOnABoxIsTwoClicksAndTheGroupFollowsBoth) {
    ASSERT_TRUE(m_tree.Fill(0));
    ExpandAll();
    ClickAside();
    const POINT p = BoxPoint(Contact(kAnnaUid));
    Click(p);
    // Waits on the group, not the contact, so the first click has taken full effect before the
    // second begins.
    ASSERT_TRUE(PumpUntil([&] { return Checked(Group(kFriends)); }));
    // Windows reports this second press as a double-click message instead of a button-down. The
    // tree must treat it as a click of its own: unchecked, checked, unchecked again, with the
    // group following each step.
    Mouse(p, MOUSEEVENTF_LEFTDOWN);
    Mouse(p, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(PumpUntil([&] { return !Checked(Contact(kAnnaUid)); }));
    Drain();
    EXPECT_FALSE(Checked(Group(kFriends)));
    EXPECT_TRUE(CheckedUids().empty());
}

}  // namespace
