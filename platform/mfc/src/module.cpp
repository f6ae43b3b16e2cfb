// Instance and resource handles, and the extension-module chain.
#include <afxmodule.h>

namespace {
HINSTANCE g_hInstance = nullptr;
HINSTANCE g_hResource = nullptr;
CDynLinkLibrary* g_chain = nullptr;

// Guards the chain: modules load and unload on any thread.
CRITICAL_SECTION* ChainLock() {
    static CRITICAL_SECTION cs;
    static LONG once = 0;
    if (InterlockedCompareExchange(&once, 1, 0) == 0) {
        InitializeCriticalSection(&cs);
        InterlockedExchange(&once, 2);
    }
    while (once != 2) Sleep(0);
    return &cs;
}

struct ChainGuard {
    ChainGuard() { EnterCriticalSection(ChainLock()); }
    ~ChainGuard() { LeaveCriticalSection(ChainLock()); }
};

// Whether string id nID is present (with at least one character) in h's table.
bool HasString(HINSTANCE h, UINT nID) {
    if (h == nullptr) return false;
    HRSRC res = FindResourceA(h, MAKEINTRESOURCEA((nID >> 4) + 1), (LPCSTR)RT_STRING);
    if (res == nullptr) return false;
    HGLOBAL g = LoadResource(h, res);
    const WORD* p = g ? static_cast<const WORD*>(LockResource(g)) : nullptr;
    DWORD size = SizeofResource(h, res) / sizeof(WORD);
    if (p == nullptr) return false;
    // A block holds 16 counted texts; walk to entry nID % 16 within the block's size.
    DWORD at = 0;
    for (UINT i = 0; i < (nID & 15); ++i) {
        if (at >= size) return false;
        at += 1 + p[at];
    }
    return at < size && p[at] != 0;
}
}  // namespace

HINSTANCE AfxGetInstanceHandle() {
    return g_hInstance ? g_hInstance : GetModuleHandleA(nullptr);
}

HINSTANCE AfxGetResourceHandle() {
    return g_hResource ? g_hResource : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE hResource) { g_hResource = hResource; }
void AfxSetInstanceHandle(HINSTANCE hInstance) { g_hInstance = hInstance; }

HINSTANCE AfxFindResourceHandle(LPCSTR lpszName, LPCSTR lpszType) {
    HINSTANCE h = AfxGetResourceHandle();
    if (FindResourceA(h, lpszName, lpszType) != nullptr) return h;
    ChainGuard guard;
    for (CDynLinkLibrary* dll = g_chain; dll != nullptr; dll = dll->m_pNextDLL)
        if (dll->m_hResource && FindResourceA(dll->m_hResource, lpszName, lpszType) != nullptr)
            return dll->m_hResource;
    return h;
}

HINSTANCE AfxFindStringResourceHandle(UINT nID) {
    HINSTANCE h = AfxGetResourceHandle();
    if (HasString(h, nID)) return h;
    ChainGuard guard;
    for (CDynLinkLibrary* dll = g_chain; dll != nullptr; dll = dll->m_pNextDLL)
        if (HasString(dll->m_hResource, nID)) return dll->m_hResource;
    return h;
}

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule) {
    if (state.bInitialized) return TRUE;
    state.hModule = hModule;
    state.hResource = hModule;
    state.bInitialized = TRUE;
    return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL) {
    ChainGuard guard;
    CDynLinkLibrary** link = &g_chain;
    while (*link != nullptr) {
        CDynLinkLibrary* dll = *link;
        if (dll->m_hModule == state.hModule) {
            *link = dll->m_pNextDLL;
            dll->m_pNextDLL = nullptr;
            dll->m_hModule = nullptr;  // the destructor then has nothing to unlink
            delete dll;
        } else {
            link = &dll->m_pNextDLL;
        }
    }
    state.bInitialized = FALSE;
}

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state)
    : CDynLinkLibrary(state.hModule, state.hResource) {}

CDynLinkLibrary::CDynLinkLibrary(HINSTANCE hModule, HINSTANCE hResource)
    : m_hModule(hModule), m_hResource(hResource), m_pNextDLL(nullptr) {
    ChainGuard guard;
    // Append: modules are searched in the order they registered.
    CDynLinkLibrary** link = &g_chain;
    while (*link != nullptr) link = &(*link)->m_pNextDLL;
    *link = this;
}

CDynLinkLibrary::~CDynLinkLibrary() {
    ChainGuard guard;
    for (CDynLinkLibrary** link = &g_chain; *link != nullptr; link = &(*link)->m_pNextDLL) {
        if (*link == this) {
            *link = m_pNextDLL;
            break;
        }
    }
}

int CDynLinkLibrary::GetCount() {
    ChainGuard guard;
    int n = 0;
    for (CDynLinkLibrary* dll = g_chain; dll != nullptr; dll = dll->m_pNextDLL) ++n;
    return n;
}
