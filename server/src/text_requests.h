// Texts through the stand-in (code 12): one for an online user is pushed
// to him as code 7, one for an offline user is kept (a bounded number per
// user) and pushed, oldest first, when he logs in next, then deleted.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <vector>

class SHub;
class SClientConn;

// u32 recipient, u32 sender, text, u32 time -> u16 result: 0 pushed or
// kept, 4 an unknown recipient, another non-zero value for a sender other
// than the asker, a body that does not parse, a full queue, or every text
// when the switch says so.
void ServeText(SHub& hub, SClientConn& asker, const BYTE* body, size_t length, std::vector<BYTE>& reply);

// At a login: the system text the switches ask for, then the kept texts.
void DeliverAtLogin(SHub& hub, SClientConn& conn);
