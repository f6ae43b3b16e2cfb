// Every thread of the program's core starts here: SWorkerThreads::Start
// names it (the name goes to the debugger and to the record of live
// threads) and records it under its owner; the thread takes itself out of
// the record as its last step. Owners cancel what they started and wait,
// with a bound, before the objects those threads use go away; the
// program's exit stops and waits for every worker at once.
//
// Rules for threads and locks in core/:
// - Threads: only SWorkerThreads::Start (it runs on the class library's
//   AfxBeginThread). No CreateThread, _beginthreadex or std::thread.
// - A worker ends by itself once its owner cancels it (its channels are
//   cancelled, its stop flag is set), well within kExitWait. A service
//   thread (the timer) lives as long as its owner and is ended there.
// - Whoever deletes an owner first makes its threads end and waits for
//   them (Wait); nobody waits while holding a lock those threads take.
//   When the bounded wait fails, what the threads may still use is not
//   freed: it is state they share (std::shared_ptr) or handed over to
//   them (HandOver).
// - Locks: the class library's CCriticalSection (with CSingleLock or a
//   small scoped holder). Kernel objects a thread waits on together with
//   others (events, the session's mutex) stay Win32 handles.
// - Lock order: the transaction lock, then the server session's mutex,
//   then this record's own lock (taken for short steps only, never while
//   waiting or calling out).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum SThreadKind {
    THREAD_WORKER = 0,   // ends with its work; the program's exit waits for it
    THREAD_SERVICE = 1,  // runs for its owner's life (the timer); its owner ends it
};

// One live thread as the record shows it.
struct SThreadInfo {
    DWORD id;
    std::string name;
    const void* owner;
    SThreadKind kind;
};

class SWorkerThreads {
public:
    // How long the program's exit waits for its workers after cancelling them.
    static constexpr DWORD kExitWait = 5000;
    // How long an owner's destructor waits for a thread that is still ending
    // (OwnerWait; tests lower it with SetOwnerWait). A thread that is not
    // done by then keeps what it uses: its owner hands it over, never frees it.
    static constexpr DWORD kOwnerWait = 5000;
    static DWORD OwnerWait();
    static void SetOwnerWait(DWORD ms);

    // Runs body on a new thread named name (at most 63 characters are
    // kept), recorded under owner. handle and id, when asked for, are
    // filled before the thread runs; the caller closes the handle. FALSE
    // when no thread could be made, or while StopAll refuses new workers.
    static BOOL Start(const char* name, const void* owner, std::function<void()> body, HANDLE* handle = NULL,
                      DWORD* id = NULL, SThreadKind kind = THREAD_WORKER);

    // Sets the stop flag of every thread owner started (see StopRequested).
    static void Cancel(const void* owner);
    // Waits at most ms until no thread of owner runs, the calling thread
    // left out. TRUE when none is left.
    static BOOL Wait(const void* owner, DWORD ms);
    // For an owner whose bounded wait failed: release runs when the last
    // thread of owner now alive has ended (at once when none is), so what
    // those threads may still use goes only after them.
    static void HandOver(const void* owner, std::function<void()> release);
    // The program's exit: refuses new workers, flags every one, waits at
    // most ms for them to end (service threads are left to their owners),
    // then accepts new ones again. TRUE when none is left.
    static BOOL StopAll(DWORD ms);

    // The calling thread was asked to stop (its owner cancelled it, or the
    // program is exiting). FALSE on threads not started here.
    static BOOL StopRequested();

    // Live threads of owner; NULL: every live worker (services left out).
    static int Count(const void* owner = NULL);
    static std::vector<SThreadInfo> Snapshot();
    // The name the record holds for the calling thread ("" when none).
    static std::string CurrentName();
    // Live threads of owner other than the calling one.
    static int CountOthers(const void* owner);
};
