// Paths, folders, package names, versions and the one-time upgrades.
#include <shlwapi.h>
#include <stdlib.h>

#include "quarry_fixture.h"

TEST_F(QuarryTest, EveryPathKindReportsAMissingFolderWith53) {
    struct Kind {
        DWORD kind;
        bool isFile;
    } kinds[] = {{VTX_PATH_RECEIVE_ROOT, false}, {VTX_PATH_HISTORY, false},   {VTX_PATH_TEMP, false},
                 {VTX_PATH_USER, false},         {VTX_PATH_USER_RECEIVE, false}, {VTX_PATH_SOUNDS, false},
                 {VTX_PATH_PACKAGES, false},     {VTX_PATH_LOG, true},        {VTX_PATH_AUTOTEXT, true},
                 {VTX_PATH_HOTKEYS, true},       {VTX_PATH_OWN_PICTURE, true}, {VTX_PATH_USER_PICTURE, true}};
    std::vector<std::string> seen;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.kind);
        CString path;
        ASSERT_EQ(QR_NO_FOLDER, GetVTXPath(path, k.kind, 0, 10002));
        ASSERT_FALSE(path.IsEmpty());
        std::string p(path);
        EXPECT_EQ(0, _strnicmp(p.c_str(), m_place.root.c_str(), m_place.root.size())) << p;
        for (const std::string& s : seen) EXPECT_NE(s, p);
        seen.push_back(p);
        ASSERT_EQ(QR_OK, CreateDir(path, k.isFile));
        if (k.isFile) qtest::WriteFileBytes(p, "x");
        CString again;
        EXPECT_EQ(QR_OK, GetVTXPath(again, k.kind, 0, 10002));
        EXPECT_EQ(p, std::string(again));
    }
    CString account;
    ASSERT_EQ(QR_OK, GetVTXPath(account, VTX_PATH_ACCOUNT));
    EXPECT_EQ(m_place.root + "\\10001 127.0.0.1", std::string(account));
    CString root;
    ASSERT_EQ(QR_OK, GetVTXPath(root, VTX_PATH_ROOT));
    EXPECT_EQ(m_place.root, std::string(root));
    CString x;
    EXPECT_EQ(QR_BAD_ARGUMENT, GetVTXPath(x, 0x4000));
}

TEST_F(QuarryTest, ReceiveFolderFollowsTheChosenDownloadPath) {
    CString folder;
    ASSERT_EQ(QR_OK, GetFileReceiveFolder(10002, folder));
    EXPECT_TRUE(qtest::FolderExists(std::string(folder)));
    CString same;
    ASSERT_EQ(QR_OK, GetVTXPath(same, VTX_PATH_USER_RECEIVE, 0, 10002));
    EXPECT_EQ(std::string(folder), std::string(same));

    std::string chosen = m_place.root + "\\\xC7\xE0\xE3\xF0\xF3\xE7\xEA\xE8";
    std::string key = m_place.registry + "\\Prefs";
    SHSetValueA(HKEY_CURRENT_USER, key.c_str(), "DownloadPath", REG_SZ, chosen.c_str(), DWORD(chosen.size() + 1));
    ASSERT_EQ(QR_OK, GetFileReceiveFolder(10002, folder));
    EXPECT_EQ(chosen + "\\10002", std::string(folder));
    EXPECT_TRUE(qtest::FolderExists(std::string(folder)));
}

TEST_F(QuarryTest, DeleteDirTakesOnlyFoldersInsideTheRoot) {
    CString temp;
    GetVTXPath(temp, VTX_PATH_TEMP);
    ASSERT_EQ(QR_OK, CreateDir(CString(temp) + "\\a\\b"));
    qtest::WriteFileBytes(std::string(temp) + "\\a\\b\\f.txt", "data");
    ASSERT_EQ(QR_OK, DeleteDir(temp));
    EXPECT_FALSE(qtest::FolderExists(std::string(temp)));
    EXPECT_EQ(QR_NO_FOLDER, DeleteDir(temp));

    char outside[MAX_PATH];
    GetTempPathA(sizeof outside, outside);
    std::string victim = std::string(outside) + "quarry_outside_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(victim.c_str(), NULL);
    EXPECT_EQ(QR_BAD_NAME, DeleteDir(victim.c_str()));
    EXPECT_EQ(QR_BAD_NAME, DeleteDir((m_place.root + "\\..\\" + victim.substr(victim.rfind('\\') + 1)).c_str()));
    EXPECT_EQ(QR_BAD_NAME, DeleteDir(m_place.root.c_str()));
    EXPECT_EQ(QR_BAD_NAME, DeleteDir(""));
    EXPECT_TRUE(qtest::FolderExists(victim));
    RemoveDirectoryA(victim.c_str());
}

