// The requests of the core that the stand-in serves on a session: 14
// sub-operation 0 (users leave the asker's list), 17 (a user's details),
// 52 (call-back) and 61 (relay). Every body is checked for its exact
// length and count before anything is done.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <vector>

class SHub;
class SClientConn;

// False when the code (or the sub-operation) is not served here; else the
// reply content is in reply.
bool ServeCoreRequest(SHub& hub, SClientConn& asker, WORD code, const BYTE* body, size_t length,
                      std::vector<BYTE>& reply);
