// Every window-message number of the program, by the window that receives
// it, with compile-time checks that no window gets two meanings for one
// number. No system header: WM_USER's value is spelt out and checked
// against windows.h where that is included.
//
// Completions are WM_USER + request code (0x400 .. 0x441 for the codes in
// the table). A number shared between windows is harmless; one shared on a
// single window is a fault, and the checks below are the proof that none is.
//
// The manager's window and 0x431: WM_SESSION_STATE keeps 0x431, which is
// also WM_USER + 49. Code 49 (REQ_STATUS) is the session's own packet: no
// transaction class has it, the incoming factory builds nothing for it, and
// STransaction posts no completion for a code without a class
// (HasCompletion), so nothing but the session state ever arrives as 0x431.
//
// The program's own messages (those no other module or program relies on)
// live at 0x8100 and up: above every completion, below the registered range
// (0xC000) and clear of the numbers 0x83F3 and 0x8436 .. 0x843F.
#pragma once

#include "distinct_ids.h"
#include "toolkit_messages.h"
#include "transaction/request_codes.h"

constexpr unsigned int kWmUser = 0x0400;
constexpr unsigned int kWmApp = 0x8000;
#ifdef WM_USER
static_assert(WM_USER == kWmUser, "WM_USER");
#endif
#ifdef WM_APP
static_assert(WM_APP == kWmApp, "WM_APP");
#endif

// Completion message of a transaction: wParam the status, lParam the object
// (or what its kind reports instead).
#define WM_TRANSACTION_DONE(code) (kWmUser + (code))

// ---- the transaction manager's window
// From the server session: wParam 0 logged in (or a status change
// accepted), otherwise the stop reason; lParam 0.
constexpr unsigned int WM_SESSION_STATE = 0x431;
// Posted by a failed incoming worker: lParam the channel, which is deleted.
constexpr unsigned int WM_INCOMING_FAILED = 0x8101;
// lParam a transaction that leaves the list; it is not deleted.
constexpr unsigned int WM_RELEASE_TRANSACTION = 0x8103;
// From the session's reader: lParam a relayed-stream request (a call-back
// or a relay wait) taken after the pushes before it; deleted by the window.
constexpr unsigned int WM_RELAYED_STREAM = 0x8109;

// ---- the hidden event window
// wParam the sender's UID (1 for system items), lParam the request code.
constexpr unsigned int WM_INCOMING_EVENT = 0x429;
// wParam 1 (came online), lParam the UID.
constexpr unsigned int WM_CONTACT_STATUS = 0x428;
// wParam 0, lParam 1 connected, 0 connection lost.
constexpr unsigned int WM_CONNECTION_STATE = 0x42B;

// ---- the main window
constexpr unsigned int WM_CONTACT_ADDED = 0x40E;
constexpr unsigned int WM_MAIN_EXIT_READY = 0x414;
constexpr unsigned int WM_MAIN_BLINK = 0x416;
constexpr unsigned int WM_MAIN_EXIT = 0x418;
// Sent by the contact list in the online-only view: lParam the UID.
constexpr unsigned int WM_CONTACT_CAME_ONLINE = 0x817;

// ---- the tray window
// The notification icon's callback: lParam the mouse message. WM_USER + 12
// is also the text message's completion number, which is harmless here:
// the tray window owns no transaction.
constexpr unsigned int WM_TRAY_NOTIFY = 0x40C;

// ---- the window manager's window
// wParam a malloc'ed zero-terminated URL, lParam the size of the download.
// The receiver takes the URL with SUpgradeNotice::Claim (which refuses a
// value it did not post) and frees it with free().
constexpr unsigned int WM_UPGRADE_NOTICE = 0x401;

// ---- registered windows, conversation windows and their parts
constexpr unsigned int WM_SERVER_CONNECTION = 0x52C;
constexpr unsigned int WM_OUTBOX_ITEM_SENT = 0x446;
constexpr unsigned int WM_PICTURE_CHANGED = 0x83F3;
// The skinned window toolkit's own (WM_SKIN_*, WM_SPLITTER_*) are in its
// toolkit_messages.h, checked with these below.
constexpr unsigned int WM_APPEND_MESSAGE = 0x843A;
constexpr unsigned int WM_FLASH_WINDOW = 0x843B;

