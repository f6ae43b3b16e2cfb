// The start-up sequence with each library failing, with and without the
// account's keys, the legacy flag and the start-up log.
#include <gtest/gtest.h>
#include "app/vantry_app.h"
#include "settings/app_registry.h"
#include "account_fixture.h"

#include <quarry_filecrypt.h>
#include <quarry_paths.h>
#include <quarry_sounds.h>
#include <sigilon_fileseal.h>

#include <shlwapi.h>

#include <fstream>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The application with its libraries and dialogs replaced where a test says so.
class TestApp : public CVantryClientApp {
public:
    BOOL cryptoOk = TRUE, socketsOk = TRUE;
    WORD dbResult = 0;
    INT_PTR registration = IDCANCEL;
    int mainRuns = 0, registrationRuns = 0;
    std::vector<std::string> messages, captions;
    std::vector<UINT> types;

    BOOL StartCrypto() override { return cryptoOk && CVantryClientApp::StartCrypto(); }
    BOOL StartSockets() override { return socketsOk && CVantryClientApp::StartSockets(); }
    WORD StartDatabase(FILE* log) override { return dbResult ? dbResult : CVantryClientApp::StartDatabase(log); }
    int ShowStartupMessage(LPCSTR text, LPCSTR caption, UINT type) override {
        messages.push_back(text);
        captions.push_back(caption ? caption : "(none)");
        types.push_back(type);
        return IDOK;
    }
    INT_PTR RunRegistration() override {
        ++registrationRuns;
        return registration;
    }
    // The key selection offers no key file here.
    BOOL ChooseKeyFile(CString*) override { return FALSE; }
    INT_PTR RunMainDialog() override {
        ++mainRuns;
        return IDOK;
    }
};

// A start-up step that throws.
class ThrowingApp : public TestApp {
public:
    WORD StartDatabase(FILE*) override { throw std::runtime_error("database step"); }
};

std::string Text(int id) { return (LPCSTR)GetStrByID(id, NULL); }

// Every failure of start-up is shown under the product's caption with the error icon.
void ExpectErrorBoxes(const TestApp& app) {
    ASSERT_EQ(app.captions.size(), app.messages.size());
    ASSERT_EQ(app.types.size(), app.messages.size());
    for (size_t i = 0; i < app.messages.size(); ++i) {
        EXPECT_EQ(app.captions[i], Text(IDS_CAPTION)) << app.messages[i];
        EXPECT_EQ(app.captions[i], "VTX");
        EXPECT_EQ(app.types[i] & MB_ICONMASK, (UINT)MB_ICONERROR) << app.messages[i];
        EXPECT_EQ(app.types[i] & MB_TYPEMASK, (UINT)MB_OK) << app.messages[i];
    }
}

TEST(Startup, WithAnAccountTheMainDialogRuns) {
    PreparedAccount account;
    TestApp app;
    EXPECT_FALSE(app.InitInstance());  // the process ends when the main dialog closes
    EXPECT_EQ(app.mainRuns, 1);
    EXPECT_EQ(app.registrationRuns, 0);
    EXPECT_TRUE(app.messages.empty());
    EXPECT_NE(app.m_hServerKey, 0u);
    EXPECT_NE(app.PersonalKey(), 0u);
    EXPECT_EQ(app.m_ServerUid, 1u);
    EXPECT_NE(app.m_OwnVersion, 0u);
    EXPECT_EQ(app.m_ConnSettings.GetPort(), 7001u);
    DWORD flags = PreparedAccount::Flags();
    EXPECT_EQ(flags & (APPFLAG_ACCOUNT | APPFLAG_STARTED | APPFLAG_ACCOUNT_SAVED),
              (DWORD)(APPFLAG_ACCOUNT | APPFLAG_STARTED | APPFLAG_ACCOUNT_SAVED));
    app.ExitInstance();
}

