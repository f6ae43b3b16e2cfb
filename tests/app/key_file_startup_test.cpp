// The key file in the program: start-up without a stored personal key takes
// the key of a chosen key file (a wrong password says so and goes on to the
// registration), and the export command writes the running account's key
// into a file that the import gives back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account_fixture.h"
#include "app/vantry_app.h"
#include "keyfile/key_file.h"
#include "mail/mail_accounts.h"

namespace {

CString g_Password;
int g_PromptResult = IDOK;

int Prompt(int, CString* password) {
    *password = g_Password;
    return g_PromptResult;
}

class KeyFileApp : public CVantryClientApp {
public:
    CString chosen;            // empty: nothing chosen
    CString exportPath;        // empty: the save dialog is cancelled
    int registrationRuns = 0, mainRuns = 0;
    std::vector<std::string> messages;
    std::vector<UINT> types;

    BOOL ChooseKeyFile(CString* path) override {
        *path = chosen;
        return !chosen.IsEmpty();
    }
    BOOL ChooseExportPath(CString* path) override {
        *path = exportPath;
        return !exportPath.IsEmpty();
    }
    int ShowStartupMessage(LPCSTR text, LPCSTR, UINT type) override {
        messages.push_back(text);
        types.push_back(type);
        return IDOK;
    }
    int ShowMessageBox(LPCSTR text, LPCSTR, UINT type, HWND) override { return ShowStartupMessage(text, NULL, type); }
    INT_PTR RunRegistration() override {
        ++registrationRuns;
        return IDCANCEL;
    }
    INT_PTR RunMainDialog() override {
        ++mainRuns;
        return IDOK;
    }
};

std::string Text(int id) { return (LPCSTR)GetStrByID(id, NULL); }

std::vector<BYTE> PublicOf(DWORD handle) {
    CryptoKey k(0, handle);
    std::vector<BYTE> b(k.GetPLength());
    k.GetPBlob(b.data(), (DWORD)b.size());
    return b;
}

class KeyFileStartup : public ::testing::Test {
protected:
    void SetUp() override {
        SCrypto::InitSCrypto(NULL);
        SKeyFile::SetPasswordPrompt(Prompt);
        SKeyFile::SetExportCost(10);
        g_Password = "start-up";
        g_PromptResult = IDOK;
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder = std::string(temp) + "vkf-startup-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder.c_str(), NULL);
        path = folder + "\\40001.vkf";
        ASSERT_TRUE(SCrypto::GenXKey(&key));
        SKeyFileSource source;
        source.uid = PreparedAccount::kUid;
        source.hPersonalKey = key;
        source.settings.m_ServerAddress = "127.0.0.1";
        source.withContacts = FALSE;
        ASSERT_EQ(1, SKeyFile::ExportWithPassword(path.c_str(), source, "start-up"));
    }
    void TearDown() override {
        SKeyFile::SetPasswordPrompt(NULL);
        SCrypto::DestroyKey(key);
        DeleteFileA(path.c_str());
        DeleteFileA((folder + "\\saved.vkf").c_str());
        RemoveDirectoryA(folder.c_str());
    }
    std::string folder, path;
    DWORD key = 0;
};

TEST_F(KeyFileStartup, WithoutAStoredKeyTheChosenFileGivesIt) {
    PreparedAccount account(false);
    KeyFileApp app;
    app.chosen = path.c_str();
    app.InitInstance();
    EXPECT_EQ(0, app.registrationRuns);
    EXPECT_EQ(1, app.mainRuns);
    EXPECT_TRUE(app.messages.empty());
    ASSERT_NE(0u, app.PersonalKey());
    EXPECT_EQ(PublicOf(key), PublicOf(app.PersonalKey()));
    app.ExitInstance();
}

TEST_F(KeyFileStartup, AFileThatCannotBeTakenGoesOnToTheRegistration) {
    struct Row {
        const char* name;
        bool choose;
        const char* password;
        int prompt;
        bool message;   // string 701 shown
    };
    const Row rows[] = {
        {"nothing chosen", false, "start-up", IDOK, false},
        {"wrong password", true, "start-uP", IDOK, true},
        {"password prompt closed", true, "start-up", IDCANCEL, false},
    };
    for (const Row& r : rows) {
        PreparedAccount account(false);
        KeyFileApp app;
        if (r.choose) app.chosen = path.c_str();
        g_Password = r.password;
        g_PromptResult = r.prompt;
        app.InitInstance();
        EXPECT_EQ(1, app.registrationRuns) << r.name;
        EXPECT_EQ(0, app.mainRuns) << r.name;
        EXPECT_EQ(0u, app.PersonalKey()) << r.name;
        ASSERT_EQ(r.message ? 1u : 0u, app.messages.size()) << r.name;
        if (r.message) {
            EXPECT_EQ(Text(IDS_KEYFILE_IMPORT_FAILED), app.messages[0]);
            EXPECT_EQ((UINT)MB_ICONERROR, app.types[0] & MB_ICONMASK);
        }
        app.ExitInstance();
    }
}

TEST_F(KeyFileStartup, ExportThenImportGivesTheRunningKey) {
    PreparedAccount account(true);
    KeyFileApp app;
    // The export names the database's active user.
    ASSERT_EQ(0, app.StartDatabase(NULL));
    ASSERT_EQ((DWORD)PreparedAccount::kUid, SDB::GetActiveUser());
    app.InitAccount();
    app.SetPersonalKey(key);
    // A name without extension gets ".vkf".
    app.exportPath = (folder + "\\saved").c_str();
    EXPECT_EQ(1, app.ExportKeyFile(NULL));
    ASSERT_EQ(1u, app.messages.size());
    EXPECT_EQ(Text(IDS_KEYFILE_EXPORTED), app.messages[0]);
    EXPECT_EQ((UINT)MB_ICONINFORMATION, app.types[0] & MB_ICONMASK);
    CryptoKey got;
    EXPECT_EQ(1, app.ImportKeyFile((folder + "\\saved.vkf").c_str(), &got));
    ASSERT_NE(0u, got.GetHandle());
    EXPECT_TRUE(got.HasPrivate());
    EXPECT_EQ(PublicOf(key), PublicOf(got.GetHandle()));
    // A wrong password gives the caller's key back untouched.
    g_Password = "other";
    DWORD before = got.GetHandle();
    EXPECT_EQ(0, app.ImportKeyFile((folder + "\\saved.vkf").c_str(), &got));
    EXPECT_EQ(before, got.GetHandle());
    // Cancelled save dialog, and a folder that is not there.
    app.messages.clear();
    app.types.clear();
    app.exportPath.Empty();
    EXPECT_EQ(2, app.ExportKeyFile(NULL));
    EXPECT_TRUE(app.messages.empty());
    app.exportPath = (folder + "\\missing\\x.vkf").c_str();
    EXPECT_EQ(0, app.ExportKeyFile(NULL));
    ASSERT_EQ(1u, app.messages.size());
    EXPECT_EQ(Text(IDS_KEYFILE_EXPORT_FAILED), app.messages[0]);
    EXPECT_EQ((UINT)MB_ICONEXCLAMATION, app.types[0] & MB_ICONMASK);
    app.TakePersonalKey();   // the fixture's
    SDB::Down();
}

}  // namespace

