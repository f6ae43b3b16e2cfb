// Times of a text: direct on a fresh loopback connection (the handshake,
// the text and its acknowledgement; the connection race is not in it),
// through the stand-in to an online recipient (to the completion, and to
// the push reaching the recipient's session), and kept for an offline
// recipient (from his login to the last kept text's push). Starts
// vantry_server.exe beside this program on a free port with a fresh data
// folder.
//
// Then two clients on the program's own wiring (peer_client.exe, each in a
// copy of this prefix with its own account and program folder, set up and
// run by peer_texts.sh beside this program): A sends with the program's
// sender (CTextSender: the connection race, then the text's transaction)
// to B, timed from the send to the sender's completion (the text stored in
// A's history included). "Later" texts follow the first one to B in the
// same session, when B's connect state says direct; "first" texts are each
// the first of a fresh login of A, the race with B's state untried. Texts
// that did not go direct (fell back to the server) are counted apart.
// Prints milliseconds: median and 99th percentile.
//
//   bench_text [rounds] [first-rounds]
#include <winsock2.h>
#include <windows.h>

#include <afx.h>
#include <key_exchange.h>
#include <net_channel.h>
#include <net_stream.h>
#include <quarry_version.h>
#include <sigilon.h>
#include <tether.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "requests/text_message_request.h"
#include "session_client.h"
#include "standin_tools.h"
#include "session/server_session.h"
#include "session/session_sink.h"
#include "settings/connection_settings.h"
#include "settings/shared_settings.h"
#include "transaction/server_request.h"
#include "bench_clock.h"

