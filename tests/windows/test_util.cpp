#include "test_util.h"

#include "message_pump.h"

namespace wintest {

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    return PumpMessagesUntil(done, timeoutMs);
}

void PumpPending() {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

namespace {
MessageBoxAnswerer* g_answerer = nullptr;

struct FindBox {
    HWND found = NULL;
};

BOOL CALLBACK FindBoxProc(HWND hWnd, LPARAM lParam) {
    char cls[16];
    // A message box is a dialog with the static text 0xFFFF.
    if (IsWindowVisible(hWnd) && GetClassNameA(hWnd, cls, sizeof cls) && lstrcmpA(cls, "#32770") == 0 &&
        GetDlgItem(hWnd, 0xFFFF) != NULL) {
        reinterpret_cast<FindBox*>(lParam)->found = hWnd;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

MessageBoxAnswerer::MessageBoxAnswerer(int nButton) : m_nButton(nButton) {
    g_answerer = this;
    m_timer = SetTimer(NULL, 0, 30, &MessageBoxAnswerer::OnTimer);
}

MessageBoxAnswerer::~MessageBoxAnswerer() {
    KillTimer(NULL, m_timer);
    g_answerer = nullptr;
}

void CALLBACK MessageBoxAnswerer::OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (g_answerer == nullptr) return;
    FindBox f;
    EnumThreadWindows(GetCurrentThreadId(), FindBoxProc, reinterpret_cast<LPARAM>(&f));
    if (f.found == NULL) return;
    char text[512] = "";
    GetDlgItemTextA(f.found, 0xFFFF, text, sizeof text);
    g_answerer->texts.push_back(text);
    PostMessageA(f.found, WM_COMMAND, MAKEWPARAM(g_answerer->m_nButton, BN_CLICKED),
                 (LPARAM)GetDlgItem(f.found, g_answerer->m_nButton));
}

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) s += ",";
        s += v[i];
    }
    return s;
}

}  // namespace wintest
