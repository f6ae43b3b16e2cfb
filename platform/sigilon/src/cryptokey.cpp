// Key objects: a user id, a counted key handle and the traffic keys.
#include "sigilon.h"
#include "sigilon_core.h"

#include <cstdlib>
#include <cstring>

CryptoKey::CryptoKey() : m_Uid(0), m_hKey(0), m_bHasSSecret(FALSE) {
    std::memset(m_SSecret, 0, sizeof m_SSecret);
}

CryptoKey::CryptoKey(DWORD uid, DWORD hKey) : m_Uid(uid), m_hKey(0), m_bHasSSecret(FALSE) {
    std::memset(m_SSecret, 0, sizeof m_SSecret);
    if (hKey && sig::store_addref(hKey)) m_hKey = hKey;
}

CryptoKey::~CryptoKey() {
    if (m_hKey) sig::store_release(m_hKey);
    sig::wipe(m_SSecret, sizeof m_SSecret);
}

void CryptoKey::Attach(DWORD hKey) {
    if (m_hKey == hKey) {
        // The object already holds a reference; the caller's is surplus.
        if (hKey) sig::store_release(hKey);
        return;
    }
    if (m_hKey) sig::store_release(m_hKey);
    m_hKey = hKey;
}

DWORD CryptoKey::Detach() {
    DWORD h = m_hKey;
    m_hKey = 0;
    return h;
}

BOOL CryptoKey::HasPrivate() const {
    auto k = sig::store_get(m_hKey);
    return k && k->has_private;
}

namespace {

BYTE* copy_out(const BYTE* src, DWORD n) {
    BYTE* p = static_cast<BYTE*>(std::malloc(n));
    if (p) std::memcpy(p, src, n);
    return p;
}

}  // namespace

DWORD CryptoKey::GetPLength() const {
    return sig::store_get(m_hKey) ? DWORD(sig::kPublicBlobLen) : 0;
}

DWORD CryptoKey::GetPBlob(BYTE* out, DWORD size) const {
    auto k = sig::store_get(m_hKey);
    if (!k || !out || size < sig::kPublicBlobLen) return 0;
    sig::encode_public(*k, out);
    return sig::kPublicBlobLen;
}

BYTE* CryptoKey::GetPBlob() const {
    BYTE buf[sig::kPublicBlobLen];
    DWORD n = GetPBlob(buf, sizeof buf);
    return n ? copy_out(buf, n) : NULL;
}

DWORD CryptoKey::GetXLength() const {
    return HasPrivate() ? DWORD(sig::kPrivateBlobLen) : 0;
}

DWORD CryptoKey::GetXBlob(BYTE* out, DWORD size) const {
    auto k = sig::store_get(m_hKey);
    if (!k || !out || size < sig::kPrivateBlobLen) return 0;
    return sig::encode_private(*k, out) ? DWORD(sig::kPrivateBlobLen) : 0;
}

BYTE* CryptoKey::GetXBlob() const {
    BYTE buf[sig::kPrivateBlobLen];
    DWORD n = GetXBlob(buf, sizeof buf);
    BYTE* p = n ? copy_out(buf, n) : NULL;
    sig::wipe(buf, sizeof buf);
    return p;
}

DWORD CryptoKey::GetSLength() const {
    return (m_bHasSSecret && sig::store_get(m_hKey)) ? DWORD(sig::kSessionBlobLen) : 0;
}

DWORD CryptoKey::GetSBlob(BYTE* out, DWORD size) const {
    auto k = sig::store_get(m_hKey);
    if (!m_bHasSSecret || !k || !out || size < sig::kSessionBlobLen) return 0;
    return sig::seal_session_blob(m_SSecret, k->x_pub, out) ? DWORD(sig::kSessionBlobLen) : 0;
}

BYTE* CryptoKey::GetSBlob() const {
    BYTE buf[sig::kSessionBlobLen];
    DWORD n = GetSBlob(buf, sizeof buf);
    return n ? copy_out(buf, n) : NULL;
}
