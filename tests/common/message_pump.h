// Dispatches this thread's messages until done() or the time-out (ms):
// TRUE when done() became true.
#pragma once

#include <windows.h>

#include <functional>

bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs);

// Dispatches this thread's messages for ms, each through the thread's
// PreTranslateMessage first (dialog keys, tool tips), as the program's loop does.
void PumpFor(DWORD ms);

// As PumpMessagesUntil, each message through the thread's PreTranslateMessage
// first, as the program's loop does; waits on the queue between rounds.
bool PumpThreadUntil(const std::function<bool()>& done, DWORD timeoutMs);

// Dispatches what waits in this thread's queue (at most 2 s).
void DrainThread();
