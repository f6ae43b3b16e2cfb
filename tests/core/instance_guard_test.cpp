// The single-instance guard across processes, and the account switch restart.
#include <gtest/gtest.h>
#include <tessel.h>
#include "app/instance_guard.h"

#include <shlwapi.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string ProbePath() {
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string p = path;
    return p.substr(0, p.find_last_of('\\') + 1) + "guard_probe.exe";
}

std::string TempFile(const char* tag) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    std::string f = std::string(dir) + "vantry_guard_" + tag + "_" + std::to_string(GetCurrentProcessId()) + ".txt";
    DeleteFileA(f.c_str());
    return f;
}

HANDLE Start(const std::string& mode, const std::string& mark, const char* account = "",
             const std::string& program = ProbePath()) {
    SetEnvironmentVariableA("GUARD_PROBE", mode.c_str());
    SetEnvironmentVariableA("GUARD_MARK", mark.c_str());
    SetEnvironmentVariableA("GUARD_ACCOUNT", account);
    STARTUPINFOA si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    std::string cmd = "\"" + program + "\"";
    if (!CreateProcessA(NULL, &cmd[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return NULL;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

int Lines(const std::string& file, const std::string& what) {
    std::ifstream in(file);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.find(what) != std::string::npos) ++n;
    return n;
}

std::string Contents(const std::string& file) {
    std::ifstream in(file);
    std::string all, line;
    while (std::getline(in, line)) all += line + "\n";
    return all;
}

bool WaitFor(const std::string& file, const std::string& what, int count, DWORD ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        if (Lines(file, what) >= count) return true;
        Sleep(20);
    }
    return false;
}

TEST(InstanceGuard, SecondCopyEndsWith100AfterAboutASecond) {
    std::string mark = TempFile("second");
    HANDLE first = Start("hold:4000", mark);
    ASSERT_NE(first, (HANDLE)NULL);
    ASSERT_TRUE(WaitFor(mark, "started", 1, 5000));

    DWORD t0 = GetTickCount();
    HANDLE second = Start("hold:0", mark);
    ASSERT_NE(second, (HANDLE)NULL);
    ASSERT_EQ(WaitForSingleObject(second, 10000), WAIT_OBJECT_0);
    DWORD took = GetTickCount() - t0;
    DWORD code = 0;
    GetExitCodeProcess(second, &code);
    EXPECT_EQ(code, 100u);
    EXPECT_GE(took, 900u);
    EXPECT_LT(took, 4000u);
    EXPECT_EQ(Lines(mark, "started"), 1);  // the second copy never got past the guard

    WaitForSingleObject(first, 10000);
    CloseHandle(first);
    CloseHandle(second);
    // With the first gone, a new start passes.
    HANDLE third = Start("hold:0", mark);
    WaitForSingleObject(third, 10000);
    GetExitCodeProcess(third, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(third);
    DeleteFileA(mark.c_str());
}

std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

// The probe copied into a folder and under a name that both hold a blank,
// with decoys where an unquoted command line would be taken apart at the
// blanks ("...\vantry.exe", "...\vantry restart\guard.exe"). The program's
// libraries stay reachable through PATH.
class BlankFolderProbe {
public:
    BlankFolderProbe() {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        base_ = std::string(temp) + "vg" + std::to_string(GetCurrentProcessId());
        folder_ = base_ + "\\vantry restart";
        CreateDirectoryA(base_.c_str(), NULL);
        CreateDirectoryA(folder_.c_str(), NULL);
        program_ = folder_ + "\\guard probe.exe";
        files_ = {program_, base_ + "\\vantry.exe", folder_ + "\\guard.exe"};
        for (const std::string& f : files_) ok_ = CopyFileA(ProbePath().c_str(), f.c_str(), FALSE) && ok_;
        char path[32768] = {0};
        GetEnvironmentVariableA("PATH", path, sizeof(path));
        oldPath_ = path;
        SetEnvironmentVariableA("PATH", (Folder(ProbePath()) + ";" + oldPath_).c_str());
    }
    ~BlankFolderProbe() {
        SetEnvironmentVariableA("PATH", oldPath_.c_str());
        // A restarted copy may still be on its way out.
        for (const std::string& f : files_)
            for (int i = 0; i < 100 && GetFileAttributesA(f.c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
                if (!DeleteFileA(f.c_str())) Sleep(50);
        RemoveDirectoryA(folder_.c_str());
        RemoveDirectoryA(base_.c_str());
    }
    bool Ok() const { return ok_; }
    const std::string& Program() const { return program_; }

private:
    std::string base_, folder_, program_, oldPath_;
    std::vector<std::string> files_;
    bool ok_ = true;
};

TEST(InstanceGuard, AccountSwitchRestartsIntoTheOtherAccount) {
    // The active values are shared by the prefix: keep and restore them.
    int savedUid = 0;
    BOOL hadUid = ReadKey(NULL, "ActiveUser", savedUid, REGROOT_PRODUCT_CU);
    char savedIp[261] = {0};
    BOOL hadIp = ReadKey(NULL, "ServerIP", savedIp, sizeof(savedIp), REGROOT_PRODUCT_CU);

    ASSERT_EQ(WriteKey(NULL, "ActiveUser", 11111, REGROOT_PRODUCT_CU), 1);
    ASSERT_EQ(WriteKey("Accounts\\guard.test/22222", "ActiveUser", 22222, REGROOT_PRODUCT_CU), 1);
    ASSERT_EQ(WriteKey("Accounts\\guard.test/22222", "ServerIP", "guard.test", REGROOT_PRODUCT_CU), 1);

    BlankFolderProbe probe;
    ASSERT_TRUE(probe.Ok());
    std::string mark = TempFile("switch");
    HANDLE p = Start("switch", mark, "guard.test/22222", probe.Program());
    ASSERT_NE(p, (HANDLE)NULL);
    ASSERT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(p, &code);
    CloseHandle(p);
    EXPECT_EQ(code, 0u);
    // The restarted copy passed the guard (the old one may already be gone).
    EXPECT_TRUE(WaitFor(mark, "started", 2, 10000));
    // Both starts are the program itself, at its full path: no decoy ran.
    // (The old copy may have closed the event before the new one looks.)
    EXPECT_EQ(Lines(mark, "started"), 2) << Contents(mark);
    EXPECT_EQ(Lines(mark, "module=" + probe.Program()), 2) << Contents(mark);
    int uid = 0;
    EXPECT_EQ(ReadKey(NULL, "ActiveUser", uid, REGROOT_PRODUCT_CU), 1);
    EXPECT_EQ(uid, 22222);
    char ip[64];
    EXPECT_EQ(ReadKey(NULL, "ServerIP", ip, sizeof(ip), REGROOT_PRODUCT_CU), 1);
    EXPECT_STREQ(ip, "guard.test");

    // Wait for the restarted copy to end before the next test starts one.
    Sleep(300);
    SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Orvane\\Vantry\\Accounts\\guard.test/22222");
    if (hadUid) WriteKey(NULL, "ActiveUser", savedUid, REGROOT_PRODUCT_CU);
    else DeleteKey(NULL, "ActiveUser", REGROOT_PRODUCT_CU);
    if (hadIp) WriteKey(NULL, "ServerIP", savedIp, REGROOT_PRODUCT_CU);
    else DeleteKey(NULL, "ServerIP", REGROOT_PRODUCT_CU);
    DeleteFileA(mark.c_str());
}

}  // namespace
