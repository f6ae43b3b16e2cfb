// The packet cipher over a Sigilon key object: its traffic keys encipher,
// decipher and tag, one keystream and one tag counter per direction. Both
// the client and the server stand-in seal and open packets through it.
#pragma once

#include "wire/packet_format.h"

class CryptoKey;

class SKeyCipher : public packet::PacketCipher {
public:
    explicit SKeyCipher(CryptoKey* key) : m_pKey(key) {}
    bool Encipher(uint8_t* data, size_t n) override;
    bool Decipher(uint8_t* data, size_t n) override;
    bool MakeTag(const uint8_t* data, size_t n, uint8_t tag[packet::kTagSize]) override;
    bool CheckTag(const uint8_t* data, size_t n, const uint8_t tag[packet::kTagSize]) override;

private:
    CryptoKey* m_pKey;
};
