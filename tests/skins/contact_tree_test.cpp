// The contact tree: groups by their whole text, contacts by user id, the
// edits the windows use, the shared font and the image list.
#include <gtest/gtest.h>

#include <string>

#include "contact_tree.h"
#include "skin_fixture.h"

namespace {

// Runs CContactTree on a real tree view inside a bare popup window. The fixture's helpers add
// groups as root items and contacts as their children, with the uid stored in the item data. The
// tests then look up, edit, move and sort by group name and uid. A name stands for the first group
// that carries it, so some tests make two groups of one name and follow which handle is affected.
// The font test does without the fixture, because it counts live trees from zero.
class ContactTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The popup is really shown, because one test puts the mouse cursor over an item and
        // expects the tree under it to find that item.
        parent = ::CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 30, 30, 300, 300, NULL, NULL, NULL, NULL);
        ASSERT_TRUE(parent);
        tree.reset(new CContactTree);
        ASSERT_TRUE(tree->Create(WS_CHILD | WS_VISIBLE | TVS_HASLINES, CRect(0, 0, 280, 280), CWnd::FromHandle(parent), 7));
    }
    void TearDown() override {
        // The tree goes first, while its window still has its parent. Destroying the popup first
        // would take the child window away from under the object.
        tree.reset();
        ::DestroyWindow(parent);
    }
    // A group has uid 0, and the edit calls below take uid 0 to mean the group itself rather than
    // one of its contacts.
    HTREEITEM Group(const char* name) { return tree->InsertItem(name, 0, 0, TVI_ROOT, TVI_LAST); }
    HTREEITEM Contact(HTREEITEM group, const char* text, DWORD uid, int image = 1) {
        return tree->InsertItem(text, image, uid, group, TVI_LAST);
    }
    std::string Text(HTREEITEM item) { return (LPCSTR)tree->GetItemText(item); }
    HWND parent = NULL;
    std::unique_ptr<CContactTree> tree;
};

}  // namespace

TEST_F(ContactTreeTest, CreatesATreeViewTitledTreeView) {
    char cls[64] = "", title[64] = "";
    ::GetClassNameA(tree->m_hWnd, cls, sizeof(cls));
    ::GetWindowTextA(tree->m_hWnd, title, sizeof(title));
    EXPECT_STREQ("SysTreeView32", cls);
    EXPECT_STREQ("Tree View", title);
}

TEST_F(ContactTreeTest, FindingGroupsAndContacts) {
    HTREEITEM friends = Group("Friends");
    HTREEITEM work = Group("Work");
    HTREEITEM twin = Group("Friends");
    HTREEITEM alice = Contact(friends, "Alice", 100);
    HTREEITEM bob = Contact(work, "Bob", 200);
    // Uid 300 is in the tree, but only under the second "Friends". FindContact stops at the first
    // group of that name, so it must miss it.
    Contact(twin, "Carol", 300);
    const std::string longName(35, 'g');
    HTREEITEM longGroup = Group(longName.c_str());
    const std::string prefix(29, 'g');
    // The 35-letter group was inserted first and starts with the same 29 letters. A comparison cut
    // off at 29 would return it for this name too.
    HTREEITEM prefixGroup = Group(prefix.c_str());

    struct Row { const char* what; HTREEITEM found, expected; };
    // The lookups run while the table is being filled. None of them changes the tree, so the rows
    // do not depend on each other, and the loop only compares handles.
    const Row rows[] = {
        {"first of two equal names", tree->FindGroup("Friends"), friends},
        {"case matters", tree->FindGroup("friends"), NULL},
        {"whole 35-character name", tree->FindGroup(longName.c_str()), longGroup},
        {"its 29-character prefix is another group", tree->FindGroup(prefix.c_str()), prefixGroup},
        {"missing group", tree->FindGroup("Nobody"), NULL},
        {"contact in its group", tree->FindContact(100, "Friends"), alice},
        {"contact of the twin group is not in the first", tree->FindContact(300, "Friends"), NULL},
        {"contact in another group", tree->FindContact(200, "Friends"), NULL},
        {"group missing", tree->FindContact(100, "Nobody"), NULL},
        {"in any group", tree->FindContactInAnyGroup(200), bob},
        {"uid nowhere", tree->FindContactInAnyGroup(999), NULL},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.expected, r.found);
    }
}

