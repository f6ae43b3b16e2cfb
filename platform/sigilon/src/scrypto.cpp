// SCrypto: start-up, key generation and storage, ciphers over key objects.
#include "sigilon.h"
#include "sigilon_core.h"

#include <wincrypt.h>

#include <cstring>
#include <vector>

namespace {

const char kDefaultPath[] = "Software\\Orvane\\Vantry";

// Stored value layout: one tag byte, then the data.
const BYTE kStoredPublic = 'P';     // a public blob as it is
const BYTE kStoredProtected = 'D';  // a private blob under DPAPI
const DWORD kMaxStoredValue = 4096;

// Ties the DPAPI blob to this use: another program's blob does not open as a key.
const char kEntropy[] = "Vantry Sigilon key 1";

bool protect(const BYTE* data, DWORD n, std::vector<BYTE>& out) {
    DATA_BLOB in = {n, const_cast<BYTE*>(data)};
    DATA_BLOB ent = {DWORD(sizeof kEntropy - 1), (BYTE*)kEntropy};
    DATA_BLOB res = {0, NULL};
    if (!CryptProtectData(&in, L"Vantry key", &ent, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &res))
        return false;
    out.assign(res.pbData, res.pbData + res.cbData);
    LocalFree(res.pbData);
    return true;
}

bool unprotect(const BYTE* data, DWORD n, std::vector<BYTE>& out) {
    DATA_BLOB in = {n, const_cast<BYTE*>(data)};
    DATA_BLOB ent = {DWORD(sizeof kEntropy - 1), (BYTE*)kEntropy};
    DATA_BLOB res = {0, NULL};
    if (!CryptUnprotectData(&in, NULL, &ent, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &res))
        return false;
    out.assign(res.pbData, res.pbData + res.cbData);
    sig::wipe(res.pbData, res.cbData);
    LocalFree(res.pbData);
    return true;
}

std::shared_ptr<sig::Session> session_of(CryptoKey* key) {
    return key ? key->GetSession() : nullptr;
}

}  // namespace

SCrypto::SCrypto() : m_Path(kDefaultPath), m_Root(HKEY_CURRENT_USER) {}

SCrypto::SCrypto(LPCSTR regPath, HKEY root) : m_Path(regPath ? regPath : kDefaultPath), m_Root(root) {}

BOOL SCrypto::InitSCrypto(LPCSTR) {
    if (!sig::init()) {
        SetLastError(ERROR_DLL_INIT_FAILED);
        return FALSE;
    }
    return TRUE;
}

void SCrypto::Down() { sig::store_clear(); }

LPCSTR SCrypto::GetProvider() { return "Sigilon (X25519, Ed25519, AES-256)"; }

BOOL SCrypto::GenXKey(DWORD* phKey) {
    if (!phKey) return FALSE;
    auto k = std::make_shared<sig::KeyPair>();
    if (!sig::generate_keypair(*k)) return FALSE;
    *phKey = sig::store_add(k);
    return *phKey != 0;
}

BOOL SCrypto::GenXKey(CryptoKey& key) {
    DWORD h = 0;
    if (!GenXKey(&h)) return FALSE;
    key.Attach(h);
    return TRUE;
}

void SCrypto::DestroyKey(DWORD hKey) {
    if (hKey) sig::store_release(hKey);
}

BOOL SCrypto::SetBlob(CryptoKey* key, const BYTE* blob, DWORD length) {
    if (!key || !blob || length > sig::kMaxBlobLen) return FALSE;
    int kind = sig::blob_kind(blob, length);
    if (kind == sig::kBlobSession) {
        auto own = sig::store_get(key->GetHandle());
        BYTE secret[32];
        if (!own || sig::open_session_blob(blob, length, *own, secret) != sig::BlobError::none)
            return FALSE;
        auto s = std::make_shared<sig::Session>();
        sig::install_shared(*s, secret, false);
        sig::wipe(secret, sizeof secret);
        key->SetSession(s);
        return TRUE;
    }
    auto k = std::make_shared<sig::KeyPair>();
    if (sig::decode_key_blob(blob, length, *k) != sig::BlobError::none) return FALSE;
    DWORD h = sig::store_add(k);
    if (!h) return FALSE;
    key->Attach(h);
    return TRUE;
}

BOOL SCrypto::GenSKey(CryptoKey* key, int) {
    if (!key || !sig::store_get(key->GetHandle())) return FALSE;
    sig::random_bytes(key->m_SSecret, 32);
    key->m_bHasSSecret = TRUE;
    auto s = std::make_shared<sig::Session>();
    sig::install_shared(*s, key->m_SSecret, true);
    key->SetSession(s);
    return TRUE;
}

BOOL SCrypto::LoadKey(LPCSTR name, CryptoKey& key) const {
    HKEY hk;
    if (!name || RegOpenKeyExA(m_Root, m_Path.c_str(), 0, KEY_READ, &hk) != ERROR_SUCCESS) return FALSE;
    DWORD type = 0, size = 0;
    std::vector<BYTE> raw;
    LONG rc = RegQueryValueExA(hk, name, NULL, &type, NULL, &size);
    if (rc == ERROR_SUCCESS && type == REG_BINARY && size >= 2 && size <= kMaxStoredValue) {
        raw.resize(size);
        rc = RegQueryValueExA(hk, name, NULL, &type, raw.data(), &size);
        raw.resize(size);
    } else {
        rc = ERROR_INVALID_DATA;
    }
    RegCloseKey(hk);
    if (rc != ERROR_SUCCESS || raw.size() < 2) return FALSE;

    std::vector<BYTE> blob;
    if (raw[0] == kStoredPublic) {
        blob.assign(raw.begin() + 1, raw.end());
        if (sig::blob_kind(blob.data(), blob.size()) != sig::kBlobPublic) return FALSE;
    } else if (raw[0] == kStoredProtected) {
        if (!unprotect(raw.data() + 1, DWORD(raw.size() - 1), blob)) return FALSE;
        if (sig::blob_kind(blob.data(), blob.size()) != sig::kBlobPrivate) {
            sig::wipe(blob.data(), blob.size());
            return FALSE;
        }
    } else {
        return FALSE;
    }
    BOOL ok = SetBlob(&key, blob.data(), DWORD(blob.size()));
    sig::wipe(blob.data(), blob.size());
    return ok;
}

