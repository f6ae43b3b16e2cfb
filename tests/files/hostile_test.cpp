// Hostile packages (make_hostile.py: Python's zipfile behind our header and
// tree), each refused with its own result; nothing is written outside the
// destination, a sentinel tree beside it stays as it was, and what the
// destination holds afterwards is only what came before the refusal.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files_helpers.h"
#include "package/transfer_package.h"

namespace {

struct HostileCase {
    std::string name;
    DWORD fault;
    std::set<std::string> allowed;
};

std::vector<HostileCase> Manifest(const std::string& folder) {
    std::vector<HostileCase> out;
    std::istringstream lines(ftest::ReadBytes(folder + "\\manifest.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        HostileCase c;
        std::string fault, allowed;
        std::getline(f, c.name, '\t');
        std::getline(f, fault, '\t');
        std::getline(f, allowed);
        c.fault = (DWORD)std::stoul(fault);
        if (allowed != "-") {
            std::istringstream a(allowed);
            std::string item;
            while (std::getline(a, item, ',')) c.allowed.insert(item);
        }
        out.push_back(c);
    }
    return out;
}

// Bytes written per entry, as the extraction reports them.
BOOL CountBytes(LPCSTR name, DWORD index, DWORD bytes, SFileTreeNode*, BOOL error, void* context) {
    if (!error && name != NULL && bytes > 0) (*static_cast<std::map<std::string, unsigned long long>*>(context))[name] += bytes;
    return TRUE;
}

const SFileTreeNode* NodeOf(const SFileTreeNode* root, const std::string& entry) {
    const SFileTreeNode* n = root;
    size_t start = 0;
    while (n != NULL && start <= entry.size()) {
        size_t cut = entry.find('\\', start);
        if (cut == std::string::npos) cut = entry.size();
        n = n->FindChild(entry.substr(start, cut - start).c_str());
        start = cut + 1;
    }
    return n;
}

TEST(HostilePackages, EachIsRefusedWithItsResult) {
    std::string folder = ftest::DataFolder("hostile");
    ASSERT_FALSE(folder.empty()) << "VANTRY_FILES_DATA is not set";
    std::vector<HostileCase> cases = Manifest(folder);
    ASSERT_GE(cases.size(), 50u);

    ftest::Scratch s;
    // base\sentinel beside base\in\dest: the destination is one level down,
    // so a name that climbs once or twice lands next to the sentinel.
    std::string sentinel = s.Path("sentinel");
    ftest::MakeFolder(sentinel);
    ftest::MakeFolder(sentinel + "\\docs");
    ftest::WriteBytes(sentinel + "\\a.txt", "sentinel a");
    ftest::WriteBytes(sentinel + "\\docs\\a.txt", "sentinel docs a");
    ftest::MakeFolder(s.Path("in"));
    auto before = ftest::Snapshot(s.root);

    int refusedAsExpected = 0;
    for (const HostileCase& c : cases) {
        std::string dest = s.Path("in\\dest");
        DWORD fault = 99;
        std::string package = folder + "\\" + c.name + ".vtp";
        std::map<std::string, unsigned long long> written;
        BOOL ok = ExtractPackage(package.c_str(), CountBytes, &written, dest.c_str(), NULL, &fault);
        // Never more bytes for an entry than its node has in the tree.
        if (!written.empty()) {
            SFileTreeNode* tree = STransferPackage::LoadTree(package.c_str());
            ASSERT_TRUE(tree != NULL) << c.name;
            for (const auto& w : written) {
                const SFileTreeNode* node = NodeOf(tree, w.first);
                ASSERT_TRUE(node != NULL) << c.name << ": " << w.first;
                EXPECT_LE(w.second, node->m_dwSize) << c.name << ": " << w.first;
            }
            DeleteTreeNode(tree);
        }
        EXPECT_EQ(!!ok, c.fault == 0) << c.name;
        EXPECT_EQ(fault, c.fault) << c.name << ": " << package_format::FaultName(fault) << " instead of "
                                  << package_format::FaultName(c.fault);
        if (fault == c.fault) ++refusedAsExpected;

        std::set<std::string> left;
        for (const auto& e : ftest::Snapshot(dest)) left.insert(e.first);
        EXPECT_EQ(left, c.allowed) << c.name;
        // Nothing outside the destination moved.
        auto now = ftest::Snapshot(s.root);
        for (auto it = now.begin(); it != now.end();) {
            if (it->first.compare(0, 8, "in\\dest\\") == 0 || it->first == "in\\dest")
                it = now.erase(it);
            else
                ++it;
        }
        EXPECT_TRUE(now == before) << c.name << " wrote outside the destination";
        // A fresh destination for the next case.
        for (auto it = left.rbegin(); it != left.rend(); ++it) {
            std::string p = dest + "\\" + *it;
            if (!DeleteFileA(p.c_str())) RemoveDirectoryA(p.c_str());
        }
        RemoveDirectoryA(dest.c_str());
    }
    EXPECT_EQ(refusedAsExpected, (int)cases.size());
}

}  // namespace
