// The user search (code 15) through the stand-in: the criteria are read
// into records and every user's record is compared with them by the
// format code's own LIKE matcher; no criterion value ever reaches SQL.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <vector>

class SHub;
class SClientConn;

// u8 count, count SearchInfo records -> u16 result, u8 count, the
// SearchResult records (at most 254, in UID order). A body that does not
// parse, an unknown type, a repeated type or a pattern that is not well
// formed: RESULT_BAD_CRITERIA and no records.
void ServeUserSearch(SHub& hub, SClientConn& asker, const BYTE* body, size_t length, std::vector<BYTE>& reply);
