// Internal state of the window half: the handle maps and what each thread
// keeps (creation hook, current message, dispatch depth, temporaries).
#pragma once

#include <afxwin.h>

#include <unordered_map>

namespace vfc {

enum MapKind { MapWnd, MapDC, MapGdi, MapMenu, MapImageList, MapCount };

// Permanent entries, process-wide. SetPermanent fails when the handle
// already belongs to another object.
bool SetPermanent(MapKind kind, void* h, void* ob);
void RemovePermanent(MapKind kind, void* h, void* ob);
void* LookupPermanent(MapKind kind, void* h);
// Whether ob is the permanent object of some handle (a slow search).
bool IsPermanentObject(MapKind kind, const void* ob);

// Temporary wrappers of the calling thread. pfnNew makes one for a handle,
// pfnDelete drops the handle from it and deletes it.
typedef void* (*PFN_NEWTEMP)(void* h);
typedef void (*PFN_DELETETEMP)(void* ob);
void RegisterTempKind(MapKind kind, PFN_NEWTEMP pfnNew, PFN_DELETETEMP pfnDelete);
void* FromHandle(MapKind kind, void* h);
// Deletes the thread's temporaries made deeper than dispatch depth nDepth
// (-1: all) of one kind, or of every kind for MapCount.
void FreeTemporaries(MapKind kind, int nDepth);
size_t TemporaryCount(MapKind kind);

struct ThreadState {
    HHOOK hCbtHook = NULL;
    CWnd* pWndInit = NULL;          // the object the next created window is for
    CWnd* pAlternateWndInit = NULL; // common dialogs: attached on their hook's first call
    int nDispatchDepth = 0;         // window procedures on this thread's stack
    MSG lastSentMsg = {};           // the message being handled
    HWND hLockoutNotifyWindow = NULL;  // UpdateData of this window runs: control notifications are ignored
    HWND hTrackingWindow = NULL;    // owner and menu of the popup that TrackPopupMenu shows
    HMENU hTrackingMenu = NULL;
    POINT ptCursorLast = {-1, -1};  // for IsIdleMessage: a mouse move that did not move
    UINT nMsgLast = 0;
    struct TempEntry {
        void* ob;
        int depth;
    };
    std::unordered_map<void*, TempEntry> temps[MapCount];
    ~ThreadState();
};
ThreadState& GetThreadState();

// One message through the calling thread's loop: GetMessage, the thread
// object's PreTranslateMessage (or the same walk without one), dispatch.
// FALSE on WM_QUIT (left in pMsg).
BOOL PumpMessage(MSG* pMsg);
// The thread's idle work inside a message loop: temporaries made by the
// messages this loop handled are freed.
void IdleFreeTemporaries();
// What CWinThread::PreTranslateMessage does, for threads with or without an object.
BOOL PreTranslateForThread(MSG* pMsg);
BOOL IsIdleMessageForThread(MSG* pMsg);

// Ensures the common control classes are registered (once per process).
void EnsureCommonControls();

}  // namespace vfc
