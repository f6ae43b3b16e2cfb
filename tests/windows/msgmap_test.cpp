// Message maps: the derived map wins and falls back to its base; commands,
// notifications and reflected messages reach the right handler.
#include <gtest/gtest.h>

#include "test_resource.h"
#include "test_util.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;

const UINT WM_TEST_A = WM_APP + 1;
const UINT WM_TEST_B = WM_APP + 2;
const UINT WM_TEST_UNHANDLED = WM_APP + 3;
const UINT WM_TEST_DERIVED_ONLY = WM_APP + 4;
UINT g_registeredMsg = RegisterWindowMessageA("VfcTestRegisteredMessage");

class CBaseTestDlg : public CDialog {
public:
    CBaseTestDlg() : CDialog(IDD_TEST_MAIN) {}
    BOOL OnInitDialog() override {
        g_log.push_back("base-init");
        return CDialog::OnInitDialog();
    }

protected:
    afx_msg void OnGo() { g_log.push_back("base-go"); }
    afx_msg LRESULT OnTestA(WPARAM w, LPARAM) {
        g_log.push_back("base-a" + std::to_string(w));
        return 100;
    }
    afx_msg LRESULT OnTestB(WPARAM w, LPARAM) {
        g_log.push_back("base-b" + std::to_string(w));
        return 200;
    }
    afx_msg void OnRange(UINT nID) { g_log.push_back("range" + std::to_string(nID)); }
    afx_msg LRESULT OnRegistered(WPARAM w, LPARAM l) {
        g_log.push_back("registered" + std::to_string(w + l));
        return 7;
    }
    afx_msg void OnEditChange() { g_log.push_back("parent-en-change"); }
    afx_msg void OnListNotify(NMHDR* pNMHDR, LRESULT* pResult) {
        g_log.push_back("parent-notify" + std::to_string((int)pNMHDR->code));
        *pResult = 55;
    }
    afx_msg void OnTimer(UINT_PTR nIDEvent) {
        g_log.push_back("base-timer" + std::to_string(nIDEvent));
        KillTimer(nIDEvent);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseTestDlg, CDialog)
    ON_BN_CLICKED(IDC_GO, OnGo)
    ON_MESSAGE(WM_TEST_A, OnTestA)
    ON_MESSAGE(WM_TEST_B, OnTestB)
    ON_COMMAND_RANGE(IDC_RANGE_FIRST, IDC_RANGE_LAST, OnRange)
    ON_REGISTERED_MESSAGE(g_registeredMsg, OnRegistered)
    ON_EN_CHANGE(IDC_EDIT_TEXT, OnEditChange)
    ON_NOTIFY(NM_DBLCLK, IDC_LIST, OnListNotify)
    ON_WM_TIMER()
END_MESSAGE_MAP()

class CDerivedTestDlg : public CBaseTestDlg {
public:
    BOOL OnInitDialog() override {
        g_log.push_back("derived-init");
        return CBaseTestDlg::OnInitDialog();
    }

protected:
    afx_msg void OnGoDerived() { g_log.push_back("derived-go"); }
    afx_msg LRESULT OnTestADerived(WPARAM w, LPARAM) {
        g_log.push_back("derived-a" + std::to_string(w));
        return 300;
    }
    afx_msg LRESULT OnDerivedOnly(WPARAM, LPARAM) {
        g_log.push_back("derived-only");
        return 400;
    }
    // Handles one id of the base's range itself.
    afx_msg void OnThree() { g_log.push_back("derived-three"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDerivedTestDlg, CBaseTestDlg)
    ON_BN_CLICKED(IDC_GO, OnGoDerived)
    ON_MESSAGE(WM_TEST_A, OnTestADerived)
    ON_MESSAGE(WM_TEST_DERIVED_ONLY, OnDerivedOnly)
    ON_COMMAND(2003, OnThree)
END_MESSAGE_MAP()

class MessageMapTest : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
};

TEST_F(MessageMapTest, DerivedMapWinsAndFallsBackToBase) {
    CDerivedTestDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_MAIN));
    EXPECT_EQ("derived-init,base-init", wintest::Join(g_log));
    g_log.clear();

