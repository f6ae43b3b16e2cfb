/*
 * Builds and reads the three NTLM messages as plain byte vectors, with numbers little-endian and
 * the hashing done by libgcrypt. A logon sends NtlmNegotiate, passes the server's answer through
 * NtlmParseChallenge and hands the parsed challenge to NtlmAuthenticate. That last step derives a
 * key from password, user and domain, computes the two responses with it and lays them out behind
 * a fixed header. Nothing is kept between calls: the client challenge and the time come from the
 * caller, so equal inputs give equal messages.
 */
#include "ntlm.h"

#include <gcrypt.h>

#include <cstring>

namespace pigeonry {

namespace {
const uint8_t kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};

void Put16(Bytes& b, uint16_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}
void Put64(Bytes& b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}
uint16_t Get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

Bytes Utf16Bytes(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) Put16(b, (uint16_t)c);
    return b;
}

bool Hmac(const uint8_t* key, size_t keyLength, const Bytes& data, uint8_t out[16]) {
    gcry_mac_hd_t h;
    if (gcry_mac_open(&h, GCRY_MAC_HMAC_MD5, 0, NULL) != 0) return false;
    // Goes in as the room in out and comes back as the bytes written; anything but a full 16-byte
    // digest counts as failure.
    size_t n = 16;
    bool ok = gcry_mac_setkey(h, key, keyLength) == 0 && gcry_mac_write(h, data.data(), data.size()) == 0 &&
              gcry_mac_read(h, out, &n) == 0 && n == 16;
    gcry_mac_close(h);
    return ok;
}

// A field descriptor (length, maximum, offset) whose data is appended to payload.
void PutField(Bytes& header, Bytes& payload, uint32_t payloadStart, const Bytes& data) {
    Put16(header, (uint16_t)data.size());
    Put16(header, (uint16_t)data.size());
    // The offset is taken before the data is appended, so it points at the first byte of this
    // field. With a 64-byte header, a 24-byte first field sits at 64 and the next one at 88.
    Put32(header, payloadStart + (uint32_t)payload.size());
    payload.insert(payload.end(), data.begin(), data.end());
}
}  // namespace

std::u16string NtlmUpper(const std::u16string& text) {
    std::u16string r(text);
    for (char16_t& c : r) {
        // Each range is a fixed distance from its capitals: 0x451 becomes 0x401, 0xE9 becomes
        // 0xC9. 0xF7 is the division sign, not a letter, and 0xFF is left out because subtracting
        // 0x20 would give 0xDF, another letter.
        if ((c >= u'a' && c <= u'z') || (c >= 0x430 && c <= 0x44F)) c = (char16_t)(c - 0x20);
        else if (c >= 0x450 && c <= 0x45F) c = (char16_t)(c - 0x50);
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) c = (char16_t)(c - 0x20);
    }
    return r;
}

Bytes NtlmNegotiate() {
    Bytes b(kSignature, kSignature + 8);
    Put32(b, 1);
    Put32(b, NTLM_NEGOTIATE_UNICODE | NTLM_NEGOTIATE_OEM | NTLM_REQUEST_TARGET | NTLM_NEGOTIATE_NTLM |
                 NTLM_NEGOTIATE_ALWAYS_SIGN | NTLM_NEGOTIATE_EXTENDED_SESSIONSECURITY | NTLM_NEGOTIATE_TARGET_INFO |
                 NTLM_NEGOTIATE_128 | NTLM_NEGOTIATE_56);
    for (int i = 0; i < 2; ++i) {  // empty domain and workstation
        Put16(b, 0);
        Put16(b, 0);
        // 8 signature bytes, type, flags and two 8-byte descriptors make 32, so both empty fields
        // point at the end of the message.
        Put32(b, 32);
    }
    return b;
}

bool NtlmParseChallenge(const uint8_t* data, size_t length, NtlmChallenge& out) {
    out = NtlmChallenge();
    if (length < 32 || length > kMaxNtlmMessage) return false;
    if (memcmp(data, kSignature, 8) != 0 || Get32(data + 8) != 2) return false;
    // Reads 8 bytes at the given position, so the length must be checked first. Testing offset
    // before subtracting keeps length - offset from wrapping: in a 48-byte message, offset 40 with
    // length 8 passes and length 9 does not.
    auto fieldOk = [&](size_t at) {
        uint32_t len = Get16(data + at), offset = Get32(data + at + 4);
        return offset <= length && len <= length - offset;
    };
    // The target name is only checked for its bounds; it is not stored.
    if (!fieldOk(12)) return false;
    out.flags = Get32(data + 20);
    memcpy(out.serverChallenge, data + 24, 8);
    if (length < 48) return true;  // no target info: the old form
    if (!fieldOk(40)) return false;
    uint32_t len = Get16(data + 40), offset = Get32(data + 44);
    out.targetInfo.assign(data + offset, data + offset + len);
    // The AV pairs must end with MsvAvEOL inside their field.
    size_t at = 0;
    for (;;) {
        // at never exceeds len, so the subtraction cannot wrap. Each round moves on by at least
        // the 4 header bytes, so the loop ends. An empty field fails here, because even the end
        // pair needs 4 bytes.
        if (len - at < 4) return false;
        uint16_t id = Get16(&out.targetInfo[at]), n = Get16(&out.targetInfo[at + 2]);
        at += 4;
        if (n > len - at) return false;
        if (id == 0) return n == 0;
        if (id == 7 && n == 8) {
            out.hasTimestamp = true;
            out.timestamp = (uint64_t)Get32(&out.targetInfo[at]) | (uint64_t)Get32(&out.targetInfo[at + 4]) << 32;
        }
        at += n;
    }
}

