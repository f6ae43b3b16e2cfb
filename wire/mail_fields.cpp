/*
 * Finds one field in a mail's header block and turns its value into text of a target code page.
 * GetField picks the line, joins its folded lines and trims the raw value; DecodeWords then walks
 * that value and offers each "=?" to DecodeWordAt, which undoes the B or Q coding and passes the
 * bytes to DecodeCharset. DecodeCharset makes code points of them and gives these one by one to
 * the caller's encode function, which appends the target bytes. A word that fails on the way stays
 * in the text as written. No state is kept between calls.
 */
#include "wire/mail_fields.h"

#include <cstring>

namespace mailfields {

namespace {
// windows-1251 and KOI8-R, bytes 0x80..0xBF / 0x80..0xFF; the rest is table-free.
const uint16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

const uint16_t kKoi8rHigh[64] = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C, 0x2580, 0x2584,
    0x2588, 0x258C, 0x2590, 0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248, 0x2264, 0x2265,
    0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7, 0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555,
    0x2556, 0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E, 0x255F, 0x2560, 0x2561, 0x0401,
    0x2562, 0x2563, 0x2564, 0x2565, 0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9};
// KOI8-R 0xC0..0xDF in the order of the Latin alphabet: small letters; 0xE0.. the capitals.
const uint16_t kKoi8rLetters[32] = {0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,
                                    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,
                                    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,
                                    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A};

// Indexed by byte - 0xA0, so its 96 entries reach to 0xFF; lower bytes must not come here.
const uint16_t kIso2High[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164, 0x0179,
    0x00AD, 0x017D, 0x017B, 0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7, 0x00B8, 0x0161,
    0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106,
    0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155,
    0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED,
    0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA,
    0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// Folds ASCII letters only, whatever the locale, which is enough for charset names.
std::string Lower(const std::string& s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return r;
}

// Capitals lie 0x20 below the small letters in Unicode, so one letter table serves both halves:
// 0xC1 gives 0x0430, and 0xE1 uses the same entry and gives 0x0410.
uint32_t Koi8r(unsigned char b) {
    if (b < 0x80) return b;
    if (b < 0xC0) return kKoi8rHigh[b - 0x80];
    if (b < 0xE0) return kKoi8rLetters[b - 0xC0];
    return (uint32_t)kKoi8rLetters[b - 0xE0] - 0x20;
}

// From 0xC0 on the letters follow Unicode's order, so an offset replaces a table: 0xFF gives
// 0x0410 + 0x3F = 0x044F.
uint32_t Cp1251(unsigned char b) {
    if (b < 0x80) return b;
    if (b < 0xC0) return kCp1251High[b - 0x80];
    return 0x0410u + (b - 0xC0);
}

// Apart from the three exceptions, bytes from 0xA1 lie at a fixed distance from their code points:
// 0xB0 gives 0x0401 + 0x0F = 0x0410.
uint32_t Iso5(unsigned char b) {
    if (b < 0xA1 || b == 0xAD) return b;
    if (b == 0xF0) return 0x2116;
    if (b == 0xFD) return 0x00A7;
    return 0x0401u + (b - 0xA1);
}

// ISO-8859-15 differs from ISO-8859-1 in these eight places; other bytes are their own code
// points.
uint32_t Iso15(unsigned char b) {
    switch (b) {
    case 0xA4: return 0x20AC;
    case 0xA6: return 0x0160;
    case 0xA8: return 0x0161;
    case 0xB4: return 0x017D;
    case 0xB8: return 0x017E;
    case 0xBC: return 0x0152;
    case 0xBD: return 0x0153;
    case 0xBE: return 0x0178;
    }
    return b;
}

// Malformed input never stops the decoding: a bad lead byte gives one '?' and the walk moves on by
// a single byte, so that a valid character right after it is still found. A cut E2 82 at the end
// therefore gives two '?'.
void DecodeUtf8(const std::string& bytes, UnicodeToAnsi encode, std::string& out) {
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char b = (unsigned char)bytes[i];
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1Fu) : extra == 2 ? (b & 0x0Fu) : (b & 0x07u);
        // The last continuation byte must lie inside the string, which keeps the reads in the loop
        // below in bounds.
        bool ok = extra >= 0 && i + (size_t)extra < bytes.size();
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char c = (unsigned char)bytes[i + k];
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, surrogates and values past Unicode's end: C0 AF would give 0x2F,
        // below the 0x80 that two bytes must reach. ok is tested first because extra may be -1,
        // which must not index kMin.
        if (ok && (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back('?');
            ++i;
            continue;
        }
        encode(cp, out);
        i += (size_t)extra + 1;
    }
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int B64(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Collects six bits per character and hands out a byte as soon as eight are there. Padding ends
// the input and leftover bits are dropped: "TWE=" gives "Ma" with two bits over. Any character
// outside the alphabet fails the word, and out may then hold part of it.
bool DecodeB(const std::string& in, std::string& out) {
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=') break;
        int v = B64(c);
        if (v < 0) return false;
        // Old bits run off the top of the unsigned value harmlessly, since at most 12 low bits are
        // still waiting here.
        acc = (acc << 6) | (uint32_t)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back((char)((acc >> bits) & 0xFF));
        }
    }
    return true;
}

// In Q coding '_' stands for byte 0x20 and "=41" for byte 0x41; an '=' without two hex digits
// after it fails the word.
bool DecodeQ(const std::string& in, std::string& out) {
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '_') out.push_back(' ');
        else if (c == '=') {
            if (i + 2 >= in.size()) return false;
            int h = Hex(in[i + 1]), l = Hex(in[i + 2]);
            if (h < 0 || l < 0) return false;
            out.push_back((char)(h * 16 + l));
            i += 2;
        } else out.push_back(c);
    }
    return true;
}

