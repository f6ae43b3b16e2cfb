// The transfer package file: header, tree, and a zip part whose offsets count
// from the zip offset (layout and bounds in package_format.h).
#pragma once

#include <windows.h>

#include "package/file_tree_node.h"
#include "wire/package_format.h"

struct zlib_filefunc_def_s;

// Header layout, for the exchange that sends the parts.
enum : DWORD {
    kPackageMagic = package_format::kMagic,
    kPackageHeaderSize = (DWORD)package_format::kHeaderSize,
    kPackageTotalField = (DWORD)package_format::kTotalOffset,    // u32 at 8: size of the file
    kPackageZipOffsetField = (DWORD)package_format::kZipOffsetOffset,  // u32 at 12: start of the zip part
    kPackageZeroField = (DWORD)package_format::kZeroOffset,      // u32 at 4: 0
    kPackageMaxListPart = (DWORD)package_format::kMaxListPart,
};

// The one callback of making and extracting a package:
//   (NULL, 0xFFFFFFFF, total bytes, root or NULL, FALSE, context)  the start;
//   (name, index, 0, NULL, FALSE, context)                          making: a node begins;
//   (name, index, chunk bytes, NULL, FALSE, context)                after each chunk;
//   (path or NULL, index, 0, node or NULL, TRUE, context)           a failure.
// FALSE from a call that is no failure cancels the job.
typedef BOOL (*PackageCallback)(LPCSTR name, DWORD index, DWORD bytes, SFileTreeNode* node, BOOL error,
                                void* context);

class STransferPackage {
public:
    // Writes the header and the tree; total = zip offset = the file's size.
    static BOOL SaveTree(const SFileTreeNode* root, LPCSTR path);
    // The tree of a package, or NULL; *fault (optional) says why.
    static SFileTreeNode* LoadTree(LPCSTR path, DWORD* fault = NULL);
    // The header of a package file as read (no check) and the file's size;
    // FALSE when unreadable.
    static BOOL ReadHeader(LPCSTR path, package_format::Header* header, unsigned long long* fileSize = NULL);

    static BOOL WriteNode(HANDLE file, const SFileTreeNode* node);
    // Reads one record with its subtree and attaches it to parent (NULL for
    // the root). The tree is read whole through the bounded codec; see LoadTree.
    static SFileTreeNode* ReadNode(HANDLE file, SFileTreeNode* parent, DWORD* fault = NULL);
    // The Win32 tree of a decoded one (times now, attributes 0x10 for folders).
    static SFileTreeNode* FromRecord(const package_format::TreeRecord& record, DWORD* fault);
};

// The package: SaveTree, then the zip part. On failure the file is deleted.
BOOL MakePackage(SFileTreeNode* root, LPCSTR path, PackageCallback callback, void* context);

// Unpacks a package into destination (made with all missing levels). What is
// written must be the package's own tree, and that tree must equal accepted
// when one is given (names, kinds, sizes); every entry is checked against the
// node it names before a byte of it is written. A refusal ends the extraction,
// deletes the file being written and writes nothing outside destination.
BOOL ExtractPackage(LPCSTR packagePath, PackageCallback callback, void* context, LPCSTR destination,
                    const SFileTreeNode* accepted = NULL, DWORD* fault = NULL);

// "%u" of bytes / 1000 + 1 ("0" for 0), ',' every three digits; out >= 16 chars.
void FormatKBytes(DWORD bytes, char* out);

// The zip library's file functions over a package file (opaque value 0).
// Open needs an existing package with a sound header and leaves the file at
// the zip offset; close writes the header back with total = the file's size.
void* PackageZipOpen(void* opaque, const char* name, int mode);
unsigned long PackageZipRead(void* opaque, void* stream, void* buffer, unsigned long size);
unsigned long PackageZipWrite(void* opaque, void* stream, const void* buffer, unsigned long size);
long PackageZipTell(void* opaque, void* stream);
long PackageZipSeek(void* opaque, void* stream, unsigned long offset, int origin);
int PackageZipClose(void* opaque, void* stream);
int PackageZipError(void* opaque, void* stream);
void FillPackageFileFunc(zlib_filefunc_def_s* def);
