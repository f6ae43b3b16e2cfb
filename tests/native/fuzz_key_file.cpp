// Key files from hostile bytes: the section readers, the section walk and
// the whole reader in every format; nothing is read past the input, and
// whatever is accepted stays inside the bounds.
#include "wire/key_file_format.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void CheckPersonal(const keyfile::Personal& p) {
    if (p.uid < keyfile::kMinUid || p.keyBlob.empty() || p.keyBlob.size() > keyfile::kMaxKeyBlob ||
        !keyfile::IsSafeServerAddress(p.server) || p.port > keyfile::kMaxPort)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    keyfile::Contents c;
    if (keyfile::DecodePersonal(data, size, c.personal)) CheckPersonal(c.personal);
    if (keyfile::DecodeProxy(data, size, c.proxy) && (c.proxy.type > 3 || c.proxy.port > 65535)) abort();
    keyfile::DecodeMail(data, size, c.mail);
    if (keyfile::DecodeContacts(data, size, c.contacts))
        for (const keyfile::Contact& k : c.contacts)
            if (k.group.size() > keyfile::kMaxGroupName || k.displayName.size() > keyfile::kMaxDisplayName ||
                k.sounds.size() > size_t(keyfile::kMaxSounds))
                abort();

    uint32_t pos = 0, header[2] = {0, 0}, last = 0;
    for (int i = 0; i < 100000 && keyfile::NextSection(data, size, &pos, header, 5); ++i) {
        if (header[0] < 8 || pos + 8 > size || (i > 0 && pos <= last)) abort();
        last = pos;
    }

    // The bytes after a key-file header of each format; format 5 runs
    // scrypt, so only a few inputs take that way.
    static const uint32_t kBuilds[] = {1001, 1003, 1005, 1007, 1010, 1011};
    size_t pick = size ? data[0] % 6 : 0;
    if (pick == 5 && (size < 2 || data[1] != 0x5A)) pick = 4;
    std::vector<uint8_t> file(keyfile::kTag, keyfile::kTag + keyfile::kTagLen);
    if (pick > 0 || (size && data[0] & 0x80)) {
        file.insert(file.end(), keyfile::kVer, keyfile::kVer + keyfile::kVerLen);
        for (int i = 0; i < 4; ++i) file.push_back(uint8_t(kBuilds[pick] >> (8 * i)));
    }
    if (size > 2) file.insert(file.end(), data + 2, data + size);
    keyfile::Contents out;
    if (keyfile::Read(data, size, "pw", std::vector<uint8_t>(), out) == keyfile::ReadError::none)
        CheckPersonal(out.personal);
    std::vector<uint8_t> check(data, data + (size > 2 ? 2 : size));
    if (keyfile::Read(file.data(), file.size(), "pw", check, out) == keyfile::ReadError::none)
        CheckPersonal(out.personal);
    return 0;
}
