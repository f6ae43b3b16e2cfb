// A prepared account for start-up tests: server and personal keys in the
// registry, the active user and server, the flags, and its database.
#pragma once

#include <tessel.h>
#include <sigilon.h>
#include <quarry_sdb.h>

#include "../core/registry_snapshot.h"

class PreparedAccount {
public:
    static const DWORD kUid = 40001;

    // withPersonalKey FALSE leaves the account without its personal key.
    explicit PreparedAccount(bool withPersonalKey = true, bool withServerKey = true)
        : snapshot_({"ActiveUser", "ServerIP", "ServerPort", "ServerKey", "PersonalKey", "dbPath", FlagsName(), "Init"},
                    {"Prefs", "Window", "CryptFile", "Accounts"}) {
        SCrypto::InitSCrypto(NULL);
        SCrypto crypto(GetRegFullPath(1), HKEY_CURRENT_USER);
        if (withServerKey) {
            DWORD server = 0;
            SCrypto::GenXKey(&server);
            crypto.StorePKey(server, "ServerKey");
            SCrypto::DestroyKey(server);
        }
        if (withPersonalKey) {
            DWORD personal = 0;
            SCrypto::GenXKey(&personal);
            crypto.StoreXKey(personal, "PersonalKey");
            SCrypto::DestroyKey(personal);
        }
        WriteKey(NULL, "ActiveUser", (int)kUid, REGROOT_PRODUCT_CU);
        WriteKey(NULL, "ServerIP", "127.0.0.1", REGROOT_PRODUCT_CU);
        WriteKey(NULL, "ServerPort", 7001, REGROOT_PRODUCT_CU);
        WriteKey(NULL, FlagsName().c_str(), 1, REGROOT_PRODUCT_CU);
    }

    static std::string FlagsName() { return (LPCSTR)GetStrByID(10267, NULL); }

    static DWORD Flags() {
        unsigned long f = 0;
        ReadKey(NULL, FlagsName().c_str(), f, REGROOT_PRODUCT_CU);
        return f;
    }

private:
    RegistrySnapshot snapshot_;
};
