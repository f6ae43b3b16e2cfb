#include "files_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "folder_tree.h"

namespace ftest {

std::string Ansi(const char* utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, NULL, 0);
    std::vector<wchar_t> wide(n);
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
    int m = WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, NULL, 0, NULL, NULL);
    std::vector<char> out(m);
    WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, out.data(), m, NULL, NULL);
    return std::string(out.data());
}

Scratch::Scratch() {
    static int counter = 0;
    char temp[MAX_PATH];
    GetTempPathA(sizeof(temp), temp);
    std::string base(temp);
    if (!base.empty() && base.back() == '\\') base.pop_back();
    root = base + "\\vf" + std::to_string(GetCurrentProcessId() % 10000) + "_" + std::to_string(++counter);
    DeleteFolderTree(root);
    CreateDirectoryA(root.c_str(), NULL);
}

Scratch::~Scratch() { DeleteFolderTree(root); }

void WriteBytes(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD put = 0;
    if (!bytes.empty()) WriteFile(h, bytes.data(), (DWORD)bytes.size(), &put, NULL);
    CloseHandle(h);
    ASSERT_EQ(put, bytes.size());
}

std::string ReadBytes(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return std::string("<missing>");
    std::string out;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof(buf), &got, NULL) && got > 0) out.append(buf, got);
    CloseHandle(h);
    return out;
}

void MakeFolder(const std::string& path) { CreateDirectoryA(path.c_str(), NULL); }

BOOL Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

namespace {
void Walk(const std::string& root, const std::string& rel, std::map<std::string, std::string>& out) {
    WIN32_FIND_DATAA d;
    std::string folder = rel.empty() ? root : root + "\\" + rel;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = d.cFileName;
        if (name == "." || name == "..") continue;
        std::string r = rel.empty() ? name : rel + "\\" + name;
        if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[r] = "<dir>";
            Walk(root, r, out);
        } else {
            out[r] = ReadBytes(root + "\\" + r);
        }
    } while (FindNextFileA(h, &d));
    FindClose(h);
}
}  // namespace

std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    Walk(root, "", out);
    return out;
}

long long WriteTimeSeconds(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return -1;
    ULARGE_INTEGER t;
    t.LowPart = a.ftLastWriteTime.dwLowDateTime;
    t.HighPart = a.ftLastWriteTime.dwHighDateTime;
    return (long long)(t.QuadPart / 10000000ull);
}

std::string DataFolder(const char* leaf) {
    const char* unix = getenv("VANTRY_FILES_DATA");
    if (unix == NULL || *unix == '\0') return std::string();
    std::string p = std::string("Z:") + unix + "/" + leaf;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

}  // namespace ftest
