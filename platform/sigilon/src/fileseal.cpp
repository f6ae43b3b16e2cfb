// Sealed files on disk through a temporary file beside the target.
#include "sigilon_fileseal.h"

#include <string>

#include "sigilon_blob.h"
#include "sigilon_filebox.h"

namespace {

class SHandleSource : public sig::ByteSource {
public:
    explicit SHandleSource(HANDLE h) : m_h(h) {}
    long read(void* out, size_t n) override {
        DWORD got = 0;
        if (!ReadFile(m_h, out, DWORD(n), &got, NULL)) return -1;
        return long(got);
    }

private:
    HANDLE m_h;
};

class SHandleSink : public sig::ByteSink {
public:
    explicit SHandleSink(HANDLE h) : m_h(h) {}
    bool write(const void* data, size_t n) override {
        DWORD put = 0;
        return n == 0 || (WriteFile(m_h, data, DWORD(n), &put, NULL) && put == n);
    }

private:
    HANDLE m_h;
};

class SFileHandle {
public:
    explicit SFileHandle(HANDLE h) : m_h(h) {}
    ~SFileHandle() { Close(); }
    SFileHandle(const SFileHandle&) = delete;
    SFileHandle& operator=(const SFileHandle&) = delete;
    BOOL IsOpen() const { return m_h != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_h; }
    BOOL Close() {
        BOOL ok = TRUE;
        if (m_h != INVALID_HANDLE_VALUE) ok = CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_h;
};

WORD ResultOf(sig::FileBoxError e) {
    switch (e) {
    case sig::FileBoxError::none: return SEAL_OK;
    case sig::FileBoxError::io: return SEAL_IO;
    case sig::FileBoxError::bad_key: return SEAL_KEY;
    case sig::FileBoxError::bad_format:
    case sig::FileBoxError::damaged: return SEAL_DAMAGED;
    }
    return SEAL_IO;
}

// The folder part of a path ("." for a bare name).
std::string FolderOf(LPCSTR path) {
    std::string p(path);
    size_t cut = p.find_last_of("\\/");
    if (cut == std::string::npos) return ".";
    if (cut == 0 || (cut == 2 && p[1] == ':')) return p.substr(0, cut + 1);
    return p.substr(0, cut);
}

// Runs body(source, sink) from source into a fresh temporary file in
// target's folder, which replaces target only when body succeeded.
template <class Body>
WORD Transform(LPCSTR source, LPCSTR target, Body body) {
    if (!source || !*source || !target || !*target) return SEAL_BAD_ARGUMENT;
    SFileHandle in(CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, NULL));
    if (!in.IsOpen()) {
        DWORD e = GetLastError();
        return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? SEAL_NO_FILE : SEAL_IO;
    }
    char temp[MAX_PATH];
    if (!GetTempFileNameA(FolderOf(target).c_str(), "vsf", 0, temp)) return SEAL_IO;
    WORD rc;
    {
        SFileHandle out(CreateFileA(temp, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, NULL));
        if (!out.IsOpen()) {
            DeleteFileA(temp);
            return SEAL_IO;
        }
        SHandleSource src(in.Get());
        SHandleSink sink(out.Get());
        rc = ResultOf(body(src, sink));
        if (rc == SEAL_OK && !out.Close()) rc = SEAL_IO;
    }
    if (rc == SEAL_OK && !MoveFileExA(temp, target, MOVEFILE_REPLACE_EXISTING)) rc = SEAL_IO;
    if (rc != SEAL_OK) DeleteFileA(temp);
    return rc;
}

}  // namespace

WORD SFileSeal::Seal(DWORD fromUid, DWORD toUid, const BYTE* peerKey, DWORD peerKeyLength, LPCSTR source,
                     LPCSTR target) {
    sig::KeyPair peer;
    if (!peerKey || peerKeyLength > sig::kMaxBlobLen ||
        sig::decode_key_blob(peerKey, peerKeyLength, peer) != sig::BlobError::none)
        return SEAL_KEY;
    return Transform(source, target, [&](sig::ByteSource& in, sig::ByteSink& out) {
        return sig::seal_file(in, out, peer.x_pub, fromUid, toUid);
    });
}

WORD SFileSeal::Open(DWORD hKey, LPCSTR source, LPCSTR target, DWORD* fromUid, DWORD* toUid) {
    std::shared_ptr<const sig::KeyPair> own = sig::store_get(hKey);
    if (!own || !own->has_private) return SEAL_KEY;
    sig::FileBoxHeader header;
    WORD rc = Transform(source, target, [&](sig::ByteSource& in, sig::ByteSink& out) {
        return sig::open_file(in, out, *own, &header);
    });
    if (rc == SEAL_OK) {
        if (fromUid) *fromUid = header.from;
        if (toUid) *toUid = header.to;
    }
    return rc;
}
