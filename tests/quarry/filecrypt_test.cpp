// Encrypted e-mail attachments through the cipher and mail hooks.
#include <stdlib.h>

#include "quarry_fixture.h"

#include <sigilon.h>
#include <sigilon_fileseal.h>

namespace {

struct Call {
    DWORD from, to;
    std::string key, source, target;
};
std::vector<Call> g_calls;
std::vector<std::string> g_mailed;
std::string g_address;
WORD g_cipherResult = 0;

WORD TestCipher(DWORD from, DWORD to, const BYTE* key, DWORD keyLength, LPCSTR source, LPCSTR target) {
    g_calls.push_back({from, to, std::string(reinterpret_cast<const char*>(key), keyLength), source, target});
    if (g_cipherResult) return g_cipherResult;
    std::string bytes = qtest::ReadFileBytes(source);
    for (char& c : bytes) c ^= 0x5A;
    qtest::WriteFileBytes(target, bytes);
    return 0;
}

WORD TestMailer(LPCSTR address, LPCSTR, const std::vector<CString>& files) {
    g_address = address;
    g_mailed.clear();
    for (const CString& f : files) g_mailed.push_back(std::string(f));
    return 0;
}

class FileCryptTest : public QuarryTest {
protected:
    void SetUp() override {
        QuarryTest::SetUp();
        g_calls.clear();
        g_mailed.clear();
        g_cipherResult = 0;
        SFileCrypt::SetCipher(&TestCipher);
        SFileCrypt::SetMailer(&TestMailer);
        UserInfo peer(10002);
        peer.m_strEMail = "peer@example.org";
        ContactListItem c;
        c.m_dwUID = 10002;
        c.m_strGroup = "G";
        SDBContactList cl;
        ASSERT_EQ(QR_OK, cl.AddToContactList(c, peer));
        BYTE key[] = {9, 8, 7, 6};
        SDBUserInfo ui;
        ASSERT_EQ(QR_OK, ui.SetKey(10002, key, sizeof key));
    }
    void TearDown() override {
        SFileCrypt::SetCipher(NULL);
        SFileCrypt::SetMailer(NULL);
        QuarryTest::TearDown();
    }
};

}  // namespace

TEST_F(FileCryptTest, EveryFileIsEncipheredForThePeerAndMailed) {
    std::string a = m_place.root + "\\report.txt", b = m_place.root + "\\\xD4\xEE\xF2\xEE.jpg";
    qtest::WriteFileBytes(a, "plain text");
    qtest::WriteFileBytes(b, "picture");
    SFileCrypt crypt;
    ASSERT_TRUE(crypt.AddFileName(a.c_str()));
    ASSERT_TRUE(crypt.AddFileName(b.c_str()));
    EXPECT_FALSE(crypt.AddFileName((m_place.root + "\\missing.txt").c_str()));
    EXPECT_FALSE(crypt.AddFileName(m_place.root.c_str()));  // a folder is no file
    ASSERT_EQ(QR_OK, crypt.CryptAndAttach(crypt.GetActiveUser(), 10002, NULL, FALSE, NULL));

    ASSERT_EQ(2u, g_calls.size());
    EXPECT_EQ(kUid, g_calls[0].from);
    EXPECT_EQ(10002u, g_calls[0].to);
    EXPECT_EQ(std::string("\x09\x08\x07\x06", 4), g_calls[0].key);
    EXPECT_EQ("peer@example.org", g_address);
    ASSERT_EQ(2u, g_mailed.size());
    CString temp;
    GetVTXPath(temp, VTX_PATH_TEMP);
    for (const std::string& f : g_mailed) {
        EXPECT_EQ(0, _strnicmp(f.c_str(), temp, temp.GetLength())) << f;
        EXPECT_TRUE(qtest::FileExists(f));
    }
    EXPECT_NE(std::string("plain text"), qtest::ReadFileBytes(g_mailed[0]));
    // The originals are untouched.
    EXPECT_EQ("plain text", qtest::ReadFileBytes(a));
}

