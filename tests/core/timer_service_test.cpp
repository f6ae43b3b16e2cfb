// The timer service: periods, the first run at once, removal, the delay floor.
#include <gtest/gtest.h>
#include "timer/timer_service.h"

#include <vector>

namespace {

struct Probe {
    int period;
    volatile LONG calls = 0;
    volatile LONG afterRemove = 0;
    volatile LONG removed = 0;
    std::vector<DWORD> ticks;
};

void CALLBACK Tick(STimerNode* node) {
    Probe* p = static_cast<Probe*>(node->context);
    InterlockedIncrement(&p->calls);
    if (p->removed) InterlockedIncrement(&p->afterRemove);
    if (p->ticks.size() < 1000) p->ticks.push_back(GetTickCount());
    node->remaining = p->period;
}

TEST(TimerService, FirstRunIsImmediate) {
    STimerService service;
    Probe p;
    p.period = 100000;
    DWORD start = GetTickCount();
    service.AddTimer(Tick, &p);
    while (p.calls == 0 && GetTickCount() - start < 2000) Sleep(1);
    EXPECT_EQ(p.calls, 1);
    EXPECT_LT(GetTickCount() - start, 500u);
    service.RemoveTimer(Tick, &p);
}

TEST(TimerService, TwoCallbacksRunAtTheirOwnPeriods) {
    STimerService service;
    Probe fast, slow;
    fast.period = 100;
    slow.period = 350;
    service.AddTimer(Tick, &fast);
    service.AddTimer(Tick, &slow);
    Sleep(1500);
    service.RemoveTimer(Tick, &fast);
    service.RemoveTimer(Tick, &slow);
    // 1 + 1500/100 and 1 + 1500/350 calls, with slack for a loaded machine.
    EXPECT_GE(fast.calls, 8);
    EXPECT_LE(fast.calls, 17);
    EXPECT_GE(slow.calls, 3);
    EXPECT_LE(slow.calls, 6);
    EXPECT_GT(fast.calls, 2 * slow.calls);
}

TEST(TimerService, NoCallAfterRemoveReturns) {
    STimerService service;
    Probe probes[4];
    for (Probe& p : probes) {
        p.period = 10;
        service.AddTimer(Tick, &p);
    }
    Sleep(100);
    for (Probe& p : probes) {
        service.RemoveTimer(Tick, &p);
        InterlockedExchange(&p.removed, 1);
    }
    Sleep(100);
    for (Probe& p : probes) EXPECT_EQ(p.afterRemove, 0);
}

TEST(TimerService, ZeroDelayDoesNotSpin) {
    STimerService service;
    Probe p;
    p.period = 0;  // asks to run again at once, every time
    service.AddTimer(Tick, &p);
    Sleep(500);
    service.RemoveTimer(Tick, &p);
    // Held to the 10 ms floor: about 50 calls, never thousands.
    EXPECT_GE(p.calls, 5);
    EXPECT_LE(p.calls, 60);
}

TEST(TimerService, SamePairTwiceAndUnknownPairs) {
    STimerService service;
    Probe p;
    p.period = 20;
    service.AddTimer(Tick, &p);
    service.AddTimer(Tick, &p);
    service.RemoveTimer(Tick, (void*)0x1234);  // ignored
    Sleep(100);
    service.RemoveTimer(Tick, &p);  // removes one of the two
    LONG before = p.calls;
    Sleep(100);
    EXPECT_GT(p.calls, before);
    service.RemoveTimer(Tick, &p);
    InterlockedExchange(&p.removed, 1);
    Sleep(60);
    EXPECT_EQ(p.afterRemove, 0);
}

TEST(TimerService, AddAfterTheListEmptiedRunsAtOnce) {
    STimerService service;
    Probe a;
    a.period = 50;
    service.AddTimer(Tick, &a);
    Sleep(30);
    service.RemoveTimer(Tick, &a);
    Sleep(200);  // the thread now waits without a time-out
    Probe b;
    b.period = 100000;
    DWORD start = GetTickCount();
    service.AddTimer(Tick, &b);
    while (b.calls == 0 && GetTickCount() - start < 2000) Sleep(1);
    EXPECT_EQ(b.calls, 1);
    EXPECT_LT(GetTickCount() - start, 500u);
    service.RemoveTimer(Tick, &b);
}

TEST(TimerService, DestroyWithLiveTimers) {
    Probe p;
    p.period = 10;
    {
        STimerService service;
        service.AddTimer(Tick, &p);
        Sleep(50);
    }
    LONG after = p.calls;
    Sleep(50);
    EXPECT_EQ(p.calls, after);
}

}  // namespace
