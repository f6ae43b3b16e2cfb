// The main window in process on a test account's database: the tree against
// the model, presence images, view modes, pending events, label edits, the
// layout, always on top, the visibility state, presence and the exit without
// a network (the session's part is checked against the stand-in).
#include <gtest/gtest.h>

#include <afxwin.h>
#include <afxcmn.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tessel.h>

#include "contacts_fixture.h"
#include "history/history_dlg.h"
#include "main/main_dialog.h"
#include "message_pump.h"
#include "skin_manager.h"
#include "timer/timer_service.h"
#include "vantryhook.h"
#include "windows/wnd_manager.h"
#include "requests/text_message_request.h"
#include "mainwnd_test_ids.h"
#include "main_pictures.h"
#include "anim_icon.h"

// Stays outside the anonymous namespace so that it has external linkage. Inside it, code in
// another translation unit that refers to this object could not be linked to it.
SkinManager theSkinManager;

namespace {


// Cuts the module's path after its last separator and keeps that separator, so a file name can be
// appended directly: "C:\t\a.exe" has its last backslash at index 4, and the first 5 characters,
// "C:\t\", come back. With no separator, npos + 1 wraps to 0 and the result is an empty string.
std::string ExeFolder() {
    char path[MAX_PATH] = {0};
    ::GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string s(path);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

// Boxes in the order they were raised. SetUp empties the list, so a test's count starts at 0 and
// then accumulates over that whole test.
std::vector<qtest::ShownBox> g_boxes;
// Answers IDOK at once, so no modal box stops a test that has nobody to click it. Null pointers
// become empty strings because building a std::string from a null pointer is undefined.
int RecordBox(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    g_boxes.push_back({text ? text : "", caption ? caption : "", type});
    return IDOK;
}

// The fallback differs from the values the tests expect, such as 0, 1, 2 or 4. A value that could
// not be read therefore fails a comparison with 0 and does not pass for a stored 0.
DWORD RegDword(const char* path, const char* name, DWORD fallback = 0xDEAD) {
    unsigned long v = 0;
    return ReadKey(path, name, v, REGROOT_PRODUCT_CU) ? (DWORD)v : fallback;
}

// Leaves the value absent whether or not it was there: a key that does not open ends the work, and
// the result of the deletion is ignored. An empty path means the product's own key; any other is
// appended after one backslash.
void DeleteValue(const char* path, const char* name) {
    CString key = GetRegFullPath(1);
    if (path && *path) key += CString("\\") + path;
    HKEY h;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &h) == ERROR_SUCCESS) {
        ::RegDeleteValueA(h, name);
        ::RegCloseKey(h);
    }
}

// A copy of one tree item, taken by value so that it can be compared after the tree changes. In a
// group the uid is 0 and children holds its contacts; a contact carries its own uid and has no
// children here.
struct TreeNode {
    std::string text;
    DWORD uid;
    int image;
    std::vector<TreeNode> children;
};

// Common ground for the window tests. A test stores its contacts, calls Open, drives the dialog
// with messages or direct calls, and compares the tree, the model, the registry and m_status. The
// dialog works on the fixture's own objects through the pointers given in Context, so both sides
// see the same state.
class MainWindowTest : public ContactsTest {
protected:
    // The registry outlives a test, so each value that a previous test may have changed is put
    // back before the window reads it. The base class goes first because it prepares the account's
    // database and the model. The view mode, size and position are deleted, not zeroed, so that
    // the window finds nothing stored.
    void SetUp() override {
        ContactsTest::SetUp();
        g_boxes.clear();
        // A static member, so it stays set across dialog objects, including those of tests that
        // reopen the window. TearDown has to reset it.
        CMainDlg::s_pfnMessageBox = &RecordBox;
        WriteKey("", "ALWAYS_AUTO_ONLINE", 0, REGROOT_PRODUCT_CU);
        WriteKey("", "AUTO_ONLINE", 0, REGROOT_PRODUCT_CU);
        WriteKey("", "TB_Visible", 1, REGROOT_PRODUCT_CU);
        WriteKey("Window\\MainWindow", "TopLock", 0, REGROOT_PRODUCT_CU);
        // The state number as the visibility test shows it: 0 is hidden, 1 is shown normally, 2 is
        // minimized. Most tests need the window on the screen, hence 1.
        WriteKey("Window\\MainWindow", "IsMinimized", 1, REGROOT_PRODUCT_CU);
        DeleteValue("", "VIEW_ONLINE");
        DeleteValue("Window", "DialogSize11D");
        DeleteValue("Window", "DialogPos11D");
        m_status = STATUS_OFFLINE;
    }
    // The window goes first, while the model, the services and the message box hook it uses still
    // exist. This also cleans up after a test that a failed ASSERT ended with its window open.
    void TearDown() override {
        Close();
        CMainDlg::s_pfnMessageBox = NULL;
        ContactsTest::TearDown();
    }
    // Hands out addresses of fixture members, so the dialog must be gone before they are. Through
    // the status pointer the exchange runs both ways: the dialog writes the account's presence
    // there on connecting, and the exit test sets it for the dialog to read.
    SWindowContext Context() {
        SWindowContext c;
        c.contacts = &m_list;
        c.timers = &m_timers;
        c.windows = &m_windows;
        c.status = &m_status;
        c.ownUid = kUid;
        c.hookFolder = ExeFolder().c_str();
        return c;
    }
    // Contacts are stored before this call, since the tests read the tree right after it. The
    // short pump lets messages posted during creation run first. The ASSERT leaves this helper,
    // not the calling test, because a fatal gtest failure returns from the current function.
    void Open() {
        m_dlg.reset(new CMainDlg(Context()));
        ASSERT_TRUE(m_dlg->Create(CMainDlg::IDD, NULL));
        m_dlg->ShowWindow(SW_SHOW);
        PumpFor(50);
    }
    // Destroys the window before the object, so its destroy handlers run on a complete CMainDlg;
    // in the base destructor the derived part is already gone. It may be called repeatedly:
    // without a dialog, or when the window has already ended itself, the first step is skipped.
    void Close() {
        if (m_dlg && m_dlg->m_hWnd) m_dlg->DestroyWindow();
        m_dlg.reset();
        PumpFor(10);
    }
    // Two groups: "Работа" (40002 online-to-be, 40003) and the default group (40004).
    void StoreTwoGroups() {
        StoreContact(40002, "Работа", "Anna*|Anna");
        StoreContact(40003, "Работа", "Boris*|Boris");
        StoreContact(40004, DefaultGroup(), "Clara*|Clara");
    }
    // Taken from the string resource, so the tests use the same localized name as the program.
    // Comparing with a literal would fail with resources in another language.
    static CString DefaultGroup() { return GetStrByID(IDS_DEFAULT_GROUP, NULL); }
    CContactTree& Tree() { return m_dlg->m_tree; }
    // Walks two levels, groups and their contacts, in sibling order. That order lets a test
    // compare the groups index by index with the model's GetGroups.
    std::vector<TreeNode> ReadTree() {
        std::vector<TreeNode> out;
        CContactTree& t = Tree();
        for (HTREEITEM g = t.GetRootItem(); g; g = t.GetNextSiblingItem(g)) {
            TreeNode n = Node(g);
            for (HTREEITEM c = t.GetChildItem(g); c; c = t.GetNextSiblingItem(c)) n.children.push_back(Node(c));
            out.push_back(n);
        }
        return out;
    }
    // The item data is the link from tree to model: a contact's uid, or 0 for a group. The image
    // for the selected state is fetched because the call demands it, and then dropped.
    TreeNode Node(HTREEITEM item) {
        TreeNode n;
        n.text = (LPCSTR)Tree().GetItemText(item);
        n.uid = (DWORD)Tree().GetItemData(item);
        int selected = 0;
        Tree().GetItemImage(item, n.image, selected);
        return n;
    }
    // Returns -1 when the contact has no item in any group, which is how the tests recognize a
    // contact hidden by the view mode. An image index starts at 0, so the two cannot be confused.
    int ImageOf(DWORD uid) {
        HTREEITEM item = Tree().FindContactInAnyGroup(uid);
        if (!item) return -1;
        int image = -1, selected = -1;
        Tree().GetItemImage(item, image, selected);
        return image;
    }
    // Changes the status through the model and leaves the window to learn of it as the model's
    // view. A test that then checks the image covers the whole path from record to tree. The
    // contact must already be stored, or the helper stops before touching the null entry.
    void GoOnline(DWORD uid, BYTE status) {
        ContactListItem* entry = m_list.FindUser(uid);
        ASSERT_NE(entry, (ContactListItem*)NULL);
        DynamicUserInfo r = OnlineRecord(uid, status);
        m_list.UpdateUserStatus(entry, r);
    }
    // Converted from screen to client coordinates, so a rectangle taken before a resize can be
    // compared with one taken after it wherever the window stands, and its edges can be measured
    // against the client size.
    CRect ChildRect(UINT id) {
        CRect r;
        CWnd* c = m_dlg->GetDlgItem(id);
        if (!c) return r;
        c->GetWindowRect(&r);
        m_dlg->ScreenToClient(&r);
        return r;
    }
    // KillTimer succeeds only for a timer that exists, so its result answers the question, but
    // asking also stops the timer. A second call for the same id returns FALSE unless it was armed
    // in between, and a reconnect timer checked this way no longer fires later in the test.
    BOOL TimerWasSet(UINT id) { return ::KillTimer(m_dlg->m_hWnd, id); }
    // Sets the state in both places the window uses, its user data and the registry, so that they
    // agree before the action under test and a later 0 must come from that action.
    void StoreState(int state) {
        ::SetWindowLongA(m_dlg->m_hWnd, GWL_USERDATA, state);
        WriteKey("Window\\MainWindow", "IsMinimized", state, REGROOT_PRODUCT_CU);
    }

