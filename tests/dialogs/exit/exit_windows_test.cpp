// The exit with windows open: the program's start-up runs to its main
// window, which leaves modeless dialogs registered with the window manager
// (a request dialog that deletes itself, an application dialog) and the
// event window; ExitInstance destroys all of them while the skin manager
// still exists, and every skin bitmap and brush is given back.
#include <gtest/gtest.h>

#include <quarry_sdb.h>

#include <functional>
#include <string>

#include "../../app/account_fixture.h"
#include "app/program_objects.h"
#include "app/vantry_app.h"
#include "events/event_wnd.h"
#include "manager/transaction_manager.h"
#include "session/server_session.h"
#include "windows/request_dialog.h"
#include "windows/wnd_manager.h"

#include "base_dialog.h"
#include "dialog_test_ids.h"
#include "skin_manager.h"

// As the program has it: built before the application object.
SkinManager theSkinManager;

namespace {

class ExitApp : public CVantryClientApp {
public:
    std::function<void(ExitApp&)> whileRunning;
    std::string messages;
    int ShowStartupMessage(LPCSTR text, LPCSTR, UINT) override {
        messages += text;
        return IDOK;
    }
    int ShowMessageBox(LPCSTR text, LPCSTR, UINT, HWND) override {
        messages += text;
        return IDOK;
    }
    INT_PTR RunRegistration() override { return IDCANCEL; }
    INT_PTR RunMainDialog() override {
        if (whileRunning) whileRunning(*this);
        return IDOK;
    }
};

class CountedRequestDialog : public CRequestDialog {
public:
    CountedRequestDialog(bool* deleted, const SWindowContext& context)
        : CRequestDialog(IDD_REQUEST, context, NULL), m_pDeleted(deleted) {}
    ~CountedRequestDialog() override { *m_pDeleted = true; }
    bool* m_pDeleted;
};

// A modeless application dialog as the program makes them: it deletes
// itself once its window is gone.
class SelfDeletingDialog : public CBaseDialog {
public:
    explicit SelfDeletingDialog(bool* deleted) : CBaseDialog(IDD_RESIZABLE, NULL), m_pDeleted(deleted) {}
    ~SelfDeletingDialog() override { *m_pDeleted = true; }
    void PostNcDestroy() override { delete this; }
    bool* m_pDeleted;
};

}  // namespace

TEST(ExitWithWindowsOpen, EveryRegisteredWindowGoesBeforeTheSkinAndItsCountsReturnToZero) {
    PreparedAccount account;
    CTransactionManager manager;
    SServerSession session;
    SProgramObjects objects(&manager, &session);
    ASSERT_EQ(0, theSkinManager.BitmapCount());
    ASSERT_EQ(0, theSkinManager.BrushCount());
    bool requestDeleted = false, dialogDeleted = false;
    HWND request = NULL, plain = NULL, eventWnd = NULL, wndManager = NULL;
    int bitmapsWhileOpen = 0, registered = 0;
    {
        ExitApp app;
        app.whileRunning = [&](ExitApp& a) {
            wndManager = a.WndManager().m_hWnd;
            ASSERT_NE(nullptr, wndManager) << "made at start-up";
            EXPECT_EQ(wndManager, session.GetUpgradeWindow()) << "the session's upgrade notices go there";
            CountedRequestDialog* r = new CountedRequestDialog(&requestDeleted, a.WindowContext());
            ASSERT_TRUE(r->Create());
            r->ShowBusy(TRUE);
            request = r->m_hWnd;
            SelfDeletingDialog* dialog = new SelfDeletingDialog(&dialogDeleted);
            ASSERT_TRUE(dialog->Create());
            a.WndManager().RegisterWindow(dialog, 0, 3);
            plain = dialog->m_hWnd;
            eventWnd = a.Wiring().EventWnd() ? a.Wiring().EventWnd()->m_hWnd : NULL;
            registered = a.WndManager().Count();
            bitmapsWhileOpen = theSkinManager.BitmapCount();
        };
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(2, registered) << app.messages;
        EXPECT_GT(bitmapsWhileOpen, 0);
        app.ExitInstance();
        EXPECT_FALSE(::IsWindow(request));
        EXPECT_TRUE(requestDeleted);
        EXPECT_FALSE(::IsWindow(plain));
        EXPECT_TRUE(dialogDeleted);
        EXPECT_FALSE(::IsWindow(wndManager));
        if (eventWnd) {
            EXPECT_FALSE(::IsWindow(eventWnd));
        }
        EXPECT_EQ(0, app.WndManager().Count());
        EXPECT_EQ(nullptr, session.GetUpgradeWindow());
        // Before any static object goes.
        EXPECT_EQ(0, theSkinManager.BitmapCount());
        EXPECT_EQ(0, theSkinManager.BrushCount());
    }
}
