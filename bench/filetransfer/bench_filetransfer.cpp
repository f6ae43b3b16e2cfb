// The file exchange's data part against a plain TCP copy of the same bytes
// on loopback (file to file, 64 KiB reads and writes) in the same run, and
// apart the times of making the package, the connection with its key
// exchange, the list part, and unpacking. A set of one 64 MiB file of
// random bytes, so that the data part is as large as the set.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include <key_exchange.h>
#include <net_channel.h>
#include <net_stream.h>
#include <quarry_paths.h>
#include <quarry_version.h>
#include <sigilon.h>

#include "folder_tree.h"
#include "package/transfer_package.h"
#include "transfer/file_transfer.h"
#include "bench_clock.h"

namespace {

const DWORD kSender = 65001, kReceiver = 65002;
const DWORD kCopyChunk = 64 * 1024;

using bench::Seconds;

NET_INFO Tag(DWORD kind) {
    NET_INFO t = {kind, 1, 0, 0};
    return t;
}

// A connected loopback pair: a connects, b is accepted.
bool Pair(STcpChannel** a, STcpChannel** b) {
    STcpChannel listener(Tag(0), 0, inet_addr("127.0.0.1"));
    if (!listener.Listen()) return false;
    DWORD addr;
    WORD port;
    listener.GetSockName(addr, port);
    *a = new STcpChannel(Tag(1));
    *b = new STcpChannel(Tag(4));
    std::thread t([&] { listener.Accept(*b, 5000); });
    (*a)->Connect("127.0.0.1", port, 5000);
    t.join();
    (*a)->SetTimeout(30000);
    (*b)->SetTimeout(30000);
    return true;
}

DWORD PublicOf(DWORD h) {
    CryptoKey full(0, h), pub;
    BYTE blob[128];
    DWORD n = full.GetPBlob(blob, sizeof blob);
    SCrypto::SetBlob(&pub, blob, n);
    return pub.Detach();
}

bool WriteFileWhole(const std::string& path, const std::vector<char>& data) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    BOOL ok = WriteFile(h, data.data(), (DWORD)data.size(), &put, NULL) && put == data.size();
    CloseHandle(h);
    return ok;
}

