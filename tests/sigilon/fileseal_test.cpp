// Sealed files on disk: what one contact's key seals only his private key
// opens, every change is refused before any plain text appears, and no two
// sealings of one file look alike.
#include <gtest/gtest.h>

#include "sigilon.h"
#include "sigilon_core.h"
#include "sigilon_filebox.h"
#include "sigilon_fileseal.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string ReadAll(const std::string& path) {
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

void WriteAll(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return s;
}

class FileSealTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SCrypto::InitSCrypto(NULL));
        char base[MAX_PATH];
        GetTempPathA(sizeof base, base);
        char name[64];
        wsprintfA(name, "vsf-%lu-%lu", GetCurrentProcessId(), GetTickCount());
        dir = std::string(base) + name;
        ASSERT_TRUE(CreateDirectoryA(dir.c_str(), NULL));
        ASSERT_TRUE(SCrypto::GenXKey(&bob));
        ASSERT_TRUE(SCrypto::GenXKey(&eve));
        CryptoKey key(20002, bob);
        BYTE* blob = key.GetPBlob();
        ASSERT_NE(nullptr, blob);
        bobPublic.assign(blob, blob + key.GetPLength());
        free(blob);
    }
    void TearDown() override {
        SCrypto::DestroyKey(bob);
        SCrypto::DestroyKey(eve);
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((dir + "\\" + fd.cFileName).c_str());
            } while (FindNextFileA(h, &fd));
            FindClose(h);
        }
        RemoveDirectoryA(dir.c_str());
    }
    std::string Path(const char* name) const { return dir + "\\" + name; }
    WORD SealFor(const std::string& plain, const char* sealedName) {
        WriteAll(Path("plain.bin"), plain);
        return SFileSeal::Seal(10001, 20002, bobPublic.data(), (DWORD)bobPublic.size(), Path("plain.bin").c_str(),
                               Path(sealedName).c_str());
    }
    // Only the sealed files and what was asked for are in the folder.
    int FileCount() const {
        int n = 0;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return 0;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++n;
        } while (FindNextFileA(h, &fd));
        FindClose(h);
        return n;
    }

    std::string dir;
    DWORD bob = 0, eve = 0;
    std::vector<BYTE> bobPublic;
};

TEST_F(FileSealTest, RoundTripsEverySizeAroundTheChunks) {
    const size_t sizes[] = {0, 1, 15, 16, 17, 4096, sig::kFileChunk - 1, sig::kFileChunk, sig::kFileChunk + 1,
                            3 * sig::kFileChunk, 3 * sig::kFileChunk + 100};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string plain = Pattern(size, (unsigned)size);
        ASSERT_EQ(SEAL_OK, SealFor(plain, "sealed.vef"));
        std::string sealed = ReadAll(Path("sealed.vef"));
        // Header, and a tag per chunk including the short last one.
        EXPECT_EQ(sig::kFileHeaderLen + size + sig::kTagLen * (size / sig::kFileChunk + 1), sealed.size());
        if (size >= 16) {
            EXPECT_EQ(std::string::npos, sealed.find(plain.substr(0, 16)));
        }
        DWORD from = 0, to = 0;
        ASSERT_EQ(SEAL_OK, SFileSeal::Open(bob, Path("sealed.vef").c_str(), Path("opened.bin").c_str(), &from, &to));
        EXPECT_EQ(plain, ReadAll(Path("opened.bin")));
        EXPECT_EQ(10001u, from);
        EXPECT_EQ(20002u, to);
    }
    EXPECT_EQ(3, FileCount());   // plain, sealed, opened: no temporary file left
}

TEST_F(FileSealTest, TwoSealingsOfOneFileDiffer) {
    std::string plain = Pattern(1000, 3);
    ASSERT_EQ(SEAL_OK, SealFor(plain, "one.vef"));
    ASSERT_EQ(SEAL_OK, SealFor(plain, "two.vef"));
    std::string a = ReadAll(Path("one.vef")), b = ReadAll(Path("two.vef"));
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.substr(0, 16), b.substr(0, 16));   // magic and UIDs
    // Ephemeral key, salt, and every byte of cipher text differ.
    EXPECT_NE(a.substr(16, 32), b.substr(16, 32));
    EXPECT_NE(a.substr(48, 16), b.substr(48, 16));
    size_t same = 0;
    for (size_t i = sig::kFileHeaderLen; i < a.size(); ++i) same += a[i] == b[i];
    EXPECT_LT(same, (a.size() - sig::kFileHeaderLen) / 16);
}

