// A request dialog against the stand-in: a user-details dialog sends its
// request through a real session, animates while it runs, shows the answer
// on the completion; Cancel while the request runs keeps the dialog open
// with Cancel disabled until the cancelled request completes, then it
// closes, leaves the window manager and deletes itself.
#include "messages/window_messages.h"
#include "windows/request_dialog.h"
#include "windows/wnd_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "dialog_test_ids.h"
#include "requests/user_details_request.h"
#include "session_fixture.h"
#include "skin_manager.h"
#include "timer/timer_service.h"
#include "transaction/server_request.h"
#include "session/upgrade_notice.h"

#include <tessel.h>

SkinManager theSkinManager;

namespace {

const DWORD A = 40101, B = 40102;

// Takes a request through its whole cycle: OK starts it, the completion message hands it back, and
// the fields keep the outcome for the test. The dialog deletes itself, so the test learns of its
// end through the flag.
class DetailsDialog : public CRequestDialog {
public:
    DetailsDialog(DWORD asked, bool* deleted, const SWindowContext& context)
        : CRequestDialog(IDD_REQUEST, context, NULL), m_Asked(asked), m_pDeleted(deleted) {}
    ~DetailsDialog() override { *m_pDeleted = true; }
    DWORD m_Asked;
    // Written in the destructor, so the flag must outlive the dialog.
    bool* m_pDeleted;
    int completions = 0;
    // Holds this value until the first completion replaces it.
    DWORD status = 0xFFFFFFFF;
    std::string nick;

protected:
    void OnOK() override {
        // One request at a time: a second OK while one runs does nothing.
        if (Request() != NULL)
            return;
        ShowBusy(TRUE);
        StartRequest(std::make_unique<SUserDetailsRequest>(1, m_hWnd, m_Asked), &SUserDetailsRequest::Start);
    }
    afx_msg LRESULT OnDone(WPARAM wParam, LPARAM lParam) {
        // Takes the request over from the message, so it is freed when this handler returns. A
        // null result is neither counted nor allowed to change the busy state.
        std::unique_ptr<SUserDetailsRequest> done = TakeCompletion<SUserDetailsRequest>(lParam);
        if (!done)
            return 0;
        ++completions;
        ShowBusy(FALSE);
        status = (DWORD)wParam;
        nick = (LPCSTR)done->m_Info.m_strNick;
        // Comes last because destroying the window also deletes this object; no member may be
        // touched afterwards.
        if (m_bCancelled)
            DestroyWindow();
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DetailsDialog, CRequestDialog)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_USER_DETAILS), OnDone)
END_MESSAGE_MAP()

bool PumpUntil(const std::function<bool()>& done, DWORD ms) {
    DWORD start = ::GetTickCount();
    // The condition is tested before the clock and before any dispatch, so one that already holds
    // succeeds without pumping, and one met by the last batch still counts after the time is up.
    while (!done()) {
        if (::GetTickCount() - start > ms)
            return false;
        MSG msg;
        while (::PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        ::Sleep(5);
    }
    return true;
}

class RequestDialogNet : public ::testing::Test {
protected:
    // The order matters: the users are added before the server starts, the client needs the key
    // made for its user, and requests get the session once the client is online.
    void SetUp() override {
        StartLayers();
        hServer = server.ServerKey();
        keys = server.AddUsers({{A, {B}}, {B, {}}});
        ASSERT_EQ(2u, keys.size());
        ASSERT_TRUE(hServer && keys[0] && server.Start());
        client.reset(new Client(server, A, keys[0], hServer));
        ASSERT_TRUE(client->Online());
        SServerRequest::s_pSession = &client->m_Session;
        context.windows = &manager;
        context.timers = &timers;
    }
    // Open dialogs go first, while the session their requests use still exists. The static pointer
    // is cleared before the client, because it points into that client.
    void TearDown() override {
        manager.DestroyAll();
        SServerRequest::s_pSession = NULL;
        client.reset();
    }
    StandIn server;
    DWORD hServer = 0;
    std::vector<DWORD> keys;
    std::unique_ptr<Client> client;
    SWindowContext context;
    CWndManager manager;
    STimerService timers;
};

}  // namespace

