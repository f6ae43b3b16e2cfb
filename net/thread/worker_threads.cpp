/*
 * Keeps a linked list with a record for each thread started here, through which owners stop, count
 * and wait for their threads. Start links the record, creates the thread suspended, fills in
 * handle and id, and resumes it. ThreadMain runs the body, releases what the body and the owners
 * left in the record, then unlinks and deletes it. One lock guards the list and the switch that
 * refuses new workers. Stopping is cooperative: Cancel and StopAll set a mark that the body has to
 * poll through StopRequested.
 */
#include "thread/worker_threads.h"

#include <afx.h>
#include <afxmt.h>
#include <afxthread.h>

#include <stdio.h>

#include <memory>
#include <vector>

namespace {

struct SRecord {
    // Stays 0, like the handle below, from the moment the record is linked until Start has created
    // the thread; readers of the list must expect both.
    DWORD id = 0;
    HANDLE handle = NULL;   // the record's own handle of the thread
    std::string name;
    const void* owner = NULL;
    SThreadKind kind = THREAD_WORKER;
    // Set by other threads with an interlocked write and read by the record's own thread without
    // the lock.
    volatile LONG stop = 0;
    std::function<void()> body;
    // What owners handed over while this thread ran: released after it.
    std::vector<std::shared_ptr<void>> kept;
    SRecord* next = NULL;
    SRecord* prev = NULL;
};

class SRecordLock;

// The record of live threads. Built on first use and never freed: threads
// may still end while the program's static objects go away.
struct SRegistry {
    CCriticalSection lock;
    SRecord* head = NULL;
    BOOL refuseWorkers = FALSE;

    // Link and Unlink do not lock; the caller must hold the registry lock.
    void Link(SRecord* r) {
        r->next = head;
        if (head) head->prev = r;
        head = r;
    }
    void Unlink(SRecord* r) {
        if (r->prev) r->prev->next = r->next;
        else head = r->next;
        if (r->next) r->next->prev = r->prev;
        r->next = r->prev = NULL;
    }
};

SRegistry& Registry() {
    static SRegistry* r = new SRegistry;
    return *r;
}

class SRecordLock {
public:
    SRecordLock() { Registry().lock.Lock(); }
    ~SRecordLock() { Registry().lock.Unlock(); }
    SRecordLock(const SRecordLock&) = delete;
    SRecordLock& operator=(const SRecordLock&) = delete;
};

// Set while ThreadMain runs a body. It is NULL in threads started elsewhere, which therefore see
// no stop request and an empty name.
thread_local SRecord* t_Current = NULL;

bool Matches(const SRecord* r, const void* owner) {
    // An owner selects its threads of any kind; NULL selects the worker kind, whoever owns them.
    return owner ? r->owner == owner : r->kind == THREAD_WORKER;
}

// Debuggers show the name given here (where the system has the call).
void NameForDebugger(const std::string& name) {
    typedef HRESULT(WINAPI * SetDescription)(HANDLE, PCWSTR);
    static SetDescription set = [] {
        const char* modules[] = {"kernelbase.dll", "kernel32.dll"};
        for (const char* m : modules) {
            HMODULE h = GetModuleHandleA(m);
            FARPROC p = h ? GetProcAddress(h, "SetThreadDescription") : NULL;
            if (p) return reinterpret_cast<SetDescription>(reinterpret_cast<void*>(p));
        }
        return static_cast<SetDescription>(NULL);
    }();
    if (!set) return;
    WCHAR wide[64];
    // Start cuts names to 63 bytes, so the text and its terminator fit the 64 characters.
    int n = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide, 64);
    if (n <= 0) return;
    wide[63] = 0;
    set(GetCurrentThread(), wide);
}

void Remove(SRecord* r) {
    {
        SRecordLock lock;
        Registry().Unlink(r);
        // Closed under the lock because Wait duplicates this handle under the same lock.
        if (r->handle) CloseHandle(r->handle);
    }
    // Outside the lock, since deleting the record can run destructors of captured objects and
    // release functions handed over late.
    delete r;
}