// ---- the file-transfer page
// wParam the transfer's result (0 done), lParam 0. The page also gets the
// sending transfer's completion, WM_TRANSACTION_DONE(REQ_FILE_TRANSFER).
constexpr unsigned int WM_TRANSFER_DONE = 0x7E9;
// wParam what changed (1 the node's folder, 2 edit its name, 4 focus the
// tree, 8 the status line alone), lParam the node; or wParam 16 alone: the
// worker's job is over, lParam the job.
constexpr unsigned int WM_FILESET_CHANGED = 0x8065;
// The worker's failure text waits in the page: shown on the page's thread.
constexpr unsigned int WM_FILE_PAGE_ERROR = 0x8105;

// ---- the message windows
// Posted by a body page whose work is over: the host closes.
constexpr unsigned int WM_CLOSE_HOST = 0x8107;
// Posted by the contact list to the windows that watch presence (a compose
// window's recipients): wParam the new status, lParam the UID.
constexpr unsigned int WM_PRESENCE_CHANGED = 0x8121;

// ---- the checks
namespace window_messages {

using distinct_ids::AllDistinct;

// TRUE when no transaction that reports a completion can post this number.
constexpr bool NoCompletionIs(unsigned int message) {
    for (const RequestCodeInfo& info : kRequestCodes)
        if (HasCompletion(info.code) && WM_TRANSACTION_DONE(info.code) == message) return false;
    return true;
}

template <unsigned int N>
constexpr bool NoneIsACompletion(const unsigned int (&m)[N]) {
    for (unsigned int i = 0; i < N; ++i)
        if (!NoCompletionIs(m[i])) return false;
    return true;
}

template <unsigned int N, unsigned int M>
constexpr bool Disjoint(const unsigned int (&a)[N], const unsigned int (&b)[M]) {
    for (unsigned int i = 0; i < N; ++i)
        for (unsigned int j = 0; j < M; ++j)
            if (a[i] == b[j]) return false;
    return true;
}

// The program's own messages: above every completion, below the registered range.
constexpr bool IsOwnRange(unsigned int m) {
    return m > WM_TRANSACTION_DONE(kLastRequestCode) && m >= 0x8100 && m < 0xC000;
}

// The completions the manager's window handles.
constexpr unsigned int kManagerCompletions[] = {
    WM_TRANSACTION_DONE(REQ_STATUS_LIST),     WM_TRANSACTION_DONE(REQ_TEXT_MESSAGE),
    WM_TRANSACTION_DONE(REQ_USER_DETAILS),    WM_TRANSACTION_DONE(REQ_CHAT),
    WM_TRANSACTION_DONE(REQ_MAIL_CHECK),      WM_TRANSACTION_DONE(REQ_FILE_TRANSFER),
    WM_TRANSACTION_DONE(REQ_PICTURE),         WM_TRANSACTION_DONE(REQ_INFO_CHANGED),
    WM_TRANSACTION_DONE(REQ_VOICE_CHAT),      WM_TRANSACTION_DONE(REQ_VOICE_MESSAGE),
    WM_TRANSACTION_DONE(REQ_DEAL),            WM_TRANSACTION_DONE(REQ_CONFERENCE),
    WM_TRANSACTION_DONE(REQ_MULTIMEDIA_CHAT), WM_TRANSACTION_DONE(REQ_ARCHIVE_NOTIFY),
};
// Its other messages. None may be the completion of any class, handled or
// not: the manager owns whatever the factory builds.
constexpr unsigned int kManagerOwn[] = {WM_SESSION_STATE, WM_INCOMING_FAILED, WM_RELEASE_TRANSACTION, WM_RELAYED_STREAM};
static_assert(AllDistinct(kManagerCompletions) && AllDistinct(kManagerOwn) &&
                  Disjoint(kManagerCompletions, kManagerOwn),
              "two messages of the manager's window share a number");
static_assert(NoneIsACompletion(kManagerOwn), "a manager message is some transaction's completion");
static_assert(!HasCompletion(WM_SESSION_STATE - kWmUser), "0x431 is a completion on the manager's window");
static_assert(IsOwnRange(WM_INCOMING_FAILED) && IsOwnRange(WM_RELEASE_TRANSACTION) && IsOwnRange(WM_RELAYED_STREAM),
              "own messages in their range");

constexpr unsigned int kTransferPage[] = {WM_TRANSFER_DONE, WM_TRANSACTION_DONE(REQ_FILE_TRANSFER), WM_FILESET_CHANGED,
                                         WM_FILE_PAGE_ERROR};
static_assert(AllDistinct(kTransferPage) && NoCompletionIs(WM_TRANSFER_DONE) && NoCompletionIs(WM_FILESET_CHANGED) &&
                  NoCompletionIs(WM_FILE_PAGE_ERROR) && IsOwnRange(WM_FILE_PAGE_ERROR),
              "two messages of the file-transfer page share a number");

constexpr unsigned int kEventWindow[] = {WM_INCOMING_EVENT, WM_CONTACT_STATUS, WM_CONNECTION_STATE};
static_assert(AllDistinct(kEventWindow), "two messages of the event window share a number");

constexpr unsigned int kMainWindow[] = {WM_CONTACT_ADDED, WM_MAIN_EXIT_READY, WM_MAIN_BLINK, WM_MAIN_EXIT,
                                        WM_CONTACT_CAME_ONLINE};
static_assert(AllDistinct(kMainWindow), "two messages of the main window share a number");

// Sent to every registered window and the parts of conversation windows,
// whatever requests those windows run: none may be a completion.
constexpr unsigned int kRegisteredWindows[] = {
    WM_SERVER_CONNECTION, WM_PICTURE_CHANGED, WM_OUTBOX_ITEM_SENT, WM_SKIN_REFRESH,   WM_SKIN_SPIN_STEP,
    WM_SPLITTER_MOVE_H,   WM_APPEND_MESSAGE,  WM_FLASH_WINDOW,     WM_SPLITTER_MOVE_V, WM_SPLITTER_END,
    WM_SPLITTER_BEGIN,
};
static_assert(AllDistinct(kRegisteredWindows), "two messages of registered windows share a number");
static_assert(NoneIsACompletion(kRegisteredWindows), "a registered window's message is a completion");
static_assert(IsOwnRange(WM_SKIN_REFRESH) && IsOwnRange(WM_SKIN_SPIN_STEP) && IsOwnRange(WM_SPLITTER_BEGIN) &&
                  IsOwnRange(WM_SPLITTER_END) && IsOwnRange(WM_SPLITTER_MOVE_H) && IsOwnRange(WM_SPLITTER_MOVE_V),
              "the toolkit's messages in the program's own range");
static_assert(Disjoint(kRegisteredWindows, kManagerOwn), "the program's own messages are unique");
static_assert(Disjoint(kTransferPage, kRegisteredWindows), "a page message is sent to every registered window");
constexpr unsigned int kMessageHost[] = {WM_CLOSE_HOST, WM_PRESENCE_CHANGED};
static_assert(AllDistinct(kMessageHost) && IsOwnRange(WM_CLOSE_HOST) && IsOwnRange(WM_PRESENCE_CHANGED) && Disjoint(kMessageHost, kRegisteredWindows) &&
                  Disjoint(kMessageHost, kManagerOwn),
              "the message windows' own messages are unique");

// The tray window gets no completion and no registered window's message.
constexpr unsigned int kTrayWindow[] = {WM_TRAY_NOTIFY};
static_assert(AllDistinct(kTrayWindow) && Disjoint(kTrayWindow, kRegisteredWindows) && Disjoint(kTrayWindow, kManagerOwn),
              "two messages of the tray window share a number");

}  // namespace window_messages
