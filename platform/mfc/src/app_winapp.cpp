// CWinApp and the framework's global helpers (message boxes, window classes).
#include "wnd_state.h"

#include <set>
#include <string>

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

namespace {

CWinApp* g_pApp = NULL;

// The executable's file name without folder and extension.
CString ModuleBaseName(HMODULE hModule) {
    char path[MAX_PATH];
    DWORD n = ::GetModuleFileNameA(hModule, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return CString();
    path[n] = '\0';
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    CString s(name);
    int dot = s.ReverseFind('.');
    if (dot > 0) s = s.Left(dot);
    return s;
}

struct Lock {
    explicit Lock(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(cs); }
    ~Lock() { LeaveCriticalSection(m_cs); }
    CRITICAL_SECTION* m_cs;
};

CRITICAL_SECTION* ClassLock() {
    static CRITICAL_SECTION* cs = [] {
        CRITICAL_SECTION* p = new CRITICAL_SECTION;
        InitializeCriticalSection(p);
        return p;
    }();
    return cs;
}

// The system's message box with the framework's rules: the application's
// name as caption, an icon chosen by the buttons when none is asked for, and
// the top-level window disabled while it is shown.
int ShowFrameworkMessageBox(LPCTSTR lpszPrompt, UINT nType) {
    if ((nType & MB_ICONMASK) == 0) {
        switch (nType & MB_TYPEMASK) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            nType |= MB_ICONQUESTION;
            break;
        default:
            nType |= MB_ICONEXCLAMATION;
            break;
        }
    }
    HWND hWndTop = NULL;
    HWND hWnd = CWnd::GetSafeOwner_(NULL, &hWndTop);
    int nResult = ::MessageBoxA(hWnd, lpszPrompt, AfxGetAppName(), nType);
    if (hWndTop != NULL) ::EnableWindow(hWndTop, TRUE);
    return nResult;
}

}  // namespace

CWinApp::CWinApp(LPCTSTR lpszAppName)
    : m_hInstance(NULL), m_hPrevInstance(NULL), m_lpCmdLine(NULL), m_nCmdShow(SW_SHOWNORMAL), m_pszAppName(NULL),
      m_pszExeName(NULL), m_pszHelpFilePath(NULL), m_pszRegistryKey(NULL), m_pszProfileName(NULL) {
    if (lpszAppName != NULL) SetAppName(lpszAppName);
    if (g_pApp == NULL) g_pApp = this;
    // The application object is the main thread's thread object, and lives as long as the program.
    m_bAutoDelete = FALSE;
    m_nThreadID = ::GetCurrentThreadId();
    AfxSetThread(this);
}

CWinApp::~CWinApp() {
    if (g_pApp == this) g_pApp = NULL;
}

void CWinApp::SetAppName(LPCTSTR lpszName) {
    m_strAppName = lpszName;
    m_pszAppName = m_strAppName;
}

void CWinApp::SetRegistryKey(LPCTSTR lpszRegistryKey) {
    m_strRegistryKey = lpszRegistryKey;
    m_pszRegistryKey = m_strRegistryKey;
}

BOOL CWinApp::InitApplication() { return TRUE; }
BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return CWinThread::ExitInstance(); }

int CWinApp::Run() {
    // Started without a main window: nothing would ever end the loop.
    if (m_pMainWnd == NULL) AfxPostQuitMessage(0);
    return CWinThread::Run();
}

BOOL CWinApp::OnIdle(LONG lCount) { return CWinThread::OnIdle(lCount); }

int CWinApp::DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT) { return ShowFrameworkMessageBox(lpszPrompt, nType); }

HICON CWinApp::LoadIcon(LPCTSTR lpszResourceName) const {
    return ::LoadIconA(AfxFindResourceHandle(lpszResourceName, RT_GROUP_ICON), lpszResourceName);
}

HCURSOR CWinApp::LoadCursor(LPCTSTR lpszResourceName) const {
    return ::LoadCursorA(AfxFindResourceHandle(lpszResourceName, RT_GROUP_CURSOR), lpszResourceName);
}

