/*
 * Writes and reads the header in front of a message's body: a three-byte prefix ending in ':',
 * then optionally byte 0x01, the block's length, the nick segment's length, the format text and
 * the nick segment. AddHeader puts it together, taking format text such as FormatToText makes;
 * Parse finds the parts by their lengths for FormatTextOf and NickFromText, and FormatFromText
 * reads the fields back. StreamInChunk and TrimUnits stand apart and work on text in two-byte
 * units.
 */
#include "wire/message_text_format.h"

#include <cstdio>
#include <cstring>

namespace message_text {

namespace {

// NickFromText compares and skips exactly three bytes, and AddHeader counts them in its 5, so a
// key of another length needs both changed.
const char* const kNickKey = "NN=";

// A cursor over at most `len` bytes; a NUL ends the text early.
struct Reader {
    // p and left move together, so p + left stays the end of the buffer. left is tested before *p
    // is read.
    const char* p;
    size_t left;

    bool AtEnd() const { return left == 0 || *p == '\0'; }
    // Moves only on a full match; a mismatch leaves the cursor where it was.
    bool Take(const char* key) {
        size_t n = std::strlen(key);
        if (left < n || std::memcmp(p, key, n) != 0) return false;
        p += n;
        left -= n;
        return true;
    }
    bool TakeAny() {
        if (AtEnd()) return false;
        ++p;
        --left;
        return true;
    }
    // One or more hex digits, the value at most `max`.
    bool Hex(uint32_t max, uint32_t* out) {
        // 64 bits, so that the next digit cannot overflow before the test against max: with max
        // 255, "1ff" fails at its third digit, when v is 511.
        uint64_t v = 0;
        size_t digits = 0;
        while (!AtEnd()) {
            char c = *p;
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                  : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) break;
            v = v * 16 + (uint64_t)d;
            if (v > max) return false;
            ++digits;
            ++p;
            --left;
        }
        if (digits == 0) return false;
        *out = (uint32_t)v;
        return true;
    }
    // A letter that must be `upper` in either case; true in *on for upper.
    bool Effect(char upper, bool* on) {
        if (AtEnd()) return false;
        char c = *p;
        if (c != upper && c != upper - 'A' + 'a') return false;
        *on = c == upper;
        ++p;
        --left;
        return true;
    }
};

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

// Numbers are in hex without leading zeros: 255, 128, 0 gives "CO=ff,80,0".
std::string FormatToText(const FormatFields& f) {
    // With colours, charset and pitch at most 0xFF, everything but the face takes at most 60
    // characters; snprintf would cut a longer text.
    char buf[64 + kMaxFaceName + 1];
    std::string face = f.face.substr(0, kMaxFaceName);
    std::snprintf(buf, sizeof buf, "FN=%s\nEF=%c%c%c%c\nCO=%x,%x,%x\nSZ=%x\nCS=%x\nPF=%x\nCP=%x\n", face.c_str(),
                  f.bold ? 'B' : 'b', f.italic ? 'I' : 'i', f.strikeOut ? 'S' : 's', f.underline ? 'U' : 'u',
                  (unsigned)f.red, (unsigned)f.green, (unsigned)f.blue, (unsigned)f.height, (unsigned)f.charset,
                  (unsigned)f.pitchFamily, (unsigned)f.codePage);
    return buf;
}

// Keys must come in the order FormatToText writes them. Separators are skipped by TakeAny without
// a look at what they are. The fields gather in a local f, so *out changes only on success.
bool FormatFromText(const char* text, size_t len, FormatFields* out) {
    if (text == nullptr) return false;
    Reader r{text, len};
    FormatFields f;
    if (!r.Take("FN=")) return false;
    const char* face = r.p;
    while (!r.AtEnd() && *r.p != '\n') {
        // A face of exactly kMaxFaceName bytes passes; one more byte before the line feed fails.
        if ((size_t)(r.p - face) >= kMaxFaceName) return false;
        r.TakeAny();
    }
    f.face.assign(face, (size_t)(r.p - face));
    if (!r.Take("\nEF=")) return false;
    if (!r.Effect('B', &f.bold) || !r.Effect('I', &f.italic) || !r.Effect('S', &f.strikeOut) ||
        !r.Effect('U', &f.underline) || !r.TakeAny())
        return false;
    if (!r.Take("CO=") || !r.Hex(255, &f.red) || !r.TakeAny() || !r.Hex(255, &f.green) || !r.TakeAny() ||
        !r.Hex(255, &f.blue) || !r.TakeAny())
        return false;
    if (!r.Take("SZ=") || !r.Hex(0x7FFFFFFF, &f.height) || !r.TakeAny()) return false;
    if (!r.Take("CS=") || !r.Hex(255, &f.charset) || !r.TakeAny()) return false;
    if (!r.Take("PF=") || !r.Hex(255, &f.pitchFamily) || !r.TakeAny()) return false;
    // Nothing after the code page is read, so the last line feed may be absent.
    if (!r.Take("CP=") || !r.Hex(0xFFFFFFFFu, &f.codePage)) return false;
    *out = f;
    return true;
}

Layout Parse(const unsigned char* text, size_t len) {
    Layout l;
    if (text == nullptr || len < 3 || text[2] != ':') return l;
    l.body = 3;
    if (len < 7 || text[3] != 0x01) return l;
    size_t blockLen = text[4], nickLen = text[5];
    // A block said to be longer than the text is not used; the body then starts right behind the
    // two length bytes.
    if (6 + blockLen > len) {
        l.body = 6;
        return l;
    }
    l.body = 6 + blockLen;
    // A nick length of 0 or above the block's leaves hasBlock unset, though body still skips the
    // block. This also keeps the subtraction below from wrapping.
    if (nickLen >= 1 && nickLen <= blockLen) {
        l.hasBlock = true;
        l.formatLength = blockLen - nickLen;
        l.nickOffset = 6 + l.formatLength;
        l.nickLength = nickLen;
    }
    return l;
}

std::string AddHeader(const std::string& text, const std::string& formatText, const std::string& nick) {
    std::string out = text;
    if (out.size() < 3 || out[2] != ':') out.insert(0, "EN:");
    // Without text or format text, or with a format text that is too long, only the prefix is
    // ensured.
    if (text.empty() || formatText.empty() || formatText.size() >= kMaxBlock) return out;
    // The segment is at least this line feed, as Parse wants a nick length of 1 or more. A nick
    // that does not fit is left out and the format kept. "Bob" makes 3 + 3 + 2 = 8 bytes.
    std::string segment = "\n";
    if (!nick.empty() && formatText.size() + nick.size() + 5 < kMaxBlock) segment = kNickKey + nick + "\n\n";
    std::string block;
    block += '\x01';
    // The sum is at most kMaxBlock, which must therefore not exceed 255 to fit this byte.
    block += (char)(unsigned char)(formatText.size() + segment.size());
    block += (char)(unsigned char)segment.size();
    block += formatText;
    block += segment;
    out.insert(3, block);
    return out;
}

// Searches the whole block for the key instead of using nickOffset, so a nick length of 0 does not
// rule out a nick. Blanks around the nick go, and a nick of blanks alone counts as none.
bool NickFromText(const unsigned char* text, size_t len, std::string* nick) {
    Layout l = Parse(text, len);
    if (l.body < 7 || len < 6 || text[5] >= text[4]) return false;
    const unsigned char* key = nullptr;
    for (size_t i = 6; i + 3 <= l.body; ++i) {
        if (std::memcmp(text + i, kNickKey, 3) == 0) {
            key = text + i;
            break;
        }
    }
    if (key == nullptr) return false;
    const unsigned char* begin = key + 3;
    const unsigned char* end = begin;
    while (end < text + l.body && *end != '\n') ++end;
    if (end >= text + l.body) return false;  // the nick must end before the body
    while (begin < end && IsBlank(*begin)) ++begin;
    while (end > begin && IsBlank(end[-1])) --end;
    if (begin == end) return false;
    nick->assign(reinterpret_cast<const char*>(begin), (size_t)(end - begin));
    return true;
}

bool FormatTextOf(const unsigned char* text, size_t len, std::string* formatText) {
    Layout l = Parse(text, len);
    if (!l.hasBlock) return false;
    formatText->assign(reinterpret_cast<const char*>(text + 6), l.formatLength);
    return true;
}

// *left counts the bytes still to hand out, so the chunk starts at total - *left. The result can
// exceed what was taken by the four bytes of two added blanks, which *left does not count.
size_t StreamInChunk(const unsigned char* all, size_t total, size_t* left, unsigned char* out, size_t requested) {
    size_t before = *left > total ? total : *left;
    size_t start = total - before;
    size_t n = before < requested ? before : requested;
    if (n > 0) std::memcpy(out, all + start, n);
    *left = before - n;
    bool tookAll = n == before;
    bool room = n + 4 <= requested;
    bool lowFirst = n >= 2 && all[start + 1] == 0;
    bool shortText = before >= 2 && before <= 5 && tookAll;
    // Looks at the last unit but one: for the units 'H', 'i', line feed, 0 these are bytes 4 and 5
    // of 8, and 12 bytes are returned if requested allows.
    bool lineFeedEnd = before > 6 && tookAll && n >= 4 && all[start + n - 4] == 0x0A && all[start + n - 3] == 0;
    if (room && lowFirst && (shortText || lineFeedEnd)) {
        static const unsigned char kBlanks[4] = {0x20, 0, 0x20, 0};
        std::memcpy(out + n, kBlanks, 4);
        n += 4;
    }
    return n;
}

// Takes line ends off the front, and line ends and blanks off the back. Leading blanks stay, and
// the b + 1 keeps the first unit left, even a blank; text of line ends alone gives an empty range.
void TrimUnits(const uint16_t* units, size_t count, size_t* begin, size_t* end) {
    size_t b = 0, e = count;
    while (b < e && (units[b] == '\r' || units[b] == '\n')) ++b;
    while (e > b + 1 && (units[e - 1] == ' ' || units[e - 1] == '\r' || units[e - 1] == '\n')) --e;
    *begin = b;
    *end = e;
}

}  // namespace message_text
