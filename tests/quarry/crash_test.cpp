// Durability: a writer killed at random points loses nothing it reported
// stored and leaves every store openable; two threads writing at once lose
// nothing.
#include <process.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "blob_codec.h"
#include "quarry_fixture.h"

namespace {

const char kWriterFlag[] = "--quarry-writer";

// The blob of writer item n: its number and a body whose size varies.
std::string WriterBlob(unsigned n) {
    quarry_blob::Writer w;
    w.U32(n);
    w.Text(std::string(16 + (n * 37) % 2000, char('a' + n % 26)));
    return std::string(w.Bytes().begin(), w.Bytes().end());
}

WORD WriterKind(unsigned n) { return n % 3 == 2 ? 48 : 12; }  // deals go through DPAPI too

// The child: writes items without end and reports each stored one as
// "n kind id" on its acknowledgement file before it writes the next.
void RunWriter(const char* root, const char* registry, const char* ackPath, unsigned first) {
    SDB::SetHostPaths(root, registry);
    if (SDB::Init(NULL) != QR_OK) ExitProcess(3);
    HANDLE ack = CreateFileA(ackPath, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, 0, NULL);
    if (ack == INVALID_HANDLE_VALUE) ExitProcess(4);
    SDBHistory h;
    SDBContactList cl;
    for (unsigned n = first;; ++n) {
        std::string blob = WriterBlob(n);
        HistoryItemInfo info;
        info.m_dwUID = 10002 + n % 2;
        info.m_wKind = WriterKind(n);
        info.m_strText = "EN:item";
        info.m_dwTime = n;
        info.m_dwDataSize = DWORD(blob.size());
        info.m_pData = reinterpret_cast<const BYTE*>(blob.data());
        HistoryItem item(info);
        if (h.Add(item) != QR_OK) ExitProcess(5);
        char line[64];
        int len = sprintf(line, "h %u %u %lu\n", n, unsigned(info.m_wKind), (unsigned long)item.m_dwID);
        if (n % 7 == 0) {
            // The account database is written in the same burst.
            char group[32];
            sprintf(group, "g%u", n);
            if (cl.AddGroup(group) != QR_OK) ExitProcess(6);
            len += sprintf(line + len, "g %u 0 0\n", n);
        }
        DWORD written = 0;
        WriteFile(ack, line, DWORD(len), &written, NULL);
    }
}

// Runs the writer when the test program was started as one.
struct WriterMode {
    WriterMode() {
        int argc = 0;
        LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
        if (!argv || argc != 6 || wcscmp(argv[1], L"--quarry-writer") != 0) {
            LocalFree(argv);
            return;
        }
        char args[4][MAX_PATH * 2];
        for (int i = 0; i < 4; ++i) WideCharToMultiByte(CP_ACP, 0, argv[2 + i], -1, args[i], sizeof args[i], NULL, NULL);
        LocalFree(argv);
        RunWriter(args[0], args[1], args[2], unsigned(atoi(args[3])));
        ExitProcess(0);
    }
} g_writerMode;

struct Ack {
    char what;
    unsigned n, kind, id;
};

std::vector<Ack> ReadAcks(const std::string& path) {
    std::vector<Ack> acks;
    std::istringstream in(qtest::ReadFileBytes(path));
    std::string line;
    // A line cut by the kill has no newline: the item it names was stored,
    // but it was never reported, so it is not counted.
    while (std::getline(in, line)) {
        if (in.eof()) break;
        Ack a;
        if (sscanf(line.c_str(), "%c %u %u %u", &a.what, &a.n, &a.kind, &a.id) == 4) acks.push_back(a);
    }
    return acks;
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

TEST_F(QuarryTest, KilledWritersLoseNothingTheyReportedStored) {
    std::string ackPath = m_place.root + "\\acks.txt";
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    std::mt19937 rng(20261219u);
    unsigned next = 0;
    const int kKills = 30;
    SDB::Down();  // the child owns the account while it runs
    for (int round = 0; round < kKills; ++round) {
        std::string cmd = Quote(self) + " " + kWriterFlag + " " + Quote(m_place.root) + " " + Quote(m_place.registry) +
                          " " + Quote(ackPath) + " " + std::to_string(next);
        STARTUPINFOA si = {sizeof si};
        PROCESS_INFORMATION pi;
        std::vector<char> line(cmd.begin(), cmd.end());
        line.push_back(0);
        ASSERT_TRUE(CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi));
        // Once it reports its first item, kill it somewhere in its writes.
        size_t before = qtest::ReadFileBytes(ackPath).size();
        for (int wait = 0; wait < 2000 && qtest::ReadFileBytes(ackPath).size() == before; ++wait) {
            if (WaitForSingleObject(pi.hProcess, 5) == WAIT_OBJECT_0) break;
        }
        Sleep(rng() % 150);
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 10000);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        ASSERT_EQ(99u, code) << "the writer stopped by itself in round " << round;

        std::vector<Ack> acks = ReadAcks(ackPath);
        if (!acks.empty()) next = acks.back().n + 1000;  // numbers never repeat across rounds
        // Reopening repairs what the kill interrupted; every store opens.
        ASSERT_EQ(QR_OK, SDB::Init(NULL)) << round;
        SDBHistory h;
        for (const Ack& a : acks) {
            if (a.what != 'h') continue;
            BYTE* data = NULL;
            DWORD size = 0;
            ASSERT_EQ(QR_OK, h.GetItemData(10002 + a.n % 2, WORD(a.kind), a.id, &data, &size))
                << "round " << round << " item " << a.n;
            EXPECT_EQ(WriterBlob(a.n), std::string(reinterpret_cast<char*>(data), size));
            free(data);
        }
        CStringArray groups;
        SDBContactList cl;
        ASSERT_EQ(QR_OK, cl.GetGroups(groups));
        for (const Ack& a : acks) {
            if (a.what != 'g') continue;
            bool found = false;
            for (int i = 0; i < groups.GetSize() && !found; ++i) found = groups[i] == ("g" + std::to_string(a.n)).c_str();
            EXPECT_TRUE(found) << "group of item " << a.n;
        }
        for (DWORD uid : {10002u, 10003u}) {
            for (WORD kind : {12, 48}) {
                CPtrList items;
                ASSERT_EQ(QR_OK, h.GetItemList(uid, kind, items));
                DeleteHistoryItems(items);
            }
        }
        // As export and import find them: nothing but the pairs in the user folders.
        CString root;
        GetVTXPath(root, VTX_PATH_HISTORY);
        for (DWORD uid : {10002u, 10003u}) {
            CString folder;
            GetVTXPath(folder, VTX_PATH_USER, 0, uid);
            for (const std::string& f : qtest::ListFolder(std::string(folder)))
                EXPECT_EQ(std::string::npos, f.find('-')) << f;
        }
        SDB::Down();
    }
    ASSERT_EQ(QR_OK, SDB::Init(NULL));
    std::vector<Ack> acks = ReadAcks(ackPath);
    EXPECT_GT(acks.size(), size_t(kKills));  // the writers did get work done
}

