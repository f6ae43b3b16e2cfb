/*
 * Loads and saves the flags value and fills in registry defaults without overwriting what the user
 * already has. The default writers probe a value first and write it when the probe fails, so they
 * can run at each start. InitRegistryDefaults also looks for an active server address and, without
 * one, passes the first machine server entry to ActivateAccount.
 */
#include "settings/app_registry.h"
#include "settings/accounts.h"

#include <tessel.h>
#include <scoped_handle.h>
#include <shlobj.h>

#include <initializer_list>

namespace {

const DWORD CU = REGROOT_PRODUCT_CU;
const int IDS_FLAGS_VALUE = 10267;

void WriteIntIfMissing(const char* path, const char* name, int value) {
    int current = 0;
    // Presence decides, not content: a stored 0 is kept even where the default is 1.
    if (!ReadKey(path, name, current, CU)) WriteKey(path, name, value, CU);
}

}  // namespace

DWORD LoadFlags() {
    ScopedRegKey product(Path2Key(NULL, CU));
    if (!product) return 0;
    CString name = GetStrByID(IDS_FLAGS_VALUE, NULL);
    DWORD flags = 0, type = 0, size = sizeof(flags);
    LONG st = RegQueryValueExA(product.Get(), name, NULL, &type, reinterpret_cast<BYTE*>(&flags), &size);
    if (st != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(flags)) {
        // A value of the wrong type may already have put bytes into flags, so it is cleared before
        // the old value is considered.
        flags = 0;
        DWORD init = 0;
        size = sizeof(init);
        if (RegQueryValueExA(product.Get(), "Init", NULL, &type, reinterpret_cast<BYTE*>(&init), &size) ==
            ERROR_SUCCESS) {
            if (type == REG_DWORD && size == sizeof(init) && init != 0) flags |= APPFLAG_ACCOUNT;
            // Deleted whatever its type or content, so it is considered once. The resulting bit
            // exists only in the return value until the caller passes it to SaveFlags.
            RegDeleteValueA(product.Get(), "Init");
        }
    }
    return flags;
}

void SaveFlags(DWORD flags) {
    WriteKey(NULL, GetStrByID(IDS_FLAGS_VALUE, NULL), (unsigned long)flags, CU);
}

BOOL InitRegistryDefaults() {
    BOOL copied = FALSE;
    char address[260];
    if (!ReadKey(NULL, "ServerIP", address, sizeof(address), CU)) {
        ScopedRegKey servers;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, GetRegServers(), 0, KEY_READ, servers.Receive()) == ERROR_SUCCESS) {
            char first[256];
            DWORD len = sizeof(first);
            // Index 0 is whichever subkey the registry lists first. The buffer holds the longest
            // key name, 255 characters, plus the terminator.
            if (RegEnumKeyExA(servers.Get(), 0, first, &len, NULL, NULL, NULL, NULL) == ERROR_SUCCESS) {
                ActivateAccount(first, TRUE);
                copied = TRUE;
            }
        }
    }

    WriteIntIfMissing("CryptFile", "EncryptDefFolder", 0);
    WriteIntIfMissing("CryptFile", "DecryptSpecFolder", 0);
    WriteIntIfMissing("CryptFile", "TryOpen", 1);
    WriteIntIfMissing("CryptFile", "EnableShell", 1);

    char documents[MAX_PATH] = {0};
    BOOL haveDocuments = SUCCEEDED(SHGetFolderPathA(NULL, CSIDL_PERSONAL, NULL, 0, documents));
    // When Windows cannot name the documents folder nothing is written, which leaves the values
    // open for a later start.
    if (haveDocuments) {
        for (const char* name : {"EncryptFolder", "DecryptFolder"}) {
            char folder[260] = {0};
            // Unlike the numbers above, an empty stored text counts as missing here.
            if (!ReadKey("CryptFile", name, folder, sizeof(folder), CU) || folder[0] == '\0')
                WriteKey("CryptFile", name, documents, CU);
        }
    }

    WriteIntIfMissing("Window\\MainWindow", "IsMinimized", 1);
    return copied;
}

void WritePreferenceDefaults() {
    WriteIntIfMissing("Prefs", "Away_delay", 5);
    WriteIntIfMissing("Prefs", "WarningAB", 0);
    WriteIntIfMissing("Prefs", "MessAddToOutbox", 0);
}