    // Declared before m_dlg on purpose. Members are destroyed in reverse order, so the dialog,
    // which holds the addresses of these three, would still go first if it were left to the
    // destructor.
    STimerService m_timers;
    CWndManager m_windows;
    BYTE m_status = STATUS_OFFLINE;
    // Empty until Open and after Close. It can also hold an object whose window is already
    // destroyed, as after an exit, so helpers check m_hWnd as well as the pointer.
    std::unique_ptr<CMainDlg> m_dlg;
};

// ---------------------------------------------------------------- the tree

TEST_F(MainWindowTest, TreeHoldsTheModelsGroupsAndContactsAfterLoad) {
    StoreTwoGroups();
    Open();
    CString title;
    m_dlg->GetWindowText(title);
    EXPECT_STREQ((LPCSTR)title, "10001");
    std::vector<TreeNode> tree = ReadTree();
    CStringArray groups;
    m_list.GetGroups(groups);
    // Fatal, because the loop uses the same index in both lists; with unequal sizes it would read
    // past the end of groups.
    ASSERT_EQ(tree.size(), (size_t)groups.GetSize());
    for (size_t i = 0; i < tree.size(); ++i) {
        SCOPED_TRACE(tree[i].text);
        EXPECT_EQ(tree[i].text, (LPCSTR)groups[i]);
        EXPECT_EQ(tree[i].uid, 0u);
        CDWordArray members;
        // The children are compared by number and then each by its own uid, so the order of
        // contacts within a group is left open.
        m_list.GetGroupMembers(groups[i], members);
        ASSERT_EQ(tree[i].children.size(), (size_t)members.GetSize());
        for (const TreeNode& c : tree[i].children) {
            EXPECT_EQ(c.text, (LPCSTR)m_list.GetDisplayName(c.uid));
            EXPECT_EQ(c.image, IMAGE_OFFLINE);
        }
    }
    EXPECT_EQ(Tree().GetImageList(TVSIL_NORMAL)->GetImageCount(), 6);
    // The model reaches the window and the tree.
    GoOnline(40002, 1);
    EXPECT_EQ(ImageOf(40002), IMAGE_ONLINE);
    EXPECT_TRUE(m_dlg->HookLoaded());
}

TEST_F(MainWindowTest, AClosedWindowIsNoLongerTheModelsView) {
    StoreTwoGroups();
    Open();
    // The cast gives the address of the SContactListView part inside the dialog. With several base
    // classes that address can differ from the dialog's own, and it is the one the model stores.
    EXPECT_EQ(m_list.GetView(), static_cast<SContactListView*>(m_dlg.get()));
    // Only the window is destroyed here and the object still exists, so the empty view checked
    // next comes from the destruction of the window, not from the destructor.
    m_dlg->DestroyWindow();
    EXPECT_EQ(m_list.GetView(), (SContactListView*)NULL);
    m_dlg.reset();
    // What the model shows after the window went reaches no freed object.
    EXPECT_EQ(0, m_list.AddGroup("Later"));
    CStringArray groups;
    m_list.GetGroups(groups);
    EXPECT_EQ(CString("Later"), groups[groups.GetSize() - 1]);
}

// Status and image are different numberings: 3 shows image 4 and 4 shows image 3. Numbers outside
// 1 to 4, such as 0, 5 or 255, also get image 4. Used directly as an index, 255 would point far
// beyond the six images of the list.
TEST_F(MainWindowTest, UpdateStatusShowsEveryStatusAsItsImageAndNothingElseAsAnIndex) {
    StoreTwoGroups();
    Open();
    const struct {
        BYTE status;
        int image;
    } table[] = {{1, 1}, {2, 2}, {3, 4}, {4, 3}, {0, 4}, {5, 4}, {7, 4}, {255, 4}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.status);
        m_dlg->UpdateStatus(40003, row.status, "Работа");
        EXPECT_EQ(ImageOf(40003), row.image);
    }
}

TEST_F(MainWindowTest, ViewModesHideAndBringBackOfflineContactsAndKeepPendingItemsTrue) {
    StoreTwoGroups();
    Open();
    GoOnline(40002, 1);
    // One entry for a contact who is offline and one for a contact who is online, so the next mode
    // change deletes the item of the first and keeps that of the second.
    m_dlg->ShowEventIcon(12, 40003, "Работа");
    m_dlg->ShowEventIcon(12, 40002, "Работа");
    // Fatal, because the loops below check entries they find; with an empty list they would pass
    // without having compared anything.
    ASSERT_EQ(m_dlg->PendingEvents().size(), 2u);
    m_dlg->SetViewMode(VIEW_ONLINE_ONLY);
    EXPECT_EQ(m_dlg->GetViewMode(), VIEW_ONLINE_ONLY);
    EXPECT_EQ(ImageOf(40003), -1);
    EXPECT_EQ(ImageOf(40004), -1);
    EXPECT_EQ(ImageOf(40002), IMAGE_ONLINE);
    // The deleted item is nobody's pending item any more.
    for (const SPendingEvent& e : m_dlg->PendingEvents()) {
        if (e.uid == 40003) EXPECT_EQ(e.item, (HTREEITEM)NULL);
        if (e.uid == 40002) EXPECT_EQ(e.item, Tree().FindContactInAnyGroup(40002));
    }
    // The offline contacts get new tree items with new handles. A pending entry must be pointed at
    // the new one, or its blinking would use a handle that no longer exists.
    m_dlg->SetViewMode(VIEW_ALL_USERS);
    EXPECT_EQ(ImageOf(40003), IMAGE_OFFLINE);
    EXPECT_EQ(ImageOf(40004), IMAGE_OFFLINE);
    for (const SPendingEvent& e : m_dlg->PendingEvents())
        if (e.uid == 40003) EXPECT_EQ(e.item, Tree().FindContactInAnyGroup(40003));
    // Mode 0: everybody offline, in the model too; the stored mode is 2.
    m_dlg->SetViewMode(VIEW_ONLINE_ONLY);
    // Mode 0 is a command more than a mode, since GetViewMode reports VIEW_ALL_USERS afterwards.
    // It starts from the online-only view, so two contacts have to come back into the tree while
    // 40002 has to change from online to offline.
    m_dlg->SetViewMode(0);
    EXPECT_EQ(m_dlg->GetViewMode(), VIEW_ALL_USERS);
    for (DWORD uid : {40002u, 40003u, 40004u}) {
        EXPECT_EQ(ImageOf(uid), IMAGE_OFFLINE) << uid;
        EXPECT_EQ(m_list.GetUserStatus(uid), STATUS_OFFLINE) << uid;
    }
}

TEST_F(MainWindowTest, RemovingAContactWithoutItsEventsLeavesNoPendingEntryOnItsItem) {
    StoreTwoGroups();
    Open();
    m_dlg->ShowEventIcon(12, 40003, "Работа");
    ASSERT_NE(m_dlg->PendingEvents().front().item, (HTREEITEM)NULL);
    // The last argument decides about the contact's events. FALSE keeps the entry but clears its
    // item, as the tree item is gone; TRUE, used further down, drops the entry with the contact.
    m_dlg->RemoveContact(40003, "Работа", FALSE);
    ASSERT_EQ(m_dlg->PendingEvents().size(), 1u);
    EXPECT_EQ(m_dlg->PendingEvents().front().item, (HTREEITEM)NULL);
    // This contact has no event, so the TRUE must leave the entry of 40003 alone and the count
    // stays at 1.
    m_dlg->RemoveContact(40004, DefaultGroup(), TRUE);
    EXPECT_EQ(m_dlg->PendingEvents().size(), 1u);
    // A new item of the contact takes the entry again.
    HTREEITEM item = m_dlg->AddContact("Boris", "Работа", IMAGE_ONLINE, 40003);
    EXPECT_EQ(m_dlg->PendingEvents().front().item, item);
    // Now the last entry goes with its contact, and the ticker must stop along with it.
    m_dlg->RemoveContact(40003, "Работа", TRUE);
    EXPECT_TRUE(m_dlg->PendingEvents().empty());
    EXPECT_FALSE(m_dlg->BlinkTickerRuns());
}

