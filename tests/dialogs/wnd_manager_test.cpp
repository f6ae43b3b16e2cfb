// The window manager: the cascade, finding and activating, the walks over
// a copy of the records (a window closing itself on a notice), CloseAll,
// the destructor with windows left, unregistering on WM_DESTROY, and the
// upgrade notice's 7-day rule with a counting free.
#include "messages/window_messages.h"
#include "windows/wnd_manager.h"

#include <gtest/gtest.h>

#include <tessel.h>

#include <memory>
#include <string.h>
#include <vector>

#include "base_dialog.h"
#include "dialog_fixture.h"
#include "dialog_test_ids.h"
#include "session/upgrade_notice.h"

using namespace dlgtest;

namespace {

// A modeless dialog that counts the notices and may act on one.
class NoticeDialog : public CBaseDialog {
public:
    explicit NoticeDialog(UINT id = IDD_FIXED) : CBaseDialog(id, NULL) {}
    // Runs inside OnConnection and may destroy this dialog's window or another's. The C++ object
    // survives that, because the fixture's list owns it.
    std::function<void(NoticeDialog*)> onNotice;
    int connection = 0, pictures = 0;
    WPARAM lastState = 0, lastUid = 0;
    std::string lastPath;

protected:
    afx_msg LRESULT OnConnection(WPARAM w, LPARAM) {
        ++connection;
        // Recorded before the callback, so the count and the state hold even when the callback
        // destroys the window.
        lastState = w;
        if (onNotice)
            onNotice(this);
        return 0;
    }
    afx_msg LRESULT OnPicture(WPARAM w, LPARAM l) {
        ++pictures;
        lastUid = w;
        // Copies the text during the call, so the test does not depend on how long the sender
        // keeps its buffer.
        lastPath = (const char*)l;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(NoticeDialog, CBaseDialog)
    ON_MESSAGE(WM_SERVER_CONNECTION, OnConnection)
    ON_MESSAGE(WM_PICTURE_CHANGED, OnPicture)
END_MESSAGE_MAP()

CPoint NormalTopLeft(CDialog* d) {
    WINDOWPLACEMENT wp = {};
    // GetWindowPlacement needs the length filled in beforehand. The rectangle it gives is the
    // restored one, in work area coordinates, so it also holds for a minimised window.
    wp.length = sizeof wp;
    ::GetWindowPlacement(d->m_hWnd, &wp);
    return CPoint(wp.rcNormalPosition.left, wp.rcNormalPosition.top);
}

class WndManagerTest : public ::testing::Test {
protected:
    // A placement left by an earlier run could move the first dialog and upset the positions the
    // cascade test expects.
    void SetUp() override { ClearPlacement(IDD_FIXED); }
    void TearDown() override {
        for (auto& d : dialogs)
            if (d->m_hWnd)
                d->DestroyWindow();
        // Destroying the windows must have emptied the records by itself; nothing here unregisters
        // them.
        EXPECT_EQ(0, manager.Count());
        ClearPlacement(IDD_FIXED);
    }
    // Creates the dialog but does not register it. Each test does that itself, with the ids it
    // needs.
    NoticeDialog* Open(UINT id = IDD_FIXED) {
        dialogs.emplace_back(new NoticeDialog(id));
        EXPECT_TRUE(dialogs.back()->Create());
        return dialogs.back().get();
    }
    // Destroyed before the manager, so the records go on WM_DESTROY.
    CWndManager manager;
    std::vector<std::unique_ptr<NoticeDialog>> dialogs;
};

}  // namespace

TEST_F(WndManagerTest, CascadeOfOneKindAndBackToTheCornerAtTheWorkAreasEdge) {
    NoticeDialog* a = Open();
    a->SetWindowPos(NULL, 100, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    manager.RegisterWindow(a, 0, 7);
    EXPECT_EQ(CPoint(100, 80), NormalTopLeft(a));  // a first one is not moved
    NoticeDialog* b = Open();
    manager.RegisterWindow(b, 0, 7);
    // Each further window of the same template and kind goes 25 pixels right and down from the one
    // before: 100+25 and 80+25 give (125, 105), then (150, 130).
    EXPECT_EQ(CPoint(125, 105), NormalTopLeft(b));
    NoticeDialog* c = Open();
    manager.RegisterWindow(c, 0, 7);
    EXPECT_EQ(CPoint(150, 130), NormalTopLeft(c));
    // Another kind does not follow them.
    NoticeDialog* other = Open();
    other->SetWindowPos(NULL, 400, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    manager.RegisterWindow(other, 0, 9);
    EXPECT_EQ(CPoint(400, 300), NormalTopLeft(other));
    // The next would reach past the work area's right edge.
    CRect work = WorkArea(), size;
    c->GetWindowRect(&size);
    // The right edge of c is now 20 pixels inside the work area. A step of 25 would put the next
    // window 5 pixels past it, so d goes to the corner instead.
    c->SetWindowPos(NULL, work.right - size.Width() - 20, 130, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    NoticeDialog* d = Open();
    manager.RegisterWindow(d, 0, 7);
    EXPECT_EQ(CPoint(25, 25), NormalTopLeft(d));
    // Past the bottom edge too.
    d->SetWindowPos(NULL, 25, work.bottom - size.Height() - 24, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The same at the bottom: d ends 24 pixels above the edge, so a step of 25 would overshoot by
    // a single pixel.
    NoticeDialog* e = Open();
    manager.RegisterWindow(e, 0, 7);
    EXPECT_EQ(CPoint(25, 25), NormalTopLeft(e));
    EXPECT_EQ(6, manager.Count());
}

TEST_F(WndManagerTest, FindAndActivateRestoresAMinimisedWindow) {
    NoticeDialog* a = Open();
    NoticeDialog* b = Open(IDD_RESIZABLE);
    manager.RegisterWindow(a, 5, 12);
    manager.RegisterWindow(b, 6, 0);
    EXPECT_EQ(a, manager.FindDialog(IDD_FIXED, 5, 12));
    // A zero matches any value, so this finds the window registered with 5 and 12. A value other
    // than zero must match exactly, as the 6 and the 33 below show.
    EXPECT_EQ(a, manager.FindDialog(IDD_FIXED, 0, 0));
    EXPECT_EQ(a, manager.FindDialog(IDD_FIXED, 5, 0));
    EXPECT_EQ(nullptr, manager.FindDialog(IDD_FIXED, 6, 12));
    EXPECT_EQ(nullptr, manager.FindDialog(IDD_FIXED, 5, 33));
    EXPECT_EQ(b, manager.FindDialog(IDD_RESIZABLE, 6));
    EXPECT_EQ(nullptr, manager.ActivateDialog(IDD_CHILD_HOST));

    b->ShowWindow(SW_SHOW);
    a->ShowWindow(SW_SHOW);
    a->ShowWindow(SW_MINIMIZE);
    Pump(100);
    ASSERT_TRUE(a->IsIconic());
    EXPECT_EQ(a, manager.ActivateDialog(IDD_FIXED, 5, 12));
    Pump(100);
    EXPECT_FALSE(a->IsIconic());
    EXPECT_EQ(a->m_hWnd, ::GetForegroundWindow());
    EXPECT_EQ(a, manager.GetActiveDialog());
    manager.ActivateDialog(IDD_RESIZABLE);
    Pump(100);
    EXPECT_EQ(b, manager.GetActiveDialog());
    // This dialog takes the activation but has no record, so the manager must report none rather
    // than the last registered one.
    CDialog unregistered;
    ASSERT_TRUE(unregistered.Create(IDD_CHILD_HOST, NULL));
    unregistered.ShowWindow(SW_SHOW);
    unregistered.SetActiveWindow();
    Pump(50);
    EXPECT_EQ(nullptr, manager.GetActiveDialog());
    unregistered.DestroyWindow();
}

TEST_F(WndManagerTest, DestroyedDialogsLeaveTheRecords) {
    NoticeDialog* a = Open();
    NoticeDialog* b = Open();
    manager.RegisterWindow(a, 0, 0);
    manager.RegisterWindow(b, 0, 0);
    // A second registration of b adds no record: the count stays at 2.
    EXPECT_EQ(1, manager.RegisterWindow(b, 0, 0));  // once only
    EXPECT_EQ(2, manager.Count());
    a->DestroyWindow();
    EXPECT_EQ(1, manager.Count());
    EXPECT_FALSE(manager.IsRegistered(a));
    NoticeDialog* never = Open();
    never->DestroyWindow();  // not registered: nothing happens
    EXPECT_EQ(1, manager.Count());
    // Only the record goes. The window stays open, and TearDown destroys it.
    manager.UnregisterWindow(b);
    EXPECT_EQ(0, manager.Count());
}

TEST_F(WndManagerTest, CloseAllClosesEveryWindow) {
    for (int i = 0; i < 3; ++i)
        manager.RegisterWindow(Open(), 0, 0);
    manager.CloseAll();
    // Pumped before checking, so that closing may also finish through posted messages.
    Pump(100);
    EXPECT_EQ(0, manager.Count());
    for (auto& d : dialogs)
        EXPECT_EQ(NULL, d->m_hWnd);
}

TEST_F(WndManagerTest, AWindowClosingItselfOnTheNoticeNeitherBreaksNorShortensTheWalk) {
    NoticeDialog* a = Open();
    NoticeDialog* b = Open();
    NoticeDialog* c = Open();
    NoticeDialog* d = Open();
    NoticeDialog* other = Open(IDD_RESIZABLE);
    for (CDialog* x : {(CDialog*)a, (CDialog*)b, (CDialog*)c, (CDialog*)d, (CDialog*)other})
        manager.RegisterWindow(x, 0, 0);
    // A window that removes its own record in the middle of the walk must not make the walk miss
    // b, the next one.
    a->onNotice = [](NoticeDialog* self) { self->DestroyWindow(); };
    // c closes d, which then must be skipped.
    c->onNotice = [d](NoticeDialog*) { d->DestroyWindow(); };
    manager.SendConnectionState(IDD_FIXED, 2);
    EXPECT_EQ(1, a->connection);
    EXPECT_EQ(1, b->connection);
    EXPECT_EQ(2u, b->lastState);
    EXPECT_EQ(1, c->connection);
    EXPECT_EQ(0, d->connection);
    EXPECT_EQ(0, other->connection);  // another template
    // Five were registered; a closed itself and c closed d, which leaves b, c and other.
    EXPECT_EQ(3, manager.Count());

    // Unlike the connection notice, this one takes no template, so the dialog of the other
    // template gets it too.
    manager.NotifyPictureChanged(77, "C:\\pic.bmp");
    EXPECT_EQ(1, b->pictures);
    EXPECT_EQ(1, c->pictures);
    EXPECT_EQ(1, other->pictures);
    EXPECT_EQ(77u, other->lastUid);
    EXPECT_EQ("C:\\pic.bmp", other->lastPath);
}

TEST(WndManager, DestructorDestroysTheWindowsLeft) {
    ClearPlacement(IDD_FIXED);
    // Declared outside the manager's block, so the objects are still there to be checked after its
    // destructor has destroyed their windows.
    NoticeDialog a, b;
    CDialog plain;
    ASSERT_TRUE(a.Create());
    ASSERT_TRUE(b.Create());
    ASSERT_TRUE(plain.Create(IDD_CHILD_HOST, NULL));
    HWND plainWnd = plain.m_hWnd;
    {
        CWndManager manager;
        ASSERT_TRUE(manager.CreateManagerWindow());
        EXPECT_TRUE(manager.GetStyle() & WS_DISABLED);
        EXPECT_FALSE(manager.IsWindowVisible());
        manager.RegisterWindow(&a, 0, 0);
        manager.RegisterWindow(&b, 1, 0);
        manager.RegisterWindow(&plain, 2, 0);
    }
    EXPECT_EQ(NULL, a.m_hWnd);
    EXPECT_EQ(NULL, b.m_hWnd);
    EXPECT_FALSE(::IsWindow(plainWnd));
    ClearPlacement(IDD_FIXED);
}

namespace {
int g_frees = 0;
// Counts the call and still frees the block, so the test can replace the manager's free function
// without leaking.
void CountingFree(void* p) {
    ++g_frees;
    free(p);
}
// A fixed clock makes the reminder ages exact to the second, which the cases at the seven-day
// limit need.
DWORD g_now = 1700000000;
DWORD FixedNow() { return g_now; }
}  // namespace

TEST(WndManager, UpgradeNoticeWithinSevenDaysShowsNothingAndEveryUrlIsFreed) {
    CWndManager manager;
    ASSERT_TRUE(manager.CreateManagerWindow());
    manager.m_pfnFreeUrl = &CountingFree;
    manager.m_pfnNow = &FixedNow;
    std::vector<std::string> shown;
    manager.m_ShowUpgrade = [&](const char* url, DWORD size) { shown.push_back(std::string(url) + ":" + std::to_string(size)); };
    // Seven days are 7 * 86400 = 604800 seconds: an age of 604799 still hides the notice and
    // 604800 shows it. A negative age puts the reminder after the present, which does not hide it.
    // The text reminder would be one second old if read as a number, yet it counts as none because
    // of its type.
    struct {
        const char* what;
        int remind;  // 0 none, 1 DWORD, 2 text
        long age;    // seconds before now
        bool show;
    } cases[] = {
        {"no reminder", 0, 0, true},
        {"reminded 100 s ago", 1, 100, false},
        {"reminded 7 days less 1 s ago", 1, 604799, false},
        {"reminded 7 days ago", 1, 604800, true},
        {"reminded a month ago", 1, 2600000, true},
        {"reminder ahead of the clock", 1, -1000, true},
        {"reminder of another type", 2, 100, true},
    };
    for (auto& c : cases) {
        // Removes the value of the case before, so that neither its time nor its type carries
        // over.
        DeleteKey("Prefs", "Upgrade_Remind", REGROOT_PRODUCT_CU);
        if (c.remind == 1)
            WriteKey("Prefs", "Upgrade_Remind", (unsigned long)(g_now - c.age), REGROOT_PRODUCT_CU);
        else if (c.remind == 2)
            WriteKey("Prefs", "Upgrade_Remind", "1699999999", REGROOT_PRODUCT_CU);
        g_frees = 0;
        shown.clear();
        const char url[] = "http://example.invalid/vantry-setup.exe";
        ASSERT_TRUE(SUpgradeNotice::Post(manager.m_hWnd, url, strlen(url), 123456)) << c.what;
        Pump(50);
        // Exactly one free, whether the notice was shown or held back.
        EXPECT_EQ(1, g_frees) << c.what;
        EXPECT_EQ(c.show ? 1u : 0u, shown.size()) << c.what;
        if (c.show && !shown.empty())
            EXPECT_EQ(std::string(url) + ":123456", shown[0]) << c.what;
    }
    DeleteKey("Prefs", "Upgrade_Remind", REGROOT_PRODUCT_CU);

    // The upgrade dialog already open: nothing shown, the URL freed.
    CBaseDialog upgrade(CWndManager::IDD_UPGRADE, NULL);
    // This dialog has no window; the record alone counts as open. The reminder was deleted above,
    // so nothing else can hold the notice back.
    manager.RegisterWindow(&upgrade, 0, 0);
    g_frees = 0;
    shown.clear();
    ASSERT_TRUE(SUpgradeNotice::Post(manager.m_hWnd, "u", 1, 1));
    Pump(50);
    EXPECT_EQ(1, g_frees);
    EXPECT_TRUE(shown.empty());
    // Has to be done by hand: without a window no WM_DESTROY comes to remove the record, and the
    // dialog dies before the manager.
    manager.UnregisterWindow(&upgrade);

    // A value that was not posted as a notice is not taken for one.
    static char forged[] = "forged";
    // The buffer is static, so passing it to free would be an error; the zero count shows that it
    // was left alone.
    g_frees = 0;
    manager.SendMessage(WM_UPGRADE_NOTICE, (WPARAM)forged, 1);
    EXPECT_EQ(0, g_frees);
    EXPECT_EQ(0, SUpgradeNotice::Outstanding());
}

TEST(WndManager, UpgradeNoticeWithoutADialogIsLogged) {
    CWndManager manager;
    ASSERT_TRUE(manager.CreateManagerWindow());
    // A recent reminder would hold the notice back before it reached the log.
    DeleteKey("Prefs", "Upgrade_Remind", REGROOT_PRODUCT_CU);
    std::vector<std::string> log;
    manager.m_Log = [&](const char* line) { log.push_back(line); };
    // The length 18 covers the whole text without its terminating null. With m_ShowUpgrade not
    // set, the notice goes to the log.
    ASSERT_TRUE(SUpgradeNotice::Post(manager.m_hWnd, "http://x.invalid/u", 18, 42));
    Pump(50);
    ASSERT_EQ(1u, log.size());
    EXPECT_NE(std::string::npos, log[0].find("http://x.invalid/u"));
    EXPECT_NE(std::string::npos, log[0].find("42"));
    EXPECT_EQ(1, manager.m_nUpgradeNotices);
}