TEST_F(RequestDialogNet, DetailsOfAKnownAndAnUnknownUser) {
    // 49999 was not added to the server, so its request completes with a refusal and an empty
    // nick.
    struct {
        DWORD asked;
        DWORD status;
        const char* nick;
    } cases[] = {{B, TX_OK, "user40102"}, {49999, TX_REFUSED, ""}};
    for (auto& c : cases) {
        bool deleted = false;
        // Not deleted by the test: the dialog does that itself when its window goes.
        DetailsDialog* dlg = new DetailsDialog(c.asked, &deleted, context);
        ASSERT_TRUE(dlg->Create());
        ASSERT_EQ(dlg, manager.FindDialog(IDD_REQUEST));
        // Sent rather than posted, so OnOK has run when this returns and the busy state can be
        // checked before any pumping.
        dlg->SendMessage(WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(dlg->m_bBusy);
        ASSERT_TRUE(PumpUntil([&] { return dlg->completions > 0; }, 20000)) << c.asked;
        EXPECT_EQ(c.status, dlg->status) << c.asked;
        EXPECT_EQ(std::string(c.nick), dlg->nick) << c.asked;
        EXPECT_FALSE(dlg->m_bBusy);
        EXPECT_NE(nullptr, dlg->m_hWnd) << "a finished request leaves the dialog open";
        dlg->SendMessage(WM_COMMAND, IDCANCEL, 0);  // no request: Cancel closes
        // Cancel without a request destroys the dialog inside SendMessage, so dlg is a dangling
        // pointer from here on.
        EXPECT_TRUE(deleted);
        EXPECT_EQ(0, manager.Count());
    }
    EXPECT_TRUE(server.WaitEvent("request 40101 code 17", 5000));
}

// Cancelling does not close the dialog at once: it stays, with Cancel disabled, until the
// completion arrives and OnDone destroys it.
TEST_F(RequestDialogNet, CancelWaitsForTheCancelledRequestThenCloses) {
    bool deleted = false;
    DetailsDialog* dlg = new DetailsDialog(B, &deleted, context);
    ASSERT_TRUE(dlg->Create());
    dlg->SendMessage(WM_COMMAND, IDOK, 0);
    STransaction* request = dlg->Request();
    ASSERT_NE(nullptr, request);
    // Before anything is dispatched: the completion cannot have been handled.
    dlg->SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(request->IsCancelled());
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, IDCANCEL)));
    EXPECT_FALSE(deleted);
    // Watches the test's own flag and not the dialog, which is gone once the condition holds.
    ASSERT_TRUE(PumpUntil([&] { return deleted; }, 20000));
    EXPECT_EQ(0, manager.Count());
    // Cancelling ends one request and leaves the session online.
    EXPECT_EQ((DWORD)SESSION_ONLINE, client->m_Session.GetState());
}

namespace {
int g_urlFrees = 0;
// Counts a release and still performs it, so the URLs do not leak during the test.
void CountingFree(void* p) {
    ++g_urlFrees;
    free(p);
}
}  // namespace

// The stand-in puts an upgrade notice into every status reply, keep-alives
// included: the window the session was given after its configuration takes
// each one and frees every URL.
TEST(UpgradeNotices, EveryStatusReplyBringsOneToTheWindowManager) {
    StartLayers();
    FastKeepAlives fast;
    StandIn server;
    DWORD hServer = server.ServerKey();
    std::vector<DWORD> keys = server.AddUsers({{A, {}}});
    ASSERT_EQ(1u, keys.size());
    ASSERT_TRUE(hServer && keys[0] && server.Start(fast.Args({"--upgrade", "http://updates.invalid/vantry-setup.exe", "1234567"})));
    CWndManager manager;
    ASSERT_TRUE(manager.CreateManagerWindow());
    // Removes what an earlier run may have saved, so the result does not depend on it.
    DeleteKey("Prefs", "Upgrade_Remind", REGROOT_PRODUCT_CU);
    manager.m_pfnFreeUrl = &CountingFree;
    std::vector<std::string> shown;
    manager.m_ShowUpgrade = [&](const char* url, DWORD size) { shown.push_back(std::string(url) + " " + std::to_string(size)); };
    g_urlFrees = 0;
    Client client(server, A, keys[0], hServer);
    // Set before going online, so that the login's own reply already has a window to go to.
    client.m_Session.SetUpgradeWindow(manager.m_hWnd);
    ASSERT_TRUE(client.Online());
    // The login's reply, then a keep-alive every second.
    ASSERT_TRUE(PumpUntil([&] { return manager.m_nUpgradeNotices >= 3; }, 40000)) << manager.m_nUpgradeNotices;
    // Equal counts mean one release for each notice: none leaked, none freed twice.
    EXPECT_EQ(manager.m_nUpgradeNotices, g_urlFrees);
    // Guards the access to the first element below.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ("http://updates.invalid/vantry-setup.exe 1234567", shown[0]);
    // Without a window nothing is posted any more.
    client.m_Session.SetUpgradeWindow(NULL);
    EXPECT_EQ(0, SUpgradeNotice::Outstanding());
}
