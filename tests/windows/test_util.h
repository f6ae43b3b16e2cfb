// Helpers of the window tests: pumping messages and answering message boxes.
#pragma once

#include <afxwin.h>

#include <functional>
#include <string>
#include <vector>

namespace wintest {

// Dispatches this thread's messages until done() or the time-out (ms).
// TRUE when done() became true.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);
// Dispatches what is queued now, without waiting.
void PumpPending();

// While alive, every message box this thread opens is answered with IDOK
// (or the given button) as soon as it shows; the texts are recorded.
class MessageBoxAnswerer {
public:
    explicit MessageBoxAnswerer(int nButton = IDOK);
    ~MessageBoxAnswerer();
    std::vector<std::string> texts;
private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    UINT_PTR m_timer;
    int m_nButton;
};

// Messages of a thread's window as text, for comparing logs.
std::string Join(const std::vector<std::string>& v);

}  // namespace wintest
