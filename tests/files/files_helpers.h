// What the package tests share: ANSI names from UTF-8 texts, a scratch
// folder per test, file contents and listings.
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace ftest {

// A UTF-8 text in the system's ANSI code page.
std::string Ansi(const char* utf8);

// A fresh empty folder under the temporary folder, removed by the destructor.
struct Scratch {
    Scratch();
    ~Scratch();
    std::string Path(const std::string& leaf) const { return root + "\\" + leaf; }
    std::string root;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
void MakeFolder(const std::string& path);
BOOL Exists(const std::string& path);

// Every file and folder below root: relative path -> content ("<dir>" for a folder).
std::map<std::string, std::string> Snapshot(const std::string& root);

// The last-write time in seconds (FILETIME / 10^7).
long long WriteTimeSeconds(const std::string& path);

// A folder of the test's build tree (VANTRY_FILES_DATA) as a Windows path.
std::string DataFolder(const char* leaf);

}  // namespace ftest
