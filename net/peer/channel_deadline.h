// A deadline for a whole exchange on one channel: when it passes, the
// channel is cancelled, so that a peer sending a byte now and then (each
// just inside a read's time-out) cannot hold the worker for long.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <net_channel.h>

class SChannelDeadline {
public:
    SChannelDeadline() = default;
    ~SChannelDeadline() { Disarm(); }
    SChannelDeadline(const SChannelDeadline&) = delete;
    SChannelDeadline& operator=(const SChannelDeadline&) = delete;

    void Arm(SNetChannel* channel, DWORD ms) {
        Disarm();
        if (!CreateTimerQueueTimer(&m_Timer, NULL, Fire, channel, ms, 0, WT_EXECUTEONLYONCE)) m_Timer = NULL;
    }
    // Waits for a running callback: the channel is safe to hand on after this.
    void Disarm() {
        if (m_Timer) DeleteTimerQueueTimer(NULL, m_Timer, INVALID_HANDLE_VALUE);
        m_Timer = NULL;
    }
    BOOL Armed() const { return m_Timer != NULL; }

private:
    static VOID CALLBACK Fire(PVOID channel, BOOLEAN) { static_cast<SNetChannel*>(channel)->Cancel(); }
    HANDLE m_Timer = NULL;
};
