// Key files and the contact list for the wizard's end-to-end check, on the
// program's own key-file code (SKeyFile) and local database.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

// A key file for uid with a freshly made personal key, the given password
// and server; publicPath (when not empty) gets that key's public half.
BOOL WriteForeignKeyFile(DWORD uid, const std::string& password, const std::string& server, DWORD port,
                         const std::string& path, const std::string& publicPath, std::string* error);
// The active account's key file as the program's export writes it: its
// stored personal key, connection settings and contact list.
BOOL ExportAccountKeyFile(const std::string& path, const std::string& password, std::string* error);
// A line per contact of the local list, in list order:
// "contact uid=U group=G nick=N display=D key=HEX" (key empty without one).
BOOL DumpContacts(const std::string& path, std::string* error);
