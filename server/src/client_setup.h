// What a client needs to log in as a user of this stand-in: the registry
// values below the product key and the user's local database.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

struct SClientContact {
    DWORD uid;
    std::string nick;
    std::vector<BYTE> publicKey;
    std::string group;   // empty: "Contacts"
};

// hPersonal: the user's new key pair (stored under DPAPI as "PersonalKey");
// hServer: the server's key ("ServerKey", public half only). The
// application flags get their "account set up" bit.
bool WriteClientRegistry(DWORD uid, const std::string& nick, DWORD hPersonal, DWORD hServer, const char* address,
                         WORD port, const std::vector<SClientContact>& contacts, std::string* error);

// Writes the contacts again (nicks and public keys) into the local database
// of this registry's active account, which must be uid; the keys and the
// rest of the account stay as they are. For a contact added after uid was.
bool RefreshClientContacts(DWORD uid, const std::vector<SClientContact>& contacts, std::string* error);
