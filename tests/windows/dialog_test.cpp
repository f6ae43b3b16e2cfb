// Dialogs: a modal dialog returns its result while a modeless dialog beside
// it keeps working and posted completions reach their owner window.
#include <gtest/gtest.h>

#include "test_resource.h"
#include "test_util.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;

const UINT WM_TRANSACTION_DONE_12 = WM_USER + 12;
const UINT WM_TEST_KICK = WM_APP + 20;

// A hidden window that receives completions, as the program's work objects post them.
class CCompletionWnd : public CWnd {
public:
    WPARAM m_status = 0;
    LPARAM m_object = 0;
    int m_count = 0;
    HWND m_hNotify = NULL;  // told when a completion arrived

protected:
    afx_msg LRESULT OnDone(WPARAM wParam, LPARAM lParam) {
        m_status = wParam;
        m_object = lParam;
        ++m_count;
        g_log.push_back("owner-done");
        if (m_hNotify) ::PostMessageA(m_hNotify, WM_TEST_KICK, 0, 0);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CCompletionWnd, CWnd)
    ON_MESSAGE(WM_TRANSACTION_DONE_12, OnDone)
END_MESSAGE_MAP()

class CModelessDlg : public CDialog {
public:
    int m_okCount = 0;
    int m_goCount = 0;
    CDialog* m_pModalToEnd = nullptr;

protected:
    void OnOK() override {
        ++m_okCount;
        g_log.push_back("modeless-ok");
    }
    void OnCancel() override { DestroyWindow(); }
    afx_msg void OnGo() {
        ++m_goCount;
        g_log.push_back("modeless-go");
        if (m_pModalToEnd) m_pModalToEnd->EndDialog(42);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CModelessDlg, CDialog)
    ON_BN_CLICKED(IDC_GO, OnGo)
END_MESSAGE_MAP()

// The modal dialog drives the scenario from its own timer.
class CDrivingModalDlg : public CDialog {
public:
    CDrivingModalDlg(CWnd* pParent) : CDialog(IDD_TEST_MODAL, pParent) {}
    CCompletionWnd* m_pOwner = nullptr;
    CModelessDlg* m_pModeless = nullptr;
    BOOL m_bParentDisabledDuringLoop = FALSE;
    BOOL m_bVisibleDuringLoop = FALSE;
    int m_step = 0;

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetTimer(1, 20, NULL);
        return TRUE;
    }
    afx_msg void OnTimer(UINT_PTR) {
        switch (m_step++) {
        case 0:
            m_bParentDisabledDuringLoop = m_pModeless->GetParent() == NULL
                                              ? FALSE
                                              : !::IsWindowEnabled(m_pModeless->GetParent()->m_hWnd);
            m_bVisibleDuringLoop = IsWindowVisible();
            // A worker's completion: posted, not sent.
            ::PostMessageA(m_pOwner->m_hWnd, WM_TRANSACTION_DONE_12, 3, 0x1234);
            break;
        case 1:
            // Enter in the modeless dialog's edit: its own dialog keys work beside the modal loop.
            ::PostMessageA(::GetDlgItem(m_pModeless->m_hWnd, IDC_EDIT_TEXT), WM_KEYDOWN, VK_RETURN, 0x001C0001);
            break;
        case 2:
            // A click in the modeless dialog ends this one.
            KillTimer(1);
            m_pModeless->m_pModalToEnd = this;
            ::PostMessageA(::GetDlgItem(m_pModeless->m_hWnd, IDC_GO), BM_CLICK, 0, 0);
            break;
        }
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDrivingModalDlg, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
};

TEST_F(DialogTest, ModalReturnsWhileModelessAndPostedCompletionsKeepWorking) {
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, AfxRegisterWndClass(0), "frame", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, NULL, NULL));
    CCompletionWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), NULL, WS_POPUP | WS_DISABLED, 0, 0, 0, 0, NULL, NULL));
    CModelessDlg modeless;
    ASSERT_TRUE(modeless.Create(IDD_TEST_MODELESS, &frame));

    CDrivingModalDlg modal(&frame);
    modal.m_pOwner = &owner;
    modal.m_pModeless = &modeless;
    EXPECT_TRUE(::IsWindowEnabled(frame.m_hWnd));
    INT_PTR result = modal.DoModal();

    EXPECT_EQ(42, result);
    EXPECT_EQ("owner-done,modeless-ok,modeless-go", wintest::Join(g_log));
    EXPECT_EQ(3u, owner.m_status);
    EXPECT_EQ(0x1234, owner.m_object);
    EXPECT_TRUE(modal.m_bParentDisabledDuringLoop);
    EXPECT_TRUE(modal.m_bVisibleDuringLoop);
    // Afterwards: the owner has its input back, the modal window is gone, the modeless one lives.
    EXPECT_TRUE(::IsWindowEnabled(frame.m_hWnd));
    EXPECT_EQ(NULL, modal.m_hWnd);
    ASSERT_NE(nullptr, modeless.m_hWnd);
    EXPECT_TRUE(::IsWindow(modeless.m_hWnd));
    EXPECT_EQ(&modeless, CWnd::FromHandlePermanent(modeless.m_hWnd));
    modeless.DestroyWindow();
    owner.DestroyWindow();
    frame.DestroyWindow();
}

class CEndsAtOnceDlg : public CDialog {
public:
    CEndsAtOnceDlg() : CDialog(IDD_TEST_MODAL) {}
    BOOL m_bDestroySeen = FALSE;

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        EndDialog(7);  // before the loop starts
        return TRUE;
    }
    afx_msg void OnDestroy() {
        m_bDestroySeen = TRUE;
        CDialog::OnDestroy();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CEndsAtOnceDlg, CDialog)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

TEST_F(DialogTest, EndDialogDuringInitialisationEndsWithoutLoop) {
    CEndsAtOnceDlg dlg;
    EXPECT_EQ(7, dlg.DoModal());
    EXPECT_TRUE(dlg.m_bDestroySeen);
    EXPECT_EQ(NULL, dlg.m_hWnd);
}

class CCancelByKeyDlg : public CDialog {
public:
    CCancelByKeyDlg() : CDialog(IDD_TEST_MODAL) {}

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // Escape typed into the edit: the dialog keys of the modal loop turn it into IDCANCEL.
        ::PostMessageA(::GetDlgItem(m_hWnd, IDC_EDIT_TEXT), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        return TRUE;
    }
};

TEST_F(DialogTest, EscapeInModalDialogCancels) {
    CCancelByKeyDlg dlg;
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
}

TEST_F(DialogTest, MissingTemplateFailsWithoutWindow) {
    CDialog dlg(4711);
    EXPECT_EQ(-1, dlg.DoModal());
    EXPECT_FALSE(dlg.Create(4711));
    EXPECT_EQ(NULL, dlg.m_hWnd);
}

}  // namespace
