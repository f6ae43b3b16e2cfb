// Temporary hosts of the library for the tests.
#include "quarry_fixture.h"

#include "folder_tree.h"

#include <shlwapi.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace qtest {

namespace {

std::atomic<int> g_counter{0};


}  // namespace

std::vector<ShownBox>& ShownBoxes() {
    static std::vector<ShownBox> boxes;
    return boxes;
}

int RecordingMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    ShownBoxes().push_back({text ? text : "", caption ? caption : "", type});
    return IDOK;
}

HostPlace::HostPlace() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    int n = ++g_counter;
    std::ostringstream r, k;
    // A Cyrillic folder name: paths reach SQLite in UTF-8, never as ANSI.
    r << temp << "quarry \xD0\xE0\xE1\xEE\xF7\xE0\xFF " << GetCurrentProcessId() << "_" << n;
    root = r.str();
    CreateDirectoryA(root.c_str(), NULL);
    k << "Software\\Orvane\\VantryTests\\Quarry" << GetCurrentProcessId() << "_" << n;
    registry = k.str();
}

HostPlace::~HostPlace() {
    DeleteFolderTree(root);
    SHDeleteKeyA(HKEY_CURRENT_USER, registry.c_str());
}

void HostPlace::Use() const { SDB::SetHostPaths(root.c_str(), registry.c_str()); }

void HostPlace::SetAccount(DWORD uid, LPCSTR server) const {
    HKEY key;
    RegCreateKeyExA(HKEY_CURRENT_USER, registry.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL);
    RegSetValueExA(key, "ActiveUser", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&uid), 4);
    RegSetValueExA(key, "ServerIP", 0, REG_SZ, reinterpret_cast<const BYTE*>(server), DWORD(strlen(server) + 1));
    RegCloseKey(key);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool FileExists(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = fd.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

const std::vector<std::string>& HostileTexts() {
    static const std::vector<std::string> texts = {
        "O'Brien \"quoted\"",
        "100% %s %d %n %%",
        "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!",  // Привет, мир! in code page 1251
        "'); DROP TABLE users; --",
        "back\\slash / and | pipe * ? < >",
        "\x01\x7F\x80\x98\xFF high and low bytes",
        std::string(3000, '\xDF'),
        "",
    };
    return texts;
}

}  // namespace qtest

void QuarryTest::SetUp() {
    qtest::ShownBoxes().clear();
    SDB::SetMessageBoxHook(&qtest::RecordingMessageBox);
    m_place.Use();
    m_place.SetAccount(kUid, "127.0.0.1");
    ASSERT_EQ(QR_OK, SDB::Init(NULL));
}

void QuarryTest::TearDown() {
    SDB::Down();
    SDB::SetKeyFactory(NULL);
    SDB::SetHostPaths(NULL, NULL);
}

void QuarryFreshTest::SetUp() {
    qtest::ShownBoxes().clear();
    SDB::SetMessageBoxHook(&qtest::RecordingMessageBox);
    m_place.Use();
}

void QuarryFreshTest::TearDown() {
    SDB::Down();
    SDB::SetHostPaths(NULL, NULL);
}