// ---------------------------------------------------------------- pending events

TEST_F(MainWindowTest, PendingEventsOnePerUidTickerExactlyWhileEntriesExist) {
    StoreTwoGroups();
    Open();
    EXPECT_FALSE(m_dlg->BlinkTickerRuns());
    m_dlg->ShowEventIcon(12, 40002, "Работа");
    EXPECT_TRUE(m_dlg->BlinkTickerRuns());
    m_dlg->ShowEventIcon(33, 40002, "Работа");  // a second one for the uid is ignored
    m_dlg->ShowEventIcon(33, 40003, "Работа");
    m_dlg->ShowEventIcon(12, 1, NULL);           // the system-message label
    m_dlg->ShowEventIcon(243, 0, NULL);          // the connecting animation
    // Five calls, four entries: 40002, 40003, the label under uid 1 and the connecting animation
    // under uid 0. The second call for 40002 added nothing.
    ASSERT_EQ(m_dlg->PendingEvents().size(), 4u);
    auto it = m_dlg->PendingEvents().begin();
    // An entry stores the icon, not the kind it was given: kind 12 becomes 233 and kind 33 becomes
    // 237. The 243 below belongs to no event kind and is kept as it came.
    EXPECT_EQ(it->iconId, 233u);
    ++it;
    EXPECT_EQ(it->iconId, 237u);
    ++it;
    // The label is not a tree item, so its entry carries this marker value. It differs from NULL,
    // which means that the entry has no place in the tree.
    EXPECT_EQ(it->item, kPendingLabel);
    ++it;
    EXPECT_EQ(it->iconId, 243u);
    EXPECT_EQ(it->item, (HTREEITEM)NULL);
    DWORD uid = 0;
    int kind = 0;
    // Translates back from the stored icon, so the caller gets kind 12 and not icon 233.
    m_dlg->GetFirstPendingEvent(&uid, &kind);
    EXPECT_EQ(uid, 40002u);
    EXPECT_EQ(kind, 12);
    // The ticker posts WM_MAIN_BLINK every 200 ms.
    MSG msg;
    BOOL blinked = FALSE;
    DWORD start = ::GetTickCount();
    // The message is taken from the queue without being dispatched, which shows that the ticker
    // really posts it. The filter leaves other messages waiting. At 200 ms a tick the limit covers
    // about 15 ticks, and the unsigned difference stays right if the tick count wraps.
    while (!blinked && ::GetTickCount() - start < 3000) {
        blinked = ::PeekMessageA(&msg, m_dlg->m_hWnd, WM_MAIN_BLINK, WM_MAIN_BLINK, PM_REMOVE);
        ::Sleep(10);
    }
    EXPECT_TRUE(blinked);
    m_dlg->ClearEventIcon(40002, 33);  // not its kind: stays
    EXPECT_EQ(m_dlg->PendingEvents().size(), 4u);
    m_dlg->ClearEventIcon(40002, 12);
    // Removed by its icon because 243 has no event kind to name it by. After these three removals
    // one entry is left, so the ticker must still run.
    m_dlg->RemovePendingByIcon(243);
    m_dlg->ClearEventIcon(1, 12);
    EXPECT_TRUE(m_dlg->BlinkTickerRuns());
    m_dlg->ClearEventIcon(40003, 33);
    EXPECT_TRUE(m_dlg->PendingEvents().empty());
    EXPECT_FALSE(m_dlg->BlinkTickerRuns());
    m_dlg->GetFirstPendingEvent(&uid, &kind);
    // An empty list is reported through the kind, -1. The uid is not checked here, so a caller
    // should look at the kind first.
    EXPECT_EQ(kind, -1);
}

// Looks the animation up in the table of the test pictures. NULL means an unknown icon, and both
// helpers below test for it before they use the entry.
const MainAnimation* Animation(UINT icon) {
    for (const MainAnimation& a : kMainAnimations)
        if (a.id == icon) return &a;
    return NULL;
}

// The step counter runs on past the number of frames, so the remainder picks the frame: with 4
// frames, step 6 shows frame 2. An unknown icon gives CLR_INVALID, which RGB cannot produce from
// three byte values.
COLORREF FrameColour(UINT icon, UINT step) {
    const MainAnimation* a = Animation(icon);
    if (a == NULL) return CLR_INVALID;
    UINT f = step % a->frames;
    return RGB(a->rgb[f][0], a->rgb[f][1], a->rgb[f][2]);
}

// The probe point of an animation drawn at (x, y) in cx x cy (a contact's frame is stretched to 16x18).
CPoint ProbeAt(UINT icon, int x, int y, int cx, int cy) {
    // The probe is given on a 16 x 16 grid and scaled to the drawn size; adding half the size
    // before the division aims at the middle of the grid cell. With a probeY of 5 and a height of
    // 18 this is (90 + 9) / 16 = 6 pixels below y, while a height of 16 gives (80 + 8) / 16 = 5.
    const MainAnimation* a = Animation(icon);
    if (a == NULL) return CPoint(-1, -1);
    return CPoint(x + ((int)a->probeX * cx + cx / 2) / 16, y + ((int)a->probeY * cy + cy / 2) / 16);
}

// Reads what is on the screen, so the window has to be shown and the point inside its visible
// client area; outside the clipping region GetPixel returns CLR_INVALID. The device context is
// released before returning, as it is borrowed from the system.
COLORREF Pixel(HWND w, int x, int y) {
    HDC dc = ::GetDC(w);
    COLORREF c = ::GetPixel(dc, x, y);
    ::ReleaseDC(w, dc);
    return c;
}

TEST_F(MainWindowTest, EntriesOfOneAnimationShareItAndTheFramesBlinkOnItemGroupAndLabel) {
    StoreTwoGroups();
    Open();
    CContactTree& t = Tree();
    HTREEITEM work = t.FindGroup("Работа");
    HTREEITEM def = t.FindGroup(DefaultGroup());
    // Expanded, so Anna's own item is visible and has a rectangle. The other group is collapsed,
    // so the event of its contact can be seen only on the group item.
    t.Expand(work, TVE_EXPAND);
    t.Expand(def, TVE_COLLAPSE);
    PumpFor(50);
    m_dlg->ShowEventIcon(12, 40002, "Работа");
    m_dlg->ShowEventIcon(12, 40003, "Работа");
    m_dlg->ShowEventIcon(33, 40004, DefaultGroup());  // its group is collapsed
    m_dlg->ShowEventIcon(43, 1, NULL);                // the label
    ASSERT_EQ(m_dlg->PendingEvents().size(), 4u);
    auto it = m_dlg->PendingEvents().begin();
    // A plain pointer kept for comparison; the test does not own the object. Two entries of kind
    // 12 must point to the same animation, and the entry of kind 33 to a different one.
    CAnimIcon* shared = it->anim;
    ASSERT_NE(shared, (CAnimIcon*)NULL);
    EXPECT_TRUE(shared->IsLoaded());
    ++it;
    EXPECT_EQ(it->anim, shared);
    ++it;
    EXPECT_NE(it->anim, shared);

    // Blinks come from the ticker; these are drawn at once, with nothing pumped in between.
    PumpFor(50);
    // Sent, not posted, so the frame is drawn before the call returns. The pump above has finished
    // outstanding painting, which could otherwise cover the frame. The step is read after the
    // blink because that is the one just drawn.
    m_dlg->SendMessage(WM_MAIN_BLINK, 0, 0);
    UINT step = m_dlg->BlinkStep();
    CRect anna, group;
    ASSERT_TRUE(t.GetItemRect(t.FindContactInAnyGroup(40002), &anna, TRUE));
    ASSERT_TRUE(t.GetItemRect(def, &group, TRUE));
    // The rectangles cover only the item's text, and the picture is drawn 22 pixels to the left of
    // it. A contact's frame is 18 high and a group's 16, which changes the vertical scaling of the
    // probe.
    CPoint annaProbe = ProbeAt(233, anna.left - 22, anna.top, 16, 18);
    CPoint groupProbe = ProbeAt(237, group.left - 22, group.top, 16, 16);
    CPoint labelProbe = ProbeAt(298, 7, 1, 16, 16);
    EXPECT_EQ(Pixel(t.m_hWnd, annaProbe.x, annaProbe.y), FrameColour(233, step));
    EXPECT_EQ(Pixel(t.m_hWnd, groupProbe.x, groupProbe.y), FrameColour(237, step));
    EXPECT_EQ(Pixel(m_dlg->m_label.m_hWnd, labelProbe.x, labelProbe.y), FrameColour(298, step));
    m_dlg->SendMessage(WM_MAIN_BLINK, 0, 0);
    // Exactly one step further: blinks the ticker posted in the meantime stay in the queue, since
    // nothing is pumped here.
    EXPECT_EQ(m_dlg->BlinkStep(), step + 1);
    EXPECT_EQ(Pixel(t.m_hWnd, annaProbe.x, annaProbe.y), FrameColour(233, step + 1));

    // One of the two leaves: the other keeps the animation.
    m_dlg->ClearEventIcon(40002, 12);
    // The first entry is gone, so the front is now the second user of the shared animation. If
    // clearing one entry had released the animation, this pointer would refer to a dead object.
    ASSERT_EQ(m_dlg->PendingEvents().front().uid, 40003u);
    EXPECT_EQ(m_dlg->PendingEvents().front().anim, shared);
    EXPECT_TRUE(shared->IsLoaded());
    m_dlg->ClearPendingEvents();
    EXPECT_FALSE(m_dlg->BlinkTickerRuns());
}

