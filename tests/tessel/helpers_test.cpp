// Postcodes, the system family, pass-phrase keys and the fixed answers.
#include <gtest/gtest.h>
#include <tessel.h>
#include <os_family.h>

#include <stdlib.h>
#include <string>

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
    DWORD platform, major, minor;
    int family;
};

OSVERSIONINFOA Version(const OsCase& c) {
    OSVERSIONINFOA v = {};
    v.dwOSVersionInfoSize = sizeof(v);
    v.dwPlatformId = c.platform;
    v.dwMajorVersion = c.major;
    v.dwMinorVersion = c.minor;
    v.dwBuildNumber = 1234;
    return v;
}

TEST(Helpers, OsFamily) {
    const OsCase cases[] = {
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 1},  {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 2}, {VER_PLATFORM_WIN32_NT, 3, 51, 3},
        {VER_PLATFORM_WIN32_NT, 4, 0, 4},       {VER_PLATFORM_WIN32_NT, 5, 0, 5},
        {VER_PLATFORM_WIN32_NT, 5, 1, 5},       {VER_PLATFORM_WIN32_NT, 5, 2, 5},
        {VER_PLATFORM_WIN32_NT, 6, 1, 0},       {VER_PLATFORM_WIN32_NT, 10, 0, 0},
        {VER_PLATFORM_WIN32_NT, 2, 0, 0},       {VER_PLATFORM_WIN32s, 3, 1, 0},
        {3, 5, 0, 0},
    };
    for (const OsCase& c : cases) {
        OSVERSIONINFOA v = Version(c);
        EXPECT_EQ(OsFamily(v), c.family) << c.platform << " " << c.major << "." << c.minor;
    }
}

TEST(Helpers, GetOSVersionDecidesOnTheRunningSystemsNumbers) {
    OSVERSIONINFOA running = {};
    running.dwOSVersionInfoSize = sizeof(running);
    ASSERT_TRUE(GetVersionExA(&running));
    // The test prefix reports NT 6.1, which is none of the known families.
    ASSERT_EQ(running.dwPlatformId, (DWORD)VER_PLATFORM_WIN32_NT);
    ASSERT_GE(running.dwMajorVersion, 6u);
    EXPECT_EQ(GetOSVersion(), 0);
    EXPECT_EQ(GetOSVersion(), OsFamily(running));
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

// The runtime generator's sequence, computed here: seeded with seed, the
// draws it gives (15 bits each).
struct Lcg {
    explicit Lcg(DWORD seed) : state(seed) {}
    int Next() {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    }
    DWORD state;
};

// A key as the fold and two draws give it, independently of GenKey.
DWORD ExpectedKey(const std::string& phrase) {
    DWORD seed = 0;
    int shift = 0;
    for (char c : phrase) {
        seed ^= DWORD(int(static_cast<signed char>(c))) << shift;
        shift = (shift + 2) % 32;
    }
    Lcg g(seed);
    DWORD r1 = DWORD(g.Next());
    return r1 << 16 | DWORD(g.Next());
}

struct ThreadRun {
    int index = 0;
    volatile LONG* go = nullptr;
    int keyMismatches = 0;
    int drawMismatches = 0;
};

// Each thread seeds its own generator, then draws from it between keys it
// derives itself: a GenKey that reseeds or draws from the runtime's
// generator breaks the thread's own sequence, and one with state shared
// between threads gives another thread's keys.
DWORD WINAPI KeysAndDraws(LPVOID p) {
    ThreadRun* run = static_cast<ThreadRun*>(p);
    while (*run->go == 0) Sleep(0);
    const DWORD ownSeed = 1000u + DWORD(run->index);
    srand(ownSeed);
    Lcg mine(ownSeed);
    for (int i = 0; i < 20000; ++i) {
        std::string phrase = "t" + std::to_string(run->index) + "-" + std::to_string(i % 97);
        if (GenKey(phrase.c_str()) != ExpectedKey(phrase)) ++run->keyMismatches;
        if (rand() != mine.Next()) ++run->drawMismatches;
    }
    return 0;
}

TEST(Helpers, GenKeyIsThreadSafe) {
    ASSERT_EQ(ExpectedKey("\x01"), (41u << 16) | 18467u);   // the reference follows the runtime
    const int kThreads = 6;
    volatile LONG go = 0;
    ThreadRun runs[kThreads];
    HANDLE threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        runs[i].index = i;
        runs[i].go = &go;
        threads[i] = CreateThread(NULL, 0, KeysAndDraws, &runs[i], 0, NULL);
        ASSERT_NE(threads[i], (HANDLE)NULL);
    }
    InterlockedExchange(&go, 1);
    ASSERT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, 120000), WAIT_OBJECT_0) << "the threads ended";
    for (int i = 0; i < kThreads; ++i) {
        CloseHandle(threads[i]);
        EXPECT_EQ(runs[i].keyMismatches, 0) << "thread " << i;
        EXPECT_EQ(runs[i].drawMismatches, 0) << "thread " << i << ": GenKey left the runtime's generator alone";
    }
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