UINT AFX_CDECL ThreadMain(LPVOID p) {
    SRecord* r = static_cast<SRecord*>(p);
    t_Current = r;
    NameForDebugger(r->name);
    try {
        r->body();
    } catch (...) {
        // A thread's work handles its own failures; one that escapes must not end the program.
        fprintf(stderr, "thread \"%s\": an exception escaped its work\n", r->name.c_str());
    }
    // What the work captured, and what owners handed over, goes before the thread counts as ended.
    r->body = nullptr;
    // The shares move to a local list so that the release functions run without the lock. One
    // added after the swap is released when Remove deletes the record.
    std::vector<std::shared_ptr<void>> kept;
    {
        SRecordLock lock;
        kept.swap(r->kept);
    }
    kept.clear();
    // Cleared before Remove deletes the record it points to.
    t_Current = NULL;
    Remove(r);
    return 0;
}

// Gives a separate handle that its receiver must close. Its rights allow waiting and querying, not
// terminating the thread.
HANDLE Duplicate(HANDLE h) {
    HANDLE out = NULL;
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, h, self, &out, SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, 0)) return NULL;
    return out;
}

}  // namespace

BOOL SWorkerThreads::Start(const char* name, const void* owner, std::function<void()> body, HANDLE* handle,
                           DWORD* id, SThreadKind kind) {
    // Cleared first, so each failing return leaves NULL and 0 behind.
    if (handle) *handle = NULL;
    if (id) *id = 0;
    if (!body) return FALSE;
    SRecord* r = new SRecord;
    r->name = name ? std::string(name).substr(0, 63) : std::string("worker");
    r->owner = owner;
    r->kind = kind;
    r->body = std::move(body);
    {
        SRecordLock lock;
        // The check and the link happen in one hold of the lock: StopAll either finds this record
        // in the list or the start is refused.
        if (kind == THREAD_WORKER && Registry().refuseWorkers) {
            delete r;
            return FALSE;
        }
        Registry().Link(r);
    }
    // Suspended, because a running thread could finish and delete both the record and the thread
    // object before the lines below have used them.
    CWinThread* t = AfxBeginThread(ThreadMain, r, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (t == NULL) {
        Remove(r);
        return FALSE;
    }
    {
        SRecordLock lock;
        r->handle = Duplicate(t->m_hThread);
        r->id = t->m_nThreadID;
        if (handle) *handle = Duplicate(t->m_hThread);
        if (id) *id = t->m_nThreadID;
    }
    // The thread object deletes itself when the thread ends; nothing of it is touched after this.
    t->ResumeThread();
    return TRUE;
}

namespace {
volatile LONG g_OwnerWait = SWorkerThreads::kOwnerWait;
}

// Exchanging 0 for 0 changes nothing and serves as an atomic read.
DWORD SWorkerThreads::OwnerWait() { return (DWORD)InterlockedCompareExchange(&g_OwnerWait, 0, 0); }
void SWorkerThreads::SetOwnerWait(DWORD ms) { InterlockedExchange(&g_OwnerWait, (LONG)ms); }

void SWorkerThreads::HandOver(const void* owner, std::function<void()> release) {
    if (!release) return;
    // Whichever of the threads ends last drops the last share and runs it.
    std::shared_ptr<void> share(new char, [release](char* p) {
        delete p;
        release();
    });
    {
        SRecordLock lock;
        for (SRecord* r = Registry().head; r; r = r->next)
            if (Matches(r, owner)) r->kept.push_back(share);
    }
    // Released here, outside the lock, when no thread took a share.
    share.reset();
}

void SWorkerThreads::Cancel(const void* owner) {
    SRecordLock lock;
    for (SRecord* r = Registry().head; r; r = r->next)
        if (Matches(r, owner)) InterlockedExchange(&r->stop, 1);
}

BOOL SWorkerThreads::Wait(const void* owner, DWORD ms) {
    // Unsigned subtraction survives the wrap of the tick counter: a start of 0xFFFFFFF0 and a
    // reading of 0x10 give 32 ms.
    const DWORD start = GetTickCount();
    const DWORD self = GetCurrentThreadId();
    // Each pass covers at most MAXIMUM_WAIT_OBJECTS threads, and others may have started
    // meanwhile, so TRUE is returned only after a pass that finds none.
    for (;;) {
        HANDLE waits[MAXIMUM_WAIT_OBJECTS];
        DWORD n = 0;
        BOOL unnamed = FALSE;   // a record whose handle is not filled in yet
        {
            SRecordLock lock;
            for (SRecord* r = Registry().head; r && n < MAXIMUM_WAIT_OBJECTS; r = r->next) {
                // The calling thread is left out; waiting for itself could never succeed.
                if (!Matches(r, owner) || r->id == self) continue;
                // Duplicated because the thread may end and close the record's handle while this
                // wait is still going on.
                HANDLE h = r->handle ? Duplicate(r->handle) : NULL;
                if (h) waits[n++] = h;
                else unnamed = TRUE;
            }
        }
        if (n == 0 && !unnamed) return TRUE;
        DWORD spent = GetTickCount() - start;
        // With ms 500 and 120 spent, 380 remain; from 500 on it is 0, and this pass closes its
        // handles and returns FALSE.
        DWORD left = ms == INFINITE ? INFINITE : (spent >= ms ? 0 : ms - spent);
        if (left != 0) {
            // Without a handle there is nothing to wait on, so the list is polled again after at
            // most 10 ms.
            if (n == 0) Sleep(left < 10 ? left : 10);
            else WaitForMultipleObjects(n, waits, TRUE, left);
        }
        for (DWORD i = 0; i < n; ++i) CloseHandle(waits[i]);
        if (left == 0) return FALSE;
    }
}

BOOL SWorkerThreads::StopAll(DWORD ms) {
    {
        SRecordLock lock;
        // Set in the same hold of the lock as the stop marks, so no worker can start unmarked in
        // between.
        Registry().refuseWorkers = TRUE;
        for (SRecord* r = Registry().head; r; r = r->next)
            if (r->kind == THREAD_WORKER) InterlockedExchange(&r->stop, 1);
    }
    BOOL ok = Wait(NULL, ms);
    if (!ok) {
        for (const SThreadInfo& t : Snapshot())
            if (t.kind == THREAD_WORKER)
                fprintf(stderr, "thread \"%s\" (%lu) did not end in time\n", t.name.c_str(), (unsigned long)t.id);
    }
    SRecordLock lock;
    // Lifted even after a timeout, so workers can be started again once this returns.
    Registry().refuseWorkers = FALSE;
    return ok;
}

BOOL SWorkerThreads::StopRequested() {
    SRecord* r = t_Current;
    // Needs no lock: the record is deleted by this same thread, after t_Current is cleared.
    return r != NULL && r->stop != 0;
}

int SWorkerThreads::Count(const void* owner) {
    SRecordLock lock;
    int n = 0;
    for (SRecord* r = Registry().head; r; r = r->next)
        if (Matches(r, owner)) ++n;
    return n;
}

std::vector<SThreadInfo> SWorkerThreads::Snapshot() {
    SRecordLock lock;
    std::vector<SThreadInfo> out;
    // Copies the fields, so the result stays valid after the threads and their records are gone.
    for (SRecord* r = Registry().head; r; r = r->next) out.push_back(SThreadInfo{r->id, r->name, r->owner, r->kind});
    return out;
}

std::string SWorkerThreads::CurrentName() {
    SRecord* r = t_Current;
    return r ? r->name : std::string();
}

int SWorkerThreads::CountOthers(const void* owner) {
    SRecord* self = t_Current;
    int n = Count(owner);
    // With three matching threads, one of them gets 2; a caller outside the group gets 3.
    return self != NULL && Matches(self, owner) ? n - 1 : n;
}
