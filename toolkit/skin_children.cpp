#include "skin_controls.h"

namespace {
typedef CWnd* (*AttachFn)(HWND, CWnd*);

// Filled as the control classes register; the order is fixed by kOrder.
AttachFn s_attach[14] = {};
}  // namespace

void SkinChildWindows(CWnd* ownerDialog, CWnd* parent) {
    if (!parent || !::IsWindow(parent->m_hWnd))
        return;
    for (HWND child = ::GetWindow(parent->m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        CWnd* accepted = NULL;
        for (AttachFn fn : s_attach) {
            if (fn && (accepted = fn(child, ownerDialog)) != NULL)
                break;
        }
        if (accepted)
            SkinChildWindows(ownerDialog, accepted);
    }
}
