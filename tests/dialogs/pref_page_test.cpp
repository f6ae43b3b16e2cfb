// The step-page base in a three-page test wizard: one page forward on Next
// and one back on Back with nothing but OnApply and CanClose overridden, a
// page whose check fails keeps the frame, a page that skips, the close
// question, the default title and no key export, and pages as child
// windows that save no placement.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "dialog_test_ids.h"
#include "pref_page.h"

using namespace dlgtest;

namespace {

class PlainPage : public CPrefPage {
public:
    BOOL OnApply() override {
        ++applied;
        return valid;
    }
    BOOL CanClose() override { return closable; }
    BOOL valid = TRUE, closable = TRUE;
    int applied = 0;
};

class SkippingPage : public PlainPage {
public:
    int GetNextStep() override { return 2; }
    int GetBackStep() override { return -2; }
    UINT GetTemplateId() override { return IDD_PAGE; }
};

// A frame with three pages as children of one host dialog, one shown at a time.
class Wizard {
public:
    explicit Wizard(std::vector<PlainPage*> pages) : m_pages(pages) {
        EXPECT_TRUE(m_host.Create(IDD_CHILD_HOST, NULL));
        for (PlainPage* p : m_pages)
            EXPECT_TRUE(p->Create(IDD_PAGE, &m_host));
        Show(0);
    }
    ~Wizard() {
        for (PlainPage* p : m_pages)
            if (p->m_hWnd)
                p->DestroyWindow();
        m_host.DestroyWindow();
    }
    void Next() { Show(CPageSteps::Next((CPrefPage* const*)m_pages.data(), (int)m_pages.size(), m_current)); }
    void Back() { Show(CPageSteps::Back((CPrefPage* const*)m_pages.data(), (int)m_pages.size(), m_current)); }
    BOOL MayClose() { return CPageSteps::MayClose((CPrefPage* const*)m_pages.data(), (int)m_pages.size(), m_current); }
    int Current() const { return m_current; }
    BOOL Visible(int i) const { return (m_pages[i]->GetStyle() & WS_VISIBLE) != 0; }

private:
    void Show(int index) {
        if (index != m_current && m_current >= 0)
            m_pages[m_current]->ShowWindow(SW_HIDE);
        m_current = index;
        m_pages[index]->OnSetActive();
        m_pages[index]->ShowWindow(SW_SHOW);
    }
    CDialog m_host;
    std::vector<PlainPage*> m_pages;
    int m_current = -1;
};

}  // namespace

TEST(PrefPage, PlainPagesStepOneForwardAndOneBack) {
    PlainPage a, b, c;
    Wizard w({&a, &b, &c});
    EXPECT_EQ(0, w.Current());
    w.Next();
    EXPECT_EQ(1, w.Current());
    EXPECT_EQ(1, a.applied);  // Next asks the page's check
    EXPECT_FALSE(w.Visible(0));
    w.Next();
    EXPECT_EQ(2, w.Current());
    w.Next();  // past the last page: stays
    EXPECT_EQ(2, w.Current());
    w.Back();
    EXPECT_EQ(1, w.Current());
    EXPECT_EQ(1, b.applied);  // Back does not check
    w.Back();
    w.Back();
    EXPECT_EQ(0, w.Current());
    EXPECT_TRUE(w.Visible(0));
    for (PlainPage* p : {&a, &b, &c}) {
        EXPECT_EQ(1, p->GetNextStep());
        EXPECT_EQ(-1, p->GetBackStep());
        EXPECT_FALSE(p->WantsKeyExport());
        EXPECT_EQ(0u, p->GetTemplateId());
        EXPECT_TRUE(p->OnBack());
    }
}

TEST(PrefPage, DefaultTitleIsTheRegistrationString) {
    PlainPage p;
    CString title = p.GetTitle();
    wchar_t wide[64] = L"";
    ::MultiByteToWideChar(CP_ACP, 0, title, -1, wide, 64);
    EXPECT_EQ(std::wstring(L"Регистрация"), std::wstring(wide));
}

TEST(PrefPage, AFailedCheckKeepsTheFrameOnThePage) {
    PlainPage a, b, c;
    b.valid = FALSE;
    Wizard w({&a, &b, &c});
    w.Next();
    ASSERT_EQ(1, w.Current());
    w.Next();
    EXPECT_EQ(1, w.Current());
    EXPECT_EQ(1, b.applied);
    EXPECT_TRUE(w.Visible(1));
    b.valid = TRUE;
    w.Next();
    EXPECT_EQ(2, w.Current());
}

TEST(PrefPage, ASkippingPageAndTheCloseQuestion) {
    SkippingPage a;
    PlainPage b, c;
    c.closable = FALSE;
    Wizard w({&a, &b, &c});
    EXPECT_EQ((UINT)IDD_PAGE, a.GetTemplateId());
    w.Next();
    EXPECT_EQ(2, w.Current());
    EXPECT_FALSE(w.MayClose());
    w.Back();
    EXPECT_EQ(1, w.Current());
    EXPECT_TRUE(w.MayClose());
}

TEST(PrefPage, ChildPagesSaveNoPlacement) {
    ClearPlacement(IDD_PAGE);
    {
        PlainPage a, b, c;
        Wizard w({&a, &b, &c});
        EXPECT_FALSE(a.m_bPlaced);
        EXPECT_EQ((UINT)IDD_PAGE, a.m_nTemplateId);
    }
    CString name;
    name.Format("DialogPos%X", IDD_PAGE);
    EXPECT_FALSE(SavedExists(name));
}
