// Cost of the history store: adding one item (each add is a durable commit)
// and reading a contact's last 1000 items with their data.
#include <afx.h>

#include "folder_tree.h"
#include <shlwapi.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quarry.h"
#include "bench_clock.h"

namespace {

using bench::Seconds;


// Passes on the result of Add, which main takes as success when zero.
WORD AddText(SDBHistory& h, DWORD uid, unsigned n) {
    std::string text = "EN:message number " + std::to_string(n) + " with some words in it to look like a chat line";
    // The data block is a 4-byte length, the text and a NUL that the length leaves out. For n = 7
    // the text has 66 characters, so the block takes 4 + 66 + 1 = 71 bytes.
    std::string blob(4, '\0');
    DWORD len = DWORD(text.size());
    memcpy(&blob[0], &len, 4);
    blob += text;
    blob.push_back('\0');
    HistoryItemInfo info;
    info.m_dwUID = uid;
    info.m_strName = "Contact";
    info.m_strText = text.c_str();
    info.m_wKind = 12;
    // One second per item, so that a higher n is also a later time.
    info.m_dwTime = 1700000000 + n;
    info.m_dwDataSize = DWORD(blob.size());
    // Points into blob, which must be complete by now, since growing it could move the buffer.
    info.m_pData = reinterpret_cast<const BYTE*>(blob.data());
    HistoryItem item(info);
    return h.Add(item);
}

}  // namespace

int main(int argc, char** argv) {
    int adds = argc > 1 ? atoi(argv[1]) : 200;
    // Has to be at least 1000, or the read loop below stops with an error.
    int stored = argc > 2 ? atoi(argv[2]) : 1500;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // The process id keeps the folder and the registry key of parallel runs apart.
    std::string root = std::string(temp) + "quarry_bench_" + std::to_string(GetCurrentProcessId());
    std::string reg = "Software\\Orvane\\VantryBench\\Quarry" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(root.c_str(), NULL);
    DWORD uid = 10001;
    SHSetValueA(HKEY_CURRENT_USER, reg.c_str(), "ActiveUser", REG_DWORD, &uid, 4);
    SHSetValueA(HKEY_CURRENT_USER, reg.c_str(), "ServerIP", REG_SZ, "127.0.0.1", 10);
    // The folder and key are named before Init, so that the store opens there.
    SDB::SetHostPaths(root.c_str(), reg.c_str());
    if (SDB::Init(NULL) != QR_OK) {
        fprintf(stderr, "the database did not open\n");
        return 1;
    }

    SDBHistory h;
    std::vector<double> each;
    double start = Seconds();
    for (int i = 0; i < adds; ++i) {
        double t = Seconds();
        if (AddText(h, 10002, unsigned(i))) {
            fprintf(stderr, "add failed\n");
            return 1;
        }
        each.push_back(Seconds() - t);
    }
    double total = Seconds() - start;
    // Sorted times give the percentiles by index: with 200 adds the median is entry 100 and p95 is
    // entry 190.
    std::sort(each.begin(), each.end());
    printf("history add: %d items, mean %.2f ms, median %.2f ms, p95 %.2f ms\n", adds, total * 1000 / adds,
           each[each.size() / 2] * 1000, each[each.size() * 95 / 100] * 1000);

    // Fill another contact to the wanted size with one transaction per item,
    // as the program does, then read its newest 1000.
    for (int i = 0; i < stored; ++i) AddText(h, 10003, unsigned(i));
    const int kReads = 5;
    double readStart = Seconds();
    for (int r = 0; r < kReads; ++r) {
        CPtrList items;
        if (h.GetLastItems(10003, 12, 1000, items, TRUE) || items.GetCount() != 1000) {
            fprintf(stderr, "read failed\n");
            return 1;
        }
        // CPtrList holds bare pointers and doesn't free what they point to, so each round releases
        // its items; that cost is part of the reported time.
        DeleteHistoryItems(items);
    }
    printf("history read: last 1000 of %d items with data, %.2f ms\n", stored, (Seconds() - readStart) * 1000 / kReads);
    double listStart = Seconds();
    for (int r = 0; r < kReads; ++r) {
        CPtrList items;
        h.GetItemList(10003, 12, items);
        DeleteHistoryItems(items);
    }
    printf("history list: all %d items without data, %.2f ms\n", stored, (Seconds() - listStart) * 1000 / kReads);

    // The store goes down before its folder is deleted, because Windows can refuse to remove files
    // that are still open.
    SDB::Down();
    DeleteFolderTree(root);
    SHDeleteKeyA(HKEY_CURRENT_USER, reg.c_str());
    return 0;
}
