// What the benchmarks that talk to the server stand-in share: starting
// vantry_server.exe from the benchmark's own folder with a data folder of its
// own, reading its files, and adding users with fresh keys.
#pragma once

#include <windows.h>

#include <string>

namespace bench {

// The folder of the running benchmark (and vantry_server.exe), and the
// stand-in's data folder; the benchmark sets both before the calls below.
extern std::string g_Bin, g_Data;

// Sets both: g_Bin from the running program, g_Data a fresh folder named
// name + the process id in the temporary folder; starts sockets and keys.
void StartBench(const char* name);

// Runs vantry_server.exe with args, its output appended to bench.out in the
// data folder. keep != NULL: started and left running (keep gets it);
// otherwise waited for (60 s at most), true on exit code 0.
bool Run(const std::string& args, PROCESS_INFORMATION* keep);
std::string Slurp(const std::string& path);
// A user with a fresh key pair (and one contact when given); the private
// key's handle, 0 on failure.
DWORD User(DWORD uid, const char* contact);

}  // namespace bench
