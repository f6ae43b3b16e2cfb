// Upload and download rates of one archive file through the stand-in: the
// chunk loops of the request object, each chunk one round trip of the same
// transaction through a real session. Starts vantry_server.exe beside this
// program on a free port with a fresh data folder. Prints MB/s (10^6 bytes
// per second), median and best of the rounds.
//
//   bench_archive [rounds] [megabytes]
#include <winsock2.h>
#include <windows.h>

#include <afx.h>
#include <net_channel.h>
#include <sigilon.h>
#include <tether.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive_transaction.h"
#include "session_client.h"
#include "standin_tools.h"
#include "transaction/server_request.h"
#include "bench_clock.h"

namespace {

using bench::g_Data;
using bench::Run;
using bench::Slurp;
using bench::User;

using bench::Now;

// Ties a session to the wait for a transaction's end. Completion arrives as a message on the
// base's window, so Trip runs one transaction at a time; callers take only status 0 as success,
// and the -1 after 30 s without the message fails like any other.
struct Client : bench::SessionClient {
    Client(DWORD uid, DWORD key, DWORD server, WORD port) : SessionClient(REQ_ARCHIVE_NOTIFY, uid, key, server, port) {}
    // One round trip of t; its status, or -1.
    long long Trip(SArchiveTransaction& t) {
        t.Start();
        return Wait(WM_TRANSACTION_DONE(REQ_ARCHIVE), 30000);
    }
};

// Up: kind 6, the chunks, kind 11. ms, or -1.
double Upload(Client& c, const std::string& local, std::string* storage) {
    SArchiveRequest* r = new SArchiveRequest;
    SArchiveTransaction t(c.wnd, r);
    // The storage name is known once BeginUpload succeeds; it is copied out because the download
    // of the same round asks for it.
    if (!r->BeginUpload(0, local.c_str())) return -1;
    *storage = (LPCSTR)r->m_strStorageName;
    // The clock starts after the local preparation, so the time covers the opening trip, the
    // chunks and the commit.
    double t0 = Now();
    if (c.Trip(t) != 0) return -1;
    for (;;) {
        // Each call turns the same request into its next step and returns the kind; 0 means
        // failure. The commit is tested after Trip, so its own round trip is timed and must
        // succeed.
        BYTE kind = r->PrepareUploadStep();
        if (kind == 0 || c.Trip(t) != 0) return -1;
        if (kind == archive::KIND_COMMIT_UPLOAD) return Now() - t0;
    }
}

// Down: kind 7, the chunks, kind 8. ms, or -1.
double Download(Client& c, DWORD owner, const std::string& storage, const std::string& local) {
    SArchiveRequest* r = new SArchiveRequest;
    SArchiveTransaction t(c.wnd, r);
    if (!r->BeginDownload(owner, storage.c_str(), local.c_str())) return -1;
    double t0 = Now();
    if (c.Trip(t) != 0) return -1;
    for (;;) {
        BYTE kind = r->PrepareDownloadStep();
        if (kind == 0 || c.Trip(t) != 0) return -1;
        if (kind == archive::KIND_END_TRANSFER) return Now() - t0;
    }
}

void Report(const char* what, std::vector<double> ms, size_t bytes) {
    if (ms.empty()) {
        printf("%-24s no samples\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    // The samples are times, so the smallest gives the best rate. 4194304 bytes in 100 ms are
    // 4194.304 / 100 = 41.94 MB/s. Index size / 2 is the middle of five samples; with an even
    // count it is the slower of the middle two.
    double median = bytes / 1000.0 / ms[ms.size() / 2], best = bytes / 1000.0 / ms.front();
    printf("%-24s n=%zu  %zu bytes  median %.2f MB/s  best %.2f MB/s\n", what, ms.size(), bytes, median, best);
}

bool SameFile(const std::string& a, const std::string& b) { return Slurp(a) == Slurp(b); }

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    // Text that is no number gives 0 from atoi and falls back to the default, like a value out of
    // range.
    if (rounds < 1 || rounds > 1000) rounds = 5;
    int mb = argc > 2 ? atoi(argv[2]) : 4;
    if (mb < 1 || mb > 64) mb = 4;
    const size_t bytes = (size_t)mb * 1024 * 1024;
    bench::StartBench("vbench_archive_");

    std::string local = g_Data + "\\source.bin", back = g_Data + "\\back.bin";
    {
        std::vector<BYTE> data(bytes);
        unsigned x = 12345;
        // The fixed seed gives the same bytes in each run. Bits 16 to 23 are taken because the low
        // bits of such a generator repeat after short periods.
        for (BYTE& b : data) b = (BYTE)((x = x * 1103515245u + 12345u) >> 16);
        HANDLE h = CreateFileA(local.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        DWORD done = 0;
        if (h == INVALID_HANDLE_VALUE || !WriteFile(h, data.data(), (DWORD)data.size(), &done, NULL)) return 1;
        CloseHandle(h);
    }

    const DWORD A = 40001;
    std::string keyFile = g_Data + "\\server.pub";
    if (!Run("serverkey --data \"" + g_Data + "\" --out \"" + keyFile + "\"", NULL)) return 1;
    std::string blob = Slurp(keyFile);
    CryptoKey serverKey;
    if (!SCrypto::SetBlob(&serverKey, (const BYTE*)blob.data(), (DWORD)blob.size())) return 1;
    DWORD keyA = User(A, NULL);
    PROCESS_INFORMATION server = {};
    // The quota holds every round's copy.
    std::string quota = std::to_string((bytes * rounds) / 1024000 + 2);
    if (!keyA || !Run("--port 0 --data \"" + g_Data + "\" --keepalive 300000 --archive-quota " + quota, &server))
        return 1;
    WORD port = 0;
    // Up to 200 looks 50 ms apart, about 10 s. While the port file does not exist, Slurp returns
    // an empty string and atoi gives 0, which keeps the loop going.
    for (int i = 0; i < 200 && !port; ++i, Sleep(50)) port = (WORD)atoi(Slurp(g_Data + "\\server.port").c_str());
    if (!port) return 1;

    std::vector<double> up, down;
    bool same = true;
    {
        Client a(A, keyA, serverKey.GetHandle(), port);
        if (!a.Online()) {
            fprintf(stderr, "bench_archive: no login\n");
            TerminateProcess(server.hProcess, 1);
            return 1;
        }
        Sleep(300);
        // Upload and Download give their transactions only a window and a request, so the session
        // must be set here before the first trip.
        SServerRequest::s_pSession = &a.session;
        for (int i = 0; i < rounds; ++i) {
            std::string storage;
            double ms = Upload(a, local, &storage);
            if (ms < 0) {
                fprintf(stderr, "bench_archive: upload %d failed\n", i);
                continue;
            }
            up.push_back(ms);
            ms = Download(a, A, storage, back);
            if (ms < 0) {
                fprintf(stderr, "bench_archive: download %d failed\n", i);
                continue;
            }
            down.push_back(ms);
            same = same && SameFile(local, back);
        }
        // Cleared while a still exists: its session ends with this block, and the static would be
        // left pointing to it.
        SServerRequest::s_pSession = NULL;
        a.session.SetStatus(STATUS_OFFLINE);
        Sleep(300);
    }
    TerminateProcess(server.hProcess, 0);
    WaitForSingleObject(server.hProcess, 5000);
    Report("upload", up, bytes);
    Report("download", down, bytes);
    if (!same) printf("a downloaded copy differs from the file\n");
    return same ? 0 : 1;
}
