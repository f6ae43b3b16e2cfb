/*
 * Turns the bytes of a POP3 connection into checked values. LineReader cuts the stream into lines;
 * ReadStatus and the multi-line readers build on it and must be called in the order the server
 * sends its replies, since they share the reader's position in the stream. The Parse functions
 * work on text already read and touch no connection. Limits on lines, bytes and counts are applied
 * while reading or parsing, so a server cannot make a reply grow without end.
 */
#include "pop3_reply.h"

#include <cstring>

namespace pigeonry {

// Bytes left after a line end stay in m_Buffer between m_Pos and m_End for the next call, so
// several lines from one Read are handed out one by one. On failure line may hold a partial line.
Pop3Status LineReader::ReadLine(std::string& line) {
    line.clear();
    for (;;) {
        while (m_Pos < m_End) {
            char c = m_Buffer[m_Pos++];
            if (c == '\n') {
                // A bare LF also ends a line, and only one CR before it is dropped.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return POP3_OK;
            }
            // Header blocks are later joined with zeros between them, so a zero inside a line
            // would split a block in two.
            if (c == '\0') return POP3_PROTOCOL;
            // The CRLF counts against the bound as well.
            if (line.size() + 1 >= kMaxLine) return POP3_PROTOCOL;
            line.push_back(c);
        }
        int n = m_Source.Read(m_Buffer, (int)sizeof(m_Buffer));
        // The source reports errors as negated Pop3Status values, which are turned back here; 0
        // becomes POP3_IO.
        if (n <= 0) return n == 0 ? POP3_IO : (Pop3Status)(-n);
        m_Pos = 0;
        m_End = (size_t)n;
    }
}

Pop3Status ParseStatusLine(const std::string& line, Pop3Reply& reply) {
    auto starts = [&](const char* word, size_t n) {
        // The word must be the whole line or be followed by a space: "+OK" and "+OK ready" match,
        // "+OKAY" does not.
        return line.compare(0, n, word) == 0 && (line.size() == n || line[n] == ' ');
    };
    if (starts("+OK", 3)) {
        reply.ok = true;
        reply.text = line.size() > 4 ? line.substr(4) : std::string();
        return POP3_OK;
    }
    if (starts("-ERR", 4)) {
        reply.ok = false;
        reply.text = line.size() > 5 ? line.substr(5) : std::string();
        return POP3_OK;
    }
    return POP3_PROTOCOL;
}

Pop3Status ReadStatus(LineReader& reader, Pop3Reply& reply) {
    std::string line;
    Pop3Status s = reader.ReadLine(line);
    if (s != POP3_OK) return s;
    return ParseStatusLine(line, reply);
}

namespace {
template <class Sink>
Pop3Status ReadBody(LineReader& reader, size_t maxBytes, size_t maxLines, Sink sink) {
    std::string line;
    size_t bytes = 0, lines = 0;
    for (;;) {
        Pop3Status s = reader.ReadLine(line);
        // A close before the "." line is a list without its end.
        if (s == POP3_CLOSED) return POP3_PROTOCOL;
        if (s != POP3_OK) return s;
        // Tested before the leading dot is removed; otherwise a body line sent as ".." would be
        // taken for the end.
        if (line == ".") return POP3_OK;
        size_t skip = (!line.empty() && line[0] == '.') ? 1 : 0;
        // Counts the line as it will be stored, without the stuffed dot but with CRLF: "..ab" is 3
        // + 2 = 5 bytes.
        bytes += line.size() - skip + 2;
        if (bytes > maxBytes || ++lines > maxLines) return POP3_PROTOCOL;
        sink(line.data() + skip, line.size() - skip);
    }
}
}  // namespace

Pop3Status ReadMultiLine(LineReader& reader, std::string& out, size_t maxBytes, size_t maxLines) {
    out.clear();
    return ReadBody(reader, maxBytes, maxLines, [&](const char* p, size_t n) {
        out.append(p, n);
        out.append("\r\n");
    });
}

Pop3Status ReadMultiLineKept(LineReader& reader, std::string& out, size_t keepBytes, size_t maxBytes,
                             size_t maxLines) {
    out.clear();
    bool full = false;
    return ReadBody(reader, maxBytes, maxLines, [&](const char* p, size_t n) {
        // The first line that does not fit ends the keeping, so out is an unbroken beginning made
        // of whole lines. Later lines are dropped, even short ones, but still read up to the final
        // dot, so that the next reply starts at the right place. They count against maxBytes as
        // well.
        if (full || out.size() + n + 2 > keepBytes) {
            full = true;
            return;
        }
        out.append(p, n);
        out.append("\r\n");
    });
}

Pop3Status ReadMultiLines(LineReader& reader, std::vector<std::string>& out, size_t maxBytes, size_t maxLines) {
    out.clear();
    return ReadBody(reader, maxBytes, maxLines, [&](const char* p, size_t n) { out.emplace_back(p, n); });
}

namespace {
std::string Upper(const std::string& s) {
    std::string r(s);
    // ASCII letters only, so the result does not depend on the locale.
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return r;
}

std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (j > i) words.push_back(s.substr(i, j - i));
        i = j;
    }
    return words;
}