TEST_F(KeyFileStartup, ExportCarriesTheStoredMailAccounts) {
    PreparedAccount account(true);
    KeyFileApp app;
    ASSERT_EQ(0, app.StartDatabase(NULL));
    app.InitAccount();
    app.SetPersonalKey(key);
    SMailAccountList::DeleteAll();
    SMailAccountList list;
    SMailAccount a;
    a.m_strDescription = "work";
    a.m_strLogin = "alice";
    a.m_strServer = "mail.example";
    a.m_strPassword = "p4ss;word";
    a.m_Port = 110;
    list.m_List.AddTail(a);
    ASSERT_TRUE(list.Save());
    app.exportPath = (folder + "\\saved.vkf").c_str();
    EXPECT_EQ(1, app.ExportKeyFile(NULL));
    SKeyFile got;
    ASSERT_EQ(1, SKeyFile::ImportWithPassword((folder + "\\saved.vkf").c_str(), g_Password, got));
    ASSERT_EQ(1u, got.m_MailAccounts.m_Accounts.size());
    const SKeyFileMailAccount& m = got.m_MailAccounts.m_Accounts[0];
    EXPECT_STREQ("work", m.m_Description);
    EXPECT_STREQ("alice", m.m_Login);
    EXPECT_STREQ("mail.example", m.m_Server);
    EXPECT_STREQ("p4ss;word", m.m_Password);
    SMailAccountList::DeleteAll();
    app.TakePersonalKey();   // the fixture's
    SDB::Down();
}
