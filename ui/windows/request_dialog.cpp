/*
 * Carries a dialog through one request, from start to completion or cancel. Cancelling does not
 * close the window while the request runs; it stays until the completion has arrived. The busy
 * animation is a timer-service callback that holds a plain pointer to the dialog, so it has to be
 * removed before the object or its icon goes. A modeless dialog enters the window manager's
 * records in OnInitDialog, leaves them on WM_DESTROY and frees itself in PostNcDestroy.
 */
#include "windows/request_dialog.h"

#include "timer/timer_service.h"
#include "transaction/transaction.h"
#include "windows/wnd_manager.h"

IMPLEMENT_DYNAMIC(CRequestDialog, CBaseDialog)

BEGIN_MESSAGE_MAP(CRequestDialog, CBaseDialog)
    ON_WM_CLOSE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CRequestDialog::CRequestDialog(UINT nIDTemplate, const SWindowContext& context, CWnd* pParent)
    : CBaseDialog(nIDTemplate, pParent), m_bAbort(FALSE), m_bCancelled(FALSE), m_Uid(0), m_Kind(0),
      m_bBusy(FALSE), m_ctx(context), m_pBusyTimers(NULL), m_bDeleteWhenGone(FALSE) {}

CRequestDialog::~CRequestDialog() {
    // The callback reads m_BusyIcon, so it is removed before the icon is cleared.
    ShowBusy(FALSE);
    m_BusyIcon.Clear();
}

BOOL CRequestDialog::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    if (!m_bModal && m_ctx.windows != NULL)
        m_ctx.windows->RegisterWindow(this, m_Uid, m_Kind);
    if (m_BusyIcon.LoadFromResource(MAKEINTRESOURCEA(IDR_BUSY_ANI), NULL) != NULL) {
        HWND busy = ::GetDlgItem(m_hWnd, IDC_BUSY_ICON);
        if (busy != NULL) {
            // A static control takes STM_SETICON only with the SS_ICON style, so the style is set
            // before the first frame is shown.
            LONG style = ::GetWindowLongA(busy, GWL_STYLE);
            ::SetWindowLongA(busy, GWL_STYLE, (style & ~0xFF) | ((style & 0xFF) | SS_ICON));
            m_BusyIcon.ShowFrame(0, busy);
        }
    }
    return TRUE;
}

void CRequestDialog::OnCancel() {
    if (m_Request.IsRunning()) {
        // The dialog waits for the cancelled request's completion.
        if (!m_bCancelled) {
            // Sent once per request; m_bCancelled keeps a repeated Cancel or WM_CLOSE from sending
            // it again.
            m_Request.CancelAll();
            m_bCancelled = TRUE;
        }
        if (CWnd* cancel = GetDlgItem(IDCANCEL))
            cancel->EnableWindow(FALSE);
        return;
    }
    CBaseDialog::OnCancel();
}

void CRequestDialog::Abort() {
    // Set before OnCancel, so that whoever handles the completion can tell closing from a plain
    // cancel.
    m_bAbort = TRUE;
    OnCancel();
}

void CRequestDialog::OnClose() { Abort(); }

void CRequestDialog::ShowBusy(BOOL on) {
    if (on) {
        // No callback for an empty animation: it would have nothing to show.
        STimerService* timers = m_ctx.timers;
        if (m_bBusy || timers == NULL || !m_BusyIcon.IsLoaded())
            return;
        // Remembered so that the removal goes to the service that took the callback, whatever
        // m_ctx.timers holds by then.
        m_pBusyTimers = timers;
        m_bBusy = TRUE;
        timers->AddTimer(&CRequestDialog::OnBusyTick, this);
        return;
    }
    if (!m_bBusy)
        return;
    m_bBusy = FALSE;
    // After this the callback does not run for this dialog again.
    m_pBusyTimers->RemoveTimer(&CRequestDialog::OnBusyTick, this);
    m_pBusyTimers = NULL;
}

void CALLBACK CRequestDialog::OnBusyTick(STimerNode* node) {
    CRequestDialog* dlg = static_cast<CRequestDialog*>(node->context);
    DWORD delay = CAnimIcon::kMinDelayMs;
    HICON icon = dlg->m_BusyIcon.NextFrame(&delay);
    HWND busy = dlg->m_hWnd ? ::GetDlgItem(dlg->m_hWnd, IDC_BUSY_ICON) : NULL;
    // Posted, so the tick does not wait for the thread that owns the control.
    if (icon != NULL && busy != NULL)
        ::PostMessageA(busy, STM_SETICON, (WPARAM)icon, 0);
    node->remaining = (int)delay;
}

void CRequestDialog::OnDestroyDialog() {
    ShowBusy(FALSE);
    // A request still running when the window goes ends soon; it is freed
    // with the dialog object (its completion finds no window).
    if (m_Request.IsRunning() && !m_bCancelled) {
        m_Request.CancelAll();
        m_bCancelled = TRUE;
    }
    CBaseDialog::OnDestroy();
    if (!m_bModal) {
        if (m_ctx.windows != NULL)
            m_ctx.windows->UnregisterWindow(this);
        // Only marked here: the window still has its last messages to come, and PostNcDestroy
        // deletes the object after them.
        m_bDeleteWhenGone = TRUE;
    }
}

void CRequestDialog::OnDestroy() { OnDestroyDialog(); }

void CRequestDialog::PostNcDestroy() {
    CBaseDialog::PostNcDestroy();
    if (m_bDeleteWhenGone)
        delete this;
}