TEST_F(QuarryTest, TwoThreadsWritingHistoryLoseNothing) {
    const int kEach = 150;
    std::vector<DWORD> ids[2];
    WORD errors[2] = {0, 0};
    auto writer = [&](int t) {
        SDBHistory h;
        for (int i = 0; i < kEach; ++i) {
            std::string blob = WriterBlob(unsigned(t * 100000 + i));
            HistoryItemInfo info;
            info.m_dwUID = 10002;
            info.m_wKind = 12;
            info.m_strText = "EN:x";
            info.m_dwDataSize = DWORD(blob.size());
            info.m_pData = reinterpret_cast<const BYTE*>(blob.data());
            HistoryItem item(info);
            WORD err = h.Add(item);
            if (err) {
                errors[t] = err;
                return;
            }
            ids[t].push_back(item.m_dwID);
        }
    };
    std::thread a(writer, 0), b(writer, 1);
    a.join();
    b.join();
    ASSERT_EQ(0, errors[0]);
    ASSERT_EQ(0, errors[1]);
    std::map<DWORD, std::string> expect;
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < kEach; ++i) expect[ids[t][size_t(i)]] = WriterBlob(unsigned(t * 100000 + i));
    ASSERT_EQ(size_t(2 * kEach), expect.size());  // no id given twice
    SDBHistory h;
    CPtrList items;
    ASSERT_EQ(QR_OK, h.GetItemList(10002, 12, items));
    EXPECT_EQ(2 * kEach, items.GetCount());
    DeleteHistoryItems(items);
    for (const auto& e : expect) {
        BYTE* data = NULL;
        DWORD size = 0;
        ASSERT_EQ(QR_OK, h.GetItemData(10002, 12, e.first, &data, &size));
        EXPECT_EQ(e.second, std::string(reinterpret_cast<char*>(data), size));
        free(data);
    }
}
