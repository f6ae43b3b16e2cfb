// CWnd: attaching, subclassing, creation, destruction and the window procedure.
#include "wnd_state.h"

#include <afxole.h>

using vfc::GetThreadState;
using vfc::ThreadState;

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

namespace {

LONG g_liveWnds = 0;

void* NewTempWnd(void* h) {
    CWnd* p = new CWnd;
    p->m_hWnd = static_cast<HWND>(h);
    p->m_nFlags |= WF_TEMPORARY;
    return p;
}

void DeleteTempWnd(void* ob) {
    CWnd* p = static_cast<CWnd*>(ob);
    p->m_hWnd = NULL;  // the window is not ours
    delete p;
}

struct RegisterWndTemps {
    RegisterWndTemps() { vfc::RegisterTempKind(vfc::MapWnd, NewTempWnd, DeleteTempWnd); }
} g_registerWndTemps;

// The system creates an input-method window for a thread's first window;
// it must not take the object waiting for the program's own window.
bool IsImeWindow(HWND hWnd) {
    if (GetClassLongA(hWnd, GCL_STYLE) & CS_IME) return true;
    char name[16];
    return GetClassNameA(hWnd, name, sizeof name) > 0 && lstrcmpiA(name, "IME") == 0;
}

LRESULT CALLBACK CbtFilterHook(int code, WPARAM wParam, LPARAM lParam) {
    ThreadState& ts = GetThreadState();
    if (code == HCBT_CREATEWND && ts.pWndInit != NULL) {
        HWND hWnd = reinterpret_cast<HWND>(wParam);
        if (!IsImeWindow(hWnd)) {
            CWnd* pWnd = ts.pWndInit;
            ts.pWndInit = NULL;
            if (pWnd->Attach(hWnd)) {
                pWnd->m_pfnSuper = NULL;
                pWnd->PreSubclassWindow();
                WNDPROC old = reinterpret_cast<WNDPROC>(
                    SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
                if (old != &AfxWndProc) pWnd->m_pfnSuper = old;
            }
        }
    }
    return CallNextHookEx(ts.hCbtHook, code, wParam, lParam);
}

// The defaults when a handler let an exception out: creation fails, painting
// is marked done, everything else answers 0.
LRESULT ResultAfterException(HWND hWnd, UINT nMsg) {
    if (nMsg == WM_CREATE) return -1;
    if (nMsg == WM_PAINT) ValidateRect(hWnd, NULL);
    return 0;
}

}  // namespace

const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

LONG AFXAPI AfxGetLiveWindowObjectCount() { return InterlockedCompareExchange(&g_liveWnds, 0, 0); }

CWnd::CWnd() : m_hWnd(NULL), m_nFlags(0), m_pfnSuper(NULL), m_pDropTarget(NULL), m_nModalResult(0) {
    InterlockedIncrement(&g_liveWnds);
}

CWnd::CWnd(HWND hWnd) : m_hWnd(hWnd), m_nFlags(0), m_pfnSuper(NULL), m_pDropTarget(NULL), m_nModalResult(0) {
    InterlockedIncrement(&g_liveWnds);
}

CWnd::~CWnd() {
    if (m_hWnd != NULL && vfc::LookupPermanent(vfc::MapWnd, m_hWnd) == this) {
        // The derived class is already gone: its OnDestroy and PostNcDestroy do not run.
        DestroyWindow();
        if (m_hWnd != NULL) {
            // Still there (a window of another thread cannot be destroyed from
            // here): it keeps working on its own procedure, without this object.
            if (m_pfnSuper != NULL &&
                GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&AfxWndProc))
                SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
            Detach();
        }
    }
    InterlockedDecrement(&g_liveWnds);
}

HWND CWnd::GetSafeHwnd() const {
    // Called through NULL pointers by design; keep the compiler from assuming otherwise.
    const CWnd* self = this;
    __asm__("" : "+r"(self));
    return self ? self->m_hWnd : NULL;
}

