/*
 * Prepares a client's registry and local database so that it can log in as one user.
 * WriteClientRegistry goes in a fixed order: the server's address, the two keys, the user's
 * database, his own nick, the contacts, and last the account flag, so a run that fails on the way
 * leaves that flag as it was. RefreshClientContacts opens a database that exists already and
 * repeats the contact step alone.
 */
#include "client_setup.h"

#include <afx.h>
#include <quarry_sdb.h>
#include <quarry_stores.h>
#include <sigilon.h>
#include <tessel.h>

#include "settings/app_registry.h"

namespace {

// Both callers run this between opening the database (RegisterUser or SDB::Init) and SDB::Down. It
// stops at the first contact that cannot be added; those before it stay stored.
bool StoreContacts(const std::vector<SClientContact>& contacts, std::string* error) {
    for (const SClientContact& c : contacts) {
        ContactListItem item;
        item.m_dwUID = c.uid;
        item.m_bStatus = 2;
        item.m_strGroup = c.group.empty() ? "Contacts" : c.group.c_str();
        item.m_strNick = c.nick.c_str();
        UserInfo info(c.uid);
        info.m_strNick = c.nick.c_str();
        SDBContactList list;
        if (WORD rc = list.AddToContactList(item, info)) {
            *error = "contact " + std::to_string(c.uid) + ": " + std::string((LPCSTR)SDB::GetErrorString(rc));
            return false;
        }
        if (!c.publicKey.empty()) SDBUserInfo().SetKey(c.uid, c.publicKey.data(), (DWORD)c.publicKey.size());
    }
    return true;
}

}  // namespace

bool WriteClientRegistry(DWORD uid, const std::string& nick, DWORD hPersonal, DWORD hServer, const char* address,
                         WORD port, const std::vector<SClientContact>& contacts, std::string* error) {
    const DWORD CU = REGROOT_PRODUCT_CU;
    if (!WriteKey(NULL, "ServerIP", address, CU) || !WriteKey(NULL, "ServerPort", (unsigned long)port, CU) ||
        !WriteKey(NULL, "ServerPortIndex", (unsigned long)0, CU)) {
        *error = "the product key cannot be written";
        return false;
    }
    SCrypto crypto;
    if (!crypto.StorePKey(hServer, "ServerKey") || !crypto.StoreXKey(hPersonal, "PersonalKey")) {
        *error = "the keys cannot be stored";
        return false;
    }
    SDBSelfInfo self;
    if (WORD rc = self.RegisterUser(uid)) {
        *error = "the local database cannot be made: " + std::string((LPCSTR)SDB::GetErrorString(rc));
        return false;
    }
    UserInfo me(uid);
    me.m_strNick = nick.c_str();
    self.UpdateSelfInfo(me);
    bool ok = StoreContacts(contacts, error);
    // Runs before ok is looked at, so the database is shut down after a failed contact too.
    SDB::Down();
    // The program's start-up goes to the main window only with the account
    // bit set; the other bits stay as they are.
    if (ok) SaveFlags(LoadFlags() | APPFLAG_ACCOUNT);
    return ok;
}

bool RefreshClientContacts(DWORD uid, const std::vector<SClientContact>& contacts, std::string* error) {
    if (WORD rc = SDB::Init(NULL)) {
        *error = "the local database cannot be opened: " + std::string((LPCSTR)SDB::GetErrorString(rc));
        return false;
    }
    DWORD active = SDB::GetActiveUser();
    // Checked before the first write, so one user's contacts do not land in another account's
    // database.
    if (active != uid) {
        SDB::Down();
        *error = "this registry's account is " + std::to_string(active) + ", not " + std::to_string(uid);
        return false;
    }
    bool ok = StoreContacts(contacts, error);
    SDB::Down();
    return ok;
}
