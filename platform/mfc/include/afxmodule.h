// Module and resource handles of the running program, and the chain of
// extension modules (DLLs whose resources join the program's search).
#pragma once

#include <windows.h>

HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hResource);
void AfxSetInstanceHandle(HINSTANCE hInstance);

// The module that holds a resource: the current resource module first, then
// every registered extension module in the order they registered.
HINSTANCE AfxFindResourceHandle(LPCSTR lpszName, LPCSTR lpszType);
// The same for one entry of a string table (the entry itself, not just its block).
HINSTANCE AfxFindStringResourceHandle(UINT nID);

struct AFX_EXTENSION_MODULE {
    BOOL bInitialized;
    HMODULE hModule;
    HMODULE hResource;
};

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule);
void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL bAll = FALSE);

// Registering an extension module: create one with new in the DLL's attach
// notification; it unregisters itself when deleted.
class CDynLinkLibrary {
public:
    explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state);
    CDynLinkLibrary(HINSTANCE hModule, HINSTANCE hResource);
    virtual ~CDynLinkLibrary();

    HMODULE m_hModule;
    HMODULE m_hResource;
    CDynLinkLibrary* m_pNextDLL;

    // Number of registered modules (for tests and diagnostics).
    static int GetCount();
};
