// Vantry.exe carries the toolkit's pictures: the check marks of menu items
// and the cursors of the splitter bars.
#include <gtest/gtest.h>

#include <string>

#include "skin_menu.h"
#include "splitter_bar.h"

// Reads the resources from the program file itself, which must lie in the same folder as the test
// program.
TEST(ToolkitResources, ProgramHasTheCheckMarksAndSplitterCursors) {
    char path[MAX_PATH] = "";
    ::GetModuleFileNameA(NULL, path, sizeof(path));
    std::string p(path);
    // The + 1 keeps the separator: C:\\out\\tests.exe becomes C:\\out\\Vantry.exe. Without a
    // separator, npos + 1 is 0 and the bare name is left.
    p = p.substr(0, p.find_last_of("\\/") + 1) + "Vantry.exe";
    // Mapped as data only: resources can be loaded, but none of the program's code runs.
    HMODULE program = ::LoadLibraryExA(p.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(program != NULL) << p;
    for (UINT id : {kMenuCheckDisabledIcon, kMenuCheckIcon}) {
        SCOPED_TRACE(id);
        HICON icon = (HICON)::LoadImageA(program, MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, 0);
        ASSERT_TRUE(icon != NULL);
        ICONINFO ii = {};
        // GetIconInfo creates new bitmaps that the caller must delete. A monochrome icon has no
        // colour bitmap, so its mask is measured.
        ASSERT_TRUE(::GetIconInfo(icon, &ii));
        BITMAP bm = {};
        ::GetObjectA(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof(bm), &bm);
        EXPECT_EQ(16, bm.bmWidth);
        if (ii.hbmColor) ::DeleteObject(ii.hbmColor);
        if (ii.hbmMask) ::DeleteObject(ii.hbmMask);
        ::DestroyIcon(icon);
    }
    for (UINT id : {kSplitterCursorVertical, kSplitterCursorHorizontal}) {
        SCOPED_TRACE(id);
        HCURSOR c = (HCURSOR)::LoadImageA(program, MAKEINTRESOURCEA(id), IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE);
        ASSERT_TRUE(c != NULL);
        ICONINFO ii = {};
        ASSERT_TRUE(::GetIconInfo(c, &ii));
        // An icon's hot spot is its centre by definition, so the hot spot tells something only for
        // a cursor.
        EXPECT_FALSE(ii.fIcon);
        EXPECT_EQ(16u, ii.xHotspot) << "the hot spot in the middle";
        EXPECT_EQ(16u, ii.yHotspot);
        if (ii.hbmColor) ::DeleteObject(ii.hbmColor);
        if (ii.hbmMask) ::DeleteObject(ii.hbmMask);
        ::DestroyCursor(c);
    }
    ::FreeLibrary(program);
}
