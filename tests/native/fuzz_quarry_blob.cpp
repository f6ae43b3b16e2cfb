// Stored history and outbox blobs under hostile bytes: decoding stays inside
// the buffer, and whatever decodes encodes back to the same bytes.
#include "blob_codec.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint16_t kinds[] = {12, 33, 43, 48};
    std::vector<uint8_t> in(data, data + size);
    for (uint16_t kind : kinds) {
        quarry_blob::ItemBlob blob;
        if (!quarry_blob::DecodeItem(kind, in.data(), in.size(), blob)) continue;
        std::vector<uint8_t> again = quarry_blob::EncodeItem(blob);
        // A whole blob may be followed by nothing else it would keep.
        if (again.size() > in.size() || !std::equal(again.begin(), again.end(), in.begin())) abort();
    }
    return 0;
}
