// File dialogs: multiple selection, Explorer style with a child template and
// a refusing OnFileNameOK, and the old style with a whole template.
#include <gtest/gtest.h>

#include <afxdlgs.h>

#include "test_resource.h"
#include "test_util.h"

#include <dlgs.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Paths(CFileDialog& dlg) {
    std::vector<std::string> v;
    POSITION pos = dlg.GetStartPosition();
    while (pos != NULL) v.push_back((LPCTSTR)dlg.GetNextPathName(pos));
    return v;
}

void SetBuffer(CFileDialog& dlg, const char* bytes, size_t n) {
    memset(dlg.m_ofn.lpstrFile, 0, dlg.m_ofn.nMaxFile);
    memcpy(dlg.m_ofn.lpstrFile, bytes, n);
}

TEST(FileDialogPaths, MultipleSelectionInBothStyles) {
    struct Case {
        DWORD flags;
        std::string buffer;
        std::vector<std::string> paths;
    } cases[] = {
        {OFN_EXPLORER | OFN_ALLOWMULTISELECT, std::string("C:\\dir\0a.txt\0b c.txt\0\0", 23),
         {"C:\\dir\\a.txt", "C:\\dir\\b c.txt"}},
        {OFN_EXPLORER | OFN_ALLOWMULTISELECT, std::string("C:\\dir\\one.txt\0\0", 16), {"C:\\dir\\one.txt"}},
        {OFN_EXPLORER | OFN_ALLOWMULTISELECT, std::string("C:\\\0x\0\0", 7), {"C:\\x"}},
        {OFN_EXPLORER, std::string("C:\\only.txt\0", 12), {"C:\\only.txt"}},
        {OFN_ALLOWMULTISELECT, std::string("C:\\DIR A.TXT B.TXT\0", 19), {"C:\\DIR\\A.TXT", "C:\\DIR\\B.TXT"}},
        {OFN_ALLOWMULTISELECT, std::string("C:\\DIR\\A.TXT\0", 13), {"C:\\DIR\\A.TXT"}},
        {OFN_EXPLORER | OFN_ALLOWMULTISELECT, std::string("\0", 1), {}},
    };
    for (const Case& c : cases) {
        CFileDialog dlg(TRUE);
        dlg.m_ofn.Flags = c.flags;
        SetBuffer(dlg, c.buffer.data(), c.buffer.size());
        EXPECT_EQ(c.paths, Paths(dlg)) << c.buffer;
    }
}

TEST(FileDialogPaths, UnterminatedBufferIsNotReadPastItsEnd) {
    static char small[12];
    CFileDialog dlg(TRUE, NULL, NULL, OFN_EXPLORER | OFN_ALLOWMULTISELECT);
    dlg.m_ofn.lpstrFile = small;
    dlg.m_ofn.nMaxFile = sizeof small;
    memcpy(small, "C:\\d\0aaaaaaa", 12);  // no terminator at all
    std::vector<std::string> paths = Paths(dlg);
    ASSERT_EQ(1u, paths.size());
    EXPECT_EQ("C:\\d\\aaaaaaa", paths[0]);
}

TEST(FileDialogPaths, FilterBarsBecomeTerminators) {
    CFileDialog dlg(TRUE, "wav", NULL, 0, "Sound (*.wav)|*.wav|All|*.*||");
    const char* f = dlg.m_ofn.lpstrFilter;
    ASSERT_NE(nullptr, f);
    EXPECT_STREQ("Sound (*.wav)", f);
    f += strlen(f) + 1;
    EXPECT_STREQ("*.wav", f);
    f += strlen(f) + 1;
    EXPECT_STREQ("All", f);
    f += strlen(f) + 1;
    EXPECT_STREQ("*.*", f);
    f += strlen(f) + 1;
    EXPECT_EQ('\0', *f);
}

std::string TempPath(const char* name) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + name;
}

const UINT WM_TEST_FILL = WM_APP + 40;

