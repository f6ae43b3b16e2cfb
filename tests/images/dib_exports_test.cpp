// The program's DIB functions as another program sees them: Vantry.exe
// loaded as a module (relocated beside this program's own image), its
// functions found by their plain export names.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <string.h>

namespace {

// Find casts the untyped address from GetProcAddress to the member's type, so the compiler cannot
// check these signatures against the module. A wrong argument list or calling convention still
// compiles and goes wrong only at the call. No convention is written, so the compiler's default
// applies to each pointer.
struct Dib {
    HANDLE (*ReadDIB)(CFile*);
    int (*WriteDIB)(CFile*, HANDLE);
    int (*WriteDIBPath)(const char*, HANDLE);
    DWORD (*GetDIBPaletteSize)(BITMAPINFOHEADER*);
    DWORD (*GetDIBNumColors)(BITMAPINFOHEADER*);
    BOOL (*GetDIBInfo)(HANDLE, BITMAPINFOHEADER*);
    DWORD (*GetDIBSizeInfo)(BITMAPINFOHEADER*, int);
    BOOL (*DrawDIB)(HDC, HANDLE, int, int, int, int, int, DWORD);
    BOOL (*DrawDIBT)(HDC, HANDLE, int, int, int, int, int);
    HPALETTE (*CreateDIBPalette)(BITMAPINFOHEADER*);
    int (*IsHasPalette)(HDC);
    int (*GetNumColorsInPalette)(HPALETTE);
    HANDLE (*DIB_Dither)(HANDLE, HDC, int);
    HANDLE (*DIB_DitherWithTable)(HANDLE, HDC, HANDLE, int);
    HANDLE (*DIB_CreateMask)(HANDLE, DWORD, int);
    HANDLE (*CreateDIB)(BITMAPINFOHEADER*, HPALETTE);
    HANDLE (*CreateCompatableDIB)(HANDLE, int, int);
    HANDLE (*DeleteDIBT)(HANDLE);
    int (*SetDefault256Palette)(HWND, BOOL);
    HANDLE (*LoadDIB)(HINSTANCE, const char*);
    int (*SetTransparentColor)(HANDLE, HANDLE);
    void* (*CopyHandle32)(void*, DWORD);
};

// Filled once for the whole suite; the pointers in g are valid only while this module stays
// loaded.
HMODULE g_module;
Dib g;

// A template because each pointer has a type of its own. ASSERT_NE leaves only Find, so after a
// missing name SetUp goes on and reports the other missing names too; the fatal failure then keeps
// the test body from running.
template <class F>
void Find(F& f, const char* name) {
    f = (F)::GetProcAddress(g_module, name);
    ASSERT_NE(nullptr, (void*)f) << name;
}

class DibExports : public ::testing::Test {
protected:
    // Runs once before the first test. A failed load only leaves g_module NULL here; SetUp turns
    // that into a failure of each test.
    static void SetUpTestSuite() {
        char path[MAX_PATH];
        ::GetModuleFileNameA(NULL, path, MAX_PATH);
        // Replaces the file name after the last backslash, so Vantry.exe must lie in the test
        // program's own folder: C:\\t\\tests.exe becomes C:\\t\\Vantry.exe.
        strcpy(strrchr(path, '\\') + 1, "Vantry.exe");
        g_module = ::LoadLibraryA(path);
    }
    void SetUp() override {
        ASSERT_NE(nullptr, g_module) << "LoadLibrary(Vantry.exe) failed: " << ::GetLastError();
        Find(g.ReadDIB, "ReadDIB");
        Find(g.WriteDIB, "WriteDIB");
        Find(g.WriteDIBPath, "WriteDIBPath");
        Find(g.GetDIBPaletteSize, "GetDIBPaletteSize");
        Find(g.GetDIBNumColors, "GetDIBNumColors");
        Find(g.GetDIBInfo, "GetDIBInfo");
        Find(g.GetDIBSizeInfo, "GetDIBSizeInfo");
        Find(g.DrawDIB, "DrawDIB");
        Find(g.DrawDIBT, "DrawDIBT");
        Find(g.CreateDIBPalette, "CreateDIBPalette");
        Find(g.IsHasPalette, "IsHasPalette");
        Find(g.GetNumColorsInPalette, "GetNumColorsInPalette");
        Find(g.DIB_Dither, "DIB_Dither");
        Find(g.DIB_DitherWithTable, "DIB_DitherWithTable");
        Find(g.DIB_CreateMask, "DIB_CreateMask");
        Find(g.CreateDIB, "CreateDIB");
        Find(g.CreateCompatableDIB, "CreateCompatableDIB");
        Find(g.DeleteDIBT, "DeleteDIBT");
        Find(g.SetDefault256Palette, "SetDefault256Palette");
        Find(g.LoadDIB, "LoadDIB");
        Find(g.SetTransparentColor, "SetTransparentColor");
        Find(g.CopyHandle32, "CopyHandle32");
    }
};

// The zeroed rest matters: compression 0 is BI_RGB, and a colour count of 0 means the full table
// for the depth. A positive height means the bottom row comes first in memory.
BITMAPINFOHEADER Header(int w, int h, int bpp) {
    BITMAPINFOHEADER b = {};
    b.biSize = sizeof(b);
    b.biWidth = w;
    b.biHeight = h;
    b.biPlanes = 1;
    b.biBitCount = (WORD)bpp;
    return b;
}

// Pixel (x, y counted from the bottom) of a 24-bit DIB.
BYTE* Pixel24(BITMAPINFOHEADER* h, int x, int y) {
    // Rows are rounded up to whole 32-bit units: 7 pixels are 168 bits, (168 + 31) / 32 = 6 units,
    // 24 bytes. The pixels follow the header at once because a 24-bit DIB has no colour table
    // here.
    int stride = ((h->biWidth * 24 + 31) / 32) * 4;
    return (BYTE*)(h + 1) + y * stride + 3 * x;
}

// Blue grows by 40 per column, green by 50 per row from the bottom, and red marks the left half,
// so a pixel's colour tells where it came from. The casts wrap above 255: column 7 gives 280,
// stored as 24. The caller frees the handle with DeleteDIBT.
HANDLE Sample24(int w, int h) {
    BITMAPINFOHEADER b = Header(w, h, 24);
    HANDLE dib = g.CreateDIB(&b, NULL);
    BITMAPINFOHEADER* p = (BITMAPINFOHEADER*)::GlobalLock(dib);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* q = Pixel24(p, x, y);
            // Bytes lie in the order blue, green, red. In a 4 by 4 picture the top-left pixel (x
            // 0, y 3) is RGB(255, 150, 0) and the bottom-right one (x 3, y 0) is RGB(0, 0, 120);
            // the drawing test looks for these two.
            q[0] = (BYTE)(x * 40), q[1] = (BYTE)(y * 50), q[2] = (BYTE)(x < w / 2 ? 255 : 0);
        }
    ::GlobalUnlock(dib);
    return dib;
}