bool ParseNumber(const std::string& s, uint32_t& value) {
    // Ten digits cannot overflow the 64-bit sum, so the 32-bit limit can be tested once at the
    // end: 4294967295 passes, 4294967296 fails. value is written only on success.
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (uint64_t)(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    value = (uint32_t)v;
    return true;
}
}  // namespace

Pop3Capabilities ParseCapabilities(const std::vector<std::string>& lines) {
    Pop3Capabilities caps;
    for (const std::string& line : lines) {
        // Upper-casing first makes the match independent of case: "sasl plain ntlm" becomes SASL,
        // PLAIN, NTLM and sets saslNtlm. Unknown capabilities are skipped.
        std::vector<std::string> w = Words(Upper(line));
        if (w.empty()) continue;
        if (w[0] == "STLS") caps.stls = true;
        else if (w[0] == "USER") caps.user = true;
        else if (w[0] == "UIDL") caps.uidl = true;
        else if (w[0] == "TOP") caps.top = true;
        else if (w[0] == "SASL") {
            for (size_t i = 1; i < w.size(); ++i)
                if (w[i] == "NTLM") caps.saslNtlm = true;
        }
    }
    return caps;
}

// "2 320" gives count 2 and size 320; further words are ignored. count and size may already be
// changed when this returns false, so use them only after true.
bool ParseStat(const std::string& text, uint32_t& count, uint32_t& size, uint32_t maxCount) {
    std::vector<std::string> w = Words(text);
    if (w.size() < 2 || !ParseNumber(w[0], count) || !ParseNumber(w[1], size)) return false;
    return count <= maxCount;
}

bool ParseUidlLines(const std::vector<std::string>& lines, uint32_t count, std::vector<UidEntry>& out) {
    out.clear();
    if (lines.size() > count) return false;
    uint32_t last = 0;
    for (const std::string& line : lines) {
        size_t sp = line.find(' ');
        if (sp == std::string::npos) return false;
        uint32_t number = 0;
        // Numbers must lie in 1..count and rise strictly, which also rules out duplicates. Gaps
        // are accepted: 1, 3 passes for a count of 3, while 2, 2 or 3, 1 fails.
        if (!ParseNumber(line.substr(0, sp), number) || number == 0 || number > count || number <= last)
            return false;
        std::string uid = line.substr(sp + 1);
        if (uid.empty() || uid.size() > 70) return false;
        // Printable ASCII without the space, so a second space after the number fails too.
        for (char c : uid)
            if ((unsigned char)c < 0x21 || (unsigned char)c > 0x7E) return false;
        last = number;
        out.push_back(UidEntry{number, uid});
    }
    return true;
}

// The caller keeps these hashes as its seen list between calls. A change to a constant or to the
// order of the two steps would make the kept lists stop matching, and old mails would be reported
// as new.
uint64_t UidHash(const std::string& uid) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : uid) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// "+" and "+ " both give empty data. "+OK" is refused, because its second character is not a
// space, so a status line is not mistaken for a continuation.
bool ParseContinuation(const std::string& line, std::string& data) {
    if (line == "+") {
        data.clear();
        return true;
    }
    if (line.size() >= 2 && line[0] == '+' && line[1] == ' ') {
        data = line.substr(2);
        return true;
    }
    return false;
}

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string Base64Encode(const uint8_t* data, size_t length) {
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        uint32_t v = (uint32_t)data[i] << 16;
        // Bytes missing from the last group count as zero, and '=' marks their places below: the
        // single byte 0x4D gives "TQ==".
        if (i + 1 < length) v |= (uint32_t)data[i + 1] << 8;
        if (i + 2 < length) v |= data[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back(i + 2 < length ? kAlphabet[v & 63] : '=');
    }
    return out;
}

bool Base64Decode(const std::string& text, std::vector<uint8_t>& out, size_t maxBytes) {
    out.clear();
    // Padding can take up to 2 bytes off the last group, hence the + 2 in this early test; the
    // exact size is checked at the end. With maxBytes 4, 8 characters get past here and then pass
    // only if they end in "==".
    if (text.size() % 4 != 0 || text.size() / 4 * 3 > maxBytes + 2) return false;
    for (size_t i = 0; i < text.size(); i += 4) {
        int s[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // Padding counts only in the last two places of the last group. Once one '=' is seen,
            // any other character is refused, so "AB=C" fails.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                s[k] = 0;
                ++pad;
                continue;
            }
            if (pad != 0) return false;
            s[k] = Sextet(c);
            if (s[k] < 0) return false;
        }
        uint32_t v = (uint32_t)(s[0] << 18 | s[1] << 12 | s[2] << 6 | s[3]);
        out.push_back((uint8_t)(v >> 16));
        // Each '=' drops one byte: "TQ==" gives 0x4D0000 with pad 2, and only 0x4D is stored.
        if (pad < 2) out.push_back((uint8_t)(v >> 8));
        if (pad < 1) out.push_back((uint8_t)v);
    }
    return out.size() <= maxBytes;
}

std::string PrintableReply(const std::string& text, size_t maxBytes) {
    std::string out = text.substr(0, maxBytes);
    // The cast keeps bytes from 0x80 up, which may be negative as char, from being taken for
    // control characters.
    for (char& c : out)
        if ((unsigned char)c < 0x20 || c == 0x7F) c = ' ';
    return out;
}

}  // namespace pigeonry