namespace {

using bench::g_Bin;
using bench::g_Data;
using bench::Run;
using bench::Slurp;
using bench::User;

using bench::Now;

struct Client : bench::SessionClient {
    Client(DWORD uid, DWORD key, DWORD server, WORD port) : SessionClient(REQ_TEXT_MESSAGE_ALT, uid, key, server, port) {}
};

// The race is given: the channel made beforehand is the connection.
class ReadyText : public STextMessageRequest {
public:
    ReadyText(DWORD to, DWORD from, LPCSTR text, HWND owner) : STextMessageRequest(to, from, text, owner, TRUE) {}
    BOOL ConnectPeer(BOOL, const DWORD*) override { return m_pChannel != NULL; }
};

void Report(const char* what, std::vector<double> v) {
    if (v.empty()) {
        printf("%-44s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    size_t p99 = (v.size() * 99) / 100;
    if (p99 >= v.size()) p99 = v.size() - 1;
    printf("%-44s n=%zu  median %.2f ms  p99 %.2f ms\n", what, v.size(), v[v.size() / 2], v[p99]);
}

DWORD PublicHandle(DWORD uid, DWORD h) {
    CryptoKey k(uid, h);
    BYTE pub[256];
    DWORD n = k.GetPBlob(pub, sizeof pub);
    CryptoKey p;
    if (!n || !SCrypto::SetBlob(&p, pub, n)) return 0;
    return p.Detach();
}

// One direct text over a fresh loopback connection; ms, or -1.
double DirectOnce(DWORD a, DWORD b, DWORD hA, DWORD hB, DWORD pubA, DWORD pubB, HWND owner) {
    STcpChannel listener(NET_INFO{1, 1, 0, 4}, 0, inet_addr("127.0.0.1"));
    if (!listener.Listen()) return -1;
    DWORD addr = 0;
    WORD port = 0;
    listener.GetSockName(addr, port);
    STcpChannel* bob = new STcpChannel(NET_INFO{1, 1, 0, 4});
    std::thread accept([&] {
        try {
            listener.Accept(bob, 10000);
            bob->SetTimeout(10000);
            CryptoKey* s = new CryptoKey(b, pubA);
            CryptoKey* r = new CryptoKey(a, hB);
            DWORD v = PackVerInfo();
            if (OnIdentify(bob, s, r, v, 1, 10000) != 0) {
                delete s;
                delete r;
                return;
            }
            WORD code = 0;
            {
                RC4Stream in(bob, s, r);
                in >> code;
            }
            STextMessageRequest t(bob, s, r, a, NULL);
            bob = NULL;   // the request owns it now
            t.m_OtherUid = b;
            t.Run();
        } catch (NetException&) {
        }
    });
    double t0 = Now();
    STcpChannel* alice = new STcpChannel(NET_INFO{1, 1, 0, 1});
    CryptoKey* s = new CryptoKey(a, pubB);
    CryptoKey* r = new CryptoKey(b, hA);
    double ms = -1;
    try {
        alice->Connect("127.0.0.1", port, 5000);
        alice->SetTimeout(10000);
        DWORD v = PackVerInfo();
        if (Identify(alice, s, r, v, 1, 10000) == 0) {
            ReadyText* t = new ReadyText(b, a, "EN:a text of an ordinary length, some forty bytes", owner);
            t->SetChannel(std::unique_ptr<SNetChannel>(alice));
            t->SetKeys(s, r);
            alice = NULL;
            s = r = NULL;
            t->Execute();
            if (t->GetStatus() == TX_OK) ms = Now() - t0;
            delete t;
        }
    } catch (NetException&) {
    }
    delete alice;
    delete s;
    delete r;
    accept.join();
    delete bob;
    return ms;
}

// A Windows path for a Unix one and back, as Wine maps them; empty when not under Wine.
std::string UnixName(const std::string& dos) {
    typedef char*(CDECL * Fn)(LPCWSTR);
    Fn f = (Fn)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    WCHAR w[MAX_PATH];
    if (f == NULL || !MultiByteToWideChar(CP_ACP, 0, dos.c_str(), -1, w, MAX_PATH)) return std::string();
    char* u = f(w);
    if (u == NULL) return std::string();
    std::string r = u;
    HeapFree(GetProcessHeap(), 0, u);
    return r;
}

std::string DosName(const std::string& unix) {
    typedef WCHAR*(CDECL * Fn)(LPCSTR);
    Fn f = (Fn)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name");
    WCHAR* w = f != NULL ? f(unix.c_str()) : NULL;
    if (w == NULL) return std::string();
    char a[MAX_PATH * 2];
    int n = WideCharToMultiByte(CP_ACP, 0, w, -1, a, sizeof a, NULL, NULL);
    HeapFree(GetProcessHeap(), 0, w);
    return n > 0 ? std::string(a) : std::string();
}

// The delivered texts' times of a peer_client text file, direct ones and
// fallen-back ones apart; from the skip-th line on.
struct PeerTimes {
    std::vector<double> direct;
    int fellBack = 0, failed = 0;
};

void ReadPeerLines(const std::string& file, int skip, int maxLines, PeerTimes* out) {
    std::istringstream in(Slurp(file));
    std::string line;
    for (int n = 0; n < maxLines && std::getline(in, line); ++n) {
        if (n < skip) continue;
        unsigned long status = 1;
        int direct = 0, fellBack = 0, queued = 0;
        double ms = -1;
        size_t at = line.find(" status=");
        if (at == std::string::npos ||
            sscanf(line.c_str() + at, " status=%lu direct=%d fellback=%d queued=%d ms=%lf", &status, &direct, &fellBack,
                   &queued, &ms) != 5 ||
            status != 0) {
            ++out->failed;
            continue;
        }
        if (direct && !fellBack && !queued) out->direct.push_back(ms);
        else ++out->fellBack;
    }
}

// Runs peer_texts.sh (a Unix program, as Wine starts those) and waits for
// its done file; "" when it finished, else why not.
std::string RunPeerTexts(const std::string& work, int later, int first) {
    const std::string script = UnixName(g_Bin + "\\peer_texts.sh"), bin = UnixName(g_Bin);
    const std::string shell = DosName("/bin/bash"), doneFile = DosName(work + "/done");
    if (script.empty() || bin.empty() || shell.empty() || doneFile.empty()) return "not under Wine";
    if (GetFileAttributesA((g_Bin + "\\peer_texts.sh").c_str()) == INVALID_FILE_ATTRIBUTES) return "no peer_texts.sh";
    std::string cmd = "\"" + shell + "\" \"" + script + "\" \"" + work + "\" \"" + bin + "\" " + std::to_string(later) +
                      " " + std::to_string(first);
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &si, &pi))
        return "peer_texts.sh did not start";
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    // Copies of the prefix and the set-up take a minute or two; a first
    // text's run some seconds, a later text well under one.
    const DWORD limit = 600000 + (DWORD)later * 500 + (DWORD)first * 30000;
    const DWORD start = GetTickCount();
    const std::string workDos = DosName(work);
    while (GetFileAttributesA(doneFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // The script makes the folder first: without it in a minute it did not run.
        if (GetTickCount() - start > 60000 && GetFileAttributesA(workDos.c_str()) == INVALID_FILE_ATTRIBUTES)
            return "peer_texts.sh did not run";
        if (GetTickCount() - start > limit) return "peer_texts.sh did not finish in time";
        Sleep(200);
    }
    Sleep(100);
    std::string done = Slurp(doneFile);
    while (!done.empty() && (done.back() == '\n' || done.back() == '\r')) done.pop_back();
    return done == "0" ? std::string() : "peer_texts.sh: " + done.substr(0, 200);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 200;
    if (rounds < 1 || rounds > 100000) rounds = 200;
    int firstRounds = argc > 2 ? atoi(argv[2]) : 24;
    if (firstRounds < 0 || firstRounds > 500) firstRounds = 24;
    bench::StartBench("vbench_text_");

    const DWORD A = 40001, B = 40002;
    std::vector<double> direct, completion, arrival, offline;
    {
        DWORD hA = 0, hB = 0;
        SCrypto::GenXKey(&hA);
        SCrypto::GenXKey(&hB);
        DWORD pubA = PublicHandle(A, hA), pubB = PublicHandle(B, hB);
        HWND owner = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
        for (int i = 0; i < rounds; ++i) {
            double ms = DirectOnce(A, B, hA, hB, pubA, pubB, owner);
            if (ms >= 0) direct.push_back(ms);
        }
        DestroyWindow(owner);
    }

    std::string keyFile = g_Data + "\\server.pub";
    if (!Run("serverkey --data \"" + g_Data + "\" --out \"" + keyFile + "\"", NULL)) return 1;
    std::string blob = Slurp(keyFile);
    CryptoKey serverKey;
    if (!SCrypto::SetBlob(&serverKey, (const BYTE*)blob.data(), (DWORD)blob.size())) return 1;
    DWORD keyA = User(A, NULL), keyB = User(B, "40001");
    PROCESS_INFORMATION server = {};
    if (!keyA || !keyB || !Run("--port 0 --data \"" + g_Data + "\" --keepalive 300000", &server)) return 1;
    WORD port = 0;
    for (int i = 0; i < 200 && !port; ++i, Sleep(50)) port = (WORD)atoi(Slurp(g_Data + "\\server.port").c_str());
    if (!port) return 1;

    {
        Client a(A, keyA, serverKey.GetHandle(), port);
        if (!a.Online()) {
            fprintf(stderr, "bench_text: no login\n");
            TerminateProcess(server.hProcess, 1);
            return 1;
        }
        SServerRequest::s_pSession = &a.session;
        {
            Client b(B, keyB, serverKey.GetHandle(), port);
            if (!b.Online()) {
                fprintf(stderr, "bench_text: no login\n");
                TerminateProcess(server.hProcess, 1);
                return 1;
            }
            Sleep(500);
            for (int i = 0; i < rounds; ++i) {
                ResetEvent(b.sink.m_Event);
                char text[64];
                sprintf(text, "EN:through the server, text %d", i);
                double t0 = Now();
                STextMessageRequest t(B, A, text, a.wnd, FALSE);
                t.Run();
                long long status = a.Wait(WM_TRANSACTION_DONE(REQ_TEXT_MESSAGE), 10000);
                if (status == TX_OK) completion.push_back(Now() - t0);
                if (WaitForSingleObject(b.sink.m_Event, 10000) == WAIT_OBJECT_0) arrival.push_back(Now() - t0);
            }
            b.session.SetStatus(STATUS_OFFLINE);
            Sleep(500);
        }
        // Kept for B while he is away: from his login to the last one's push.
        const int kept = 20;
        for (int round = 0; round < (rounds + 19) / 20; ++round) {
            int sent = 0;
            for (int i = 0; i < kept; ++i) {
                STextMessageRequest t(B, A, "EN:kept for later", a.wnd, FALSE);
                t.Run();
                if (a.Wait(WM_TRANSACTION_DONE(REQ_TEXT_MESSAGE), 10000) == TX_OK) ++sent;
            }
            Client b(B, keyB, serverKey.GetHandle(), port);
            double t0 = Now();
            b.session.SetStatus(STATUS_ONLINE);
            DWORD start = GetTickCount();
            while (b.sink.m_Count < sent && GetTickCount() - start < 20000) WaitForSingleObject(b.sink.m_Event, 100);
            if (b.sink.m_Count >= sent && sent > 0) offline.push_back(Now() - t0);
            b.session.SetStatus(STATUS_OFFLINE);
            Sleep(300);
        }
        SServerRequest::s_pSession = NULL;
        a.session.SetStatus(STATUS_OFFLINE);
        Sleep(300);
    }
    TerminateProcess(server.hProcess, 0);
    WaitForSingleObject(server.hProcess, 5000);

    // The two clients: later texts as many as the rounds (1000 at most, the
    // peer client's bound less the first one), and the first ones.
    const int later = rounds < 1000 ? rounds : 1000;
    const std::string work = "/tmp/vbench_peers_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount());
    std::string peerError = RunPeerTexts(work, later, firstRounds);
    PeerTimes laterTimes, firstTimes;
    if (peerError.empty()) {
        ReadPeerLines(DosName(work + "/later.txt"), 1, later + 1, &laterTimes);
        ReadPeerLines(DosName(work + "/later.txt"), 0, 1, &firstTimes);
        ReadPeerLines(DosName(work + "/first.txt"), 0, firstRounds, &firstTimes);
    } else {
        fprintf(stderr, "bench_text: %s (the work folder %s)\n", peerError.c_str(), work.c_str());
    }
    Report("direct: handshake, text and acknowledgement", direct);
    Report("server: to the completion", completion);
    Report("server: to the recipient's push", arrival);
    Report("offline: login to the last of 20 kept texts", offline);
    Report("later direct text (sender, race and text)", laterTimes.direct);
    Report("first text to a contact (with the race)", firstTimes.direct);
    printf("%-44s later %d fell back, %d failed; first %d fell back, %d failed\n", "peer texts not direct:",
           laterTimes.fellBack, laterTimes.failed, firstTimes.fellBack, firstTimes.failed);
    return 0;
}
