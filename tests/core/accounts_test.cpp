// The account list: activate, save, delete, and the names that may not pass.
#include <gtest/gtest.h>
#include <tessel.h>
#include "settings/accounts.h"
#include <quarry_errors.h>
#include <quarry_paths.h>
#include "registry_snapshot.h"

#include <shlwapi.h>
#include <string>

namespace {

const DWORD CU = REGROOT_PRODUCT_CU;
// The active values and the account list are shared by the prefix.
class Accounts : public ::testing::Test {
protected:
    RegistrySnapshot snapshot_{{"ActiveUser", "dbPath", "PersonalKey", "ServerIP", "ServerKey", "ServerPort"},
                               {"Accounts"}};
};

TEST_F(Accounts, SaveThenActivateRoundTrip) {
    BYTE key[300];
    for (int i = 0; i < 300; ++i) key[i] = (BYTE)i;
    ASSERT_EQ(WriteKey(NULL, "ActiveUser", 40001, CU), 1);
    ASSERT_EQ(WriteKey(NULL, "ServerIP", "srv.example", CU), 1);
    ASSERT_EQ(WriteKey(NULL, "dbPath", "C:\\data", CU), 1);
    ASSERT_EQ(WriteKey(NULL, "PersonalKey", key, sizeof(key), CU), 1);
    ASSERT_EQ(WriteKey(NULL, "ServerPort", 7001, CU), 1);
    ASSERT_TRUE(SaveActiveAccount());

    // Another account becomes active; then the first comes back whole.
    ASSERT_EQ(WriteKey(NULL, "ActiveUser", 40002, CU), 1);
    ASSERT_EQ(WriteKey(NULL, "dbPath", "C:\\other", CU), 1);
    ASSERT_TRUE(ActivateAccount("srv.example/40001", FALSE));
    int uid = 0;
    EXPECT_EQ(ReadKey(NULL, "ActiveUser", uid, CU), 1);
    EXPECT_EQ(uid, 40001);
    char path[64];
    EXPECT_EQ(ReadKey(NULL, "dbPath", path, sizeof(path), CU), 1);
    EXPECT_STREQ(path, "C:\\data");
    BYTE back[400];
    unsigned long n = 0;
    EXPECT_EQ(ReadKey(NULL, "PersonalKey", (void*)back, sizeof(back), n, CU), 1);
    EXPECT_EQ(n, 300UL);
    EXPECT_EQ(memcmp(back, key, 300), 0);
}

TEST_F(Accounts, MissingValueKeepsTheActiveOne) {
    ASSERT_EQ(WriteKey(NULL, "dbPath", "C:\\keep", CU), 1);
    ASSERT_EQ(WriteKey("Accounts\\h.example/5", "ActiveUser", 5, CU), 1);
    ASSERT_TRUE(ActivateAccount("h.example/5", FALSE));
    char path[64];
    EXPECT_EQ(ReadKey(NULL, "dbPath", path, sizeof(path), CU), 1);
    EXPECT_STREQ(path, "C:\\keep");
    int uid = 0;
    ReadKey(NULL, "ActiveUser", uid, CU);
    EXPECT_EQ(uid, 5);
}

TEST_F(Accounts, SaveNeedsATextAddress) {
    ASSERT_EQ(WriteKey(NULL, "ActiveUser", 7, CU), 1);
    ASSERT_EQ(WriteKey(NULL, "ServerIP", 1234, CU), 1);  // a number, not a text
    EXPECT_FALSE(SaveActiveAccount());
    HKEY k;
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Orvane\\Vantry\\Accounts", 0, KEY_READ, &k),
              ERROR_SUCCESS);
}

TEST_F(Accounts, UnsafeAddressesNameNothing) {
    const char* bad[] = {"..\\..\\x", "a/b", "a\\b", "", ".hidden", "a..b", "host:80", "c:", "x y", "-x",
                         "host.", "\xE0\xE1"};
    for (const char* a : bad) EXPECT_FALSE(IsValidServerName(a)) << a;
    const char* good[] = {"127.0.0.1", "srv.example", "my-host", "A1"};
    for (const char* a : good) EXPECT_TRUE(IsValidServerName(a)) << a;

    const char* badNames[] = {"..\\..\\x/1", "host", "host/", "/1", "host/1x", "host/99999999999", "a\\b/1"};
    for (const char* n : badNames) {
        EXPECT_FALSE(ParseAccountName(n, NULL, NULL)) << n;
        EXPECT_FALSE(ActivateAccount(n, FALSE)) << n;
        EXPECT_FALSE(DeleteAccount(n)) << n;
    }
    CString addr;
    DWORD uid = 0;
    EXPECT_TRUE(ParseAccountName("10.0.0.1/4294967295", &addr, &uid));
    EXPECT_STREQ(addr, "10.0.0.1");
    EXPECT_EQ(uid, 4294967295u);
}

