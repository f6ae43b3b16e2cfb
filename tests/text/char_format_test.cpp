// The character format's registry value: what Save writes, what Load takes
// back, and what it refuses.
#include <gtest/gtest.h>

#include <tessel.h>

#include "registry_snapshot.h"
#include "text/message_char_format.h"

namespace {

const char kStored[] = "FN=Tahoma\nEF=bIsU\nCO=ff,80,1\nSZ=%x\nCS=cc\nPF=22\nCP=4e3\n";

CString StoredWithHeight(int height) {
    CString s;
    s.Format(kStored, height);
    return s;
}

// What reg.exe prints for the value: how another program (or a person)
// sees what Save wrote.
std::string RegQuery() {
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    HANDLE readEnd = NULL, writeEnd = NULL;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return "<no pipe>";
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::string cmd = "reg.exe query \"HKCU\\" + RegistrySnapshot::Full("Prefs") + "\" /v MessageCharFormat";
    STARTUPINFOA si = {sizeof si};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    PROCESS_INFORMATION pi = {};
    std::string out;
    if (CreateProcessA(NULL, &cmd[0], NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL, &si, &pi)) {
        CloseHandle(writeEnd);
        writeEnd = NULL;
        char buf[512];
        DWORD n = 0;
        while (ReadFile(readEnd, buf, sizeof buf, &n, NULL) && n > 0) out.append(buf, n);
        WaitForSingleObject(pi.hProcess, 60000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    if (writeEnd) CloseHandle(writeEnd);
    CloseHandle(readEnd);
    return out;
}

CString ReadStored() {
    char buf[512] = {0};
    if (!ReadKey("Prefs", "MessageCharFormat", buf, sizeof buf, REGROOT_PRODUCT_CU)) return CString("<missing>");
    return CString(buf);
}

class CharFormatTest : public ::testing::Test {
protected:
    RegistrySnapshot snap{{}, {"Prefs"}};
};

TEST_F(CharFormatTest, ConstructedEmptyAndNotValid) {
    SMessageCharFormat f;
    EXPECT_EQ(f.cbSize, 60u);
    EXPECT_FALSE(f.m_bValid);
    EXPECT_EQ(f.m_dwCodePage, 0u);
    EXPECT_EQ(f.dwMask, (DWORD)(CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_SIZE | CFM_COLOR |
                                CFM_FACE | CFM_CHARSET));
}

TEST_F(CharFormatTest, AssignDropsAutomaticColourAndWritesTheText) {
    CHARFORMATA cf;
    memset(&cf, 0, sizeof cf);
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_BOLD;
    cf.dwEffects = CFE_BOLD | CFE_AUTOCOLOR;
    cf.yHeight = 240;
    cf.crTextColor = RGB(1, 2, 3);
    strcpy(cf.szFaceName, "Arial");
    SMessageCharFormat f;
    f.Assign(cf);
    EXPECT_TRUE(f.m_bValid);
    EXPECT_EQ(f.dwEffects & CFE_AUTOCOLOR, 0u);
    EXPECT_NE(f.dwMask & CFM_FACE, 0u);
    EXPECT_STREQ((LPCSTR)f.m_strText, "FN=Arial\nEF=Bisu\nCO=1,2,3\nSZ=f0\nCS=0\nPF=0\nCP=0\n");
}

TEST_F(CharFormatTest, SaveWritesTheTextFormAndLoadReadsItBack) {
    SMessageCharFormat f;
    ASSERT_TRUE(f.FromText(StoredWithHeight(0xf0)));
    f.Save();
    EXPECT_STREQ((LPCSTR)ReadStored(), "<missing>") << "a format that was never valid is not written";
    f.m_bValid = TRUE;
    f.Save();
    EXPECT_STREQ((LPCSTR)ReadStored(), (LPCSTR)StoredWithHeight(0xf0));

    SMessageCharFormat back;
    ASSERT_TRUE(back.Load());
    EXPECT_TRUE(back.m_bValid);
    EXPECT_STREQ(back.szFaceName, "Tahoma");
    EXPECT_EQ(back.dwEffects & (CFE_BOLD | CFE_ITALIC | CFE_STRIKEOUT | CFE_UNDERLINE),
              (DWORD)(CFE_ITALIC | CFE_UNDERLINE));
    EXPECT_EQ(back.crTextColor, RGB(0xff, 0x80, 0x01));
    EXPECT_EQ(back.bCharSet, 0xcc);
    EXPECT_EQ(back.bPitchAndFamily, 0x22);
    EXPECT_EQ(back.m_dwCodePage, 1251u);
    EXPECT_EQ(back.yHeight, 0xf0);
}

TEST_F(CharFormatTest, RegQueryShowsTheValueAsSaveWroteIt) {
    SMessageCharFormat f;
    ASSERT_TRUE(f.FromText(StoredWithHeight(0xc8)));
    f.m_bValid = TRUE;
    f.Save();
    std::string out = RegQuery();
    EXPECT_NE(out.find("MessageCharFormat"), std::string::npos) << out;
    EXPECT_NE(out.find("REG_SZ"), std::string::npos) << out;
    EXPECT_NE(out.find((LPCSTR)StoredWithHeight(0xc8)), std::string::npos) << out;
}

TEST_F(CharFormatTest, LoadClampsTheHeight) {
    const struct {
        int stored, loaded;
    } cases[] = {{100, 160}, {160, 160}, {200, 200}, {320, 320}, {400, 320}, {0, 160}};
    for (const auto& c : cases) {
        WriteKey("Prefs", "MessageCharFormat", (LPCSTR)StoredWithHeight(c.stored), REGROOT_PRODUCT_CU);
        SMessageCharFormat f;
        ASSERT_TRUE(f.Load()) << c.stored;
        EXPECT_EQ(f.yHeight, c.loaded) << c.stored;
        CString want;
        want.Format("SZ=%x\n", c.loaded);
        EXPECT_NE(f.m_strText.Find(want), -1) << "the text form follows the clamp";
    }
}

TEST_F(CharFormatTest, LoadRefusesAndKeepsTheFormat) {
    const char* bad[] = {
        "FN=Tahoma\nEF=bisu\nCO=100,0,0\nSZ=c8\nCS=0\nPF=0\nCP=0\n",  // colour part too big
        "FN=Tahoma\nEF=bisu\nCO=0,0,0\nSZ=c8\nCS=0\nPF=0\n",          // CP missing
        "hello",
    };
    for (const char* text : bad) {
        WriteKey("Prefs", "MessageCharFormat", text, REGROOT_PRODUCT_CU);
        SMessageCharFormat f;
        ASSERT_TRUE(f.FromText(StoredWithHeight(0xc8)));
        CString before = f.m_strText;
        EXPECT_FALSE(f.Load()) << text;
        EXPECT_FALSE(f.m_bValid) << text;
        EXPECT_STREQ((LPCSTR)f.m_strText, (LPCSTR)before) << text;
    }
    // Longer than the value may be: refused whole, not cut and parsed.
    CString longFace = StoredWithHeight(0xc8);
    longFace.Insert(3, CString('x', 300));
    WriteKey("Prefs", "MessageCharFormat", (LPCSTR)longFace, REGROOT_PRODUCT_CU);
    SMessageCharFormat f;
    EXPECT_FALSE(f.Load());
    DeleteKey("Prefs", "MessageCharFormat", REGROOT_PRODUCT_CU);
    EXPECT_FALSE(f.Load()) << "a missing value";
}

}  // namespace
