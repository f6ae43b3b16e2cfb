// Message text under hostile input: the layout, the nick and the format text
// stay inside the buffer; a format that parses prints and parses to itself;
// the stream-in callback never writes past the size it is given.
#include "wire/message_text_format.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace message_text;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> in(data, data + size);
    Layout l = Parse(in.data(), in.size());
    if (l.body > in.size()) abort();
    if (l.hasBlock && l.nickOffset + l.nickLength != l.body) abort();

    std::string nick;
    if (NickFromText(in.data(), in.size(), &nick) && (nick.empty() || nick.size() > 254)) abort();

    std::string formatText;
    FormatFields f;
    if (FormatTextOf(in.data(), in.size(), &formatText)) FormatFromText(formatText.data(), formatText.size(), &f);
    if (FormatFromText(reinterpret_cast<const char*>(in.data()), in.size(), &f)) {
        std::string text = FormatToText(f);
        FormatFields back;
        if (!FormatFromText(text.data(), text.size(), &back) || FormatToText(back) != text) abort();
        std::string encoded = AddHeader("EN:x", text, nick);
        Layout h = Parse(reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size());
        if (!h.hasBlock || h.formatLength != text.size() || encoded.substr(h.body) != "x") abort();
    }

    // The stream-in callback over the input as a UTF-16 text, in chunks whose
    // sizes come from the first byte; exact-size output buffers.
    size_t requested = size > 0 ? (size_t)(data[0] % 16) + 1 : 1;
    size_t left = in.size();
    size_t guard = 0;
    while (left > 0 && guard++ < in.size() + 1) {
        std::vector<unsigned char> out(requested);
        size_t before = left;
        size_t n = StreamInChunk(in.data(), in.size(), &left, out.data(), out.size());
        if (n > requested || left >= before) abort();
    }
    if (left != 0) abort();

    std::vector<uint16_t> units(size / 2);
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
    size_t b = 0, e = 0;
    TrimUnits(units.data(), units.size(), &b, &e);
    if (b > e || e > units.size()) abort();
    return 0;
}
