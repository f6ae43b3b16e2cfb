// The sealed-file format natively, under the sanitizers: round trips around
// the chunk size, short reads, and every kind of change refused.
#include <gtest/gtest.h>

#include "file_box_mem.h"
#include "sigilon_core.h"

namespace {

// Seals text from memory for one key pair and opens it again, whole or altered, to see that only
// the unaltered file opens with the right key. The fixture's Seal and Open wrap the library calls
// around memory streams, whose step limits how much one read may return. Open hands back what
// reached the sink even after an error, which lets the tests check what was released before the
// failure.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    // Adding i >> 8 keeps the 256-byte blocks from being equal: byte 0 is 0 and byte 256 is 1.
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 37 + (i >> 8)) & 0xFF);
    return s;
}

class FileBox : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion in SetUp keeps the test body from running, so no test works with a
        // half-made key.
        ASSERT_TRUE(sig::generate_keypair(bob));
        ASSERT_TRUE(sig::generate_keypair(eve));
    }
    std::string Seal(const std::string& plain, size_t step = 1 << 20) {
        MemSource in(plain, step);
        MemSink out;
        // EXPECT and not ASSERT, since ASSERT returns without a value and this method must return
        // a string.
        EXPECT_EQ(sig::FileBoxError::none, sig::seal_file(in, out, bob.x_pub, 10001, 20002));
        return out.bytes;
    }
    sig::FileBoxError Open(const std::string& sealed, std::string* plain, const sig::KeyPair& key,
                           size_t step = 1 << 20) {
        MemSource in(sealed, step);
        MemSink out;
        sig::FileBoxHeader h;
        sig::FileBoxError e = sig::open_file(in, out, key, &h);
        // The header is compared only after success, when its sender and recipient must be those
        // that Seal passed.
        if (e == sig::FileBoxError::none) {
            EXPECT_EQ(10001u, h.from);
            EXPECT_EQ(20002u, h.to);
        }
        *plain = out.bytes;
        return e;
    }
    sig::KeyPair bob, eve;
};

TEST_F(FileBox, RoundTripsAroundTheChunkSize) {
    const size_t k = sig::kFileChunk;
    for (size_t size : {size_t(0), size_t(1), k - 1, k, k + 1, 2 * k, 2 * k + 7}) {
        SCOPED_TRACE(size);
        std::string plain = Pattern(size);
        for (size_t step : {size_t(1) << 20, size_t(4093), size_t(1)}) {
            if (step == 1 && size > k + 1) continue;   // byte-wise reads only for the small ones
            std::string sealed = Seal(plain, step), back;
            // There is one tag more than there are full chunks. A text of exactly k bytes has two,
            // one for the full chunk and one for an empty last chunk, and an empty text still has
            // one.
            EXPECT_EQ(sig::kFileHeaderLen + size + sig::kTagLen * (size / k + 1), sealed.size());
            ASSERT_EQ(sig::FileBoxError::none, Open(sealed, &back, bob, step));
            EXPECT_EQ(plain, back);
        }
    }
}

TEST_F(FileBox, ChangesAreRefused) {
    const std::string good = Seal(Pattern(sig::kFileChunk + 300));
    std::string back;
    EXPECT_EQ(sig::FileBoxError::damaged, Open(good, &back, eve));
    // Tries each of the first 100 bytes, then every 997th, which keeps the run short.
    for (size_t at = 0; at < good.size(); at += (at < 100 ? 1 : 997)) {
        std::string bad = good;
        bad[at] ^= 0x80;
        sig::FileBoxError e = Open(bad, &back, bob);
        EXPECT_NE(sig::FileBoxError::none, e) << at;
        // Nothing is released from the chunk whose tag failed.
        size_t firstChunkEnd = sig::kFileHeaderLen + sig::kFileChunk + sig::kTagLen;
        // A change further on is not held to this, as the first chunk may already have been
        // written by then.
        if (at < firstChunkEnd) EXPECT_TRUE(back.empty()) << at;
    }
    // The fourth cut falls right after the first chunk's tag. What remains is intact, but the last
    // chunk is gone, and that must count as damage.
    for (size_t cut : {size_t(0), size_t(10), sig::kFileHeaderLen, sig::kFileHeaderLen + sig::kFileChunk + sig::kTagLen,
                       good.size() - 1}) {
        EXPECT_EQ(cut < sig::kFileHeaderLen ? sig::FileBoxError::bad_format : sig::FileBoxError::damaged,
                  Open(good.substr(0, cut), &back, bob))
            << cut;
    }
    EXPECT_EQ(sig::FileBoxError::damaged, Open(good + '\0', &back, bob));
    // With only the public half the error is bad_key, whereas eve's complete but wrong pair gives
    // damaged.
    sig::KeyPair publicOnly;
    std::memcpy(publicOnly.x_pub, bob.x_pub, 32);
    EXPECT_EQ(sig::FileBoxError::bad_key, Open(good, &back, publicOnly));
}

TEST_F(FileBox, UnusableRecipientKeysSealNothing) {
    uint8_t zero[32] = {};
    MemSource in("text");
    MemSink out;
    EXPECT_EQ(sig::FileBoxError::bad_key, sig::seal_file(in, out, zero, 1, 2));
    // The key must be refused before the first write, so not even a header reaches the sink.
    EXPECT_TRUE(out.bytes.empty());
}

}  // namespace
