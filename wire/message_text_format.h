// The encoded message text, byte by byte, and the text form of a character
// format. Plain C++ on byte buffers, no system headers, so the native build
// tests and fuzzes it as it is.
//
//   0-1      tag ("EN" on what this client writes), 2 ':'
//   3        0x01 when a header block follows (packed texts only)
//   4        L = N + M, the block's length (1 to 254)
//   5        M, the nick segment's length (1 or more, below L)
//   6..      N bytes of character format text, then the nick segment:
//            "NN=" nick "\n\n", or the single byte "\n"
//   6 + L..  body: packed UTF-16 runs; plain texts have the ANSI body at 3
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace message_text {

// A character format as its text form carries it.
struct FormatFields {
    std::string face;  // at most kMaxFaceName characters
    bool bold = false;
    bool italic = false;
    bool strikeOut = false;
    bool underline = false;
    uint32_t red = 0, green = 0, blue = 0;  // 0..255 each
    uint32_t height = 0;                    // twips, 0..0x7FFFFFFF
    uint32_t charset = 0;                   // 0..255
    uint32_t pitchFamily = 0;               // 0..255
    uint32_t codePage = 0;
};

enum : size_t {
    kMaxFaceName = 31,
    kMaxBlock = 254,  // L, and the bound on N and on N + M
};

// "FN=%s\nEF=%c%c%c%c\nCO=%x,%x,%x\nSZ=%x\nCS=%x\nPF=%x\nCP=%x\n".
std::string FormatToText(const FormatFields& f);

// Parses a format text reading at most `len` bytes (a NUL ends it earlier).
// Every key in its place, a face of at most 31 characters, numbers that fit
// their fields; on failure `out` is not touched.
bool FormatFromText(const char* text, size_t len, FormatFields* out);

// Where the parts of an encoded text lie. A header whose length byte points
// past the end counts as none (body at 6), as the body-offset helper does.
struct Layout {
    size_t body = 0;          // 0 without tag, 3 plain, 6 + L with a block
    bool hasBlock = false;    // the block lies inside the text
    size_t formatLength = 0;  // N (block only; format text at offset 6)
    size_t nickOffset = 0;    // 6 + N
    size_t nickLength = 0;    // M
};
Layout Parse(const unsigned char* text, size_t len);

// The tag (when missing) and the header block in front of a packed body.
// Nothing but the tag when `text` is empty, or the format text is empty or
// kMaxBlock bytes or longer; the nick segment is "\n" when nick is empty or
// N + M would reach kMaxBlock.
std::string AddHeader(const std::string& text, const std::string& formatText, const std::string& nick);

// The sender's nick from the nick segment; it must end ("\n") before the
// body. Surrounding blanks are trimmed; false when none or empty.
bool NickFromText(const unsigned char* text, size_t len, std::string* nick);

// The format text of the header block; false without a block.
bool FormatTextOf(const unsigned char* text, size_t len, std::string* formatText);

// One call of the rich-edit stream-in callback: copies min(left, requested)
// bytes of the UTF-16 text `all` (size `total`) from offset total - left and
// adds two UTF-16 blanks after a short final chunk, or after a final chunk
// whose last but one character is a line feed, when the chunk's first
// character is below U+0100 and `requested` has room for them. Returns the
// bytes written to `out`; `left` goes down by the bytes taken.
size_t StreamInChunk(const unsigned char* all, size_t total, size_t* left, unsigned char* out, size_t requested);

// Drops leading CR/LF and trailing blanks, CR and LF (never the first
// character) from a UTF-16 text; returns the new [begin, end) in units.
void TrimUnits(const uint16_t* units, size_t count, size_t* begin, size_t* end);

}  // namespace message_text