TEST_F(QuarryTest, PackageNamesAreStableHexAndDistinct) {
    GUID id = {0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
    CString a = GetFtpFileName(id, 0, FALSE, 10002);
    EXPECT_EQ(a, GetFtpFileName(id, 0, FALSE, 10002));
    std::vector<CString> names = {a, GetFtpFileName(id, 0, TRUE, 10002), GetFtpFileName(id, 1, FALSE, 10002),
                                  GetFtpFileName(id, 2, FALSE, 10002), GetFtpFileName(id, 0, FALSE, 10003)};
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = i + 1; j < names.size(); ++j) EXPECT_NE(names[i], names[j]);
    CString packages;
    ASSERT_EQ(QR_OK, GetVTXPath(packages, VTX_PATH_PACKAGES));
    std::string name = std::string(a).substr(std::string(packages).size() + 1);
    EXPECT_EQ(std::string::npos, name.find_first_not_of("0123456789ABCDEF_io.vtp")) << name;
    // Not inside the history folders, which export and import check.
    CString history;
    GetVTXPath(history, VTX_PATH_HISTORY);
    EXPECT_NE(0, _strnicmp(a, history, history.GetLength()));
}

TEST_F(QuarryTest, DeleteFtpTmpRemovesOnlyStaleWorkingPackages) {
    GUID id = {7, 8, 9, {1, 2, 3, 4, 5, 6, 7, 8}};
    CString work = GetFtpFileName(id, 0, FALSE, 10002), fresh = GetFtpFileName(id, 0, TRUE, 10002);
    CString outbox = GetFtpFileName(id, 1, FALSE, 10002), tree = GetFtpFileName(id, 2, TRUE, 10002);
    for (const CString& f : {work, fresh, outbox, tree}) qtest::WriteFileBytes(std::string(f), "p");
    // Everything but the fresh one was last written two days ago.
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    t.QuadPart -= 2ull * 86400 * 10000000;
    ft.dwLowDateTime = t.LowPart;
    ft.dwHighDateTime = t.HighPart;
    for (const CString& f : {work, outbox, tree}) {
        HANDLE h = CreateFileA(f, FILE_WRITE_ATTRIBUTES, 0, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        SetFileTime(h, NULL, NULL, &ft);
        CloseHandle(h);
    }
    SDBHistory h;
    ASSERT_EQ(QR_OK, h.DeleteFtpTmp(86400));
    EXPECT_FALSE(qtest::FileExists(std::string(work)));
    EXPECT_TRUE(qtest::FileExists(std::string(fresh)));
    EXPECT_TRUE(qtest::FileExists(std::string(outbox)));
    EXPECT_TRUE(qtest::FileExists(std::string(tree)));
}

TEST_F(QuarryTest, HotKeyFileIsMadeEmptyOnceAndNotTruncatedLater) {
    CString path;
    ASSERT_EQ(QR_NO_FOLDER, GetVTXPath(path, VTX_PATH_HOTKEYS));
    ASSERT_EQ(QR_OK, CreateDefaultShortcutFile(FALSE));
    EXPECT_EQ("", qtest::ReadFileBytes(std::string(path)));
    qtest::WriteFileBytes(std::string(path), "0|87|6\nkeep\n");
    ASSERT_EQ(QR_OK, CreateDefaultShortcutFile(FALSE));
    EXPECT_EQ("0|87|6\nkeep\n", qtest::ReadFileBytes(std::string(path)));
    ASSERT_EQ(QR_OK, CreateDefaultShortcutFile(TRUE));
    EXPECT_EQ("", qtest::ReadFileBytes(std::string(path)));
}

TEST(QuarryVersion, PackedVersionAndVersionTexts) {
    DWORD v = PackVerInfo();
    EXPECT_TRUE(UnpackVerInfo(v, 0) > 2 || (UnpackVerInfo(v, 0) == 2 && UnpackVerInfo(v, 1) >= 23));
    struct {
        DWORD major, minor, build;
    } cases[] = {{2, 23, 1}, {0, 0, 0}, {255, 255, 65535}, {2, 14, 7}};
    for (auto& c : cases) {
        DWORD p = PackVerInfo(c.major, c.minor, c.build);
        EXPECT_EQ(c.major, UnpackVerInfo(p, 0));
        EXPECT_EQ(c.minor, UnpackVerInfo(p, 1));
        EXPECT_EQ(c.build, UnpackVerInfo(p, 2));
    }
    EXPECT_LT(PackVerInfo(2, 22, 9999), PackVerInfo(2, 23, 0));

    // The key-file build number: letters and digits of the file version, atoi.
    CString version = FileVersionNormalize(GetVersionInfo(3));
    std::string digits;
    for (int i = 0; i < version.GetLength(); ++i)
        if (isalnum((unsigned char)version[i])) digits += version[i];
    EXPECT_GE(atoi(digits.c_str()), 1011) << (LPCSTR)version;
    EXPECT_FALSE(GetVersionInfo(9).IsEmpty());
    EXPECT_TRUE(GetVersionInfo(13).IsEmpty());
    EXPECT_EQ(10u, std::string(GetBuidInfo()).size());

    struct {
        const char* in;
        const char* out;
    } norm[] = {{"1, 0, 1, 1", "1.0.1.1"}, {"2,23,0,5", "2.23.0.5"}, {"1.0.1.1", "1.0.1.1"}, {"", ""}};
    for (auto& n : norm) EXPECT_STREQ(n.out, FileVersionNormalize(n.in));
}

TEST_F(QuarryFreshTest, UpgradesOfAFreshInstallationSucceedAndChangeNothing) {
    EXPECT_EQ(1u, CPatch::NtMoveFolderTree() & 1);
    EXPECT_EQ(1u, CPatch::ChangeAccountNameStyle() & 1);
    EXPECT_EQ(1u, CPatch::ChangeProxyPasswordEcryption() & 1);
    EXPECT_EQ(1u, CPatch::ChangeRecFilesFolderNames() & 1);
    EXPECT_TRUE(qtest::ListFolder(m_place.root).empty());
}

TEST_F(QuarryFreshTest, OldProxyPasswordIsReprotectedWithDpapi) {
    char user[257];
    DWORD len = sizeof user;
    ASSERT_TRUE(GetUserNameA(user, &len));
    std::string old = "pr0xy%'pass";
    old.push_back('\0');
    ASSERT_EQ(1, SDB::Crypt(1, reinterpret_cast<BYTE*>(&old[0]), DWORD(old.size()), user));
    std::string key = m_place.registry + "\\Proxy";
    SHSetValueA(HKEY_CURRENT_USER, key.c_str(), "UserPass", REG_BINARY, old.data(), DWORD(old.size()));

    ASSERT_EQ(1u, CPatch::ChangeProxyPasswordEcryption() & 1);
    BYTE stored[4096];
    DWORD type = 0, size = sizeof stored;
    ASSERT_EQ(ERROR_SUCCESS, SHGetValueA(HKEY_CURRENT_USER, key.c_str(), "UserPass", &type, stored, &size));
    ASSERT_TRUE(SDB::IsProtectedSecret(stored, size));
    BYTE* plain = NULL;
    DWORD plainLen = 0;
    ASSERT_EQ(QR_OK, SDB::UnprotectSecret(stored, size, &plain, &plainLen));
    EXPECT_EQ(std::string("pr0xy%'pass", 12), std::string(reinterpret_cast<char*>(plain), plainLen));
    free(plain);
    // Run again, it leaves the protected value alone.
    ASSERT_EQ(1u, CPatch::ChangeProxyPasswordEcryption() & 1);
    BYTE again[4096];
    DWORD againSize = sizeof again;
    SHGetValueA(HKEY_CURRENT_USER, key.c_str(), "UserPass", &type, again, &againSize);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stored), size), std::string(reinterpret_cast<char*>(again), againSize));
}

