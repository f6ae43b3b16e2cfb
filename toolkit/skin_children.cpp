/*
 * Walks the windows below a parent and offers each one to the skin classes in turn until one
 * accepts it. Accepted windows are searched the same way for children of their own, with the owner
 * dialog passed down unchanged.
 */
#include "skin_controls.h"

namespace {
typedef CWnd* (*AttachFn)(HWND, CWnd*);

template <class T>
CWnd* Attach(HWND hWnd, CWnd* ownerDialog) {
    return T::AttachSkin(hWnd, ownerDialog);
}

// The order decides which class takes a window first.
const AttachFn kAttach[] = {
    Attach<SkinTreeCtrl>,     Attach<SkinListCtrl>,       Attach<SkinTabCtrl>,      Attach<SkinHeaderCtrl>,
    Attach<SkinHotKeyCtrl>,   Attach<SkinProgressCtrl>,   Attach<SkinSliderCtrl>,   Attach<SkinListBox>,
    Attach<SkinComboBox>,     Attach<SkinEdit>,           Attach<SkinButton>,       Attach<SkinSpinButtonCtrl>,
    Attach<SkinRichEditCtrl>, Attach<SkinStatic>,
};
}  // namespace

void SkinChildWindows(CWnd* ownerDialog, CWnd* parent) {
    if (!parent || !::IsWindow(parent->m_hWnd))
        return;
    for (HWND child = ::GetWindow(parent->m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        CWnd* accepted = NULL;
        for (AttachFn fn : kAttach)
            if ((accepted = fn(child, ownerDialog)) != NULL)
                break;
        // A window that no class accepts is not entered, so its children stay as they are.
        if (accepted)
            SkinChildWindows(ownerDialog, accepted);
    }
}
