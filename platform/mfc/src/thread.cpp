// Worker and message-loop threads started through the C runtime.
#include <afx.h>

#include <process.h>

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

// Thread-local slot that holds the calling thread's object.
static DWORD ThreadSlot() {
    static const DWORD slot = TlsAlloc();
    return slot;
}

CWinThread* AFXAPI AfxGetThread() {
    DWORD slot = ThreadSlot();
    return slot == TLS_OUT_OF_INDEXES ? NULL : static_cast<CWinThread*>(TlsGetValue(slot));
}

void AFXAPI AfxSetThread(CWinThread* pThread) {
    DWORD slot = ThreadSlot();
    if (slot != TLS_OUT_OF_INDEXES) TlsSetValue(slot, pThread);
}

void CWinThread::CommonConstruct() {
    m_hThread = NULL;
    m_nThreadID = 0;
    m_bAutoDelete = TRUE;
    ZeroMemory(&m_msgCur, sizeof m_msgCur);
}

CWinThread::CWinThread() : m_pfnThreadProc(NULL), m_pThreadParams(NULL) { CommonConstruct(); }

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam) {
    CommonConstruct();
}

CWinThread::~CWinThread() {
    if (m_hThread) CloseHandle(m_hThread);
    if (AfxGetThread() == this) AfxSetThread(NULL);
}

unsigned __stdcall CWinThread::ThreadEntry(void* pParam) {
    CWinThread* pThread = static_cast<CWinThread*>(pParam);
    AfxSetThread(pThread);
    UINT nResult;
    if (pThread->m_pfnThreadProc) nResult = pThread->m_pfnThreadProc(pThread->m_pThreadParams);
    else if (!pThread->InitInstance()) nResult = (UINT)pThread->ExitInstance();
    else nResult = (UINT)pThread->Run();
    // The object may be gone after this (auto-delete); touch nothing of it later.
    if (pThread->m_bAutoDelete) pThread->Delete();
    AfxSetThread(NULL);
    return nResult;
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
    if (m_hThread) return FALSE;  // this object already has its thread
    unsigned threadId = 0;
    // Suspended until the handle and id are stored, so the new thread (and an
    // auto-delete at its end) never sees a half-filled object.
    uintptr_t h = _beginthreadex(lpSecurityAttrs, nStackSize, &CWinThread::ThreadEntry, this,
                                 CREATE_SUSPENDED, &threadId);
    if (!h) return FALSE;
    m_hThread = reinterpret_cast<HANDLE>(h);
    m_nThreadID = threadId;
    if (!(dwCreateFlags & CREATE_SUSPENDED)) ::ResumeThread(reinterpret_cast<HANDLE>(h));
    return TRUE;
}

int CWinThread::GetThreadPriority() { return ::GetThreadPriority(m_hThread); }
BOOL CWinThread::SetThreadPriority(int nPriority) { return ::SetThreadPriority(m_hThread, nPriority); }
DWORD CWinThread::SuspendThread() { return ::SuspendThread(m_hThread); }
DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostThreadMessageA(m_nThreadID, message, wParam, lParam);
}

BOOL CWinThread::InitInstance() { return FALSE; }

// Idle work while the queue is empty, then messages until WM_QUIT; the
// pumping and the idle work are the window part's (PumpMessage, OnIdle).
int CWinThread::Run() {
    BOOL bIdle = TRUE;
    LONG lIdleCount = 0;
    for (;;) {
        while (bIdle && !::PeekMessageA(&m_msgCur, NULL, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(lIdleCount++)) bIdle = FALSE;
        }
        do {
            if (!PumpMessage()) return ExitInstance();
            if (IsIdleMessage(&m_msgCur)) {
                bIdle = TRUE;
                lIdleCount = 0;
            }
        } while (::PeekMessageA(&m_msgCur, NULL, 0, 0, PM_NOREMOVE));
    }
}

int CWinThread::ExitInstance() {
    return m_msgCur.message == WM_QUIT ? (int)m_msgCur.wParam : 0;
}

void CWinThread::Delete() {
    if (m_bAutoDelete) delete this;
}

// Starts pThread suspended, sets its priority, then lets it run unless the
// caller asked for a suspended start. On failure the object is deleted.
static CWinThread* StartThread(CWinThread* pThread, int nPriority, UINT nStackSize,
                               DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
    if (!pThread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
        delete pThread;
        return NULL;
    }
    HANDLE h = pThread->m_hThread;
    ::SetThreadPriority(h, nPriority);
    if (!(dwCreateFlags & CREATE_SUSPENDED)) ::ResumeThread(h);
    // From here an auto-deleting object may already be gone when the thread was quick.
    return pThread;
}

CWinThread* AFXAPI AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority,
                                  UINT nStackSize, DWORD dwCreateFlags,
                                  LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
    if (!pfnThreadProc) return NULL;
    CWinThread* pThread = new CWinThread(pfnThreadProc, pParam);
    return StartThread(pThread, nPriority, nStackSize, dwCreateFlags, lpSecurityAttrs);
}

CWinThread* AFXAPI AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority, UINT nStackSize,
                                  DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
    if (!pThreadClass || !pThreadClass->IsDerivedFrom(RUNTIME_CLASS(CWinThread))) return NULL;
    CObject* pObject = pThreadClass->CreateObject();
    if (!pObject) return NULL;
    CWinThread* pThread = static_cast<CWinThread*>(pObject);
    return StartThread(pThread, nPriority, nStackSize, dwCreateFlags, lpSecurityAttrs);
}

void AFXAPI AfxEndThread(UINT nExitCode, BOOL bDelete) {
    CWinThread* pThread = AfxGetThread();
    if (pThread && bDelete && pThread->m_bAutoDelete) pThread->Delete();
    AfxSetThread(NULL);
    _endthreadex(nExitCode);
    __builtin_unreachable();
}