TEST_F(QuarryFreshTest, OldAccountNamesAndFoldersMoveToTheCurrentStyle) {
    std::string accounts = m_place.registry + "\\Accounts";
    SHSetValueA(HKEY_CURRENT_USER, (accounts + "\\10001/example.net").c_str(), "ActiveUser", REG_DWORD, "\x11\x27\0\0", 4);
    SHSetValueA(HKEY_CURRENT_USER, (accounts + "\\example.org/10002").c_str(), "ActiveUser", REG_DWORD, "\x12\x27\0\0", 4);
    ASSERT_EQ(1u, CPatch::ChangeAccountNameStyle() & 1);
    HKEY key;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, (accounts + "\\example.net/10001").c_str(), 0, KEY_READ, &key));
    RegCloseKey(key);
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, (accounts + "\\10001/example.net").c_str(), 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, (accounts + "\\example.org/10002").c_str(), 0, KEY_READ, &key));
    RegCloseKey(key);

    m_place.SetAccount(10001, "example.net");
    std::string old = m_place.root + "\\10001";
    CreateDirectoryA(old.c_str(), NULL);
    qtest::WriteFileBytes(old + "\\Account.db", "");
    ASSERT_EQ(1u, CPatch::NtMoveFolderTree() & 1);
    EXPECT_FALSE(qtest::FolderExists(old));
    EXPECT_TRUE(qtest::FileExists(m_place.root + "\\10001 example.net\\Account.db"));
}
