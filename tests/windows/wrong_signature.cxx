// Compiled by the tests, never linked: a handler whose signature does not fit
// its message map entry must not compile.
#include <afxwin.h>

class CSignatureDlg : public CDialog {
protected:
#ifdef VFC_RIGHT_SIGNATURE
    afx_msg void OnTimer(UINT_PTR nIDEvent) {}
    afx_msg LRESULT OnUser(WPARAM, LPARAM) { return 0; }
    afx_msg void OnList(NMHDR*, LRESULT*) {}
#else
    afx_msg void OnTimer(int nIDEvent, int nExtra) {}
    afx_msg void OnUser(WPARAM, LPARAM) {}
    afx_msg void OnList(NMHDR*) {}
#endif
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSignatureDlg, CDialog)
    ON_WM_TIMER()
    ON_MESSAGE(WM_USER + 1, OnUser)
    ON_NOTIFY(NM_CLICK, 1000, OnList)
END_MESSAGE_MAP()
