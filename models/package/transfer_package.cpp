// Writing, reading and unpacking transfer packages.
#include "package/transfer_package.h"

#include <ioapi.h>
#include <scoped_handle.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace package_format;

namespace {

// Builds a package from a file tree and unpacks one again: a header, the list of tree records,
// then a zip archive of the contents. MakePackage saves header and tree first, then lets the zip
// library append to the same file, one entry per node below the root. ExtractPackage checks
// header, tree, path lengths and archive size before it creates anything, and then ExtractEntries
// holds each zip entry against its tree node while writing. A callback follows both directions and
// can cancel them; when reading, the reason for a failure goes to the optional fault value.
const DWORD kChunk = 2048;
// Index given to the callback for events of the whole package rather than of one entry.
const DWORD kStartIndex = 0xFFFFFFFF;
// A file this large is first tried: when its start does not shrink under
// the fastest deflate (pictures, films, archives, random bytes), it is
// stored, since deflating it costs many times the transfer and gains nothing.
const DWORD kProbeFrom = 256 * 1024;
const DWORD kProbeBytes = 64 * 1024;

// Deflate, or store (0) for a file whose first bytes do not compress; the
// file pointer is back at the start either way.
int CompressionFor(HANDLE file, DWORD size) {
    if (size < kProbeFrom) return Z_DEFAULT_COMPRESSION;
    std::vector<BYTE> head(kProbeBytes);
    DWORD got = 0;
    const BOOL read = ReadFile(file, head.data(), kProbeBytes, &got, NULL);
    // Rewinds before any result is looked at, since AddToZip reads the contents from the current
    // position.
    SetFilePointer(file, 0, NULL, FILE_BEGIN);
    // The size comes from the tree, so the file on disk may be shorter by now; then the sample
    // says too little and the default is used.
    if (!read || got < kProbeBytes) return Z_DEFAULT_COMPRESSION;
    // The worst-case size, so compress2 cannot run out of room. It goes in as the buffer's
    // capacity and comes back as the packed length.
    uLongf packed = compressBound(got);
    std::vector<BYTE> out(packed);
    if (compress2(out.data(), &packed, head.data(), got, Z_BEST_SPEED) != Z_OK) return Z_DEFAULT_COMPRESSION;
    // Deflating must save more than 1/32: of 65536 bytes that is 2048, so a result of 63488 or
    // more means the file is stored.
    return packed >= got - got / 32 ? Z_NO_COMPRESSION : Z_DEFAULT_COMPRESSION;
}

void SetFault(DWORD* fault, DWORD value) {
    if (fault) *fault = value;
}

// Lowest byte first, whatever the machine's order: 0x01020304 is appended as 04 03 02 01.
void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}

// Records of node and its subtree in set order; FALSE past the bounds a
// receiver reads (depth, node count, list part).
BOOL AppendNode(const SFileTreeNode* node, unsigned depth, size_t* nodes, std::vector<uint8_t>& out) {
    // The node is counted before the comparison, so the limit includes the node the walk started
    // from.
    if (++*nodes > kMaxNodes || depth > kMaxDepth || node->m_strName.size() > kMaxTreeName) return FALSE;
    BOOL folder = node->IsFolder();
    // The child count also tells files from folders: a file has the reserved count, while an empty
    // folder has 0 and stays a folder.
    AppendU32(out, folder ? (uint32_t)node->m_Children.size() : kFileChildCount);
    AppendU32(out, (uint32_t)node->m_strName.size());
    AppendU32(out, folder ? 0 : node->m_dwSize);
    out.insert(out.end(), node->m_strName.begin(), node->m_strName.end());
    out.push_back(0);
    // The header's bytes count towards the limit too. Checking after each record stops a huge tree
    // early instead of first building all of it in memory.
    if (out.size() + kHeaderSize > kMaxListPart) return FALSE;
    if (folder)
        for (const SFileTreeNode* c : node->m_Children)
            if (!AppendNode(c, depth + 1, nodes, out)) return FALSE;
    return TRUE;
}

