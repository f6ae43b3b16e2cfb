// Synchronisation objects across worker threads, and the thread objects of
// AfxBeginThread: suspended start, priorities, auto-delete, AfxEndThread,
// message-loop threads.
#include <gtest/gtest.h>
#include <afx.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Runs a callable on a worker of our own; the object outlives the thread.
struct Worker {
    std::function<UINT()> body;
    CWinThread* thread = nullptr;

    static UINT AFX_CDECL Entry(LPVOID p) { return static_cast<Worker*>(p)->body(); }

    explicit Worker(std::function<UINT()> f) : body(std::move(f)) {
        thread = AfxBeginThread(&Worker::Entry, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        if (!thread) return;
        thread->m_bAutoDelete = FALSE;
        thread->ResumeThread();
    }
    // The thread's exit code, or -1 when it did not end in time.
    DWORD Join(DWORD ms = 30000) {
        if (!thread) return (DWORD)-2;
        if (WaitForSingleObject(thread->m_hThread, ms) != WAIT_OBJECT_0) return (DWORD)-1;
        DWORD code = 0;
        GetExitCodeThread(thread->m_hThread, &code);
        return code;
    }
    ~Worker() {
        if (thread && WaitForSingleObject(thread->m_hThread, 30000) == WAIT_OBJECT_0) delete thread;
    }
};

enum class Kind { CriticalSection, Mutex, Semaphore };

std::unique_ptr<CSyncObject> MakeLock(Kind k) {
    switch (k) {
    case Kind::CriticalSection: return std::make_unique<CCriticalSection>();
    case Kind::Mutex: return std::make_unique<CMutex>();
    default: return std::make_unique<CSemaphore>(1, 1);
    }
}

class MutualExclusion : public ::testing::TestWithParam<Kind> {};

TEST_P(MutualExclusion, TwoWorkersNeverOverlapAndLoseNoIncrement) {
    std::unique_ptr<CSyncObject> lock = MakeLock(GetParam());
    const int kRounds = GetParam() == Kind::CriticalSection ? 20000 : 3000;
    volatile LONG inside = 0;
    volatile LONG overlaps = 0;
    volatile int counter = 0;
    auto body = [&]() -> UINT {
        for (int i = 0; i < kRounds; ++i) {
            CSingleLock guard(lock.get(), TRUE);
            if (!guard.IsLocked()) return 1;
            if (InterlockedIncrement(&inside) != 1) InterlockedIncrement(&overlaps);
            int v = counter;
            if (i % 64 == 0) Sleep(0);  // give the other thread a chance to break in
            counter = v + 1;
            InterlockedDecrement(&inside);
        }
        return 0;
    };
    Worker a(body), b(body);
    EXPECT_EQ(a.Join(), 0u);
    EXPECT_EQ(b.Join(), 0u);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(counter, 2 * kRounds);
}

INSTANTIATE_TEST_SUITE_P(Locks, MutualExclusion,
                         ::testing::Values(Kind::CriticalSection, Kind::Mutex, Kind::Semaphore));

TEST(Events, AutoResetWakesExactlyOneOfTwoWaiters) {
    CEvent ev;  // auto-reset, not signalled
    volatile LONG woken = 0;
    auto waiter = [&]() -> UINT {
        CSingleLock l(&ev);
        if (l.Lock(1500)) InterlockedIncrement(&woken);
        return 0;
    };
    Worker a(waiter), b(waiter);
    Sleep(50);
    ev.SetEvent();
    a.Join();
    b.Join();
    EXPECT_EQ(woken, 1);
}

TEST(Events, ManualResetWakesAllUntilReset) {
    CEvent ev(FALSE, TRUE);
    volatile LONG woken = 0;
    auto waiter = [&]() -> UINT {
        CSingleLock l(&ev);
        if (l.Lock(10000)) InterlockedIncrement(&woken);
        return 0;
    };
    Worker a(waiter), b(waiter), c(waiter);
    ev.SetEvent();
    a.Join();
    b.Join();
    c.Join();
    EXPECT_EQ(woken, 3);
    CSingleLock again(&ev);
    EXPECT_TRUE(again.Lock(0)) << "a manual-reset event stays set";
    ev.ResetEvent();
    CSingleLock after(&ev);
    EXPECT_FALSE(after.Lock(0));
}

TEST(Events, WakeUpAcrossThreadsAndInitialState) {
    CEvent go, done;
    volatile LONG stage = 0;
    Worker w([&]() -> UINT {
        CSingleLock l(&go, TRUE);
        stage = 1;
        done.SetEvent();
        return 0;
    });
    Sleep(30);
    EXPECT_EQ(stage, 0) << "the worker must wait for the event";
    go.SetEvent();
    CSingleLock l(&done);
    EXPECT_TRUE(l.Lock(10000));
    EXPECT_EQ(stage, 1);
    EXPECT_EQ(w.Join(), 0u);

    CEvent initiallySet(TRUE, FALSE);
    CSingleLock first(&initiallySet);
    EXPECT_TRUE(first.Lock(0));
    CSingleLock second(&initiallySet);
    EXPECT_FALSE(second.Lock(0)) << "auto-reset: taken once";
}

TEST(Events, NamedEventsShareOneObject) {
    char name[64];
    snprintf(name, sizeof name, "vfc-test-event-%lu", GetCurrentProcessId());
    CEvent a(FALSE, TRUE, name);
    CEvent b(FALSE, TRUE, name);
    EXPECT_NE((HANDLE)a, (HANDLE)b);
    a.SetEvent();
    CSingleLock l(&b);
    EXPECT_TRUE(l.Lock(0));
}

TEST(Timeouts, MutexHeldElsewhereTimesOutThenIsTaken) {
    CMutex m;
    CEvent held, release;
    Worker owner([&]() -> UINT {
        CSingleLock l(&m, TRUE);
        held.SetEvent();
        CSingleLock(&release, TRUE);
        return 0;  // the lock's destructor releases the mutex
    });
    ASSERT_TRUE(CSingleLock(&held).Lock(10000));
    CSingleLock mine(&m);
    DWORD start = GetTickCount();
    EXPECT_FALSE(mine.Lock(150));
    DWORD waited = GetTickCount() - start;
    EXPECT_GE(waited, 100u);
    EXPECT_LT(waited, 5000u);
    EXPECT_FALSE(mine.IsLocked());
    EXPECT_TRUE(mine.Unlock()) << "unlocking what is not held is harmless";
    release.SetEvent();
    EXPECT_TRUE(mine.Lock(10000));
    EXPECT_TRUE(mine.IsLocked());
    EXPECT_EQ(owner.Join(), 0u);
}

TEST(Timeouts, CriticalSectionHeldElsewhereTimesOut) {
    CCriticalSection cs;
    CEvent held, release;
    Worker owner([&]() -> UINT {
        cs.Lock();
        held.SetEvent();
        CSingleLock(&release, TRUE);
        cs.Unlock();
        return 0;
    });
    ASSERT_TRUE(CSingleLock(&held).Lock(10000));
    DWORD start = GetTickCount();
    EXPECT_FALSE(cs.Lock(150));
    EXPECT_GE(GetTickCount() - start, 100u);
    release.SetEvent();
    EXPECT_TRUE(cs.Lock(10000));
    // Recursive on one thread.
    EXPECT_TRUE(cs.Lock(0));
    cs.Unlock();
    cs.Unlock();
    EXPECT_EQ(owner.Join(), 0u);
}

TEST(Locks, SingleLockReleasesOnDestruction) {
    CMutex m;
    {
        CSingleLock l(&m, TRUE);
        ASSERT_TRUE(l.IsLocked());
        EXPECT_TRUE(l.Lock()) << "a second Lock of one lock object takes nothing more";
    }
    volatile LONG got = 0;
    Worker w([&]() -> UINT {
        CSingleLock l(&m);
        got = l.Lock(0);
        return 0;
    });
    w.Join();
    EXPECT_EQ(got, TRUE) << "the mutex stayed held after its lock went away";
}

TEST(Locks, SemaphoreCountsAndReleasesSeveral) {
    CSemaphore s(2, 3);
    CSingleLock a(&s), b(&s), c(&s);
    EXPECT_TRUE(a.Lock(0));
    EXPECT_TRUE(b.Lock(0));
    EXPECT_FALSE(c.Lock(0));
    LONG prev = -1;
    EXPECT_TRUE(a.Unlock(1, &prev));
    EXPECT_EQ(prev, 0);
    EXPECT_TRUE(c.Lock(0));
    bool thrown = false;
    try {
        CSemaphore bad(4, 3);
    } catch (CInvalidArgException* e) {
        thrown = true;
        e->Delete();
    }
    EXPECT_TRUE(thrown);
}

TEST(Locks, AbandonedMutexCountsAsTaken) {
    CMutex m;
    Worker quitter([&]() -> UINT {
        return m.Lock(0) ? 0 : 1;  // ends while holding it
    });
    ASSERT_EQ(quitter.Join(), 0u);
    CSingleLock l(&m);
    EXPECT_TRUE(l.Lock(5000));
    EXPECT_TRUE(l.IsLocked());
    EXPECT_TRUE(l.Unlock());
    volatile LONG got = 0;
    Worker other([&]() -> UINT {
        CSingleLock o(&m);
        got = o.Lock(0);
        return 0;
    });
    other.Join();
    EXPECT_EQ(got, TRUE) << "the waiter released the abandoned mutex";
}

TEST(Locks, MultiLockWaitsForAnyOrAll) {
    CEvent e1, e2;
    CMutex m;
    CSyncObject* objects[] = {&e1, &e2, &m};
    CMultiLock ml(objects, 3);
    e2.SetEvent();
    EXPECT_EQ(ml.Lock(1000, FALSE), WAIT_OBJECT_0 + 1);
    EXPECT_FALSE(ml.IsLocked(0));
    EXPECT_TRUE(ml.IsLocked(1));
    EXPECT_FALSE(ml.IsLocked(7));
    EXPECT_EQ(ml.Lock(50, TRUE), (DWORD)WAIT_TIMEOUT) << "e1 is not set";
    e1.SetEvent();
    e2.SetEvent();
    EXPECT_EQ(ml.Lock(1000, TRUE), WAIT_OBJECT_0);
    EXPECT_TRUE(ml.IsLocked(2));
    EXPECT_TRUE(ml.Unlock());
    EXPECT_FALSE(ml.IsLocked(2));

    CCriticalSection cs;
    CSyncObject* withSection[] = {&e1, &cs};
    bool thrown = false;
    try {
        CMultiLock bad(withSection, 2);
    } catch (CInvalidArgException* e) {
        thrown = true;
        e->Delete();
    }
    EXPECT_TRUE(thrown) << "a critical section has no handle to wait on";
}

// A thread object that reports its own destruction.
class ProbeThread : public CWinThread {
public:
    ProbeThread(AFX_THREADPROC proc, LPVOID param, HANDLE destroyed)
        : CWinThread(proc, param), m_destroyed(destroyed) {}
    ~ProbeThread() override { SetEvent(m_destroyed); }
    HANDLE m_destroyed;
};

struct ProbeState {
    CWinThread* seen = nullptr;
    DWORD id = 0;
    volatile LONG ran = 0;
    volatile LONG afterEnd = 0;
};

UINT AFX_CDECL ReportProc(LPVOID p) {
    ProbeState* s = static_cast<ProbeState*>(p);
    s->seen = AfxGetThread();
    s->id = GetCurrentThreadId();
    InterlockedIncrement(&s->ran);
    return 42;
}

UINT AFX_CDECL EndEarlyProc(LPVOID p) {
    ProbeState* s = static_cast<ProbeState*>(p);
    InterlockedIncrement(&s->ran);
    AfxEndThread(7);
    s->afterEnd = 1;  // never reached
    return 0;
}

TEST(Threads, SuspendedStartRunsNothingUntilResumed) {
    ProbeState s;
    CWinThread* t = AfxBeginThread(ReportProc, &s, THREAD_PRIORITY_BELOW_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    t->m_bAutoDelete = FALSE;
    ASSERT_NE(t->m_hThread, nullptr);
    EXPECT_NE(t->m_nThreadID, 0u);
    EXPECT_EQ(t->GetThreadPriority(), THREAD_PRIORITY_BELOW_NORMAL);
    Sleep(100);
    EXPECT_EQ(s.ran, 0);
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, 0), (DWORD)WAIT_TIMEOUT);
    EXPECT_EQ(t->SuspendThread(), 1u);
    EXPECT_EQ(t->ResumeThread(), 2u);
    EXPECT_EQ(t->ResumeThread(), 1u);
    ASSERT_EQ(WaitForSingleObject(*t, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t->m_hThread, &code);
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(s.ran, 1);
    EXPECT_EQ(s.seen, t) << "AfxGetThread on the worker";
    EXPECT_EQ(s.id, t->m_nThreadID);
    delete t;
    EXPECT_EQ(AfxGetThread(), nullptr) << "this thread has no object";
}

TEST(Threads, AutoDeleteFreesTheObjectWhenTheThreadEnds) {
    ProbeState s;
    HANDLE destroyed = CreateEventA(NULL, TRUE, FALSE, NULL);
    ProbeThread* t = new ProbeThread(ReportProc, &s, destroyed);
    ASSERT_TRUE(t->m_bAutoDelete) << "auto-delete is the default";
    ASSERT_TRUE(t->CreateThread());
    EXPECT_EQ(WaitForSingleObject(destroyed, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(s.ran, 1);
    CloseHandle(destroyed);
}

TEST(Threads, WithoutAutoDeleteTheObjectOutlivesItsThread) {
    ProbeState s;
    HANDLE destroyed = CreateEventA(NULL, TRUE, FALSE, NULL);
    ProbeThread* t = new ProbeThread(ReportProc, &s, destroyed);
    t->m_bAutoDelete = FALSE;
    ASSERT_TRUE(t->CreateThread(CREATE_SUSPENDED));
    EXPECT_FALSE(t->CreateThread()) << "one thread per object";
    t->ResumeThread();
    ASSERT_EQ(WaitForSingleObject(t->m_hThread, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(destroyed, 200), (DWORD)WAIT_TIMEOUT);
    delete t;
    EXPECT_EQ(WaitForSingleObject(destroyed, 0), WAIT_OBJECT_0);
    CloseHandle(destroyed);
}

TEST(Threads, EndThreadStopsAtOnceAndDeletes) {
    ProbeState s;
    HANDLE destroyed = CreateEventA(NULL, TRUE, FALSE, NULL);
    ProbeThread* t = new ProbeThread(EndEarlyProc, &s, destroyed);
    ASSERT_TRUE(t->CreateThread(CREATE_SUSPENDED));
    HANDLE h;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), t->m_hThread, GetCurrentProcess(), &h, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    t->ResumeThread();
    ASSERT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(s.ran, 1);
    EXPECT_EQ(s.afterEnd, 0);
    EXPECT_EQ(WaitForSingleObject(destroyed, 0), WAIT_OBJECT_0);
    CloseHandle(h);
    CloseHandle(destroyed);
}

TEST(Threads, BeginThreadRefusesAMissingProcedure) {
    EXPECT_EQ(AfxBeginThread((AFX_THREADPROC)NULL, NULL), nullptr);
    EXPECT_EQ(AfxBeginThread((CRuntimeClass*)NULL), nullptr);
    EXPECT_EQ(AfxBeginThread(RUNTIME_CLASS(CPtrList)), nullptr) << "not a thread class";
}

HANDLE g_queueReady;

class CQueueThread : public CWinThread {
    DECLARE_DYNCREATE(CQueueThread)
public:
    BOOL InitInstance() override {
        MSG msg;
        PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE);  // make the queue before saying so
        SetEvent(g_queueReady);
        return TRUE;
    }
    int ExitInstance() override { return CWinThread::ExitInstance() + 100; }
};
IMPLEMENT_DYNCREATE(CQueueThread, CWinThread)

class CRefusingThread : public CWinThread {
    DECLARE_DYNCREATE(CRefusingThread)
public:
    BOOL InitInstance() override { return FALSE; }
    int Run() override { return 999; }  // must not be reached
    int ExitInstance() override { return 3; }
};
IMPLEMENT_DYNCREATE(CRefusingThread, CWinThread)

TEST(Threads, MessageLoopThreadEndsWithItsQuitCode) {
    g_queueReady = CreateEventA(NULL, TRUE, FALSE, NULL);
    CWinThread* t = AfxBeginThread(RUNTIME_CLASS(CQueueThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->IsKindOf(RUNTIME_CLASS(CQueueThread)));
    t->m_bAutoDelete = FALSE;
    t->ResumeThread();
    ASSERT_EQ(WaitForSingleObject(g_queueReady, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(t->PostThreadMessage(WM_USER + 1, 0, 0));
    EXPECT_TRUE(t->PostThreadMessage(WM_QUIT, 5, 0));
    ASSERT_EQ(WaitForSingleObject(t->m_hThread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t->m_hThread, &code);
    EXPECT_EQ(code, 105u);
    delete t;
    CloseHandle(g_queueReady);

    CWinThread* r = AfxBeginThread(RUNTIME_CLASS(CRefusingThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(r, nullptr);
    r->m_bAutoDelete = FALSE;
    r->ResumeThread();
    ASSERT_EQ(WaitForSingleObject(r->m_hThread, 10000), WAIT_OBJECT_0);
    GetExitCodeThread(r->m_hThread, &code);
    EXPECT_EQ(code, 3u) << "a refused InitInstance goes to ExitInstance, not Run";
    delete r;
}

}  // namespace
