// Dialog data exchange: values move both ways; a failed check shows its
// message, focuses the control and fails UpdateData.
#include <gtest/gtest.h>

#include "test_resource.h"
#include "test_util.h"

#include <string>

namespace {

class CDataDlg : public CDialog {
public:
    CDataDlg() : CDialog(IDD_TEST_DATA) {}
    CString m_text;
    int m_int = 0;
    UINT m_uint = 0;
    DWORD m_dword = 0;
    int m_check = 0;
    int m_radio = -1;
    int m_comboIndex = -1;
    CString m_comboText;
    int m_nDoDataExchange = 0;

protected:
    BOOL OnInitDialog() override {
        CComboBox* pList = (CComboBox*)GetDlgItem(IDC_COMBO_LIST);
        pList->AddString("zero");
        pList->AddString("one");
        pList->AddString("two");
        CComboBox* pEdit = (CComboBox*)GetDlgItem(IDC_COMBO_EDIT);
        pEdit->AddString("Alpha");
        pEdit->AddString("Beta");
        return CDialog::OnInitDialog();
    }
    void DoDataExchange(CDataExchange* pDX) override {
        ++m_nDoDataExchange;
        DDX_Text(pDX, IDC_EDIT_TEXT, m_text);
        DDV_MaxChars(pDX, m_text, 10);
        DDX_Text(pDX, IDC_EDIT_INT, m_int);
        DDV_MinMaxInt(pDX, m_int, -5, 100);
        DDX_Text(pDX, IDC_EDIT_UINT, m_uint);
        DDV_MinMaxUInt(pDX, m_uint, 1, 65535);
        DDX_Text(pDX, IDC_EDIT_DWORD, m_dword);
        DDX_Check(pDX, IDC_CHECK, m_check);
        DDX_Radio(pDX, IDC_RADIO_A, m_radio);
        DDX_CBIndex(pDX, IDC_COMBO_LIST, m_comboIndex);
        DDX_CBString(pDX, IDC_COMBO_EDIT, m_comboText);
    }
};

std::string Text(HWND hDlg, int id) {
    char buffer[256] = "";
    ::GetDlgItemTextA(hDlg, id, buffer, sizeof buffer);
    return buffer;
}

class DataExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        dlg.m_text = "hello";
        dlg.m_int = -3;
        dlg.m_uint = 8080;
        dlg.m_dword = 4000000000u;
        dlg.m_check = 1;
        dlg.m_radio = 2;
        dlg.m_comboIndex = 1;
        dlg.m_comboText = "Beta";
        ASSERT_TRUE(dlg.Create(IDD_TEST_DATA));
        h = dlg.m_hWnd;
        ::SetForegroundWindow(h);
    }
    void TearDown() override { dlg.DestroyWindow(); }
    // Puts valid texts into every field, then one changed field.
    void FillValid() {
        ::SetDlgItemTextA(h, IDC_EDIT_TEXT, "abc");
        ::SetDlgItemTextA(h, IDC_EDIT_INT, "10");
        ::SetDlgItemTextA(h, IDC_EDIT_UINT, "10");
        ::SetDlgItemTextA(h, IDC_EDIT_DWORD, "10");
    }
    CDataDlg dlg;
    HWND h = NULL;
};

TEST_F(DataExchangeTest, LoadsVariablesIntoControls) {
    // OnInitDialog ran UpdateData(FALSE).
    EXPECT_EQ("hello", Text(h, IDC_EDIT_TEXT));
    EXPECT_EQ("-3", Text(h, IDC_EDIT_INT));
    EXPECT_EQ("8080", Text(h, IDC_EDIT_UINT));
    EXPECT_EQ("4000000000", Text(h, IDC_EDIT_DWORD));
    EXPECT_EQ(BST_CHECKED, ::IsDlgButtonChecked(h, IDC_CHECK));
    EXPECT_EQ(BST_UNCHECKED, ::IsDlgButtonChecked(h, IDC_RADIO_A));
    EXPECT_EQ(BST_UNCHECKED, ::IsDlgButtonChecked(h, IDC_RADIO_B));
    EXPECT_EQ(BST_CHECKED, ::IsDlgButtonChecked(h, IDC_RADIO_C));
    EXPECT_EQ(1, ::SendDlgItemMessageA(h, IDC_COMBO_LIST, CB_GETCURSEL, 0, 0));
    EXPECT_EQ(1, ::SendDlgItemMessageA(h, IDC_COMBO_EDIT, CB_GETCURSEL, 0, 0));
    // DDV_MaxChars limits the edit when loading.
    EXPECT_EQ(10, ::SendDlgItemMessageA(h, IDC_EDIT_TEXT, EM_GETLIMITTEXT, 0, 0));
}

