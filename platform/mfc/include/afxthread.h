// CWinThread and AfxBeginThread: threads started through the C runtime
// (_beginthreadex), each with the object that describes it.
//
// A worker thread runs its AFX_THREADPROC; a thread object made without one
// runs InitInstance, then Run (when InitInstance succeeded) or ExitInstance.
// With m_bAutoDelete (the default) the object deletes itself, and closes
// m_hThread, when the thread ends: a caller that waits on the handle sets
// m_bAutoDelete = FALSE first (start with CREATE_SUSPENDED to do so safely).
#pragma once

#include <afxobj.h>
#include <afxmsgmap.h>

class CWnd;

typedef UINT(AFX_CDECL* AFX_THREADPROC)(LPVOID);

class CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)
public:
    CWinThread();
    CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
    ~CWinThread() override;

    // Starts the thread (always first suspended inside; resumed unless
    // dwCreateFlags has CREATE_SUSPENDED). FALSE when no thread could be made.
    BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0,
                      LPSECURITY_ATTRIBUTES lpSecurityAttrs = NULL);

    operator HANDLE() const { return m_hThread; }
    int GetThreadPriority();
    BOOL SetThreadPriority(int nPriority);
    DWORD SuspendThread();
    DWORD ResumeThread();
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Hooks of a thread without a thread procedure (the window part builds on them).
    virtual BOOL InitInstance();
    // Default: OnIdle while the queue is empty and PumpMessage until WM_QUIT,
    // then ExitInstance's result.
    virtual int Run();
    // Default: the wParam of the WM_QUIT that ended Run, else 0.
    virtual int ExitInstance();
    // Called when the thread ends with m_bAutoDelete set; default: delete this.
    virtual void Delete();

    // The user-interface part (the window half of the library implements these).
    // The thread's main window: its destruction ends the thread's message loop.
    CWnd* m_pMainWnd = NULL;
    // Before a message is dispatched: TRUE when it was handled (dialog keys ...).
    // Default: every window object from the message's window up to its top level.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Work while the queue is empty; lCount counts calls since the last message.
    // TRUE to be called again. Default: frees temporary window and GDI objects.
    virtual BOOL OnIdle(LONG lCount);
    // Gets and dispatches one message; FALSE on WM_QUIT.
    virtual BOOL PumpMessage();
    // FALSE for messages after which idle work is not needed again (mouse moves in place, timers of carets).
    virtual BOOL IsIdleMessage(MSG* pMsg);
    virtual CWnd* GetMainWnd();

    HANDLE m_hThread;
    DWORD m_nThreadID;
    BOOL m_bAutoDelete;
    MSG m_msgCur;          // the message being handled by Run

    AFX_THREADPROC m_pfnThreadProc;
    LPVOID m_pThreadParams;

private:
    static unsigned __stdcall ThreadEntry(void* pParam);
    void CommonConstruct();
};

CWinThread* AFXAPI AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam,
                                  int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                                  DWORD dwCreateFlags = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = NULL);
// A thread object of a creatable class (DECLARE_DYNCREATE) without a thread procedure.
CWinThread* AFXAPI AfxBeginThread(CRuntimeClass* pThreadClass,
                                  int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                                  DWORD dwCreateFlags = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = NULL);

// Ends the calling thread, which must have been started by the class library.
// Objects on the thread's stack are not destroyed. With bDelete the thread
// object is deleted when its m_bAutoDelete is set.
[[noreturn]] void AFXAPI AfxEndThread(UINT nExitCode, BOOL bDelete = TRUE);

// The object of the calling thread: set for threads this library started, and
// for the thread whose object registered itself with AfxSetThread (the
// application object does this for the main thread). NULL otherwise.
CWinThread* AFXAPI AfxGetThread();
void AFXAPI AfxSetThread(CWinThread* pThread);
