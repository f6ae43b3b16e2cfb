// Vantry.exe carries the skin: every bitmap at its size and depth, and the
// colour table's strings.
#include <gtest/gtest.h>

#include <string>

#include "skin_fixture.h"

namespace {
std::string ProgramPath() {
    char path[MAX_PATH] = "";
    ::GetModuleFileNameA(NULL, path, sizeof(path));
    std::string p(path);
    // The program is expected beside the running test. Adding 1 keeps the separator; with no
    // separator, npos + 1 wraps to 0 and leaves the bare file name.
    return p.substr(0, p.find_last_of("\\/") + 1) + "Vantry.exe";
}
}  // namespace

TEST(ProgramResources, EverySkinBitmapAndColour) {
    // Loading as a data file gives access to the resources without running the program's code.
    HMODULE program = ::LoadLibraryExA(ProgramPath().c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(program != NULL) << ProgramPath();
    int count = 0;
    for (UINT id = 31; id <= 114; ++id) {
        SCOPED_TRACE(id);
        const SkinPicture* p = skintest::Picture(id);
        ASSERT_TRUE(p != NULL);
        // LR_CREATEDIBSECTION keeps the stored colour depth. Without it the bitmap would be
        // converted to the screen's, and the check for 24 bits could fail.
        HBITMAP b = (HBITMAP)::LoadImageA(program, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
        ASSERT_TRUE(b != NULL);
        BITMAP bm = {};
        ASSERT_TRUE(::GetObjectA(b, sizeof(bm), &bm));
        EXPECT_EQ((int)p->width, bm.bmWidth);
        EXPECT_EQ((int)p->height, bm.bmHeight);
        EXPECT_EQ(24, bm.bmBitsPixel);
        ::DeleteObject(b);
        ++count;
    }
    // Ids 31 to 114 inclusive make 84.
    EXPECT_EQ(84, count);
    // Entry id - 1 holds string id. The third has no trailing comma, and the parser must accept
    // both forms.
    const char* stored[17] = {"3,19,114,", "255,255,255,", "225,237,255", "255,0,0,", "226,233,245",
                              "3,19,114,", "96,96,96,", "216,228,245,", "136,174,225,", "9,98,196,",
                              "242,247,255,", "132,171,225,", "255,255,255,", "0,255,0,", "81,124,206,",
                              "255,255,255,", "216,228,245,"};
    for (UINT id = 1; id <= 17; ++id) {
        SCOPED_TRACE(id);
        char text[32] = "";
        ASSERT_GT(::LoadStringA(program, id, text, sizeof(text)), 0);
        EXPECT_STREQ(stored[id - 1], text);
        // Ties the colour the manager uses to the text stored in the program, so the two can't
        // drift apart.
        EXPECT_EQ(SkinManager::Current().GetColor(id), SkinParseColor(text));
    }
    ::FreeLibrary(program);
}