BOOL WriteAll(HANDLE file, const void* data, size_t length) {
    const BYTE* p = static_cast<const BYTE*>(data);
    while (length > 0) {
        // Writes go out in slices of at most 1 MiB, which also keeps a size_t length within the
        // DWORD that WriteFile takes.
        DWORD n = length > 0x100000 ? 0x100000 : (DWORD)length, put = 0;
        if (!WriteFile(file, p, n, &put, NULL) || put != n) return FALSE;
        p += n;
        length -= n;
    }
    return TRUE;
}

BOOL ReadAll(HANDLE file, void* data, DWORD length) {
    BYTE* p = static_cast<BYTE*>(data);
    while (length > 0) {
        DWORD got = 0;
        // A short read is continued, but a read of 0 bytes means the file ended before the
        // requested length and is a failure.
        if (!ReadFile(file, p, length, &got, NULL) || got == 0) return FALSE;
        p += got;
        length -= got;
    }
    return TRUE;
}

BOOL FileSize(HANDLE file, unsigned long long* size) {
    LARGE_INTEGER s;
    if (!GetFileSizeEx(file, &s)) return FALSE;
    *size = (unsigned long long)s.QuadPart;
    return TRUE;
}

// Creates path as a folder with all its missing levels.
BOOL MakeFolders(const std::string& path) {
    if (path.empty()) return FALSE;
    DWORD a = GetFileAttributesA(path.c_str());
    // An existing folder is success; a file of that name is not, since nothing can be created
    // below it.
    if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    size_t cut = path.find_last_of("\\/");
    // The recursion ends at a drive or a leading separator. For "C:\a\b" the cut is at 4, so
    // "C:\a" is made first; there the cut is at 2 and "C:" is not tried.
    if (cut != std::string::npos && cut > 0 && !(cut == 2 && path[1] == ':')) {
        if (!MakeFolders(path.substr(0, cut))) return FALSE;
    }
    if (CreateDirectoryA(path.c_str(), NULL)) return TRUE;
    // Creation can fail because someone else made the folder since the first look, so a folder
    // that is there now still counts as success.
    a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

BOOL MakeFoldersAbove(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    // A bare file name or one directly under a root has no folder to make, which is success.
    if (cut == std::string::npos || cut == 0 || (cut == 2 && path[1] == ':')) return TRUE;
    return MakeFolders(path.substr(0, cut));
}

// --- making the zip part ---

struct MakeJob {
    zipFile zip;
    PackageCallback callback;
    void* context;
};

// Adds the node's entry and then, for a folder, its children, depth first. The first failure or a
// FALSE from the callback stops the whole walk; the caller still has to close the archive.
BOOL AddToZip(MakeJob& job, SFileTreeNode* node, DWORD index, const std::string& parentEntry) {
    const char* name = node->m_strName.c_str();
    if (job.callback && !job.callback(name, index, 0, NULL, FALSE, job.context)) return FALSE;
    // Top-level nodes come with an empty parent, so the root's own name is in no entry: "docs"
    // holding "a.txt" gives "docs" and "docs\a.txt".
    std::string entry = parentEntry.empty() ? node->m_strName : parentEntry + "\\" + node->m_strName;
    ScopedHandle file;
    if (!node->IsFolder()) {
        file.Reset(CreateFileA(node->m_strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL));
        if (!file.IsValid()) {
            if (job.callback) job.callback(node->m_strPath.c_str(), index, 0, NULL, TRUE, job.context);
            return FALSE;
        }
    }
    zip_fileinfo info;
    memset(&info, 0, sizeof(info));
    info.tmz_date.tm_year = node->m_Time.wYear;
    // SYSTEMTIME counts months from 1, the zip library from 0: December goes from 12 to 11. An
    // unset month of 0 stays 0 instead of becoming -1.
    info.tmz_date.tm_mon = node->m_Time.wMonth ? node->m_Time.wMonth - 1 : 0;
    info.tmz_date.tm_mday = node->m_Time.wDay;
    info.tmz_date.tm_hour = node->m_Time.wHour;
    info.tmz_date.tm_min = node->m_Time.wMinute;
    info.tmz_date.tm_sec = node->m_Time.wSecond;
    // The directory bit in here is what ExtractEntries later compares with the node's type.
    info.external_fa = node->m_dwAttributes;
    // The level is chosen before the entry is opened, because the method is fixed for the entry at
    // that point.
    const int level = node->IsFolder() ? Z_DEFAULT_COMPRESSION : CompressionFor(file.Get(), node->m_dwSize);
    if (zipOpenNewFileInZip(job.zip, entry.c_str(), &info, NULL, 0, NULL, 0, NULL,
                            level == Z_NO_COMPRESSION ? 0 : Z_DEFLATED, level) != ZIP_OK) {
        file.Reset();
        if (job.callback) job.callback(node->m_strPath.c_str(), index, 0, NULL, TRUE, job.context);
        return FALSE;
    }
    if (!node->IsFolder()) {
        // Exactly the size in the tree: a file that grew is cut there, one
        // that shrank fails, so the package never disagrees with its tree.
        BYTE chunk[kChunk];
        DWORD remaining = node->m_dwSize;
        BOOL ok = TRUE;
        while (remaining > 0) {
            DWORD want = remaining < kChunk ? remaining : kChunk, got = 0;
            // A failed read and an early end both just leave the loop; the bytes still remaining
            // show the failure below.
            if (!ReadFile(file.Get(), chunk, want, &got, NULL) || got == 0) break;
            if (zipWriteInFileInZip(job.zip, chunk, got) != ZIP_OK) {
                if (job.callback) job.callback(node->m_strPath.c_str(), index, 0, NULL, TRUE, job.context);
                ok = FALSE;
                break;
            }
            remaining -= got;
            if (job.callback && !job.callback(name, index, got, NULL, FALSE, job.context)) {
                ok = FALSE;
                break;
            }
        }
        // Only a file that came up short gets here with ok still set. A failed zip write has
        // already been reported, and a cancel by the callback needs no report.
        if (ok && remaining > 0) {
            if (job.callback) job.callback(node->m_strPath.c_str(), index, 0, NULL, TRUE, job.context);
            ok = FALSE;
        }
        file.Reset();
        // The entry is closed after a failure as well, so that no entry is left open when
        // MakePackage closes the archive.
        if (zipCloseFileInZip(job.zip) != ZIP_OK) ok = FALSE;
        return ok;
    }
    if (zipCloseFileInZip(job.zip) != ZIP_OK) return FALSE;
    DWORD k = 1;
    for (SFileTreeNode* c : node->m_Children) {
        if (!AddToZip(job, c, index + k, entry)) return FALSE;
        ++k;
    }
    return TRUE;
}

// --- extracting ---

BOOL SameTree(const SFileTreeNode* a, const SFileTreeNode* b, DWORD* fault) {
    // Equal child counts are needed before the loop below, which walks both lists in step and
    // tests only the first for its end. The names of the two roots are not compared.
    if (a->IsFolder() != b->IsFolder() || a->m_Children.size() != b->m_Children.size()) {
        SetFault(fault, kNotInTree);
        return FALSE;
    }
    if (!a->IsFolder() && a->m_dwSize != b->m_dwSize) {
        SetFault(fault, kSizeMismatch);
        return FALSE;
    }
    auto i = a->m_Children.begin();
    auto j = b->m_Children.begin();
    for (; i != a->m_Children.end(); ++i, ++j) {
        if ((*i)->m_strName != (*j)->m_strName) {
            SetFault(fault, kNotInTree);
            return FALSE;
        }
        if (!SameTree(*i, *j, fault)) return FALSE;
    }
    return TRUE;
}

// Every node's full target path (destination + '\' + the names) must stay
// under 260 characters; checked for the whole tree before anything is written.
BOOL TreePathsFit(const SFileTreeNode* node, size_t prefix, DWORD* fault) {
    // The prefix is the length of the path so far. From "D:\in" (5), a folder "a" gives 5 + 1 + 1
    // = 7, and a file "b.txt" in it 7 + 1 + 5 = 13.
    for (const SFileTreeNode* c : node->m_Children) {
        size_t length = prefix + 1 + c->m_strName.size();
        if (length > kMaxTargetPath) {
            SetFault(fault, kPathTooLong);
            return FALSE;
        }
        if (c->IsFolder() && !TreePathsFit(c, length, fault)) return FALSE;
    }
    return TRUE;
}

size_t CountNodes(const SFileTreeNode* node) {
    // Counts the node itself too, so callers that want only the nodes below the root subtract one.
    size_t n = 1;
    for (const SFileTreeNode* c : node->m_Children) n += CountNodes(c);
    return n;
}

// The node an entry name stands for: every component must be a child of the
// one before, spelt exactly as in the tree.
const SFileTreeNode* FindEntryNode(const SFileTreeNode* root, const std::string& entry) {
    const SFileTreeNode* node = root;
    size_t start = 0;
    // For "a\b" the starts are 0 and 2, and then 4, past the size of 3, ends the loop. The <=
    // keeps an empty part after a trailing '\' in the lookup instead of dropping it.
    while (start <= entry.size()) {
        size_t cut = entry.find('\\', start);
        if (cut == std::string::npos) cut = entry.size();
        std::string part = entry.substr(start, cut - start);
        // A file cannot have further components below it.
        if (!node->IsFolder()) return NULL;
        const SFileTreeNode* next = node->FindChild(part.c_str());
        // The second comparison demands the exact spelling, however loosely FindChild may match.
        if (next == NULL || next->m_strName != part) return NULL;
        node = next;
        start = cut + 1;
    }
    return node;
}

// The full path of a target lies inside the destination.
BOOL InsideDestination(const std::string& destination, const std::string& target) {
    char full[MAX_PATH + 1];
    char* leaf = NULL;
    // Resolves "." and ".." as Windows would, so the comparison sees where the file would really
    // land. The destination must already be absolute. When the buffer is too small the call
    // returns the size it needs, hence the upper test.
    DWORD n = GetFullPathNameA(target.c_str(), sizeof(full), full, &leaf);
    if (n == 0 || n >= sizeof(full)) return FALSE;
    // The added '\' keeps a sibling such as "C:\in2" from passing as part of "C:\in".
    std::string prefix = destination + "\\";
    return strlen(full) > prefix.size() && _strnicmp(full, prefix.c_str(), prefix.size()) == 0;
}

// Closes the archive, and with it the package file, on every way out of ExtractPackage.
struct Unzipper {
    unzFile zip = NULL;
    ~Unzipper() {
        if (zip) unzClose(zip);
    }
};

// Goes over the entries twice: first to compare the claimed sizes with the tree's total, then to
// check and write each one. It stops at the first fault; files finished before that stay on disk.
DWORD ExtractEntries(unzFile zip, const SFileTreeNode* root, const std::string& destination,
                     PackageCallback callback, void* context) {
    unz_global_info global;
    if (unzGetGlobalInfo(zip, &global) != UNZ_OK) return kZipDamaged;
    if (global.number_entry == 0) return kNoEntries;
    // The root has no entry of its own, so it is left out of the count.
    size_t nodes = CountNodes(root) - 1;
    if (global.number_entry > nodes) return kNotInTree;

    // First pass: the sum of what the entries say they hold.
    unsigned long long sum = 0;
    int rc = unzGoToFirstFile(zip);
    for (uLong i = 0; i < global.number_entry; ++i) {
        if (rc != UNZ_OK) return kZipDamaged;
        unz_file_info info;
        if (unzGetCurrentFileInfo(zip, &info, NULL, 0, NULL, 0, NULL, 0) != UNZ_OK) return kZipDamaged;
        sum += info.uncompressed_size;
        // Tested after each addition, so the pass ends at the first entry that overshoots.
        if (sum > root->m_dwTotalSize) return kSizeMismatch;
        rc = unzGoToNextFile(zip);
    }
    // Tells the callback the total for its progress; a FALSE here cancels before any entry is
    // written.
    if (callback && !callback(NULL, kStartIndex, (DWORD)sum, NULL, FALSE, context)) return kCancelled;

    // Nodes that already had their entry. It catches a second entry for the same node, and its
    // final size shows whether any node was left out.
    std::set<const SFileTreeNode*> given;
    rc = unzGoToFirstFile(zip);
    for (uLong i = 0; i < global.number_entry; ++i) {
        if (rc != UNZ_OK) return kZipDamaged;
        unz_file_info info;
        char name[kMaxEntryName + 2];
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof(name), NULL, 0, NULL, 0) != UNZ_OK) return kZipDamaged;
        // A longer name is refused, never cut; a NUL inside is no name.
        if (info.size_filename > kMaxEntryName) return kBadName;
        // The library ends the name with a NUL only when the buffer has room, so the end is set
        // here. The length check above keeps this index inside the buffer.
        name[info.size_filename] = '\0';
        if (strlen(name) != info.size_filename) return kBadName;
        DWORD err = CheckEntryName(name, info.size_filename);
        if (err) return err;
        std::string entry(name);
        // Both separators are accepted in the archive, but FindEntryNode and the target path work
        // with '\' alone.
        for (char& c : entry)
            if (c == '/') c = '\\';
        const SFileTreeNode* node = FindEntryNode(root, entry);
        if (node == NULL) return kNotInTree;
        if (!given.insert(node).second) return kDuplicateName;
        BOOL folderEntry = (info.external_fa & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (folderEntry != node->IsFolder()) return kTypeMismatch;
        // The entry's claim is checked before a file is created; the bytes that really come out
        // are counted again below.
        if (info.uncompressed_size != (node->IsFolder() ? 0 : node->m_dwSize)) return kSizeMismatch;
        std::string target = destination + "\\" + entry;
        if (target.size() > kMaxTargetPath) return kPathTooLong;
        if (!InsideDestination(destination, target)) return kBadName;

        if (node->IsFolder()) {
            // Folder entries make their folders, so empty folders arrive too.
            if (!MakeFolders(target)) return kWriteFailed;
            // This branch skips the end of the loop, so it has to move to the next entry itself.
            rc = unzGoToNextFile(zip);
            continue;
        }
        // A file's entry may come before that of its folder, so the folders above it are made here
        // when needed.
        if (!MakeFoldersAbove(target)) return kWriteFailed;
        if (unzOpenCurrentFile(zip) != UNZ_OK) return kZipDamaged;
        // An existing file at the target is replaced, and nobody else can open the new one while
        // it is being written.
        ScopedHandle file(
            CreateFileA(target.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
        if (!file.IsValid()) {
            unzCloseCurrentFile(zip);
            return kWriteFailed;
        }
        DWORD result = kOk;
        DWORD written = 0;
        BYTE chunk[kChunk];
        for (;;) {
            int got = unzReadCurrentFile(zip, chunk, kChunk);
            if (got < 0) {
                result = kZipDamaged;
                break;
            }
            if (got == 0) break;
            // Never more than the tree's size for it.
            if ((DWORD)got > node->m_dwSize - written) {
                result = kSizeMismatch;
                break;
            }
            DWORD put = 0;
            if (!WriteFile(file.Get(), chunk, (DWORD)got, &put, NULL) || put != (DWORD)got) {
                result = kWriteFailed;
                break;
            }
            // Since each chunk is tested against what is left, written never exceeds the node's
            // size and the subtraction above cannot wrap. A file of 5000 bytes arrives as 2048,
            // 2048 and 904.
            written += put;
            if (callback && !callback(entry.c_str(), i, put, NULL, FALSE, context)) {
                result = kCancelled;
                break;
            }
        }
        // Too many bytes were caught in the loop; this catches too few.
        if (result == kOk && written != node->m_dwSize) result = kSizeMismatch;
        // Closed after failures too, as the next entry cannot be read otherwise. The close result
        // counts only when all else went well, so an earlier reason is kept.
        int closed = unzCloseCurrentFile(zip);
        if (result == kOk && closed != UNZ_OK) result = kZipDamaged;  // a CRC that does not match
        if (result == kOk) {
            FILETIME local, utc;
            // The zip date is packed with the day in the upper 16 bits and the time of day in the
            // lower 16. It is local time, while SetFileTime wants UTC. The times are set after the
            // last write, which would otherwise replace them.
            WORD dosDate = (WORD)(info.dosDate >> 16), dosTime = (WORD)info.dosDate;
            if (DosDateTimeToFileTime(dosDate, dosTime, &local) && LocalFileTimeToFileTime(&local, &utc))
                SetFileTime(file.Get(), &utc, NULL, &utc);
        }
        // The handle shares nothing, so it must be closed before the file can be deleted.
        file.Reset();
        if (result != kOk) {
            DeleteFileA(target.c_str());
            return result;
        }
        rc = unzGoToNextFile(zip);
    }
    // Each node in the set is a different one from below the root, so equal counts mean that every
    // node had its entry.
    if (given.size() != nodes) return kMissingEntry;
    return kOk;
}

}  // namespace

BOOL STransferPackage::WriteNode(HANDLE file, const SFileTreeNode* node) {
    if (node == NULL) return FALSE;
    std::vector<uint8_t> out;
    size_t nodes = 0;
    // Starts at the node's real depth, so a subtree is held to the same depth limit as the whole
    // tree. The records are complete in memory before the first write, so a refused subtree leaves
    // nothing in the file.
    return AppendNode(node, node->Depth(), &nodes, out) && WriteAll(file, out.data(), out.size());
}

BOOL STransferPackage::SaveTree(const SFileTreeNode* root, LPCSTR path) {
    if (root == NULL || path == NULL || !root->IsFolder()) return FALSE;
    std::vector<uint8_t> tree;
    size_t nodes = 0;
    // Encoded before the file is created, so a tree past the bounds does not touch the path.
    if (!AppendNode(root, 0, &nodes, tree)) return FALSE;
    ScopedHandle file(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.IsValid()) return FALSE;
    Header h;
    uint8_t bytes[kHeaderSize];
    // This first header only holds the place; the real one follows once the tree is written.
    EncodeHeader(h, bytes);
    BOOL ok = WriteAll(file.Get(), bytes, sizeof(bytes)) && WriteAll(file.Get(), tree.data(), tree.size());
    if (ok) {
        // Without an archive yet, the total equals the zip offset. PackageZipOpen can then accept
        // the file and start the archive right at its end.
        h.total = h.zipOffset = (uint32_t)(kHeaderSize + tree.size());
        EncodeHeader(h, bytes);
        // SetFilePointer returns the new position, so 0 is success here.
        ok = SetFilePointer(file.Get(), 0, NULL, FILE_BEGIN) == 0 && WriteAll(file.Get(), bytes, sizeof(bytes));
    }
    return ok;
}

// Turns decoded records into tree nodes, children first attached to their parent and then owned by
// it. On failure the part built so far is deleted and NULL returned.
SFileTreeNode* STransferPackage::FromRecord(const TreeRecord& record, DWORD* fault) {
    SFileTreeNode* node = SFileTreeNode::Create(record.folder, record.name.c_str(), "", NULL, NULL, NULL,
                                                record.size, record.folder ? FILE_ATTRIBUTE_DIRECTORY : 0, 0);
    for (const auto& c : record.children) {
        SFileTreeNode* child = FromRecord(*c, fault);
        if (child == NULL || !node->AddChild(child)) {
            // Without a child the deeper call has already set its reason; only a child refused by
            // AddChild is a duplicate name.
            if (child) SetFault(fault, kDuplicateName);
            DeleteTreeNode(child);
            DeleteTreeNode(node);
            return NULL;
        }
    }
    node->m_bChanged = 1;
    return node;
}

SFileTreeNode* STransferPackage::ReadNode(HANDLE file, SFileTreeNode* parent, DWORD* fault) {
    // Set first, so that each early return below already carries a reason.
    SetFault(fault, kBadTree);
    LARGE_INTEGER zero, at;
    zero.QuadPart = 0;
    unsigned long long size = 0;
    if (!SetFilePointerEx(file, zero, &at, FILE_CURRENT) || !FileSize(file, &size)) return NULL;
    if ((unsigned long long)at.QuadPart > size) return NULL;
    unsigned long long rest = size - (unsigned long long)at.QuadPart;
    // The subtree's length is not known yet, so this reads as much as a list part may hold, or up
    // to the end of the file.
    DWORD want = rest > kMaxListPart ? (DWORD)kMaxListPart : (DWORD)rest;
    std::vector<uint8_t> data(want);
    if (want > 0 && !ReadAll(file, data.data(), want)) return NULL;
    std::unique_ptr<TreeRecord> record;
    size_t used = 0;
    DWORD err = DecodeTree(data.data(), data.size(), record, &used);
    if (err) {
        SetFault(fault, err);
        return NULL;
    }
    LARGE_INTEGER after;
    // Puts the file pointer right behind the records used, undoing the read-ahead: from 1000 with
    // 120 bytes used, the next read starts at 1120.
    after.QuadPart = at.QuadPart + (LONGLONG)used;
    SetFilePointerEx(file, after, NULL, FILE_BEGIN);
    SFileTreeNode* node = FromRecord(*record, fault);
    if (node == NULL) return NULL;
    // A refused node belongs to nobody yet and is deleted here. After success it belongs to the
    // parent, or to the caller when there is no parent.
    if (parent != NULL && !parent->AddChild(node)) {
        SetFault(fault, kDuplicateName);
        DeleteTreeNode(node);
        return NULL;
    }
    SetFault(fault, kOk);
    return node;
}

// Only reads and decodes; the caller must run CheckHeader before relying on the values. The
// outputs are left alone on failure.
BOOL STransferPackage::ReadHeader(LPCSTR path, Header* header, unsigned long long* fileSize) {
    if (path == NULL || header == NULL) return FALSE;
    ScopedHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.IsValid()) return FALSE;
    uint8_t bytes[kHeaderSize];
    unsigned long long size = 0;
    BOOL ok = ReadAll(file.Get(), bytes, sizeof(bytes)) && FileSize(file.Get(), &size);
    file.Reset();
    if (ok) *header = DecodeHeader(bytes);
    if (ok && fileSize) *fileSize = size;
    return ok;
}

