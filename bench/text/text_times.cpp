// Times of a text: direct on a fresh loopback connection (the handshake,
// the text and its acknowledgement; the connection race is not in it),
// through the stand-in to an online recipient (to the completion, and to
// the push reaching the recipient's session), and kept for an offline
// recipient (from his login to the last kept text's push). Starts
// vantry_server.exe beside this program on a free port with a fresh data
// folder. Prints milliseconds: median and 99th percentile.
//
//   bench_text [rounds]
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

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 200;
    if (rounds < 1 || rounds > 100000) rounds = 200;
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
    Report("direct: handshake, text and acknowledgement", direct);
    Report("server: to the completion", completion);
    Report("server: to the recipient's push", arrival);
    Report("offline: login to the last of 20 kept texts", offline);
    return 0;
}
