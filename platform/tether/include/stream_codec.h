// Byte layout of typed stream items. No Win32 header: this builds natively
// for fuzzing, and the stored outbox, history and key-file layouts depend on it.
//
//   u8, u16, u32   fixed width, little-endian (int and long as u32)
//   text           u32 length n, n bytes, one NUL
//   time           u32 time_t
//
// A text announced longer than the reader's limit is refused before any of
// it is read or stored, and a text is stored only as its bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tether {

constexpr uint32_t kDefaultTextLimit = 1u << 20;

enum class CodecError { short_input, text_too_long, bad_terminator };

struct CodecFailure {
    CodecError error;
};

// Where items come from: read() delivers exactly n bytes or throws.
class ByteSource {
public:
    virtual ~ByteSource() {}
    virtual void read(void* dst, size_t n) = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() {}
    virtual void write(const void* src, size_t n) = 0;
};

void put_u8(ByteSink& out, uint8_t v);
void put_u16(ByteSink& out, uint16_t v);
void put_u32(ByteSink& out, uint32_t v);
void put_text(ByteSink& out, const char* p, uint32_t n);

uint8_t get_u8(ByteSource& in);
uint16_t get_u16(ByteSource& in);
uint32_t get_u32(ByteSource& in);
void get_text(ByteSource& in, uint32_t limit, std::string& out);

// The 4-byte little-endian form, for callers that frame by hand.
void store_u32(uint8_t* p, uint32_t v);
uint32_t load_u32(const uint8_t* p);

// A fixed buffer as a source (throws CodecFailure short_input at its end).
class BufferSource : public ByteSource {
public:
    BufferSource(const void* p, size_t n) : p_(static_cast<const uint8_t*>(p)), n_(n) {}
    void read(void* dst, size_t n) override;
    size_t left() const { return n_ - pos_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

class VectorSink : public ByteSink {
public:
    explicit VectorSink(std::vector<uint8_t>& v) : v_(v) {}
    void write(const void* src, size_t n) override;

private:
    std::vector<uint8_t>& v_;
};

}  // namespace tether
