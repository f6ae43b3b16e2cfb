// The one thread helper: names and records, owners waiting with a bound,
// cancelling, the exit's stop of all workers, and a transaction that waits
// for its own worker before its memory goes.
#include <gtest/gtest.h>
#include "thread/worker_threads.h"
#include "timer/timer_service.h"
#include "transaction/transaction.h"

#include <net_channel.h>

#include <atomic>
#include <functional>
#include <new>
#include <string>
#include <string.h>

namespace {

// A gate a thread waits at until the test opens it.
class Gate {
public:
    Gate() : m_Event(CreateEventA(NULL, TRUE, FALSE, NULL)) {}
    ~Gate() { CloseHandle(m_Event); }
    void Open() { SetEvent(m_Event); }
    bool Pass(DWORD ms = 20000) { return WaitForSingleObject(m_Event, ms) == WAIT_OBJECT_0; }

private:
    HANDLE m_Event;
};

bool Eventually(const std::function<bool()>& done, DWORD ms = 5000) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > ms) return false;
        Sleep(5);
    }
    return true;
}

// Owners are only addresses to the record.
struct Owner {
    int unused;
} kOwnerA, kOwnerB;

TEST(WorkerThreads, AThreadIsRecordedNamedAndGoneWhenItEnds) {
    Gate go, running;
    std::string inside;
    DWORD seenId = 0;
    HANDLE handle = NULL;
    DWORD id = 0;
    ASSERT_TRUE(SWorkerThreads::Start("probe worker", &kOwnerA, [&] {
        inside = SWorkerThreads::CurrentName();
        seenId = GetCurrentThreadId();
        running.Open();
        go.Pass();
    }, &handle, &id));
    ASSERT_TRUE(running.Pass());
    EXPECT_NE(handle, (HANDLE)NULL);
    EXPECT_EQ(id, seenId) << "the id is known before the thread runs";
    EXPECT_EQ("probe worker", inside);
    EXPECT_EQ(1, SWorkerThreads::Count(&kOwnerA));
    bool listed = false;
    for (const SThreadInfo& t : SWorkerThreads::Snapshot())
        if (t.id == id) listed = t.name == "probe worker" && t.owner == &kOwnerA && t.kind == THREAD_WORKER;
    EXPECT_TRUE(listed);

    // Debuggers read the same name, where the system keeps one.
    typedef HRESULT(WINAPI * GetDescription)(HANDLE, PWSTR*);
    HMODULE k = GetModuleHandleA("kernelbase.dll");
    GetDescription get = k ? (GetDescription)(void*)GetProcAddress(k, "GetThreadDescription") : NULL;
    if (get) {
        PWSTR name = NULL;
        if (SUCCEEDED(get(handle, &name)) && name) {
            EXPECT_EQ(0, wcscmp(name, L"probe worker"));
            LocalFree(name);
        }
    }

    go.Open();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(handle, 10000));
    CloseHandle(handle);
    EXPECT_EQ(0, SWorkerThreads::Count(&kOwnerA)) << "the thread left the record as it ended";
}

TEST(WorkerThreads, AnOwnerWaitsWithABoundAndOnlyForItsOwn) {
    Gate releaseA, releaseB;
    ASSERT_TRUE(SWorkerThreads::Start("owner a", &kOwnerA, [&] { releaseA.Pass(); }));
    ASSERT_TRUE(SWorkerThreads::Start("owner b", &kOwnerB, [&] { releaseB.Pass(); }));
    DWORD t0 = GetTickCount();
    EXPECT_FALSE(SWorkerThreads::Wait(&kOwnerA, 300)) << "a blocked thread is still running";
    EXPECT_LT(GetTickCount() - t0, 5000u) << "the wait is bounded";
    releaseA.Open();
    EXPECT_TRUE(SWorkerThreads::Wait(&kOwnerA, 10000));
    EXPECT_EQ(0, SWorkerThreads::Count(&kOwnerA));
    EXPECT_EQ(1, SWorkerThreads::Count(&kOwnerB)) << "another owner's thread is not touched";
    releaseB.Open();
    EXPECT_TRUE(SWorkerThreads::Wait(&kOwnerB, 10000));
}

