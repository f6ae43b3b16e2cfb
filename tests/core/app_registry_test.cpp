// Application flags (with the legacy value) and the start-up defaults.
#include <gtest/gtest.h>
#include "settings/app_registry.h"
#include "registry_snapshot.h"

#include <shlobj.h>

namespace {

const DWORD CU = REGROOT_PRODUCT_CU;

std::string FlagsName() { return (LPCSTR)GetStrByID(10267, NULL); }

struct FlagsCase {
    const char* what;
    int storedType;        // 0 none
    DWORD stored;
    DWORD storedSize;
    int init;              // -1 none
    DWORD expect;
    bool initGone;
};

TEST(AppFlags, LegacyInitIsFolded) {
    const FlagsCase cases[] = {
        {"flags present", REG_DWORD, 0x62, 4, 1, 0x62, false},   // "Init" untouched
        {"missing, init 1", 0, 0, 0, 1, APPFLAG_ACCOUNT, true},
        {"missing, init 0", 0, 0, 0, 0, 0, true},
        {"missing, no init", 0, 0, 0, -1, 0, true},
        {"text flags, init 1", REG_SZ, 0x31, 2, 1, APPFLAG_ACCOUNT, true},
        {"short flags, init 1", REG_BINARY, 0x21, 2, 1, APPFLAG_ACCOUNT, true},
    };
    for (const FlagsCase& c : cases) {
        SCOPED_TRACE(c.what);
        RegistrySnapshot snap({FlagsName(), "Init"}, {});
        HKEY k = Path2Key(NULL, CU);
        if (c.storedType) RegSetValueExA(k, FlagsName().c_str(), 0, c.storedType, (const BYTE*)&c.stored, c.storedSize);
        if (c.init >= 0) RegSetValueExA(k, "Init", 0, REG_DWORD, (const BYTE*)&c.init, 4);
        EXPECT_EQ(LoadFlags(), c.expect);
        DWORD type, size = 4, v;
        bool initThere = RegQueryValueExA(k, "Init", NULL, &type, (BYTE*)&v, &size) == ERROR_SUCCESS;
        EXPECT_EQ(initThere, c.init >= 0 && !c.initGone);
        RegCloseKey(k);
    }
}

TEST(AppFlags, SaveAndLoad) {
    RegistrySnapshot snap({FlagsName(), "Init"}, {});
    SaveFlags(0xFFFFFFEFu);
    EXPECT_EQ(LoadFlags(), 0xFFFFFFEFu);
    unsigned long raw = 0;
    EXPECT_EQ(ReadKey(NULL, FlagsName().c_str(), raw, CU), 1);
}

TEST(StartupDefaults, FirstStartWithEmptyServerListCopiesNothing) {
    RegistrySnapshot snap({"ServerIP", "ServerKey", "ServerPort"}, {"CryptFile", "Window"});
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Vantry\\Servers");
    EXPECT_FALSE(InitRegistryDefaults());
    char ip[64];
    EXPECT_EQ(ReadKey(NULL, "ServerIP", ip, sizeof(ip), CU), 0);
    int v = -1;
    EXPECT_EQ(ReadKey("CryptFile", "TryOpen", v, CU), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(ReadKey("CryptFile", "EncryptDefFolder", v, CU), 1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(ReadKey("Window\\MainWindow", "IsMinimized", v, CU), 1);
    EXPECT_EQ(v, 1);
    char docs[MAX_PATH], folder[260];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(NULL, CSIDL_PERSONAL, NULL, 0, docs)));
    EXPECT_EQ(ReadKey("CryptFile", "EncryptFolder", folder, sizeof(folder), CU), 1);
    EXPECT_STREQ(folder, docs);
}

TEST(StartupDefaults, FirstStartTakesTheMachineServer) {
    RegistrySnapshot snap({"ServerIP", "ServerKey", "ServerPort"}, {"CryptFile", "Window"});
    HKEY k = Path2Key("Servers\\Local", REGROOT_PRODUCT_LM);
    ASSERT_NE(k, (HKEY)NULL);
    RegSetValueExA(k, "ServerIP", 0, REG_SZ, (const BYTE*)"127.0.0.1", 10);
    RegCloseKey(k);
    EXPECT_TRUE(InitRegistryDefaults());
    char ip[64];
    EXPECT_EQ(ReadKey(NULL, "ServerIP", ip, sizeof(ip), CU), 1);
    EXPECT_STREQ(ip, "127.0.0.1");
    // Not a first start any more: nothing is copied again.
    EXPECT_FALSE(InitRegistryDefaults());
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Vantry\\Servers");
}

TEST(StartupDefaults, ExistingValuesStay) {
    RegistrySnapshot snap({}, {"CryptFile", "Window", "Prefs"});
    WriteKey("CryptFile", "TryOpen", 0, CU);
    WriteKey("CryptFile", "EncryptFolder", "D:\\mine", CU);
    WriteKey("Prefs", "Away_delay", 0, CU);
    InitRegistryDefaults();
    WritePreferenceDefaults();
    int v = -1;
    ReadKey("CryptFile", "TryOpen", v, CU);
    EXPECT_EQ(v, 0);
    char folder[260];
    ReadKey("CryptFile", "EncryptFolder", folder, sizeof(folder), CU);
    EXPECT_STREQ(folder, "D:\\mine");
    ReadKey("Prefs", "Away_delay", v, CU);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(ReadKey("Prefs", "WarningAB", v, CU), 1);
    EXPECT_EQ(v, 0);
}

}  // namespace
