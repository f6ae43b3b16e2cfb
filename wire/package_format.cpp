// Transfer package layout, name rules and the bounded tree codec (no Win32).
#include "wire/package_format.h"

#include <cstring>
#include <set>

namespace package_format {
namespace {

uint32_t GetU32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void PutU32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    PutU32(b, v);
    out.insert(out.end(), b, b + 4);
}

// Changes only a to z. Bytes from 0x80 up stay as they are, whatever the locale, so FoldedKey,
// EqualsNoCase and CompareNamesAscii agree on which names are equal.
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

bool EqualsNoCase(const char* a, size_t length, const char* b) {
    if (strlen(b) != length) return false;
    for (size_t i = 0; i < length; ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

std::string FoldedKey(const std::string& name) {
    std::string key(name);
    for (char& c : key) c = FoldAscii(c);
    return key;
}

// pos and nodes are shared by the whole recursion. Each advance of pos follows a check against
// size - pos, so pos never passes size and that subtraction cannot wrap.
struct Decoder {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    size_t nodes = 0;

    // Reads one record, then calls itself for each child, which matches the pre-order storage. out
    // is set only on success; on a fault the partly built subtree is freed with its unique_ptr and
    // the code passes straight up.
    uint32_t Read(std::unique_ptr<TreeRecord>& out, unsigned depth, bool root) {
        if (size - pos < kRecordFixedSize) return kBadTree;
        uint32_t count = GetU32(data + pos);
        uint32_t n = GetU32(data + pos + 4);
        uint32_t recordSize = GetU32(data + pos + 8);
        pos += kRecordFixedSize;
        // The bound comes before n + 1 is formed, so a huge length can neither wrap that sum nor
        // reach the name's allocation below.
        if (n > kMaxTreeName) return kBadName;
        if (size - pos < (size_t)n + 1) return kBadTree;
        const char* name = reinterpret_cast<const char*>(data + pos);
        if (data[pos + n] != 0) return kBadTree;
        pos += (size_t)n + 1;
        if (++nodes > kMaxNodes) return kTooManyNodes;
        if (!root) {
            uint32_t err = CheckTreeName(name, n);
            if (err) return err;
        }
        bool folder = count != kFileChildCount;
        if (root && !folder) return kBadTree;
        if (folder && recordSize != 0) return kBadTree;
        std::unique_ptr<TreeRecord> node(new TreeRecord);
        node->name.assign(name, n);
        node->folder = folder;
        node->size = folder ? 0 : recordSize;
        node->total = node->size;
        if (folder && count > 0) {
            // The root has depth 0, so a folder at depth 64 may exist but must be empty. This also
            // bounds the recursion.
            if (depth >= kMaxDepth) return kTooDeep;
            // Every child takes at least a record and a NUL: a count the
            // remaining bytes cannot hold is refused before any is read.
            if (count > kMaxNodes || (size - pos) / (kRecordFixedSize + 1) < count) {
                // With 30 bytes left, 30 / 13 = 2, so a count of 3 ends here as kBadTree. Dividing
                // avoids a product that could overflow.
                return count > kMaxNodes ? kTooManyNodes : kBadTree;
            }
            // One set per folder: "Readme" and "README" clash as siblings but may sit in different
            // folders.
            std::set<std::string> keys;
            for (uint32_t i = 0; i < count; ++i) {
                std::unique_ptr<TreeRecord> child;
                uint32_t err = Read(child, depth + 1, false);
                if (err) return err;
                if (!keys.insert(FoldedKey(child->name)).second) return kDuplicateName;
                node->total += child->total;
                // Checked after each child, and a child's own total is at most kMaxPackage, so the
                // 64-bit sum stays far from overflow.
                if (node->total > kMaxPackage) return kTooLarge;
                node->children.push_back(std::move(child));
            }
        }
        out = std::move(node);
        return kOk;
    }
};

void EncodeRecord(const TreeRecord& r, std::vector<uint8_t>& out) {
    AppendU32(out, r.folder ? (uint32_t)r.children.size() : kFileChildCount);
    AppendU32(out, (uint32_t)r.name.size());
    AppendU32(out, r.folder ? 0 : r.size);
    out.insert(out.end(), r.name.begin(), r.name.end());
    out.push_back(0);
    if (r.folder)
        for (const auto& c : r.children) EncodeRecord(*c, out);
}

}  // namespace

// Indexed by the Fault value, so the texts must keep the order of the enum.
const char* FaultName(uint32_t fault) {
    static const char* const names[] = {"ok",          "bad header",    "bad tree",     "bad name",
                                        "duplicate",   "too deep",      "too many nodes", "too large",
                                        "not in tree", "size mismatch", "path too long", "no entries",
                                        "zip damaged", "write failed",  "cancelled",    "bad argument",
                                        "missing entry", "type mismatch"};
    return fault < sizeof(names) / sizeof(names[0]) ? names[fault] : "?";
}

// "nul .txt" is cut at the dot to "nul " and then to "nul", which matches. "COM10" passes because
// its base has five characters, and "COM0" because the digit must be 1 to 9.
bool IsReservedDeviceName(const char* name, size_t length) {
    // The device is the part before the first dot, trailing spaces ignored.
    size_t base = 0;
    while (base < length && name[base] != '.') ++base;
    while (base > 0 && name[base - 1] == ' ') --base;
    static const char* const fixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* f : fixed)
        if (EqualsNoCase(name, base, f)) return true;
    if (base == 4 && (EqualsNoCase(name, 3, "COM") || EqualsNoCase(name, 3, "LPT")) && name[3] >= '1' &&
        name[3] <= '9')
        return true;
    return false;
}

uint32_t CheckTreeName(const char* name, size_t length) {
    if (name == nullptr || length == 0 || length > kMaxTreeName) return kBadName;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)name[i];
        if (c < 0x20 || c == 0x7F) return kBadName;
        // strchr would also find the string's own NUL, but c cannot be 0 here because the control
        // character check came first.
        if (strchr("\\/:<>\"|?*", c) != nullptr) return kBadName;
    }
    // Also "." and "..": they end in a dot.
    char last = name[length - 1];
    if (last == '.' || last == ' ') return kBadName;
    if (IsReservedDeviceName(name, length)) return kBadName;
    return kOk;
}

