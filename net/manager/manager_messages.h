// Messages the transaction manager receives and sends.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "messages/window_messages.h"
#include "transaction/transaction.h"

// The mail-check timer of the manager's window.
const UINT_PTR TIMER_MAIL_CHECK = 5;
