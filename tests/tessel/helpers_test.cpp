// Postcodes, the system family, pass-phrase keys and the fixed answers.
#include <gtest/gtest.h>
#include <tessel.h>
#include <os_family.h>

namespace {

struct ZipCase {
    const char* text;
    int ok;
};

TEST(Helpers, ZipCodeValidation) {
    const ZipCase cases[] = {
        {" 12 345 ", 1}, {"12", 0}, {"1234567", 0}, {"12a45", 0}, {"", 1}, {"   ", 1},
        {"123", 1}, {"123456", 1}, {"\t1\t2\t3\r\n", 1},
        {"12345\xE6", 0},  // a Cyrillic letter is not a digit
        {"\xA0" "12345", 0}, {"12-45", 0},
    };
    for (const ZipCase& c : cases) {
        CString text = c.text;
        EXPECT_EQ(ZipCodeValidation(text), c.ok) << '"' << c.text << '"';
        EXPECT_STREQ(text, c.text);  // the argument is not changed
    }
}

struct OsCase {
    unsigned long platform, major, minor;
    int family;
};

TEST(Helpers, OsFamily) {
    const OsCase cases[] = {
        {1, 4, 0, 1}, {1, 4, 10, 2}, {1, 4, 90, 2}, {2, 3, 51, 3}, {2, 4, 0, 4}, {2, 5, 0, 5},
        {2, 5, 1, 5}, {2, 6, 1, 0}, {2, 10, 0, 0}, {0, 3, 1, 0}, {3, 5, 0, 0},
    };
    for (const OsCase& c : cases)
        EXPECT_EQ(OsFamily(c.platform, c.major, c.minor), c.family) << c.platform << " " << c.major;
    int running = GetOSVersion();
    EXPECT_GE(running, 0);
    EXPECT_LE(running, 5);
}

struct KeyCase {
    const char* phrase;
    DWORD key;
};

TEST(Helpers, GenKeyFollowsTheRuntimeGenerator) {
    // srand(1) draws 41, 18467 and srand(0) 38, 7719 in the runtime's sequence.
    const KeyCase cases[] = {
        {"\x01", (41u << 16) | 18467u},
        {"", (38u << 16) | 7719u},
        {"abcdefghijklmnop", 0x66B109A4u},
        {"abcdefghijklmnopq", 0x66110054u},  // the 17th byte is shifted by 0 again
        {"\x80", 0x7E841FF3u},               // a high byte is negative
        {"\xEF\xE0\xF0\xEE\xEB\xFC", 0x686E6165u},
    };
    for (const KeyCase& c : cases) {
        DWORD k = GenKey(c.phrase);
        EXPECT_EQ(k, c.key) << c.phrase;
        EXPECT_EQ(k & 0x80008000u, 0u);
    }
}

DWORD WINAPI Reseeder(LPVOID p) {
    while (!*(volatile bool*)p) {
        srand(7);
        rand();
    }
    return 0;
}

TEST(Helpers, GenKeyIsThreadSafe) {
    // Other threads using the runtime's generator never change a key.
    volatile bool stop = false;
    HANDLE t = CreateThread(NULL, 0, Reseeder, (LPVOID)&stop, 0, NULL);
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(GenKey("\x01"), (41u << 16) | 18467u);
    stop = true;
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
}

TEST(Helpers, FixedAnswers) {
    EXPECT_FALSE(IsAllowedMultyInstance());
    EXPECT_TRUE(GetMultyInstancePrefics().IsEmpty());
    sprint("NOSKIN CONTROLL %s \n", "x");
    StartPrint();
    StopPrint();
}

TEST(Helpers, PlainExportNames) {
    HMODULE h = GetModuleHandleA("Tessel");
    const char* names[] = {"PackUnicode", "UnpackUnicode", "GetValidTextPostion", "GetAsciiText",
                           "ZipCodeValidation", "GetOSVersion", "GenKey", "ReadKeyInt", "WriteKeyString"};
    for (const char* n : names) EXPECT_NE(GetProcAddress(h, n), (FARPROC)NULL) << n;
}

}  // namespace
