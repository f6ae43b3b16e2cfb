// Sealed files from hostile bytes: the input is opened as it is, and also
// used as edits (a cut and byte changes) of a real sealed file. Only an
// unchanged file may open, and then to exactly its plain text.
#include <cstdlib>
#include <cstring>
#include <string>

#include "file_box_mem.h"

namespace {

struct Fixture {
    sig::KeyPair key;
    std::string plain, sealed;
    Fixture() {
        if (!sig::generate_keypair(key)) abort();
        plain = "a short attachment that fits one chunk";
        MemSource in(plain);
        MemSink out;
        if (sig::seal_file(in, out, key.x_pub, 10001, 20002) != sig::FileBoxError::none) abort();
        sealed = out.bytes;
    }
};

const Fixture& fixture() {
    static Fixture f;
    return f;
}

sig::FileBoxError open(const std::string& bytes, std::string* plain) {
    MemSource in(bytes);
    MemSink out;
    sig::FileBoxHeader h;
    sig::FileBoxError e = sig::open_file(in, out, fixture().key, &h);
    *plain = out.bytes;
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Fixture& f = fixture();
    std::string plain;
    if (open(std::string(reinterpret_cast<const char*>(data), size), &plain) == sig::FileBoxError::none &&
        plain.size() > size)
        abort();
    // data[0]: how much to cut; then (position, xor) pairs.
    std::string edited = f.sealed;
    if (size > 0 && data[0] < 0x40) edited.resize(edited.size() * data[0] / 0x40);
    for (size_t i = 1; i + 1 < size; i += 2) {
        if (edited.empty()) break;
        edited[(data[i] * 7u) % edited.size()] ^= char(data[i + 1]);
    }
    sig::FileBoxError e = open(edited, &plain);
    if (edited == f.sealed) {
        if (e != sig::FileBoxError::none || plain != f.plain) abort();
    } else if (e == sig::FileBoxError::none) {
        abort();
    }
    return 0;
}
