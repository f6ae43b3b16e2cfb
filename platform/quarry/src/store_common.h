// Pieces the account stores share.
#pragma once

#include "qdb.h"
#include "quarry_records.h"
#include "quarry_sounds.h"

// No stored text is longer than this.
const int kMaxStoredText = 65535;

inline BOOL TextFits(LPCSTR text) { return !text || lstrlenA(text) <= kMaxStoredText; }
BOOL UserFits(const UserInfo& info);

// A group name: not empty, within the bound.
BOOL IsGroupName(LPCSTR name);

// The stored sounds of a user: replaced whole, or read into the list (an
// empty list when none are stored).
WORD WriteSoundRows(QDb& db, DWORD uid, const SSoundEventList& list);
WORD ReadSoundRows(QDb& db, DWORD uid, SUserSoundEventList& list);
WORD DeleteUserRows(QDb& db, DWORD uid);