    struct Case {
        UINT msg;
        WPARAM w;
        LRESULT result;
        const char* log;
    } cases[] = {
        {WM_TEST_A, 1, 300, "derived-a1"},       // both maps: the derived one answers
        {WM_TEST_B, 2, 200, "base-b2"},          // base only: falls back
        {WM_TEST_DERIVED_ONLY, 0, 400, "derived-only"},
        {WM_TEST_UNHANDLED, 0, 0, ""},           // neither: the dialog's default
    };
    for (const Case& c : cases) {
        g_log.clear();
        EXPECT_EQ(c.result, dlg.SendMessage(c.msg, c.w, 0)) << c.log;
        EXPECT_EQ(c.log, wintest::Join(g_log));
    }

    g_log.clear();
    ::SendMessageA(::GetDlgItem(dlg.m_hWnd, IDC_GO), BM_CLICK, 0, 0);
    EXPECT_EQ("derived-go", wintest::Join(g_log));

    // A timer handled only in the base map.
    g_log.clear();
    dlg.SetTimer(9, 10, NULL);
    EXPECT_TRUE(wintest::PumpUntil([] { return !g_log.empty(); }));
    EXPECT_EQ("base-timer9", wintest::Join(g_log));
    dlg.DestroyWindow();
}

TEST_F(MessageMapTest, BaseClassAloneUsesItsOwnHandlers) {
    CBaseTestDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_MAIN));
    g_log.clear();
    EXPECT_EQ(100, dlg.SendMessage(WM_TEST_A, 5, 0));
    EXPECT_EQ(0, dlg.SendMessage(WM_TEST_DERIVED_ONLY, 0, 0));
    ::SendMessageA(::GetDlgItem(dlg.m_hWnd, IDC_GO), BM_CLICK, 0, 0);
    EXPECT_EQ("base-a5,base-go", wintest::Join(g_log));
    dlg.DestroyWindow();
}

TEST_F(MessageMapTest, CommandsRangesRegisteredMessagesAndNotifications) {
    CDerivedTestDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_MAIN));
    g_log.clear();
    // Button clicks over the range: 2003 is taken by the derived class's single entry.
    for (int id = IDC_RANGE_FIRST; id <= IDC_RANGE_LAST; ++id)
        ::SendMessageA(::GetDlgItem(dlg.m_hWnd, id), BM_CLICK, 0, 0);
    EXPECT_EQ("range2001,range2002,derived-three,range2004,range2005", wintest::Join(g_log));

    // A menu command (no control) reaches the same entries.
    g_log.clear();
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(2002, 0), 0);
    EXPECT_EQ("range2002", wintest::Join(g_log));

    g_log.clear();
    EXPECT_EQ(7, dlg.SendMessage(g_registeredMsg, 2, 3));
    EXPECT_EQ("registered5", wintest::Join(g_log));

    // EN_CHANGE from the edit.
    g_log.clear();
    ::SetWindowTextA(::GetDlgItem(dlg.m_hWnd, IDC_EDIT_TEXT), "x");
    EXPECT_EQ("parent-en-change", wintest::Join(g_log));

    // WM_NOTIFY: the matching code and id only.
    HWND hList = ::GetDlgItem(dlg.m_hWnd, IDC_LIST);
    struct Case {
        UINT code;
        LRESULT result;
        const char* log;
    } cases[] = {
        {(UINT)NM_DBLCLK, 55, "parent-notify-3"},
        {(UINT)NM_CLICK, 0, ""},
    };
    for (const Case& c : cases) {
        g_log.clear();
        NMHDR nm = {hList, IDC_LIST, c.code};
        EXPECT_EQ(c.result, dlg.SendMessage(WM_NOTIFY, IDC_LIST, (LPARAM)&nm));
        EXPECT_EQ(c.log, wintest::Join(g_log));
    }
    dlg.DestroyWindow();
}

// Controls that handle their own notifications through reflection.
class CReflectingEdit : public CEdit {
public:
    BOOL m_bLetParentSee = FALSE;
    CBrush m_brush;
    CReflectingEdit() { m_brush.CreateSolidBrush(RGB(1, 2, 3)); }

protected:
    afx_msg BOOL OnChange() {
        g_log.push_back("edit-reflected-change");
        return !m_bLetParentSee;
    }
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor) {
        g_log.push_back("edit-ctlcolor" + std::to_string(nCtlColor));
        pDC->SetTextColor(RGB(200, 0, 0));
        return m_brush;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CReflectingEdit, CEdit)
    ON_CONTROL_REFLECT_EX(EN_CHANGE, OnChange)
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class COwnerDrawButton : public CButton {
public:
    void DrawItem(LPDRAWITEMSTRUCT lpDIS) override { g_log.push_back("button-draw" + std::to_string(lpDIS->CtlID)); }
};

