// What the client does with an incoming request of a kind from a user: pop
// it up, accept it, decline it. The word is a contact's own props when he
// has own settings, else the global event settings.
#pragma once

#include <afx.h>
#include <afxcoll.h>

#include "directory/contact_constants.h"
#include "settings/preference_records.h"

class SContactList;

// The policy bits for a kind under one settings word; globalWord is asked
// only for the mail notice. Decline wins over accept.
DWORD EventPolicyOfWord(DWORD word, WORD kind, DWORD globalWord);

// The policy for a request of kind from uid under the global event settings.
DWORD GetEventPolicy(const SContactList& list, DWORD uid, WORD kind, const SEventProps& global);
BOOL IsEventSoundEnabled(const SContactList& list, DWORD uid, const SEventProps& global);

// Index of the first waiting item of kind in a pending list, -1 when none
// (also for a missing or empty list).
int FindPendingItemOfKind(const CPtrList* pending, WORD kind);
