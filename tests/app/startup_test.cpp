// The start-up sequence with each library failing, with and without the
// account's keys, the legacy flag and the start-up log.
#include <gtest/gtest.h>
#include "app/vantry_app.h"
#include "app/app_registry.h"
#include "account_fixture.h"

#include <quarry_paths.h>

#include <fstream>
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
    std::vector<std::string> messages;

    BOOL StartCrypto() override { return cryptoOk && CVantryClientApp::StartCrypto(); }
    BOOL StartSockets() override { return socketsOk && CVantryClientApp::StartSockets(); }
    WORD StartDatabase(FILE* log) override { return dbResult ? dbResult : CVantryClientApp::StartDatabase(log); }
    int ShowStartupMessage(LPCSTR text, UINT) override {
        messages.push_back(text);
        return IDOK;
    }
    INT_PTR RunRegistration() override {
        ++registrationRuns;
        return registration;
    }
    INT_PTR RunMainDialog() override {
        ++mainRuns;
        return IDOK;
    }
};

std::string Text(int id) { return (LPCSTR)GetStrByID(id, NULL); }

TEST(Startup, WithAnAccountTheMainDialogRuns) {
    PreparedAccount account;
    TestApp app;
    EXPECT_FALSE(app.InitInstance());  // the process ends when the main dialog closes
    EXPECT_EQ(app.mainRuns, 1);
    EXPECT_EQ(app.registrationRuns, 0);
    EXPECT_TRUE(app.messages.empty());
    EXPECT_NE(app.m_hServerKey, 0u);
    EXPECT_NE(app.m_hPersonalKey, 0u);
    EXPECT_EQ(app.m_ServerUid, 1u);
    EXPECT_NE(app.m_OwnVersion, 0u);
    EXPECT_EQ(app.m_ConnSettings.GetPort(), 7001u);
    DWORD flags = PreparedAccount::Flags();
    EXPECT_EQ(flags & (APPFLAG_ACCOUNT | APPFLAG_STARTED | APPFLAG_ACCOUNT_SAVED),
              (DWORD)(APPFLAG_ACCOUNT | APPFLAG_STARTED | APPFLAG_ACCOUNT_SAVED));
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
        if (c.textId == 710) EXPECT_NE(app.messages[0].find(" ("), std::string::npos);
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
    EXPECT_EQ(app.m_hPersonalKey, 0u);
    app.ExitInstance();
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

}  // namespace
