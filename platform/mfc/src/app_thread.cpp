// The user-interface part of CWinThread: pre-translation, the message pump
// and idle work. Threads without a thread object use the same code.
#include "wnd_state.h"

using vfc::GetThreadState;

namespace vfc {

BOOL PreTranslateForThread(MSG* pMsg) {
    // Thread messages (no window) are the thread's own business.
    if (pMsg->hwnd == NULL) return FALSE;
    CWnd* pMainWnd = AfxGetMainWnd();
    if (CWnd::WalkPreTranslateTree(AfxSafeHwnd(pMainWnd), pMsg)) return TRUE;
    // A message for a window outside the main window's family gets the main
    // window's translation last (its accelerators and keys).
    if (pMainWnd != NULL && pMainWnd->m_hWnd != NULL) {
        CWnd* pWnd = CWnd::FromHandle(pMsg->hwnd);
        if (pWnd != NULL && pWnd->GetTopLevelParent() != pMainWnd) return pMainWnd->PreTranslateMessage(pMsg);
    }
    return FALSE;
}

BOOL IsIdleMessageForThread(MSG* pMsg) {
    ThreadState& ts = GetThreadState();
    if (pMsg->message == WM_MOUSEMOVE || pMsg->message == WM_NCMOUSEMOVE) {
        // A mouse move to where the mouse already was changes nothing.
        if (ts.nMsgLast == pMsg->message && ts.ptCursorLast.x == pMsg->pt.x && ts.ptCursorLast.y == pMsg->pt.y)
            return FALSE;
        ts.ptCursorLast = pMsg->pt;
        ts.nMsgLast = pMsg->message;
        return TRUE;
    }
    // Painting and the caret's blink timer do not call for idle work either.
    return pMsg->message != WM_PAINT && pMsg->message != 0x0118;
}

BOOL PumpMessage(MSG* pMsg) {
    CWinThread* pThread = AfxGetThread();
    if (pThread != NULL) {
        BOOL bResult = pThread->PumpMessage();
        *pMsg = pThread->m_msgCur;
        return bResult;
    }
    BOOL got = ::GetMessageA(pMsg, NULL, 0, 0);
    if (got == 0 || got == -1) return FALSE;
    ThreadState& ts = GetThreadState();
    // One level deeper: what pre-translation makes belongs to this message.
    ++ts.nDispatchDepth;
    if (pMsg->message != WM_KICKIDLE && !PreTranslateForThread(pMsg)) {
        ::TranslateMessage(pMsg);
        ::DispatchMessageA(pMsg);
    }
    --ts.nDispatchDepth;
    return TRUE;
}

void IdleFreeTemporaries() { FreeTemporaries(MapCount, GetThreadState().nDispatchDepth); }

}  // namespace vfc

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) { return vfc::PreTranslateForThread(pMsg); }

BOOL CWinThread::IsIdleMessage(MSG* pMsg) { return vfc::IsIdleMessageForThread(pMsg); }

BOOL CWinThread::PumpMessage() {
    BOOL got = ::GetMessageA(&m_msgCur, NULL, 0, 0);
    if (got == 0 || got == -1) return FALSE;
    vfc::ThreadState& ts = GetThreadState();
    ++ts.nDispatchDepth;
    if (m_msgCur.message != WM_KICKIDLE && !PreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessageA(&m_msgCur);
    }
    --ts.nDispatchDepth;
    return TRUE;
}

BOOL CWinThread::OnIdle(LONG lCount) {
    if (lCount <= 0) return TRUE;  // one more pass: the cheap work first
    vfc::IdleFreeTemporaries();
    return FALSE;
}

CWnd* CWinThread::GetMainWnd() { return m_pMainWnd; }
