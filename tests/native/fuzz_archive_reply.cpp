// An archive reply from hostile bytes: byte 0 the kind, bytes 1..12 the
// transfer's state, the rest the body. Whatever is accepted stays inside
// the body and within the bounds the request relies on.
#include "wire/archive_format.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "stream_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 13) return 0;
    archive::Transfer t;
    t.size = tether::load_u32(data + 1);
    t.chunkSize = tether::load_u32(data + 5) % (archive::kMaxChunk + 1);
    // The client's offset never passes the size: it starts at 0 and grows by
    // lengths held to what is left.
    t.offset = uint32_t(tether::load_u32(data + 9) % (uint64_t(t.size) + 1));
    // The body in a buffer of its own size, so that a read past it is seen.
    // Bit 7 of byte 0 puts a status of 0 in front, so the fields are reached often.
    std::vector<uint8_t> body;
    if (data[0] & 0x80) body.assign(2, 0);
    body.insert(body.end(), data + 13, data + size);
    const uint8_t kind = (data[0] & 0x7F) % 18;
    archive::Reply r;
    archive::ReplyResult got = archive::ReadReply(kind, body.data(), body.size(), t, &r);
    if (got == archive::ReplyResult::refused && r.status == 0) abort();
    if (got != archive::ReplyResult::ok) {
        if (!r.folders.empty() || !r.files.empty() || !r.uids.empty()) abort();
        return 0;
    }
    if (r.folders.size() * 17 > body.size() || r.files.size() * 18 > body.size() || r.uids.size() * 4 > body.size())
        abort();
    switch (kind) {
    case archive::KIND_BEGIN_UPLOAD:
        if (r.offset > t.size) abort();
        // fall through
    case archive::KIND_BEGIN_DOWNLOAD:
        if (r.chunkSize == 0 || r.chunkSize > archive::kMaxChunk) abort();
        break;
    case archive::KIND_DOWNLOAD_CHUNK: {
        if (r.length > t.chunkSize || (uint64_t)t.offset + r.length > t.size) abort();
        if (r.data < body.data() || r.data + r.length > body.data() + body.size()) abort();
        // Touch every byte, as the copy into the chunk buffer does.
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < r.length; ++i) sum += r.data[i];
        break;
    }
    default: break;
    }
    for (const archive::Folder& f : r.folders)
        if (f.name.size() > archive::kMaxName) abort();
    for (const archive::File& f : r.files)
        if (f.display.size() > archive::kMaxName || f.storage.size() > archive::kMaxStorageName) abort();
    return 0;
}
