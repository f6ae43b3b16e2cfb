// The handle map: permanent and temporary objects, subclassing, clean-up on
// destroy, and no use of the window's user data.
#include <gtest/gtest.h>

#include "test_resource.h"
#include "test_util.h"

namespace {

const UINT WM_TEST_PING = WM_APP + 30;

LRESULT CALLBACK PlainProc(HWND hWnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_TEST_PING) return 1;  // the window's own answer
    return DefWindowProcA(hWnd, msg, w, l);
}

HWND CreatePlainWindow(HWND hParent = NULL) {
    static ATOM atom = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = PlainProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "VfcTestPlain";
        return RegisterClassA(&wc);
    }();
    (void)atom;
    return CreateWindowExA(0, "VfcTestPlain", "", hParent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, hParent, NULL,
                           GetModuleHandleA(NULL), NULL);
}

// An in-memory child dialog template with one edit control.
LPCDLGTEMPLATE ChildDialogTemplate() {
    static WORD buffer[64];
    static bool made = false;
    if (!made) {
        made = true;
        WORD* p = buffer;
        DLGTEMPLATE* t = reinterpret_cast<DLGTEMPLATE*>(p);
        t->style = WS_CHILD | DS_CONTROL;
        t->cdit = 1;
        t->cx = 50;
        t->cy = 20;
        p = reinterpret_cast<WORD*>(t + 1);
        *p++ = 0;  // no menu
        *p++ = 0;  // default class
        *p++ = 0;  // no title
        p = reinterpret_cast<WORD*>((reinterpret_cast<UINT_PTR>(p) + 3) & ~(UINT_PTR)3);
        DLGITEMTEMPLATE* item = reinterpret_cast<DLGITEMTEMPLATE*>(p);
        item->style = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
        item->cx = 40;
        item->cy = 12;
        item->id = IDC_EDIT_TEXT;
        p = reinterpret_cast<WORD*>(item + 1);
        *p++ = 0xFFFF;
        *p++ = 0x0081;  // edit
        *p++ = 0;       // no text
        *p++ = 0;       // no creation data
    }
    return reinterpret_cast<LPCDLGTEMPLATE>(buffer);
}

class CPingWnd : public CWnd {
public:
    int m_pings = 0;
    int m_postNcDestroy = 0;
    BOOL m_bDeleteSelf = FALSE;
    void PostNcDestroy() override {
        ++m_postNcDestroy;
        if (m_bDeleteSelf) delete this;
    }

protected:
    afx_msg LRESULT OnPing(WPARAM, LPARAM) {
        ++m_pings;
        return 2 + (LRESULT)Default();  // the subclassed window's own answer comes through Default
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPingWnd, CWnd)
    ON_MESSAGE(WM_TEST_PING, OnPing)
END_MESSAGE_MAP()

TEST(HandleMapTest, TemporaryObjectForForeignWindowPermanentAfterSubclass) {
    HWND h = CreatePlainWindow();
    ASSERT_NE(nullptr, h);
    WNDPROC original = (WNDPROC)GetWindowLongPtrA(h, GWLP_WNDPROC);

    CWnd* pTemp = CWnd::FromHandle(h);
    ASSERT_NE(nullptr, pTemp);
    EXPECT_EQ(h, pTemp->m_hWnd);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(h));
    EXPECT_EQ(pTemp, CWnd::FromHandle(h)) << "one temporary object per handle";

    CPingWnd ping;
    ASSERT_TRUE(ping.SubclassWindow(h));
    EXPECT_EQ(&ping, CWnd::FromHandle(h));
    EXPECT_EQ(&ping, CWnd::FromHandlePermanent(h));
    EXPECT_EQ(3, ::SendMessageA(h, WM_TEST_PING, 0, 0));
    EXPECT_EQ(1, ping.m_pings);

    // A second object cannot take the window.
    CPingWnd other;
    EXPECT_FALSE(other.SubclassWindow(h));
    EXPECT_FALSE(other.Attach(h));
    EXPECT_EQ(&ping, CWnd::FromHandlePermanent(h));

    EXPECT_EQ(h, ping.UnsubclassWindow());
    EXPECT_EQ((LONG_PTR)original, GetWindowLongPtrA(h, GWLP_WNDPROC));
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(h));
    EXPECT_EQ(1, ::SendMessageA(h, WM_TEST_PING, 0, 0));
    EXPECT_EQ(1, ping.m_pings);

    // Subclassing again after unsubclassing works.
    ASSERT_TRUE(other.SubclassWindow(h));
    EXPECT_EQ(3, ::SendMessageA(h, WM_TEST_PING, 0, 0));
    // Destroying the window detaches the object and calls PostNcDestroy once.
    ::DestroyWindow(h);
    EXPECT_EQ(nullptr, other.m_hWnd);
    EXPECT_EQ(1, other.m_postNcDestroy);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(h));
}