uint32_t CheckEntryName(const char* name, size_t length) {
    if (name == nullptr || length == 0 || length > kMaxEntryName) return kBadName;
    // Each component is a tree name: an absolute path starts with an empty
    // one, a drive prefix holds ':', and "." or ".." are refused.
    size_t start = 0;
    // Runs one step past the last character so that the final component is checked as well. "a/b"
    // gives "a" and "b"; "a/" and "a//b" each give an empty component and are refused.
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || name[i] == '\\' || name[i] == '/') {
            uint32_t err = CheckTreeName(name + start, i - start);
            if (err) return err;
            start = i + 1;
        }
    }
    return kOk;
}

// Bytes compare as unsigned after folding, so those from 0x80 up sort behind ASCII. When one name
// is the start of the other, the shorter comes first.
int CompareNamesAscii(const std::string& a, const std::string& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = (unsigned char)FoldAscii(a[i]), y = (unsigned char)FoldAscii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// After a fault root is null and *consumed is 0. Bytes behind the tree are no fault here; the
// caller can detect them by comparing *consumed with size.
uint32_t DecodeTree(const uint8_t* data, size_t size, std::unique_ptr<TreeRecord>& root, size_t* consumed) {
    root.reset();
    if (consumed) *consumed = 0;
    if (data == nullptr && size != 0) return kBadTree;
    if (size > kMaxListPart) return kTooLarge;
    Decoder d{data, size};
    std::unique_ptr<TreeRecord> r;
    uint32_t err = d.Read(r, 0, true);
    if (err) return err;
    root = std::move(r);
    if (consumed) *consumed = d.pos;
    return kOk;
}

void EncodeTree(const TreeRecord& root, std::vector<uint8_t>& out) { EncodeRecord(root, out); }

void EncodeHeader(const Header& h, uint8_t out[kHeaderSize]) {
    PutU32(out + kMagicOffset, h.magic);
    PutU32(out + kZeroOffset, h.zero);
    PutU32(out + kTotalOffset, h.total);
    PutU32(out + kZipOffsetOffset, h.zipOffset);
}

Header DecodeHeader(const uint8_t in[kHeaderSize]) {
    Header h;
    h.magic = GetU32(in + kMagicOffset);
    h.zero = GetU32(in + kZeroOffset);
    h.total = GetU32(in + kTotalOffset);
    h.zipOffset = GetU32(in + kZipOffsetOffset);
    return h;
}

uint32_t CheckHeader(const Header& h, uint64_t fileSize) {
    if (h.magic != kMagic || h.zero != 0) return kBadHeader;
    if (fileSize > kMaxPackage) return kTooLarge;
    if (h.total != fileSize) return kBadHeader;
    // The smallest offset is 16 + 12 + 1 = 29: the header and a root record with an empty name and
    // its NUL. An offset equal to total, an empty zip part, passes.
    if (h.zipOffset < kHeaderSize + kRecordFixedSize + 1 || h.zipOffset > h.total) return kBadHeader;
    if (h.zipOffset > kMaxListPart) return kTooLarge;
    return kOk;
}

// perEntry is 30 + 46 + 520 + 128 + 16 + 64 = 804. A lone empty root gives 65536 + 804 + 22 +
// 65535 = 131897 bytes.
uint64_t MaxZipPart(uint64_t treeTotal, size_t nodeCount) {
    const uint64_t perEntry = 30 + 46 + 2 * kMaxEntryName + 2 * 64 + 16 + 64;
    return treeTotal + treeTotal / 1024 + 64 * 1024 + (uint64_t)nodeCount * perEntry + 22 + 0xFFFF;
}

// 1234567 gives 1235 and then "1,235": four digits make lead 1, so the comma goes in before index
// 1. The i != 0 test stops a leading comma when the digit count is a multiple of three. An exact
// 2000 gives "3".
std::string FormatKBytes(uint32_t bytes) {
    uint32_t k = bytes == 0 ? 0 : bytes / 1000 + 1;
    std::string digits = std::to_string(k);
    std::string out;
    size_t lead = digits.size() % 3;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (i % 3) == lead % 3) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

}  // namespace package_format
