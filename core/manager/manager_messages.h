// Messages the transaction manager receives and sends.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "transaction/transaction.h"

// To the event window: wParam the sender's UID (1 for system items), lParam the request code.
#define WM_INCOMING_EVENT 0x429
// Posted by a failed incoming worker: lParam the channel, which is deleted.
#define WM_INCOMING_FAILED 0x401
// lParam a transaction that leaves the list; it is not deleted.
#define WM_RELEASE_TRANSACTION 0x403

// The mail-check timer of the manager's window.
const UINT_PTR TIMER_MAIL_CHECK = 5;