TEST(Startup, ThePreferenceRecordsAreRestored) {
    PreparedAccount account;
    WriteKey("Prefs", "EventProps", 0x40080ul, REGROOT_PRODUCT_CU);
    WriteKey("Prefs", "HistoryProps", 0ul, REGROOT_PRODUCT_CU);
    WriteKey("Prefs", "DaysKeepMessage", 9ul, REGROOT_PRODUCT_CU);
    TestApp app;
    EXPECT_EQ(app.m_EventInInfo.GetFlags(), 0x60000u) << "the defaults before start-up";
    EXPECT_EQ(app.m_HistoryProps.GetFlags(), 0x1001u);
    app.InitInstance();
    EXPECT_EQ(app.mainRuns, 1);
    EXPECT_EQ(app.m_EventInInfo.GetFlags(), 0x40080u);
    EXPECT_EQ(app.m_HistoryProps.GetFlags(), 0u);
    EXPECT_EQ(app.m_HistoryProps.GetDaysToKeep(12), 9u);
    app.ExitInstance();
}

TEST(Startup, AttachmentsAreSealedWithSigilon) {
    PreparedAccount account;
    SFileCrypt::SetCipher(NULL);
    TestApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(1, app.mainRuns);
    EXPECT_EQ(&SFileSeal::Seal, SFileCrypt::GetCipher());
    app.ExitInstance();
}

struct FailureCase {
    const char* what;
    BOOL crypto, sockets;
    WORD db;
    int textId;
};

TEST(Startup, EachFailingLibraryShowsItsMessageAndSavesTheFlags) {
    const FailureCase cases[] = {
        {"crypto", FALSE, TRUE, 0, 710},
        {"sockets", TRUE, FALSE, 0, 711},
        {"database", TRUE, TRUE, 7, 712},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        PreparedAccount account;
        WriteKey(NULL, PreparedAccount::FlagsName().c_str(), 0x01, REGROOT_PRODUCT_CU);
        TestApp app;
        app.cryptoOk = c.crypto;
        app.socketsOk = c.sockets;
        app.dbResult = c.db;
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.mainRuns, 0);
        ASSERT_EQ(app.messages.size(), 1u);
        EXPECT_EQ(app.messages[0].find(Text(c.textId)), 0u) << app.messages[0];
        ExpectErrorBoxes(app);
        if (c.textId == 710) {
            EXPECT_NE(app.messages[0].find(" ("), std::string::npos);
        }
        if (c.textId == 712) {
            EXPECT_NE(app.messages[0].find(".\n" + std::string((LPCSTR)SDB::GetErrorString(7))), std::string::npos);
        }
        // The flags were written back with this start's bit.
        EXPECT_EQ(PreparedAccount::Flags() & APPFLAG_STARTED, (DWORD)APPFLAG_STARTED);
        app.ExitInstance();
    }
}

TEST(Startup, DatabaseResult5IsNoFailure) {
    PreparedAccount account;
    TestApp app;
    app.dbResult = 5;
    app.InitInstance();
    EXPECT_TRUE(app.messages.empty());
    EXPECT_EQ(app.mainRuns, 1);
    app.ExitInstance();
}

TEST(Startup, MissingServerKeyStops) {
    PreparedAccount account(true, false);
    TestApp app;
    app.InitInstance();
    ASSERT_EQ(app.messages.size(), 1u);
    EXPECT_EQ(app.messages[0], Text(10195));
    ExpectErrorBoxes(app);
    EXPECT_EQ(app.mainRuns, 0);
    app.ExitInstance();
}

TEST(Startup, NoPersonalKeyRunsTheRegistration) {
    PreparedAccount account(false);
    {
        TestApp app;
        app.InitInstance();
        EXPECT_EQ(app.registrationRuns, 1);
        EXPECT_EQ(app.mainRuns, 0);
        app.ExitInstance();
    }
    // A registration that ends with OK marks the account and goes on
    // (one application object at a time: each holds the single-instance guard).
    TestApp done;
    done.registration = IDOK;
    WriteKey(NULL, PreparedAccount::FlagsName().c_str(), 0, REGROOT_PRODUCT_CU);
    done.InitInstance();
    EXPECT_EQ(done.registrationRuns, 1);
    EXPECT_EQ(done.mainRuns, 1);
    EXPECT_EQ(PreparedAccount::Flags() & APPFLAG_ACCOUNT, (DWORD)APPFLAG_ACCOUNT);
    done.ExitInstance();
}

TEST(Startup, DamagedPersonalKeyCountsAsNone) {
    PreparedAccount account;
    BYTE junk[64] = {9, 9, 9};
    WriteKey(NULL, "PersonalKey", (void*)junk, sizeof(junk), REGROOT_PRODUCT_CU);
    TestApp app;
    app.InitInstance();
    EXPECT_EQ(app.registrationRuns, 1);
    EXPECT_EQ(app.mainRuns, 0);
    EXPECT_EQ(app.PersonalKey(), 0u);
    app.ExitInstance();
}

