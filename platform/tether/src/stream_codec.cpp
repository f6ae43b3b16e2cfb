// Typed stream items on byte sources and sinks.
#include "stream_codec.h"

#include <cstring>

namespace tether {

void store_u32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t load_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_u8(ByteSink& out, uint8_t v) { out.write(&v, 1); }

void put_u16(ByteSink& out, uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    out.write(b, 2);
}

void put_u32(ByteSink& out, uint32_t v) {
    uint8_t b[4];
    store_u32(b, v);
    out.write(b, 4);
}

void put_text(ByteSink& out, const char* p, uint32_t n) {
    // One write for the whole item, so that a record stream sends it as one record.
    std::vector<uint8_t> buf(size_t(n) + 5);
    store_u32(buf.data(), n);
    if (n) std::memcpy(buf.data() + 4, p, n);
    buf[size_t(n) + 4] = 0;
    out.write(buf.data(), buf.size());
}

uint8_t get_u8(ByteSource& in) {
    uint8_t v;
    in.read(&v, 1);
    return v;
}

uint16_t get_u16(ByteSource& in) {
    uint8_t b[2];
    in.read(b, 2);
    return uint16_t(b[0] | b[1] << 8);
}

uint32_t get_u32(ByteSource& in) {
    uint8_t b[4];
    in.read(b, 4);
    return load_u32(b);
}

void get_text(ByteSource& in, uint32_t limit, std::string& out) {
    uint32_t n = get_u32(in);
    if (n > limit) throw CodecFailure{CodecError::text_too_long};
    std::string text;
    // Grow with what actually arrives, never by the announced length alone.
    const size_t kChunk = 16384;
    char buf[kChunk];
    uint32_t left = n;
    while (left) {
        size_t take = left < kChunk ? left : kChunk;
        in.read(buf, take);
        text.append(buf, take);
        left -= uint32_t(take);
    }
    if (get_u8(in) != 0) throw CodecFailure{CodecError::bad_terminator};
    out.swap(text);
}

void BufferSource::read(void* dst, size_t n) {
    if (n > n_ - pos_) throw CodecFailure{CodecError::short_input};
    if (n) std::memcpy(dst, p_ + pos_, n);
    pos_ += n;
}

void VectorSink::write(const void* src, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(src);
    v_.insert(v_.end(), p, p + n);
}

}  // namespace tether
