// Real mouse and key input for the picker tests, through SendInput as a
// user's hand would give it, and the pumps that wait for its effect.
#pragma once

#include <afxwin.h>

#include <functional>
#include <string>

#include "message_pump.h"

namespace picker_input {

inline std::string S(const CString& s) { return std::string(s, s.GetLength()); }

inline void Drain() { DrainThread(); }

inline bool PumpUntil(const std::function<bool()>& done, DWORD ms = 5000) { return PumpThreadUntil(done, ms); }

inline void Mouse(POINT pt, DWORD flags) {
    int sx = ::GetSystemMetrics(SM_CXSCREEN) - 1, sy = ::GetSystemMetrics(SM_CYSCREEN) - 1;
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dx = (pt.x * 65535 + sx - 1) / sx;
    in.mi.dy = (pt.y * 65535 + sy - 1) / sy;
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
    ::SendInput(1, &in, sizeof(in));
}

inline void Click(POINT pt) {
    Mouse(pt, 0);
    Mouse(pt, MOUSEEVENTF_LEFTDOWN);
    Mouse(pt, MOUSEEVENTF_LEFTUP);
}

inline void DoubleClick(POINT pt) {
    Click(pt);
    Mouse(pt, MOUSEEVENTF_LEFTDOWN);
    Mouse(pt, MOUSEEVENTF_LEFTUP);
}

inline void Key(WORD vk) {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(2, in, sizeof(INPUT));
}

}  // namespace picker_input
