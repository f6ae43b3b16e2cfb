// Registry access: root codes, the overload and stored-type table, key creation.
#include <gtest/gtest.h>
#include <tessel.h>

#include <shlwapi.h>
#include <string>

namespace {

const DWORD CU = REGROOT_PRODUCT_CU;

// Each test works below its own key of the product and removes it afterwards.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::string("Tests\\") + info->name() + "_" + std::to_string(GetCurrentProcessId());
        SHDeleteKeyA(HKEY_CURRENT_USER, Full().c_str());
    }
    void TearDown() override { SHDeleteKeyA(HKEY_CURRENT_USER, Full().c_str()); }

    std::string Full() const { return "Software\\Orvane\\Vantry\\" + path_; }
    const char* P() const { return path_.c_str(); }

    bool KeyExists(HKEY root, const std::string& sub) const {
        HKEY k;
        if (RegOpenKeyExA(root, sub.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        return true;
    }
    // Stores a value with the raw API, so reads are tested against what Windows holds.
    void Raw(const char* name, DWORD type, const void* data, DWORD len) {
        HKEY k;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, Full().c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &k,
                                  NULL),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(k, name, 0, type, static_cast<const BYTE*>(data), len), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    bool RawGet(const char* name, DWORD& type, std::string& data) {
        HKEY k;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, Full().c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        char buf[256];
        DWORD len = sizeof(buf);
        LONG st = RegQueryValueExA(k, name, NULL, &type, reinterpret_cast<BYTE*>(buf), &len);
        RegCloseKey(k);
        if (st != ERROR_SUCCESS) return false;
        data.assign(buf, len);
        return true;
    }

    std::string path_;
};

TEST_F(Registry, PathFunctions) {
    EXPECT_STREQ(GetRegFullPath(1), "Software\\Orvane\\Vantry");
    EXPECT_STREQ(GetRegFullPath(0), "Software\\Orvane\\Vantry");
    EXPECT_STREQ(GetRegServers(), "Software\\Orvane\\Vantry\\Servers");
    EXPECT_STREQ(GetRegAccounts(), "Software\\Orvane\\Vantry\\Accounts");
    EXPECT_STREQ(GetRegProxy(), "Software\\Orvane\\Vantry\\Proxy");
}

TEST_F(Registry, PredefinedRootTakesThePathAsGiven) {
    std::string sub = "Software\\VantryRootTest_" + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(WriteKey(sub.c_str(), "v", 7, 0x80000001UL), 1);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, sub));
    int v = 0;
    EXPECT_EQ(ReadKey(sub.c_str(), "v", v, 0x80000001UL), 1);
    EXPECT_EQ(v, 7);
    SHDeleteKeyA(HKEY_CURRENT_USER, sub.c_str());
}

TEST_F(Registry, UnknownRootsFailAndCreateNothing) {
    const DWORD roots[] = {0, 1, 0x7FFFFFFFUL, 0x80000007UL, 0x80001000UL, 0x80001003UL, 0xFFFFFFFFUL};
    for (DWORD root : roots) {
        SCOPED_TRACE(root);
        EXPECT_EQ(Path2Key(P(), root), (HKEY)NULL);
        EXPECT_EQ(WriteKey(P(), "v", 1, root), 0);
        EXPECT_EQ(WriteKey(P(), "s", "x", root), 0);
        int v = 5;
        EXPECT_EQ(ReadKey(P(), "v", v, root), 0);
        EXPECT_EQ(v, 5);
        EXPECT_EQ(DeleteKey(P(), "v", root), 0);
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Full()));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, P()));
    }
}

TEST_F(Registry, NullPathAddressesTheBaseKey) {
    std::string name = "NullPathTest_" + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(WriteKey(NULL, name.c_str(), 42, CU), 1);
    int v = 0;
    EXPECT_EQ(ReadKey("", name.c_str(), v, CU), 1);
    EXPECT_EQ(v, 42);
    HKEY k;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Orvane\\Vantry", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD type = 0, data = 0, len = sizeof(data);
    EXPECT_EQ(RegQueryValueExA(k, name.c_str(), NULL, &type, (BYTE*)&data, &len), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(data, 42u);
    EXPECT_EQ(DeleteKey(NULL, name.c_str(), CU), 1);
}

TEST_F(Registry, MissingValueCreatesItsKey) {
    std::string deep = path_ + "\\a\\b";
    int v = 3;
    EXPECT_EQ(ReadKey(deep.c_str(), "missing", v, CU), 0);
    EXPECT_EQ(v, 3);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Full() + "\\a\\b"));
}

