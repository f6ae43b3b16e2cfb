// The main window's WM_COPYDATA: other processes' queries (copydata_queries.h).
#include "main/main_dialog.h"

LRESULT CMainDlg::OnCopyDataQuery(WPARAM wParam, LPARAM lParam) {
    SCopyDataSources sources;
    sources.peerMethods = m_ctx.peerMethods;
    sources.contacts = m_ctx.contacts;
    return m_copyData.Answer(m_hWnd, (HWND)wParam, (const COPYDATASTRUCT*)lParam, sources);
}