CWnd* PASCAL CWnd::FromHandle(HWND hWnd) { return static_cast<CWnd*>(vfc::FromHandle(vfc::MapWnd, hWnd)); }

CWnd* PASCAL CWnd::FromHandlePermanent(HWND hWnd) {
    return hWnd ? static_cast<CWnd*>(vfc::LookupPermanent(vfc::MapWnd, hWnd)) : NULL;
}

void PASCAL CWnd::DeleteTempMap() { vfc::FreeTemporaries(vfc::MapWnd, -1); }

BOOL CWnd::Attach(HWND hWndNew) {
    if (hWndNew == NULL || m_hWnd != NULL) return FALSE;
    if (!vfc::SetPermanent(vfc::MapWnd, hWndNew, this)) return FALSE;
    m_hWnd = hWndNew;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    if (hWnd != NULL) vfc::RemovePermanent(vfc::MapWnd, hWnd, this);
    m_hWnd = NULL;
    return hWnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
    if (hWnd == NULL || !::IsWindow(hWnd)) return FALSE;
    if (!Attach(hWnd)) return FALSE;
    PreSubclassWindow();
    WNDPROC old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (old == NULL) {
        Detach();
        return FALSE;
    }
    // A window routed here before without an object (a stale detach) has no other procedure to keep.
    m_pfnSuper = old != &AfxWndProc ? old : NULL;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    HWND hWndControl = ::GetDlgItem(AfxSafeHwnd(pParent), nID);
    return hWndControl != NULL && SubclassWindow(hWndControl);
}

HWND CWnd::UnsubclassWindow() {
    if (m_hWnd == NULL) return NULL;
    if (m_pfnSuper != NULL) SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = NULL;
    return Detach();
}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (cs.lpszClass == NULL) {
        // The plain class of windows made without a class name.
        static LPCTSTR s_className = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorA(NULL, IDC_ARROW));
        cs.lpszClass = s_className;
    }
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
    if (m_hWnd != NULL) return FALSE;
    vfc::EnsureCommonControls();
    CREATESTRUCTA cs;
    cs.dwExStyle = dwExStyle;
    cs.lpszClass = lpszClassName;
    cs.lpszName = lpszWindowName;
    cs.style = (LONG)dwStyle;
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.hwndParent = hWndParent;
    cs.hMenu = nIDorHMenu;
    cs.hInstance = AfxGetInstanceHandle();
    cs.lpCreateParams = lpParam;
    if (!PreCreateWindow(cs)) {
        PostNcDestroy();
        return FALSE;
    }
    AfxHookWindowCreate(this);
    HWND hWnd = ::CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName, cs.style, cs.x, cs.y, cs.cx, cs.cy,
                                  cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    if (!AfxUnhookWindowCreate()) PostNcDestroy();  // never got its window (bad class ...)
    return hWnd != NULL;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                    CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, AfxSafeHwnd(pParentWnd), reinterpret_cast<HMENU>((UINT_PTR)nID), lpParam);
}

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, CCreateContext*) {
    // Child windows only; top-level windows go through CreateEx.
    if (pParentWnd == NULL || (dwStyle & WS_POPUP)) return FALSE;
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, NULL);
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == NULL) return FALSE;
    bool bPermanent = vfc::LookupPermanent(vfc::MapWnd, m_hWnd) == this;
    HWND hWndOrig = m_hWnd;
    BOOL bResult = ::DestroyWindow(m_hWnd);
    // A permanent object was detached by WM_NCDESTROY (and may be deleted now).
    if (!bPermanent && m_hWnd == hWndOrig && !::IsWindow(hWndOrig)) Detach();
    return bResult;
}

void CWnd::PostNcDestroy() {}