TEST_F(Registry, MinusOneRoundTrip) {
    ASSERT_EQ(WriteKey(P(), "n", -1, CU), 1);
    DWORD type;
    std::string raw;
    ASSERT_TRUE(RawGet("n", type, raw));
    EXPECT_EQ(type, (DWORD)REG_DWORD);
    ASSERT_EQ(raw.size(), 4u);
    EXPECT_EQ(*reinterpret_cast<const DWORD*>(raw.data()), 0xFFFFFFFFu);
    int i = 0;
    EXPECT_EQ(ReadKey(P(), "n", i, CU), 1);
    EXPECT_EQ(i, -1);
    unsigned long u = 0;
    EXPECT_EQ(ReadKey(P(), "n", u, CU), 1);
    EXPECT_EQ(u, 0xFFFFFFFFUL);
}

// What each read overload makes of each stored type and size.
enum Overload { kInt, kULong, kText, kMulti, kFloat, kDouble, kBinary };

struct ReadCase {
    const char* what;
    DWORD type;
    const char* data;
    DWORD len;
    Overload how;
    DWORD bufSize;  // for the buffer forms
    int expect;
};

TEST_F(Registry, ReadTable) {
    const char ten[] = "0123456789";
    const char sixteen[] = "ABCDEFGHIJKLMNOP";
    const double d = 2.5;
    const float f = 1.5f;
    const DWORD dw = 99;
    const char multi[] = "one\0two\0";
    const ReadCase cases[] = {
        {"dword as int", REG_DWORD, (const char*)&dw, 4, kInt, 0, 1},
        {"dword as ulong", REG_DWORD, (const char*)&dw, 4, kULong, 0, 1},
        {"sz as int", REG_SZ, ten, 11, kInt, 0, 0},
        {"binary4 as int", REG_BINARY, (const char*)&dw, 4, kInt, 0, 0},
        {"sz10 into 11", REG_SZ, ten, 11, kText, 11, 1},
        {"sz10 into 10", REG_SZ, ten, 11, kText, 10, 0},
        {"sz10 into 100", REG_SZ, ten, 11, kText, 100, 1},
        {"sz into 0", REG_SZ, ten, 11, kText, 0, 0},
        {"dword as text", REG_DWORD, (const char*)&dw, 4, kText, 100, 0},
        {"multi as text", REG_MULTI_SZ, multi, sizeof(multi), kText, 100, 0},
        {"multi as multi", REG_MULTI_SZ, multi, sizeof(multi), kMulti, 100, 1},
        {"sz as multi", REG_SZ, ten, 11, kMulti, 100, 0},
        {"dword as float", REG_DWORD, (const char*)&dw, 4, kFloat, 0, 0},
        {"binary4 as float", REG_BINARY, (const char*)&f, 4, kFloat, 0, 1},
        {"binary8 as float", REG_BINARY, (const char*)&d, 8, kFloat, 0, 0},
        {"binary8 as double", REG_BINARY, (const char*)&d, 8, kDouble, 0, 1},
        {"binary4 as double", REG_BINARY, (const char*)&f, 4, kDouble, 0, 0},
        {"binary16 into 16", REG_BINARY, sixteen, 16, kBinary, 16, 1},
        {"binary16 into 8", REG_BINARY, sixteen, 16, kBinary, 8, 0},
        {"binary16 into 0", REG_BINARY, sixteen, 16, kBinary, 0, 0},
        {"sz as binary", REG_SZ, ten, 11, kBinary, 100, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Raw("v", c.type, c.data, c.len);
        char buf[128];
        memset(buf, 0x7E, sizeof(buf));
        int got = -1;
        switch (c.how) {
        case kInt: {
            int v = 0;
            got = ReadKey(P(), "v", v, CU);
            if (got) { EXPECT_EQ((DWORD)v, dw); }
            break;
        }
        case kULong: {
            unsigned long v = 0;
            got = ReadKey(P(), "v", v, CU);
            if (got) { EXPECT_EQ(v, dw); }
            break;
        }
        case kText:
            got = ReadKey(P(), "v", buf, c.bufSize, CU);
            if (got) { EXPECT_STREQ(buf, ten); }
            break;
        case kMulti:
            got = ReadKey(P(), "v", buf, c.bufSize, 0, CU);
            if (got) { EXPECT_EQ(memcmp(buf, multi, sizeof(multi)), 0); }
            break;
        case kFloat: {
            float v = 0;
            got = ReadKey(P(), "v", v, CU);
            if (got) { EXPECT_EQ(v, f); }
            break;
        }
        case kDouble: {
            double v = 0;
            got = ReadKey(P(), "v", v, CU);
            if (got) { EXPECT_EQ(v, d); }
            break;
        }
        case kBinary: {
            unsigned long outSize = 0;
            got = ReadKey(P(), "v", (void*)buf, c.bufSize, outSize, CU);
            if (got) {
                EXPECT_EQ(outSize, 16UL);
                EXPECT_EQ(memcmp(buf, sixteen, 16), 0);
            }
            break;
        }
        }
        EXPECT_EQ(got, c.expect);
        // Nothing is written past the caller's buffer.
        if (c.how == kText || c.how == kMulti || c.how == kBinary) {
            for (size_t i = c.bufSize; i < sizeof(buf); ++i) ASSERT_EQ(buf[i], 0x7E) << i;
        }
    }
}

TEST_F(Registry, WritesStoreTheTypeAndBytes) {
    const char blob[5] = {1, 2, 0, 3, 4};
    ASSERT_EQ(WriteKey(P(), "i", 12, CU), 1);
    ASSERT_EQ(WriteKey(P(), "u", 0xDEADBEEFUL, CU), 1);
    ASSERT_EQ(WriteKey(P(), "s", "text", CU), 1);
    ASSERT_EQ(WriteKey(P(), "b", (void*)blob, 5, CU), 1);
    ASSERT_EQ(WriteKey(P(), "f", 0.25f, CU), 1);
    ASSERT_EQ(WriteKey(P(), "d", 0.125, CU), 1);
    ASSERT_EQ(WriteKey(P(), "m", "x\0yz\0", 0, CU), 1);

    struct Expect { const char* name; DWORD type; std::string bytes; };
    float f = 0.25f;
    double d = 0.125;
    DWORD i = 12, u = 0xDEADBEEF;
    const Expect expect[] = {
        {"i", REG_DWORD, std::string((char*)&i, 4)},
        {"u", REG_DWORD, std::string((char*)&u, 4)},
        {"s", REG_SZ, std::string("text", 5)},
        {"b", REG_BINARY, std::string(blob, 5)},
        {"f", REG_BINARY, std::string((char*)&f, 4)},
        {"d", REG_BINARY, std::string((char*)&d, 8)},
        {"m", REG_MULTI_SZ, std::string("x\0yz\0\0", 6)},
    };
    for (const Expect& e : expect) {
        SCOPED_TRACE(e.name);
        DWORD type = 0;
        std::string raw;
        ASSERT_TRUE(RawGet(e.name, type, raw));
        EXPECT_EQ(type, e.type);
        EXPECT_EQ(raw, e.bytes);
    }
    // And the reads give the values back.
    char multi[16];
    EXPECT_EQ(ReadKey(P(), "m", multi, sizeof(multi), 0, CU), 1);
    EXPECT_EQ(std::string(multi, 6), std::string("x\0yz\0\0", 6));
    float rf = 0;
    EXPECT_EQ(ReadKey(P(), "f", rf, CU), 1);
    EXPECT_EQ(rf, 0.25f);
}

TEST_F(Registry, CyrillicTextRoundTrip) {
    // "Привет" in code page 1251.
    const char text[] = "\xCF\xF0\xE8\xE2\xE5\xF2 %s \"q\"";
    ASSERT_EQ(WriteKey(P(), "t", text, CU), 1);
    char buf[64];
    ASSERT_EQ(ReadKey(P(), "t", buf, sizeof(buf), CU), 1);
    EXPECT_STREQ(buf, text);
}

TEST_F(Registry, DeleteValue) {
    EXPECT_EQ(DeleteKey(P(), "absent", CU), 0);
    ASSERT_EQ(WriteKey(P(), "v", 1, CU), 1);
    EXPECT_EQ(DeleteKey(P(), "v", CU), 1);
    int v = 0;
    EXPECT_EQ(ReadKey(P(), "v", v, CU), 0);
    EXPECT_EQ(DeleteKey(P(), "v", CU), 0);
    // The key stays: only values are deleted.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Full()));
}

TEST_F(Registry, BadArgumentsFailWithoutCrash) {
    ASSERT_EQ(WriteKey(P(), "s", "value", CU), 1);
    EXPECT_EQ(ReadKey(P(), "s", (char*)NULL, 10, CU), 0);
    unsigned long out = 0;
    EXPECT_EQ(ReadKey(P(), "s", (void*)NULL, 10, out, CU), 0);
    EXPECT_EQ(WriteKey(P(), "b", (void*)NULL, 4, CU), 0);
    EXPECT_EQ(WriteKey(P(), "n", (const char*)NULL, CU), 1);  // stored as the empty text
    char buf[4];
    EXPECT_EQ(ReadKey(P(), "n", buf, sizeof(buf), CU), 1);
    EXPECT_STREQ(buf, "");
}

TEST_F(Registry, Path2KeyCreatesAndHandsBackAnOpenKey) {
    std::string deep = path_ + "\\x\\y";
    HKEY k = Path2Key(deep.c_str(), CU);
    ASSERT_NE(k, (HKEY)NULL);
    EXPECT_EQ(RegSetValueExA(k, "z", 0, REG_SZ, (const BYTE*)"1", 2), ERROR_SUCCESS);
    RegCloseKey(k);
    char buf[8];
    EXPECT_EQ(ReadKey(deep.c_str(), "z", buf, sizeof(buf), CU), 1);
    EXPECT_STREQ(buf, "1");
}

}  // namespace
