// The upgrade notice carries a heap text in wParam, and the window manager's
// window can be posted to by any process. So the receiver takes the text
// only through Claim, which answers for texts this process posted and nobody
// has taken yet; anything else is neither read nor freed.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <stddef.h>

class SUpgradeNotice {
public:
    // Posts WM_UPGRADE_NOTICE (wParam a copy of url, lParam size). FALSE when
    // nothing was posted: no window, no memory, or kMaxOutstanding unclaimed.
    static BOOL Post(HWND wnd, const char* url, size_t length, DWORD size);
    // The text behind wParam, now the caller's (free() it), when Post made it
    // and it was not claimed before; NULL otherwise.
    static char* Claim(WPARAM wParam);
    static int Outstanding();

    // A receiver that never runs does not make the queue grow without end.
    static constexpr int kMaxOutstanding = 16;
};