// One encoded word "=?charset?B|Q?text?=" at text[at]; its end in end.
bool DecodeWordAt(const std::string& text, size_t at, size_t& end, const FieldOptions& options,
                  std::string& out) {
    // Up to the end of the function a refusal leaves out and end untouched, so the caller can go
    // on at the same place. at must not lie past the end of text, or compare throws.
    if (text.compare(at, 2, "=?") != 0) return false;
    size_t q1 = text.find('?', at + 2);
    if (q1 == std::string::npos || q1 + 2 >= text.size() || text[q1 + 2] != '?') return false;
    // The search starts behind the '?' that follows the coding letter. In "=?utf-8?Q?=41?=" that
    // '?' and the first payload byte would otherwise pass for the closing "?=".
    size_t q3 = text.find("?=", q1 + 3);
    // The closing mark must start within 200 bytes of the opening one; RFC 2047 itself allows a
    // word of 75 characters.
    if (q3 == std::string::npos || q3 - at > 200) return false;
    std::string charset = text.substr(at + 2, q1 - at - 2);
    size_t star = charset.find('*');  // RFC 2231 language
    // "utf-8*en" becomes "utf-8"; a name with nothing before the star is refused below.
    if (star != std::string::npos) charset.resize(star);
    if (charset.empty()) return false;
    std::string payload = text.substr(q1 + 3, q3 - q1 - 3);
    for (char c : payload)
        if (c == ' ' || c == '\t') return false;
    std::string bytes;
    char kind = text[q1 + 1];
    bool ok = (kind == 'B' || kind == 'b') ? DecodeB(payload, bytes)
              : (kind == 'Q' || kind == 'q') ? DecodeQ(payload, bytes)
                                              : false;
    if (!ok) return false;
    std::string decoded;
    // The built-in charsets come first; the fallback is asked only for a name they lack, and only
    // if it is set. decoded is local, so whatever a failing fallback left in it is dropped.
    if (!DecodeCharset(charset, bytes, options.encode, decoded) &&
        !(options.fallback && options.fallback(charset, bytes, decoded)))
        return false;
    out += decoded;
    end = q3 + 2;
    return true;
}

// a is not NUL-terminated, so n bounds it. The lengths must agree exactly: "Subject " with a blank
// before the colon does not match "Subject".
bool SameName(const char* a, size_t n, const char* name) {
    if (strlen(name) != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = name[i];
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
}  // namespace

// The name is settled before a byte is converted, so a false return has added nothing to out.
// encode is called without a test and must be set.
bool DecodeCharset(const std::string& charset, const std::string& bytes, UnicodeToAnsi encode, std::string& out) {
    std::string cs = Lower(charset);
    uint32_t (*single)(unsigned char) = nullptr;
    if (cs == "utf-8" || cs == "utf8") {
        DecodeUtf8(bytes, encode, out);
        return true;
    }
    if (cs == "koi8-r") single = Koi8r;
    else if (cs == "windows-1251" || cs == "cp1251") single = Cp1251;
    else if (cs == "iso-8859-5") single = Iso5;
    else if (cs == "iso-8859-15") single = Iso15;
    else if (cs == "iso-8859-1" || cs == "us-ascii" || cs == "latin1") single = [](unsigned char b) { return (uint32_t)b; };
    else if (cs == "iso-8859-2")
        single = [](unsigned char b) { return b < 0xA0 ? (uint32_t)b : (uint32_t)kIso2High[b - 0xA0]; };
    else return false;
    // The cast keeps bytes from 0x80 up positive; the table functions index with them.
    for (char c : bytes) encode(single((unsigned char)c), out);
    return true;
}

void UnicodeToCp1251(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back((char)cp);
        return;
    }
    if (cp >= 0x410 && cp <= 0x44F) {
        out.push_back((char)(0xC0 + (cp - 0x410)));
        return;
    }
    // Searches the table backwards from code point to byte: 0x20AC stands at index 8 and gives
    // 0x88. 0xFFFD marks a slot without a character and must not match, so it ends as '?'.
    for (int i = 0; i < 64; ++i) {
        if (kCp1251High[i] == cp && cp != 0xFFFD) {
            out.push_back((char)(0x80 + i));
            return;
        }
    }
    out.push_back('?');
}

