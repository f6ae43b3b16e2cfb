// What a test prepares in a client's own prefix before the client starts:
// its public key for the other side, a contact with that key, a blocked
// user. Each opens the local database of the active account and closes it.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

// Writes the public half of the stored personal key to path.
BOOL ExportOwnPublicKey(const std::string& path, std::string* error);
// Adds (or replaces) a contact of the local list with its public key, in
// group (default "Contacts") and with the owner's display name (none when empty).
BOOL AddLocalContact(DWORD uid, const std::string& nick, const std::string& keyPath, std::string* error,
                     const std::string& group = std::string(), const std::string& display = std::string());
// Puts uid on the local ignore list and checks that the list holds it.
BOOL BlockUser(DWORD uid, std::string* error);
// Writes a line per history item of uid and kind (oldest first):
// "history uid=U id=I kind=K out=O checked=C time=T name=N text=X".
BOOL DumpHistory(DWORD uid, WORD kind, const std::string& path, std::string* error);
// Puts a text for uid into the outbox, to go at uid's next online time
// (onlyOnline: only while uid is online).
BOOL AddOutboxText(DWORD uid, const std::string& text, BOOL onlyOnline, std::string* error);
// Writes a line per outbox text of uid: "outbox uid=U id=I only=O text=X".
BOOL DumpOutbox(DWORD uid, const std::string& path, std::string* error);
