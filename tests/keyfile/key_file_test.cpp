// The key file on disk: the running account's key, server, proxy, mail
// accounts and contacts come back from the file as they went in; the
// password prompt decides; a wrong password or a changed byte takes
// nothing; a failed export leaves the old file and no temporary one; the
// older formats are read with the local database's check value.
#include <gtest/gtest.h>

#include <quarry_paths.h>
#include <quarry_sdb.h>
#include <quarry_sounds.h>
#include <quarry_stores.h>
#include <sigilon.h>
#include <tessel.h>

#include <string>
#include <vector>

#include "keyfile/key_file.h"
#include "quarry_fixture.h"

namespace {

const char kPassword[] = "Пароль-1";
int g_PromptCalls = 0;
CString g_PromptAnswer;
int g_PromptResult = IDOK;
int g_LastMode = -1;

// Stands in for the password dialog. It fills in the password even when the result is IDCANCEL, so
// the code under test has to go by the result and not by the text.
int Prompt(int mode, CString* password) {
    ++g_PromptCalls;
    g_LastMode = mode;
    *password = g_PromptAnswer;
    return g_PromptResult;
}

class KeyFileTest : public QuarryTest {
protected:
    // The base set-up comes first, because the key folder is made below m_place.root. The prompt's
    // globals are reset for each test, since tests change them and they outlive the fixture.
    void SetUp() override {
        QuarryTest::SetUp();
        SKeyFile::SetPasswordPrompt(Prompt);
        SKeyFile::SetExportCost(10);
        g_PromptCalls = 0;
        g_PromptAnswer = kPassword;
        g_PromptResult = IDOK;
        ASSERT_TRUE(SCrypto::GenXKey(&m_Key));
        folder = m_place.root + "\\keyfiles";
        CreateDirectoryA(folder.c_str(), NULL);
        path = folder + "\\40001.vkf";
        source.uid = 40001;
        source.hPersonalKey = m_Key;
        source.settings.m_ServerAddress = "chat.example.net";
        source.settings.m_ServerPort = 7011;
        source.settings.m_bUseProxy = TRUE;
        source.settings.m_ProxyType = PROXY_HTTP;
        source.settings.m_HttpAddress = "proxy.example.net";
        source.settings.m_HttpPort = 3128;
        // Filled in although the proxy type is HTTP, so that the round trip can show that the
        // address of the proxy type not chosen does not come back.
        source.settings.m_Socks5Address = "socks.example.net";
        source.settings.m_ProxyUser = "puser";
        source.settings.m_ProxyPassword = "psecret";
        source.mail.m_CheckFlags = 1;
        source.mail.m_Period = 300000;
        SKeyFileMailAccount a;
        a.m_Description = "home";
        a.m_Login = "mlogin";
        a.m_Server = "pop.example.net";
        a.m_Password = "msecret";
        source.mail.m_Accounts.push_back(a);
    }
    // The fixture owns the key handle; source only holds its number. The key is destroyed before
    // the base class takes down its own set-up.
    void TearDown() override {
        SKeyFile::SetPasswordPrompt(NULL);
        SCrypto::DestroyKey(m_Key);
        QuarryTest::TearDown();
    }
    // Puts the contact into the local database, not into source: an export collects the contacts
    // from there. A failed ASSERT leaves only this helper, not the calling test. Without a sound
    // the contact gets no sound settings.
    void AddContact(DWORD uid, LPCSTR stored, LPCSTR group, const char* sound = NULL) {
        ContactListItem item;
        item.m_dwUID = uid;
        item.m_strNick = stored;
        item.m_strGroup = group;
        item.m_dwProps = 1;
        item.m_dwPropsMarker = PROPS_MARKER_SET;
        UserInfo info(uid);
        info.m_strNick = stored;
        ASSERT_EQ(0, SDBContactList().AddToContactList(item, info));
        if (sound) {
            SUserSoundEventList list;
            list.SetFileNameAt(SOUND_MESSAGE, sound);
            SDBUserSoundSettings().AddUserSoundSettings(uid, list);
        }
    }
    std::vector<std::string> FolderFiles() { return qtest::ListFolder(folder); }