TEST_F(MainWindowTest, AnAnimationThatDoesNotLoadStartsNoTicker) {
    Open();
    m_dlg->ShowEventIcon(777, 0, NULL);  // no "ani" resource 777
    // The entry is made even though its picture is missing, so it still occupies uid 0. The ticker
    // depends on a loaded animation, not merely on an entry, and starts only with the last call,
    // which uses another uid.
    ASSERT_EQ(m_dlg->PendingEvents().size(), 1u);
    EXPECT_FALSE(m_dlg->PendingEvents().front().anim->IsLoaded());
    EXPECT_FALSE(m_dlg->BlinkTickerRuns());
    m_dlg->SendMessage(WM_MAIN_BLINK, 0, 0);  // nothing to draw, nothing breaks
    m_dlg->ShowEventIcon(243, 0, NULL);        // the same uid: ignored
    EXPECT_FALSE(m_dlg->BlinkTickerRuns());
    m_dlg->ShowEventIcon(12, 1, NULL);
    EXPECT_TRUE(m_dlg->BlinkTickerRuns());
}

// Needs neither window nor database, as the functions are static. Kinds 39 and 62 share icon 261,
// so the way back is ambiguous and yields 39. Unknown kinds give -1, and the way back is skipped
// for them.
TEST(MainWindowTables, EventKindsIconsAndNames) {
    const struct {
        int kind, icon, back;
    } rows[] = {{12, 233, 12}, {31, 238, 31}, {32, 235, 32}, {33, 237, 33}, {39, 261, 39},
                {62, 261, 39}, {43, 298, 43}, {48, 364, 48}, {60, 467, 60}, {7, -1, -1}, {0, -1, -1}};
    for (const auto& r : rows) {
        EXPECT_EQ(CMainDlg::IconForEventKind(r.kind), r.icon) << r.kind;
        if (r.icon > 0) EXPECT_EQ(CMainDlg::EventKindForIcon(r.icon), r.back) << r.kind;
    }
    EXPECT_EQ(CMainDlg::EventKindForIcon(243), -1);
    const struct {
        int kind, id;
    } names[] = {{7, 122}, {12, 122}, {31, 123}, {33, 132}, {39, 10113}, {43, 10301}, {48, 10315}, {62, 10376}};
    for (const auto& n : names) {
        // Filled beforehand to tell a written result from an untouched one. Kind 60, at the end,
        // has an icon but no name and must leave the text as it was.
        CString out = "unchanged";
        CMainDlg::GetEventKindName(n.kind, out);
        EXPECT_STREQ((LPCSTR)out, (LPCSTR)GetStrByID(n.id, NULL)) << n.kind;
    }
    CString out = "unchanged";
    CMainDlg::GetEventKindName(60, out);
    EXPECT_STREQ((LPCSTR)out, "unchanged");
}

// ---------------------------------------------------------------- label edits

TEST_F(MainWindowTest, LabelEditsRefuseTheFixedGroupsAndReopenOnACollision) {
    StoreTwoGroups();
    Open();
    CContactTree& t = Tree();
    // A tree control starts a label edit only while it has the focus. Without this the refusal
    // checked next could have the wrong cause.
    t.SetFocus();
    EXPECT_EQ(t.EditLabel(t.FindGroup(DefaultGroup())), (CEdit*)NULL);
    EXPECT_FALSE(m_dlg->m_bEditingLabel);

    // A name that exists: the message and the editor again.
    HTREEITEM work = t.FindGroup("Работа");
    CEdit* edit = t.EditLabel(work);
    ASSERT_NE(edit, (CEdit*)NULL);
    EXPECT_TRUE(m_dlg->m_bEditingLabel);
    // Writes into the edit control as a user would, then ends the edit with FALSE, which means
    // accept. The name thus goes through the dialog's end-of-edit handler, and the pump gives the
    // editor time to open again.
    edit->SetWindowText(DefaultGroup());
    TreeView_EndEditLabelNow(t.m_hWnd, FALSE);
    PumpFor(20);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].caption, "Error Renaming Group");
    EXPECT_NE(g_boxes[0].text.find("Cannot rename Работа."), std::string::npos);
    EXPECT_NE(t.GetEditControl(), (CEdit*)NULL);
    // TRUE cancels the reopened editor, so the next step begins with no edit in progress and with
    // the group's name unchanged.
    TreeView_EndEditLabelNow(t.m_hWnd, TRUE);
    PumpFor(20);

    // Its own name again: no collision, nothing changes.
    edit = t.EditLabel(work);
    ASSERT_NE(edit, (CEdit*)NULL);
    TreeView_EndEditLabelNow(t.m_hWnd, FALSE);
    PumpFor(20);
    // Still the one box from the collision above. A group that keeps its own name is found in the
    // model too, so it must not be counted as a clash with itself.
    EXPECT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(t.GetEditControl(), (CEdit*)NULL);
    EXPECT_TRUE(m_list.GroupExists("Работа"));

    // Too long: the editor again, no message.
    edit = t.EditLabel(work);
    ASSERT_NE(edit, (CEdit*)NULL);
    edit->SetWindowText("123456789012345678901");
    TreeView_EndEditLabelNow(t.m_hWnd, FALSE);
    PumpFor(20);
    EXPECT_EQ(g_boxes.size(), 1u);
    EXPECT_NE(t.GetEditControl(), (CEdit*)NULL);
    TreeView_EndEditLabelNow(t.m_hWnd, TRUE);
    PumpFor(20);

    // A free name renames the group in the model and the tree.
    edit = t.EditLabel(work);
    ASSERT_NE(edit, (CEdit*)NULL);
    edit->SetWindowText("Дом");
    TreeView_EndEditLabelNow(t.m_hWnd, FALSE);
    PumpFor(20);
    EXPECT_TRUE(m_list.GroupExists("Дом"));
    EXPECT_FALSE(m_list.GroupExists("Работа"));
    // The same handle as before: the item is renamed in place, so handles held elsewhere stay
    // valid. The model has moved the group's contacts along, as the next line shows for 40002.
    EXPECT_EQ(t.FindGroup("Дом"), work);
    EXPECT_STREQ((LPCSTR)m_list.GetGroupName(40002), "Дом");

    // A contact gets its display name.
    HTREEITEM anna = t.FindContactInAnyGroup(40002);
    edit = t.EditLabel(anna);
    ASSERT_NE(edit, (CEdit*)NULL);
    edit->SetWindowText("Annie");
    TreeView_EndEditLabelNow(t.m_hWnd, FALSE);
    PumpFor(20);
    EXPECT_STREQ((LPCSTR)m_list.GetDisplayName(40002), "Annie");
    EXPECT_FALSE(m_dlg->m_bEditingLabel);
}

// ---------------------------------------------------------------- dragging

// The drag as the tree reports it, then the mouse over target and let go there.
void DragTo(CMainDlg& dlg, HTREEITEM item, HTREEITEM target) {
    CContactTree& t = dlg.m_tree;
    // The notification is built by hand because a real drag needs a moving mouse. Both items must
    // be visible, with their groups expanded, since the points are taken from their rectangles. A
    // null target means letting go over the dragged item.
    NMTREEVIEWA nm = {};
    nm.hdr.hwndFrom = t.m_hWnd;
    nm.hdr.idFrom = 1482;
    nm.hdr.code = TVN_BEGINDRAGA;
    nm.itemNew.hItem = item;
    nm.itemNew.lParam = t.GetItemData(item);
    CRect r;
    t.GetItemRect(item, &r, TRUE);
    nm.ptDrag = r.CenterPoint();
    dlg.SendMessage(WM_NOTIFY, 1482, (LPARAM)&nm);
    CPoint p = r.CenterPoint();
    if (target) {
        t.GetItemRect(target, &r, TRUE);
        p = r.CenterPoint();
    }
    // The point goes from tree to screen coordinates for the cursor, then to dialog coordinates
    // for the mouse messages, which the dialog handles during the drag. Cursor and messages name
    // the same spot, whichever of them a handler reads.
    t.ClientToScreen(&p);
    ::SetCursorPos(p.x, p.y);
    dlg.ScreenToClient(&p);
    dlg.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
    dlg.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}

