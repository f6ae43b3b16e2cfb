/*
 * Looks at each WM_CHAR before the skinned edit does: live-chat characters go to the sink and then
 * on to the edit, while a Ctrl+Enter line feed outside that mode becomes the host's OK and is
 * swallowed.
 */
#include "text/chat_input_edit.h"

namespace {

// Ctrl+Enter arrives as the line-feed character.
const UINT kLineFeed = 0x0A;

BOOL CtrlDown() { return (::GetKeyState(VK_CONTROL) & 0x8000) != 0; }

}  // namespace

void CChatInputEdit::SetLiveChat(BOOL live, ILiveChatSink* sink) {
    // Flag and pointer change together, so WindowProc can call m_pSink without a null check.
    m_bLiveChat = live && sink != NULL;
    m_pSink = m_bLiveChat ? sink : NULL;
}

void CChatInputEdit::SendOk() {
    HWND page = ::GetParent(m_hWnd);
    HWND host = page != NULL ? ::GetParent(page) : NULL;
    if (host == NULL) return;
    HWND ok = ::GetDlgItem(host, IDOK);
    // A sent WM_COMMAND would reach the host even with the button disabled, hence the check.
    if (ok == NULL || !::IsWindowEnabled(ok)) return;
    ::SendMessageA(host, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)ok);
}

LRESULT CChatInputEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CHAR) {
        if (m_bLiveChat) {
            m_pSink->OnLiveChar((UINT)wParam);  // the own input still shows it
        } else if ((UINT)wParam == kLineFeed && CtrlDown()) {
            SendOk();
            return 0;
        }
    }
    return SkinEdit::WindowProc(message, wParam, lParam);
}