TEST(WorkerThreads, AWorkerWaitingForItsOwnOwnerLeavesItselfOut) {
    std::atomic<int> result{-1};
    ASSERT_TRUE(SWorkerThreads::Start("self wait", &kOwnerA, [&] { result = SWorkerThreads::Wait(&kOwnerA, 5000); }));
    EXPECT_TRUE(SWorkerThreads::Wait(&kOwnerA, 10000));
    EXPECT_EQ(1, result.load());
}

TEST(WorkerThreads, CancelFlagsOnlyTheOwnersThreads) {
    std::atomic<int> stoppedA{0}, stoppedB{0};
    std::atomic<bool> endB{false};
    ASSERT_TRUE(SWorkerThreads::Start("cancelled", &kOwnerA, [&] {
        while (!SWorkerThreads::StopRequested()) Sleep(5);
        stoppedA = 1;
    }));
    ASSERT_TRUE(SWorkerThreads::Start("left alone", &kOwnerB, [&] {
        while (!endB.load())
            if (SWorkerThreads::StopRequested()) stoppedB = 1;
    }));
    EXPECT_FALSE(SWorkerThreads::StopRequested()) << "a thread not started here is never asked";
    SWorkerThreads::Cancel(&kOwnerA);
    EXPECT_TRUE(SWorkerThreads::Wait(&kOwnerA, 10000));
    EXPECT_EQ(1, stoppedA.load());
    endB = true;
    EXPECT_TRUE(SWorkerThreads::Wait(&kOwnerB, 10000));
    EXPECT_EQ(0, stoppedB.load());
}

TEST(WorkerThreads, TheExitStopsWorkersRefusesNewOnesAndLeavesServices) {
    // A worker that ends when asked, one that starts another while the exit
    // runs, and a service thread (the timer's) that its owner ends.
    std::atomic<int> lateStarted{-1};
    ASSERT_TRUE(SWorkerThreads::Start("obedient", &kOwnerA, [&] {
        while (!SWorkerThreads::StopRequested()) Sleep(5);
        lateStarted = SWorkerThreads::Start("too late", &kOwnerA, [] {}) ? 1 : 0;
    }));
    STimerService timer;
    EXPECT_EQ(1, SWorkerThreads::Count(&timer));
    EXPECT_TRUE(SWorkerThreads::StopAll(10000));
    EXPECT_EQ(0, lateStarted.load()) << "no new worker starts during the exit";
    EXPECT_EQ(0, SWorkerThreads::Count());
    EXPECT_EQ(1, SWorkerThreads::Count(&timer)) << "the service runs on until its owner goes";

    // One that does not end: the exit gives up after its bound and says so.
    Gate release;
    ASSERT_TRUE(SWorkerThreads::Start("stubborn", &kOwnerA, [&] { release.Pass(); }));
    DWORD t0 = GetTickCount();
    EXPECT_FALSE(SWorkerThreads::StopAll(500));
    EXPECT_LT(GetTickCount() - t0, 5000u);
    release.Open();
    EXPECT_TRUE(SWorkerThreads::Wait(&kOwnerA, 10000));
    // Afterwards workers start again.
    EXPECT_TRUE(SWorkerThreads::Start("after", &kOwnerA, [] {}));
    EXPECT_TRUE(SWorkerThreads::Wait(&kOwnerA, 10000));
}

TEST(WorkerThreads, AnExceptionOutOfAThreadEndsOnlyThatThread) {
    ASSERT_TRUE(SWorkerThreads::Start("thrower", &kOwnerA, [] { throw 42; }));
    EXPECT_TRUE(SWorkerThreads::Wait(&kOwnerA, 10000));
    EXPECT_EQ(0, SWorkerThreads::Count(&kOwnerA));
}

// A transaction whose memory is kept, poisoned, after delete: a late touch
// by its worker shows in the bytes instead of going unnoticed.
class LateToucher : public STransaction {
public:
    LateToucher() : STransaction(1, NULL) {}
    static void* operator new(size_t n) {
        s_Size = n;
        return ::operator new(n);
    }
    static void operator delete(void* p) {
        memset(p, 0xDD, s_Size);   // kept, never freed: the test reads it afterwards
    }
    BOOL Go(Gate* posted) {
        m_pPosted = posted;
        return StartWorker(Body);
    }
    static size_t s_Size;

private:
    static void Body(STransaction* self) {
        LateToucher* t = static_cast<LateToucher*>(self);
        Gate* posted = t->m_pPosted;
        posted->Open();       // as a completion goes out: the owner may delete now
        Sleep(300);
        t->m_Result = 0x1234; // the worker's last touch, after its completion
    }
    Gate* m_pPosted = NULL;
};
size_t LateToucher::s_Size = 0;

