// The program's entry point: the application object's InitInstance, then
// Run or ExitInstance.
#include "wnd_state.h"

#include <afxole.h>

int AFXAPI AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow) {
    int nReturnCode = -1;
    CWinApp* pApp = AfxGetApp();
    if (pApp == NULL) {
        // A program on this library defines its application object statically.
        ::MessageBoxA(NULL, "The program has no application object.", NULL, MB_ICONSTOP);
        return nReturnCode;
    }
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
