// CRequestDialog: the base of the dialogs that send one request and wait
// for its answer. Cancel cancels a running request instead of closing the
// window, a busy animation runs while the request does, and a modeless one
// is known to the window manager and deletes itself when its window goes.
#pragma once

#include <afxwin.h>

#include "anim_icon.h"
#include "base_dialog.h"

class CWndManager;
class STimerService;
class STransaction;
struct STimerNode;

enum { IDR_BUSY_ANI = 303, IDC_BUSY_ICON = 1315 };

// What the request dialogs use of the application: set by the application
// object while it lives (tests set their own).
struct SDialogServices {
    CWndManager* wndManager = NULL;
    STimerService* timers = NULL;
};
SDialogServices& DialogServices();

class CRequestDialog : public CBaseDialog {
    DECLARE_DYNAMIC(CRequestDialog)
public:
    CRequestDialog(UINT nIDTemplate, CWnd* pParent = NULL);
    ~CRequestDialog() override;

    BOOL OnInitDialog() override;
    // The dialog is being closed, not only its request cancelled.
    virtual void Abort();
    // WM_DESTROY: the busy callback removed, the placement saved, and a
    // modeless dialog unregistered (it is deleted once its window is gone).
    // Derived classes that override it call it last.
    virtual void OnDestroyDialog();

    // Adds or removes the busy animation's callback on the timer service.
    void ShowBusy(BOOL on);
    static void CALLBACK OnBusyTick(STimerNode* node);

    STransaction* m_pRequest;
    CAnimIcon m_BusyIcon;
    BOOL m_bAbort;
    BOOL m_bCancelled;
    DWORD m_Uid;
    BOOL m_bBusy;

protected:
    void OnCancel() override;
    void PostNcDestroy() override;
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    STimerService* m_pBusyTimers;  // the service the callback was added to
    BOOL m_bDeleteWhenGone;
};
