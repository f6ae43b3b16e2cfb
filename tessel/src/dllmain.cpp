// Tessel joins the program's resource search when it loads, so a plain
// string load that misses in the program's own table finds Tessel's text.
#include <tessel.h>

static AFX_EXTENSION_MODULE g_tesselModule = {FALSE, NULL, NULL};

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(hInstance);
        if (!AfxInitExtensionModule(g_tesselModule, hInstance)) return FALSE;
        new CDynLinkLibrary(g_tesselModule);
    } else if (reason == DLL_PROCESS_DETACH) {
        AfxTermExtensionModule(g_tesselModule);
    }
    return TRUE;
}