SFileTreeNode* STransferPackage::LoadTree(LPCSTR path, DWORD* fault) {
    SetFault(fault, kBadHeader);
    if (path == NULL) return NULL;
    ScopedHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.IsValid()) return NULL;
    SFileTreeNode* root = NULL;
    uint8_t bytes[kHeaderSize];
    unsigned long long size = 0;
    if (ReadAll(file.Get(), bytes, sizeof(bytes)) && FileSize(file.Get(), &size)) {
        Header h = DecodeHeader(bytes);
        // The list part alone may be here (the data part still coming), so
        // the total is not held against the file's size; the tree ends at
        // the zip offset exactly.
        if (h.magic != kMagic || h.zero != 0 || h.zipOffset < kHeaderSize + kRecordFixedSize + 1 ||
            h.zipOffset > h.total || size < h.zipOffset) {
            SetFault(fault, kBadHeader);
        } else if (h.zipOffset > kMaxListPart) {
            SetFault(fault, kTooLarge);
        } else {
            // The checks above guarantee at least one smallest record after the header, so this
            // subtraction cannot wrap.
            std::vector<uint8_t> data(h.zipOffset - kHeaderSize);
            std::unique_ptr<TreeRecord> record;
            size_t used = 0;
            // Preset so that a failed read is reported as a bad tree as well.
            DWORD err = kBadTree;
            if (ReadAll(file.Get(), data.data(), (DWORD)data.size())) {
                err = DecodeTree(data.data(), data.size(), record, &used);
                // Bytes left over between the tree and the zip offset make the tree invalid.
                if (err == kOk && used != data.size()) err = kBadTree;
            }
            if (err == kOk) {
                root = FromRecord(*record, fault);
                if (root) SetFault(fault, kOk);
            } else {
                SetFault(fault, err);
            }
        }
    }
    return root;
}

