/*
 * Passes each packet operation on to SCrypto with one shared key object. Without a key they return
 * false and leave the data untouched. The key is not freed here, so it must outlive the cipher.
 */
#include <winsock2.h>

#include "session/key_cipher.h"

#include <sigilon.h>

bool SKeyCipher::Encipher(uint8_t* data, size_t n) {
    return m_pKey && SCrypto::Encrypt(m_pKey, data, (DWORD)n, 1);
}

bool SKeyCipher::Decipher(uint8_t* data, size_t n) {
    return m_pKey && SCrypto::Decrypt(m_pKey, data, (DWORD)n, 1);
}

bool SKeyCipher::MakeTag(const uint8_t* data, size_t n, uint8_t tag[packet::kTagSize]) {
    return m_pKey && SCrypto::MakeTag(m_pKey, data, (DWORD)n, tag);
}

bool SKeyCipher::CheckTag(const uint8_t* data, size_t n, const uint8_t tag[packet::kTagSize]) {
    return m_pKey && SCrypto::CheckTag(m_pKey, data, (DWORD)n, tag);
}
