// Every menu command id of the program, with compile-time checks that no
// two share a number. No system header: the system-command range is spelt
// out here.
//
// Items the program adds to a window's system menu travel as WM_SYSCOMMAND,
// whose low four bits the system keeps for itself and whose range from
// 0xF000 up holds the system's own commands (SC_CLOSE and the others): an
// added item has its low four bits clear and stays below 0xF000. The tray
// menu and the hot keys bring their ids here.
#pragma once

#include "distinct_ids.h"

namespace command_ids {
constexpr unsigned int kSystemCommandFirst = 0xF000;  // SC_SIZE
}  // namespace command_ids

// ---- system commands of skinned dialogs
// Posted by the custom button of a skinned caption.
constexpr unsigned int SC_SKIN_CUSTOM = 0x20;

// ---- the system menu of the main window
// The about box.
constexpr unsigned int kCmdAbout = 0x10;
// "Always on top": the main window's custom caption button is this item.
constexpr unsigned int kCmdTopLock = SC_SKIN_CUSTOM;

// ---- commands routed through the application
// Help (the class library's ID_HELP).
constexpr unsigned int kCmdHelp = 0xE146;
#ifdef ID_HELP
static_assert(ID_HELP == kCmdHelp, "ID_HELP");
#endif

// ---- the checks
namespace command_ids {

using distinct_ids::AllDistinct;

template <unsigned int N>
constexpr bool AllSystemMenuItems(const unsigned int (&ids)[N]) {
    for (unsigned int i = 0; i < N; ++i)
        if (ids[i] == 0 || (ids[i] & 0xF) != 0 || ids[i] >= kSystemCommandFirst) return false;
    return true;
}

constexpr unsigned int kSystemMenu[] = {kCmdAbout, kCmdTopLock};
static_assert(AllDistinct(kSystemMenu), "two system-menu items share a number");
static_assert(AllSystemMenuItems(kSystemMenu), "a system-menu item collides with the system's own bits");
#ifdef SC_SIZE
static_assert(SC_SIZE == kSystemCommandFirst, "SC_SIZE");
#endif

constexpr unsigned int kAll[] = {kCmdAbout, kCmdTopLock, kCmdHelp};
static_assert(AllDistinct(kAll), "two commands share a number");

}  // namespace command_ids