BOOL MakePackage(SFileTreeNode* root, LPCSTR path, PackageCallback callback, void* context) {
    if (root == NULL || path == NULL || *path == '\0') return FALSE;
    // Offers the callback the whole tree; a FALSE ends the work before anything is on disk.
    if (callback && !callback(NULL, kStartIndex, root->m_dwTotalSize, root, FALSE, context)) return FALSE;
    if (!MakeFoldersAbove(path)) {
        if (callback) callback(NULL, kStartIndex, root->m_dwTotalSize, root, TRUE, context);
        return FALSE;
    }
    // Has to come before the archive is opened, because PackageZipOpen needs an existing file with
    // a valid header.
    if (!STransferPackage::SaveTree(root, path)) {
        DeleteFileA(path);
        return FALSE;
    }
    zlib_filefunc_def funcs;
    FillPackageFileFunc(&funcs);
    MakeJob job{zipOpen2(path, APPEND_STATUS_CREATE, NULL, &funcs), callback, context};
    if (job.zip == NULL) {
        DeleteFileA(path);
        return FALSE;
    }
    BOOL ok = TRUE;
    DWORD k = 1;
    for (SFileTreeNode* c : root->m_Children) {
        // The root is represented by the tree part alone; its children become the top-level
        // entries, numbered from 1.
        if (!AddToZip(job, c, k++, std::string())) {
            ok = FALSE;
            break;
        }
    }
    // Runs after a failure too, since it frees the file for deletion. On success it writes the zip
    // directory and, through PackageZipClose, the final total in the header.
    if (zipClose(job.zip, NULL) != ZIP_OK) ok = FALSE;
    if (!ok) DeleteFileA(path);
    return ok;
}

