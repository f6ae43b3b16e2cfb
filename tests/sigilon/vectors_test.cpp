// Every primitive wrapper against published vectors.
#include <gtest/gtest.h>

#include "hex.h"
#include "sigilon_core.h"

#include <cstring>

namespace {

struct X25519Case { const char* name; const char* scalar; const char* u; const char* out; };

// RFC 7748 section 5.2, and the Diffie-Hellman example of section 6.1.
const X25519Case kX25519[] = {
    {"rfc7748 5.2 #1", "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
     "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
     "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
    {"rfc7748 5.2 #2", "4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
     "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
     "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
    {"rfc7748 6.1 alice*bob", "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
     "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
     "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
    {"rfc7748 6.1 bob*alice", "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
     "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
     "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
};

TEST(Vectors, X25519) {
    for (const auto& c : kX25519) {
        auto k = unhex(c.scalar), u = unhex(c.u);
        uint8_t out[32];
        ASSERT_TRUE(sig::x25519(k.data(), u.data(), out)) << c.name;
        EXPECT_EQ(tohex(out, 32), c.out) << c.name;
    }
}

TEST(Vectors, X25519PublicKeys) {
    struct { const char* priv; const char* pub; } keys[] = {
        {"77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
         "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"},
        {"5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
         "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"},
    };
    for (const auto& k : keys) {
        auto priv = unhex(k.priv);
        uint8_t pub[32];
        ASSERT_TRUE(sig::x25519_public(priv.data(), pub));
        EXPECT_EQ(tohex(pub, 32), k.pub);
    }
}

// RFC 7748 5.2: the function iterated, k and u starting at 9.
TEST(Vectors, X25519Iterated) {
    uint8_t k[32] = {9}, u[32] = {9}, r[32];
    for (int i = 1; i <= 1000; i++) {
        ASSERT_TRUE(sig::x25519(k, u, r));
        std::memcpy(u, k, 32);
        std::memcpy(k, r, 32);
        if (i == 1) {
            EXPECT_EQ(tohex(k, 32), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
        }
    }
    EXPECT_EQ(tohex(k, 32), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

// Points of small order give an all-zero secret, which must be refused.
TEST(Vectors, X25519RefusesLowOrderPoints) {
    const char* points[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",   // 0
        "0100000000000000000000000000000000000000000000000000000000000000",   // 1
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",   // p - 1
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",   // order 8
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",   // order 8
    };
    auto k = unhex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
    for (const char* p : points) {
        auto u = unhex(p);
        uint8_t out[32];
        EXPECT_FALSE(sig::x25519(k.data(), u.data(), out)) << p;
    }
}

struct EdCase { const char* seed; const char* pub; const char* msg; const char* sig; };

// RFC 8032 section 7.1, tests 1 to 3.
const EdCase kEd25519[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Vectors, Ed25519) {
    for (const auto& c : kEd25519) {
        auto seed = unhex(c.seed), msg = unhex(c.msg);
        uint8_t pub[32], sg[64];
        ASSERT_TRUE(sig::ed25519_public(seed.data(), pub));
        EXPECT_EQ(tohex(pub, 32), c.pub);
        ASSERT_TRUE(sig::ed25519_sign(seed.data(), msg.data(), msg.size(), sg));
        EXPECT_EQ(tohex(sg, 64), c.sig);
        EXPECT_TRUE(sig::ed25519_verify(pub, msg.data(), msg.size(), sg));
    }
}

TEST(Vectors, Ed25519RefusesChangedMessageOrSignature) {
    const auto& c = kEd25519[2];
    auto pub = unhex(c.pub), msg = unhex(c.msg), sg = unhex(c.sig);
    for (size_t bit = 0; bit < msg.size() * 8; bit++) {
        auto m = msg;
        m[bit / 8] ^= uint8_t(1 << (bit % 8));
        EXPECT_FALSE(sig::ed25519_verify(pub.data(), m.data(), m.size(), sg.data())) << bit;
    }
    for (size_t i = 0; i < sg.size(); i += 7) {
        auto s = sg;
        s[i] ^= 0x10;
        EXPECT_FALSE(sig::ed25519_verify(pub.data(), msg.data(), msg.size(), s.data())) << i;
    }
}

TEST(Vectors, Sha256AndHmac) {
    uint8_t out[32];
    sig::sha256("abc", 3, out);
    EXPECT_EQ(tohex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RFC 4231 test case 2.
    const char* data = "what do ya want for nothing?";
    sig::hmac_sha256("Jefe", 4, data, std::strlen(data), out);
    EXPECT_EQ(tohex(out, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

struct HkdfCase { std::vector<uint8_t> ikm, salt, info; size_t len; const char* prk; const char* okm; };

// RFC 5869 appendix A, test cases 1 to 3 (SHA-256).
TEST(Vectors, Hkdf) {
    const HkdfCase cases[] = {
        {std::vector<uint8_t>(22, 0x0b), range_bytes(0x00, 0x0c), range_bytes(0xf0, 0xf9), 42,
         "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {range_bytes(0x00, 0x4f), range_bytes(0x60, 0xaf), range_bytes(0xb0, 0xff), 82,
         "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
         "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {std::vector<uint8_t>(22, 0x0b), {}, {}, 42,
         "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        uint8_t prk[32];
        sig::hkdf_extract(c.salt.data(), c.salt.size(), c.ikm.data(), c.ikm.size(), prk);
        EXPECT_EQ(tohex(prk, 32), c.prk);
        std::vector<uint8_t> okm(c.len);
        ASSERT_TRUE(sig::hkdf(c.salt.data(), c.salt.size(), c.ikm.data(), c.ikm.size(), c.info.data(),
                              c.info.size(), okm.data(), okm.size()));
        EXPECT_EQ(tohex(okm), c.okm);
    }
}

struct GcmCase { const char* name; const char* key; const char* iv; const char* aad; const char* pt;
                 const char* ct; const char* tag; };

// The published AES-256 GCM test cases 13 to 16 (from the mode's original paper).
const GcmCase kGcm[] = {
    {"13", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
     "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"14", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
     "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"15", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", "",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"16", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(Vectors, AesGcm) {
    for (const auto& c : kGcm) {
        auto key = unhex(c.key), iv = unhex(c.iv), aad = unhex(c.aad), pt = unhex(c.pt);
        std::vector<uint8_t> ct(pt.size()), back(pt.size());
        uint8_t tag[16];
        ASSERT_TRUE(sig::gcm_seal(key.data(), iv.data(), aad.data(), aad.size(), pt.data(), pt.size(),
                                  ct.data(), tag)) << c.name;
        EXPECT_EQ(tohex(ct), c.ct) << c.name;
        EXPECT_EQ(tohex(tag, 16), c.tag) << c.name;
        EXPECT_TRUE(sig::gcm_open(key.data(), iv.data(), aad.data(), aad.size(), ct.data(), ct.size(),
                                  back.data(), tag)) << c.name;
        EXPECT_EQ(back, pt) << c.name;
    }
}

TEST(Vectors, AesGcmRefusesAnyChangedBit) {
    const auto& c = kGcm[3];
    auto key = unhex(c.key), iv = unhex(c.iv), aad = unhex(c.aad), ct = unhex(c.ct), tag = unhex(c.tag);
    std::vector<uint8_t> out(ct.size());
    // Ciphertext, associated data and tag: every bit matters.
    for (int part = 0; part < 3; part++) {
        std::vector<uint8_t>& v = part == 0 ? ct : part == 1 ? aad : tag;
        for (size_t bit = 0; bit < v.size() * 8; bit += 5) {
            v[bit / 8] ^= uint8_t(1 << (bit % 8));
            EXPECT_FALSE(sig::gcm_open(key.data(), iv.data(), aad.data(), aad.size(), ct.data(), ct.size(),
                                       out.data(), tag.data())) << part << ":" << bit;
            v[bit / 8] ^= uint8_t(1 << (bit % 8));
        }
    }
}

// NIST SP 800-38A F.5.5, CTR-AES256.Encrypt.
TEST(Vectors, AesCtr) {
    auto key = unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    auto iv = unhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    auto pt = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    std::vector<uint8_t> ct(pt.size());
    ASSERT_TRUE(sig::ctr_crypt(key.data(), iv.data(), pt.data(), pt.size(), ct.data()));
    EXPECT_EQ(tohex(ct), "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
                         "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6");
}

// RFC 7914 section 12, the vectors with r = 8.
TEST(Vectors, Scrypt) {
    struct { const char* pass; const char* salt; unsigned long N, p; const char* out; } cases[] = {
        {"password", "NaCl", 1024, 16,
         "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830da"
         "c727afb94a83ee6d8360cbdfa2cc0640"},
        {"pleaseletmein", "SodiumChloride", 16384, 1,
         "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2d5432955613f0fcf62d49705242a9af9"
         "e61e85dc0d651e40dfcf017b45575887"},
    };
    for (const auto& c : cases) {
        uint8_t out[64];
        ASSERT_TRUE(sig::scrypt(c.pass, std::strlen(c.pass), c.salt, std::strlen(c.salt), c.N, c.p, out, 64));
        EXPECT_EQ(tohex(out, 64), c.out);
    }
    uint8_t out[32];
    EXPECT_FALSE(sig::scrypt("x", 1, "y", 1, 1000, 1, out, 32));   // N not a power of two
}

}  // namespace
