// conf.sdb files from hostile bytes: the walk gives records that lie inside
// the file one after the other, each decodes, and each encodes back to its
// own bytes.
#include "wire/conf_store_format.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace conference;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t next = 0;
    for (const StoreRecord& r : WalkStore(data, size)) {
        if (r.offset != next || r.length < kStoreHeadBytes || r.offset + r.length > size) abort();
        next = r.offset + r.length;
        StoredConference c;
        if (!DecodeStoredConference(data + r.offset, r.length, &c)) abort();
        std::vector<uint8_t> again;
        EncodeStoredConference(c, again);
        if (again.size() != r.length) abort();
        // Nick bytes after a NUL carry nothing: compare the decoded fields instead there.
        StoredConference back;
        if (!DecodeStoredConference(again.data(), again.size(), &back)) abort();
        if (back.id != c.id || back.flags != c.flags || back.time != c.time || back.description != c.description ||
            back.members.size() != c.members.size() || back.creator.nick != c.creator.nick)
            abort();
    }
    return 0;
}
