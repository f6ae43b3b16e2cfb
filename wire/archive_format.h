// The archive's wire format (request code 64, push 65) that needs no
// Win32 header: the kinds, the bounds every reply is held to, and the
// reply reader. Builds natively for the sanitizers and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace archive {

enum Kind : uint8_t {
    KIND_GET_FOLDERS = 1,
    KIND_NEW_FOLDER = 2,
    KIND_DELETE_FOLDER = 3,
    KIND_RENAME_FOLDER = 4,
    KIND_GET_FILES = 5,
    KIND_BEGIN_UPLOAD = 6,
    KIND_BEGIN_DOWNLOAD = 7,
    KIND_END_TRANSFER = 8,
    KIND_UPLOAD_CHUNK = 9,
    KIND_DOWNLOAD_CHUNK = 10,
    KIND_COMMIT_UPLOAD = 11,
    KIND_RENAME_FILE = 12,
    KIND_DELETE_FILE = 13,
    KIND_SET_SHARING = 14,
    KIND_GET_SHARING = 15,
    KIND_SHARED_WITH_ME = 16,
};

// Reply statuses the windows tell apart; any other non-zero one is a plain failure.
constexpr uint16_t STATUS_DENIED = 59;
constexpr uint16_t STATUS_FILE_DELETED = 60;
constexpr uint16_t STATUS_COLD = 61;   // being fetched from storage: wait for the notice

// A session packet: 46 bytes of header and a 16-byte tag around the body.
constexpr uint32_t kMaxPacket = 65535;
constexpr uint32_t kPacketOverhead = 46 + 16;
// A kind-9 body before its bytes: kind, handle, offset, length.
constexpr uint32_t kUploadChunkHead = 1 + 4 + 4 + 4;
// The largest chunk whose kind-9 packet stays within one packet.
constexpr uint32_t kMaxChunk = kMaxPacket - kPacketOverhead - kUploadChunkHead;
static_assert(kMaxChunk == 65460, "the chunk bound");

constexpr uint32_t kMaxName = 255;          // folder and display names
constexpr uint32_t kMaxStorageName = 40;    // a UUID's text is 36
constexpr uint32_t kMaxSharing = 1000;      // users on one sharing list

// The notice (push 65): a storage name ended at byte 40 at the latest, and the flag.
constexpr size_t kNoticeSize = 42;
constexpr size_t kNoticeNameEnd = 40;
constexpr size_t kNoticeFlag = 41;
// The name of a notice, never reading past byte 40.
std::string NoticeName(const uint8_t notice[kNoticeSize]);

struct Folder {
    uint32_t id = 0, parent = 0, time = 0;
    std::string name;
};

struct File {
    std::string display, storage;
    uint32_t size = 0, time = 0;
};

// What a reply may hold; the reader fills the fields of its kind.
struct Reply {
    uint16_t status = 0;
    uint32_t quota = 0, used = 0;
    uint32_t folderId = 0, time = 0;
    uint32_t handle = 0, chunkSize = 0, offset = 0, size = 0;
    uint32_t length = 0;            // kind 10: the chunk's bytes ...
    const uint8_t* data = nullptr;  // ... inside the body given
    std::vector<Folder> folders;
    std::vector<File> files;
    std::vector<uint32_t> uids;
};

// What the request knows when its reply comes: the transfer's state.
struct Transfer {
    uint32_t size = 0;        // kind 6: the local file's length; kind 10: the file's total
    uint32_t chunkSize = 0;   // kind 10: the chunk size of the kind-7 reply
    uint32_t offset = 0;      // kind 10: where the chunk goes
};

enum class ReplyResult {
    ok,        // the fields of the kind are in the reply
    refused,   // a non-zero status (in reply.status), nothing else read
    bad,       // the body breaks the format or a bound: the request fails
};

// Reads a reply body (the status word first) of a request of this kind.
// Counts are checked against the bytes that are there before anything is
// allocated; a chunk size of 0 or above kMaxChunk, a resume offset above
// the size, and a kind-10 length above the chunk size or the bytes still
// to come, or 0 before the end, are bad.
ReplyResult ReadReply(uint8_t kind, const uint8_t* body, size_t length, const Transfer& transfer, Reply* reply);

}  // namespace archive
