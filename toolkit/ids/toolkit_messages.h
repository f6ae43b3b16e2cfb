// The skinned window toolkit's own window messages. No system header: the
// program's message table (core/messages/window_messages.h) includes this
// and checks these numbers against every other message of the windows that
// receive them.
#pragma once

// To every skinned window: reload the skin's bitmaps and colours.
constexpr unsigned int WM_SKIN_REFRESH = 0x8436;
// A skinned spin control to itself on each step: lParam the step's delta.
constexpr unsigned int WM_SKIN_SPIN_STEP = 0x8437;

// Posted by a splitter bar to its parent. wParam the vertical flag, lParam 0.
constexpr unsigned int WM_SPLITTER_BEGIN = 0x843F;
constexpr unsigned int WM_SPLITTER_END = 0x843E;
// wParam the movement in pixels (signed), lParam the bar's window.
constexpr unsigned int WM_SPLITTER_MOVE_H = 0x8439;  // a horizontal bar: up and down
constexpr unsigned int WM_SPLITTER_MOVE_V = 0x843D;  // a vertical bar: left and right