TEST(HandleMapTest, SubclassDlgItemRoutesTheControl) {
    CDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_MODELESS));
    CPingWnd edit;
    ASSERT_TRUE(edit.SubclassDlgItem(IDC_EDIT_TEXT, &dlg));
    EXPECT_EQ(&edit, dlg.GetDlgItem(IDC_EDIT_TEXT));
    EXPECT_EQ(2, ::SendDlgItemMessageA(dlg.m_hWnd, IDC_EDIT_TEXT, WM_TEST_PING, 0, 0));
    EXPECT_FALSE(edit.SubclassDlgItem(9999, &dlg)) << "no such control";
    dlg.DestroyWindow();
    // The child went with the dialog.
    EXPECT_EQ(nullptr, edit.m_hWnd);
    EXPECT_EQ(1, edit.m_postNcDestroy);
}

TEST(HandleMapTest, ThousandCreateDestroyCyclesLeaveNoWindowObject) {
    LPCTSTR cls = AfxRegisterWndClass(0);
    AfxDeleteTempObjects();
    LONG baseline = AfxGetLiveWindowObjectCount();
    // Child windows: a top-level window costs the display server far more, and
    // the map treats both alike.
    CWnd* pHost = new CWnd;
    CWnd& host = *pHost;
    ASSERT_TRUE(host.CreateEx(0, cls, "", WS_POPUP, 0, 0, 100, 100, NULL, NULL));
    for (int i = 0; i < 1000; ++i) {
        // Heap objects that delete themselves, a child of theirs, and temporaries.
        CPingWnd* pWnd = new CPingWnd;
        pWnd->m_bDeleteSelf = TRUE;
        ASSERT_TRUE(pWnd->Create(cls, "", WS_CHILD, CRect(0, 0, 50, 50), &host, 7));
        CPingWnd* pChild = new CPingWnd;
        pChild->m_bDeleteSelf = TRUE;
        ASSERT_TRUE(pChild->Create(cls, "", WS_CHILD, CRect(0, 0, 5, 5), pWnd, 1));
        HWND hForeign = CreatePlainWindow(pWnd->m_hWnd);
        ASSERT_NE(nullptr, CWnd::FromHandle(hForeign));
        ASSERT_EQ(pChild, pWnd->GetDlgItem(1));
        pWnd->DestroyWindow();  // takes the child and the foreign window along
    }
    for (int i = 0; i < 1000; ++i) {
        CDialog* pDlg = new CDialog;
        ASSERT_TRUE(pDlg->CreateIndirect(ChildDialogTemplate(), &host));
        ASSERT_EQ(&host, pDlg->GetParent());
        pDlg->DestroyWindow();
        delete pDlg;
    }
    // A few top-level ones as well.
    for (int i = 0; i < 20; ++i) {
        CPingWnd* pTop = new CPingWnd;
        pTop->m_bDeleteSelf = TRUE;
        ASSERT_TRUE(pTop->CreateEx(0, cls, "", WS_POPUP, 0, 0, 10, 10, NULL, NULL));
        pTop->DestroyWindow();
    }
    host.DestroyWindow();
    delete pHost;
    // Temporaries die at the thread's idle time; here, outside any message loop, on request.
    AfxDeleteTempObjects();
    EXPECT_EQ(baseline, AfxGetLiveWindowObjectCount());
}

TEST(HandleMapTest, ObjectDestroyedBeforeItsWindowDestroysTheWindow) {
    LPCTSTR cls = AfxRegisterWndClass(0);
    HWND h;
    {
        CWnd wnd;
        ASSERT_TRUE(wnd.CreateEx(0, cls, "", WS_POPUP, 0, 0, 10, 10, NULL, NULL));
        h = wnd.m_hWnd;
    }
    EXPECT_FALSE(::IsWindow(h));
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(h));
}

// Temporaries made while a message loop handles messages are gone at its next idle moment.
class CTempCountingDlg : public CDialog {
public:
    CTempCountingDlg() : CDialog(IDD_TEST_MAIN) {}
    LONG m_withTemps = 0, m_afterIdle = 0;
    int m_nChildren = 0;
    bool m_made = false;

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetTimer(1, 30, NULL);
        return TRUE;
    }
    afx_msg void OnTimer(UINT_PTR) {
        KillTimer(1);
        // One temporary object per control without an object.
        for (CWnd* p = GetWindow(GW_CHILD); p != NULL; p = p->GetWindow(GW_HWNDNEXT)) ++m_nChildren;
        m_withTemps = AfxGetLiveWindowObjectCount();
        m_made = true;
    }
    // The loop tells its dialog when the queue has run empty (after its idle clean-up).
    afx_msg LRESULT OnKickIdle(WPARAM, LPARAM lCount) {
        if (m_made && lCount == 0) {
            m_afterIdle = AfxGetLiveWindowObjectCount();
            EndDialog(IDOK);
        }
        return FALSE;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTempCountingDlg, CDialog)
    ON_WM_TIMER()
    ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
END_MESSAGE_MAP()