TEST(Startup, APersonalKeyWithoutItsPrivateHalfCountsAsNone) {
    PreparedAccount account;
    // Only the public half stored under the personal key's name.
    SCrypto crypto(GetRegFullPath(1), HKEY_CURRENT_USER);
    DWORD pair = 0;
    ASSERT_TRUE(SCrypto::GenXKey(&pair));
    ASSERT_TRUE(crypto.StorePKey(pair, "PersonalKey"));
    SCrypto::DestroyKey(pair);
    ASSERT_TRUE(crypto.FindPersonalKey());
    TestApp app;
    app.InitInstance();
    EXPECT_EQ(app.registrationRuns, 1) << "start-up goes to the registration, as for no key";
    EXPECT_EQ(app.mainRuns, 0);
    EXPECT_EQ(app.PersonalKey(), 0u);
    EXPECT_TRUE(app.messages.empty());
    app.ExitInstance();
}

// The stored global sounds, value by value: which of the events have one.
std::vector<std::string> StoredSounds() {
    std::vector<std::string> out;
    for (int i = 0; i < SOUND_EVENT_COUNT; ++i) {
        char file[MAX_PATH] = {0};
        std::string name = "Event" + std::to_string(i);
        if (ReadKey("Sounds", name.c_str(), file, sizeof(file), REGROOT_PRODUCT_CU))
            out.push_back(file);
    }
    return out;
}

TEST(Startup, TheFirstStartWithTheMachinesServerStoresTheDefaultSounds) {
    RegistrySnapshot snap({"ServerIP", "ServerKey", "ServerPort"}, {"CryptFile", "Window", "Sounds"});
    SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Orvane\\Vantry\\Sounds");
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Vantry\\Servers");
    {
        // No server entry on the machine: nothing copied, no sounds.
        TestApp app;
        app.InitRegistry();
        EXPECT_TRUE(StoredSounds().empty());
    }
    HKEY k = Path2Key("Servers\\Local", REGROOT_PRODUCT_LM);
    ASSERT_NE(k, (HKEY)NULL);
    RegSetValueExA(k, "ServerIP", 0, REG_SZ, (const BYTE*)"127.0.0.1", 10);
    RegCloseKey(k);
    {
        TestApp app;
        app.InitRegistry();
    }
    VTXSoundEventList defaults;
    defaults.InitDefault();
    std::vector<std::string> stored = StoredSounds();
    ASSERT_EQ(stored.size(), (size_t)defaults.GetCount());
    for (int i = 0; i < defaults.GetCount(); ++i)
        EXPECT_EQ(stored[size_t(i)], (LPCSTR)defaults.GetEventSound(i)->m_strFileName) << i;
    // A later start leaves the user's choice alone.
    WriteKey("Sounds", ("Event" + std::to_string(SOUND_MESSAGE)).c_str(), "", REGROOT_PRODUCT_CU);
    {
        TestApp app;
        app.InitRegistry();
    }
    EXPECT_EQ(StoredSounds()[SOUND_MESSAGE], "");
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Vantry\\Servers");
}

TEST(Startup, LegacyInitIsFoldedAndWrittenBack) {
    PreparedAccount account;
    DeleteKey(NULL, PreparedAccount::FlagsName().c_str(), REGROOT_PRODUCT_CU);
    WriteKey(NULL, "Init", 1, REGROOT_PRODUCT_CU);
    TestApp app;
    app.InitInstance();
    EXPECT_EQ(app.mainRuns, 1);
    int init = 0;
    EXPECT_EQ(ReadKey(NULL, "Init", init, REGROOT_PRODUCT_CU), 0);
    EXPECT_EQ(PreparedAccount::Flags() & APPFLAG_ACCOUNT, (DWORD)APPFLAG_ACCOUNT);
    app.ExitInstance();
}

