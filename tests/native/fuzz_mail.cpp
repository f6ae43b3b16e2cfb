// POP3 replies, UIDL lists, NTLM challenges and header fields from hostile bytes.
#include <gcrypt.h>

#include <cstring>

#include "wire/mail_fields.h"
#include "ntlm.h"
#include "pop3_reply.h"

using namespace pigeonry;

namespace {
class MemorySource : public IByteSource {
public:
    MemorySource(const uint8_t* d, size_t n) : m_Data(d), m_Size(n) {}
    int Read(char* buffer, int max) override {
        if (m_Pos >= m_Size) return -POP3_CLOSED;
        // Odd slices, so lines cross reads.
        size_t n = std::min<size_t>((size_t)max, 1 + (m_Pos * 7 + m_Size) % 97);
        n = std::min(n, m_Size - m_Pos);
        memcpy(buffer, m_Data + m_Pos, n);
        m_Pos += n;
        return (int)n;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size, m_Pos = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = gcry_check_version(NULL) != NULL;
    (void)init;
    MemorySource source(data, size);
    LineReader reader(source);
    Pop3Reply reply;
    ReadStatus(reader, reply);
    std::vector<std::string> lines;
    if (ReadMultiLines(reader, lines, 4096, 64) == POP3_OK) {
        std::vector<UidEntry> uids;
        ParseUidlLines(lines, 50, uids);
        ParseCapabilities(lines);
    }
    std::string body;
    ReadMultiLine(reader, body, 1024, 32);
    ReadMultiLineKept(reader, body, 100, 1024, 32);
    if (body.size() > 100) __builtin_trap();

    NtlmChallenge challenge;
    if (NtlmParseChallenge(data, size, challenge)) {
        Bytes out;
        uint8_t cc[8] = {};
        NtlmAuthenticate(challenge, u"user", u"dom", u"pw", u"WS", cc, 0, out);
    }
    std::vector<uint8_t> decoded;
    Base64Decode(std::string((const char*)data, size), decoded, 256);

    mailfields::FieldOptions options{mailfields::UnicodeToCp1251};
    for (const char* name : {"From", "Subject", "to"}) {
        std::string v = mailfields::GetField((const char*)data, size, name, options);
        if (v.size() > mailfields::kMaxFieldValue) __builtin_trap();
    }
    return 0;
}
