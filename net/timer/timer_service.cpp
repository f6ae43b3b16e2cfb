/*
 * Keeps a linked list of timers and runs their callbacks on one service thread. Loop sleeps until
 * the nearest timer is due or the event wakes it, subtracts the time passed from each node and
 * calls those that ran out. m_lock guards the list and is held during callbacks, so RemoveTimer on
 * another thread returns only after a running pass ends.
 */
#include "timer/timer_service.h"

#include "thread/worker_threads.h"

STimerService::STimerService()
    : m_hThread(NULL), m_threadId(0), m_pHead(NULL), m_bRunning(1), m_wait(INFINITE) {
    // Created before the thread starts, because Loop waits on it at once.
    m_hEvent.Reset(CreateEventA(NULL, FALSE, FALSE, NULL));
    DWORD id = 0;
    SWorkerThreads::Start("timer service", this, [this] { Loop(); }, &m_hThread, &id, THREAD_SERVICE);
    m_threadId = id;
}

STimerService::~STimerService() {
    InterlockedExchange(&m_bRunning, 0);
    // The flag is cleared first, so the woken thread sees it; the wait below holds no lock, since
    // Loop may still need it.
    SetEvent(m_hEvent.Get());
    if (m_hThread != NULL) {
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    CSingleLock lock(&m_lock, TRUE);
    while (m_pHead != NULL) {
        STimerNode* n = m_pHead;
        m_pHead = n->next;
        delete n;
    }
    lock.Unlock();
}

void STimerService::AddTimer(STimerCallback callback, void* context) {
    // With 0 ms remaining, the node is due on the next pass, which SetEvent brings on.
    STimerNode* n = new STimerNode{0, context, NULL, NULL, callback};
    CSingleLock lock(&m_lock, TRUE);
    n->next = m_pHead;
    if (m_pHead != NULL) m_pHead->prev = n;
    m_pHead = n;
    lock.Unlock();
    SetEvent(m_hEvent.Get());
}

void STimerService::RemoveTimer(STimerCallback callback, void* context) {
    CSingleLock lock(&m_lock, TRUE);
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
}

void STimerService::Loop() {
    while (m_bRunning) {
        DWORD start = GetTickCount();
        DWORD waited = WaitForSingleObject(m_hEvent.Get(), m_wait);
        if (!m_bRunning) break;

        CSingleLock lock(&m_lock, TRUE);
        // After a time-out the planned wait counts, so a node with 50 ms left after a 50 ms wait
        // reaches exactly 0 despite coarse ticks.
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
    }
}
