/*
 * Turns the body of a server reply into a Reply and reports whether it was accepted, refused or
 * malformed. ReadReply takes the status word, lets ReadFields read what the request kind calls
 * for, and discards everything but the status if a bound or the decoder fails. The caller passes
 * the Transfer state because some limits depend on the file's size, chunk size and offset.
 * NoticeName separately extracts the storage name from a push notice.
 */
#include "wire/archive_format.h"

#include <cstring>

#include "stream_codec.h"

namespace archive {

namespace {

// The least each record takes: a text is its u32 length, its bytes and a NUL.
constexpr size_t kMinText = 5;
constexpr size_t kMinFolderRecord = 4 + 4 + 4 + kMinText;
constexpr size_t kMinFileRecord = kMinText + kMinText + 4 + 4;

// Dividing avoids the overflow that n * each could cause. With 40 bytes left and 17-byte folder
// records, 2 fit and 3 are turned down.
bool CountFits(uint32_t n, size_t left, size_t each) { return n <= left / each; }

// Reads follow wire order, so they can't be rearranged. Fields may already be filled when *bad is
// set; ReadReply clears them.
void ReadFields(uint8_t kind, tether::BufferSource& in, const Transfer& t, Reply* r, bool* bad) {
    using tether::get_text;
    using tether::get_u32;
    switch (kind) {
    case KIND_GET_FOLDERS: {
        r->quota = get_u32(in);
        r->used = get_u32(in);
        uint32_t n = get_u32(in);
        if (!CountFits(n, in.left(), kMinFolderRecord)) {
            *bad = true;
            return;
        }
        r->folders.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            Folder f;
            f.id = get_u32(in);
            f.parent = get_u32(in);
            f.time = get_u32(in);
            get_text(in, kMaxName, f.name);
            r->folders.push_back(std::move(f));
        }
        return;
    }
    case KIND_NEW_FOLDER:
        r->folderId = get_u32(in);
        r->time = get_u32(in);
        return;
    case KIND_DELETE_FOLDER:
        r->used = get_u32(in);
        return;
    case KIND_GET_FILES: {
        uint32_t n = get_u32(in);
        if (!CountFits(n, in.left(), kMinFileRecord)) {
            *bad = true;
            return;
        }
        r->files.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            File f;
            get_text(in, kMaxName, f.display);
            get_text(in, kMaxStorageName, f.storage);
            f.size = get_u32(in);
            f.time = get_u32(in);
            r->files.push_back(std::move(f));
        }
        return;
    }
    // Both replies start with handle and chunk size, but the third word is a resume offset for an
    // upload and the file size for a download. For a 5000-byte upload, offset 5000 passes and 5001
    // is bad.
    case KIND_BEGIN_UPLOAD:
    case KIND_BEGIN_DOWNLOAD:
        r->handle = get_u32(in);
        r->chunkSize = get_u32(in);
        if (kind == KIND_BEGIN_UPLOAD) {
            r->offset = get_u32(in);
            // A resume past the end of the local file cannot be matched.
            if (r->offset > t.size) *bad = true;
        } else {
            r->size = get_u32(in);
        }
        // The buffer holds one chunk, and a chunk goes in one packet.
        if (r->chunkSize == 0 || r->chunkSize > kMaxChunk) *bad = true;
        return;
    case KIND_DOWNLOAD_CHUNK: {
        r->length = get_u32(in);
        // An offset past the size gives 0 instead of wrapping round. With size 100000 and offset
        // 65460, 34540 bytes remain, so a length of 34541 or 0 is bad.
        uint32_t left = t.offset <= t.size ? t.size - t.offset : 0;
        if (r->length > t.chunkSize || r->length > left || (r->length == 0 && left > 0) ||
            r->length > in.left()) {
            *bad = true;
            return;
        }
        // The bytes stay where they are; the caller copies them out.
        r->data = nullptr;
        return;
    }
    case KIND_COMMIT_UPLOAD:
        r->time = get_u32(in);
        return;
    case KIND_GET_SHARING:
    case KIND_SHARED_WITH_ME: {
        uint32_t n = get_u32(in);
        if (!CountFits(n, in.left(), 4)) {
            *bad = true;
            return;
        }
        r->uids.reserve(n);
        for (uint32_t i = 0; i < n; ++i) r->uids.push_back(get_u32(in));
        return;
    }
    // Kinds without reply fields, such as KIND_RENAME_FILE, need only the zero status.
    default:
        return;
    }
}

}  // namespace

// A name filling all 40 bytes needs no NUL.
std::string NoticeName(const uint8_t notice[kNoticeSize]) {
    size_t n = 0;
    while (n < kNoticeNameEnd && notice[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(notice), n);
}

ReplyResult ReadReply(uint8_t kind, const uint8_t* body, size_t length, const Transfer& transfer, Reply* reply) {
    *reply = Reply();
    if (body == nullptr) length = 0;
    tether::BufferSource in(body, length);
    bool bad = false;
    try {
        reply->status = tether::get_u16(in);
        if (reply->status != 0) return ReplyResult::refused;
        ReadFields(kind, in, transfer, reply, &bad);
    } catch (const tether::CodecFailure&) {
        bad = true;
    }
    if (bad) {
        // Drops half-read lists. The status is 0 here, so callers must test the result, not the
        // status.
        Reply empty;
        empty.status = reply->status;
        *reply = std::move(empty);
        return ReplyResult::bad;
    }
    // Status and length have been consumed, so this is body + 6. The pointer is valid only as long
    // as the caller's body.
    if (kind == KIND_DOWNLOAD_CHUNK) reply->data = body + (length - in.left());
    return ReplyResult::ok;
}

}  // namespace archive
