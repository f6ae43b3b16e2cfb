// The window manager's door to the history window.
#include "history/history_dlg.h"

#include "main/main_dialog.h"
#include "windows/wnd_manager.h"

// Brings up the window already open for this box, or builds one, then selects the user and kind in
// either case. Returns NULL only when creation fails.
CDialog* CWndManager::ShowHistory(BOOL events, DWORD uid, DWORD kind) {
    CHistoryDlg* dlg = dynamic_cast<CHistoryDlg*>(ActivateDialog(events ? IDD_HISTORY : IDD_OUTBOX));
    if (dlg == NULL) {
        SHistoryContext ctx;
        ctx.context.contacts = m_pContacts;
        ctx.context.windows = this;
        ctx.kindName = &CMainDlg::GetEventKindName;
        if (m_Log) ctx.log = m_Log;
        // Asked when used: the conversation windows may go before the history does.
        if (m_ShowMessageWindow)
            ctx.showMessageWindow = [this](DWORD uid) {
                // Tested again on each call, since the callback may have been cleared after the
                // window was made.
                if (m_ShowMessageWindow) m_ShowMessageWindow(uid);
            };
        dlg = new CHistoryDlg(events, NULL, ctx);
        if (!dlg->CreateWindowed()) {
            delete dlg;
            return NULL;
        }
    }
    dlg->SelectUser(uid, kind);
    return dlg;
}

// Only an open history window is told; the outbox is not, and nothing is opened.
void CWndManager::HistoryItemStored(DWORD uid, WORD kind) {
    if (CHistoryDlg* dlg = dynamic_cast<CHistoryDlg*>(FindDialog(IDD_HISTORY))) dlg->AddUserKind(uid, kind);
}