std::string Temp(const char* name) {
    char t[MAX_PATH];
    ::GetTempPathA(MAX_PATH, t);
    // GetTempPathA returns a path that ends in a backslash, so the name can follow directly.
    return std::string(t) + name;
}

TEST_F(DibExports, SizesFollowTheRowFormula) {
    BITMAPINFOHEADER h = Header(3, 2, 24);
    // The second argument selects what is measured. Three pixels are 72 bits, padded to 12 bytes a
    // row, so two rows give 24; the table gives 0; with the 40-byte header it is 64; with the
    // 14-byte file header 78.
    EXPECT_EQ(24u, g.GetDIBSizeInfo(&h, 0));
    EXPECT_EQ(0u, g.GetDIBSizeInfo(&h, 1));
    EXPECT_EQ(64u, g.GetDIBSizeInfo(&h, 2));
    EXPECT_EQ(78u, g.GetDIBSizeInfo(&h, 3));
    struct Case {
        int bpp;
        DWORD colours;
    } cases[] = {{1, 2}, {4, 16}, {8, 256}, {16, 0}, {24, 0}, {32, 0}};
    for (const Case& c : cases) {
        BITMAPINFOHEADER b = Header(5, 5, c.bpp);
        EXPECT_EQ(c.colours, g.GetDIBNumColors(&b)) << c.bpp;
        // A table entry is a four-byte RGBQUAD, so 8 bits give 256 colours and 1024 bytes. Above 8
        // bits both answers are 0.
        EXPECT_EQ(4 * c.colours, g.GetDIBPaletteSize(&b)) << c.bpp;
    }
}

