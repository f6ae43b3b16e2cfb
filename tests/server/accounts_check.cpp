// What a client's own database holds of the account that adduser and
// contacts wrote: VANTRY_ACCOUNT_CHECK "before" (the contact B has no key
// yet) or "after" (B's nick and the key in the file VANTRY_ACCOUNT_KEY).
// Run by accounts.sh in a prefix of its own.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <afx.h>
#include <quarry_sdb.h>
#include <quarry_stores.h>
#include <sigilon.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const DWORD A = 41501, B = 41502;

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

TEST(ServerAccounts, TheContactIsWrittenIntoTheAccountItBelongsTo) {
    std::string mode = Env("VANTRY_ACCOUNT_CHECK");
    ASSERT_TRUE(mode == "before" || mode == "after") << mode;
    ASSERT_TRUE(SCrypto::InitSCrypto(NULL));
    ASSERT_EQ(SDB::Init(NULL), 0);
    EXPECT_EQ(SDB::GetActiveUser(), A);
    UserInfo self;
    ASSERT_EQ(SDBSelfInfo().GetSelfInfo(self), 0);
    EXPECT_STREQ(self.m_strNick, "alice");
    // The account's own key is untouched by the refresh.
    SCrypto crypto;
    CryptoKey personal;
    EXPECT_TRUE(crypto.LoadKey("PersonalKey", personal));
    EXPECT_TRUE(personal.HasPrivate());

    CContactItemList items;
    ASSERT_EQ(SDBContactList().GetContactList(items), 0);
    ASSERT_EQ(items.GetCount(), 1);
    const ContactListItem& b = items.GetHead();
    EXPECT_EQ(b.m_dwUID, B);
    BYTE* key = NULL;
    DWORD keyLength = 0;
    WORD rc = SDBUserInfo().GetKey(B, &key, &keyLength);
    if (mode == "before") {
        EXPECT_TRUE(rc != 0 || keyLength == 0);
        EXPECT_STREQ(b.m_strGroup, "Contacts");
    } else {
        // "Работа" in the ANSI code page 1251 the tests run with.
        EXPECT_STREQ(b.m_strGroup, "\xD0\xE0\xE1\xEE\xF2\xE0");
        EXPECT_EQ(SDB::ExtractFromNick(b.m_strNick, 0), CString("bob"));
        std::ifstream in(Env("VANTRY_ACCOUNT_KEY"), std::ios::binary);
        std::vector<BYTE> want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(want.empty());
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(std::vector<BYTE>(key, key + keyLength), want);
    }
    free(key);
    SDB::Down();
}

}  // namespace
