// The request dialog base: a modeless one registers with the window
// manager, shows frame 0 of the busy animation, animates while busy, keeps
// open on Cancel while its request runs (Cancel disabled, the request
// cancelled), closes on the completion, and leaves the manager and deletes
// itself when destroyed; a modal one does neither.
#include "messages/window_messages.h"
#include "windows/request_dialog.h"
#include "windows/wnd_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "dialog_fixture.h"
#include "dialog_test_ids.h"
#include "message_pump.h"
#include "timer/timer_service.h"
#include "transaction/transaction.h"

using namespace dlgtest;

namespace {

// A request that never runs; the test posts its completion (Notify).
class IdleRequest : public STransaction {
public:
    explicit IdleRequest(HWND owner) : STransaction(1, owner) {}
    WORD GetCode() const override { return REQ_USER_DETAILS; }
};

// Built from the request code that IdleRequest::GetCode returns. The message map binds OnDone to
// this id, so a change to one of the two codes alone would leave the completions unhandled.
const UINT kDone = WM_TRANSACTION_DONE(REQ_USER_DETAILS);

// Read as the constructor's default argument at each construction, so a dialog made before SetUp
// fills it would get an empty context.
SWindowContext g_context;

class TestRequestDialog : public CRequestDialog {
public:
    explicit TestRequestDialog(bool* deleted = nullptr, const SWindowContext& context = g_context)
        : CRequestDialog(IDD_REQUEST, context, NULL), m_pDeleted(deleted) {}
    // A modeless dialog deletes itself, so the tests can't look into it afterwards. They watch
    // this flag instead, and the flag must outlive the dialog.
    ~TestRequestDialog() override {
        if (m_pDeleted)
            *m_pDeleted = true;
    }
    // Call it only after Create: the request is given m_hWnd as the window its completion goes to.
    void StartRequest() {
        CRequestDialog::StartRequest(std::make_unique<IdleRequest>(m_hWnd), &IdleRequest::Start);
        ShowBusy(TRUE);
    }
    HICON BusyIcon() const { return (HICON)::SendDlgItemMessageA(m_hWnd, IDC_BUSY_ICON, STM_GETICON, 0, 0); }
    bool* m_pDeleted;
    int completions = 0;

protected:
    // Replaces the closing that OK does by default, so a test starts a request by sending
    // WM_COMMAND with IDOK.
    void OnOK() override { StartRequest(); }
    afx_msg LRESULT OnDone(WPARAM, LPARAM lParam) {
        if (!TakeCompletion<IdleRequest>(lParam))
            return 0;
        ++completions;
        ShowBusy(FALSE);
        // For a modeless dialog DestroyWindow also deletes this object, so it comes last and no
        // member is touched after it.
        if (m_bCancelled)
            DestroyWindow();
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestRequestDialog, CRequestDialog)
    ON_MESSAGE(kDone, OnDone)
END_MESSAGE_MAP()

class RequestDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearPlacement(IDD_REQUEST);
        g_context = SWindowContext();
        g_context.windows = &manager;
        g_context.timers = &timers;
    }
    // The dialogs go while the context still points at a living manager and timer service. The
    // context is then emptied because both are members of the fixture and die with it, while
    // g_context stays.
    void TearDown() override {
        manager.DestroyAll();
        g_context = SWindowContext();
        ClearPlacement(IDD_REQUEST);
    }
    CWndManager manager;
    STimerService timers;
};

}  // namespace

TEST_F(RequestDialogTest, ModelessRegistersShowsFrameZeroAndDeletesItselfWhenDestroyed) {
    bool deleted = false;
    TestRequestDialog* dlg = new TestRequestDialog(&deleted);
    // Set before Create, because the dialog registers during Create and is looked up under this id
    // right after it.
    dlg->m_Uid = 4242;
    ASSERT_TRUE(dlg->Create());
    EXPECT_EQ(dlg, manager.FindDialog(IDD_REQUEST, 4242));
    EXPECT_TRUE(::GetWindowLongA(::GetDlgItem(dlg->m_hWnd, IDC_BUSY_ICON), GWL_STYLE) & SS_ICON);
    Pump(30);
    UINT zero = 0;
    ASSERT_TRUE(dlg->m_BusyIcon.IsLoaded());
    EXPECT_EQ(dlg->m_BusyIcon.GetFrame(&zero), dlg->BusyIcon());
    dlg->DestroyWindow();
    // Destruction and deletion both happen inside DestroyWindow, so no messages need pumping
    // before the flag is read.
    EXPECT_TRUE(deleted);
    EXPECT_EQ(0, manager.Count());
}

namespace {
// DoModal blocks the test, so a timer callback run by the modal loop looks at the manager and then
// ends the dialog. The members are static because a timer callback gets no pointer of the
// caller's.
struct ModalEnder {
    static TestRequestDialog* dlg;
    static CWndManager* manager;
    static int registered;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        // A tick may come before the window exists. The value -1 means not sampled yet; the count
        // stored next is 0 or more, so later ticks post no second cancel.
        if (dlg->m_hWnd && registered < 0) {
            registered = manager->Count();
            dlg->PostMessage(WM_COMMAND, IDCANCEL, 0);
        }
    }
};
TestRequestDialog* ModalEnder::dlg;
CWndManager* ModalEnder::manager;
int ModalEnder::registered;
}  // namespace

