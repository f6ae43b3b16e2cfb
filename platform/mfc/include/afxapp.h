// CWinApp, the program's entry point and the framework's global helpers.
//
// The program defines exactly one CWinApp-derived object, statically, in one
// translation unit together with the other static objects whose order
// matters (they are constructed in the order they are written there). The
// class library's WinMain (AfxWinMain) then runs InitApplication and
// InitInstance; when InitInstance returns FALSE, ExitInstance follows and the
// process ends with its result, else Run pumps messages until WM_QUIT.
#pragma once

#include <afxwnd.h>

class CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(LPCTSTR lpszAppName = NULL);
    ~CWinApp() override;

    // Set by AfxWinInit from WinMain's arguments.
    HINSTANCE m_hInstance;
    HINSTANCE m_hPrevInstance;
    LPTSTR m_lpCmdLine;
    int m_nCmdShow;
    // The name: given to the constructor, else string AFX_IDS_APP_TITLE, else the executable's name.
    LPCTSTR m_pszAppName;
    LPCTSTR m_pszExeName;       // the executable's file name without extension
    LPCTSTR m_pszHelpFilePath;
    LPCTSTR m_pszRegistryKey;
    LPCTSTR m_pszProfileName;

    virtual BOOL InitApplication();
    BOOL InitInstance() override;
    int ExitInstance() override;
    // The message loop: messages through PreTranslateMessage, idle work when the queue is empty.
    int Run() override;
    BOOL OnIdle(LONG lCount) override;
    // Every AfxMessageBox goes through here; a program may show its own box.
    virtual int DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT nIDPrompt);

    HICON LoadIcon(LPCTSTR lpszResourceName) const;
    HICON LoadIcon(UINT nIDResource) const { return LoadIcon(MAKEINTRESOURCE(nIDResource)); }
    HICON LoadStandardIcon(LPCTSTR lpszIconName) const { return ::LoadIconA(NULL, lpszIconName); }
    HICON LoadOEMIcon(UINT nIDIcon) const { return ::LoadIconA(NULL, MAKEINTRESOURCE(nIDIcon)); }
    HCURSOR LoadCursor(LPCTSTR lpszResourceName) const;
    HCURSOR LoadCursor(UINT nIDResource) const { return LoadCursor(MAKEINTRESOURCE(nIDResource)); }
    HCURSOR LoadStandardCursor(LPCTSTR lpszCursorName) const { return ::LoadCursorA(NULL, lpszCursorName); }
    HCURSOR LoadOEMCursor(UINT nIDCursor) const { return ::LoadCursorA(NULL, MAKEINTRESOURCE(nIDCursor)); }

    // Kept for programs written for older systems: the controls always have the 3-D look.
    BOOL Enable3dControls() { return TRUE; }
    BOOL Enable3dControlsStatic() { return TRUE; }
    void SetRegistryKey(LPCTSTR lpszRegistryKey);

    afx_msg void OnHelp();

    // Internal: keeps the strings the name pointers point to.
    void SetAppName(LPCTSTR lpszName);

protected:
    DECLARE_MESSAGE_MAP()

private:
    CString m_strAppName;
    CString m_strExeName;
    CString m_strRegistryKey;
};

// The program's application object (NULL before its constructor ran).
CWinApp* AFXAPI AfxGetApp();
// The calling thread's main window (m_pMainWnd of its thread object), or NULL.
CWnd* AFXAPI AfxGetMainWnd();
LPCTSTR AFXAPI AfxGetAppName();
// Fills in the application object from WinMain's arguments.
BOOL AFXAPI AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);
void AFXAPI AfxWinTerm();
// The class library's WinMain.
int AFXAPI AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);
void AFXAPI AfxPostQuitMessage(int nExitCode);

// A message box over the active window, captioned with the application's
// name; through the application's DoMessageBox when there is one.
int AFXAPI AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AFXAPI AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = (UINT)-1);

// A window class with DefWindowProc and the given attributes, registered once
// per set of attributes; the name stays valid for the life of the process.
LPCTSTR AFXAPI AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = 0, HBRUSH hbrBackground = 0, HICON hIcon = 0);
// Registers a class whose window procedure the caller gives (lpWndClass->lpfnWndProc).
BOOL AFXAPI AfxRegisterClass(WNDCLASSA* lpWndClass);

// Makes sure the common controls and (for CRichEditCtrl) Rich Edit 2.0 are ready.
BOOL AFXAPI AfxInitCommonControls();
BOOL AFXAPI AfxInitRichEdit2();
// Nothing to do here: the library hosts no OLE controls. Kept for programs that call it.
void AFXAPI AfxEnableControlContainer();

#ifndef VFC_BUILD
// The entry point of a program built on the class library is the library's
// WinMain; this reference makes the linker take it from vfc.dll.
namespace vfc_entry {
[[gnu::used]] static int(WINAPI* const s_pfnWinMain)(HINSTANCE, HINSTANCE, LPSTR, int) = &WinMain;
}
#endif
