// The round trip of a status change against the stand-in: from SetStatus to
// the accepted reply (WM_SESSION_STATE 0), and to the status push that the
// other client receives. Starts vantry_server.exe beside this program on a
// free port with a fresh data folder. Prints milliseconds.
//
//   bench_session [rounds]
#include <winsock2.h>
#include <windows.h>

#include <afx.h>
#include <quarry_version.h>
#include <sigilon.h>
#include <tether.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session_client.h"
#include "standin_tools.h"
#include "session/server_session.h"
#include "session/session_sink.h"
#include "settings/connection_settings.h"
#include "settings/shared_settings.h"

namespace {

using bench::g_Data;
using bench::Run;
using bench::Slurp;
using bench::User;

struct Client : bench::SessionClient {
    Client(DWORD uid, DWORD key, DWORD server, WORD port) : SessionClient(9, uid, key, server, port) {}
    // ms until WM_SESSION_STATE arrives; -1 when it did not, or said something else.
    double WaitState(DWORD limit) {
        LARGE_INTEGER f, t0, t1;
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&t0);
        DWORD start = GetTickCount();
        while (GetTickCount() - start < limit) {
            MSG m;
            while (PeekMessageA(&m, wnd, WM_SESSION_STATE, WM_SESSION_STATE, PM_REMOVE)) {
                QueryPerformanceCounter(&t1);
                return m.wParam == 0 ? (t1.QuadPart - t0.QuadPart) * 1000.0 / f.QuadPart : -1;
            }
            MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_POSTMESSAGE);
        }
        return -1;
    }
};

void Report(const char* what, std::vector<double> v) {
    if (v.empty()) {
        printf("%-34s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    printf("%-34s n=%zu  median %.2f ms  p90 %.2f ms  max %.2f ms\n", what, v.size(), v[v.size() / 2],
           v[v.size() * 9 / 10], v.back());
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 200;
    if (rounds < 1 || rounds > 100000) rounds = 200;
    bench::StartBench("vbench_");

    std::string keyFile = g_Data + "\\server.pub";
    if (!Run("serverkey --data \"" + g_Data + "\" --out \"" + keyFile + "\"", NULL)) return 1;
    std::string blob = Slurp(keyFile);
    CryptoKey serverKey;
    if (!SCrypto::SetBlob(&serverKey, (const BYTE*)blob.data(), (DWORD)blob.size())) return 1;
    DWORD keyA = User(40001, NULL), keyB = User(40002, "40001");
    PROCESS_INFORMATION server = {};
    if (!keyA || !keyB || !Run("--port 0 --data \"" + g_Data + "\" --keepalive 300000", &server)) return 1;
    WORD port = 0;
    for (int i = 0; i < 200 && !port; ++i, Sleep(50)) port = (WORD)atoi(Slurp(g_Data + "\\server.port").c_str());
    if (!port) return 1;

    std::vector<double> reply, push;
    {
        Client a(40001, keyA, serverKey.GetHandle(), port), b(40002, keyB, serverKey.GetHandle(), port);
        a.session.SetStatus(STATUS_ONLINE);
        b.session.SetStatus(STATUS_ONLINE);
        if (a.WaitState(20000) < 0 || b.WaitState(20000) < 0) {
            fprintf(stderr, "bench_session: no login\n");
            TerminateProcess(server.hProcess, 1);
            return 1;
        }
        Sleep(500);
        ResetEvent(b.sink.m_Event);
        for (int i = 0; i < rounds; ++i) {
            LARGE_INTEGER f, t0, t1;
            QueryPerformanceFrequency(&f);
            QueryPerformanceCounter(&t0);
            a.session.SetStatus(i % 2 ? STATUS_ONLINE : STATUS_AWAY);
            double ms = a.WaitState(10000);
            if (ms >= 0) reply.push_back(ms);
            if (WaitForSingleObject(b.sink.m_Event, 10000) == WAIT_OBJECT_0) {
                QueryPerformanceCounter(&t1);
                push.push_back((t1.QuadPart - t0.QuadPart) * 1000.0 / f.QuadPart);
            }
        }
        a.session.SetStatus(STATUS_OFFLINE);
        b.session.SetStatus(STATUS_OFFLINE);
        Sleep(300);
    }
    TerminateProcess(server.hProcess, 0);
    WaitForSingleObject(server.hProcess, 5000);
    Report("status change to accepted reply", reply);
    Report("status change to the other's push", push);
    return 0;
}