BOOL ExtractPackage(LPCSTR packagePath, PackageCallback callback, void* context, LPCSTR destination,
                    const SFileTreeNode* accepted, DWORD* fault) {
    SetFault(fault, kBadArgument);
    if (packagePath == NULL || *packagePath == '\0' || destination == NULL || *destination == '\0') return FALSE;

    // The destination as an absolute path without a trailing '\'.
    char full[MAX_PATH + 1];
    char* leaf = NULL;
    // Made absolute because InsideDestination compares it with full paths.
    DWORD n = GetFullPathNameA(destination, sizeof(full), full, &leaf);
    if (n == 0 || n >= sizeof(full)) {
        SetFault(fault, kPathTooLong);
        return FALSE;
    }
    std::string dest(full);
    while (dest.size() > 3 && dest.back() == '\\') dest.pop_back();
    if (dest.size() == 3 && dest[1] == ':') dest.pop_back();  // "C:\" -> "C:" + '\' + name

    // The package's own tree, whole and checked, before anything is written.
    Header h;
    unsigned long long size = 0;
    if (!STransferPackage::ReadHeader(packagePath, &h, &size)) {
        SetFault(fault, kBadHeader);
        return FALSE;
    }
    // LoadTree does not hold the total against the file's size, so a package still incomplete has
    // to be refused here.
    DWORD err = CheckHeader(h, size);
    if (err != kOk) {
        SetFault(fault, err);
        return FALSE;
    }
    SFileTreeNode* root = STransferPackage::LoadTree(packagePath, &err);
    if (root == NULL) {
        SetFault(fault, err);
        return FALSE;
    }
    // Deletes the loaded tree on each return below.
    struct TreeOwner {
        SFileTreeNode* node;
        ~TreeOwner() { DeleteTreeNode(node); }
    } owner{root};
    // With an accepted tree given, the package must match it exactly; SameTree sets the fault.
    // NULL skips the comparison.
    if (accepted != NULL && !SameTree(accepted, root, fault)) return FALSE;
    if (root->m_Children.empty()) {
        SetFault(fault, kNoEntries);
        return FALSE;
    }
    if (!TreePathsFit(root, dest.size(), fault)) return FALSE;
    // What the zip part may take for this tree, so lying records are refused
    // before the archive is read at all.
    if ((unsigned long long)h.total - h.zipOffset > MaxZipPart(root->m_dwTotalSize, CountNodes(root))) {
        SetFault(fault, kTooLarge);
        return FALSE;
    }
    // The first change on disk; all refusals above leave the destination as it was.
    if (!MakeFolders(dest)) {
        SetFault(fault, kWriteFailed);
        return FALSE;
    }
    zlib_filefunc_def funcs;
    FillPackageFileFunc(&funcs);
    Unzipper u;
    u.zip = unzOpen2(packagePath, &funcs);
    if (u.zip == NULL) {
        SetFault(fault, kZipDamaged);
        return FALSE;
    }
    err = ExtractEntries(u.zip, root, dest, callback, context);
    SetFault(fault, err);
    // The callback hears only of failures from ExtractEntries, a cancel included; earlier ones
    // show in the fault and the return value alone.
    if (err != kOk && callback) callback(NULL, kStartIndex, 0, NULL, TRUE, context);
    return err == kOk;
}

void FormatKBytes(DWORD bytes, char* out) {
    if (out == NULL) return;
    std::string s = package_format::FormatKBytes(bytes);
    // Copies the closing NUL too; out must have room for the whole text, as no length is passed.
    memcpy(out, s.c_str(), s.size() + 1);
}