    DWORD m_Key = 0;
    std::string folder, path;
    SKeyFileSource source;
};

// Gives the key's exported bytes, sized by GetXLength. Tests compare these, because the same key
// read from a file is not the same handle.
std::vector<BYTE> Blob(const CryptoKey& k) {
    std::vector<BYTE> b(k.GetXLength());
    k.GetXBlob(b.data(), (DWORD)b.size());
    return b;
}

TEST_F(KeyFileTest, ExportedAccountComesBackWhole) {
    // The two contacts cover both name forms: "anna*|Annie" comes back with the display name
    // "Annie", while "boris", with no separator, is its own display name. Only the first one has a
    // sound.
    AddContact(40002, "anna*|Annie", "Friends", "ring.wav");
    AddContact(40003, "boris", "Work");
    ASSERT_EQ(1, SKeyFile::Export(path.c_str(), source));
    EXPECT_EQ(KEY_PASSWORD_EXPORT, g_LastMode);
    DWORD flags = 0;
    // The format and the flags can be had from the file without a password. The same flags, 27,
    // must later come out of the full import.
    EXPECT_EQ(5, SKeyFile::CheckHeader(path.c_str(), &flags));
    EXPECT_EQ(27u, flags);

    SKeyFile k;
    ASSERT_EQ(1, SKeyFile::Import(path.c_str(), k));
    EXPECT_EQ(KEY_PASSWORD_IMPORT, g_LastMode);
    EXPECT_EQ(27u, k.m_Flags);
    EXPECT_EQ(40001u, k.m_Uid);
    ASSERT_TRUE(k.m_Key.HasPrivate());
    CryptoKey original(40001, m_Key);
    EXPECT_EQ(Blob(original), Blob(k.m_Key));
    EXPECT_EQ(CString("chat.example.net"), k.m_Settings.m_ServerAddress);
    EXPECT_EQ(7011u, k.m_Settings.m_ServerPort);
    EXPECT_TRUE(k.m_Settings.m_bUseProxy);
    EXPECT_EQ((DWORD)PROXY_HTTP, k.m_Settings.m_ProxyType);
    EXPECT_EQ(CString("proxy.example.net"), k.m_Settings.m_HttpAddress);
    EXPECT_EQ(3128u, k.m_Settings.m_HttpPort);
    // Only the proxy of the stored type comes back.
    SConnectionSettings defaults;
    EXPECT_EQ(defaults.m_Socks5Address, k.m_Settings.m_Socks5Address);
    EXPECT_EQ(CString("puser"), k.m_Settings.m_ProxyUser);
    EXPECT_EQ(CString("psecret"), k.m_Settings.m_ProxyPassword);
    EXPECT_EQ(1, k.m_MailAccounts.m_CheckFlags);
    EXPECT_EQ(300000u, k.m_MailAccounts.m_Period);
    ASSERT_EQ(1u, k.m_MailAccounts.m_Accounts.size());
    EXPECT_EQ(CString("msecret"), k.m_MailAccounts.m_Accounts[0].m_Password);
    // GetHead and GetTail need a list that is not empty, so a wrong count has to stop the test
    // here.
    ASSERT_EQ(2, k.m_Contacts.GetCount());
    const ContactListItem& a = k.m_Contacts.GetHead();
    EXPECT_EQ(40002u, a.m_dwUID);
    EXPECT_EQ(CString("Friends"), a.m_strGroup);
    EXPECT_EQ(CString("Annie"), a.m_strDisplayName);
    ASSERT_TRUE(a.m_pSounds != NULL);
    EXPECT_EQ(CString("ring.wav"), a.m_pSounds->GetEventSound(SOUND_MESSAGE)->m_strFileName);
    const ContactListItem& b = k.m_Contacts.GetTail();
    EXPECT_EQ(CString("Work"), b.m_strGroup);
    EXPECT_EQ(CString("boris"), b.m_strDisplayName);
    // Nothing secret in the clear on disk.
    std::string bytes = qtest::ReadFileBytes(path);
    std::vector<BYTE> blob = Blob(original);
    // Sixteen bytes from inside the exported key are enough to find a plain copy of it in the
    // file. The blob must therefore be at least 18 bytes long.
    EXPECT_EQ(std::string::npos, bytes.find(std::string((const char*)blob.data() + 2, 16)));
    for (const char* t : {kPassword, "psecret", "msecret", "chat.example.net", "Annie"})
        EXPECT_EQ(std::string::npos, bytes.find(t)) << t;
    // And nothing left beside it.
    EXPECT_EQ(std::vector<std::string>{"40001.vkf"}, FolderFiles());
}

TEST_F(KeyFileTest, ThePromptDecides) {
    struct Row {
        const char* name;
        int exportResult;    // the prompt's answer when writing
        const char* exportPassword;
        int expectExport;
    };
    // A cancelled prompt gives 2 even though a usable password came with it; an empty password
    // that was confirmed with OK is a failure, 0. In both cases not even an empty file may appear
    // in the folder.
    const Row rows[] = {
        {"cancelled", IDCANCEL, kPassword, 2},
        {"empty password", IDOK, "", 0},
    };
    for (const Row& r : rows) {
        g_PromptResult = r.exportResult;
        g_PromptAnswer = r.exportPassword;
        EXPECT_EQ(r.expectExport, SKeyFile::Export(path.c_str(), source)) << r.name;
        EXPECT_TRUE(FolderFiles().empty()) << r.name;
    }
    g_PromptResult = IDOK;
    g_PromptAnswer = kPassword;
    ASSERT_EQ(1, SKeyFile::Export(path.c_str(), source));
    SKeyFile k;
    g_PromptResult = IDCANCEL;
    EXPECT_EQ(2, SKeyFile::Import(path.c_str(), k));
    g_PromptResult = IDOK;
    // Differs from kPassword only in the case of its first letter. After the refusal the object
    // must still have no UID, no key and no mail accounts.
    g_PromptAnswer = "пароль-1";
    EXPECT_EQ(0, SKeyFile::Import(path.c_str(), k));
    EXPECT_EQ(0u, k.m_Uid);
    EXPECT_EQ(0u, k.m_Key.GetHandle());
    EXPECT_EQ(0u, k.m_MailAccounts.m_Accounts.size());
    // No prompt at all counts as cancelled.
    SKeyFile::SetPasswordPrompt(NULL);
    EXPECT_EQ(2, SKeyFile::Export((folder + "\\other.vkf").c_str(), source));
    EXPECT_EQ(2, SKeyFile::Import(path.c_str(), k));
}

TEST_F(KeyFileTest, AChangedByteTakesNothing) {
    ASSERT_EQ(1, SKeyFile::ExportWithPassword(path.c_str(), source, kPassword));
    std::string good = qtest::ReadFileBytes(path);
    // A byte of the header, of the check block, of each section.
    for (size_t at : {size_t(15), size_t(30), size_t(100), good.size() / 2, good.size() - 1}) {
        // Each round starts again from the good bytes, so exactly one byte is wrong. The XOR flips
        // a single bit, which changes the byte whatever its value was.
        std::string bad = good;
        bad[at] ^= 0x20;
        qtest::WriteFileBytes(path, bad);
        SKeyFile k;
        EXPECT_EQ(0, SKeyFile::ImportWithPassword(path.c_str(), kPassword, k)) << at;
        EXPECT_EQ(0u, k.m_Key.GetHandle()) << at;
        EXPECT_EQ(0u, k.m_Uid) << at;
    }
    // Besides changed bytes, a file cut short by 20 bytes must be refused as well.
    qtest::WriteFileBytes(path, good.substr(0, good.size() - 20));
    SKeyFile k;
    EXPECT_EQ(0, SKeyFile::ImportWithPassword(path.c_str(), kPassword, k));
}

TEST_F(KeyFileTest, AFailedExportKeepsTheOldFileAndLeavesNoTemporary) {
    ASSERT_EQ(1, SKeyFile::ExportWithPassword(path.c_str(), source, kPassword));
    std::string before = qtest::ReadFileBytes(path);
    // No key, a UID or a server address the reader would refuse: nothing is written.
    struct Row {
        const char* name;
        void (*change)(SKeyFileSource&);
    };
    const Row rows[] = {
        {"no key", [](SKeyFileSource& s) { s.hPersonalKey = 0; }},
        {"UID 0", [](SKeyFileSource& s) { s.uid = 0; }},
        {"server with a path", [](SKeyFileSource& s) { s.settings.m_ServerAddress = "..\\x"; }},
    };
    for (const Row& r : rows) {
        // Each row spoils its own copy, so a refusal can come only from that row's change.
        SKeyFileSource broken = source;
        r.change(broken);
        EXPECT_EQ(0, SKeyFile::ExportWithPassword(path.c_str(), broken, kPassword)) << r.name;
        EXPECT_EQ(before, qtest::ReadFileBytes(path)) << r.name;
    }
    // A file that is open elsewhere cannot be replaced.
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_EQ(0, SKeyFile::ExportWithPassword(path.c_str(), source, kPassword));
    // Has to come before the comparison: with share mode 0 the test itself could not open the file
    // to read it.
    CloseHandle(held);
    EXPECT_EQ(before, qtest::ReadFileBytes(path));
    EXPECT_EQ(std::vector<std::string>{"40001.vkf"}, FolderFiles());
    EXPECT_EQ(0, SKeyFile::ExportWithPassword((folder + "\\no such folder\\x.vkf").c_str(), source, kPassword));
}

// A file of the older formats as earlier builds wrote it: no sections, the
// personal data to the end, the older check value for 2 to 4.
std::string OldFile(int build, const std::string& check, DWORD uid, const std::vector<BYTE>& blob) {
    std::string f = "VantrysVKF";
    auto put32 = [&f](DWORD v) {
        // Lowest byte first: 1005 is 0x3ED and is written as ED 03 00 00.
        for (int i = 0; i < 4; ++i) f += char(v >> (8 * i));
    };
    // Build 0 stands for the oldest format, which has neither the "Ver" mark nor a number; the
    // check value or the UID follows the signature directly.
    if (build) {
        f += "Ver";
        put32(build);
    }
    f += check;
    put32(uid);
    put32((DWORD)blob.size());
    f.append((const char*)blob.data(), blob.size());
    put32(9);
    f += "127.0.0.1";
    f += '\0';
    put32(7001);
    return f;
}

TEST_F(KeyFileTest, OlderFormatsAreReadWithTheirCheckValue) {
    CryptoKey key(40005, m_Key);
    std::vector<BYTE> blob = Blob(key);
    CString encoded = "old-pass";
    // The check value is the password encoded with a key made from that same password. The typed
    // password can thus be tested without being stored in plain form.
    ASSERT_EQ(0, SDB::Encode(encoded, GenKey("old-pass")));
    // Built with its length, because the encoded bytes may include a zero that would cut the
    // string short.
    std::string check((LPCSTR)encoded, encoded.GetLength());
    struct Row {
        const char* name;
        int build;
        bool password;
    };
    // The builds 1003, 1005, 1008 and 1010 stand for formats 1 to 4. Formats 0 and 1 have no check
    // value, so importing them must not ask for a password at all.
    const Row rows[] = {{"format 0", 0, false}, {"format 1", 1003, false}, {"format 2", 1005, true},
                        {"format 3", 1008, true}, {"format 4", 1010, true}};
    for (const Row& r : rows) {
        qtest::WriteFileBytes(path, OldFile(r.build, r.password ? check : "", 40005, blob));
        // The count is per row, since the import with the wrong password further down raises it
        // again.
        g_PromptCalls = 0;
        g_PromptAnswer = "old-pass";
        SKeyFile k;
        ASSERT_EQ(1, SKeyFile::Import(path.c_str(), k)) << r.name;
        EXPECT_EQ(r.password ? 1 : 0, g_PromptCalls) << r.name;
        EXPECT_EQ(1u, k.m_Flags) << r.name;
        EXPECT_EQ(40005u, k.m_Uid) << r.name;
        EXPECT_EQ(blob, Blob(k.m_Key)) << r.name;
        EXPECT_EQ(CString("127.0.0.1"), k.m_Settings.m_ServerAddress) << r.name;
        if (r.password) {
            g_PromptAnswer = "old-pasS";
            SKeyFile wrong;
            EXPECT_EQ(0, SKeyFile::Import(path.c_str(), wrong)) << r.name;
            EXPECT_EQ(0u, wrong.m_Key.GetHandle()) << r.name;
        }
    }
    // Build 1000: not readable.
    qtest::WriteFileBytes(path, OldFile(1000, "", 40005, blob));
    SKeyFile k;
    // The flags pointer may be NULL when only the format is wanted.
    EXPECT_EQ(-1, SKeyFile::CheckHeader(path.c_str(), NULL));
    EXPECT_EQ(0, SKeyFile::Import(path.c_str(), k));
}

TEST_F(KeyFileTest, CheckHeaderOfMissingAndForeignFiles) {
    // 77 is a marker: a file that is missing or not recognised must leave the caller's flags as
    // they were.
    DWORD flags = 77;
    EXPECT_EQ(-1, SKeyFile::CheckHeader((folder + "\\missing.vkf").c_str(), &flags));
    // Begins like a ZIP archive, a file that exists but lacks the signature.
    qtest::WriteFileBytes(path, "PK\x03\x04 not a key file at all");
    EXPECT_EQ(-1, SKeyFile::CheckHeader(path.c_str(), &flags));
    EXPECT_EQ(77u, flags);
    // The signature is followed by something other than "Ver", which is read as format 0. These 13
    // bytes are enough for the answer, so CheckHeader does not look at whether the rest of the
    // file is there.
    qtest::WriteFileBytes(path, "VantrysVKFold");
    EXPECT_EQ(0, SKeyFile::CheckHeader(path.c_str(), &flags));
    EXPECT_EQ(1u, flags);
}

TEST(KeyFileRules, TheProgramsOwnFilesAreFormat5) {
    EXPECT_GE(SKeyFile::OwnBuild(), 1011u);
    EXPECT_EQ(5, SKeyFile::FormatFromBuild((int)SKeyFile::OwnBuild()));
    // The four parts of the version give the digits of the build number, and a text without
    // numbers gives 0.
    EXPECT_EQ(1011, GetBuildNumber("1.0.1.1"));
    EXPECT_EQ(0, GetBuildNumber("beta"));
}

TEST(KeyFileRules, SafeServerAddressIsTheDatabasesServerNameRule) {
    for (const char* a : {"127.0.0.1", "chat.example.net", "a-b", "..", "a..b", ".a", "a.", "-a", "a\\b", "a/b",
                          "c:", "a b", "", "x:7001", "\xD0\xB0"})
        EXPECT_EQ(IsValidServerName(a) != FALSE, keyfile::IsSafeServerAddress(a)) << a;
}

}  // namespace
