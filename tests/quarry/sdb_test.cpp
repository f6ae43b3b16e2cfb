// Start-up, registration, error texts and the text transforms.
#include <stdlib.h>

#include "quarry_fixture.h"

using qtest::HostileTexts;

TEST_F(QuarryFreshTest, InitWithoutAccountOpensNothingAndStoresSayNotOpen) {
    EXPECT_EQ(QR_NO_ACCOUNT, SDB::Init(NULL));
    EXPECT_EQ(0u, SDB::GetActiveUser());
    CStringArray groups;
    SDBContactList cl;
    EXPECT_EQ(QR_NOT_OPEN, cl.GetGroups(groups));
    HistoryItem item;
    item.m_dwUID = 10002;
    item.m_wKind = 12;
    SDBHistory h;
    EXPECT_EQ(QR_NOT_OPEN, h.Add(item));
    CString path;
    EXPECT_EQ(QR_NOT_OPEN, GetVTXPath(path, VTX_PATH_HISTORY));
    // A fresh install has no own record yet, and that is no error.
    UserInfo self;
    SDBSelfInfo si;
    EXPECT_EQ(QR_OK, si.GetSelfInfo(self));
    EXPECT_TRUE(self.m_strNick.IsEmpty());
}

TEST_F(QuarryFreshTest, RegisterUserMakesTheAccountFolderAndWritesTheRegistry) {
    m_place.SetAccount(0, "srv.example-1.net");
    EXPECT_EQ(QR_NO_ACCOUNT, SDB::Init(NULL));
    SDBSelfInfo si;
    ASSERT_EQ(QR_OK, si.RegisterUser(123456));
    EXPECT_EQ(123456u, SDB::GetActiveUser());
    std::string folder = m_place.root + "\\123456 srv.example-1.net";
    EXPECT_TRUE(qtest::FolderExists(folder));

    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, m_place.registry.c_str(), 0, KEY_READ, &key));
    DWORD uid = 0, size = 4, type = 0;
    RegQueryValueExA(key, "ActiveUser", NULL, &type, reinterpret_cast<BYTE*>(&uid), &size);
    char db[MAX_PATH] = {};
    size = sizeof db;
    RegQueryValueExA(key, "dbPath", NULL, &type, reinterpret_cast<BYTE*>(db), &size);
    RegCloseKey(key);
    EXPECT_EQ(123456u, uid);
    EXPECT_EQ(0, _stricmp(folder.c_str(), db));

    UserInfo me;
    me.m_strNick = "Me";
    ASSERT_EQ(QR_OK, si.UpdateSelfInfo(me));
    // The next start opens the same account with what it held.
    SDB::Down();
    ASSERT_EQ(QR_OK, SDB::Init(NULL));
    UserInfo back;
    ASSERT_EQ(QR_OK, si.GetSelfInfo(back));
    EXPECT_STREQ("Me", back.m_strNick);
    EXPECT_EQ(123456u, back.m_dwUID);
}

TEST_F(QuarryFreshTest, ServerNamesThatLeaveTheRootAreRefused) {
    static const char* const bad[] = {"..\\..\\x", "a\\b", "c:", "x/y", "host ", "-a", "a..b", "\xCF\xF0"};
    for (const char* server : bad) {
        SCOPED_TRACE(server);
        m_place.SetAccount(10001, server);
        EXPECT_EQ(QR_BAD_NAME, SDB::Init(NULL));
        EXPECT_EQ(0u, SDB::GetActiveUser());
        SDBSelfInfo si;
        EXPECT_EQ(QR_BAD_NAME, si.RegisterUser(10001));
    }
    // Nothing was made outside the root, or in it.
    EXPECT_TRUE(qtest::ListFolder(m_place.root).empty());
}

TEST_F(QuarryTest, ErrorTextsAndTheMessageBoxGoThroughTheHook) {
    static const WORD codes[] = {QR_NOT_OPEN, QR_NO_DATA, QR_NOT_FOUND, QR_BUSY, QR_NO_FOLDER, 999};
    for (WORD code : codes) {
        CString text = SDB::GetErrorString(code);
        EXPECT_FALSE(text.IsEmpty()) << code;
        qtest::ShownBoxes().clear();
        SDB::DBMessageBox(code);
        ASSERT_EQ(1u, qtest::ShownBoxes().size());
        EXPECT_EQ(std::string(text), qtest::ShownBoxes()[0].text);
        EXPECT_FALSE(qtest::ShownBoxes()[0].caption.empty());
        EXPECT_TRUE(qtest::ShownBoxes()[0].type & MB_ICONERROR);
    }
    // Distinct errors read differently.
    EXPECT_NE(std::string(SDB::GetErrorString(QR_NO_DATA)), std::string(SDB::GetErrorString(QR_NOT_FOUND)));
}

