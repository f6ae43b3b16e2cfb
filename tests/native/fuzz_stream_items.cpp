// Typed stream items and encrypted-stream frame heads from hostile bytes.
// The first byte picks a schema of items; whatever decodes must encode back
// to exactly the bytes it came from.
#include "record_codec.h"
#include "stream_codec.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kSchemas[] = {"bwds", "sssd", "dbs", "wwwwb", "sd", "bbbbbbbb", "s", "dsdsds"};
const uint32_t kLimit = 300;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* schema = kSchemas[data[0] % (sizeof kSchemas / sizeof kSchemas[0])];
    tether::BufferSource in(data + 1, size - 1);
    std::vector<uint8_t> again;
    tether::VectorSink out(again);
    size_t used = 0;
    try {
        for (const char* k = schema; *k; k++) {
            switch (*k) {
            case 'b': tether::put_u8(out, tether::get_u8(in)); break;
            case 'w': tether::put_u16(out, tether::get_u16(in)); break;
            case 'd': tether::put_u32(out, tether::get_u32(in)); break;
            case 's': {
                std::string t;
                tether::get_text(in, kLimit, t);
                if (t.size() > kLimit) abort();
                tether::put_text(out, t.data(), uint32_t(t.size()));
                break;
            }
            }
            used = size - 1 - in.left();
        }
    } catch (tether::CodecFailure& f) {
        // Refused input: fine, as long as what was accepted before it re-encodes exactly.
        if (f.error == tether::CodecError::text_too_long) {
            // The announced length alone was over the limit.
        }
    }
    if (again.size() < used) abort();
    if (used && std::memcmp(again.data(), data + 1, used) != 0) abort();

    if (size >= 1 + tether::kRecordHead) {
        uint32_t n = 0;
        if (tether::parse_frame_head(data + 1, &n) == tether::HeadResult::ok && n > tether::kMaxRecord) abort();
    }
    return 0;
}
