// Packed text under hostile input: the unpacker stays inside both buffers and
// its two passes agree; any UTF-16 text packs and unpacks to itself.
#include "packed_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exact-size copies, so the sanitizer sees any read or write past them.
    std::vector<unsigned char> in(data, data + size);
    int counted = packed_text::Unpack(in.data(), (int)in.size(), nullptr, 0);
    if (counted < 0) abort();
    if (counted > 0) {
        std::vector<unsigned short> out(counted);
        if (packed_text::Unpack(in.data(), (int)in.size(), out.data(), counted) != counted) abort();
        // A short output buffer ends at a run boundary, never past it.
        std::vector<unsigned short> shorter(counted / 2 + 1);
        if (packed_text::Unpack(in.data(), (int)in.size(), shorter.data(), (int)shorter.size()) >
            (int)shorter.size())
            abort();
    }
    packed_text::BodyOffset(in.data(), (int)in.size());

    // The same bytes as a UTF-16 text: measure, pack, unpack, compare.
    std::vector<unsigned short> text(size / 2);
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
    int need = packed_text::Pack(text.data(), (int)text.size(), nullptr, 0);
    std::vector<unsigned char> packed(need > 0 ? need : 1);
    if (packed_text::Pack(text.data(), (int)text.size(), packed.data(), need) != need) abort();
    if (!text.empty()) {
        std::vector<unsigned short> back(text.size());
        int n = packed_text::Unpack(packed.data(), need, back.data(), (int)back.size());
        if (n != (int)text.size() || back != text) abort();
    }
    return 0;
}
