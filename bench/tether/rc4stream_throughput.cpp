// Throughput of the encrypted stream over loopback against a plain TCP copy
// of the same bytes. Prints MB/s of each and their ratio.
// Usage: bench_rc4stream [megabytes] [chunk bytes]
#include "sigilon.h"
#include "sigilon_core.h"
#include "tether.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Pair {
    std::unique_ptr<STcpChannel> a, b;
    Pair() {
        NET_INFO t = {0, 1, 0, 0};
        STcpChannel listener(t, 0, inet_addr("127.0.0.1"));
        listener.Listen();
        DWORD addr;
        WORD port;
        listener.GetSockName(addr, port);
        a.reset(new STcpChannel(t));
        b.reset(new STcpChannel(t));
        std::thread th([&] { listener.Accept(b.get(), 5000); });
        a->Connect("127.0.0.1", port, 5000);
        th.join();
    }
};

double seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

template <class Send, class Recv>
double run(size_t total, size_t chunk, Send send, Recv recv) {
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    std::thread reader([&] { recv(total, chunk); });
    send(total, chunk);
    reader.join();
    QueryPerformanceCounter(&t1);
    return double(total) / (1024.0 * 1024.0) / seconds(t0, t1);
}

}  // namespace

int main(int argc, char** argv) {
    size_t mb = argc > 1 ? size_t(std::atoi(argv[1])) : 256;
    size_t chunk = argc > 2 ? size_t(std::atoi(argv[2])) : 65536;
    size_t total = mb * 1024 * 1024;
    SIpChannel::StartSock();
    SCrypto::InitSCrypto(NULL);
    std::vector<BYTE> data(chunk, 0x5A), sink(chunk);

    Pair plain;
    double tcp = run(total, chunk,
        [&](size_t n, size_t c) { for (size_t d = 0; d < n; d += c) plain.a->Write(data.data(), DWORD(c)); },
        [&](size_t n, size_t c) { for (size_t d = 0; d < n; d += c) plain.b->Read(sink.data(), DWORD(c)); });

    Pair enc;
    CryptoKey aKey, bKey;
    auto sa = std::make_shared<sig::Session>(), sb = std::make_shared<sig::Session>();
    uint8_t x[32], y[32];
    sig::random_bytes(x, 32);
    sig::random_bytes(y, 32);
    sa->install(x, y);
    sb->install(y, x);
    aKey.SetSession(sa);
    bKey.SetSession(sb);
    RC4Stream out(enc.a.get(), &aKey, &aKey), in(enc.b.get(), &bKey, &bKey);
    double rc4 = run(total, chunk,
        [&](size_t n, size_t c) { for (size_t d = 0; d < n; d += c) out.Write(data.data(), DWORD(c)); },
        [&](size_t n, size_t c) { for (size_t d = 0; d < n; d += c) in.Read(sink.data(), DWORD(c)); });

    std::printf("bytes %zu MB, chunk %zu\n", mb, chunk);
    std::printf("plain TCP   %8.1f MB/s\n", tcp);
    std::printf("RC4Stream   %8.1f MB/s\n", rc4);
    std::printf("ratio       %8.3f (encrypted / plain)\n", rc4 / tcp);
    return 0;
}