TEST_F(ContactTreeTest, EditsActOnTheFirstGroupOfAName) {
    HTREEITEM first = Group("Team");
    HTREEITEM second = Group("Team");
    HTREEITEM a = Contact(first, "Ann", 1);
    HTREEITEM b = Contact(second, "Ben", 2);
    // Both the normal and the selected image must change, or the contact's icon would jump back to
    // the old one when it is selected.
    EXPECT_TRUE(tree->SetContactImage("Team", 1, 4));
    int image = -1, selected = -1;
    tree->GetItemImage(a, image, selected);
    EXPECT_EQ(4, image);
    EXPECT_EQ(4, selected);
    EXPECT_FALSE(tree->SetContactImage("Team", 2, 4));  // Ben is in the second "Team"
    EXPECT_TRUE(tree->SetItemText("Anna", "Team", 1));
    EXPECT_EQ("Anna", Text(a));
    // Uid 0 renames the group. From here on "Team" means the second group, since the first is now
    // "Crew", and the later steps rely on that.
    EXPECT_TRUE(tree->SetItemText("Crew", "Team", 0));
    EXPECT_EQ("Crew", Text(first));
    EXPECT_EQ("Team", Text(second));
    EXPECT_TRUE(tree->SelectItem("Crew", 1));
    EXPECT_EQ(a, tree->GetSelectedItem());
    EXPECT_TRUE(tree->SelectItem("Team", 0));
    EXPECT_EQ(second, tree->GetSelectedItem());
    EXPECT_FALSE(tree->SelectItem("Team", 77));
    EXPECT_TRUE(tree->ExpandGroup("Team", TRUE));
    // The state can be set because this group has a child, Ben; a tree view does not expand an
    // item without children.
    EXPECT_TRUE(tree->GetItemState(second, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_TRUE(tree->ExpandGroup("Team", FALSE));
    EXPECT_FALSE(tree->GetItemState(second, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_TRUE(tree->DeleteItem("Team", 0));  // the group with its children
    EXPECT_EQ(NULL, tree->FindContactInAnyGroup(2));
    EXPECT_TRUE(tree->DeleteItem("Crew", 1));
    // Only the contact was deleted, so the handle of its group is still valid. The repeated delete
    // below finds no uid 1 and returns FALSE.
    EXPECT_EQ(NULL, tree->GetChildItem(first));
    EXPECT_FALSE(tree->DeleteItem("Crew", 1));
    (void)b;
}

TEST_F(ContactTreeTest, MoveKeepsTheWholeTextImageAndUid) {
    HTREEITEM from = Group("From");
    HTREEITEM to = Group("To");
    // With Zed already in the target group, having no next sibling proves that the moved contact
    // was put last. In an empty group any position would pass.
    Contact(to, "Zed", 9);
    const std::string longText = "A contact with a display text of fifty characters";
    Contact(from, longText.c_str(), 42, 3);
    // The arguments are uid, target group, source group. A tree view cannot give an item a new
    // parent, so the move has to make a new item and carry text, image and uid over. Handles to
    // the old item are dead afterwards.
    HTREEITEM moved = tree->MoveContact(42, "To", "From");
    ASSERT_TRUE(moved != NULL);
    EXPECT_EQ(to, tree->GetParentItem(moved));
    EXPECT_EQ(NULL, tree->GetNextSiblingItem(moved));  // at the end of the group
    EXPECT_EQ(longText, Text(moved));
    EXPECT_EQ(42u, (DWORD)tree->GetItemData(moved));
    int image = -1, selected = -1;
    tree->GetItemImage(moved, image, selected);
    EXPECT_EQ(3, image);
    EXPECT_EQ(3, selected);
    EXPECT_EQ(NULL, tree->GetChildItem(from));
    EXPECT_EQ(NULL, tree->MoveContact(42, "To", "From"));     // no longer there
    EXPECT_EQ(NULL, tree->MoveContact(42, "Nowhere", "To"));  // no target group
    EXPECT_EQ(moved, tree->FindContact(42, "To"));            // and it stayed
}

TEST_F(ContactTreeTest, SortGroupSortsOnlyItsChildren) {
    HTREEITEM g = Group("G");
    Contact(g, "pear", 1);
    Contact(g, "apple", 2);
    Contact(g, "fig", 3);
    HTREEITEM other = Group("H");
    Contact(other, "b", 4);
    Contact(other, "a", 5);
    EXPECT_TRUE(tree->SortGroup("G"));
    HTREEITEM c = tree->GetChildItem(g);
    EXPECT_EQ("apple", Text(c));
    EXPECT_EQ("fig", Text(tree->GetNextSiblingItem(c)));
    // "b" was inserted before "a", so finding it first shows that the other group kept its
    // insertion order.
    EXPECT_EQ("b", Text(tree->GetChildItem(other)));
    EXPECT_FALSE(tree->SortGroup("None"));
}

TEST_F(ContactTreeTest, SelectUnderCursorNeedsASelection) {
    HTREEITEM g = Group("G");
    Contact(g, "one", 1);
    EXPECT_EQ(NULL, tree->GetSelectedItem());
    // The cursor is not placed anywhere yet. Without a selection the call returns NULL wherever
    // the mouse is, and it must not select anything itself.
    EXPECT_EQ(NULL, tree->SelectItemUnderCursor());
    EXPECT_EQ(NULL, tree->GetSelectedItem());
    HTREEITEM two = Contact(g, "two", 2);
    // An item under a collapsed group has no rectangle, so GetItemRect would fail without this.
    tree->Expand(g, TVE_EXPAND);
    // This supplies the selection the call needs, on an item other than the one expected back.
    tree->Select(g, TVGN_CARET);
    CRect r;
    // TRUE asks for the rectangle of the text alone, so its centre lies on the label and not on
    // the empty rest of the row.
    ASSERT_TRUE(tree->GetItemRect(two, &r, TRUE));
    CPoint p = r.CenterPoint();
    tree->ClientToScreen(&p);
    ::SetCursorPos(p.x, p.y);
    EXPECT_EQ(two, tree->SelectItemUnderCursor());
    EXPECT_EQ(two, tree->GetSelectedItem());
}

TEST_F(ContactTreeTest, ImageListTrueOnSuccessAndNoListOnFailure) {
    const UINT good[] = {901, 902};
    // The last argument is how many ids are read from the array: 2 gives a list of two images, and
    // 1 with the same array further down gives a list of one.
    EXPECT_TRUE(tree->SetImageList(good, 16, 16, 2));
    HIMAGELIST list = TreeView_GetImageList(tree->m_hWnd, TVSIL_NORMAL);
    ASSERT_TRUE(list != NULL);
    EXPECT_EQ(2, ImageList_GetImageCount(list));
    // A tree that already had a list gets the new one, and says so.
    EXPECT_TRUE(tree->SetImageList(good, 16, 16, 1));
    HIMAGELIST second = TreeView_GetImageList(tree->m_hWnd, TVSIL_NORMAL);
    EXPECT_EQ(1, ImageList_GetImageCount(second));
    const UINT bad[] = {901, 4321};
    // The first id is one that loads, so the failure comes after an image was already read. The
    // tree must still hold the previous list, not a half-filled one.
    EXPECT_FALSE(tree->SetImageList(bad, 16, 16, 2));
    EXPECT_EQ(second, TreeView_GetImageList(tree->m_hWnd, TVSIL_NORMAL));
}

TEST(ContactTreeFont, SharedByAllTreesUntilTheLastGoes) {
    // A tree left alive by an earlier test would keep the font and spoil the counts below.
    ASSERT_EQ(0, CContactTree::LiveTrees());
    EXPECT_EQ(NULL, CContactTree::SharedFont());
    // The constructor alone brings the font into being; no window is created in this test.
    auto* a = new CContactTree;
    CFont* font = CContactTree::SharedFont();
    ASSERT_TRUE(font != NULL);
    // The raw handle is kept because the CFont object cannot be asked any more once the last tree
    // is gone.
    HGDIOBJ handle = font->m_hObject;
    LOGFONTA lf = {};
    ASSERT_TRUE(::GetObjectA(handle, sizeof(lf), &lf));
    EXPECT_TRUE(lf.lfUnderline);
    auto* b = new CContactTree;
    EXPECT_EQ(font, CContactTree::SharedFont());
    EXPECT_EQ(2, CContactTree::LiveTrees());
    // The tree that caused the font to be made goes first, which shows that the font belongs to
    // all the trees and not to its maker.
    delete a;
    EXPECT_EQ(font, CContactTree::SharedFont());
    EXPECT_EQ((DWORD)OBJ_FONT, ::GetObjectType(handle));
    delete b;
    EXPECT_EQ(0, CContactTree::LiveTrees());
    EXPECT_EQ(NULL, CContactTree::SharedFont());
    // GetObjectType returns 0 for a handle that is no longer a GDI object, so the font was really
    // deleted and not just forgotten.
    EXPECT_EQ(0u, ::GetObjectType(handle));
}
