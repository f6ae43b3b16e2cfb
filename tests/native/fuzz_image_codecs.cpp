// The picture codecs under hostile input: every decoder stays inside its
// buffer, answers within the size limits, and a picture it decoded encodes
// and decodes back to the same pixels.
#include "raster.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

typedef vic::Result (*Decode)(const uint8_t*, size_t, vic::Raster*);
typedef vic::Result (*Peek)(const uint8_t*, size_t, vic::Info*);
typedef std::vector<uint8_t> (*Encode)(const vic::Raster&);

void Check(const vic::Raster& r) {
    if (r.bpp != 8 && r.bpp != 24) abort();
    if (!vic::SizeAllowed(r.width, r.height)) abort();
    if (r.bits.size() != (size_t)r.stride * r.height) abort();
}

bool SamePixels(const vic::Raster& a, const vic::Raster& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            vic::Rgb p = a.Pixel(x, y), q = b.Pixel(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
        }
    return true;
}

void Run(const std::vector<uint8_t>& in, Peek peek, Decode decode, Encode encode) {
    vic::Info info;
    vic::Result peeked = peek ? peek(in.data(), in.size(), &info) : vic::kOk;
    vic::Raster r;
    vic::Result got = decode(in.data(), in.size(), &r);
    if (got != vic::kOk) return;
    // A picture that decodes has a header that the peek accepted, same size.
    if (peek && (peeked != vic::kOk || info.width != r.width || info.height != r.height || info.bpp != r.bpp)) abort();
    Check(r);
    if (!encode || (size_t)r.width * r.height > 1 << 16) return;
    std::vector<uint8_t> again = encode(r);
    vic::Raster back;
    if (decode(again.data(), again.size(), &back) != vic::kOk) abort();
    if (!SamePixels(r, back)) abort();
}

// A valid small picture made from the input, in each format, then damaged
// by the input's next bytes: random bytes seldom get past a header.
void Damaged(const uint8_t* data, size_t size) {
    if (size < 8) return;
    vic::Raster r;
    if (!vic::Allocate(r, 1 + data[0] % 17, 1 + data[1] % 9, (data[2] & 1) ? 8 : 24)) abort();
    for (int i = 0; i < 256; ++i) r.palette[i] = vic::Rgb{(uint8_t)i, (uint8_t)(i * 7), (uint8_t)(255 - i), 0};
    for (size_t i = 0; i < r.bits.size(); ++i) r.bits[i] = size > 8 ? data[8 + i % (size - 8)] : 0;
    Encode encoders[] = {vic::BmpEncode, vic::PcxEncode, vic::TgaEncode};
    Decode decoders[] = {vic::BmpDecode, vic::PcxDecode, vic::TgaDecode};
    for (int k = 0; k < 3; ++k) {
        std::vector<uint8_t> file = encoders[k](r);
        size_t at = (data[3] | data[4] << 8) % file.size();
        file[at] = data[5];
        file[(at * 7 + data[6]) % file.size()] ^= data[7];
        if (data[6] & 0x80) file.resize(at);
        std::vector<uint8_t> exact(file);
        vic::Raster out;
        if (decoders[k](exact.data(), exact.size(), &out) == vic::kOk) Check(out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> in(data, data + size);
    Run(in, vic::BmpInfo, vic::BmpDecode, vic::BmpEncode);
    Run(in, vic::PcxInfo, vic::PcxDecode, vic::PcxEncode);
    Run(in, vic::TgaInfo, vic::TgaDecode, vic::TgaEncode);
    Run(in, nullptr, vic::PackedDibDecode, nullptr);
    Damaged(data, size);
    // The same bytes behind each format's signature, so the fuzzer gets past it.
    for (const char* magic : {"BM", "\x0A\x05\x01"}) {
        std::vector<uint8_t> tagged(magic, magic + std::strlen(magic));
        tagged.insert(tagged.end(), data, data + size);
        Run(tagged, vic::BmpInfo, vic::BmpDecode, vic::BmpEncode);
        Run(tagged, vic::PcxInfo, vic::PcxDecode, vic::PcxEncode);
    }
    return 0;
}
