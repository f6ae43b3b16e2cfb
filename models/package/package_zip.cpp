// The zip library's file functions over a package: the archive starts at the
// zip offset, and closing a written package puts its final size into the header.
#include <windows.h>
#include <scoped_handle.h>

#include <ioapi.h>

#include <cstring>
#include <memory>

#include "package/transfer_package.h"

namespace {

// Lets the zip library work on an archive that sits inside a larger file, by shifting its
// positions by the zip offset. PackageZipOpen checks the header and leaves the file pointer at the
// archive's start; reads and writes then follow that pointer, while tell and seek translate
// between file and archive positions. The handle made there carries the state for the other calls
// until PackageZipClose frees it. The file must already hold a valid header, even when a new
// archive is to be written into it.
struct PackageZipHandle {
    HANDLE file;
    DWORD error;
    BOOL writable;
    BYTE header[package_format::kHeaderSize];
    unsigned long long zipOffset;
};

BOOL Position(HANDLE file, unsigned long long* pos) {
    LARGE_INTEGER zero, now;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(file, zero, &now, FILE_CURRENT)) return FALSE;
    *pos = (unsigned long long)now.QuadPart;
    return TRUE;
}

BOOL FileSize(HANDLE file, unsigned long long* size) {
    LARGE_INTEGER s;
    if (!GetFileSizeEx(file, &s)) return FALSE;
    *size = (unsigned long long)s.QuadPart;
    return TRUE;
}

BOOL ReadAll(HANDLE file, void* buffer, DWORD length) {
    DWORD got = 0;
    return ReadFile(file, buffer, length, &got, NULL) && got == length;
}

// Must run straight after the failed call, before anything else can change the thread's last
// error. End of file is stored as 0, so running out of data does not count as an error.
void StoreError(PackageZipHandle* h) {
    DWORD e = GetLastError();
    h->error = e == ERROR_HANDLE_EOF ? 0 : e;
}

}  // namespace