void CWinApp::OnHelp() {
    if (m_pszHelpFilePath != NULL && m_pszHelpFilePath[0] != '\0') {
        CWnd* pMainWnd = AfxGetMainWnd();
        ::WinHelpA(AfxSafeHwnd(pMainWnd), m_pszHelpFilePath, HELP_FINDER, 0);
    }
}

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
    ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CWinApp* AFXAPI AfxGetApp() { return g_pApp; }

CWnd* AFXAPI AfxGetMainWnd() {
    CWinThread* pThread = AfxGetThread();
    return pThread != NULL ? pThread->GetMainWnd() : NULL;
}

LPCTSTR AFXAPI AfxGetAppName() {
    if (g_pApp != NULL && g_pApp->m_pszAppName != NULL) return g_pApp->m_pszAppName;
    static CString* s_name = new CString(ModuleBaseName(NULL));
    return *s_name;
}

BOOL AFXAPI AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow) {
    AfxSetInstanceHandle(hInstance);
    AfxInitCommonControls();
    CWinApp* pApp = g_pApp;
    if (pApp != NULL) {
        pApp->m_hInstance = hInstance;
        pApp->m_hPrevInstance = hPrevInstance;
        pApp->m_lpCmdLine = lpCmdLine;
        pApp->m_nCmdShow = nCmdShow;
        static CString* s_exeName = new CString(ModuleBaseName(NULL));
        pApp->m_pszExeName = *s_exeName;
        if (pApp->m_pszAppName == NULL) {
            CString title;
            char buffer[256];
            if (::LoadStringA(hInstance, AFX_IDS_APP_TITLE, buffer, sizeof buffer) > 0) title = buffer;
            else title = *s_exeName;
            pApp->SetAppName(title);
        }
    }
    return TRUE;
}

int AFXAPI AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT nIDHelp) {
    if (g_pApp != NULL) return g_pApp->DoMessageBox(lpszText, nType, nIDHelp);
    return ShowFrameworkMessageBox(lpszText, nType);
}

int AFXAPI AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    CString text;
    text.LoadString(nIDPrompt);
    if (nIDHelp == (UINT)-1) nIDHelp = nIDPrompt;
    return AfxMessageBox(text, nType, nIDHelp);
}

void AFXAPI AfxPostQuitMessage(int nExitCode) { ::PostQuitMessage(nExitCode); }

LPCTSTR AFXAPI AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
    HINSTANCE hInst = AfxGetInstanceHandle();
    char name[96];
    wsprintfA(name, "Vfc:%p:%x:%p:%p:%p", (void*)hInst, nClassStyle, (void*)hCursor, (void*)hbrBackground, (void*)hIcon);
    Lock lock(ClassLock());
    static std::set<std::string>* s_names = new std::set<std::string>;
    auto it = s_names->find(name);
    if (it != s_names->end()) return it->c_str();
    WNDCLASSA wc = {};
    if (!::GetClassInfoA(hInst, name, &wc)) {
        wc.style = nClassStyle;
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hInstance = hInst;
        wc.hIcon = hIcon;
        wc.hCursor = hCursor;
        wc.hbrBackground = hbrBackground;
        wc.lpszClassName = name;
        if (!::RegisterClassA(&wc)) return NULL;
    }
    return s_names->insert(name).first->c_str();
}

BOOL AFXAPI AfxRegisterClass(WNDCLASSA* lpWndClass) {
    WNDCLASSA wc;
    if (::GetClassInfoA(lpWndClass->hInstance, lpWndClass->lpszClassName, &wc)) return TRUE;
    return ::RegisterClassA(lpWndClass) != 0;
}

BOOL AFXAPI AfxInitCommonControls() {
    vfc::EnsureCommonControls();
    return TRUE;
}

BOOL AFXAPI AfxInitRichEdit2() {
    static HMODULE s_hRichEdit = ::LoadLibraryA("riched20.dll");
    return s_hRichEdit != NULL;
}

void AFXAPI AfxEnableControlContainer() {}
