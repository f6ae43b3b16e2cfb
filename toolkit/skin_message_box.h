// The skinned message box: the system box's arguments and results in the
// skin's look, and the program's one entry to message boxes.
#pragma once

#include <afxwin.h>

#include "skin_dialog.h"
#include "message_box_ids.h"

enum {
    IDS_PRODUCT_ACRONYM = 713,  // "VTX"
};

class SkinMessageBoxDlg : public SkinDialog {
    DECLARE_DYNAMIC(SkinMessageBoxDlg)
public:
    enum { kMaxLines = 7 };
    struct Line {
        int start;
        int length;
    };

    SkinMessageBoxDlg(const char* text, const char* caption, UINT type, CWnd* owner);
    BOOL OnInitDialog() override;

    // The answer of a box of this type that is closed without a choice.
    static int NegativeAnswer(UINT type);
    // The buttons of an MB_ type, left to right (0 ends the list).
    static const UINT* ButtonsOf(UINT type);

    const CString& Text() const { return m_strText; }
    CString LineText(int i) const { return m_strText.Mid(m_lines[i].start, m_lines[i].length); }
    int LineCount() const { return m_nLines; }
    int LineHeight() const { return m_nLineHeight; }
    const CRect& TextRect() const { return m_rcText; }
    UINT Type() const { return m_nType; }

    // Set by ShowMessageBox: the owner whose open box this is, and the box
    // it had open before.
    SkinDialog* m_pOwnerDialog = NULL;
    CWnd* m_pOuterBox = NULL;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}
    void OnCancel() override {}
    void SplitLines();
    void WrapLines(HDC dc, int limit);
    afx_msg void OnPaint();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

    CString m_strText;
    CString m_strCaption;
    BOOL m_bHasCaption;
    UINT m_nType;
    Line m_lines[kMaxLines];
    int m_nLines;
    int m_nLineHeight;
    CRect m_rcText;
};

// The program's message box. No owner: the system box with the caption
// (string 713 when NULL). With an owner: a NULL caption becomes the
// application's name; an owner whose window is gone gets the type's
// negative answer at once; an owner that is not skinned gets the system
// box; otherwise the skinned box runs modally over it, known to the owner
// as its open box while it runs.
int ShowMessageBox(const char* text, const char* caption, UINT type, CWnd* owner);
// The same rules, a NULL caption giving string 713 in every case.
int ShowSkinMessageBox(const char* text, const char* caption, UINT type, CWnd* parent);