void* PackageZipOpen(void*, const char* name, int mode) {
    if (name == NULL) return NULL;
    // Anything but a pure read opens for writing without sharing. A create flag changes nothing:
    // the file is opened as it is, so the header and tree before the archive survive.
    BOOL read = (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ;
    ScopedHandle file(CreateFileA(name, read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
                                  read ? FILE_SHARE_READ : 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.IsValid()) return NULL;
    std::unique_ptr<PackageZipHandle> h(new PackageZipHandle);
    memset(h.get(), 0, sizeof(*h));
    h->writable = !read;
    unsigned long long size = 0;
    if (!ReadAll(file.Get(), h->header, sizeof(h->header)) || !FileSize(file.Get(), &size)) return NULL;
    package_format::Header header = package_format::DecodeHeader(h->header);
    if (package_format::CheckHeader(header, size) != package_format::kOk) return NULL;
    h->zipOffset = header.zipOffset;
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)h->zipOffset;
    if (!SetFilePointerEx(file.Get(), at, NULL, FILE_BEGIN)) return NULL;
    // The zip library holds the handle from here; PackageZipClose closes and deletes.
    h->file = file.Release();
    return h.release();
}

unsigned long PackageZipRead(void*, void* stream, void* buffer, unsigned long size) {
    PackageZipHandle* h = static_cast<PackageZipHandle*>(stream);
    if (h == NULL) return 0;
    DWORD got = 0;
    if (!ReadFile(h->file, buffer, size, &got, NULL)) StoreError(h);
    return got;
}

unsigned long PackageZipWrite(void*, void* stream, const void* buffer, unsigned long size) {
    PackageZipHandle* h = static_cast<PackageZipHandle*>(stream);
    if (h == NULL) return 0;
    // A package is at most 4 GiB - 1 bytes: its sizes are 32 bits.
    unsigned long long pos = 0;
    // The sum is 64 bits wide, so a large size cannot wrap past the limit. A refused write returns
    // 0 bytes, which the library sees as a short write.
    if (!Position(h->file, &pos) || pos + size > package_format::kMaxPackage) {
        h->error = ERROR_DISK_FULL;
        return 0;
    }
    DWORD put = 0;
    if (!WriteFile(h->file, buffer, size, &put, NULL)) StoreError(h);
    return put;
}

long PackageZipTell(void*, void* stream) {
    PackageZipHandle* h = static_cast<PackageZipHandle*>(stream);
    if (h == NULL) return -1;
    unsigned long long pos = 0;
    if (!Position(h->file, &pos)) {
        StoreError(h);
        return -1;
    }
    if (pos < h->zipOffset) {
        h->error = ERROR_NEGATIVE_SEEK;
        return -1;
    }
    // With a zip offset of 100, file position 150 is archive position 50.
    return (long)(pos - h->zipOffset);
}

long PackageZipSeek(void*, void* stream, unsigned long offset, int origin) {
    PackageZipHandle* h = static_cast<PackageZipHandle*>(stream);
    if (h == NULL) return -1;
    LARGE_INTEGER move, now;
    DWORD method;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            // Positions of the zip part, counted from the zip offset.
            move.QuadPart = (LONGLONG)(h->zipOffset + offset);
            method = FILE_BEGIN;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            // The offset arrives unsigned; the cast gives a backward move its sign again, so
            // 0xFFFFFFFC moves by -4.
            move.QuadPart = (long)offset;
            method = FILE_CURRENT;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            // The archive runs to the end of the file, so the end needs no shift by the zip
            // offset.
            move.QuadPart = (long)offset;
            method = FILE_END;
            break;
        default:
            return -1;
    }
    if (!SetFilePointerEx(h->file, move, &now, method)) {
        StoreError(h);
        return -1;
    }
    // Landing before the archive gives a negative result, which means failure: offset 100 and
    // position 90 return -10.
    if ((unsigned long long)now.QuadPart >= h->zipOffset) return 0;
    return (long)((long long)now.QuadPart - (long long)h->zipOffset);
}

int PackageZipClose(void*, void* stream) {
    PackageZipHandle* h = static_cast<PackageZipHandle*>(stream);
    if (h == NULL) return -1;
    int result = 0;
    if (h->writable) {
        unsigned long long size = 0;
        // Starts from the header bytes kept at opening, so that only the total changes.
        package_format::Header header = package_format::DecodeHeader(h->header);
        LARGE_INTEGER start;
        start.QuadPart = 0;
        DWORD put = 0;
        if (!FileSize(h->file, &size) || size > package_format::kMaxPackage) {
            result = -1;
        } else {
            header.total = (uint32_t)size;
            package_format::EncodeHeader(header, h->header);
            if (!SetFilePointerEx(h->file, start, NULL, FILE_BEGIN) ||
                !WriteFile(h->file, h->header, sizeof(h->header), &put, NULL) || put != sizeof(h->header))
                result = -1;
        }
    }
    // Handle and state are released even when the header could not be written; the result still
    // tells the library of the failure.
    if (!CloseHandle(h->file)) result = -1;
    delete h;
    return result;
}

int PackageZipError(void*, void* stream) {
    PackageZipHandle* h = static_cast<PackageZipHandle*>(stream);
    return h == NULL ? -1 : (int)h->error;
}

// The opaque pointer stays NULL because each open archive keeps its state in its own stream
// handle.
void FillPackageFileFunc(zlib_filefunc_def_s* def) {
    if (def == NULL) return;
    def->zopen_file = PackageZipOpen;
    def->zread_file = PackageZipRead;
    def->zwrite_file = PackageZipWrite;
    def->ztell_file = PackageZipTell;
    def->zseek_file = PackageZipSeek;
    def->zclose_file = PackageZipClose;
    def->zerror_file = PackageZipError;
    def->opaque = NULL;
}