// Blanks are copied as they come and taken back only if another word follows: two words holding
// "a" and "b" with a blank between give "ab", while a word followed by plain text keeps its blank.
std::string DecodeWords(const std::string& text, const FieldOptions& options) {
    std::string out;
    size_t i = 0;
    bool lastWasWord = false;
    size_t blanksAt = std::string::npos;  // where the blanks after the last word began in out
    while (i < text.size() && out.size() < kMaxFieldValue) {
        if (text[i] == '=' && i + 1 < text.size() && text[i + 1] == '?') {
            size_t end = 0;
            std::string word;
            if (DecodeWordAt(text, i, end, options, word)) {
                // Blanks between two encoded words go.
                if (lastWasWord && blanksAt != std::string::npos) out.resize(blanksAt);
                out += word;
                i = end;
                lastWasWord = true;
                // Remembers the length right after the word, to which out shrinks if only blanks
                // come before the next one.
                blanksAt = out.size();
                continue;
            }
        }
        char c = text[i++];
        // Any other character, also the '=' of a word that failed, ends the run, and the blanks
        // before it stay.
        if (c != ' ' && c != '\t') {
            lastWasWord = false;
            blanksAt = std::string::npos;
        }
        out.push_back(c);
    }
    // The loop tests the size before each step, so a last word can carry out past the limit.
    if (out.size() > kMaxFieldValue) out.resize(kMaxFieldValue);
    return out;
}

// Goes line by line and returns at the first matching name, even if its value is empty. pos moves
// on with each line, and a last line without a line feed ends at length.
std::string GetField(const char* block, size_t length, const char* name, const FieldOptions& options) {
    size_t pos = 0;
    while (pos < length) {
        size_t eol = pos;
        while (eol < length && block[eol] != '\n') ++eol;
        size_t lineEnd = eol;
        if (lineEnd > pos && block[lineEnd - 1] == '\r') --lineEnd;
        if (lineEnd == pos) return std::string();  // the header ends at its empty line
        const char* line = block + pos;
        size_t n = lineEnd - pos;
        size_t next = eol < length ? eol + 1 : length;
        // A line that starts with a blank continues the field before it, so a colon in it does not
        // end a name.
        if (line[0] != ' ' && line[0] != '\t') {
            const char* colon = (const char*)memchr(line, ':', n);
            if (colon != nullptr && SameName(line, (size_t)(colon - line), name)) {
                // The raw value may grow to four times the result's limit, because encoded words
                // usually shrink when decoded. For "Subject: a" and a next line " b" it becomes "
                // a b", then "a b" below.
                std::string value(colon + 1, line + n);
                // Folded lines join the value with their leading blank.
                while (next < length && (block[next] == ' ' || block[next] == '\t') &&
                       value.size() < 4 * kMaxFieldValue) {
                    size_t e = next;
                    while (e < length && block[e] != '\n') ++e;
                    size_t le = e;
                    if (le > next && block[le - 1] == '\r') --le;
                    value.append(block + next, le - next);
                    next = e < length ? e + 1 : length;
                }
                if (!value.empty() && value[0] == ' ') value.erase(0, 1);
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
                    value.pop_back();
                // The loop above tests the size before adding a line, and the first line is not
                // bounded at all, so the limit is enforced here before decoding.
                if (value.size() > 4 * kMaxFieldValue) value.resize(4 * kMaxFieldValue);
                return DecodeWords(value, options);
            }
        }
        pos = next;
    }
    return std::string();
}

}  // namespace mailfields