struct AddressCase {
    const char* address;
    bool ok;
};

TEST_F(Accounts, TheAccountListAndTheDataFoldersTakeTheSameAddresses) {
    // An account name the list accepts is one whose data folder Quarry can
    // name, and the other way round.
    const AddressCase cases[] = {
        {"127.0.0.1", true}, {"srv.example", true}, {"my-host", true}, {"A1", true},
        {"host-", false},    {"-host", false},      {"host.", false},  {".host", false},
        {"a..b", false},     {"a b", false},        {"a\\b", false},  {"..\\x", false},
        {"c:", false},       {"h_st", false},       {"\xE0", false},
    };
    for (const AddressCase& c : cases) {
        std::string name = std::string(c.address) + "/40011";
        CString folder;
        const bool quarryNames = GetAccountFolder(folder, 40011, c.address) != QR_BAD_NAME;
        EXPECT_EQ(quarryNames, c.ok) << c.address;
        EXPECT_EQ(ParseAccountName(name.c_str(), NULL, NULL) != FALSE, c.ok) << c.address;
    }
}

TEST_F(Accounts, DeleteRemovesFolderAndKey) {
    CString folder = GetProgramFolder() + "40010 del.example";
    CreateDirectoryA(folder, NULL);
    CreateDirectoryA(folder + "\\sub", NULL);
    HANDLE f = CreateFileA(folder + "\\sub\\x.hdb", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    CloseHandle(f);
    ASSERT_EQ(WriteKey("Accounts\\del.example/40010", "ActiveUser", 40010, CU), 1);
    ASSERT_EQ(WriteKey("Accounts\\del.example/40010", "ServerIP", "del.example", CU), 1);
    EXPECT_TRUE(DeleteAccount("del.example/40010"));
    EXPECT_FALSE(PathIsDirectoryA(folder));
    HKEY k;
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Orvane\\Vantry\\Accounts\\del.example/40010", 0, KEY_READ,
                            &k),
              ERROR_SUCCESS);
}

TEST_F(Accounts, DeleteWithoutFolderStillDropsTheKeyAndSaysFalse) {
    ASSERT_EQ(WriteKey("Accounts\\nofolder.example/3", "ActiveUser", 3, CU), 1);
    ASSERT_EQ(WriteKey("Accounts\\nofolder.example/3", "ServerIP", "nofolder.example", CU), 1);
    EXPECT_FALSE(DeleteAccount("nofolder.example/3"));
    HKEY k;
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Orvane\\Vantry\\Accounts\\nofolder.example/3", 0,
                            KEY_READ, &k),
              ERROR_SUCCESS);
}

TEST_F(Accounts, StoredAddressThatWalksOutIsNotFollowed) {
    // The key name is fine, but the address stored inside it is hostile.
    CString victim = GetProgramFolder() + "victim";
    CreateDirectoryA(victim, NULL);
    ASSERT_EQ(WriteKey("Accounts\\ok.example/9", "ActiveUser", 9, CU), 1);
    ASSERT_EQ(WriteKey("Accounts\\ok.example/9", "ServerIP", "..\\victim", CU), 1);
    EXPECT_FALSE(DeleteAccount("ok.example/9"));
    EXPECT_TRUE(PathIsDirectoryA(victim));
    RemoveDirectoryA(victim);
}

TEST_F(Accounts, ActivateFromTheMachineServerList) {
    HKEY k = Path2Key("Servers\\Main", REGROOT_PRODUCT_LM);
    ASSERT_NE(k, (HKEY)NULL);
    RegSetValueExA(k, "ServerIP", 0, REG_SZ, (const BYTE*)"main.example", 13);
    DWORD port = 7001;
    RegSetValueExA(k, "ServerPort", 0, REG_DWORD, (const BYTE*)&port, 4);
    RegSetValueExA(k, "ActiveUser", 0, REG_DWORD, (const BYTE*)&port, 4);  // not copied from servers
    RegCloseKey(k);
    EXPECT_TRUE(ActivateAccount("Main", TRUE));
    char ip[64];
    EXPECT_EQ(ReadKey(NULL, "ServerIP", ip, sizeof(ip), CU), 1);
    EXPECT_STREQ(ip, "main.example");
    int uid = 0;
    EXPECT_EQ(ReadKey(NULL, "ActiveUser", uid, CU), 0);
    EXPECT_FALSE(ActivateAccount("Absent", TRUE));
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Vantry\\Servers\\Main");
}

}  // namespace
