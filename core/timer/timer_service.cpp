#include "timer/timer_service.h"

#include <process.h>

STimerService::STimerService()
    : m_hThread(NULL), m_threadId(0), m_pHead(NULL), m_bRunning(1), m_wait(INFINITE) {
    InitializeCriticalSection(&m_lock);
    m_hEvent = CreateEventA(NULL, FALSE, FALSE, NULL);
    m_hThread = reinterpret_cast<HANDLE>(_beginthreadex(NULL, 0, ThreadMain, this, 0, &m_threadId));
}

STimerService::~STimerService() {
    InterlockedExchange(&m_bRunning, 0);
    SetEvent(m_hEvent);
    if (m_hThread != NULL) {
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    EnterCriticalSection(&m_lock);
    while (m_pHead != NULL) {
        STimerNode* n = m_pHead;
        m_pHead = n->next;
        delete n;
    }
    LeaveCriticalSection(&m_lock);
    CloseHandle(m_hEvent);
    DeleteCriticalSection(&m_lock);
}

void STimerService::AddTimer(STimerCallback callback, void* context) {
    STimerNode* n = new STimerNode{0, context, NULL, NULL, callback};
    EnterCriticalSection(&m_lock);
    n->next = m_pHead;
    if (m_pHead != NULL) m_pHead->prev = n;
    m_pHead = n;
    LeaveCriticalSection(&m_lock);
    SetEvent(m_hEvent);
}

void STimerService::RemoveTimer(STimerCallback callback, void* context) {
    EnterCriticalSection(&m_lock);
    for (STimerNode* n = m_pHead; n != NULL; n = n->next) {
        if (n->callback == callback && n->context == context) {
            if (n->prev != NULL) n->prev->next = n->next;
            else m_pHead = n->next;
            if (n->next != NULL) n->next->prev = n->prev;
            delete n;
            break;
        }
    }
    if (m_pHead == NULL) m_wait = INFINITE;
    LeaveCriticalSection(&m_lock);
}

unsigned __stdcall STimerService::ThreadMain(void* self) {
    static_cast<STimerService*>(self)->Loop();
    return 0;
}

void STimerService::Loop() {
    while (m_bRunning) {
        DWORD start = GetTickCount();
        DWORD waited = WaitForSingleObject(m_hEvent, m_wait);
        if (!m_bRunning) break;

        EnterCriticalSection(&m_lock);
        DWORD elapsed = waited == WAIT_TIMEOUT ? m_wait : GetTickCount() - start;
        DWORD next = INFINITE;
        for (STimerNode* n = m_pHead; n != NULL; n = n->next) {
            n->remaining -= (int)elapsed;
            if (n->remaining < 1) {
                n->callback(n);
                if (n->remaining < kMinDelay) n->remaining = kMinDelay;
            }
            if ((DWORD)n->remaining < next) next = (DWORD)n->remaining;
        }
        m_wait = next;
        LeaveCriticalSection(&m_lock);
    }
}
