// A fresh account per test: its own data folder and registry key, so tests
// never meet each other's data or the program's.
#pragma once

#include <afx.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarry.h"

namespace qtest {

// Message boxes the library asked for (the hook keeps tests from blocking).
struct ShownBox {
    std::string text, caption;
    UINT type;
};
std::vector<ShownBox>& ShownBoxes();
int RecordingMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT type);

// A temporary folder and registry key for a host of the library.
struct HostPlace {
    HostPlace();
    ~HostPlace();
    void Use() const;  // SDB::SetHostPaths to these
    void SetAccount(DWORD uid, LPCSTR server) const;
    std::string root;
    std::string registry;  // below HKEY_CURRENT_USER
};

std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
std::vector<std::string> ListFolder(const std::string& folder);  // names, "." and ".." left out
void WriteFileBytes(const std::string& path, const std::string& bytes);

// Texts that once broke stores elsewhere: quotes, percent signs, SQL and
// format syntax, Cyrillic (code page 1251), high bytes, a long one.
const std::vector<std::string>& HostileTexts();

}  // namespace qtest

class QuarryTest : public ::testing::Test {
protected:
    static constexpr DWORD kUid = 10001;
    void SetUp() override;
    void TearDown() override;
    qtest::HostPlace m_place;
};

// A test that starts without a registered account.
class QuarryFreshTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    qtest::HostPlace m_place;
};