TEST(WorkerThreads, ATransactionWaitsForItsWorkerBeforeItsMemoryGoes) {
    LONG before = STransaction::LiveCount();
    LateToucher* t = new LateToucher;
    EXPECT_EQ(before + 1, STransaction::LiveCount());
    Gate posted;
    ASSERT_TRUE(t->Go(&posted));
    ASSERT_TRUE(posted.Pass());
    STransaction* base = t;
    WORD* result = &t->m_Result;
    delete t;   // right after the completion, as the owner's window would
    EXPECT_EQ(0, SWorkerThreads::Count(base)) << "the worker ended before the object went";
    Sleep(600);   // past the worker's late touch, had it still been running
    EXPECT_EQ(0xDDDDu, *result) << "the worker touched the object after it was deleted";
    EXPECT_EQ(before, STransaction::LiveCount());
}

TEST(WorkerThreads, WhatIsHandedOverGoesAfterTheLastThreadOfTheOwner) {
    std::atomic<int> released(0);
    SWorkerThreads::HandOver(&kOwnerB, [&] { ++released; });
    EXPECT_EQ(1, released.load()) << "with no thread of the owner it goes at once";
    Gate first, second;
    ASSERT_TRUE(SWorkerThreads::Start("held 1", &kOwnerB, [&] { first.Pass(); }));
    ASSERT_TRUE(SWorkerThreads::Start("held 2", &kOwnerB, [&] { second.Pass(); }));
    SWorkerThreads::HandOver(&kOwnerB, [&] { ++released; });
    first.Open();
    EXPECT_TRUE(Eventually([] { return SWorkerThreads::Count(&kOwnerB) == 1; }));
    EXPECT_EQ(1, released.load()) << "one thread still runs";
    second.Open();
    EXPECT_TRUE(SWorkerThreads::Wait(&kOwnerB, 10000));
    EXPECT_EQ(2, released.load()) << "released before the last thread counted as ended";
}

// A channel that tells when it is deleted.
class WatchedChannel : public STcpChannel {
public:
    explicit WatchedChannel(std::atomic<bool>* gone) : STcpChannel(NET_INFO{0, 1, 0, 0}), m_pGone(gone) {}
    ~WatchedChannel() override { *m_pGone = true; }

private:
    std::atomic<bool>* m_pGone;
};

// A worker held inside a call on its channel that no cancel reaches.
class HeldInACall : public STransaction {
public:
    HeldInACall(SNetChannel* channel, Gate* inside, Gate* release)
        : STransaction(channel, NULL, NULL, 1, NULL), m_pInside(inside), m_pRelease(release) {}
    BOOL Go() { return StartWorker(Body); }

private:
    static void Body(STransaction* self) {
        // What the call has on its stack; the object itself is not touched after the call.
        HeldInACall* t = static_cast<HeldInACall*>(self);
        SNetChannel* channel = t->m_pChannel;
        Gate* release = t->m_pRelease;
        t->m_pInside->Open();
        release->Pass();
        channel->SetTimeout(1234);   // the call returns into its channel
    }
    Gate* m_pInside;
    Gate* m_pRelease;
};

TEST(WorkerThreads, AWorkerPastItsOwnersWaitKeepsTheChannelItIsInside) {
    std::atomic<bool> gone(false);
    Gate inside, release;
    WatchedChannel* channel = new WatchedChannel(&gone);
    HeldInACall* t = new HeldInACall(channel, &inside, &release);
    const void* owner = t;
    ASSERT_TRUE(t->Go());
    ASSERT_TRUE(inside.Pass());
    SWorkerThreads::SetOwnerWait(100);
    delete t;   // its bounded wait fails
    SWorkerThreads::SetOwnerWait(SWorkerThreads::kOwnerWait);
    EXPECT_FALSE(gone.load()) << "the channel the worker is inside is still there";
    EXPECT_EQ(1, SWorkerThreads::Count(owner));
    release.Open();
    EXPECT_TRUE(SWorkerThreads::Wait(owner, 10000)) << "the worker ended after its call";
    EXPECT_TRUE(gone.load()) << "and the channel went with it";
}

}  // namespace
