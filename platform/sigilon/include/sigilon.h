// Sigilon: keys, key objects and ciphers for Vantry.
//
// A key handle (DWORD, never 0) names a personal, server or peer key held
// by Sigilon; handles are counted: whoever creates one (GenXKey, LoadKey,
// SetBlob) holds one reference and gives it up with DestroyKey or by
// handing it to a CryptoKey with Attach. A CryptoKey built from (uid,
// handle) takes a reference of its own, so deleting the key object never
// destroys the caller's key.
//
// A CryptoKey also carries the traffic keys that a key exchange produced
// (see sigilon_session.h). The two key objects of a connection share them,
// so Encrypt / Decrypt and every stream continue one sequence per
// direction whichever of the two objects a caller passes.
#pragma once

// Winsock 2 before windows.h, so that programs using both with Tether build cleanly.
#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <string>

#include "sigilon_blob.h"
#include "sigilon_noise.h"
#include "sigilon_session.h"

class CryptoKey {
public:
    CryptoKey();
    CryptoKey(DWORD uid, DWORD hKey);
    virtual ~CryptoKey();
    CryptoKey(const CryptoKey&) = delete;
    CryptoKey& operator=(const CryptoKey&) = delete;

    DWORD GetUid() const { return m_Uid; }
    void SetUid(DWORD uid) { m_Uid = uid; }
    DWORD GetHandle() const { return m_hKey; }
    // Takes over the caller's reference to hKey (the old one is released).
    void Attach(DWORD hKey);
    // Gives the object's reference to the caller; the object keeps no key.
    DWORD Detach();
    BOOL HasPrivate() const;

    // Public blob of the key (format byte, X25519 and Ed25519 publics).
    DWORD GetPLength() const;
    DWORD GetPBlob(BYTE* out, DWORD size) const;      // bytes written, 0 on failure
    BYTE* GetPBlob() const;                           // malloc'd, free() it; NULL on failure
    // Private blob, for the key file (which encrypts it) and the registry
    // (under DPAPI). Wipe the bytes after use.
    DWORD GetXLength() const;
    DWORD GetXBlob(BYTE* out, DWORD size) const;
    BYTE* GetXBlob() const;
    // Session blob after SCrypto::GenSKey: the secret sealed to this key's
    // public half, for the peer that holds the private half.
    DWORD GetSLength() const;
    DWORD GetSBlob(BYTE* out, DWORD size) const;
    BYTE* GetSBlob() const;

    // Traffic keys of a finished key exchange (shared by the connection's key objects).
    std::shared_ptr<sig::Session> GetSession() const { return m_Session; }
    void SetSession(std::shared_ptr<sig::Session> s) { m_Session = std::move(s); }
    BOOL HasSession() const { return m_Session != nullptr; }

    // A handshake waiting for its second message (the packet form of the exchange).
    sig::NoiseIK* GetHandshake() const { return m_Handshake.get(); }
    void SetHandshake(std::unique_ptr<sig::NoiseIK> h) { m_Handshake = std::move(h); }

private:
    friend class SCrypto;
    DWORD m_Uid;
    DWORD m_hKey;
    std::shared_ptr<sig::Session> m_Session;
    std::unique_ptr<sig::NoiseIK> m_Handshake;
    BYTE m_SSecret[32];
    BOOL m_bHasSSecret;
};

class SCrypto {
public:
    // Keys in the registry live below regPath of root (the product base path).
    SCrypto();
    SCrypto(LPCSTR regPath, HKEY root = HKEY_CURRENT_USER);

    // Start-up and shut-down. The provider name is not used (there is one).
    static BOOL InitSCrypto(LPCSTR provider = NULL);
    static BOOL Init(LPCSTR provider = NULL) { return InitSCrypto(provider); }
    static void Down();
    // Always full strength: AES-256 and X25519 everywhere.
    static BOOL IsEnhanced() { return TRUE; }
    static LPCSTR GetProvider();
    static DWORD GetMaxSessionKey() { return 256; }

    // A new personal or server key (X25519 and Ed25519 pairs).
    static BOOL GenXKey(DWORD* phKey);
    static BOOL GenXKey(CryptoKey& key);
    static void DestroyKey(DWORD hKey);
    // A public or private blob gives the key object a new key handle; a
    // session blob gives it the traffic keys (opened with its private key).
    static BOOL SetBlob(CryptoKey* key, const BYTE* blob, DWORD length);
    // A fresh session secret in the key object (its keys at once, its blob
    // through GetSBlob).
    static BOOL GenSKey(CryptoKey* key, int flags = 0);

    // Registry: a private key is kept under DPAPI, a public one as it is.
    BOOL LoadKey(LPCSTR name, CryptoKey& key) const;
    BOOL LoadKey(LPCSTR name, CryptoKey* key) const { return key && LoadKey(name, *key); }
    BOOL StoreXKey(DWORD hKey, LPCSTR name = "PersonalKey") const;
    BOOL StorePKey(DWORD hKey, LPCSTR name = "ServerKey") const;
    BOOL FindPersonalKey() const;
    BOOL DeleteStoredKey(LPCSTR name) const;

    // In place, same length: AES-256-CTR continuing per key object and
    // direction. Encrypt runs this side's sending keystream, Decrypt the
    // peer's. FALSE when the key object has no traffic keys. final is not used.
    static BOOL Encrypt(CryptoKey* key, BYTE* data, DWORD length, int final = 1);
    static BOOL Decrypt(CryptoKey* key, BYTE* data, DWORD length, int final = 1);
    // A 16-byte tag over a packet, with an implicit per-direction counter:
    // MakeTag on the sending side, CheckTag (which also fails replays) on the receiving.
    static BOOL MakeTag(CryptoKey* key, const BYTE* data, DWORD length, BYTE tag[16]);
    static BOOL CheckTag(CryptoKey* key, const BYTE* data, DWORD length, const BYTE tag[16]);
    // Datagrams: out gets length + 24 bytes (explicit counter and tag).
    static BOOL SealDatagram(CryptoKey* key, const BYTE* data, DWORD length, BYTE* out);
    static BOOL OpenDatagram(CryptoKey* key, const BYTE* in, DWORD length, BYTE* out, DWORD* outLength);
    // Ed25519 signatures with a key handle (the server key signs upgrades).
    static BOOL Sign(DWORD hKey, const BYTE* data, DWORD length, BYTE signature[64]);
    static BOOL Verify(DWORD hKey, const BYTE* data, DWORD length, const BYTE signature[64]);

private:
    std::string m_Path;
    HKEY m_Root;
};