TEST(QuarryCrypt, CryptIsReversibleLengthPreservingAndKeyed) {
    for (const std::string& text : HostileTexts()) {
        std::string data = text + std::string(1, '\0');
        std::string a = data, b = data;
        ASSERT_EQ(1, SDB::Crypt(1, reinterpret_cast<BYTE*>(&a[0]), DWORD(a.size()), "alice"));
        ASSERT_EQ(1, SDB::Crypt(1, reinterpret_cast<BYTE*>(&b[0]), DWORD(b.size()), "bob"));
        EXPECT_EQ(data.size(), a.size());
        if (data.size() > 2) {
            EXPECT_NE(data, a);
            EXPECT_NE(a, b);
        }
        ASSERT_EQ(1, SDB::Crypt(0, reinterpret_cast<BYTE*>(&a[0]), DWORD(a.size()), "alice"));
        EXPECT_EQ(data, a);
    }
    BYTE x = 1;
    EXPECT_EQ(0, SDB::Crypt(2, &x, 1, "k"));
    EXPECT_EQ(0, SDB::Crypt(1, &x, 1, NULL));
}

TEST(QuarryCrypt, EncodeGivesAKeyedCheckValueAndKeepsAnEmptyTextEmpty) {
    CString empty;
    EXPECT_EQ(QR_OK, SDB::Encode(empty, 77));
    EXPECT_TRUE(empty.IsEmpty());
    CString a = "secret", b = "secret", c = "secret", d = "Secret";
    ASSERT_EQ(QR_OK, SDB::Encode(a, 1));
    ASSERT_EQ(QR_OK, SDB::Encode(b, 1));
    ASSERT_EQ(QR_OK, SDB::Encode(c, 2));
    ASSERT_EQ(QR_OK, SDB::Encode(d, 1));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    EXPECT_EQ(-1, a.Find("secret"));
    EXPECT_EQ(int(strlen(a)), a.GetLength());  // a text without inner NULs
}

TEST(QuarryCrypt, SecretsAreProtectedAndTamperingIsRefused) {
    const char secret[] = "card 4111-1111-1111-1111 pass \xCF\xE0\xF0\xEE\xEB\xFC";
    BYTE* sealed = NULL;
    DWORD sealedLen = 0;
    ASSERT_EQ(QR_OK, SDB::ProtectSecret(reinterpret_cast<const BYTE*>(secret), sizeof secret, &sealed, &sealedLen));
    std::string blob(reinterpret_cast<char*>(sealed), sealedLen);
    EXPECT_EQ(std::string::npos, blob.find("4111"));
    EXPECT_TRUE(SDB::IsProtectedSecret(sealed, sealedLen));
    EXPECT_FALSE(SDB::IsProtectedSecret(reinterpret_cast<const BYTE*>(secret), sizeof secret));

    BYTE* plain = NULL;
    DWORD plainLen = 0;
    ASSERT_EQ(QR_OK, SDB::UnprotectSecret(sealed, sealedLen, &plain, &plainLen));
    EXPECT_EQ(std::string(secret, sizeof secret), std::string(reinterpret_cast<char*>(plain), plainLen));
    free(plain);

    sealed[sealedLen - 5] ^= 0x10;
    EXPECT_EQ(QR_PROTECT, SDB::UnprotectSecret(sealed, sealedLen, &plain, &plainLen));
    free(sealed);
}

TEST(QuarryNick, StoredNicksSplitAtTheSeparator) {
    struct Case {
        const char* stored;
        bool split;
        const char* nick;
        const char* display;
    } cases[] = {
        {"Bob*|Bobby", true, "Bob", "Bobby"},
        {"Bob", false, "Bob", "Bob"},
        {"*|Only display", true, "", "Only display"},
        {"Bob*|", true, "Bob", ""},
        {"Evil*|Name*|More", true, "Evil", "Name*|More"},
        {"Star*Star", false, "Star*Star", "Star*Star"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        CString part;
        EXPECT_EQ(c.split, SDB::ExtractFromNick(c.stored, 0, "*|", part) != FALSE);
        EXPECT_STREQ(c.nick, SDB::ExtractFromNick(c.stored, 0));
        EXPECT_STREQ(c.display, SDB::ExtractFromNick(c.stored, 1));
    }
    CString stored = "Bob*|Old";
    EXPECT_TRUE(SDB::ChangeDisplayName(stored, "\xCD\xEE\xE2\xEE\xE5"));
    EXPECT_STREQ("Bob*|\xCD\xEE\xE2\xEE\xE5", stored);
    stored = "Alice";
    EXPECT_TRUE(SDB::ChangeDisplayName(stored, "Al"));
    EXPECT_STREQ("Alice*|Al", stored);
    // A name holding the separator would move the split: refused, unchanged.
    EXPECT_FALSE(SDB::ChangeDisplayName(stored, "x*|y"));
    EXPECT_STREQ("Alice*|Al", stored);
}