class CNotifyingList : public CWnd {
protected:
    afx_msg void OnDblClk(NMHDR*, LRESULT* pResult) {
        g_log.push_back("list-reflected-dblclk");
        *pResult = 66;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CNotifyingList, CWnd)
    ON_NOTIFY_REFLECT(NM_DBLCLK, OnDblClk)
END_MESSAGE_MAP()

class CReflectDlg : public CBaseTestDlg {
public:
    CReflectingEdit m_edit;
    COwnerDrawButton m_button;
    CNotifyingList m_list;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, IDC_EDIT_TEXT, m_edit);
        DDX_Control(pDX, IDC_OWNERDRAW, m_button);
        DDX_Control(pDX, IDC_LIST, m_list);
    }
};

TEST_F(MessageMapTest, ReflectedMessagesReachTheControl) {
    CReflectDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_MAIN));
    ASSERT_EQ(::GetDlgItem(dlg.m_hWnd, IDC_EDIT_TEXT), dlg.m_edit.m_hWnd);

    // The control takes EN_CHANGE; the parent's entry does not run.
    g_log.clear();
    dlg.m_edit.SetWindowText("abc");
    EXPECT_EQ("edit-reflected-change", wintest::Join(g_log));
    // The _EX handler may pass it on to the parent.
    dlg.m_edit.m_bLetParentSee = TRUE;
    g_log.clear();
    dlg.m_edit.SetWindowText("abcd");
    EXPECT_EQ("edit-reflected-change,parent-en-change", wintest::Join(g_log));

    // Colours: the control's brush answers the parent's WM_CTLCOLOREDIT.
    g_log.clear();
    HDC hdc = ::GetDC(dlg.m_edit.m_hWnd);
    LRESULT brush = dlg.SendMessage(WM_CTLCOLOREDIT, (WPARAM)hdc, (LPARAM)dlg.m_edit.m_hWnd);
    EXPECT_EQ((LRESULT)(HBRUSH)dlg.m_edit.m_brush, brush);
    EXPECT_EQ(RGB(200, 0, 0), ::GetTextColor(hdc));
    ::ReleaseDC(dlg.m_edit.m_hWnd, hdc);
    EXPECT_EQ("edit-ctlcolor" + std::to_string(CTLCOLOR_EDIT), wintest::Join(g_log));

    // Owner draw: WM_DRAWITEM of the parent reaches the button's DrawItem.
    g_log.clear();
    DRAWITEMSTRUCT dis = {};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = IDC_OWNERDRAW;
    dis.hwndItem = dlg.m_button.m_hWnd;
    dis.hDC = ::GetDC(dlg.m_button.m_hWnd);
    EXPECT_EQ(TRUE, dlg.SendMessage(WM_DRAWITEM, IDC_OWNERDRAW, (LPARAM)&dis));
    ::ReleaseDC(dlg.m_button.m_hWnd, dis.hDC);
    EXPECT_EQ("button-draw" + std::to_string(IDC_OWNERDRAW), wintest::Join(g_log));

    // WM_NOTIFY reflected: the control's result, the parent's entry skipped.
    g_log.clear();
    NMHDR nm = {dlg.m_list.m_hWnd, IDC_LIST, (UINT)NM_DBLCLK};
    EXPECT_EQ(66, dlg.SendMessage(WM_NOTIFY, IDC_LIST, (LPARAM)&nm));
    EXPECT_EQ("list-reflected-dblclk", wintest::Join(g_log));
    dlg.DestroyWindow();
    EXPECT_EQ(NULL, dlg.m_edit.m_hWnd);
    EXPECT_EQ(NULL, dlg.m_list.m_hWnd);
}

TEST_F(MessageMapTest, CallerWithoutObjectSeesTheDialogsDefaultAnswers) {
    // A window message that no map handles reaches the dialog manager: DM_GETDEFID answers IDOK.
    CDerivedTestDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_MAIN));
    EXPECT_EQ(MAKELONG(IDOK, DC_HASDEFID), dlg.SendMessage(DM_GETDEFID, 0, 0));
    dlg.DestroyWindow();
}

}  // namespace