namespace {

BOOL write_value(HKEY root, const std::string& path, LPCSTR name, const std::vector<BYTE>& v) {
    HKEY hk;
    if (RegCreateKeyExA(root, path.c_str(), 0, NULL, 0, KEY_WRITE, NULL, &hk, NULL) != ERROR_SUCCESS)
        return FALSE;
    LONG rc = RegSetValueExA(hk, name, 0, REG_BINARY, v.data(), DWORD(v.size()));
    RegCloseKey(hk);
    return rc == ERROR_SUCCESS;
}

}  // namespace

BOOL SCrypto::StoreXKey(DWORD hKey, LPCSTR name) const {
    auto k = sig::store_get(hKey);
    if (!k || !k->has_private || !name) return FALSE;
    BYTE blob[sig::kPrivateBlobLen];
    sig::encode_private(*k, blob);
    std::vector<BYTE> sealed;
    bool ok = protect(blob, sizeof blob, sealed);
    sig::wipe(blob, sizeof blob);
    if (!ok) return FALSE;
    sealed.insert(sealed.begin(), kStoredProtected);
    return write_value(m_Root, m_Path, name, sealed);
}

BOOL SCrypto::StorePKey(DWORD hKey, LPCSTR name) const {
    auto k = sig::store_get(hKey);
    if (!k || !name) return FALSE;
    std::vector<BYTE> v(1 + sig::kPublicBlobLen);
    v[0] = kStoredPublic;
    sig::encode_public(*k, v.data() + 1);
    return write_value(m_Root, m_Path, name, v);
}

BOOL SCrypto::FindPersonalKey() const {
    HKEY hk;
    if (RegOpenKeyExA(m_Root, m_Path.c_str(), 0, KEY_READ, &hk) != ERROR_SUCCESS) return FALSE;
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExA(hk, "PersonalKey", NULL, &type, NULL, &size);
    RegCloseKey(hk);
    return rc == ERROR_SUCCESS && type == REG_BINARY && size >= 2;
}

BOOL SCrypto::DeleteStoredKey(LPCSTR name) const {
    HKEY hk;
    if (!name || RegOpenKeyExA(m_Root, m_Path.c_str(), 0, KEY_SET_VALUE, &hk) != ERROR_SUCCESS)
        return FALSE;
    LONG rc = RegDeleteValueA(hk, name);
    RegCloseKey(hk);
    return rc == ERROR_SUCCESS;
}

BOOL SCrypto::Encrypt(CryptoKey* key, BYTE* data, DWORD length, int) {
    auto s = session_of(key);
    if (!s || (!data && length)) return FALSE;
    std::lock_guard<std::mutex> lock(s->out.cipher_mu);
    return s->out.crypt(data, length);
}

BOOL SCrypto::Decrypt(CryptoKey* key, BYTE* data, DWORD length, int) {
    if (!key || (!data && length)) return FALSE;
    auto s = key->GetSession();
    if (!s) return FALSE;
    std::lock_guard<std::mutex> lock(s->in.cipher_mu);
    return s->in.crypt(data, length);
}

BOOL SCrypto::MakeTag(CryptoKey* key, const BYTE* data, DWORD length, BYTE tag[16]) {
    auto s = session_of(key);
    if (!s || !s->out.ready() || !tag) return FALSE;
    std::lock_guard<std::mutex> lock(s->out.cipher_mu);
    s->out.make_tag(data, length, tag);
    return TRUE;
}

BOOL SCrypto::CheckTag(CryptoKey* key, const BYTE* data, DWORD length, const BYTE tag[16]) {
    if (!key || !tag) return FALSE;
    auto s = key->GetSession();
    if (!s) return FALSE;
    std::lock_guard<std::mutex> lock(s->in.cipher_mu);
    return s->in.check_tag(data, length, tag);
}

BOOL SCrypto::SealDatagram(CryptoKey* key, const BYTE* data, DWORD length, BYTE* out) {
    auto s = session_of(key);
    if (!s || !out) return FALSE;
    std::lock_guard<std::mutex> lock(s->out.cipher_mu);
    return s->out.seal_datagram(data, length, out);
}

BOOL SCrypto::OpenDatagram(CryptoKey* key, const BYTE* in, DWORD length, BYTE* out, DWORD* outLength) {
    if (!key || !in || !out || !outLength) return FALSE;
    auto s = key->GetSession();
    if (!s) return FALSE;
    std::lock_guard<std::mutex> lock(s->in.cipher_mu);
    size_t n = 0;
    if (!s->in.open_datagram(in, length, out, &n)) return FALSE;
    *outLength = DWORD(n);
    return TRUE;
}

BOOL SCrypto::Sign(DWORD hKey, const BYTE* data, DWORD length, BYTE signature[64]) {
    auto k = sig::store_get(hKey);
    if (!k || !k->has_private || !signature) return FALSE;
    return sig::ed25519_sign(k->ed_seed, data, length, signature);
}

BOOL SCrypto::Verify(DWORD hKey, const BYTE* data, DWORD length, const BYTE signature[64]) {
    auto k = sig::store_get(hKey);
    if (!k || !signature) return FALSE;
    return sig::ed25519_verify(k->ed_pub, data, length, signature);
}
