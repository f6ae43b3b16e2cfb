// Sealed files: a file enciphered for one recipient's X25519 key (the
// encrypted e-mail attachments). No Win32 header: the format is read from
// files anyone can send, and is fuzzed natively.
//
// Layout (integers little-endian):
//   header, 64 bytes:
//     "VSF1"            magic and format
//     u32 from, u32 to  the sender's and the recipient's UID
//     u32 chunk size    kFileChunk; any other value is refused
//     ephemeral X25519 public[32]
//     salt[16]          random per file
//   chunks: the plain text in pieces of kFileChunk bytes, the last one
//     shorter (possibly empty); each is AES-256-GCM ciphertext and its tag.
//
// The key and nonce base come from HKDF-SHA256 over X25519(ephemeral,
// recipient) with the salt, both public keys in the info. Chunk i uses
// nonce base XOR i and authenticates the whole header, i and whether it is
// the last: a changed, reordered, dropped or appended chunk and a cut file
// are refused. A fresh ephemeral key and salt make every sealing differ.
//
// The sender is named, not proven: anyone holding the recipient's public
// key can seal a file that claims any UID.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sigilon_blob.h"

namespace sig {

constexpr size_t kFileHeaderLen = 64;
constexpr size_t kFileChunk = 65536;
constexpr uint8_t kFileMagic[4] = {'V', 'S', 'F', '1'};

// Where the plain or sealed bytes come from: read gives the number of bytes
// read (fewer only at the end), or a negative value when reading failed.
class ByteSource {
public:
    virtual long read(void* out, size_t n) = 0;

protected:
    ~ByteSource() {}
};

class ByteSink {
public:
    virtual bool write(const void* data, size_t n) = 0;

protected:
    ~ByteSink() {}
};

enum class FileBoxError {
    none,
    io,          // the source or the sink failed
    bad_key,     // no usable recipient key
    bad_format,  // not a sealed file, or one of another format
    damaged,     // a tag failed: changed, cut, reordered or another recipient's
};

struct FileBoxHeader {
    uint32_t from = 0;
    uint32_t to = 0;
};

// Seals everything in to out for the recipient's X25519 public key.
FileBoxError seal_file(ByteSource& in, ByteSink& out, const uint8_t recipient_pub[32], uint32_t from, uint32_t to);

// Opens a sealed file with the recipient's key pair (the private half
// needed). Each chunk reaches out only after its tag checked out; on any
// error what out got so far must be discarded (the end of the file is only
// proven by the last chunk).
FileBoxError open_file(ByteSource& in, ByteSink& out, const KeyPair& recipient, FileBoxHeader* header);

// The header alone (who sent it to whom), without opening anything.
FileBoxError read_file_header(const uint8_t* p, size_t n, FileBoxHeader* header);

}  // namespace sig
