// What a test prepares in a client's own prefix before the client starts:
// its public key for the other side, a contact with that key, a blocked
// user. Each opens the local database of the active account and closes it.
#pragma once

#include <windows.h>

#include <string>

// Writes the public half of the stored personal key to path.
BOOL ExportOwnPublicKey(const std::string& path, std::string* error);
// Adds (or replaces) a contact of the local list with its public key.
BOOL AddLocalContact(DWORD uid, const std::string& nick, const std::string& keyPath, std::string* error);
// Puts uid on the local ignore list and checks that the list holds it.
BOOL BlockUser(DWORD uid, std::string* error);