std::string Slurp(const CString& path) {
    std::ifstream in((LPCSTR)path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Startup, LogOnlyWhenItsFileExists) {
    PreparedAccount account;
    CString log;
    GetVTXPath(log, VTX_PATH_LOG, 0, 0);
    ASSERT_FALSE(log.IsEmpty());
    DeleteFileA(log);
    {
        TestApp app;
        app.InitInstance();
        EXPECT_EQ(app.m_pLogFile, nullptr);
        app.ExitInstance();
    }
    EXPECT_EQ(GetFileAttributesA(log), INVALID_FILE_ATTRIBUTES);

    { std::ofstream((LPCSTR)log) << "old contents"; }
    {
        TestApp app;
        app.socketsOk = FALSE;
        app.InitInstance();
        app.ExitInstance();
    }
    std::string text = Slurp(log);
    EXPECT_EQ(text.find("old contents"), std::string::npos);
    EXPECT_NE(text.find(" ver. "), std::string::npos);
    EXPECT_NE(text.find("\n started "), std::string::npos);
    EXPECT_NE(text.find(" OS = "), std::string::npos);
    EXPECT_NE(text.find("\n CVantryClientApp::InitInstance() - InitRegistry()"), std::string::npos);
    EXPECT_NE(text.find("\n CVantryClientApp::InitInstance() - StartSock()"), std::string::npos);
    EXPECT_EQ(text.find("SDB::Init()"), std::string::npos);  // it stopped before
    EXPECT_NE(text.find(Text(711)), std::string::npos);
    DeleteFileA(log);
}

TEST(Startup, AnExceptionThroughStartUpStillSavesTheFlags) {
    PreparedAccount account;
    WriteKey(NULL, PreparedAccount::FlagsName().c_str(), 0x01, REGROOT_PRODUCT_CU);
    ThrowingApp app;
    EXPECT_THROW(app.InitInstance(), std::runtime_error);
    EXPECT_EQ(app.mainRuns, 0);
    EXPECT_EQ(PreparedAccount::Flags() & APPFLAG_STARTED, (DWORD)APPFLAG_STARTED);
    app.ExitInstance();
}

// ---- the program's entry point

std::string SiblingPath(const char* name) {
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string p = path;
    return p.substr(0, p.find_last_of('\\') + 1) + name;
}

struct MessageBoxFind {
    DWORD pid;
    HWND box;
    std::string text;
};

BOOL CALLBACK OnChild(HWND wnd, LPARAM lp) {
    char cls[32] = {0}, text[512] = {0};
    GetClassNameA(wnd, cls, sizeof cls);
    GetWindowTextA(wnd, text, sizeof text);
    if (_stricmp(cls, "Static") == 0 && strlen(text) > 0) reinterpret_cast<MessageBoxFind*>(lp)->text += text;
    return TRUE;
}

BOOL CALLBACK OnTopWindow(HWND wnd, LPARAM lp) {
    MessageBoxFind* f = reinterpret_cast<MessageBoxFind*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    char cls[32] = {0};
    GetClassNameA(wnd, cls, sizeof cls);
    if (pid == f->pid && strcmp(cls, "#32770") == 0 && IsWindowVisible(wnd)) {
        f->box = wnd;
        EnumChildWindows(wnd, OnChild, lp);
        return FALSE;
    }
    return TRUE;
}

TEST(Startup, TheEntryPointCatchesWhatStartUpThrowsAndFails) {
    PreparedAccount account;
    WriteKey(NULL, PreparedAccount::FlagsName().c_str(), 0x01, REGROOT_PRODUCT_CU);
    STARTUPINFOA si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    std::string cmd = "\"" + SiblingPath("startup_thrower.exe") + "\"";
    ASSERT_TRUE(CreateProcessA(NULL, &cmd[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi));
    CloseHandle(pi.hThread);
    // The message the user gets; it is answered here as a person would.
    MessageBoxFind f = {pi.dwProcessId, NULL, ""};
    DWORD t0 = GetTickCount();
    while (f.box == NULL && GetTickCount() - t0 < 30000 && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
        Sleep(100);
        EnumWindows(OnTopWindow, (LPARAM)&f);
    }
    ASSERT_NE(f.box, (HWND)NULL) << "no message was shown";
    EXPECT_NE(f.text.find("the database step broke down"), std::string::npos) << f.text;
    PostMessageA(f.box, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 20000));
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(0xFFFFFFFFu, code) << "a failure of its own, not the runtime's abort";
    EXPECT_EQ(PreparedAccount::Flags() & APPFLAG_STARTED, (DWORD)APPFLAG_STARTED) << "the flags were saved";
}

}  // namespace
