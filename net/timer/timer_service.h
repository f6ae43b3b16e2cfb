// Timed callbacks on a thread of their own: animations and blinking tick
// without window timers. A callback does a small piece of work (as a rule it
// posts a message) and writes its next delay into its node.
#pragma once

#include <windows.h>
#include <scoped_handle.h>

#include <afx.h>
#include <afxmt.h>

struct STimerNode;
typedef void(CALLBACK* STimerCallback)(STimerNode* node);

struct STimerNode {
    int remaining;  // ms until the next call; the callback writes the next delay
    void* context;
    STimerNode* next;
    STimerNode* prev;
    STimerCallback callback;
};

class STimerService {
public:
    // No delay is shorter than this: a callback asking for 0 ms must not spin the thread.
    static const int kMinDelay = 10;

    STimerService();
    virtual ~STimerService();

    // The callback runs once at once on the timer thread, then as it asks.
    void AddTimer(STimerCallback callback, void* context);
    // After this returns the callback does not run again for this pair.
    void RemoveTimer(STimerCallback callback, void* context);

private:
    void Loop();

    CCriticalSection m_lock;
    HANDLE m_hThread;
    unsigned m_threadId;
    ScopedHandle m_hEvent;  // auto-reset: the list changed or the service stops
    STimerNode* m_pHead;
    volatile LONG m_bRunning;
    DWORD m_wait;  // INFINITE while the list is empty
};