// The plain copy: bytes [from, to) of src over TCP into dst, 64 KiB at a time.
double PlainCopy(const CString& src, DWORD from, DWORD to, const std::string& dst) {
    STcpChannel *a = NULL, *b = NULL;
    if (!Pair(&a, &b)) return 0;
    const double t0 = Seconds();
    std::thread reader([&] {
        HANDLE out = CreateFileA(dst.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        std::vector<BYTE> buf(kCopyChunk);
        DWORD left = to - from;
        while (left > 0) {
            DWORD n = b->ReadSome(buf.data(), left < kCopyChunk ? left : kCopyChunk, 30000);
            DWORD put = 0;
            WriteFile(out, buf.data(), n, &put, NULL);
            left -= n;
        }
        CloseHandle(out);
    });
    HANDLE in = CreateFileA(src, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    SetFilePointer(in, (LONG)from, NULL, FILE_BEGIN);
    std::vector<BYTE> buf(kCopyChunk);
    DWORD left = to - from;
    while (left > 0) {
        DWORD n = left < kCopyChunk ? left : kCopyChunk, got = 0;
        ReadFile(in, buf.data(), n, &got, NULL);
        a->Write(buf.data(), got, 30000);
        left -= got;
    }
    CloseHandle(in);
    reader.join();
    const double t = Seconds() - t0;
    delete a;
    delete b;
    return t;
}

}  // namespace

int main() {
    SIpChannel::StartSock();
    SCrypto::InitSCrypto(NULL);
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string base = std::string(temp) + "vantry_bench_filetransfer";
    DeleteFolderTree(base);
    CreateDirectoryA(base.c_str(), NULL);
    const std::string src = base + "\\src", dst = base + "\\dst";
    CreateDirectoryA(src.c_str(), NULL);
    std::vector<char> data(64u << 20);
    std::mt19937 rng(3);
    for (char& c : data) c = char(rng());
    if (!WriteFileWhole(src + "\\big.bin", data)) return 1;
    data.clear();
    data.shrink_to_fit();

    BYTE id[16];
    for (BYTE& b : id) b = BYTE(rng());
    SFileTransfer* sender = new SFileTransfer(kReceiver, "bench", NULL);
    sender->SetTransferId(id);
    const CString package = sender->GetTempName(0);
    SFileTreeNode* root = SFileTreeNode::Create(TRUE, "", "", NULL, NULL, NULL, 0, 0, 0);
    root->AddPath((src + "\\big.bin").c_str(), NULL, NULL, NULL);
    double t0 = Seconds();
    if (!MakePackage(root, package, NULL, NULL)) return 2;
    const double makeTime = Seconds() - t0;
    sender->SetTree(root);

    // The connection: the pair and both keys proven, as the peer race ends it.
    t0 = Seconds();
    STcpChannel *a = NULL, *b = NULL;
    if (!Pair(&a, &b)) return 3;
    DWORD ka = 0, kb = 0;
    SCrypto::GenXKey(&ka);
    SCrypto::GenXKey(&kb);
    DWORD kaPub = PublicOf(ka), kbPub = PublicOf(kb);
    CryptoKey* aSend = new CryptoKey(kSender, kbPub);
    CryptoKey* aRecv = new CryptoKey(kReceiver, ka);
    CryptoKey* bSend = new CryptoKey(kReceiver, kaPub);
    CryptoKey* bRecv = new CryptoKey(kSender, kb);
    int rb = -1;
    std::thread accept([&] {
        DWORD v = PackVerInfo(2, 23, 1011);
        rb = OnIdentify(b, bSend, bRecv, v, 1, 10000);
    });
    DWORD v = PackVerInfo(2, 23, 1011);
    int ra = Identify(a, aSend, aRecv, v, 1, 10000);
    accept.join();
    const double connectTime = Seconds() - t0;
    if (ra != 0 || rb != 0) return 4;
    sender->SetChannel(std::unique_ptr<SNetChannel>(a));
    sender->SetKeys(aSend, aRecv);
    sender->m_PeerVersion = PackVerInfo(2, 23, 1011);
    SFileTransfer* receiver = new SFileTransfer(b, bSend, bRecv, kSender, NULL, 0);
    receiver->m_PeerVersion = PackVerInfo(2, 23, 1011);
    DeleteFileA(receiver->GetTempName(0));

    // The offer and the list part, up to the receiver's tree.
    t0 = Seconds();
    double listTime = 0;
    std::thread receiving([&] {
        RC4Stream s(b, bSend, bRecv);
        WORD code = 0;
        s.Read(&code, 2, 30000);
        receiver->Run();
        listTime = Seconds() - t0;
        receiver->m_Answer = 1;
        receiver->SendAnswer();
    });
    sender->Execute();
    receiving.join();
    if (sender->GetStatus() != TX_OK || receiver->GetStatus() != TX_OK || sender->m_Answer != 1) return 5;

    // The data part.
    DWORD rs = 1, rr = 1;
    t0 = Seconds();
    std::thread pumping([&] { rr = SFileTransfer::ResultOf([&] { receiver->Pump(FALSE, FALSE, NULL); }); });
    rs = SFileTransfer::ResultOf([&] { sender->Pump(TRUE, FALSE, NULL); });
    pumping.join();
    const double pumpTime = Seconds() - t0;
    if (rs != 0 || rr != 0) return 6;
    const DWORD zip = receiver->m_LastOffset, total = zip + receiver->m_LastCount;

    const double copyTime = PlainCopy(package, zip, total, base + "\\copy.bin");

    t0 = Seconds();
    CreateDirectoryA(dst.c_str(), NULL);
    const BOOL extracted = ExtractPackage(receiver->GetTempName(0), NULL, NULL, dst.c_str(), receiver->GetTree());
    const double extractTime = Seconds() - t0;

    const double mb = double(total - zip) / 1e6;
    printf("data part: %lu bytes\n", (unsigned long)(total - zip));
    printf("data-part pump: %.1f MB/s (%.3f s)\n", mb / pumpTime, pumpTime);
    printf("plain TCP copy, 64 KiB: %.1f MB/s (%.3f s)\n", mb / copyTime, copyTime);
    printf("ratio pump / copy: %.2f\n", copyTime / pumpTime);
    printf("MakePackage: %.3f s\n", makeTime);
    printf("ExtractPackage: %.3f s%s\n", extractTime, extracted ? "" : " (FAILED)");
    printf("connection with key exchange: %.3f s\n", connectTime);
    printf("offer and list part: %.3f s\n", listTime);

    DeleteFileA(package);
    DeleteFileA(receiver->GetTempName(0));
    delete sender;
    delete receiver;
    for (DWORD h : {ka, kb, kaPub, kbPub}) SCrypto::DestroyKey(h);
    DeleteFolderTree(base);
    return extracted ? 0 : 7;
}
