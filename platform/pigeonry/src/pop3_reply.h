// POP3 replies read from a byte source: status lines, multi-line lists with
// their dot-stuffing, and the lists the checker uses (CAPA, STAT, UIDL, the
// SASL continuation). Plain byte code without Win32, fuzzed natively.
//
// Every bound is the reader's: a line over kMaxLine, a multi-line reply past
// the caller's bound or a list that ends before its "." line is a protocol
// error, never a longer buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pigeonry {

// Results of the POP3 layer; the library's exported codes are made from these.
enum Pop3Status {
    POP3_OK = 0,
    POP3_ERR,          // the server answered -ERR
    POP3_PROTOCOL,     // a reply that is not POP3, or past a bound
    POP3_TIMEOUT,      // no byte within the call's time
    POP3_CLOSED,       // the peer closed the connection
    POP3_CANCELLED,
    POP3_IO,           // the connection failed
};

// Where the bytes come from: Read gives 1..max bytes, or one of the status
// values above as a negative number (-POP3_TIMEOUT and so on); 0 is never
// returned (a close is -POP3_CLOSED).
class IByteSource {
public:
    virtual ~IByteSource() {}
    virtual int Read(char* buffer, int max) = 0;
};

const size_t kMaxLine = 8192;  // a reply line with its CRLF

class LineReader {
public:
    explicit LineReader(IByteSource& source) : m_Source(source) {}
    // One line without its CRLF (a bare LF ends it too). POP3_PROTOCOL for a
    // line over kMaxLine or one holding a NUL.
    Pop3Status ReadLine(std::string& line);
    // Bytes already read but not yet returned (a TLS upgrade must find none).
    size_t Pending() const { return m_End - m_Pos; }

private:
    IByteSource& m_Source;
    char m_Buffer[4096];
    size_t m_Pos = 0, m_End = 0;
};

struct Pop3Reply {
    bool ok = false;
    std::string text;  // after "+OK " or "-ERR "
};

// A status line: "+OK" or "-ERR", each alone or followed by a blank and text.
// Anything else is POP3_PROTOCOL.
Pop3Status ParseStatusLine(const std::string& line, Pop3Reply& reply);
Pop3Status ReadStatus(LineReader& reader, Pop3Reply& reply);
// The body of a multi-line reply after its +OK line: lines up to the "."
// line, one leading dot taken off a stuffed line, each line ended by "\r\n"
// in out. POP3_PROTOCOL when the body passes maxBytes or maxLines.
Pop3Status ReadMultiLine(LineReader& reader, std::string& out, size_t maxBytes, size_t maxLines);
// The same, keeping only the lines that fit keepBytes (a header block too
// long to show stays readable, cut at a line end); maxBytes and maxLines
// still bound what is read.
Pop3Status ReadMultiLineKept(LineReader& reader, std::string& out, size_t keepBytes, size_t maxBytes,
                             size_t maxLines);
// The lines of a multi-line body, as above, into a list.
Pop3Status ReadMultiLines(LineReader& reader, std::vector<std::string>& out, size_t maxBytes, size_t maxLines);

struct Pop3Capabilities {
    bool stls = false;
    bool user = false;
    bool saslNtlm = false;
    bool uidl = false;
    bool top = false;
};
Pop3Capabilities ParseCapabilities(const std::vector<std::string>& lines);

// "+OK count size": false for anything else or a count over maxCount.
bool ParseStat(const std::string& text, uint32_t& count, uint32_t& size, uint32_t maxCount);

struct UidEntry {
    uint32_t number;
    std::string uid;
};
// The lines of UIDL: "number uid", numbers 1..count ascending without
// repeats, uids 1..70 printable characters (0x21..0x7E). false for any
// other line.
bool ParseUidlLines(const std::vector<std::string>& lines, uint32_t count, std::vector<UidEntry>& out);

// A stable 64-bit value of a UID (FNV-1a): what the seen-list keeps.
uint64_t UidHash(const std::string& uid);

// A SASL continuation "+ data" or "+" (data empty); false for anything else.
bool ParseContinuation(const std::string& line, std::string& data);

std::string Base64Encode(const uint8_t* data, size_t length);
// false for anything but canonical base64 (padding allowed, no blanks).
bool Base64Decode(const std::string& text, std::vector<uint8_t>& out, size_t maxBytes);

// A reply text as a test shows it: at most maxBytes bytes, control
// characters turned into blanks.
std::string PrintableReply(const std::string& text, size_t maxBytes);

}  // namespace pigeonry
