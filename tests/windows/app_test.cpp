// The application object: the entry point's order, the message loop ending
// with the main window, commands and message boxes through the application.
#include <gtest/gtest.h>

#include "test_resource.h"
#include "test_util.h"

#include <string>
#include <vector>

namespace {

const UINT WM_TEST_CLOSE_MAIN = WM_APP + 50;
const UINT WM_TEST_EATEN = WM_APP + 51;
const UINT ID_TEST_APP_COMMAND = 0xE300;

class CMainTestWnd : public CWnd {
public:
    std::vector<std::string>* m_pLog = nullptr;
    void PostNcDestroy() override { delete this; }

protected:
    afx_msg LRESULT OnCloseMain(WPARAM, LPARAM) {
        m_pLog->push_back("close");
        DestroyWindow();
        return 0;
    }
    afx_msg LRESULT OnEaten(WPARAM, LPARAM) {
        m_pLog->push_back("eaten-reached-window");
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMainTestWnd, CWnd)
    ON_MESSAGE(WM_TEST_CLOSE_MAIN, OnCloseMain)
    ON_MESSAGE(WM_TEST_EATEN, OnEaten)
END_MESSAGE_MAP()

class CTestApp : public CWinApp {
public:
    enum Mode { Idle, FailInit, RunLoop };
    Mode m_mode = Idle;
    std::vector<std::string> m_log;
    bool m_bCaptureBoxes = false;
    std::vector<std::pair<std::string, UINT>> m_boxes;

    BOOL InitInstance() override {
        m_log.push_back("init");
        if (m_mode != RunLoop) return FALSE;
        CMainTestWnd* pMain = new CMainTestWnd;
        pMain->m_pLog = &m_log;
        if (!pMain->CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP, 0, 0, 10, 10, NULL, NULL)) return FALSE;
        m_pMainWnd = pMain;
        pMain->PostMessage(WM_TEST_EATEN);
        pMain->PostMessage(WM_TEST_CLOSE_MAIN);
        return TRUE;
    }
    int ExitInstance() override {
        m_log.push_back("exit");
        int n = CWinApp::ExitInstance();
        return m_mode == FailInit ? 23 : n;
    }
    BOOL PreTranslateMessage(MSG* pMsg) override {
        if (pMsg->message == WM_TEST_EATEN) {
            m_log.push_back("pretranslate");
            return TRUE;
        }
        return CWinApp::PreTranslateMessage(pMsg);
    }
    int DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT nIDPrompt) override {
        if (!m_bCaptureBoxes) return CWinApp::DoMessageBox(lpszPrompt, nType, nIDPrompt);
        m_boxes.emplace_back(lpszPrompt, nType);
        return IDNO;
    }

protected:
    afx_msg void OnAppCommand() { m_log.push_back("app-command"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
    ON_COMMAND(ID_TEST_APP_COMMAND, OnAppCommand)
END_MESSAGE_MAP()

CTestApp theTestApp;

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        theTestApp.m_mode = CTestApp::Idle;
        theTestApp.m_log.clear();
        theTestApp.m_pMainWnd = NULL;
    }
    void TearDown() override { theTestApp.m_pMainWnd = NULL; }
};

TEST_F(AppTest, TheApplicationIsTheMainThreadsObject) {
    EXPECT_EQ(&theTestApp, AfxGetApp());
    EXPECT_EQ(&theTestApp, AfxGetThread());
    EXPECT_TRUE(theTestApp.IsKindOf(RUNTIME_CLASS(CWinApp)));
    EXPECT_TRUE(theTestApp.IsKindOf(RUNTIME_CLASS(CWinThread)));
    EXPECT_EQ(NULL, AfxGetMainWnd());
}

TEST_F(AppTest, InitInstanceFailingEndsWithExitInstancesResult) {
    theTestApp.m_mode = CTestApp::FailInit;
    EXPECT_EQ(23, AfxWinMain(GetModuleHandleA(NULL), NULL, (LPSTR) "", SW_SHOW));
    EXPECT_EQ("init,exit", wintest::Join(theTestApp.m_log));
    // The name from the program's string table (code page 1251).
    EXPECT_STREQ("\xd2\xe5\xf1\xf2", theTestApp.m_pszAppName);
    EXPECT_STREQ("\xd2\xe5\xf1\xf2", AfxGetAppName());
}

TEST_F(AppTest, RunPretranslatesAndEndsWhenTheMainWindowGoes) {
    theTestApp.m_mode = CTestApp::RunLoop;
    EXPECT_EQ(0, AfxWinMain(GetModuleHandleA(NULL), NULL, (LPSTR) "", SW_SHOW));
    EXPECT_EQ("init,pretranslate,close,exit", wintest::Join(theTestApp.m_log));
    EXPECT_EQ(NULL, theTestApp.m_pMainWnd);
}

TEST_F(AppTest, CommandsNoDialogHandlesReachTheApplication) {
    CDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_MODELESS));
    dlg.SendMessage(WM_COMMAND, ID_TEST_APP_COMMAND, 0);
    EXPECT_EQ("app-command", wintest::Join(theTestApp.m_log));
    // System commands (0xF000 and up) stay with the window.
    theTestApp.m_log.clear();
    dlg.SendMessage(WM_COMMAND, 0xF123, 0);
    EXPECT_TRUE(theTestApp.m_log.empty());
    dlg.DestroyWindow();
}

TEST_F(AppTest, MessageBoxesGoThroughTheApplication) {
    theTestApp.m_bCaptureBoxes = true;
    EXPECT_EQ(IDNO, AfxMessageBox("Could not initialize COM dll", MB_YESNO));
    theTestApp.m_bCaptureBoxes = false;
    ASSERT_EQ(1u, theTestApp.m_boxes.size());
    EXPECT_EQ("Could not initialize COM dll", theTestApp.m_boxes[0].first);
    EXPECT_EQ((UINT)MB_YESNO, theTestApp.m_boxes[0].second);
}

TEST_F(AppTest, MainWindowOwnsDialogsMadeWithoutParent) {
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, NULL, NULL));
    theTestApp.m_pMainWnd = &main;
    EXPECT_EQ(&main, AfxGetMainWnd());
    CDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_MODELESS));
    EXPECT_EQ(main.m_hWnd, ::GetWindow(dlg.m_hWnd, GW_OWNER));
    dlg.DestroyWindow();
    // The main window's end clears the pointer and ends the thread's loop.
    main.DestroyWindow();
    EXPECT_EQ(NULL, theTestApp.m_pMainWnd);
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE));
}

}  // namespace