TEST_F(FileCryptTest, FailuresLeaveNothingBehind) {
    std::string a = m_place.root + "\\a.txt";
    qtest::WriteFileBytes(a, "x");
    SFileCrypt crypt;
    ASSERT_TRUE(crypt.AddFileName(a.c_str()));
    ASSERT_TRUE(crypt.AddFileName(a.c_str()));
    g_cipherResult = QR_IO;
    EXPECT_EQ(QR_IO, crypt.CryptAndAttach(kUid, 10002, NULL, FALSE, NULL));
    EXPECT_TRUE(g_mailed.empty());
    EXPECT_TRUE(crypt.GetOutputFiles().empty());
    CString temp;
    GetVTXPath(temp, VTX_PATH_TEMP);
    EXPECT_TRUE(qtest::ListFolder(std::string(temp)).empty());
    // A peer without a key cannot be written to.
    g_cipherResult = 0;
    EXPECT_EQ(QR_NOT_FOUND, crypt.CryptAndAttach(kUid, 10003, NULL, FALSE, NULL));
    EXPECT_FALSE(SFileCrypt::GetErrorString(QR_NOT_FOUND).IsEmpty());
    // Without a cipher nothing is sent in the clear.
    SFileCrypt::SetCipher(NULL);
    EXPECT_EQ(QR_PROTECT, crypt.CryptAndAttach(kUid, 10002, NULL, FALSE, NULL));
    EXPECT_TRUE(g_mailed.empty());
}

// The program's cipher behind the same hook: what the mail gets opens with
// the peer's private key only, to the original bytes.
TEST_F(FileCryptTest, SealedAttachmentsOpenWithThePeersKeyOnly) {
    ASSERT_TRUE(SCrypto::InitSCrypto(NULL));
    DWORD peerKey = 0, ownKey = 0;
    ASSERT_TRUE(SCrypto::GenXKey(&peerKey));
    ASSERT_TRUE(SCrypto::GenXKey(&ownKey));
    {
        CryptoKey k(10002, peerKey);
        std::vector<BYTE> blob(k.GetPLength());
        ASSERT_EQ(blob.size(), k.GetPBlob(blob.data(), (DWORD)blob.size()));
        SDBUserInfo ui;
        ASSERT_EQ(QR_OK, ui.SetKey(10002, blob.data(), (DWORD)blob.size()));
    }
    SFileCrypt::SetCipher(&SFileSeal::Seal);
    std::string a = m_place.root + "\\report.txt";
    std::string text(70000, 'r');   // more than one chunk
    qtest::WriteFileBytes(a, text);
    SFileCrypt crypt;
    ASSERT_TRUE(crypt.AddFileName(a.c_str()));
    ASSERT_EQ(QR_OK, crypt.CryptAndAttach(kUid, 10002, "report", FALSE, NULL));
    ASSERT_EQ(1u, g_mailed.size());
    EXPECT_EQ(std::string::npos, qtest::ReadFileBytes(g_mailed[0]).find("rrrrrrrr"));

    std::string opened = m_place.root + "\\opened.txt";
    EXPECT_EQ(SEAL_DAMAGED, SFileSeal::Open(ownKey, g_mailed[0].c_str(), opened.c_str()));
    EXPECT_FALSE(qtest::FileExists(opened));
    DWORD from = 0, to = 0;
    ASSERT_EQ(SEAL_OK, SFileSeal::Open(peerKey, g_mailed[0].c_str(), opened.c_str(), &from, &to));
    EXPECT_EQ(text, qtest::ReadFileBytes(opened));
    EXPECT_EQ(kUid, from);
    EXPECT_EQ(10002u, to);

    // A stored key that is no public key blob seals nothing and leaves nothing.
    BYTE junk[] = {9, 8, 7, 6};
    SDBUserInfo ui;
    ASSERT_EQ(QR_OK, ui.SetKey(10002, junk, sizeof junk));
    EXPECT_EQ(QR_PROTECT, crypt.CryptAndAttach(kUid, 10002, NULL, FALSE, NULL));
    EXPECT_TRUE(crypt.GetOutputFiles().empty());
    SCrypto::DestroyKey(peerKey);
    SCrypto::DestroyKey(ownKey);
}