TEST_F(MainWindowTest, DraggingAContactMovesItWholeToTheTargetsGroup) {
    StoreTwoGroups();
    Open();
    CContactTree& t = Tree();
    t.Expand(t.FindGroup("Работа"), TVE_EXPAND);
    t.Expand(t.FindGroup(DefaultGroup()), TVE_EXPAND);
    PumpFor(30);
    // A text longer than any fixed buffer of 30 characters.
    const char* longText = "Clara with a name of forty-one characters";
    HTREEITEM clara = t.FindContactInAnyGroup(40004);
    // The qualified call uses the base class version and changes just the text in the tree. If the
    // move rebuilt the item from the model's name, the long text would be lost.
    t.CTreeCtrl::SetItemText(clara, longText);
    m_dlg->ShowEventIcon(12, 40004, DefaultGroup());

    // Dropped on its own item: nothing changes.
    DragTo(*m_dlg, clara, clara);
    EXPECT_EQ(t.FindContactInAnyGroup(40004), clara);
    EXPECT_EQ(m_dlg->m_hDragItem, (HTREEITEM)NULL);

    // Dropped on a contact of another group: right after that contact.
    HTREEITEM anna = t.FindContactInAnyGroup(40002);
    DragTo(*m_dlg, clara, anna);
    // The contact is looked up again by its uid, because a move creates a new item and the old
    // handle must not be used any further. The pending event checked below has to follow to the
    // new handle as well.
    HTREEITEM moved = t.FindContactInAnyGroup(40004);
    ASSERT_NE(moved, (HTREEITEM)NULL);
    EXPECT_EQ(t.GetParentItem(moved), t.FindGroup("Работа"));
    EXPECT_EQ(t.GetNextSiblingItem(anna), moved);
    EXPECT_STREQ((LPCSTR)t.GetItemText(moved), longText);
    EXPECT_EQ(t.GetSelectedItem(), moved);
    EXPECT_STREQ((LPCSTR)m_list.GetGroupName(40004), "Работа");
    EXPECT_EQ(m_dlg->PendingEvents().front().item, moved);
    EXPECT_EQ(::GetCapture(), (HWND)NULL);

    // Dropped on a group: at its end.
    DragTo(*m_dlg, moved, t.FindGroup(DefaultGroup()));
    moved = t.FindContactInAnyGroup(40004);
    EXPECT_EQ(t.GetParentItem(moved), t.FindGroup(DefaultGroup()));
    EXPECT_STREQ((LPCSTR)m_list.GetGroupName(40004), (LPCSTR)DefaultGroup());
}

