// The data export g_HookObj of VantryHook.dll, read by the program as three
// DWORDs: the start entry, the stop entry and the address of the DWORD that
// holds the GetTickCount value of the user's last input.
#pragma once

#include <windows.h>

typedef void(__cdecl* VantryHookEntry)();

struct SVantryHookObj {
    DWORD start;     // VantryHookEntry
    DWORD stop;      // VantryHookEntry
    DWORD lastTick;  // volatile DWORD*
};

#define VANTRY_HOOK_DLL "VantryHook.dll"
#define VANTRY_HOOK_EXPORT "g_HookObj"
