// CRequestDialog: the base of the dialogs that send one request and wait
// for its answer. Cancel cancels a running request instead of closing the
// window, a busy animation runs while the request does, and a modeless one
// is known to the window manager and deletes itself when its window goes.
// The dialog owns its request from StartRequest to the completion, where
// TakeCompletion hands it back (see transaction/request_owner.h); one still
// running when the dialog object goes is cancelled and waited for.
#pragma once

#include <afxwin.h>

#include <memory>
#include <utility>

#include "anim_icon.h"
#include "base_dialog.h"
#include "transaction/request_owner.h"
#include "windows/window_context.h"

struct STimerNode;

enum { IDR_BUSY_ANI = 303, IDC_BUSY_ICON = 1315 };

class CRequestDialog : public CBaseDialog {
    DECLARE_DYNAMIC(CRequestDialog)
public:
    CRequestDialog(UINT nIDTemplate, const SWindowContext& context, CWnd* pParent = NULL);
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

    // The request running, or NULL.
    STransaction* Request() const { return m_Request.Current(); }
    // Takes the request and starts it with start (e.g. &T::Start); NULL
    // when none was given or one runs already (it is then freed).
    template <class T, class Starter>
    T* StartRequest(std::unique_ptr<T> request, Starter start) {
        if (m_Request.IsRunning()) return NULL;
        return m_Request.Start(std::move(request), start);
    }
    // The request back at its completion; empty for anything else.
    template <class T>
    std::unique_ptr<T> TakeCompletion(LPARAM lParam) {
        return m_Request.template Take<T>(lParam);
    }

    CAnimIcon m_BusyIcon;
    BOOL m_bAbort;
    BOOL m_bCancelled;
    DWORD m_Uid;
    WORD m_Kind;  // the kind it registers under (0: none)
    BOOL m_bBusy;

protected:
    void OnCancel() override;
    void PostNcDestroy() override;
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

    SWindowContext m_ctx;

private:
    TRequestOwner<STransaction> m_Request;
    STimerService* m_pBusyTimers;  // the service the callback was added to
    BOOL m_bDeleteWhenGone;
};