// A round trip through the disk: written by path, read back through an open CFile, then compared
// in header and pixels.
TEST_F(DibExports, WrittenFileReadsBackWhole) {
    HANDLE dib = Sample24(7, 5);
    std::string path = Temp("dib_export.bmp");
    ASSERT_EQ(1, g.WriteDIBPath(path.c_str(), dib));
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    EXPECT_EQ(14u + 40u + 5u * 24u, file.GetLength());  // rows of 21 bytes padded to 24
    HANDLE back = g.ReadDIB(&file);
    ASSERT_NE(nullptr, back);
    BITMAPINFOHEADER a, b;
    ASSERT_TRUE(g.GetDIBInfo(dib, &a));
    ASSERT_TRUE(g.GetDIBInfo(back, &b));
    // The whole 40-byte header is compared, so fields such as the image size must survive the trip
    // as well as width and height.
    EXPECT_EQ(0, memcmp(&a, &b, sizeof a));
    void* pa = ::GlobalLock(dib);
    void* pb = ::GlobalLock(back);
    // 40 bytes of header and 5 rows of 24 bytes; the three padding bytes of each row are compared
    // too.
    EXPECT_EQ(0, memcmp(pa, pb, 40 + 120));
    ::GlobalUnlock(dib);
    ::GlobalUnlock(back);
    g.DeleteDIBT(back);
    g.DeleteDIBT(dib);
}

