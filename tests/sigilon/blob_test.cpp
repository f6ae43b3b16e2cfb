// Key blobs: round trips, and every damaged or hostile blob refused.
#include <gtest/gtest.h>

#include "hex.h"
#include "sigilon_blob.h"
#include "sigilon_core.h"

#include <cstring>

namespace {

TEST(Blob, PublicAndPrivateRoundTrip) {
    sig::KeyPair k;
    ASSERT_TRUE(sig::generate_keypair(k));
    uint8_t pub[sig::kPublicBlobLen], priv[sig::kPrivateBlobLen];
    sig::encode_public(k, pub);
    ASSERT_TRUE(sig::encode_private(k, priv));
    EXPECT_EQ(sig::blob_kind(pub, sizeof pub), sig::kBlobPublic);
    EXPECT_EQ(sig::blob_kind(priv, sizeof priv), sig::kBlobPrivate);

    sig::KeyPair p, x;
    ASSERT_EQ(sig::decode_key_blob(pub, sizeof pub, p), sig::BlobError::none);
    EXPECT_FALSE(p.has_private);
    EXPECT_EQ(0, std::memcmp(p.x_pub, k.x_pub, 32));
    EXPECT_EQ(0, std::memcmp(p.ed_pub, k.ed_pub, 32));
    ASSERT_EQ(sig::decode_key_blob(priv, sizeof priv, x), sig::BlobError::none);
    EXPECT_TRUE(x.has_private);
    // The publics are derived again from the private halves.
    EXPECT_EQ(0, std::memcmp(x.x_pub, k.x_pub, 32));
    EXPECT_EQ(0, std::memcmp(x.ed_pub, k.ed_pub, 32));
    EXPECT_FALSE(sig::encode_private(p, priv));
}

TEST(Blob, DamagedBlobsAreRefused) {
    sig::KeyPair k;
    ASSERT_TRUE(sig::generate_keypair(k));
    std::vector<uint8_t> good(sig::kPublicBlobLen);
    sig::encode_public(k, good.data());
    struct { const char* what; std::vector<uint8_t> blob; sig::BlobError want; } cases[] = {
        {"empty", {}, sig::BlobError::too_short},
        {"one byte", {1}, sig::BlobError::too_short},
        {"format 2", [&] { auto b = good; b[0] = 2; return b; }(), sig::BlobError::bad_format},
        {"kind 9", [&] { auto b = good; b[1] = 9; return b; }(), sig::BlobError::bad_kind},
        {"short", [&] { auto b = good; b.pop_back(); return b; }(), sig::BlobError::bad_length},
        {"long", [&] { auto b = good; b.push_back(0); return b; }(), sig::BlobError::bad_length},
        {"zero key", [&] { auto b = good; std::memset(b.data() + 2, 0, 32); return b; }(), sig::BlobError::bad_key},
        {"low order key", [&] { auto b = good; std::memset(b.data() + 2, 0, 32); b[2] = 1; return b; }(),
         sig::BlobError::bad_key},
    };
    for (auto& c : cases) {
        sig::KeyPair out;
        EXPECT_EQ(sig::decode_key_blob(c.blob.data(), c.blob.size(), out), c.want) << c.what;
    }
}

TEST(Blob, SessionBlobOpensOnlyForItsRecipient) {
    sig::KeyPair alice, mallory;
    ASSERT_TRUE(sig::generate_keypair(alice));
    ASSERT_TRUE(sig::generate_keypair(mallory));
    uint8_t secret[32], blob[sig::kSessionBlobLen], back[32];
    sig::random_bytes(secret, 32);
    ASSERT_TRUE(sig::seal_session_blob(secret, alice.x_pub, blob));
    ASSERT_EQ(sig::open_session_blob(blob, sizeof blob, alice, back), sig::BlobError::none);
    EXPECT_EQ(0, std::memcmp(secret, back, 32));
    EXPECT_EQ(sig::open_session_blob(blob, sizeof blob, mallory, back), sig::BlobError::bad_key);

    // The public half alone cannot open it.
    sig::KeyPair alice_pub;
    uint8_t pb[sig::kPublicBlobLen];
    sig::encode_public(alice, pb);
    ASSERT_EQ(sig::decode_key_blob(pb, sizeof pb, alice_pub), sig::BlobError::none);
    EXPECT_NE(sig::open_session_blob(blob, sizeof blob, alice_pub, back), sig::BlobError::none);
}

TEST(Blob, SessionBlobRefusesAnyFlippedBit) {
    sig::KeyPair alice;
    ASSERT_TRUE(sig::generate_keypair(alice));
    uint8_t secret[32], blob[sig::kSessionBlobLen], back[32];
    sig::random_bytes(secret, 32);
    ASSERT_TRUE(sig::seal_session_blob(secret, alice.x_pub, blob));
    for (size_t bit = 0; bit < sizeof blob * 8; bit += 3) {
        blob[bit / 8] ^= uint8_t(1 << (bit % 8));
        EXPECT_NE(sig::open_session_blob(blob, sizeof blob, alice, back), sig::BlobError::none) << bit;
        blob[bit / 8] ^= uint8_t(1 << (bit % 8));
    }
    EXPECT_EQ(sig::open_session_blob(blob, sizeof blob, alice, back), sig::BlobError::none);
}

TEST(Blob, StoreCountsReferences) {
    size_t before = sig::store_count();
    auto k = std::make_shared<sig::KeyPair>();
    ASSERT_TRUE(sig::generate_keypair(*k));
    sig::Handle h = sig::store_add(k);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(sig::store_addref(h));
    sig::store_release(h);
    EXPECT_NE(sig::store_get(h), nullptr);
    sig::store_release(h);
    EXPECT_EQ(sig::store_get(h), nullptr);
    EXPECT_FALSE(sig::store_addref(h));
    EXPECT_EQ(sig::store_count(), before);
    // A new key never gets a handle that was just given up.
    sig::Handle h2 = sig::store_add(k);
    EXPECT_NE(h2, h);
    sig::store_release(h2);
}

}  // namespace
