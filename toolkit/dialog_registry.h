// CDialogRegistry: the interface of what keeps records of open dialogs,
// with no skin header, so that the program's message numbers and the
// registry can be included together.
#pragma once

#include <afxwin.h>

// Something that keeps records of open dialogs (the window manager). Every
// living registry hears of a dialog's destruction, so that no record
// outlives its window. User-interface thread only.
class CDialogRegistry {
public:
    CDialogRegistry();
    virtual ~CDialogRegistry();
    CDialogRegistry(const CDialogRegistry&) = delete;
    CDialogRegistry& operator=(const CDialogRegistry&) = delete;

    virtual void UnregisterWindow(CDialog* dialog) = 0;
    // Tells every living registry that the dialog goes.
    static void ForgetEverywhere(CDialog* dialog);

private:
    CDialogRegistry* m_pNextRegistry;
    static CDialogRegistry* s_pFirst;
};
