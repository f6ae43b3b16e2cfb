// Key objects, handles, registry storage and the ciphers over key objects.
#include <gtest/gtest.h>

#include "sigilon.h"
#include "sigilon_core.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class SCryptoTest : public ::testing::Test {
protected:
    std::string path;
    void SetUp() override {
        ASSERT_TRUE(SCrypto::InitSCrypto(NULL));
        char buf[64];
        wsprintfA(buf, "Software\\VantryTest\\sigilon-%lu-%lu", GetCurrentProcessId(), GetTickCount());
        path = buf;
    }
    void TearDown() override { RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str()); }

    std::vector<BYTE> raw_value(const char* name) {
        HKEY hk;
        std::vector<BYTE> v;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &hk) != ERROR_SUCCESS) return v;
        DWORD type = 0, size = 0;
        if (RegQueryValueExA(hk, name, NULL, &type, NULL, &size) == ERROR_SUCCESS) {
            v.resize(size);
            RegQueryValueExA(hk, name, NULL, &type, v.data(), &size);
        }
        RegCloseKey(hk);
        return v;
    }
    void set_raw(const char* name, const std::vector<BYTE>& v) {
        HKEY hk;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, NULL, 0, KEY_WRITE, NULL, &hk, NULL),
                  ERROR_SUCCESS);
        RegSetValueExA(hk, name, 0, REG_BINARY, v.data(), DWORD(v.size()));
        RegCloseKey(hk);
    }
};

bool contains(const std::vector<BYTE>& hay, const BYTE* needle, size_t n) {
    for (size_t i = 0; i + n <= hay.size(); i++)
        if (std::memcmp(hay.data() + i, needle, n) == 0) return true;
    return false;
}

TEST_F(SCryptoTest, KeyObjectDoesNotDestroyTheCallersKey) {
    DWORD h = 0;
    ASSERT_TRUE(SCrypto::GenXKey(&h));
    {
        CryptoKey k(10001, h);
        EXPECT_EQ(k.GetHandle(), h);
        EXPECT_TRUE(k.HasPrivate());
    }
    CryptoKey again(10002, h);   // still there after the first object went
    EXPECT_EQ(again.GetHandle(), h);
    EXPECT_NE(again.GetPLength(), 0u);
    // Destroyed by its owner while a key object still uses it: the object keeps it alive.
    SCrypto::DestroyKey(h);
    EXPECT_TRUE(again.HasPrivate());
}

TEST_F(SCryptoTest, AttachAndDetachMoveTheReference) {
    CryptoKey k;
    ASSERT_TRUE(SCrypto::GenXKey(k));
    DWORD h = k.Detach();
    EXPECT_EQ(k.GetHandle(), 0u);
    CryptoKey user(1, h);   // the detached handle lives on with its new owner
    EXPECT_TRUE(user.HasPrivate());
    SCrypto::DestroyKey(h);
    CryptoKey stale(1, h);
    EXPECT_TRUE(stale.GetHandle() == h);   // user still holds it
}

TEST_F(SCryptoTest, BlobsRebuildTheKey) {
    CryptoKey k(10001, 0);
    ASSERT_TRUE(SCrypto::GenXKey(k));
    BYTE x[128], p[128], p2[128];
    DWORD xn = k.GetXBlob(x, sizeof x), pn = k.GetPBlob(p, sizeof p);
    ASSERT_EQ(xn, k.GetXLength());
    ASSERT_EQ(pn, k.GetPLength());
    CryptoKey fromX, fromP;
    ASSERT_TRUE(SCrypto::SetBlob(&fromX, x, xn));
    ASSERT_TRUE(SCrypto::SetBlob(&fromP, p, pn));
    EXPECT_TRUE(fromX.HasPrivate());
    EXPECT_FALSE(fromP.HasPrivate());
    EXPECT_EQ(fromP.GetXLength(), 0u);
    ASSERT_EQ(fromX.GetPBlob(p2, sizeof p2), pn);
    EXPECT_EQ(0, std::memcmp(p, p2, pn));
    BYTE* heap = k.GetPBlob();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(0, std::memcmp(heap, p, pn));
    std::free(heap);
    x[40] ^= 1;   // a changed private blob gives another key, never the old one
    CryptoKey changed;
    if (SCrypto::SetBlob(&changed, x, xn)) {
        ASSERT_EQ(changed.GetPBlob(p2, sizeof p2), pn);
        EXPECT_NE(0, std::memcmp(p, p2, pn));
    }
    EXPECT_FALSE(SCrypto::SetBlob(&changed, x, 1000));
}

