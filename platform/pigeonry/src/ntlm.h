// NTLM messages for SASL NTLM (secure password authentication): the
// negotiate message, the server's challenge and an NTLMv2 authenticate
// message, on libgcrypt's MD4 and HMAC-MD5. Byte code without Win32.
//
// Texts are UTF-16 code units; the caller converts from its code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pigeonry {

typedef std::vector<uint8_t> Bytes;

enum : uint32_t {
    NTLM_NEGOTIATE_UNICODE = 0x00000001,
    NTLM_NEGOTIATE_OEM = 0x00000002,
    NTLM_REQUEST_TARGET = 0x00000004,
    NTLM_NEGOTIATE_NTLM = 0x00000200,
    NTLM_NEGOTIATE_ALWAYS_SIGN = 0x00008000,
    NTLM_NEGOTIATE_EXTENDED_SESSIONSECURITY = 0x00080000,
    NTLM_NEGOTIATE_TARGET_INFO = 0x00800000,
    NTLM_NEGOTIATE_128 = 0x20000000,
    NTLM_NEGOTIATE_56 = 0x80000000,
};

const size_t kMaxNtlmMessage = 4096;

struct NtlmChallenge {
    uint32_t flags = 0;
    uint8_t serverChallenge[8] = {};
    Bytes targetInfo;          // the AV pairs as sent
    bool hasTimestamp = false; // MsvAvTimestamp among them
    uint64_t timestamp = 0;
};

Bytes NtlmNegotiate();
// false for anything but a type-2 message whose fields lie inside it and
// whose AV pairs end with MsvAvEOL.
bool NtlmParseChallenge(const uint8_t* data, size_t length, NtlmChallenge& out);

// NTOWFv2: HMAC-MD5 keyed by MD4 of the password over the upper-cased user
// and the domain. false when libgcrypt refuses.
bool NtlmOwfV2(const std::u16string& password, const std::u16string& user, const std::u16string& domain,
               uint8_t key[16]);

struct NtlmV2Responses {
    Bytes lm;        // LMv2: 16-byte proof and the client challenge
    Bytes nt;        // NTProofStr followed by the client blob
    uint8_t sessionBaseKey[16];
};
// The responses of 3.3.2 for the key, the challenge, the client challenge,
// the time (FILETIME units) and the server's AV pairs.
bool NtlmV2Respond(const uint8_t key[16], const uint8_t serverChallenge[8], const uint8_t clientChallenge[8],
                   uint64_t time, const Bytes& targetInfo, NtlmV2Responses& out);

// The authenticate message: responses, domain, user and workstation. time
// is used only when the challenge carries no timestamp.
bool NtlmAuthenticate(const NtlmChallenge& challenge, const std::u16string& user, const std::u16string& domain,
                      const std::u16string& password, const std::u16string& workstation,
                      const uint8_t clientChallenge[8], uint64_t time, Bytes& out);

// Upper case as NTOWFv2 wants it for the letters a login holds (Latin and
// Cyrillic).
std::u16string NtlmUpper(const std::u16string& text);

}  // namespace pigeonry