TEST_F(MainWindowTest, EnterTogglesAGroupAndEndsALabelEdit) {
    StoreTwoGroups();
    Open();
    CContactTree& t = Tree();
    HTREEITEM work = t.FindGroup("Работа");
    t.SetFocus();
    PumpFor(20);
    t.Select(work, TVGN_CARET);
    // Compared as a change, not as a fixed state, so the test holds whether groups start expanded
    // or collapsed.
    BOOL before = (t.GetItemState(work, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    MSG msg = {t.m_hWnd, WM_KEYDOWN, VK_RETURN, 0};
    // Called directly with a hand-made message, as the pump would do before dispatching. The cast
    // reaches the public declaration in CWnd, and the virtual call still ends in the dialog's own
    // version.
    static_cast<CWnd*>(m_dlg.get())->PreTranslateMessage(&msg);
    EXPECT_NE((t.GetItemState(work, TVIS_EXPANDED) & TVIS_EXPANDED) != 0, before);
    // With an editor open, Escape cancels it and the key goes no further.
    ASSERT_NE(t.EditLabel(work), (CEdit*)NULL);
    // Addressed to the editor, not the tree, because the editor has the focus during a label edit.
    // The return value TRUE means the key is used up and will not be dispatched.
    MSG esc = {t.GetEditControl()->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0};
    EXPECT_TRUE(static_cast<CWnd*>(m_dlg.get())->PreTranslateMessage(&esc));
    PumpFor(20);
    EXPECT_EQ(t.GetEditControl(), (CEdit*)NULL);
    EXPECT_FALSE(m_dlg->m_bEditingLabel);
    EXPECT_TRUE(m_list.GroupExists("Работа"));
}

// Loading riched20.dll registers the rich edit window class; a dialog whose template uses that
// class cannot be created before. The test covers both directions: writing to a contact, and
// reading what has arrived from one.
TEST_F(MainWindowTest, EnterOnAContactOpensHisMessageWindowAndADoubleClickShowsWhatWaits) {
    ::LoadLibraryA("riched20.dll");
    StoreTwoGroups();
    Open();
    GoOnline(40002, STATUS_ONLINE);
    CContactTree& t = Tree();
    HTREEITEM anna = t.FindContactInAnyGroup(40002);
    ASSERT_TRUE(anna != NULL);
    t.Expand(t.GetParentItem(anna), TVE_EXPAND);
    t.SetFocus();
    PumpFor(20);
    t.Select(anna, TVGN_CARET);
    MSG enter = {t.m_hWnd, WM_KEYDOWN, VK_RETURN, 0};
    static_cast<CWnd*>(m_dlg.get())->PreTranslateMessage(&enter);
    CDialog* compose = m_windows.FindDialog(161, 40002, 12);
    ASSERT_TRUE(compose != NULL) << "Enter on a contact opened no message window";
    // The message window may have taken the focus, so it is given back to the tree before the
    // second Enter. The existing window must then be found again, and the count stays at 1.
    t.SetFocus();
    static_cast<CWnd*>(m_dlg.get())->PreTranslateMessage(&enter);
    EXPECT_EQ(1, m_windows.Count()) << "a second Enter opens a second window";
    compose->DestroyWindow();
    PumpFor(20);
    ASSERT_EQ(0, m_windows.Count());

    // A text with no window open waits; a double click on the contact shows it.
    m_list.OnIncomingItem(new STextMessageRequest(40002, kUid, "EN:waiting", (DWORD)time(NULL), 0xFFFFFFFF), FALSE);
    ContactListItem* entry = m_list.FindUser(40002);
    // Exactly one item must be waiting in the contact's list. It is checked before the double
    // click, so the empty list afterwards shows that the click took it out.
    ASSERT_TRUE(entry && entry->m_pPending && static_cast<CPtrList*>(entry->m_pPending)->GetCount() == 1);
    CRect r;
    ASSERT_TRUE(t.GetItemRect(anna, &r, TRUE));
    CPoint at = r.CenterPoint();
    t.ClientToScreen(&at);
    ::SetCursorPos(at.x, at.y);
    // NM_DBLCLK carries no coordinates, so the real cursor has been placed on the contact first,
    // where a handler that asks for the cursor position finds it.
    NMHDR nm = {t.m_hWnd, 1482, (UINT)NM_DBLCLK};
    m_dlg->SendMessage(WM_NOTIFY, 1482, (LPARAM)&nm);
    EXPECT_TRUE(m_windows.FindDialog(163, 40002, 12) != NULL) << "the waiting text did not open";
    EXPECT_EQ(0, (int)static_cast<CPtrList*>(entry->m_pPending)->GetCount());
    m_windows.DestroyAll();
    PumpFor(20);
}

// ---------------------------------------------------------------- layout

TEST_F(MainWindowTest, ControlsFollowTheResizeTableAndTheWindowKeepsItsInitialSize) {
    Open();
    const UINT ids[] = {1779, 1788, 1482, 1007, 1785, 1331, 1786, 1774, 1789, 1791, 1790, 1544, 1514, 1773, 1015};
    std::map<UINT, CRect> before;
    // Taken before any resize. Both parts of the test measure against this map: the first expects
    // fixed offsets from it, the last an exact return to it.
    for (UINT id : ids) before[id] = ChildRect(id);
    CRect window;
    m_dlg->GetWindowRect(&window);
    CRect client;
    m_dlg->GetClientRect(&client);
    const int dx = 60, dy = 40;
    m_dlg->SetWindowPos(NULL, 0, 0, window.Width() + dx, window.Height() + dy, SWP_NOMOVE | SWP_NOZORDER);
    PumpFor(30);
    CRect grown;
    m_dlg->GetClientRect(&grown);
    ASSERT_EQ(grown.Width(), client.Width() + dx);
    // Expects each edge of a control to have shifted by its own amount. (0, 0, dx, dy) stretches
    // it to the right and down, so 1482 keeps its top left corner while its right edge gains 60
    // and its bottom 40; (dx, dy, dx, dy) moves it without changing its size.
    auto moved = [&](UINT id, int l, int t, int r, int b) {
        CRect e = before[id];
        e.left += l;
        e.top += t;
        e.right += r;
        e.bottom += b;
        EXPECT_EQ(ChildRect(id), e) << id;
    };
    moved(1779, 0, 0, 0, dy);
    moved(1788, 0, 0, dx, 0);
    moved(1482, 0, 0, dx, dy);
    moved(1007, dx, dy, dx, dy);
    moved(1774, 0, dy, 0, dy);
    moved(1789, 0, dy, 0, dy);
    moved(1791, 0, dy, dx, dy);
    moved(1790, dx, dy, dx, dy);
    moved(1544, dx, dy, dx, dy);
    moved(1514, 0, dy, dx, dy);
    moved(1773, 0, 0, 0, 0);
    moved(1015, 0, 0, 0, 0);
    // The status control is centred and so has no fixed offset; a difference of one pixel is
    // allowed for integer halving. Its neighbours fill the rest of the row: 1786 ends where it
    // starts, and 1785 reaches from its right edge to 1007, without gaps.
    CRect status = ChildRect(1331);
    EXPECT_EQ(status.top, before[1331].top + dy);
    EXPECT_LE(abs((status.left + status.right) / 2 - grown.Width() / 2), 1);
    EXPECT_EQ(ChildRect(1786).right, status.left);
    EXPECT_EQ(ChildRect(1785).left, status.right);
    EXPECT_EQ(ChildRect(1785).right, ChildRect(1007).left);

    // Smaller than the initial size: held there, controls back where they began.
    m_dlg->SetWindowPos(NULL, 0, 0, window.Width() - 50, window.Height() - 50, SWP_NOMOVE | SWP_NOZORDER);
    PumpFor(30);
    CRect held;
    m_dlg->GetWindowRect(&held);
    EXPECT_EQ(held.Width(), window.Width());
    EXPECT_EQ(held.Height(), window.Height());
    for (UINT id : ids) EXPECT_EQ(ChildRect(id), before[id]) << id;
}

TEST_F(MainWindowTest, ToolColumnHidesAndTheListAreaStartsAtTheLeftEdge) {
    Open();
    CRect tree = ChildRect(1482), banner = ChildRect(1788), toggle = ChildRect(1773);
    // The width of the tool column. It is both the starting left edge of the tree and the distance
    // by which the list area grows once the column is hidden.
    int w = m_dlg->m_archive.m_nBitmapWidth;
    ASSERT_EQ(tree.left, w);
    // BM_CLICK makes the button notify its parent, so the dialog's own click handler does the
    // work.
    m_dlg->m_columnToggle.SendMessage(BM_CLICK, 0, 0);
    PumpFor(20);
    for (UINT id : CMainDlg::kToolIds) EXPECT_FALSE(m_dlg->GetDlgItem(id)->IsWindowVisible()) << id;
    EXPECT_FALSE(m_dlg->GetDlgItem(1779)->IsWindowVisible());
    EXPECT_TRUE(m_dlg->GetDlgItem(1774)->IsWindowVisible());
    // The toggle moves to the left edge and keeps its size. The tree and the banner instead keep
    // their right edges and become wider by the column's width.
    EXPECT_EQ(ChildRect(1773), CRect(0, toggle.top, toggle.Width(), toggle.bottom));
    EXPECT_EQ(ChildRect(1482), CRect(0, tree.top, tree.right, tree.bottom));
    EXPECT_EQ(ChildRect(1788), CRect(banner.left - w, banner.top, banner.right, banner.bottom));
    Close();
    // The next window starts without the column.
    EXPECT_EQ(RegDword("", "TB_Visible"), 0u);
    Open();
    EXPECT_EQ(ChildRect(1482).left, 0);
    EXPECT_FALSE(m_dlg->GetDlgItem(1015)->IsWindowVisible());
}

// ---------------------------------------------------------------- window state

TEST_F(MainWindowTest, AlwaysOnTopTogglesFromTheSystemMenuAndIsKept) {
    Open();
    EXPECT_FALSE(m_dlg->IsTopMost());
    CMenu* menu = m_dlg->GetSystemMenu(FALSE);
    ASSERT_NE(menu, (CMenu*)NULL);
    // The command number has its low four bits clear. Windows uses those bits of WM_SYSCOMMAND
    // itself, so a number that used them could not be recognized reliably.
    EXPECT_EQ(menu->GetMenuState(0x20, MF_BYCOMMAND) & MF_CHECKED, 0u);
    CString text;
    menu->GetMenuString(0x20, text, MF_BYCOMMAND);
    EXPECT_STREQ((LPCSTR)text, (LPCSTR)GetStrByID(10305, NULL));
    EXPECT_TRUE(m_dlg->m_bHasCustomButton);
    // The caption pin posts the same command.
    m_dlg->PostMessage(WM_SYSCOMMAND, 0x20, 0);
    PumpFor(20);
    EXPECT_TRUE(m_dlg->IsTopMost());
    EXPECT_TRUE(m_dlg->m_bCustomChecked);
    EXPECT_NE(menu->GetMenuState(0x20, MF_BYCOMMAND) & MF_CHECKED, 0u);
    Close();
    EXPECT_EQ(RegDword("Window\\MainWindow", "TopLock"), 1u);
    Open();
    EXPECT_TRUE(m_dlg->IsTopMost());
    // Fetched again, because the earlier menu belonged to the window that was closed.
    menu = m_dlg->GetSystemMenu(FALSE);
    EXPECT_NE(menu->GetMenuState(0x20, MF_BYCOMMAND) & MF_CHECKED, 0u);
    m_dlg->SendMessage(WM_SYSCOMMAND, 0x20, 0);
    EXPECT_FALSE(m_dlg->IsTopMost());
    // The extended style is what Windows acts on; the flag behind IsTopMost alone would not show
    // that the window really left the topmost group.
    EXPECT_FALSE(m_dlg->GetExStyle() & WS_EX_TOPMOST);
    EXPECT_EQ(menu->GetMenuState(0x20, MF_BYCOMMAND) & MF_CHECKED, 0u);
    Close();
    EXPECT_EQ(RegDword("Window\\MainWindow", "TopLock"), 0u);
}

TEST_F(MainWindowTest, TheVisibilityStateIsStoredAndAppliedAtStart) {
    WriteKey("Window\\MainWindow", "IsMinimized", 2, REGROOT_PRODUCT_CU);
    Open();
    PumpFor(50);
    EXPECT_TRUE(m_dlg->IsIconic());
    // The window carries its state in its user data, next to the copy in the registry. The steps
    // below check that both follow each change.
    EXPECT_EQ(::GetWindowLongA(m_dlg->m_hWnd, GWL_USERDATA), 2);
    m_dlg->SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    PumpFor(50);
    EXPECT_FALSE(m_dlg->IsIconic());
    EXPECT_EQ(::GetWindowLongA(m_dlg->m_hWnd, GWL_USERDATA), 1);
    EXPECT_EQ(RegDword("Window\\MainWindow", "IsMinimized"), 1u);
    m_dlg->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    PumpFor(50);
    EXPECT_EQ(RegDword("Window\\MainWindow", "IsMinimized"), 2u);
    Close();
    // The state held in the window is what is stored at its end.
    EXPECT_EQ(RegDword("Window\\MainWindow", "IsMinimized"), 2u);
    // 0 starts hidden in the tray.
    WriteKey("Window\\MainWindow", "IsMinimized", 0, REGROOT_PRODUCT_CU);
    Open();
    EXPECT_FALSE(m_dlg->IsWindowVisible());
    EXPECT_EQ(::GetWindowLongA(m_dlg->m_hWnd, GWL_USERDATA), 0);
}

TEST_F(MainWindowTest, HookModuleComesOnlyFromTheGivenFolderElseTheSystemsLastInput) {
    Open();
    ASSERT_TRUE(m_dlg->HookLoaded());
    Close();
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    SWindowContext c = Context();
    c.hookFolder = temp;  // no VantryHook.dll there
    m_dlg.reset(new CMainDlg(c));
    // The dialog is only constructed and gets no window, so the decision about the hook falls in
    // the constructor. Close copes with this, as it looks at m_hWnd first.
    EXPECT_FALSE(m_dlg->HookLoaded());
    // The structure must state its own size before the call, or GetLastInputInfo fails.
    LASTINPUTINFO info = {sizeof(info), 0};
    ASSERT_TRUE(::GetLastInputInfo(&info));
    EXPECT_EQ(m_dlg->LastInputTick(), info.dwTime);
}

// ---------------------------------------------------------------- presence without a network

TEST_F(MainWindowTest, SetStatusWritesLastStatusOnlyForChosenOnlineOrBusy) {
    Open();
    WriteKey("Prefs", "Last_status", 1, REGROOT_PRODUCT_CU);
    // The rows build on each other. 4 is stored; 3 leaves that 4 in place; 1 replaces it; 2 leaves
    // the 1; 9 is stored as it is. In another order a value left alone could not be told from one
    // written again.
    const struct {
        int status;
        DWORD stored;
        int button;
    } rows[] = {{4, 4, 4}, {3, 4, 3}, {1, 1, 1}, {2, 1, 1}, {9, 9, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.status);
        m_dlg->SetStatus(r.status);
        EXPECT_EQ(RegDword("Prefs", "Last_status"), r.stored);
        if (r.status != 2 && r.status != 9) EXPECT_EQ(m_dlg->m_status.GetStatus(), r.button);
    }
    WriteKey("Prefs", "Last_status", 4, REGROOT_PRODUCT_CU);
    EXPECT_EQ(CMainDlg::ReadLastStatus(), 4);
    // Of the values tried, only a stored 4 is read back as itself; the others, and a missing
    // value, are read as 1. The 9 that SetStatus stores therefore comes back as 1.
    for (int v : {1, 2, 3, 9}) {
        WriteKey("Prefs", "Last_status", v, REGROOT_PRODUCT_CU);
        EXPECT_EQ(CMainDlg::ReadLastStatus(), 1) << v;
    }
    DeleteValue("Prefs", "Last_status");
    EXPECT_EQ(CMainDlg::ReadLastStatus(), 1);
}

TEST_F(MainWindowTest, ConnectionFailuresSayWhyAndArmTheReconnectOnlyWhereTheyShould) {
    StoreTwoGroups();
    Open();
    CString text;
    // Never online: cannot connect, retry in 30 s.
    m_dlg->ReconnectNow(1);
    m_dlg->m_connectionText.GetWindowText(text);
    EXPECT_STREQ((LPCSTR)text, (LPCSTR)GetStrByID(417, NULL));
    // The attempt to connect shows as one pending event, its animation. The loss of the connection
    // must take it away again.
    ASSERT_EQ(m_dlg->PendingEvents().size(), 1u);
    m_dlg->OnConnectionLost(2);
    m_dlg->m_connectionText.GetWindowText(text);
    EXPECT_STREQ((LPCSTR)text, (LPCSTR)GetStrByID(110, NULL));
    EXPECT_TRUE(m_dlg->PendingEvents().empty());
    EXPECT_TRUE(TimerWasSet(CMainDlg::TIMER_RECONNECT));

    // Online, then broken: the other text and everyone offline.
    m_dlg->OnConnected(1);
    EXPECT_EQ(m_status, STATUS_ONLINE);
    m_dlg->m_connectionText.GetWindowText(text);
    EXPECT_STREQ((LPCSTR)text, "");
    EXPECT_EQ(m_dlg->m_status.GetStatus(), 1);
    EXPECT_TRUE(TimerWasSet(CMainDlg::TIMER_AUTO_AWAY));
    EXPECT_TRUE(TimerWasSet(CMainDlg::TIMER_AWAY_RESTORE));
    GoOnline(40002, 1);
    m_dlg->OnConnectionLost(2);
    m_dlg->m_connectionText.GetWindowText(text);
    EXPECT_STREQ((LPCSTR)text, (LPCSTR)GetStrByID(683, NULL));
    EXPECT_EQ(m_status, STATUS_OFFLINE);
    EXPECT_EQ(m_dlg->m_status.GetStatus(), 2);
    for (DWORD uid : {40002u, 40003u, 40004u}) EXPECT_EQ(ImageOf(uid), IMAGE_OFFLINE) << uid;

    // The timer's tick connects again.
    m_dlg->SendMessage(WM_TIMER, CMainDlg::TIMER_RECONNECT, 0);
    m_dlg->m_connectionText.GetWindowText(text);
    EXPECT_STREQ((LPCSTR)text, (LPCSTR)GetStrByID(417, NULL));
    // The tick uses the timer up. Left running, it would start another attempt while this one is
    // still in progress.
    EXPECT_FALSE(TimerWasSet(CMainDlg::TIMER_RECONNECT));

    // 22: the explanation, no retry.
    m_dlg->OnConnectionLost(22);
    // One box in the whole test so far, so the two losses with code 2 showed none.
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, (LPCSTR)GetStrByID(181, NULL));
    EXPECT_EQ(g_boxes[0].caption, (LPCSTR)GetStrByID(713, NULL));
    EXPECT_FALSE(TimerWasSet(CMainDlg::TIMER_RECONNECT));
    // 23: at once.
    m_dlg->OnConnectionLost(23);
    m_dlg->m_connectionText.GetWindowText(text);
    EXPECT_STREQ((LPCSTR)text, (LPCSTR)GetStrByID(417, NULL));
    EXPECT_FALSE(TimerWasSet(CMainDlg::TIMER_RECONNECT));
}

TEST_F(MainWindowTest, ConnectingRestoresTheStoredView) {
    StoreTwoGroups();
    WriteKey("", "VIEW_ONLINE", 1, REGROOT_PRODUCT_CU);
    Open();
    // The stored view is not applied on opening. With everybody offline before the connection, the
    // online-only view would show no contacts at all.
    EXPECT_EQ(m_dlg->GetViewMode(), VIEW_ALL_USERS);
    m_dlg->OnConnected(1);
    EXPECT_EQ(m_dlg->GetViewMode(), VIEW_ONLINE_ONLY);
    EXPECT_FALSE(m_dlg->m_viewToggle.AllShown());
    EXPECT_EQ(ImageOf(40003), -1);
    // Already connected: only the status changes.
    WriteKey("", "VIEW_ONLINE", 0, REGROOT_PRODUCT_CU);
    // The stored view now says the opposite, but a status change on an existing connection does
    // not read it again. The mode set at the first connection stays.
    m_dlg->OnConnected(4);
    EXPECT_EQ(m_dlg->GetViewMode(), VIEW_ONLINE_ONLY);
    EXPECT_EQ(m_status, STATUS_BUSY);
    EXPECT_EQ(m_dlg->m_status.GetStatus(), 4);
}

TEST_F(MainWindowTest, AwayComesAfterTheDelayCountedIn64Bits) {
    Open();
    ASSERT_TRUE(m_dlg->HookLoaded());
    m_dlg->OnConnected(1);
    // Points at the tick of the last input in the hook's data, so the test can set the idle time
    // without real input. It is volatile because the hook module writes it too, outside what the
    // compiler can see here.
    volatile DWORD* tick = (volatile DWORD*)m_dlg->m_pHookObj[2];
    // 71583 minutes: in 32 bits the delay would wrap to 12.7 s.
    WriteKey("Prefs", "Away_delay", 71583, REGROOT_PRODUCT_CU);
    *tick = ::GetTickCount() - 60000;
    // 60 s idle lies between the wrapped delay and the real one: 71583 * 60000 is 4294980000 ms,
    // which minus 2^32 leaves 12704 ms. In 32 bits the account would go away here; counted
    // properly it stays online.
    m_dlg->SendMessage(WM_TIMER, CMainDlg::TIMER_AUTO_AWAY, 0);
    EXPECT_EQ(m_dlg->m_status.GetStatus(), 1);
    // A delay of 0 switches the feature off. Taken as a plain number it would be exceeded at once
    // by the 60 s already idle.
    WriteKey("Prefs", "Away_delay", 0, REGROOT_PRODUCT_CU);
    m_dlg->SendMessage(WM_TIMER, CMainDlg::TIMER_AUTO_AWAY, 0);
    EXPECT_EQ(m_dlg->m_status.GetStatus(), 1);
    WriteKey("Prefs", "Away_delay", 1, REGROOT_PRODUCT_CU);
    *tick = ::GetTickCount() - 30000;
    m_dlg->SendMessage(WM_TIMER, CMainDlg::TIMER_AUTO_AWAY, 0);
    EXPECT_EQ(m_dlg->m_status.GetStatus(), 1);
    // Set to a value that a write by the automatic change would disturb. Going away after 61 s is
    // not the user's choice, so the 4 must survive for the next start.
    WriteKey("Prefs", "Last_status", 4, REGROOT_PRODUCT_CU);
    *tick = ::GetTickCount() - 61000;
    m_dlg->SendMessage(WM_TIMER, CMainDlg::TIMER_AUTO_AWAY, 0);
    EXPECT_EQ(m_dlg->m_status.GetStatus(), 3);
    EXPECT_EQ(RegDword("Prefs", "Last_status"), 4u);
}

// ---------------------------------------------------------------- the exit

TEST_F(MainWindowTest, ExitHidesDisablesStoresAutoOnlineAndEndsWithinElevenTicks) {
    // Two runs that differ in the account's status at the exit, which decides the stored
    // AUTO_ONLINE: 0 when offline, 1 when busy. Each run opens a new window because the exit
    // destroys the old one.
    for (BYTE status : {STATUS_OFFLINE, STATUS_BUSY}) {
        SCOPED_TRACE(status);
        Open();
        m_status = status;
        HWND hwnd = m_dlg->m_hWnd;
        m_dlg->PostMessage(WM_MAIN_EXIT, 0, 0);
        PumpFor(20);
        EXPECT_TRUE(m_dlg->IsExiting());
        EXPECT_FALSE(::IsWindowVisible(hwnd));
        EXPECT_FALSE(m_dlg->m_tree.IsWindowEnabled());
        EXPECT_FALSE(m_dlg->m_status.IsWindowEnabled());
        EXPECT_FALSE(m_dlg->m_mainMenu.IsWindowEnabled());
        EXPECT_FALSE(m_dlg->m_viewToggle.IsWindowEnabled());
        EXPECT_EQ(RegDword("", "AUTO_ONLINE"), status == STATUS_OFFLINE ? 0u : 1u);
        // A second exit does not start it again.
        m_dlg->SendMessage(WM_MAIN_EXIT, 0, 0);
        // The window destroys itself from its own ticks, so messages have to be pumped until the
        // handle is invalid. The time limit turns a hanging exit into a failed check.
        DWORD start = ::GetTickCount();
        while (::IsWindow(hwnd) && ::GetTickCount() - start < 8000) PumpFor(20);
        EXPECT_FALSE(::IsWindow(hwnd));
        // No manager: idle at the first tick.
        EXPECT_EQ(CMainDlg::ExitTicks(), 1u);
        m_dlg.reset();
    }
}

// A window that does not close when asked.
class StubbornDialog : public CDialog {
public:
    StubbornDialog() : CDialog(IDD_BUTTONS, NULL) {}
    int closes = 0;

protected:
    // WM_CLOSE reaches a dialog as a cancel command. This override counts the request and does not
    // call the base class, so the window stays open.
    void OnCancel() override { ++closes; }
};

TEST_F(MainWindowTest, ExitAsksEveryWindowToCloseAndWaitsAtMostElevenTicksForThem) {
    Open();
    StubbornDialog other;
    ASSERT_TRUE(other.Create(IDD_BUTTONS, NULL));
    m_windows.RegisterWindow(&other, 40002, 0);
    HWND hwnd = m_dlg->m_hWnd;
    DWORD start = ::GetTickCount();
    m_dlg->PostMessage(WM_MAIN_EXIT, 0, 0);
    while (::IsWindow(hwnd) && ::GetTickCount() - start < 10000) PumpFor(20);
    EXPECT_FALSE(::IsWindow(hwnd));
    // Asked once, although the exit waited eleven ticks for it; the waiting does not repeat the
    // request.
    EXPECT_EQ(other.closes, 1);
    EXPECT_EQ(CMainDlg::ExitTicks(), 11u);
    m_dlg.reset();
    // A plain dialog does not leave the registry by itself.
    m_windows.UnregisterWindow(&other);
    // Taken out of the registry before it is destroyed. The dialog is a local object and m_windows
    // outlives it, so an entry left there would point to an object that no longer exists.
    other.DestroyWindow();
}

TEST_F(MainWindowTest, AnAddedContactsRecordIsTakenOnlyWhenThisProgramPostedIt) {
    StoreTwoGroups();
    Open();
    // Hides the offline contact, so the accepted notice at the end has a visible effect while the
    // ignored one must leave the view unchanged.
    m_dlg->SetViewMode(VIEW_ONLINE_ONLY);
    ASSERT_EQ(ImageOf(40003), -1);
    // Numbers from anywhere else: nothing read, nothing freed, nothing ends.
    m_dlg->PostMessage(WM_CONTACT_ADDED, 40003, (LPARAM)0x0BADF00D);
    m_dlg->PostMessage(WM_MAIN_EXIT_READY, 0, 0);
    PumpFor(50);
    ASSERT_TRUE(::IsWindow(m_dlg->m_hWnd));
    EXPECT_FALSE(m_dlg->IsExiting());
    EXPECT_EQ(m_dlg->GetViewMode(), VIEW_ONLINE_ONLY);
    // The add-contact dialog's notice of an offline contact shows everybody.
    DynamicUserInfo* record = new DynamicUserInfo;
    record->m_dwUID = 40003;
    record->m_bStatus = STATUS_OFFLINE;
    // Goes through the dialog's own posting function, which is what sets this notice apart from
    // the bare message above. The test does not use or free the record after this call.
    ASSERT_TRUE(CMainDlg::PostContactAdded(m_dlg->m_hWnd, 40003, record));
    PumpFor(50);
    EXPECT_EQ(m_dlg->GetViewMode(), VIEW_ALL_USERS);
    EXPECT_TRUE(m_dlg->m_viewToggle.AllShown());
    EXPECT_EQ(RegDword("", "VIEW_ONLINE"), 0u);
    EXPECT_EQ(Tree().GetSelectedItem(), Tree().FindContactInAnyGroup(40003));
}

TEST_F(MainWindowTest, ClosingTheWindowHidesItToTheTrayAndKeepsTheProgram) {
    Open();
    for (int way = 0; way < 2; ++way) {
        // The first way leaves the window hidden and the state at 0, so both are set back.
        // Otherwise the second way would pass without doing anything.
        m_dlg->ShowWindow(SW_SHOW);
        StoreState(1);
        if (way == 0) m_dlg->SendMessage(WM_CLOSE, 0, 0);
        else m_dlg->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        PumpFor(20);
        EXPECT_FALSE(m_dlg->IsExiting()) << way;
        EXPECT_FALSE(m_dlg->IsWindowVisible()) << way;
        EXPECT_EQ(::GetWindowLongA(m_dlg->m_hWnd, GWL_USERDATA), 0) << way;
        EXPECT_EQ(RegDword("Window\\MainWindow", "IsMinimized"), 0u) << way;
    }
}

// ---------------------------------------------------------------- history

TEST_F(MainWindowTest, HistoryButtonAndCommandsOpenTheHistoryOfAllOrOfTheSelectedContact) {
    StoreTwoGroups();
    HistoryItemInfo info;
    info.m_dwUID = 40003;
    info.m_strText = "EN:Привет";
    info.m_wKind = 12;
    info.m_dwTime = 1700000000;
    HistoryItem item(info);
    // Stored before the window opens, so the history has a node for 40003 that can be selected
    // later.
    ASSERT_EQ(QR_OK, SDBHistory().Add(item));
    m_windows.m_pContacts = &m_list;
    Open();
    m_dlg->m_history.SendMessage(BM_CLICK);
    CHistoryDlg* history = dynamic_cast<CHistoryDlg*>(m_windows.FindDialog(IDD_HISTORY));
    ASSERT_NE(history, (CHistoryDlg*)NULL);
    CString caption;
    history->GetWindowText(caption);
    EXPECT_STREQ((LPCSTR)caption, (LPCSTR)GetStrByID(10312, NULL));
    // A contact's history: the same window, with the contact selected.
    Tree().Select(Tree().FindContactInAnyGroup(40003), TVGN_CARET);
    m_dlg->SendMessage(WM_COMMAND, CMainDlg::kCommandHistoryOfContact, 0);
    EXPECT_EQ(m_windows.Count(), 1);
    DWORD uid = 0;
    // Starts at a value other than the expected 0, so the check below shows that the call really
    // wrote it.
    WORD kind = 1;
    ASSERT_TRUE(history->GetSelectedNode(&uid, &kind, NULL));
    EXPECT_EQ(uid, 40003u);
    EXPECT_EQ(kind, 0);
    EXPECT_STREQ((LPCSTR)history->m_tree.GetItemText(history->m_tree.GetSelectedItem()), "Boris");
    // The outbox is a window of its own.
    m_dlg->SendMessage(WM_COMMAND, CMainDlg::kCommandOutboxAll, 0);
    EXPECT_NE(m_windows.FindDialog(IDD_OUTBOX), (CDialog*)NULL);
    EXPECT_EQ(m_windows.Count(), 2);
    // Closes the history and the outbox before TearDown takes away the main window and the
    // database under them.
    m_windows.DestroyAll();
    EXPECT_EQ(m_windows.Count(), 0);
}

}  // namespace