TEST_F(SCryptoTest, PersonalKeyIsStoredUnderDpapiAndLoadsBack) {
    SCrypto store(path.c_str(), HKEY_CURRENT_USER);
    EXPECT_FALSE(store.FindPersonalKey());
    CryptoKey k;
    ASSERT_TRUE(SCrypto::GenXKey(k));
    ASSERT_TRUE(store.StoreXKey(k.GetHandle()));
    EXPECT_TRUE(store.FindPersonalKey());

    BYTE x[128];
    DWORD xn = k.GetXBlob(x, sizeof x);
    auto raw = raw_value("PersonalKey");
    ASSERT_GT(raw.size(), 10u);
    // Neither private half is anywhere in the stored bytes.
    EXPECT_FALSE(contains(raw, x + 2, 16));
    EXPECT_FALSE(contains(raw, x + 34, 16));

    CryptoKey loaded;
    ASSERT_TRUE(store.LoadKey("PersonalKey", loaded));
    BYTE a[128], b[128];
    ASSERT_EQ(loaded.GetXBlob(a, sizeof a), xn);
    EXPECT_EQ(0, std::memcmp(a, x, xn));
    ASSERT_EQ(k.GetPBlob(b, sizeof b), loaded.GetPBlob(a, sizeof a));
}

TEST_F(SCryptoTest, DamagedStoredKeysAreRefused) {
    SCrypto store(path.c_str(), HKEY_CURRENT_USER);
    CryptoKey k;
    ASSERT_TRUE(SCrypto::GenXKey(k));
    ASSERT_TRUE(store.StoreXKey(k.GetHandle()));
    auto good = raw_value("PersonalKey");
    struct { const char* what; std::vector<BYTE> v; } cases[] = {
        {"one byte changed", [&] { auto v = good; v[v.size() / 2] ^= 0x20; return v; }()},
        {"cut short", [&] { auto v = good; v.resize(v.size() - 8); return v; }()},
        {"unknown tag", [&] { auto v = good; v[0] = 'Z'; return v; }()},
        {"a private blob in the clear", [&] {
             std::vector<BYTE> v(1 + 66);
             v[0] = 'P';
             k.GetXBlob(v.data() + 1, 66);
             return v;
         }()},
    };
    for (auto& c : cases) {
        set_raw("PersonalKey", c.v);
        CryptoKey loaded;
        EXPECT_FALSE(store.LoadKey("PersonalKey", loaded)) << c.what;
        EXPECT_EQ(loaded.GetHandle(), 0u) << c.what;
    }
    CryptoKey none;
    EXPECT_FALSE(store.LoadKey("NoSuchValue", none));
}

TEST_F(SCryptoTest, ServerKeyIsPublicOnly) {
    SCrypto store(path.c_str(), HKEY_CURRENT_USER);
    CryptoKey server;
    ASSERT_TRUE(SCrypto::GenXKey(server));
    ASSERT_TRUE(store.StorePKey(server.GetHandle(), "ServerKey"));
    CryptoKey loaded;
    ASSERT_TRUE(store.LoadKey("ServerKey", loaded));
    EXPECT_FALSE(loaded.HasPrivate());
    BYTE msg[] = "upgrade installer bytes";
    BYTE sg[64];
    ASSERT_TRUE(SCrypto::Sign(server.GetHandle(), msg, sizeof msg, sg));
    EXPECT_TRUE(SCrypto::Verify(loaded.GetHandle(), msg, sizeof msg, sg));
    msg[0] ^= 1;
    EXPECT_FALSE(SCrypto::Verify(loaded.GetHandle(), msg, sizeof msg, sg));
    EXPECT_FALSE(SCrypto::Sign(loaded.GetHandle(), msg, sizeof msg, sg));   // no private half
}