TEST(HandleMapTest, TemporariesAreFreedWhenTheLoopIsIdle) {
    AfxDeleteTempObjects();
    LONG start = AfxGetLiveWindowObjectCount();
    CTempCountingDlg dlg;
    ASSERT_EQ(IDOK, dlg.DoModal());
    EXPECT_GE(dlg.m_nChildren, 10);
    // The dialog object itself, and at least one temporary per child.
    EXPECT_GE(dlg.m_withTemps, start + 1 + dlg.m_nChildren);
    EXPECT_EQ(start + 1, dlg.m_afterIdle);
}

// The temporary that a caller holds survives a nested modal loop started from its handler.
class CNestingDlg : public CDialog {
public:
    CNestingDlg() : CDialog(IDD_TEST_MAIN) {}
    BOOL m_bSurvived = FALSE;

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        PostMessage(WM_APP + 31);
        return TRUE;
    }
    afx_msg LRESULT OnRun(WPARAM, LPARAM) {
        CWnd* pEdit = GetDlgItem(IDC_EDIT_TEXT);  // a temporary
        CTempCountingDlg inner;
        inner.DoModal();
        // Still the same live object for the same handle.
        m_bSurvived = GetDlgItem(IDC_EDIT_TEXT) == pEdit && pEdit->m_hWnd == ::GetDlgItem(m_hWnd, IDC_EDIT_TEXT);
        EndDialog(IDOK);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CNestingDlg, CDialog)
    ON_MESSAGE(WM_APP + 31, OnRun)
END_MESSAGE_MAP()

TEST(HandleMapTest, NestedLoopKeepsTheOuterHandlersTemporaries) {
    CNestingDlg dlg;
    ASSERT_EQ(IDOK, dlg.DoModal());
    EXPECT_TRUE(dlg.m_bSurvived);
}

TEST(HandleMapTest, WindowUserDataStaysTheProgramsOwn) {
    CPingWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP, 0, 0, 10, 10, NULL, NULL));
    EXPECT_EQ(0, GetWindowLongPtrA(wnd.m_hWnd, GWLP_USERDATA));
    CDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_MODELESS));
    EXPECT_EQ(0, GetWindowLongPtrA(dlg.m_hWnd, GWLP_USERDATA));
    // The program may store anything there; routing does not change.
    SetWindowLongPtrA(wnd.m_hWnd, GWLP_USERDATA, (LONG_PTR)0xDEADBEEF);
    SetWindowLongPtrA(dlg.m_hWnd, GWLP_USERDATA, (LONG_PTR)0x12345678);
    EXPECT_EQ(2, wnd.SendMessage(WM_TEST_PING));
    EXPECT_EQ(&wnd, CWnd::FromHandlePermanent(wnd.m_hWnd));
    EXPECT_EQ(&dlg, CWnd::FromHandlePermanent(dlg.m_hWnd));
    EXPECT_EQ((LONG_PTR)0x12345678, GetWindowLongPtrA(dlg.m_hWnd, GWLP_USERDATA));
    dlg.DestroyWindow();
    wnd.DestroyWindow();
}

TEST(HandleMapTest, WindowObjectsOfOtherThreadsAreFound) {
    CPingWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP, 0, 0, 10, 10, NULL, NULL));
    struct Args {
        HWND h;
        CWnd* found;
    } args = {wnd.m_hWnd, nullptr};
    struct Worker {
        static DWORD WINAPI Run(LPVOID p) {
            Args* a = static_cast<Args*>(p);
            a->found = CWnd::FromHandlePermanent(a->h);
            return 0;
        }
    };
    HANDLE t = CreateThread(NULL, 0, &Worker::Run, &args, 0, NULL);
    WaitForSingleObject(t, 5000);
    CloseHandle(t);
    EXPECT_EQ(&wnd, args.found);
    wnd.DestroyWindow();
}

}  // namespace

namespace {

TEST(HandleMapTest, ObjectDeletedOnAnotherThreadGivesTheWindowItsProcedureBack) {
    HWND h = CreatePlainWindow();
    ASSERT_NE(nullptr, h);
    CPingWnd* pWnd = new CPingWnd;
    ASSERT_TRUE(pWnd->SubclassWindow(h));
    ASSERT_EQ(3, ::SendMessageA(h, WM_TEST_PING, 0, 0));
    struct Worker {
        static DWORD WINAPI Run(LPVOID p) {
            delete static_cast<CPingWnd*>(p);  // cannot destroy a window of another thread
            return 0;
        }
    };
    HANDLE t = CreateThread(NULL, 0, &Worker::Run, pWnd, 0, NULL);
    // The deleting thread may send to this one while it tries: keep the messages flowing.
    wintest::PumpUntil([&] { return WaitForSingleObject(t, 0) == WAIT_OBJECT_0; });
    CloseHandle(t);
    EXPECT_TRUE(::IsWindow(h));
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(h));
    EXPECT_EQ(1, ::SendMessageA(h, WM_TEST_PING, 0, 0)) << "the window's own procedure answers";
    ::DestroyWindow(h);
}

}  // namespace