TEST_F(DataExchangeTest, SavesControlsIntoVariables) {
    const char* privet = "\xcf\xf0\xe8\xe2\xe5\xf2";  // a Russian word in code page 1251
    ::SetDlgItemTextA(h, IDC_EDIT_TEXT, privet);
    ::SetDlgItemTextA(h, IDC_EDIT_INT, " 42 ");
    ::SetDlgItemTextA(h, IDC_EDIT_UINT, "65535");
    ::SetDlgItemTextA(h, IDC_EDIT_DWORD, "4294967295");
    ::CheckDlgButton(h, IDC_CHECK, BST_UNCHECKED);
    ::CheckRadioButton(h, IDC_RADIO_A, IDC_RADIO_C, IDC_RADIO_A);
    ::SendDlgItemMessageA(h, IDC_COMBO_LIST, CB_SETCURSEL, 2, 0);
    ::SetDlgItemTextA(h, IDC_COMBO_EDIT, "Gamma");
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_STREQ(privet, dlg.m_text);
    EXPECT_EQ(42, dlg.m_int);
    EXPECT_EQ(65535u, dlg.m_uint);
    EXPECT_EQ(4294967295u, dlg.m_dword);
    EXPECT_EQ(0, dlg.m_check);
    EXPECT_EQ(0, dlg.m_radio);
    EXPECT_EQ(2, dlg.m_comboIndex);
    EXPECT_STREQ("Gamma", dlg.m_comboText);

    // No radio button checked reads as -1.
    ::CheckDlgButton(h, IDC_RADIO_A, BST_UNCHECKED);
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(-1, dlg.m_radio);
}

TEST_F(DataExchangeTest, RefusedValuesFailWithMessageAndFocus) {
    // A text that is no number leaves the variable alone; a number out of
    // range has been taken when the range check refuses it.
    struct Case {
        int id;
        const char* text;
        const char* message;
        int intAfter;  // m_int after the refusal; -100: unchanged
    } cases[] = {
        {IDC_EDIT_INT, "101", "Please enter an integer between -5 and 100.", 101},
        {IDC_EDIT_INT, "-6", "Please enter an integer between -5 and 100.", -6},
        {IDC_EDIT_INT, "abc", "Please enter an integer.", -100},
        {IDC_EDIT_INT, "", "Please enter an integer.", -100},
        {IDC_EDIT_INT, "12x", "Please enter an integer.", -100},
        {IDC_EDIT_INT, "99999999999", "Please enter an integer.", -100},
        {IDC_EDIT_UINT, "0", "Please enter an integer between 1 and 65535.", 10},
        {IDC_EDIT_UINT, "-1", "Please enter a positive integer.", 10},
        {IDC_EDIT_DWORD, "4294967296", "Please enter a positive integer.", 10},
        {IDC_EDIT_TEXT, "12345678901", "Please enter no more than 10 characters.", -100},
    };
    for (const Case& c : cases) {
        FillValid();
        // The edit's limit is for typing; code may still put longer text in.
        ::SendDlgItemMessageA(h, IDC_EDIT_TEXT, EM_LIMITTEXT, 0, 0);
        ::SetDlgItemTextA(h, c.id, c.text);
        int before = dlg.m_int;
        wintest::MessageBoxAnswerer answerer;
        EXPECT_FALSE(dlg.UpdateData(TRUE)) << c.text;
        ASSERT_EQ(1u, answerer.texts.size()) << c.text;
        EXPECT_EQ(c.message, answerer.texts[0]) << c.text;
        EXPECT_EQ(::GetDlgItem(h, c.id), ::GetFocus()) << c.text;
        EXPECT_EQ(c.intAfter == -100 ? before : c.intAfter, dlg.m_int) << c.text;
        // The refused text is selected for retyping.
        DWORD sel = (DWORD)::SendDlgItemMessageA(h, c.id, EM_GETSEL, 0, 0);
        EXPECT_EQ((DWORD)MAKELONG(0, lstrlenA(c.text)), sel) << c.text;
    }
}

TEST_F(DataExchangeTest, OkRefusesInvalidInputAndStaysOpen) {
    FillValid();
    ::SetDlgItemTextA(h, IDC_EDIT_INT, "1000");
    wintest::MessageBoxAnswerer answerer;
    dlg.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_EQ(1u, answerer.texts.size());
    EXPECT_TRUE(::IsWindowVisible(h));
}

class CChangeCountingDlg : public CDataDlg {
public:
    int m_changes = 0;

protected:
    afx_msg void OnTextChange() { ++m_changes; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CChangeCountingDlg, CDataDlg)
    ON_EN_CHANGE(IDC_EDIT_TEXT, OnTextChange)
END_MESSAGE_MAP()

TEST(DataExchangeNotifications, LoadingValuesRunsNoChangeHandler) {
    CChangeCountingDlg dlg;
    dlg.m_text = "initial";
    ASSERT_TRUE(dlg.Create(IDD_TEST_DATA));
    EXPECT_EQ("initial", Text(dlg.m_hWnd, IDC_EDIT_TEXT));
    dlg.m_text = "changed";
    ASSERT_TRUE(dlg.UpdateData(FALSE));
    EXPECT_EQ("changed", Text(dlg.m_hWnd, IDC_EDIT_TEXT));
    EXPECT_EQ(0, dlg.m_changes);
    // Outside a data exchange the same change reaches the handler.
    ::SetDlgItemTextA(dlg.m_hWnd, IDC_EDIT_TEXT, "typed");
    EXPECT_EQ(1, dlg.m_changes);
    dlg.DestroyWindow();
}

}  // namespace
