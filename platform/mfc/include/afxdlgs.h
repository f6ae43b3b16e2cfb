// The system's common dialogs as CDialog classes: file open and save, print,
// and font. Folder choice is the shell's SHBrowseForFolder, called directly.
//
// A CFileDialog becomes the dialog's hook window when DoModal runs: with
// OFN_EXPLORER (the default) the child dialog inside the system's dialog (its
// custom template, when the caller gives one, with GetParent() the dialog
// itself); without OFN_EXPLORER and with OFN_ENABLETEMPLATE, the whole
// old-style dialog made from the caller's template. Message maps and the
// virtual notifications (OnInitDone, OnFileNameOK ...) work in both.
#pragma once

#include <afxwin.h>
#include <commdlg.h>
#include <richedit.h>
#include <shlobj.h>

class CCommonDialog : public CDialog {
    DECLARE_DYNAMIC(CCommonDialog)
public:
    explicit CCommonDialog(CWnd* pParentWnd);

protected:
    // The system's dialog handles OK and Cancel itself.
    void OnOK() override;
    void OnCancel() override;
};

// The hook procedure of the library's common dialogs.
UINT_PTR CALLBACK AfxCommDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

class CFileDialog : public CCommonDialog {
    DECLARE_DYNAMIC(CFileDialog)
public:
    // lpszFilter: pairs "text|pattern|", ending in "|".
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = NULL, LPCTSTR lpszFileName = NULL,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = NULL,
                         CWnd* pParentWnd = NULL);

    OPENFILENAMEA m_ofn;
    INT_PTR DoModal() override;

    // After DoModal (or while the dialog runs).
    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;
    CString GetFolderPath() const;
    BOOL GetReadOnlyPref() const { return (m_ofn.Flags & OFN_READONLY) != 0; }
    // Multiple selection: iterate the chosen paths (folder and name joined).
    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& pos) const;

    // While an Explorer-style dialog runs.
    void SetControlText(int nID, LPCTSTR lpsz);
    void HideControl(int nID);
    void SetDefExt(LPCSTR lpsz);

protected:
    BOOL m_bOpenFileDialog;
    CString m_strFilter;
    char m_szFileTitle[64];
    char m_szFileName[_MAX_PATH];

    // TRUE refuses the chosen name and keeps the dialog open.
    virtual BOOL OnFileNameOK();
    virtual void OnLBSelChangedNotify(UINT nIDBox, UINT iCurSel, UINT nCode);
    virtual void OnInitDone();
    virtual void OnFileNameChange();
    virtual void OnFolderChange();
    virtual void OnTypeChange();
    virtual UINT OnShareViolation(LPCTSTR lpszPathName);
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    friend UINT_PTR CALLBACK AfxCommDlgProc(HWND, UINT, WPARAM, LPARAM);
};

class CPrintDialog : public CCommonDialog {
    DECLARE_DYNAMIC(CPrintDialog)
public:
    explicit CPrintDialog(BOOL bPrintSetupOnly,
                          DWORD dwFlags = PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE | PD_NOSELECTION,
                          CWnd* pParentWnd = NULL);
    ~CPrintDialog() override;

    PRINTDLGA m_pd;
    INT_PTR DoModal() override;
    // The default printer without showing anything.
    BOOL GetDefaults();

    // The printer context chosen by the user; the caller deletes it (DeleteDC).
    HDC GetPrinterDC() const { return m_pd.hDC; }
    HDC CreatePrinterDC();
    int GetCopies() const;
    BOOL PrintCollate() const { return (m_pd.Flags & PD_COLLATE) != 0; }
    BOOL PrintSelection() const { return (m_pd.Flags & PD_SELECTION) != 0; }
    BOOL PrintAll() const { return !PrintRange() && !PrintSelection(); }
    BOOL PrintRange() const { return (m_pd.Flags & PD_PAGENUMS) != 0; }
    BOOL PrintToFile() const { return (m_pd.Flags & PD_PRINTTOFILE) != 0; }
    int GetFromPage() const { return PrintRange() ? m_pd.nFromPage : -1; }
    int GetToPage() const { return PrintRange() ? m_pd.nToPage : -1; }
    LPDEVMODEA GetDevMode() const;
    CString GetDriverName() const;
    CString GetDeviceName() const;
    CString GetPortName() const;
};

class CFontDialog : public CCommonDialog {
    DECLARE_DYNAMIC(CFontDialog)
public:
    explicit CFontDialog(LPLOGFONTA lplfInitial = NULL, DWORD dwFlags = CF_EFFECTS | CF_SCREENFONTS,
                         CDC* pdcPrinter = NULL, CWnd* pParentWnd = NULL);
    // Started from a rich edit character format (height in twips).
    explicit CFontDialog(const CHARFORMATA& charformat, DWORD dwFlags = CF_SCREENFONTS, CDC* pdcPrinter = NULL,
                         CWnd* pParentWnd = NULL);

    CHOOSEFONTA m_cf;
    LOGFONTA m_lf;
    INT_PTR DoModal() override;

    void GetCurrentFont(LPLOGFONTA lplf) { *lplf = m_lf; }
    CString GetFaceName() const { return CString(m_lf.lfFaceName); }
    CString GetStyleName() const { return CString(m_szStyleName); }
    int GetSize() const { return m_cf.iPointSize; }  // tenths of a point
    COLORREF GetColor() const { return m_cf.rgbColors; }
    int GetWeight() const { return (int)m_lf.lfWeight; }
    BOOL IsStrikeOut() const { return m_lf.lfStrikeOut ? TRUE : FALSE; }
    BOOL IsUnderline() const { return m_lf.lfUnderline ? TRUE : FALSE; }
    BOOL IsBold() const { return m_lf.lfWeight >= FW_BOLD; }
    BOOL IsItalic() const { return m_lf.lfItalic ? TRUE : FALSE; }
    // The choice as a rich edit character format.
    void GetCharFormat(CHARFORMATA& cf) const;
    DWORD FillInLogFont(const CHARFORMATA& cf);

private:
    char m_szStyleName[64];
};
