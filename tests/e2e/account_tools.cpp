#include "account_tools.h"

#include <afx.h>
#include <quarry.h>
#include <quarry_sdb.h>
#include <quarry_stores.h>
#include <sigilon.h>
#include <tessel.h>

#include <stdio.h>

#include <vector>

#include "app/program_wiring.h"

namespace {

const DWORD kMaxKeyFile = 4096;

// The account's database for the length of one tool.
class OpenAccount {
public:
    explicit OpenAccount(std::string* error) : m_Open(FALSE) {
        if (!SCrypto::InitSCrypto(NULL)) {
            *error = "the crypto layer did not start";
            return;
        }
        SDB::SetKeyFactory(&SProgramWiring::KeyFromStoredBlob);   // as the program opens it
        WORD rc = SDB::Init(NULL);
        if (rc != 0 && rc != 5) {
            *error = "the local database did not open: " + std::string((LPCSTR)SDB::GetErrorString(rc));
            return;
        }
        m_Open = TRUE;
        if (SDB::GetActiveUser() == 0) {
            *error = "no active account in this prefix";
            m_Open = FALSE;
            SDB::Down();
        }
    }
    ~OpenAccount() {
        if (m_Open) SDB::Down();
    }
    BOOL IsOpen() const { return m_Open; }

private:
    BOOL m_Open;
};

BOOL ReadSmallFile(const std::string& path, std::vector<BYTE>& out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return FALSE;
    out.assign(kMaxKeyFile + 1, 0);
    size_t n = fread(out.data(), 1, out.size(), f);
    fclose(f);
    if (n == 0 || n > kMaxKeyFile) return FALSE;
    out.resize(n);
    return TRUE;
}

}  // namespace

BOOL ExportOwnPublicKey(const std::string& path, std::string* error) {
    if (!SCrypto::InitSCrypto(NULL)) {
        *error = "the crypto layer did not start";
        return FALSE;
    }
    SCrypto crypto(GetRegFullPath(1), HKEY_CURRENT_USER);
    CryptoKey key;
    if (!crypto.LoadKey("PersonalKey", key)) {
        *error = "no personal key in this prefix";
        return FALSE;
    }
    std::vector<BYTE> blob(key.GetPLength());
    if (blob.empty() || key.GetPBlob(blob.data(), (DWORD)blob.size()) != blob.size()) {
        *error = "the public key cannot be had";
        return FALSE;
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        *error = "cannot write " + path;
        return FALSE;
    }
    BOOL ok = fwrite(blob.data(), 1, blob.size(), f) == blob.size();
    ok = fclose(f) == 0 && ok;
    if (!ok) *error = "cannot write " + path;
    return ok;
}

BOOL AddLocalContact(DWORD uid, const std::string& nick, const std::string& keyPath, std::string* error) {
    std::vector<BYTE> key;
    if (!ReadSmallFile(keyPath, key)) {
        *error = "no key in " + keyPath;
        return FALSE;
    }
    CryptoKey check;
    if (!SCrypto::InitSCrypto(NULL) || !SCrypto::SetBlob(&check, key.data(), (DWORD)key.size()) ||
        check.HasPrivate()) {
        *error = keyPath + " does not hold a public key";
        return FALSE;
    }
    OpenAccount account(error);
    if (!account.IsOpen()) return FALSE;
    ContactListItem item;
    item.m_dwUID = uid;
    item.m_bStatus = 2;
    item.m_strGroup = "Contacts";
    item.m_strNick = nick.c_str();
    UserInfo info(uid);
    info.m_strNick = nick.c_str();
    if (WORD rc = SDBContactList().AddToContactList(item, info)) {
        *error = "the contact was not stored: " + std::string((LPCSTR)SDB::GetErrorString(rc));
        return FALSE;
    }
    DWORD handle = 0;
    WORD rc = SDBUserInfo().SetKey(uid, key.data(), (DWORD)key.size(), handle);
    if (handle) SCrypto::DestroyKey(handle);
    if (rc != 0 || handle == 0) {
        *error = "the contact's key was not stored";
        return FALSE;
    }
    return TRUE;
}

BOOL BlockUser(DWORD uid, std::string* error) {
    OpenAccount account(error);
    if (!account.IsOpen()) return FALSE;
    SIgnoreListItem item(uid);
    item.m_strNick.Format("%lu", (unsigned long)uid);
    SDBIgnoreList list;
    if (WORD rc = list.Add(item)) {
        *error = "the ignore list was not written: " + std::string((LPCSTR)SDB::GetErrorString(rc));
        return FALSE;
    }
    BYTE blocked = 0;
    if (list.IsBlocked(uid, blocked) != 0 || !blocked) {
        *error = "the ignore list does not hold the user after the write";
        return FALSE;
    }
    return TRUE;
}