TEST_F(RequestDialogTest, ModalIsNeitherRegisteredNorDeleted) {
    bool deleted = false;
    TestRequestDialog dlg(&deleted);
    ModalEnder::dlg = &dlg;
    ModalEnder::manager = &manager;
    ModalEnder::registered = -1;
    UINT_PTR t = ::SetTimer(NULL, 0, 50, &ModalEnder::Tick);
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    ::KillTimer(NULL, t);
    // Zero proves two things: the tick ran, as it would otherwise still be -1, and the manager
    // held no record while the dialog was open.
    EXPECT_EQ(0, ModalEnder::registered);
    // The dialog lives on the stack, so deleting itself would be fatal here.
    EXPECT_FALSE(deleted);
}

TEST_F(RequestDialogTest, BusyAnimatesUntilTurnedOff) {
    TestRequestDialog* dlg = new TestRequestDialog();
    ASSERT_TRUE(dlg->Create());
    dlg->StartRequest();
    std::set<HICON> seen;
    DWORD start = ::GetTickCount();
    // Ends at four different icons or after ten seconds. The unsigned subtraction stays right when
    // the tick count wraps.
    while (seen.size() < 4 && ::GetTickCount() - start < 10000) {
        Pump(20);
        seen.insert(dlg->BusyIcon());
    }
    EXPECT_GE(seen.size(), 4u);
    dlg->ShowBusy(FALSE);
    // Lets frame changes already queued arrive before the icon is sampled; one of them landing
    // later would look like a running animation.
    Pump(50);
    HICON still = dlg->BusyIcon();
    Pump(400);
    EXPECT_EQ(still, dlg->BusyIcon());
    dlg->DestroyWindow();
}

TEST_F(RequestDialogTest, CancelWhileTheRequestRunsKeepsTheDialogUntilTheCompletion) {
    bool deleted = false;
    TestRequestDialog* dlg = new TestRequestDialog(&deleted);
    ASSERT_TRUE(dlg->Create());
    dlg->ShowWindow(SW_SHOW);
    dlg->SendMessage(WM_COMMAND, IDOK, 0);
    STransaction* request = dlg->Request();
    ASSERT_NE(nullptr, request);
    dlg->SendMessage(WM_COMMAND, IDCANCEL, 0);
    ASSERT_FALSE(deleted);
    EXPECT_TRUE(request->IsCancelled());
    EXPECT_TRUE(dlg->m_bCancelled);
    // Cancel and WM_CLOSE both cancel the request, but only the close sets this flag, as the next
    // test shows.
    EXPECT_FALSE(dlg->m_bAbort);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, IDCANCEL)));
    // Escape again: still open.
    dlg->SendMessage(WM_COMMAND, IDCANCEL, 0);
    ASSERT_FALSE(deleted);
    EXPECT_NE(nullptr, dlg->m_hWnd);
    // The completion closes it.
    request->Notify();
    // The completion is posted, so it needs pumping. The condition reads only the local flag,
    // since dlg dangles once the dialog has gone.
    ASSERT_TRUE(PumpMessagesUntil([&] { return deleted; }, 5000));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(0, manager.Count());
}

TEST_F(RequestDialogTest, CloseAbortsAndWithoutARequestCloses) {
    bool deleted = false;
    TestRequestDialog* dlg = new TestRequestDialog(&deleted);
    ASSERT_TRUE(dlg->Create());
    dlg->StartRequest();
    dlg->SendMessage(WM_CLOSE, 0, 0);
    ASSERT_FALSE(deleted);
    EXPECT_TRUE(dlg->m_bAbort);
    STransaction* request = dlg->Request();
    ASSERT_NE(nullptr, request);
    EXPECT_TRUE(request->IsCancelled());
    request->Notify();
    ASSERT_TRUE(PumpMessagesUntil([&] { return deleted; }, 5000));
    EXPECT_TRUE(deleted);

    bool deleted2 = false;
    TestRequestDialog* idle = new TestRequestDialog(&deleted2);
    ASSERT_TRUE(idle->Create());
    // With no request to wait for, the dialog is gone before SendMessage returns.
    idle->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(deleted2);
}

TEST_F(RequestDialogTest, WindowManagerDestroysBusyDialogsSafely) {
    bool d1 = false, d2 = false;
    TestRequestDialog* a = new TestRequestDialog(&d1);
    TestRequestDialog* b = new TestRequestDialog(&d2);
    ASSERT_TRUE(a->Create());
    ASSERT_TRUE(b->Create());
    a->StartRequest();
    b->StartRequest();
    // Gives both animations time to run, so that the dialogs are destroyed in the middle of them.
    Pump(100);
    EXPECT_EQ(2, manager.Count());
    manager.DestroyAll();
    EXPECT_TRUE(d1);
    EXPECT_TRUE(d2);
    Pump(200);  // the timer thread does not reach them any more
}

TEST_F(RequestDialogTest, WithAnEmptyContextItRunsItsRequestAloneAndStillEnds) {
    // No window manager, no timer service: null objects answer for the rest.
    bool deleted = false;
    TestRequestDialog* dlg = new TestRequestDialog(&deleted, SWindowContext());
    ASSERT_TRUE(dlg->Create());
    EXPECT_EQ(0, manager.Count());
    dlg->SendMessage(WM_COMMAND, IDOK, 0);
    STransaction* request = dlg->Request();
    ASSERT_NE(nullptr, request);
    // StartRequest did call ShowBusy(TRUE), but without a timer service the busy state is not
    // entered.
    EXPECT_FALSE(dlg->m_bBusy) << "nothing to animate with";
    dlg->SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(request->IsCancelled());
    request->Notify();
    // The cancelled request's completion closes it.
    ASSERT_TRUE(PumpMessagesUntil([&] { return deleted; }, 5000));
}
