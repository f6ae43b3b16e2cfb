#include "session/upgrade_notice.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <set>

#include "messages/window_messages.h"

namespace {

std::mutex& Lock() {
    static std::mutex m;
    return m;
}

// Compared as numbers: a value posted by someone else is never dereferenced.
std::set<WPARAM>& Posted() {
    static std::set<WPARAM> s;
    return s;
}

}  // namespace

BOOL SUpgradeNotice::Post(HWND wnd, const char* url, size_t length, DWORD size) {
    if (wnd == NULL || url == NULL) return FALSE;
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy == NULL) return FALSE;
    memcpy(copy, url, length);
    copy[length] = 0;
    {
        std::lock_guard<std::mutex> g(Lock());
        if ((int)Posted().size() >= kMaxOutstanding) {
            free(copy);
            return FALSE;
        }
        // Listed before it is posted: the receiver may claim it at once.
        Posted().insert((WPARAM)copy);
    }
    if (PostMessageA(wnd, WM_UPGRADE_NOTICE, (WPARAM)copy, (LPARAM)size)) return TRUE;
    free(Claim((WPARAM)copy));
    return FALSE;
}

char* SUpgradeNotice::Claim(WPARAM wParam) {
    std::lock_guard<std::mutex> g(Lock());
    return Posted().erase(wParam) ? reinterpret_cast<char*>(wParam) : NULL;
}

int SUpgradeNotice::Outstanding() {
    std::lock_guard<std::mutex> g(Lock());
    return (int)Posted().size();
}
