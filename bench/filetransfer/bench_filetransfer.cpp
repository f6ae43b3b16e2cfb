// The file exchange's data part against a plain TCP copy of the same bytes
// on loopback (file to file, 64 KiB reads and writes) in the same run, and
// apart the times of making the package, the connection with its key
// exchange, the list part, and unpacking. A set of one 64 MiB file of
// random bytes, so that the data part is as large as the set.
//
// Then a larger set end to end: its package made, the offer and list part
// with the answer, the data part and the receiver's unpacking, one after
// the other as the page's worker runs them, against a plain copy of its
// files; and the time to add a folder of many small files to a set.
// VANTRY_BENCH_SET_MB (the large files' MiB, 1024) and
// VANTRY_BENCH_SMALL_FILES (100000) make a quicker run.
#include <winsock2.h>
#include <windows.h>
#include <objbase.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <map>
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
const DWORD kStatusEveryMs = 100;
const int kLargeFiles = 16;
const DWORD kSmallPerFolder = 1000;
const double kGoal = 0.8;

using bench::Seconds;

// A step that failed: said on its own line, so no figure stands for it.
int Fail(int code, const char* what) {
    printf("FAILED: %s\n", what);
    fflush(stdout);
    return code;
}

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
    bool accepted = false, connected = false;
    std::thread t([&] {
        try {
            listener.Accept(*b, 5000);
            accepted = true;
        } catch (NetException&) {
        }
    });
    try {
        (*a)->Connect("127.0.0.1", port, 5000);
        connected = true;
    } catch (NetException&) {
    }
    t.join();
    if (!accepted || !connected) {
        delete *a;
        delete *b;
        *a = *b = NULL;
        return false;
    }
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

bool WriteFileWhole(const std::string& path, const void* data, size_t size) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    BOOL ok = WriteFile(h, data, (DWORD)size, &put, NULL) && put == size;
    CloseHandle(h);
    return ok;
}

// A bounded whole number from the environment, or fallback.
DWORD EnvCount(const char* name, DWORD fallback, DWORD low, DWORD high) {
    char text[32];
    const DWORD n = GetEnvironmentVariableA(name, text, sizeof text);
    if (n == 0 || n >= sizeof text) return fallback;
    char* end = NULL;
    const unsigned long v = strtoul(text, &end, 10);
    if (end == text || *end != 0 || v < low || v > high) {
        printf("%s=%s ignored (%lu to %lu)\n", name, text, (unsigned long)low, (unsigned long)high);
        return fallback;
    }
    return DWORD(v);
}

// One file's bytes [from, to) to copy to dst.
struct Piece {
    std::string src;
    DWORD from, to;
    std::string dst;
};

