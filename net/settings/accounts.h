// The account list in the registry: the active account's values at the
// product key, stored accounts below "Accounts" (named "server/uid"), the
// machine's servers below "Servers".
#pragma once

#include <afx.h>

// Copies an account ("Accounts", or a machine server entry when fromServers)
// into the active values. TRUE when every attempted write succeeded.
BOOL ActivateAccount(const char* name, BOOL fromServers);
// Stores the active values as an account. FALSE when the active server
// address or UID is missing or of the wrong type.
BOOL SaveActiveAccount();
// Removes an account's data folder and its key; TRUE only when both went.
BOOL DeleteAccount(const char* name);

// "address/uid" with a decimal UID and an address that may name a registry
// key or a folder: Quarry's IsValidServerName, the one rule for both, so
// that no address can walk out of its place.
BOOL ParseAccountName(const char* name, CString* address, DWORD* uid);
// The program's folder, with a trailing backslash.
CString GetProgramFolder();
