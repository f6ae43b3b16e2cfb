// Encrypted stream frames.
#include "record_codec.h"
#include "stream_codec.h"

#include <cstring>

namespace tether {

bool seal_frame(sig::Direction& d, const void* data, size_t n, std::vector<uint8_t>& frame) {
    if (n > kMaxRecord) return false;
    frame.resize(kRecordHead + n + kRecordTag);
    store_u32(frame.data(), uint32_t(n));
    return d.seal_record(frame.data(), kRecordHead, data, n, frame.data() + kRecordHead,
                         frame.data() + kRecordHead + n);
}

HeadResult parse_frame_head(const uint8_t head[kRecordHead], uint32_t* n) {
    uint32_t v = load_u32(head);
    if (v > kMaxRecord) return HeadResult::too_long;
    *n = v;
    return HeadResult::ok;
}

bool open_frame(sig::Direction& d, const uint8_t head[kRecordHead], uint8_t* body, uint32_t n) {
    if (n > kMaxRecord) {
        d.set_broken();
        return false;
    }
    return d.open_record(head, kRecordHead, body, n, body, body + n);
}

}  // namespace tether
