// Keyed text transforms (SHA-256 of the system's CryptoAPI) and secrets at
// rest (DPAPI).
#include "quarry_sdb.h"

#include <wincrypt.h>

#include <stdlib.h>
#include <string.h>

// The headers hide SHA-256 below Windows XP SP2's version number; the
// provider has it on every system the program runs on.
#ifndef CALG_SHA_256
#define CALG_SHA_256 (ALG_CLASS_HASH | ALG_TYPE_ANY | 12)
#endif

namespace {

// SHA-256 of the concatenated parts; FALSE when the provider is missing.
class Sha256 {
public:
    Sha256() : m_prov(0) { CryptAcquireContextA(&m_prov, NULL, NULL, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_SILENT); }
    ~Sha256() {
        if (m_prov) CryptReleaseContext(m_prov, 0);
    }
    BOOL Hash(const void* const* parts, const DWORD* sizes, int count, BYTE out[32]) {
        if (!m_prov) return FALSE;
        HCRYPTHASH hash = 0;
        BOOL ok = CryptCreateHash(m_prov, CALG_SHA_256, 0, 0, &hash);
        for (int i = 0; ok && i < count; ++i)
            if (sizes[i]) ok = CryptHashData(hash, static_cast<const BYTE*>(parts[i]), sizes[i], 0);
        DWORD len = 32;
        if (ok) ok = CryptGetHashParam(hash, HP_HASHVAL, out, &len, 0) && len == 32;
        if (hash) CryptDestroyHash(hash);
        return ok;
    }

private:
    HCRYPTPROV m_prov;
};

const char kCryptLabel[] = "Vantry.Quarry.Crypt.1";
const char kEncodeLabel[] = "Vantry.Quarry.Encode.1";
const char kSecretEntropy[] = "Vantry.Quarry.Secret.1";

}  // namespace

int SDB::Crypt(int mode, BYTE* data, DWORD length, LPCSTR key) {
    if (mode != 0 && mode != 1) return 0;
    if (length == 0) return 1;
    if (!data || !key) return 0;
    // Keystream blocks SHA-256(label, key, counter), XORed in: the same call
    // both ways.
    DWORD keyLen = DWORD(strlen(key));
    Sha256 sha;
    for (DWORD block = 0, done = 0; done < length; ++block) {
        BYTE counter[4] = {BYTE(block), BYTE(block >> 8), BYTE(block >> 16), BYTE(block >> 24)};
        const void* parts[] = {kCryptLabel, key, counter};
        DWORD sizes[] = {DWORD(sizeof kCryptLabel - 1), keyLen, 4};
        BYTE ks[32];
        if (!sha.Hash(parts, sizes, 3, ks)) return 0;
        for (DWORD i = 0; i < 32 && done < length; ++i, ++done) data[done] ^= ks[i];
    }
    return 1;
}

WORD SDB::Encode(CString& text, DWORD key) {
    if (text.IsEmpty()) return QR_OK;
    BYTE k[4] = {BYTE(key), BYTE(key >> 8), BYTE(key >> 16), BYTE(key >> 24)};
    const void* parts[] = {kEncodeLabel, k, (LPCSTR)text};
    DWORD sizes[] = {DWORD(sizeof kEncodeLabel - 1), 4, DWORD(text.GetLength())};
    BYTE digest[32];
    Sha256 sha;
    if (!sha.Hash(parts, sizes, 3, digest)) return QR_PROTECT;
    static const char hex[] = "0123456789ABCDEF";
    char out[65];
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    out[64] = 0;
    text = out;
    return QR_OK;
}

WORD SDB::ProtectSecret(const BYTE* data, DWORD length, BYTE** out, DWORD* outLength) {
    if (!out || !outLength || (length && !data)) return QR_BAD_ARGUMENT;
    *out = NULL;
    *outLength = 0;
    static const BYTE none = 0;
    DATA_BLOB in = {length, const_cast<BYTE*>(length ? data : &none)};
    DATA_BLOB entropy = {DWORD(sizeof kSecretEntropy - 1), (BYTE*)kSecretEntropy};
    DATA_BLOB sealed = {0, NULL};
    if (!CryptProtectData(&in, L"", &entropy, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &sealed)) return QR_PROTECT;
    BYTE* copy = static_cast<BYTE*>(malloc(sealed.cbData ? sealed.cbData : 1));
    if (copy) memcpy(copy, sealed.pbData, sealed.cbData);
    SecureZeroMemory(sealed.pbData, sealed.cbData);
    LocalFree(sealed.pbData);
    if (!copy) return QR_TOO_LARGE;
    *out = copy;
    *outLength = sealed.cbData;
    return QR_OK;
}

WORD SDB::UnprotectSecret(const BYTE* data, DWORD length, BYTE** out, DWORD* outLength) {
    if (!out || !outLength || !data || !length) return QR_BAD_ARGUMENT;
    *out = NULL;
    *outLength = 0;
    DATA_BLOB in = {length, const_cast<BYTE*>(data)};
    DATA_BLOB entropy = {DWORD(sizeof kSecretEntropy - 1), (BYTE*)kSecretEntropy};
    DATA_BLOB plain = {0, NULL};
    if (!CryptUnprotectData(&in, NULL, &entropy, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &plain)) return QR_PROTECT;
    BYTE* copy = static_cast<BYTE*>(malloc(plain.cbData ? plain.cbData : 1));
    if (copy) memcpy(copy, plain.pbData, plain.cbData);
    SecureZeroMemory(plain.pbData, plain.cbData);
    LocalFree(plain.pbData);
    if (!copy) return QR_TOO_LARGE;
    *out = copy;
    *outLength = plain.cbData;
    return QR_OK;
}

BOOL SDB::IsProtectedSecret(const BYTE* data, DWORD length) {
    BYTE* plain = NULL;
    DWORD size = 0;
    if (UnprotectSecret(data, length, &plain, &size)) return FALSE;
    SecureZeroMemory(plain, size);
    free(plain);
    return TRUE;
}
