// The transfer package's layout and the rules for what a package may hold,
// without Win32: a 16-byte header, the tree (pre-order records), then a zip
// archive whose own offsets count from the zip offset. Integers little-endian.
//
// Tree record: u32 child count (0xFFFFFFFF for a file), u32 name length n,
// u32 size (0 for a folder), n name bytes and a NUL. The root's record comes
// first; its name is never used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace package_format {

// Header fields.
constexpr uint32_t kMagic = 0x01020304;
constexpr size_t kHeaderSize = 16;
constexpr size_t kMagicOffset = 0;
constexpr size_t kZeroOffset = 4;       // always 0 in a package this program accepts
constexpr size_t kTotalOffset = 8;      // size of the whole package file
constexpr size_t kZipOffsetOffset = 12; // where the zip part starts (= end of the tree)

constexpr uint32_t kFileChildCount = 0xFFFFFFFF;
constexpr size_t kRecordFixedSize = 12;

// Bounds of what is read from a package, checked before anything is allocated.
constexpr size_t kMaxTreeName = 260;        // bytes of a tree name (261 refused)
constexpr size_t kMaxEntryName = 260;       // bytes of a zip entry name (never cut)
constexpr size_t kMaxTargetPath = 259;      // characters of a full target path (260 refused)
constexpr unsigned kMaxDepth = 64;          // folder levels below the root
constexpr size_t kMaxNodes = 65536;         // records, the root included
constexpr size_t kMaxListPart = 16u << 20;  // header and tree
constexpr uint64_t kMaxPackage = 0xFFFFFFFFull;  // sizes are u32: 4 GiB - 1

// Why a package was refused (0 = accepted). The same values come out of
// ExtractPackage and LoadTree's detailed forms.
enum Fault : uint32_t {
    kOk = 0,
    kBadHeader = 1,      // magic, the 0 field, total against the file, zip offset
    kBadTree = 2,        // a short tree, a bad length, a missing NUL, a file as root
    kBadName = 3,        // a name breaking the name rules
    kDuplicateName = 4,  // two children of one folder with one key
    kTooDeep = 5,
    kTooManyNodes = 6,
    kTooLarge = 7,       // list part past 16 MiB, a file or tree past 4 GiB - 1
    kNotInTree = 8,      // a zip entry that names no node of the tree
    kSizeMismatch = 9,   // an entry whose size is not its node's, data past the tree
    kPathTooLong = 10,   // destination + name reaches 260 characters
    kNoEntries = 11,
    kZipDamaged = 12,    // the zip library refused the archive or an entry
    kWriteFailed = 13,   // creating a folder or writing a file failed
    kCancelled = 14,     // the callback said stop
    kBadArgument = 15,   // no path or no destination
    kMissingEntry = 16,  // a node of the tree that no entry gave
    kTypeMismatch = 17,  // a folder entry for a file node or the other way
};
const char* FaultName(uint32_t fault);

// One name of a tree (no separators at all). Returns kOk or kBadName.
uint32_t CheckTreeName(const char* name, size_t length);
// A zip entry name: components split at '\' or '/', each a tree name;
// no absolute path, no drive prefix, at most kMaxEntryName bytes.
uint32_t CheckEntryName(const char* name, size_t length);
// A reserved device name, also with an extension ("NUL.txt", "com1.x").
bool IsReservedDeviceName(const char* name, size_t length);

// Case-insensitive name key over ASCII; the Win32 tree adds the code page's
// letters on top (see SFileTreeNode::NameLess).
int CompareNamesAscii(const std::string& a, const std::string& b);

// A decoded tree, Win32-free.
struct TreeRecord {
    std::string name;
    bool folder = false;
    uint32_t size = 0;         // a file's size; 0 for folders
    uint64_t total = 0;        // a file: size; a folder: the sum below it
    std::vector<std::unique_ptr<TreeRecord>> children;  // in stored order
};

// Decodes the tree from data (the list part after the header, size bytes).
// Checks every bound and name rule; *consumed gets the bytes used.
uint32_t DecodeTree(const uint8_t* data, size_t size, std::unique_ptr<TreeRecord>& root, size_t* consumed);
// Encodes a tree as the writer stores it (children in the order given).
void EncodeTree(const TreeRecord& root, std::vector<uint8_t>& out);

// The 16 header bytes.
struct Header {
    uint32_t magic = kMagic;
    uint32_t zero = 0;
    uint32_t total = 0;
    uint32_t zipOffset = 0;
};
void EncodeHeader(const Header& h, uint8_t out[kHeaderSize]);
Header DecodeHeader(const uint8_t in[kHeaderSize]);
// A header of a package whose file has fileSize bytes: magic, the 0 field,
// total = fileSize, header <= zip offset <= total, list part within bounds.
uint32_t CheckHeader(const Header& h, uint64_t fileSize);

// The most a sound zip part of a tree can take: the file bytes (deflate
// adds at most a little per 16 KiB block), the local and central records
// of every node with their names, and the end record with a comment.
uint64_t MaxZipPart(uint64_t treeTotal, size_t nodeCount);

// "%u" of bytes / 1000 + 1 ("0" for 0) with ',' every three digits.
std::string FormatKBytes(uint32_t bytes);

}  // namespace package_format
