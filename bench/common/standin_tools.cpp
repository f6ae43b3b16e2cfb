/*
 * Runs vantry_server.exe as a child process, either for one command that is waited for or as a
 * server left running, and prepares what it works on. StartBench comes first, because the other
 * helpers build their paths from the two folder strings it sets and User needs the key library it
 * starts. User writes a public key to a file and registers it through Run, so the private key
 * stays in this process.
 */
#include <winsock2.h>

#include "standin_tools.h"

#include <net_channel.h>
#include <sigilon.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace bench {

std::string g_Bin, g_Data;

bool Run(const std::string& args, PROCESS_INFORMATION* keep) {
    std::string cmd = "\"" + g_Bin + "\\vantry_server.exe\" " + args;
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    // The handle must be inheritable, or the child could not write its output through it.
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    HANDLE out = CreateFileA((g_Data + "\\bench.out").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &sa, OPEN_ALWAYS, 0, NULL);
    si.hStdOutput = si.hStdError = out;
    PROCESS_INFORMATION pi = {};
    BOOL ok = CreateProcessA(NULL, line.data(), NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL, &si, &pi);
    CloseHandle(out);
    if (!ok) return false;
    if (keep) {
        *keep = pi;
        return true;
    }
    // A process still running after 60 s has the exit code STILL_ACTIVE (259), so Run returns
    // false for it.
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code == 0;
}

// A file that cannot be opened gives an empty string, the same as an empty file, which lets
// callers poll for one.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

DWORD User(DWORD uid, const char* contact) {
    DWORD h = 0;
    SCrypto::GenXKey(&h);
    CryptoKey k(uid, h);
    BYTE pub[256];
    DWORD n = k.GetPBlob(pub, sizeof pub);
    std::string file = g_Data + "\\u" + std::to_string(uid) + ".pub";
    std::ofstream(file, std::ios::binary).write((const char*)pub, n);
    std::string args = "adduser --data \"" + g_Data + "\" --uid " + std::to_string(uid) + " --pubkey \"" + file + "\"";
    if (contact) args += std::string(" --contact ") + contact;
    return Run(args, NULL) ? h : 0;
}

void StartBench(const char* name) {
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    g_Bin = path;
    g_Bin.resize(g_Bin.find_last_of('\\'));
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    // Wine reuses process ids: the tick keeps a folder of an earlier run
    // (its stand-in's port file, its users) from being taken for this one's.
    g_Data = std::string(tmp) + name + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount());
    CreateDirectoryA(g_Data.c_str(), NULL);
    SIpChannel::StartSock();
    SCrypto::InitSCrypto(NULL);
}

}  // namespace bench
