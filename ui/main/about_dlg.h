// The about box: the program's version text, read from its own version
// resource, and a link to the product's web site. While it is open the
// hidden key Ctrl+Alt+Shift+F1 (F10 when another program holds F1) starts
// the separate monitor tool from the program's folder; a missing tool is
// passed over without a word.
#pragma once

#include <afxwin.h>

#include "main/about_ids.h"
#include "skin_controls.h"
#include "skin_dialog.h"

class CAboutDlg : public SkinDialog {
public:
    enum { IDD = IDD_ABOUT, kHotKeyId = 55, kProgramIcon = 128, kSmallIcon = 418 };
    static constexpr COLORREF kLinkColor = 0xE60000;
    static const char kMonitorTool[];

    explicit CAboutDlg(CWnd* parent);
    ~CAboutDlg() override;

    // The three lines of the version text, from the version resource.
    static CString BuildVersionText();

    // Opens file with verb the way the shell does, no error box (tests record it).
    typedef BOOL (*ShellOpenFn)(HWND owner, LPCSTR verb, LPCSTR file, int show);
    static ShellOpenFn s_pfnShellOpen;

    // The key registered (VK_F1 or VK_F10; 0 when neither could be had).
    UINT HotKey() const { return m_nHotKey; }
    // Where the monitor tool is looked for; the program's folder unless set.
    CString m_strToolFolder;

    CString m_strVersion;
    SkinStatic m_link;
    SkinStatic m_version;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnHotKey(UINT nHotKeyId, UINT nKey1, UINT nKey2);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    BOOL OverLink(CPoint client) const;
    void OpenLink();
    void StartMonitorTool();
    void MakeFonts();

    CFont m_linkFont;
    CFont m_nameFont;
    UINT m_nHotKey = 0;
};