TEST_F(FileSealTest, EveryChangeIsRefusedAndNothingIsReleased) {
    std::string plain = Pattern(2 * sig::kFileChunk + 500, 9);
    ASSERT_EQ(SEAL_OK, SealFor(plain, "sealed.vef"));
    const std::string good = ReadAll(Path("sealed.vef"));
    const size_t chunk = sig::kFileChunk + sig::kTagLen;
    const size_t secondChunk = sig::kFileHeaderLen + chunk;

    struct Case {
        const char* name;
        std::string bytes;
    };
    auto flip = [&](size_t at) {
        std::string s = good;
        s[at] ^= 0x01;
        return s;
    };
    std::string swapped = good;   // the first two chunks exchanged
    swapped.replace(sig::kFileHeaderLen, chunk, good.substr(secondChunk, chunk));
    swapped.replace(secondChunk, chunk, good.substr(sig::kFileHeaderLen, chunk));
    const Case cases[] = {
        {"flipped first byte of text", flip(sig::kFileHeaderLen)},
        {"flipped byte in the last chunk", flip(good.size() - sig::kTagLen - 3)},
        {"flipped tag", flip(good.size() - 1)},
        {"flipped sender", flip(4)},
        {"flipped recipient", flip(8)},
        {"flipped ephemeral key", flip(20)},
        {"flipped salt", flip(50)},
        {"flipped chunk size", flip(13)},
        {"flipped magic", flip(0)},
        {"cut by one byte", good.substr(0, good.size() - 1)},
        {"cut at a chunk boundary", good.substr(0, secondChunk)},
        {"cut to the header", good.substr(0, sig::kFileHeaderLen)},
        {"cut inside the header", good.substr(0, 40)},
        {"empty", std::string()},
        {"byte appended", good + "x"},
        {"chunk appended", good + good.substr(secondChunk, chunk)},
        {"chunks reordered", swapped},
        {"last chunk dropped", good.substr(0, secondChunk + chunk) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(Path("bad.vef"), c.bytes);
        EXPECT_EQ(SEAL_DAMAGED, SFileSeal::Open(bob, Path("bad.vef").c_str(), Path("out.bin").c_str()));
        EXPECT_FALSE(Exists(Path("out.bin")));
    }
    // Another private key, a public-only key and no key open nothing.
    EXPECT_EQ(SEAL_DAMAGED, SFileSeal::Open(eve, Path("sealed.vef").c_str(), Path("out.bin").c_str()));
    EXPECT_FALSE(Exists(Path("out.bin")));
    CryptoKey publicOnly;
    ASSERT_TRUE(SCrypto::SetBlob(&publicOnly, bobPublic.data(), (DWORD)bobPublic.size()));
    EXPECT_EQ(SEAL_KEY, SFileSeal::Open(publicOnly.GetHandle(), Path("sealed.vef").c_str(), Path("out.bin").c_str()));
    EXPECT_EQ(SEAL_KEY, SFileSeal::Open(0, Path("sealed.vef").c_str(), Path("out.bin").c_str()));
    EXPECT_FALSE(Exists(Path("out.bin")));
    // A failed open leaves an existing target as it was.
    WriteAll(Path("out.bin"), "keep me");
    WriteAll(Path("bad.vef"), flip(good.size() - 1));
    EXPECT_EQ(SEAL_DAMAGED, SFileSeal::Open(bob, Path("bad.vef").c_str(), Path("out.bin").c_str()));
    EXPECT_EQ("keep me", ReadAll(Path("out.bin")));
    EXPECT_EQ(4, FileCount());   // plain, sealed, bad, out: no temporary file left
}

TEST_F(FileSealTest, BadKeysAndNamesSealNothing) {
    WriteAll(Path("plain.bin"), "secret");
    const std::string src = Path("plain.bin"), dst = Path("sealed.vef");
    std::vector<BYTE> lowOrder = bobPublic;
    std::fill(lowOrder.begin() + 2, lowOrder.begin() + 34, 0);   // the X25519 point 0
    std::vector<BYTE> longer = bobPublic;
    longer.resize(4096, 0);
    struct Case {
        const char* name;
        const BYTE* key;
        DWORD length;
        WORD result;
    } const cases[] = {
        {"no key", NULL, 0, SEAL_KEY},
        {"short key", bobPublic.data(), 10, SEAL_KEY},
        {"oversized key", longer.data(), (DWORD)longer.size(), SEAL_KEY},
        {"low-order key", lowOrder.data(), (DWORD)lowOrder.size(), SEAL_KEY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, SFileSeal::Seal(1, 2, c.key, c.length, src.c_str(), dst.c_str()));
        EXPECT_FALSE(Exists(dst));
    }
    const BYTE* key = bobPublic.data();
    DWORD len = (DWORD)bobPublic.size();
    EXPECT_EQ(SEAL_NO_FILE, SFileSeal::Seal(1, 2, key, len, Path("missing.bin").c_str(), dst.c_str()));
    EXPECT_EQ(SEAL_BAD_ARGUMENT, SFileSeal::Seal(1, 2, key, len, NULL, dst.c_str()));
    EXPECT_EQ(SEAL_BAD_ARGUMENT, SFileSeal::Seal(1, 2, key, len, src.c_str(), ""));
    EXPECT_EQ(SEAL_IO, SFileSeal::Seal(1, 2, key, len, src.c_str(), Path("no such folder\\x.vef").c_str()));
    EXPECT_FALSE(Exists(dst));
    EXPECT_EQ(1, FileCount());
}

}  // namespace
