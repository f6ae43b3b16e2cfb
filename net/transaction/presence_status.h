// Presence status values: the application's own status, the session's
// wanted status and every status record carry these.
#pragma once

#include <windows.h>

enum PresenceStatus : BYTE { STATUS_ONLINE = 1, STATUS_OFFLINE = 2, STATUS_AWAY = 3, STATUS_BUSY = 4 };