// The media key exchange: one side makes a secret on the key that holds the
// peer's public key; the peer opens it with its own key.
TEST_F(SCryptoTest, SessionBlobKeysBothEnds) {
    DWORD alicePersonal = 0, bobPersonal = 0;
    ASSERT_TRUE(SCrypto::GenXKey(&alicePersonal));
    ASSERT_TRUE(SCrypto::GenXKey(&bobPersonal));
    CryptoKey bobPublicAtAlice, alicePublicAtBob;
    {
        CryptoKey a(1, alicePersonal), b(2, bobPersonal);
        BYTE pa[128], pb[128];
        ASSERT_TRUE(SCrypto::SetBlob(&bobPublicAtAlice, pb, b.GetPBlob(pb, sizeof pb)));
        ASSERT_TRUE(SCrypto::SetBlob(&alicePublicAtBob, pa, a.GetPBlob(pa, sizeof pa)));
    }
    // Alice: decipher key (own uid, Bob's public); Bob: encipher key (Alice, own personal).
    CryptoKey aliceDecipher(1, bobPublicAtAlice.GetHandle());
    CryptoKey bobEncipher(1, bobPersonal);
    ASSERT_TRUE(SCrypto::GenSKey(&aliceDecipher, 0));
    DWORD n = aliceDecipher.GetSLength();
    ASSERT_GT(n, 0u);
    std::vector<BYTE> blob(n);
    ASSERT_EQ(aliceDecipher.GetSBlob(blob.data(), n), n);

    CryptoKey wrong(1, alicePersonal);   // not the recipient
    EXPECT_FALSE(SCrypto::SetBlob(&wrong, blob.data(), n));
    CryptoKey noPrivate(1, bobPublicAtAlice.GetHandle());
    EXPECT_FALSE(SCrypto::SetBlob(&noPrivate, blob.data(), n));
    ASSERT_TRUE(SCrypto::SetBlob(&bobEncipher, blob.data(), n));

    BYTE frame[300], orig[300];
    for (int i = 0; i < 300; i++) orig[i] = frame[i] = BYTE(i);
    for (int round = 0; round < 3; round++) {
        ASSERT_TRUE(SCrypto::Encrypt(&bobEncipher, frame, 100, 1));
        ASSERT_TRUE(SCrypto::Decrypt(&aliceDecipher, frame, 100, 1));
    }
    EXPECT_EQ(0, std::memcmp(frame, orig, 100));
    SCrypto::DestroyKey(alicePersonal);
    SCrypto::DestroyKey(bobPersonal);
}

TEST_F(SCryptoTest, CiphersNeedTrafficKeys) {
    CryptoKey k;
    ASSERT_TRUE(SCrypto::GenXKey(k));
    BYTE b[4] = {1, 2, 3, 4}, tag[16];
    EXPECT_FALSE(SCrypto::Encrypt(&k, b, 4));
    EXPECT_FALSE(SCrypto::Decrypt(&k, b, 4));
    EXPECT_FALSE(SCrypto::MakeTag(&k, b, 4, tag));
    EXPECT_FALSE(SCrypto::Encrypt(NULL, b, 4));
    EXPECT_EQ(b[0], 1);
}

TEST_F(SCryptoTest, ProviderFacts) {
    EXPECT_TRUE(SCrypto::IsEnhanced());
    EXPECT_EQ(SCrypto::GetMaxSessionKey(), 256u);
    EXPECT_NE(std::string(SCrypto::GetProvider()), "");
}

}  // namespace
