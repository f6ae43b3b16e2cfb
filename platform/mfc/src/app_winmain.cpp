// The program's entry point: the application object's InitInstance, then
// Run or ExitInstance.
#include "wnd_state.h"

#include <afxole.h>

#include <exception>
#include <stdio.h>

namespace {

// The last stop of an exception nobody handled: the user is told, and the
// program ends with a failure (unwound, so that what saves state on the
// way out, the start-up's flags among it, has run).
int ReportUnhandled(const char* what) {
    char text[512];
    // Cut to the buffer: the description comes from whatever threw.
    snprintf(text, sizeof text, "The program stopped because of an unexpected error:\n%s",
             what && *what ? what : "(no description)");
    ::MessageBoxA(NULL, text, NULL, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
    return -1;
}

int RunApp(CWinApp* pApp, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow) {
    int nReturnCode = -1;
    if (AfxWinInit(hInstance, hPrevInstance, lpCmdLine, nCmdShow) && pApp->InitApplication()) {
        if (!pApp->InitInstance()) {
            // A main window still alive (InitInstance gave up half-way) goes first.
            CWnd* pMainWnd = pApp->m_pMainWnd;
            if (pMainWnd != NULL && vfc::IsPermanentObject(vfc::MapWnd, pMainWnd)) pMainWnd->DestroyWindow();
            pApp->m_pMainWnd = NULL;
            nReturnCode = pApp->ExitInstance();
        } else {
            nReturnCode = pApp->Run();
        }
    }
    return nReturnCode;
}

}  // namespace

int AFXAPI AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow) {
    int nReturnCode = -1;
    CWinApp* pApp = AfxGetApp();
    if (pApp == NULL) {
        // A program on this library defines its application object statically.
        ::MessageBoxA(NULL, "The program has no application object.", NULL, MB_ICONSTOP);
        return nReturnCode;
    }
    try {
        nReturnCode = RunApp(pApp, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    } catch (CException* e) {
        char what[256] = {0};
        if (!e->GetErrorMessage(what, sizeof what)) lstrcpynA(what, e->GetRuntimeClass()->m_lpszClassName, sizeof what);
        e->Delete();
        nReturnCode = ReportUnhandled(what);
    } catch (const std::exception& e) {
        nReturnCode = ReportUnhandled(e.what());
    } catch (...) {
        nReturnCode = ReportUnhandled(NULL);
    }
    AfxWinTerm();
    return nReturnCode;
}

void AFXAPI AfxWinTerm() {
    AfxDeleteTempObjects();
    AfxOleTerm();
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
    return AfxWinMain(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
}