void CWnd::OnNcDestroy() {
    CWinThread* pThread = AfxGetThread();
    if (pThread != NULL && pThread->m_pMainWnd == this) {
        // The end of the main window ends the thread's message loop.
        AfxPostQuitMessage(0);
        pThread->m_pMainWnd = NULL;
    }
    CWinApp* pApp = AfxGetApp();
    if (pApp != NULL && pApp != pThread && pApp->m_pMainWnd == this) pApp->m_pMainWnd = NULL;
    if (m_pDropTarget != NULL) m_pDropTarget->Revoke();

    // Default processing, then give the window its own procedure back (unless
    // someone subclassed it after us), detach, and let the object clean up.
    LONG_PTR pfnWndProc = GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC);
    Default();
    if (m_pfnSuper != NULL && GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC) == pfnWndProc)
        SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = NULL;
    Detach();
    PostNcDestroy();
}

void AFXAPI AfxHookWindowCreate(CWnd* pWnd) {
    ThreadState& ts = GetThreadState();
    if (ts.hCbtHook == NULL) ts.hCbtHook = SetWindowsHookExA(WH_CBT, CbtFilterHook, NULL, GetCurrentThreadId());
    ts.pWndInit = pWnd;
}

BOOL AFXAPI AfxUnhookWindowCreate() {
    ThreadState& ts = GetThreadState();
    if (ts.pWndInit != NULL) {
        ts.pWndInit = NULL;
        return FALSE;
    }
    return TRUE;
}

LRESULT AFXAPI AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
    ThreadState& ts = GetThreadState();
    MSG saved = ts.lastSentMsg;
    ts.lastSentMsg.hwnd = hWnd;
    ts.lastSentMsg.message = nMsg;
    ts.lastSentMsg.wParam = wParam;
    ts.lastSentMsg.lParam = lParam;
    ++ts.nDispatchDepth;
    LRESULT lResult = 0;
    // No exception may leave a window procedure: the system's frames cannot be unwound.
    try {
        lResult = pWnd->WindowProc(nMsg, wParam, lParam);
    } catch (CException* e) {
        e->ReportError(MB_ICONEXCLAMATION);
        e->Delete();
        lResult = ResultAfterException(hWnd, nMsg);
    } catch (...) {
        OutputDebugStringA("vfc: exception left a window procedure\n");
        lResult = ResultAfterException(hWnd, nMsg);
    }
    if (nMsg == WM_NCDESTROY) {
        // A derived WM_NCDESTROY handler that did not call the base: finish the clean-up here.
        if (CWnd* pStill = CWnd::FromHandlePermanent(hWnd)) {
            if (pStill->m_pfnSuper != NULL &&
                GetWindowLongPtrA(hWnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&AfxWndProc))
                SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pStill->m_pfnSuper));
            pStill->m_pfnSuper = NULL;
            pStill->Detach();
            pStill->PostNcDestroy();
        }
    }
    --ts.nDispatchDepth;
    ts.lastSentMsg = saved;
    return lResult;
}

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    if (pWnd == NULL) return ::DefWindowProcA(hWnd, nMsg, wParam, lParam);
    return AfxCallWndProc(pWnd, hWnd, nMsg, wParam, lParam);
}

const MSG* PASCAL CWnd::GetCurrentMessage() {
    ThreadState& ts = GetThreadState();
    ts.lastSentMsg.time = ::GetMessageTime();
    DWORD pos = ::GetMessagePos();
    ts.lastSentMsg.pt.x = (short)LOWORD(pos);
    ts.lastSentMsg.pt.y = (short)HIWORD(pos);
    return &ts.lastSentMsg;
}

LRESULT CWnd::Default() {
    const MSG& msg = GetThreadState().lastSentMsg;
    return DefWindowProc(msg.message, msg.wParam, msg.lParam);
}

LRESULT CWnd::DefWindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper != NULL) return ::CallWindowProcA(m_pfnSuper, m_hWnd, nMsg, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, nMsg, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT lResult = 0;
    if (!OnWndMsg(message, wParam, lParam, &lResult)) lResult = DefWindowProc(message, wParam, lParam);
    return lResult;
}