class CExplorerTestDialog : public CFileDialog {
public:
    CExplorerTestDialog() : CFileDialog(FALSE, "txt", NULL, OFN_HIDEREADONLY) {
        m_ofn.Flags |= OFN_ENABLETEMPLATE;
        m_ofn.lpTemplateName = MAKEINTRESOURCE(IDD_TEST_FILE_CHILD);
    }
    std::string m_target;
    int m_init = 0, m_initDone = 0, m_fileOk = 0;
    BOOL m_bChildHasExtra = FALSE, m_bParentIsFrame = FALSE;

protected:
    BOOL OnInitDialog() override {
        ++m_init;
        m_bChildHasExtra = GetDlgItem(IDC_FILE_EXTRA) != NULL;
        return CFileDialog::OnInitDialog();
    }
    void OnInitDone() override {
        ++m_initDone;
        m_bParentIsFrame = GetParent() != NULL && GetParent()->GetDlgItem(IDOK) != NULL;
        PostMessage(WM_TEST_FILL);
    }
    // The first OK is refused: the dialog must stay open for a second one.
    BOOL OnFileNameOK() override {
        ++m_fileOk;
        if (m_fileOk == 1) {
            PostMessage(WM_TEST_FILL);
            return TRUE;
        }
        return FALSE;
    }
    afx_msg LRESULT OnFill(WPARAM, LPARAM) {
        SetControlText(cmb13, m_target.c_str());
        SetControlText(edt1, m_target.c_str());
        GetParent()->PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CExplorerTestDialog, CFileDialog)
    ON_MESSAGE(WM_TEST_FILL, OnFill)
END_MESSAGE_MAP()

TEST(FileDialogRun, ExplorerStyleWithChildTemplate) {
    CExplorerTestDialog dlg;
    dlg.m_target = TempPath("vfc_explorer_test.txt");
    DeleteFileA(dlg.m_target.c_str());
    ASSERT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(1, dlg.m_init);
    EXPECT_EQ(1, dlg.m_initDone);
    EXPECT_TRUE(dlg.m_bChildHasExtra);
    EXPECT_TRUE(dlg.m_bParentIsFrame);
    EXPECT_EQ(2, dlg.m_fileOk) << "the refused name kept the dialog open";
    EXPECT_STRCASEEQ(dlg.m_target.c_str(), dlg.GetPathName());
    EXPECT_STRCASEEQ("vfc_explorer_test.txt", dlg.GetFileName());
    EXPECT_STRCASEEQ("txt", dlg.GetFileExt());
    EXPECT_EQ(NULL, dlg.m_hWnd) << "detached when the system's dialog went away";
}

class COldStyleTestDialog : public CFileDialog {
public:
    COldStyleTestDialog() : CFileDialog(FALSE, NULL, NULL, OFN_HIDEREADONLY) {
        m_ofn.Flags &= ~OFN_EXPLORER;
        m_ofn.Flags |= OFN_ENABLETEMPLATE;
        m_ofn.lpTemplateName = MAKEINTRESOURCE(IDD_TEST_FILE_OLDSTYLE);
    }
    std::string m_target;
    int m_init = 0, m_fileOk = 0, m_play = 0;
    BOOL m_bOwnControl = FALSE;

protected:
    BOOL OnInitDialog() override {
        ++m_init;
        // The whole dialog is ours: our own button is a direct child.
        m_bOwnControl = GetDlgItem(IDC_FILE_EXTRA) != NULL && GetDlgItem(edt1) != NULL;
        CFileDialog::OnInitDialog();
        PostMessage(WM_COMMAND, MAKEWPARAM(IDC_FILE_EXTRA, BN_CLICKED), (LPARAM)::GetDlgItem(m_hWnd, IDC_FILE_EXTRA));
        PostMessage(WM_TEST_FILL);
        return TRUE;
    }
    BOOL OnFileNameOK() override {
        ++m_fileOk;
        return FALSE;
    }
    afx_msg void OnPlay() { ++m_play; }
    afx_msg LRESULT OnFill(WPARAM, LPARAM) {
        SetDlgItemText(edt1, m_target.c_str());
        PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)::GetDlgItem(m_hWnd, IDOK));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(COldStyleTestDialog, CFileDialog)
    ON_BN_CLICKED(IDC_FILE_EXTRA, OnPlay)
    ON_MESSAGE(WM_TEST_FILL, OnFill)
END_MESSAGE_MAP()

TEST(FileDialogRun, OldStyleWithWholeTemplate) {
    COldStyleTestDialog dlg;
    dlg.m_target = TempPath("vfcold.txt");
    DeleteFileA(dlg.m_target.c_str());
    ASSERT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(1, dlg.m_init);
    EXPECT_TRUE(dlg.m_bOwnControl);
    EXPECT_EQ(1, dlg.m_play) << "the template's own button reached the message map";
    EXPECT_EQ(1, dlg.m_fileOk);
    EXPECT_STRCASEEQ(dlg.m_target.c_str(), dlg.GetPathName());
}

TEST(FontDialogFormat, CharFormatRoundTrip) {
    CHARFORMATA cf = {};
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_SIZE | CFM_FACE | CFM_BOLD | CFM_ITALIC | CFM_COLOR | CFM_CHARSET;
    cf.dwEffects = CFE_BOLD;
    cf.yHeight = 240;  // 12 points
    cf.crTextColor = RGB(1, 2, 3);
    cf.bCharSet = RUSSIAN_CHARSET;
    lstrcpyA(cf.szFaceName, "Arial");
    CFontDialog dlg(cf, CF_SCREENFONTS | CF_EFFECTS);
    EXPECT_TRUE(dlg.m_cf.Flags & CF_INITTOLOGFONTSTRUCT);
    EXPECT_EQ(FW_BOLD, dlg.m_lf.lfWeight);
    EXPECT_FALSE(dlg.m_lf.lfItalic);
    EXPECT_EQ(RUSSIAN_CHARSET, dlg.m_lf.lfCharSet);
    EXPECT_EQ(RGB(1, 2, 3), dlg.m_cf.rgbColors);
    HDC hdc = GetDC(NULL);
    EXPECT_EQ(-MulDiv(240, GetDeviceCaps(hdc, LOGPIXELSY), 1440), dlg.m_lf.lfHeight);
    ReleaseDC(NULL, hdc);
    // What the dialog hands back: point size in tenths to twips.
    dlg.m_cf.iPointSize = 160;
    CHARFORMATA out;
    dlg.GetCharFormat(out);
    EXPECT_EQ(320, out.yHeight);
    EXPECT_TRUE(out.dwEffects & CFE_BOLD);
    EXPECT_STREQ("Arial", out.szFaceName);
    EXPECT_EQ(RGB(1, 2, 3), out.crTextColor);
}

TEST(PrintDialogRun, NoPrinterMeansNoContext) {
    // The test system has no printer: the dialog cannot show and gives no context.
    CPrintDialog dlg(FALSE);
    EXPECT_TRUE(dlg.m_pd.Flags & PD_RETURNDC);
    if (dlg.GetDefaults()) GTEST_SKIP() << "a printer is installed";
    // The system may say so in a message box of its own.
    wintest::MessageBoxAnswerer answerer;
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_EQ(NULL, dlg.GetPrinterDC());
    EXPECT_EQ(NULL, dlg.CreatePrinterDC());
}

}  // namespace