bool NtlmOwfV2(const std::u16string& password, const std::u16string& user, const std::u16string& domain,
               uint8_t key[16]) {
    Bytes pw = Utf16Bytes(password);
    uint8_t md4[16];
    gcry_md_hd_t h;
    if (gcry_md_open(&h, GCRY_MD_MD4, 0) != 0) return false;
    gcry_md_write(h, pw.data(), pw.size());
    // gcry_md_read returns a pointer into the handle's own memory, so the digest is copied out
    // before the handle is closed.
    memcpy(md4, gcry_md_read(h, GCRY_MD_MD4), 16);
    gcry_md_close(h);
    std::fill(pw.begin(), pw.end(), 0);
    // Only the user is upper-cased. The domain enters as given, so a different case in it yields a
    // different key.
    bool ok = Hmac(md4, 16, Utf16Bytes(NtlmUpper(user) + domain), key);
    memset(md4, 0, sizeof(md4));
    return ok;
}

bool NtlmV2Respond(const uint8_t key[16], const uint8_t serverChallenge[8], const uint8_t clientChallenge[8],
                   uint64_t time, const Bytes& targetInfo, NtlmV2Responses& out) {
    // temp = 1, 1, Z(6), time, client challenge, Z(4), AV pairs, Z(4)
    Bytes temp = {1, 1, 0, 0, 0, 0, 0, 0};
    Put64(temp, time);
    temp.insert(temp.end(), clientChallenge, clientChallenge + 8);
    Put32(temp, 0);
    temp.insert(temp.end(), targetInfo.begin(), targetInfo.end());
    Put32(temp, 0);

    Bytes proofInput(serverChallenge, serverChallenge + 8);
    proofInput.insert(proofInput.end(), temp.begin(), temp.end());
    uint8_t proof[16];
    if (!Hmac(key, 16, proofInput, proof)) return false;
    out.nt.assign(proof, proof + 16);
    // The server recomputes the proof over this same blob, so the bytes sent must be exactly those
    // hashed. With n bytes of AV pairs the blob is 32 + n long and the NT response 48 + n.
    out.nt.insert(out.nt.end(), temp.begin(), temp.end());

    Bytes lmInput(serverChallenge, serverChallenge + 8);
    lmInput.insert(lmInput.end(), clientChallenge, clientChallenge + 8);
    uint8_t lm[16];
    if (!Hmac(key, 16, lmInput, lm)) return false;
    out.lm.assign(lm, lm + 16);
    out.lm.insert(out.lm.end(), clientChallenge, clientChallenge + 8);

    return Hmac(key, 16, Bytes(proof, proof + 16), out.sessionBaseKey);
}

bool NtlmAuthenticate(const NtlmChallenge& challenge, const std::u16string& user, const std::u16string& domain,
                      const std::u16string& password, const std::u16string& workstation,
                      const uint8_t clientChallenge[8], uint64_t time, Bytes& out) {
    uint8_t key[16];
    if (!NtlmOwfV2(password, user, domain, key)) return false;
    NtlmV2Responses r;
    // The server's own timestamp wins when it sent one, so a wrong local clock does not matter
    // then.
    bool ok = NtlmV2Respond(key, challenge.serverChallenge, clientChallenge,
                            challenge.hasTimestamp ? challenge.timestamp : time, challenge.targetInfo, r);
    memset(key, 0, sizeof(key));
    if (!ok) return false;
    const uint32_t kHeader = 64;
    Bytes header(kSignature, kSignature + 8), payload;
    Put32(header, 3);
    PutField(header, payload, kHeader, r.lm);
    PutField(header, payload, kHeader, r.nt);
    PutField(header, payload, kHeader, Utf16Bytes(domain));
    PutField(header, payload, kHeader, Utf16Bytes(user));
    PutField(header, payload, kHeader, Utf16Bytes(workstation));
    PutField(header, payload, kHeader, Bytes());  // no session key exchange
    Put32(header, NTLM_NEGOTIATE_UNICODE | NTLM_NEGOTIATE_NTLM | NTLM_NEGOTIATE_ALWAYS_SIGN |
                      NTLM_NEGOTIATE_EXTENDED_SESSIONSECURITY | NTLM_NEGOTIATE_TARGET_INFO);
    // The header is 8 + 4 + 6 * 8 + 4 = 64 bytes, and the offsets written above rely on that. The
    // payload bound also stops a field too long for its 16-bit length. out is untouched on
    // failure.
    if (header.size() != kHeader || payload.size() > kMaxNtlmMessage) return false;
    out = header;
    out.insert(out.end(), payload.begin(), payload.end());
    return true;
}

}  // namespace pigeonry