// The plain copy: each piece over one TCP connection into its file, 64 KiB
// at a time, the reader on its own thread. 0 when a file failed.
double PlainCopy(const std::vector<Piece>& pieces) {
    STcpChannel *a = NULL, *b = NULL;
    if (!Pair(&a, &b)) return 0;
    std::atomic<bool> ok(true);
    const double t0 = Seconds();
    std::thread reader([&] {
        std::vector<BYTE> buf(kCopyChunk);
        try {
            for (const Piece& p : pieces) {
                HANDLE out = CreateFileA(p.dst.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
                if (out == INVALID_HANDLE_VALUE) ok = false;
                DWORD left = p.to - p.from;
                while (ok && left > 0) {
                    DWORD n = b->ReadSome(buf.data(), left < kCopyChunk ? left : kCopyChunk, 30000);
                    DWORD put = 0;
                    if (!WriteFile(out, buf.data(), n, &put, NULL) || put != n) ok = false;
                    left -= n;
                }
                if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
                if (!ok) break;
            }
        } catch (NetException&) {
            ok = false;
        }
        // The writer learns of a failure here at once, not from its time-out.
        if (!ok) b->Close();
    });
    std::vector<BYTE> buf(kCopyChunk);
    try {
        for (const Piece& p : pieces) {
            HANDLE in = CreateFileA(p.src.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
            if (in == INVALID_HANDLE_VALUE || SetFilePointer(in, (LONG)p.from, NULL, FILE_BEGIN) != p.from)
                ok = false;
            DWORD left = p.to - p.from;
            while (ok && left > 0) {
                DWORD n = left < kCopyChunk ? left : kCopyChunk, got = 0;
                // A short file ends the copy; the reader's time-out ends its side.
                if (!ReadFile(in, buf.data(), n, &got, NULL) || got == 0) {
                    ok = false;
                    break;
                }
                a->Write(buf.data(), got, 30000);
                left -= got;
            }
            if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
            if (!ok) break;
        }
    } catch (NetException&) {
        ok = false;
    }
    if (!ok) a->Close();
    reader.join();
    const double t = Seconds() - t0;
    delete a;
    delete b;
    return ok ? t : 0;
}

double PlainCopy(const CString& src, DWORD from, DWORD to, const std::string& dst) {
    return PlainCopy(std::vector<Piece>{{std::string(src), from, to, dst}});
}

// Both sides of one transfer on a loopback pair with proven keys, as the
// page's worker and the accepting thread hold them.
class Exchange {
public:
    explicit Exchange(std::mt19937& rng) : sender(new SFileTransfer(kReceiver, "bench", NULL)) {
        BYTE id[16];
        for (BYTE& b : id) b = BYTE(rng());
        sender->SetTransferId(id);
    }
    ~Exchange() {
        DeleteFileA(sender->GetTempName(0));
        if (receiver != NULL) DeleteFileA(receiver->GetTempName(0));
        delete sender;
        delete receiver;
        for (DWORD h : {ka, kb, kaPub, kbPub})
            if (h != 0) SCrypto::DestroyKey(h);
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    CString Package() const { return sender->GetTempName(0); }

    // The connection: the pair and both keys proven, as the peer race ends it.
    bool Connect() {
        STcpChannel *a = NULL, *b = NULL;
        if (!Pair(&a, &b)) return false;
        SCrypto::GenXKey(&ka);
        SCrypto::GenXKey(&kb);
        kaPub = PublicOf(ka);
        kbPub = PublicOf(kb);
        CryptoKey* aSend = new CryptoKey(kSender, kbPub);
        CryptoKey* aRecv = new CryptoKey(kReceiver, ka);
        CryptoKey* bSend = new CryptoKey(kReceiver, kaPub);
        CryptoKey* bRecv = new CryptoKey(kSender, kb);
        int ra = -1, rb = -1;
        std::thread accept([&] {
            DWORD v = PackVerInfo(2, 23, 1011);
            // Both sides' reads are bounded: a failed side ends the other by its time-out.
            try {
                rb = OnIdentify(b, bSend, bRecv, v, 1, 10000);
            } catch (NetException&) {
            }
        });
        DWORD v = PackVerInfo(2, 23, 1011);
        try {
            ra = Identify(a, aSend, aRecv, v, 1, 10000);
        } catch (NetException&) {
        }
        accept.join();
        sender->SetChannel(std::unique_ptr<SNetChannel>(a));
        sender->SetKeys(aSend, aRecv);
        sender->m_PeerVersion = PackVerInfo(2, 23, 1011);
        receiver = new SFileTransfer(b, bSend, bRecv, kSender, NULL, 0);
        receiver->m_PeerVersion = PackVerInfo(2, 23, 1011);
        DeleteFileA(receiver->GetTempName(0));
        return ra == 0 && rb == 0;
    }

    // The offer and the list part, up to the receiver's tree, and the answer.
    // listTime: from the start to the receiver's tree.
    bool Offer(double* listTime) {
        const double t0 = Seconds();
        bool answered = false;
        std::thread receiving([&] {
            try {
                // The code, as the incoming factory reads it before it builds the object.
                RC4Stream s(receiver->m_pChannel, receiver->m_pSendKey, receiver->m_pReceiveKey);
                WORD code = 0;
                s.Read(&code, 2, 30000);
                if (code != REQ_FILE_TRANSFER) {
                    receiver->m_pChannel->Close();
                    return;
                }
                receiver->Run();
                *listTime = Seconds() - t0;
                if (receiver->GetStatus() != TX_OK) {
                    receiver->m_pChannel->Close();
                    return;
                }
                receiver->m_Answer = 1;
                receiver->SendAnswer();
                answered = true;
            } catch (NetException&) {
                // The sender's read of the answer ends on the closed channel.
                receiver->m_pChannel->Close();
            }
        });
        sender->Execute();
        receiving.join();
        return answered && sender->GetStatus() == TX_OK && receiver->GetStatus() == TX_OK && sender->m_Answer == 1;
    }

    // The data part, both sides.
    bool Data() {
        DWORD rs = 1, rr = 1;
        // A side that fails closes its end, so the other one stops at once.
        std::thread pumping([&] {
            rr = SFileTransfer::ResultOf([&] { receiver->Pump(FALSE, FALSE, NULL); });
            if (rr != 0) receiver->m_pChannel->Close();
        });
        rs = SFileTransfer::ResultOf([&] { sender->Pump(TRUE, FALSE, NULL); });
        if (rs != 0) sender->m_pChannel->Close();
        pumping.join();
        return rs == 0 && rr == 0;
    }

    SFileTransfer* sender;
    SFileTransfer* receiver = NULL;

private:
    DWORD ka = 0, kb = 0, kaPub = 0, kbPub = 0;
};

// The page's progress callback for making and unpacking: counts the bytes,
// makes the status text when a new entry begins, and goes on.
struct PageProgress {
    DWORD range = 0, done = 0, lastIndex = 0xFFFFFFFF;
    const char* prefix;
    CString status;
    explicit PageProgress(const char* p) : prefix(p) {}
};

BOOL ProgressCallback(LPCSTR name, DWORD index, DWORD bytes, SFileTreeNode*, BOOL error, void* context) {
    PageProgress* p = static_cast<PageProgress*>(context);
    if (index == 0xFFFFFFFF) {
        p->range = bytes;
        p->done = 0;
        p->lastIndex = 0xFFFFFFFF;
        return TRUE;
    }
    if (error) return FALSE;
    p->done += bytes;
    if (index != p->lastIndex) {
        p->lastIndex = index;
        p->status = CString(p->prefix) + (name != NULL ? name : "");
    }
    return TRUE;
}

// The page's callback for adding: what cannot be added is counted and left
// out; a status text at most every 100 ms.
// The bench's own: the paths added so far, kept in trail with each text,
// so that a run that dies on the way still says how far it came.
struct AddProgress {
    DWORD lastTick = 0, refused = 0, texts = 0, paths = 0;
    CString status;
    FILE* trail = NULL;
};

BOOL AddCallback(LPCSTR path, SFileTreeNode*, BOOL error, void* context) {
    AddProgress* p = static_cast<AddProgress*>(context);
    if (error) {
        ++p->refused;
        return TRUE;
    }
    const DWORD now = GetTickCount();
    if (now - p->lastTick >= kStatusEveryMs) {
        p->lastTick = now;
        p->status = CString("Adding: ") + (path != NULL ? path : "");
        ++p->texts;
        if (p->trail != NULL) {
            rewind(p->trail);
            fprintf(p->trail, "%10lu\n", (unsigned long)p->paths);
            fflush(p->trail);
        }
    }
    ++p->paths;
    return TRUE;
}

// Random bytes from rng, a word at a time.
void FillRandom(std::vector<char>& data, size_t size, std::mt19937& rng) {
    data.resize(size);
    size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        const unsigned v = rng();
        memcpy(&data[i], &v, 4);
    }
    for (; i < size; ++i) data[i] = char(rng());
}

// A file of size random bytes, written 4 MiB at a time.
bool WriteRandomFile(const std::string& path, DWORD size, std::mt19937& rng) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::vector<char> chunk;
    bool ok = true;
    for (DWORD left = size; ok && left > 0;) {
        const DWORD n = left < (4u << 20) ? left : (4u << 20);
        FillRandom(chunk, n, rng);
        DWORD put = 0;
        ok = WriteFile(h, chunk.data(), n, &put, NULL) && put == n;
        left -= n;
    }
    CloseHandle(h);
    return ok;
}

// The entries of a folder: name and whether it is a folder.
std::map<std::string, bool> Entries(const std::string& folder) {
    std::map<std::string, bool> out;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        if (strcmp(fd.cFileName, ".") == 0 || strcmp(fd.cFileName, "..") == 0) continue;
        out[fd.cFileName] = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return out;
}

bool SameFile(const std::string& a, const std::string& b) {
    HANDLE ha = CreateFileA(a.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    HANDLE hb = CreateFileA(b.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    bool same = ha != INVALID_HANDLE_VALUE && hb != INVALID_HANDLE_VALUE;
    std::vector<char> ba(1u << 20), bb(1u << 20);
    while (same) {
        DWORD na = 0, nb = 0;
        if (!ReadFile(ha, ba.data(), (DWORD)ba.size(), &na, NULL) ||
            !ReadFile(hb, bb.data(), (DWORD)bb.size(), &nb, NULL) || na != nb || memcmp(ba.data(), bb.data(), na) != 0)
            same = false;
        if (na == 0) break;
    }
    if (ha != INVALID_HANDLE_VALUE) CloseHandle(ha);
    if (hb != INVALID_HANDLE_VALUE) CloseHandle(hb);
    return same;
}

// The same names, kinds and bytes below both folders, nothing more in either.
bool SameTree(const std::string& a, const std::string& b) {
    const std::map<std::string, bool> ea = Entries(a), eb = Entries(b);
    if (ea != eb) return false;
    for (const auto& e : ea) {
        const std::string pa = a + "\\" + e.first, pb = b + "\\" + e.first;
        if (e.second ? !SameTree(pa, pb) : !SameFile(pa, pb)) return false;
    }
    return true;
}

// Removes the benchmark's folder on every way out of main.
struct FolderGuard {
    std::string folder;
    ~FolderGuard() { DeleteFolderTree(folder); }
};

// The first measurement: one 64 MiB file, the data part against a plain copy.
int SingleFile(const std::string& base, std::mt19937& rng) {
    const std::string src = base + "\\src", dst = base + "\\dst";
    CreateDirectoryA(src.c_str(), NULL);
    {
        std::vector<char> data(64u << 20);
        for (char& c : data) c = char(rng());
        if (!WriteFileWhole(src + "\\big.bin", data.data(), data.size())) return Fail(1, "the 64 MiB file not written");
    }

    Exchange x(rng);
    const CString package = x.Package();
    SFileTreeNode* root = SFileTreeNode::Create(TRUE, "", "", NULL, NULL, NULL, 0, 0, 0);
    const BOOL added = root->AddPath((src + "\\big.bin").c_str(), NULL, NULL, NULL);
    x.sender->SetTree(root);
    if (!added) return Fail(2, "the 64 MiB file not added to the set");
    double t0 = Seconds();
    const BOOL made = MakePackage(root, package, NULL, NULL);
    const double makeTime = Seconds() - t0;
    if (!made) return Fail(2, "MakePackage");

    t0 = Seconds();
    const bool connected = x.Connect();
    const double connectTime = Seconds() - t0;
    if (!connected) return Fail(4, "the connection with its key exchange");

    double listTime = 0;
    if (!x.Offer(&listTime)) return Fail(5, "the offer and list part");

    t0 = Seconds();
    if (!x.Data()) return Fail(6, "the data part");
    const double pumpTime = Seconds() - t0;
    const DWORD zip = x.receiver->m_LastOffset, total = zip + x.receiver->m_LastCount;

    const double copyTime = PlainCopy(package, zip, total, base + "\\copy.bin");
    if (copyTime == 0) return Fail(6, "the plain TCP copy");

    t0 = Seconds();
    CreateDirectoryA(dst.c_str(), NULL);
    const BOOL extracted = ExtractPackage(x.receiver->GetTempName(0), NULL, NULL, dst.c_str(), x.receiver->GetTree());
    const double extractTime = Seconds() - t0;
    const bool equal = extracted && SameFile(src + "\\big.bin", dst + "\\big.bin");

    const double mb = double(total - zip) / 1e6;
    printf("data part: %lu bytes\n", (unsigned long)(total - zip));
    printf("data-part pump: %.1f MB/s (%.3f s)\n", mb / pumpTime, pumpTime);
    printf("plain TCP copy, 64 KiB: %.1f MB/s (%.3f s)\n", mb / copyTime, copyTime);
    printf("ratio pump / copy: %.2f\n", copyTime / pumpTime);
    printf("MakePackage: %.3f s\n", makeTime);
    printf("ExtractPackage: %.3f s%s\n", extractTime, extracted ? "" : " (FAILED)");
    printf("connection with key exchange: %.3f s\n", connectTime);
    printf("offer and list part: %.3f s\n", listTime);
    printf("unpacked file equal: %s\n", equal ? "yes" : "no");
    DeleteFolderTree(src);
    DeleteFolderTree(dst);
    DeleteFileA((base + "\\copy.bin").c_str());
    return equal ? 0 : 7;
}

// The second: a set of setMb MiB in 16 files in two nested folders, a few
// small files and an empty folder, end to end against a plain copy.
int LargeSet(const std::string& base, DWORD setMb, std::mt19937& rng) {
    const std::string top = base + "\\set_src", set = top + "\\set", copy = base + "\\set_copy",
                      dst = base + "\\set_dst";
    const DWORD fileSize = DWORD((unsigned long long)setMb * 1048576 / kLargeFiles);
    const std::string media = set + "\\media", more = media + "\\more";
    for (const std::string& f : {top, set, media, more, set + "\\empty"}) CreateDirectoryA(f.c_str(), NULL);
    std::vector<std::string> files;
    for (int i = 0; i < kLargeFiles; ++i) {
        char name[32];
        snprintf(name, sizeof name, "\\part%02d.bin", i);
        files.push_back((i < kLargeFiles / 2 ? media : more) + name);
    }
    files.push_back(set + "\\notes.txt");
    files.push_back(set + "\\one.bin");
    files.push_back(set + "\\zero.bin");
    files.push_back(media + "\\small.dat");
    double t0 = Seconds();
    for (int i = 0; i < kLargeFiles; ++i)
        if (!WriteRandomFile(files[i], fileSize, rng)) return Fail(8, "the set's files not written");
    const char notes[] = "notes on the set: sixteen parts of random bytes, two folders deep.\r\n";
    if (!WriteFileWhole(files[kLargeFiles], notes, sizeof notes - 1) ||
        !WriteFileWhole(files[kLargeFiles + 1], "x", 1) || !WriteFileWhole(files[kLargeFiles + 2], "", 0) ||
        !WriteRandomFile(files[kLargeFiles + 3], 3000, rng))
        return Fail(8, "the set's small files not written");
    printf("set: %u files of %lu bytes in two nested folders, 4 small files, an empty folder (made in %.1f s)\n",
           (unsigned)kLargeFiles, (unsigned long)fileSize, Seconds() - t0);

    // The plain copy of the same files, into a copy of the folders.
    std::vector<Piece> pieces;
    DWORD setBytes = 0;
    for (const std::string& f : files) {
        WIN32_FILE_ATTRIBUTE_DATA a;
        if (!GetFileAttributesExA(f.c_str(), GetFileExInfoStandard, &a)) return Fail(8, "a file of the set not found");
        pieces.push_back({f, 0, a.nFileSizeLow, copy + f.substr(top.size())});
        setBytes += a.nFileSizeLow;
    }
    for (const std::string& f : {copy, copy + "\\set", copy + "\\set\\media", copy + "\\set\\media\\more"})
        CreateDirectoryA(f.c_str(), NULL);
    const double copyTime = PlainCopy(pieces);
    DeleteFolderTree(copy);
    if (copyTime == 0) return Fail(8, "the plain TCP copy of the set");

    // As the page's worker: the package, the offer with its answer, the data part, the unpacking.
    Exchange x(rng);
    SFileTreeNode* root = SFileTreeNode::Create(TRUE, "..", "", NULL, NULL, NULL, 0, 0, 0);
    if (!root->AddPath(set.c_str(), NULL, NULL, NULL) || root->m_dwTotalSize != setBytes) {
        DeleteTreeNode(root);
        return Fail(8, "the set's folder not added whole");
    }
    PageProgress zipping("Compressing: ");
    t0 = Seconds();
    const BOOL made = MakePackage(root, x.Package(), ProgressCallback, &zipping);
    const double makeTime = Seconds() - t0;
    x.sender->SetTree(root->Clone());
    DeleteTreeNode(root);
    if (!made) return Fail(8, "MakePackage of the set");
    if (zipping.done != setBytes) return Fail(8, "MakePackage's progress did not count the set's bytes");

    t0 = Seconds();
    if (!x.Connect()) return Fail(8, "the connection with its key exchange");
    const double connectTime = Seconds() - t0;

    double listTime = 0;
    t0 = Seconds();
    if (!x.Offer(&listTime)) return Fail(8, "the offer and list part of the set");
    const double offerTime = Seconds() - t0;

    t0 = Seconds();
    if (!x.Data()) return Fail(8, "the data part of the set");
    const double dataTime = Seconds() - t0;
    const DWORD dataBytes = x.receiver->m_LastCount;
    DeleteFileA(x.Package());

    PageProgress unpacking("Extracting: ");
    t0 = Seconds();
    CreateDirectoryA(dst.c_str(), NULL);
    const BOOL extracted =
        ExtractPackage(x.receiver->GetTempName(0), ProgressCallback, &unpacking, dst.c_str(), x.receiver->GetTree());
    const double extractTime = Seconds() - t0;
    DeleteFileA(x.receiver->GetTempName(0));

    const bool equal = extracted && SameTree(top, dst);
    DeleteFolderTree(top);
    DeleteFolderTree(dst);

    const bool counted = !extracted || unpacking.done == setBytes;
    const double total = makeTime + offerTime + dataTime + extractTime;
    const double mb = double(setBytes) / 1e6, ratio = copyTime / total;
    printf("set bytes: %lu; data part: %lu bytes\n", (unsigned long)setBytes, (unsigned long)dataBytes);
    printf("end to end, package to unpacked: %.1f MB/s (%.3f s)\n", mb / total, total);
    printf("  MakePackage: %.3f s\n", makeTime);
    printf("  offer, list part and answer: %.3f s (list part %.3f s)\n", offerTime, listTime);
    printf("  data part: %.3f s (%.1f MB/s)\n", dataTime, double(dataBytes) / 1e6 / dataTime);
    printf("  ExtractPackage: %.3f s%s\n", extractTime, extracted ? "" : " (FAILED)");
    printf("  (connection with key exchange, not counted: %.3f s)\n", connectTime);
    printf("plain TCP copy of the set's files, 64 KiB: %.1f MB/s (%.3f s)\n", mb / copyTime, copyTime);
    printf("ratio plain / end to end: %.2f (goal >= %.1f: %s)\n", ratio, kGoal, ratio >= kGoal ? "met" : "not met");
    printf("unpacked set equal: %s\n", equal ? "yes" : "no");
    if (!counted) return Fail(9, "ExtractPackage's progress did not count the set's bytes");
    return equal ? 0 : 9;
}

// The third, in a process of its own: a folder added to a fresh set as
// the page's worker adds it (COM apartment, the page's callback); the
// figures to result as "seconds files records refused texts free-seconds added",
// the paths added so far to result + ".trail" on the way.
int AddFolder(const char* folder, const char* result) {
    const HRESULT com = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    SFileTreeNode* root = SFileTreeNode::Create(TRUE, "..", "", NULL, NULL, NULL, 0, 0, 0);
    AddProgress adding;
    adding.trail = fopen((std::string(result) + ".trail").c_str(), "w");
    double t0 = Seconds();
    const BOOL added = root->AddPath(folder, AddCallback, &adding, NULL);
    const double addTime = Seconds() - t0;
    if (adding.trail != NULL) fclose(adding.trail);
    const DWORD inSet = root->m_dwFileCount, records = root->m_dwFileCount + root->m_dwFolderCount;
    t0 = Seconds();
    DeleteTreeNode(root);
    const double freeTime = Seconds() - t0;
    if (SUCCEEDED(com)) CoUninitialize();
    FILE* out = fopen(result, "w");
    if (out == NULL) return 1;
    fprintf(out, "%.6f %lu %lu %lu %lu %.6f %d\n", addTime, (unsigned long)inSet, (unsigned long)records,
            (unsigned long)adding.refused, (unsigned long)adding.texts, freeTime, added ? 1 : 0);
    return fclose(out) == 0 ? 0 : 1;
}

// Folders of small files made, then added by a second run of this program,
// so that one that dies on the way is told and its files still go. A set
// holds package_format::kMaxNodes records at most (the root and folders
// included): past that the page leaves paths out and counts them.
int SmallFiles(const std::string& base, DWORD count, std::mt19937& rng) {
    const std::string top = base + "\\small", result = base + "\\add_result.txt";
    CreateDirectoryA(top.c_str(), NULL);
    const DWORD folders = (count + kSmallPerFolder - 1) / kSmallPerFolder;
    char bytes[100];
    double t0 = Seconds();
    for (DWORD made = 0, d = 0; d < folders; ++d) {
        char name[32];
        snprintf(name, sizeof name, "\\d%03lu", (unsigned long)d);
        const std::string folder = top + name;
        if (!CreateDirectoryA(folder.c_str(), NULL)) {
            DeleteFolderTree(top);
            return Fail(10, "a folder of small files not made");
        }
        for (DWORD f = 0; f < kSmallPerFolder && made < count; ++f, ++made) {
            const DWORD size = 1 + rng() % 100;
            for (DWORD i = 0; i < size; ++i) bytes[i] = char('a' + rng() % 26);
            snprintf(name, sizeof name, "\\f%04lu.txt", (unsigned long)f);
            if (!WriteFileWhole(folder + name, bytes, size)) {
                DeleteFolderTree(top);
                return Fail(10, "a small file not written");
            }
        }
    }
    const double makeTime = Seconds() - t0;
    printf("small files: %lu in %lu folders of %lu, 1 to 100 bytes (made in %.1f s)\n", (unsigned long)count,
           (unsigned long)folders, (unsigned long)kSmallPerFolder, makeTime);
    fflush(stdout);

    char self[MAX_PATH];
    const DWORD selfLength = GetModuleFileNameA(NULL, self, sizeof self);
    std::string cmd = std::string("\"") + self + "\" --add \"" + top + "\" \"" + result + "\"";
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (selfLength == 0 || selfLength >= sizeof self ||
        !CreateProcessA(NULL, line.data(), NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
        DeleteFolderTree(top);
        return Fail(10, "the adding process not started");
    }
    // An hour at most: far beyond what the default set takes.
    if (WaitForSingleObject(pi.hProcess, 3600000) != WAIT_OBJECT_0) {
        printf("AddPath of their folder: still running after an hour, ended\n");
        TerminateProcess(pi.hProcess, 1);
        // Its files go only once it has let go of them.
        WaitForSingleObject(pi.hProcess, 60000);
    }
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    double addTime = 0, freeTime = 0;
    unsigned long inSet = 0, records = 0, refused = 0, texts = 0;
    int added = 0;
    FILE* in = fopen(result.c_str(), "r");
    const bool done = code == 0 && in != NULL &&
                      fscanf(in, "%lf %lu %lu %lu %lu %lf %d", &addTime, &inSet, &records, &refused, &texts,
                             &freeTime, &added) == 7;
    if (in != NULL) fclose(in);
    DeleteFileA(result.c_str());
    unsigned long reached = 0;
    FILE* trail = fopen((result + ".trail").c_str(), "r");
    const bool traced = trail != NULL && fscanf(trail, "%lu", &reached) == 1;
    if (trail != NULL) fclose(trail);
    DeleteFileA((result + ".trail").c_str());
    t0 = Seconds();
    DeleteFolderTree(top);
    const double removeTime = Seconds() - t0;
    if (!done) {
        printf("AddPath of their folder: its process ended without its figures (exit code 0x%08lx)",
               (unsigned long)code);
        if (traced) printf(", %lu paths added by then", reached);
        printf("\n");
        return Fail(11, "the small files' set");
    }
    // The root, the folder itself, its folders and the files; what passes the bound stays out.
    const unsigned long long wanted = 2ull + folders + count;
    const unsigned long long bound = package_format::kMaxNodes;
    const unsigned long fit = (unsigned long)(wanted < bound ? wanted : bound);
    const bool all = added && records == fit && (refused != 0) == (wanted > bound);
    printf("AddPath of their folder: %.3f s (%.0f files/s), %lu status texts; the set freed in %.3f s\n", addTime,
           inSet / addTime, texts, freeTime);
    printf("files in the set: %lu of %lu (%lu records of at most %lu), %lu paths left out and counted: %s\n", inSet,
           (unsigned long)count, records, (unsigned long)bound, refused, all ? "as expected" : "no");
    printf("(the small files removed in %.1f s)\n", removeTime);
    return all ? 0 : 11;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--add") == 0) return AddFolder(argv[2], argv[3]);
    SIpChannel::StartSock();
    SCrypto::InitSCrypto(NULL);
    const DWORD setMb = EnvCount("VANTRY_BENCH_SET_MB", 1024, 1, 3072);
    const DWORD smallFiles = EnvCount("VANTRY_BENCH_SMALL_FILES", 100000, 1, 1000000);
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    FolderGuard guard{std::string(temp) + "vantry_bench_filetransfer"};
    const std::string& base = guard.folder;
    DeleteFolderTree(base);
    CreateDirectoryA(base.c_str(), NULL);
    std::mt19937 rng(3);

    int rc = SingleFile(base, rng);
    if (rc != 0) return rc;
    printf("\n");
    rc = LargeSet(base, setMb, rng);
    printf("\n");
    // The small files' row runs whatever the set's check said.
    const int small = SmallFiles(base, smallFiles, rng);
    return rc != 0 ? rc : small;
}