// Files whose headers lie: each one NULL, the file where it was.
TEST_F(DibExports, LyingFilesAreRefusedAndThePositionKept) {
    HANDLE dib = Sample24(4, 4);
    std::string good = Temp("dib_good.bmp");
    ASSERT_EQ(1, g.WriteDIBPath(good.c_str(), dib));
    g.DeleteDIBT(dib);
    CFile in;
    ASSERT_TRUE(in.Open(good.c_str(), CFile::modeRead));
    // The good file has 14 + 40 + 4 rows of 12 bytes, 102 in all. Each case starts from a fresh
    // copy of these bytes, so it carries one lie only.
    std::vector<BYTE> bytes((size_t)in.GetLength());
    in.Read(bytes.data(), (UINT)bytes.size());
    in.Close();
    auto put32 = [](std::vector<BYTE>& v, size_t at, DWORD x) { memcpy(v.data() + at, &x, 4); };
    // Offsets count from the start of the file: 10 is the pixel offset, 14 the header size, 18 the
    // width, 22 the height, 28 the depth and 30 the compression. The two cut cases write the
    // correct BM back, so that only their length is wrong.
    struct Case {
        const char* what;
        size_t at;
        DWORD value;
        size_t keep;  // 0: the whole file
    } cases[] = {
        {"not BM", 0, 0x4141, 0},           {"width 65536", 18, 65536, 0},     {"height 65536", 22, 65536, 0},
        {"depth 7", 28, 7, 0},              {"header size 12", 14, 12, 0},     {"compressed", 30, 1, 0},
        {"offset past end", 10, 100000, 0}, {"offset in header", 10, 20, 0},   {"cut rows", 0, 0x4D42, 70},
        {"cut header", 0, 0x4D42, 30},      {"zero width", 18, 0, 0},          {"negative width", 18, 0xFFFFFFF0, 0},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> v = bytes;
        // The low byte goes first: 0x4D42 is stored as 'B', 'M' and 0x4141 as 'A', 'A'.
        if (c.at == 0) v[0] = (BYTE)c.value, v[1] = (BYTE)(c.value >> 8);
        else if (c.at == 28) v[28] = (BYTE)c.value, v[29] = 0;  // a WORD
        else put32(v, c.at, c.value);
        // 70 bytes keep both headers and 16 of the 48 pixel bytes; 30 bytes end inside the info
        // header.
        if (c.keep) v.resize(c.keep);
        // Eight bytes in front: the reader starts where the file stands.
        std::string path = Temp("dib_bad.bmp");
        CFile out(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        out.Write("12345678", 8);
        out.Write(v.data(), (UINT)v.size());
        // Closed before the file is opened again, so the reader finds all the bytes on disk.
        out.Close();
        CFile f;
        ASSERT_TRUE(f.Open(path.c_str(), CFile::modeRead));
        f.Seek(8, CFile::begin);
        EXPECT_EQ(nullptr, g.ReadDIB(&f)) << c.what;
        // The position must be back at 8, not at 0: a caller may hold a DIB inside a larger file
        // and try something else from the same place.
        EXPECT_EQ(8u, f.GetPosition()) << c.what;
    }
    // A file whose reads fail by throwing: NULL, and the failure stays inside.
    class FailingFile : public CFile {
    public:
        UINT Read(void*, UINT) override { AfxThrowFileException(CFileException::hardIO); }
        ULONGLONG GetPosition() const override { return 0; }
        // 1000 bytes are enough for both headers, so the length by itself gives no reason to
        // refuse before the first read.
        ULONGLONG GetLength() const override { return 1000; }
        ULONGLONG Seek(LONGLONG, UINT) override { return 0; }
    } failing;
    EXPECT_EQ(nullptr, g.ReadDIB(&failing));
    // In memory: headers the block cannot hold are refused by every function.
    HGLOBAL small = ::GlobalAlloc(GHND, 60);
    // The block holds 60 bytes, 20 of them behind the header, while the header written next claims
    // 1000 rows of 3000 bytes. A function that believed it would read about three million bytes
    // past the block.
    BITMAPINFOHEADER* h = (BITMAPINFOHEADER*)::GlobalLock(small);
    *h = Header(1000, 1000, 24);
    ::GlobalUnlock(small);
    HDC mem = ::CreateCompatibleDC(NULL);
    EXPECT_FALSE(g.DrawDIB(mem, small, 0, 0, 10, 10, 3, SRCCOPY));
    EXPECT_EQ(nullptr, g.DIB_Dither(small, mem, 256));
    EXPECT_EQ(nullptr, g.DIB_CreateMask(small, 0, 0));
    EXPECT_EQ(nullptr, g.CreateCompatableDIB(small, 2, 2));
    // Zero is the failure result here, where a successful write gives 1.
    EXPECT_EQ(0, g.WriteDIBPath(Temp("dib_never.bmp").c_str(), small));
    ::DeleteDC(mem);
    ::GlobalFree(small);
}

TEST_F(DibExports, DrawsStretchedAndThroughItsMask) {
    HDC screen = ::GetDC(NULL);
    HDC mem = ::CreateCompatibleDC(screen);
    // Made compatible with the screen and not with mem: a new memory DC holds a one-pixel
    // monochrome bitmap, and a bitmap made from it would have no colours.
    HBITMAP bmp = ::CreateCompatibleBitmap(screen, 40, 40);
    ::ReleaseDC(NULL, screen);
    // The old bitmap is kept because bmp cannot be deleted while it is selected into a DC.
    HGDIOBJ old = ::SelectObject(mem, bmp);
    RECT all = {0, 0, 40, 40};
    ::FillRect(mem, &all, (HBRUSH)::GetStockObject(WHITE_BRUSH));
    HANDLE dib = Sample24(4, 4);
    // A width and height of zero stand for the picture's own size, here 4 by 4.
    ASSERT_TRUE(g.DrawDIB(mem, dib, 0, 0, 0, 0, 0, SRCCOPY));  // own size
    // Bottom row first in memory: the top-left pixel on screen is row 3.
    EXPECT_EQ(RGB(255, 150, 0), ::GetPixel(mem, 0, 0));
    EXPECT_EQ(RGB(0, 0, 120), ::GetPixel(mem, 3, 3));
    // Just outside the 4 by 4 picture, so the white background must be untouched.
    EXPECT_EQ(RGB(255, 255, 255), ::GetPixel(mem, 5, 5));
    // Each source pixel becomes a 5 by 5 block. Point (11, 11) lies in the first block, 10 to 14,
    // and (28, 28) in the last, 25 to 29, away from the block edges.
    ASSERT_TRUE(g.DrawDIB(mem, dib, 10, 10, 20, 20, COLORONCOLOR, SRCCOPY));
    EXPECT_EQ(RGB(255, 150, 0), ::GetPixel(mem, 11, 11));
    EXPECT_EQ(RGB(0, 0, 120), ::GetPixel(mem, 28, 28));
    // The mask of one colour: that colour becomes transparent.
    ::FillRect(mem, &all, (HBRUSH)::GetStockObject(WHITE_BRUSH));
    // The mask is not passed on to DrawDIBT, which gets only the image handle and must find the
    // mask through it.
    HANDLE mask = g.DIB_CreateMask(dib, RGB(255, 150, 0), 0);
    ASSERT_NE(nullptr, mask);
    // Doubled to 8 by 8, the one masked pixel covers points 0 and 1 each way, and the bottom-right
    // pixel covers 6 and 7.
    ASSERT_TRUE(g.DrawDIBT(mem, dib, 0, 0, 8, 8, COLORONCOLOR));
    EXPECT_EQ(RGB(255, 255, 255), ::GetPixel(mem, 0, 0));  // transparent: the white below
    EXPECT_EQ(RGB(0, 0, 120), ::GetPixel(mem, 7, 7));
    ::SelectObject(mem, old);
    ::DeleteObject(bmp);
    ::DeleteDC(mem);
    // DeleteDIBT frees the mask with the image.
    EXPECT_EQ(nullptr, g.DeleteDIBT(dib));
}

TEST_F(DibExports, DitherReachesTheCubeAndRefusesSmallDepths) {
    HANDLE dib = Sample24(16, 8);
    HDC dc = ::GetDC(NULL);
    // The colour count decides the depth of the result: 256 gives 8 bits, and 16 below gives 4.
    HANDLE eight = g.DIB_Dither(dib, dc, 256);
    ASSERT_NE(nullptr, eight);
    BITMAPINFOHEADER info;
    ASSERT_TRUE(g.GetDIBInfo(eight, &info));
    EXPECT_EQ(8, info.biBitCount);
    EXPECT_EQ(16, info.biWidth);
    BITMAPINFOHEADER* p = (BITMAPINFOHEADER*)::GlobalLock(eight);
    RGBQUAD* t = (RGBQUAD*)(p + 1);
    // Index 196 is red step 5 with green and blue 0. Each axis has six steps of 51, so this entry
    // has red 255 and entry 17, one step of blue, has 51.
    EXPECT_EQ(255, t[16 + 5 * 36].rgbRed);  // the cube at 16, red slowest
    EXPECT_EQ(51, t[17].rgbBlue);
    BYTE* bits = (BYTE*)(t + 256);
    EXPECT_GE(bits[0], 16);   // every pixel on the cube
    // The cube has 6 * 6 * 6 = 216 entries, from 16 to 231.
    EXPECT_LT(bits[0], 232);
    ::GlobalUnlock(eight);
    HANDLE four = g.DIB_Dither(dib, dc, 16);
    ASSERT_NE(nullptr, four);
    ASSERT_TRUE(g.GetDIBInfo(four, &info));
    EXPECT_EQ(4, info.biBitCount);
    EXPECT_EQ(nullptr, g.DIB_Dither(four, dc, 256));  // below 8 bits: not dithered
    // 300 is more than an 8-bit index can address, and 0 leaves no colour to choose.
    EXPECT_EQ(nullptr, g.DIB_Dither(dib, dc, 300));
    EXPECT_EQ(nullptr, g.DIB_Dither(dib, dc, 0));
    // With a table of its own, the target takes that table.
    HANDLE table = g.CreateCompatableDIB(eight, 1, 1);
    // The table argument is itself a DIB, and one pixel is enough for it because it serves only
    // for its colours.
    HANDLE own = g.DIB_DitherWithTable(dib, dc, table, 256);
    ASSERT_NE(nullptr, own);
    ::ReleaseDC(NULL, dc);
    for (HANDLE h : {dib, eight, four, table, own}) g.DeleteDIBT(h);
}

TEST_F(DibExports, PalettesCopiesAndTheTrueColourScreen) {
    BITMAPINFOHEADER h = Header(8, 8, 4);
    HANDLE four = g.CreateDIB(&h, NULL);
    BITMAPINFOHEADER* p = (BITMAPINFOHEADER*)::GlobalLock(four);
    RGBQUAD* t = (RGBQUAD*)(p + 1);
    EXPECT_EQ(128, t[1].rgbRed);  // the eight at 128, grey 192, the bright seven
    EXPECT_EQ(192, t[8].rgbGreen);
    EXPECT_EQ(255, t[15].rgbBlue);
    // The colours are read from behind the header, so the block must still be locked during this
    // call.
    HPALETTE pal = g.CreateDIBPalette(p);
    ::GlobalUnlock(four);
    ASSERT_NE(nullptr, pal);
    EXPECT_EQ(16, g.GetNumColorsInPalette(pal));
    BITMAPINFOHEADER hh = Header(2, 2, 24);
    // A 24-bit header describes no table, so there is nothing to build a palette from.
    EXPECT_EQ(nullptr, g.CreateDIBPalette(&hh));
    ::DeleteObject(pal);
    // A copy is a new block with the same bytes; a size beyond the block is cut to it.
    HANDLE copy = g.CopyHandle32(four, 0);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(four, copy);
    // A size of 0 asks for the whole block.
    EXPECT_EQ(::GlobalSize(four), ::GlobalSize(copy));
    HANDLE part = g.CopyHandle32(four, 1 << 30);
    ASSERT_NE(nullptr, part);
    EXPECT_EQ(::GlobalSize(four), ::GlobalSize(part));
    HWND desk = ::GetDesktopWindow();
    HDC dc = ::GetDC(desk);
    // Holds on a desktop without a hardware palette; on a 256-colour screen this and the next
    // expectation would differ.
    EXPECT_EQ(0, g.IsHasPalette(dc));
    ::ReleaseDC(desk, dc);
    EXPECT_EQ(0, g.SetDefault256Palette(desk, TRUE));
    HANDLE small = g.CreateCompatableDIB(four, 3, 2);
    BITMAPINFOHEADER info;
    ASSERT_TRUE(g.GetDIBInfo(small, &info));
    EXPECT_EQ(3, info.biWidth);
    // Three 4-bit pixels are 12 bits, padded to 4 bytes a row. Divided by the two rows, the image
    // size gives that row length.
    EXPECT_EQ(4u, info.biSizeImage / 2);
    // Transparent colour: black in the image and white in the mask -> index 255.
    BITMAPINFOHEADER h8 = Header(2, 1, 8);
    HANDLE img = g.CreateDIB(&h8, NULL), mask = g.CreateDIB(&h8, NULL);
    BITMAPINFOHEADER* pi = (BITMAPINFOHEADER*)::GlobalLock(img);
    BITMAPINFOHEADER* pm = (BITMAPINFOHEADER*)::GlobalLock(mask);
    // The pixels of an 8-bit DIB start after its 256 table entries, 1024 bytes behind the header.
    BYTE* bi = (BYTE*)((RGBQUAD*)(pi + 1) + 256);
    BYTE* bm = (BYTE*)((RGBQUAD*)(pm + 1) + 256);
    bi[0] = 16, bi[1] = 16;     // cube entry 16 is black
    bm[0] = 15, bm[1] = 16;     // standard 15 is white
    ::GlobalUnlock(img);
    ::GlobalUnlock(mask);
    // Both pixels are black in the image, but only the first is white in the mask, so index 16
    // becomes 255 there and stays 16 in the second.
    EXPECT_EQ(1, g.SetTransparentColor(img, mask));
    // Locked again because a pointer from an earlier lock must not be used after GlobalUnlock.
    pi = (BITMAPINFOHEADER*)::GlobalLock(img);
    bi = (BYTE*)((RGBQUAD*)(pi + 1) + 256);
    EXPECT_EQ(255, bi[0]);
    EXPECT_EQ(16, bi[1]);
    ::GlobalUnlock(img);
    // The image is 4-bit here, with no index 255 to mark a pixel with.
    EXPECT_EQ(0, g.SetTransparentColor(four, mask));
    EXPECT_EQ(nullptr, g.LoadDIB(::GetModuleHandleA(NULL), "NO_SUCH_BITMAP"));
    for (HANDLE x : {four, copy, part, small, img, mask}) g.DeleteDIBT(x);
}

}  // namespace
