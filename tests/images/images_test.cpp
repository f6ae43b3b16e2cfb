// The image object over VIC32 in process: every format it saves read back,
// the choice of format by extension, fitting, the bad files in a table, and
// the picture static on the screen read back by pixels.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <map>

#include "image_util.h"
#include "picture_static.h"
#include "tessel.h"
#include "window_pixel.h"

namespace {

// The box goes in through the four pointers and the fitted rectangle comes out through them. 400
// by 200 in a box of 100 is scaled by a quarter to 100 by 50 and moved down (100 - 50) / 2 = 25. A
// picture of 50 by 20 already fits, so it is centred at 25, 40 and not enlarged.
TEST(VicImage, FitRectShrinksKeepingTheAspectAndCentres) {
    struct Case {
        int iw, ih, bw, bh, x, y, w, h;
    } cases[] = {
        {400, 200, 100, 100, 0, 25, 100, 50},
        {50, 20, 100, 100, 25, 40, 50, 20},
        {200, 400, 100, 100, 25, 0, 50, 100},
        {100, 100, 100, 100, 0, 0, 100, 100},
    };
    for (const Case& c : cases) {
        CVicImage image;
        ASSERT_TRUE(image.Alloc(c.iw, c.ih, 24));
        int x = 0, y = 0, w = c.bw, h = c.bh;
        ASSERT_TRUE(image.FitRect(&x, &y, &w, &h));
        EXPECT_EQ(c.x, x) << c.iw << "x" << c.ih;
        EXPECT_EQ(c.y, y) << c.iw << "x" << c.ih;
        EXPECT_EQ(c.w, w) << c.iw << "x" << c.ih;
        EXPECT_EQ(c.h, h) << c.iw << "x" << c.ih;
    }
    // An empty box (a hidden control) fits nothing and divides by nothing.
    CVicImage image;
    ASSERT_TRUE(image.Alloc(40, 30, 24));
    int x = 0, y = 0, w = 0, h = 10;
    EXPECT_FALSE(image.FitRect(&x, &y, &w, &h));
    CVicImage none;
    w = h = 10;
    // Without an image there are no proportions to keep, so the call fails even though the box is
    // good.
    EXPECT_FALSE(none.FitSize(&w, &h));
}

// Every saver, and the loader that must recognise what it wrote.
TEST(VicImage, EverySavedFormatLoadsBackAsItsFormat) {
    std::string dir = TestFolder("vic_formats");
    CVicImage source;
    PaintSample(source, 61, 45);
    // A tolerance of 0 demands exact pixels. -1 turns the largest difference off and uses the
    // mean, because a lossy format can be far out at a hard colour edge and still be close on
    // average.
    struct Case {
        const char* name;
        int format;
        int tolerance;  // per channel
    } cases[] = {
        {"a.bmp", 0, 0}, {"a.png", 3, 0}, {"a.tif", 4, 0}, {"a.pcx", 5, 0},
        // GIF goes through an 8-bit table (one step of its colour cube),
        // JPEG is lossy (held to a mean difference below).
        {"a.gif", 1, 51}, {"a.jpg", 2, -1},
    };
    for (const Case& c : cases) {
        std::string path = dir + c.name;
        ::DeleteFileA(path.c_str());
        // The old file was deleted first, so a file left by an earlier run cannot stand in for one
        // this call did not write.
        ASSERT_TRUE(source.SaveFile(path.c_str())) << c.name;
        CVicImage back;
        ASSERT_TRUE(back.LoadFile(path.c_str())) << c.name;
        EXPECT_EQ(c.format, back.FormatIndex()) << c.name;
        if (c.tolerance >= 0) EXPECT_LE(MaxDifference(source, back), c.tolerance) << c.name;
        else EXPECT_LE(MeanDifference(source, back), 10.0) << c.name;
        // A copy is the same picture.
        CVicImage copy;
        // Compared with the loaded picture and not with source, so the loss of GIF or JPEG does
        // not count against the copy.
        ASSERT_TRUE(copy.CopyFrom(back)) << c.name;
        EXPECT_EQ(0, MaxDifference(copy, back)) << c.name;
    }
    // A colour picture of few colours keeps them exactly through GIF.
    CVicImage few;
    ASSERT_TRUE(few.Alloc(30, 20, 24));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            // Rows are filled in memory order, so y runs from the bottom. That does not matter
            // here, as the picture is compared only with its own reloaded form.
            BYTE* p = few.Descriptor().ibuff + y * few.Descriptor().stride + 3 * x;
            // Two blues by two greens with a fixed red make four colours, none of them made only
            // of cube steps of 51; a fixed cube would show a difference.
            p[0] = (BYTE)(x < 15 ? 17 : 201), p[1] = (BYTE)(y < 10 ? 99 : 3), p[2] = 140;
        }
    ASSERT_TRUE(few.SaveFile((dir + "few.gif").c_str()));
    CVicImage fewBack;
    ASSERT_TRUE(fewBack.LoadFile((dir + "few.gif").c_str()));
    EXPECT_EQ(0, MaxDifference(few, fewBack));
    // An 8-bit picture keeps its table through the formats that have one.
    CVicImage indexed;
    ASSERT_TRUE(indexed.Alloc(20, 10, 8));
    RGBQUAD* table = (RGBQUAD*)(indexed.Descriptor().bmh + 1);
    // RGBQUAD starts with blue: {200, 10, 50} is RGB(50, 10, 200), which is why the expected
    // colours below look reversed.
    table[3] = RGBQUAD{200, 10, 50, 0};
    table[7] = RGBQUAD{5, 250, 90, 0};
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            indexed.Descriptor().ibuff[y * indexed.Descriptor().stride + x] = (BYTE)(x < 10 ? 3 : 7);
    for (const char* name : {"p.bmp", "p.png", "p.pcx", "p.gif", "p.tif"}) {
        std::string path = dir + name;
        ASSERT_TRUE(indexed.SaveFile(path.c_str())) << name;
        CVicImage back;
        ASSERT_TRUE(back.LoadFile(path.c_str())) << name;
        // Compared by colour and not by index, so a format may renumber the table as long as the
        // picture looks the same. x = 2 lies in the half of entry 3, x = 15 in that of entry 7.
        EXPECT_EQ(RGB(50, 10, 200), ImagePixel(back, 2, 2)) << name;
        EXPECT_EQ(RGB(90, 250, 5), ImagePixel(back, 15, 8)) << name;
    }
}

// The file's first bytes show which saver ran, whatever the name says. Upper and lower case count
// the same, and a name without an extension falls back to BMP. So does .tga, which SaveFile does
// not choose; TGA has its own call, vic_save_tga.
TEST(VicImage, TheExtensionAfterTheLastDotChoosesTheFormat) {
    std::string dir = TestFolder("vic_names");
    CVicImage source;
    PaintSample(source, 16, 12);
    // The length is given apart because these are raw bytes for memcmp. GIF8 is the part that both
    // GIF versions share, and II* marks a little-endian TIFF.
    struct Case {
        const char* name;
        const char* magic;
        size_t length;
    } cases[] = {
        {"photo.v2.jpg", "\xFF\xD8\xFF", 3}, {"photo.JPEG", "\xFF\xD8\xFF", 3}, {"noextension", "BM", 2},
        {"x.bmp", "BM", 2},                  {"x.tga", "BM", 2},               {"x.Gif", "GIF8", 4},
        {"x.png", "\x89PNG", 4},             {"x.tiff", "II*", 3},             {"x.PCX", "\x0A\x05", 2},
    };
    for (const Case& c : cases) {
        std::string path = dir + c.name;
        ::DeleteFileA(path.c_str());
        ASSERT_TRUE(source.SaveFile(path.c_str())) << c.name;
        std::vector<unsigned char> bytes = ReadBytes(path);
        // A fatal check, since memcmp would read past the end of a shorter file.
        ASSERT_GE(bytes.size(), c.length) << c.name;
        EXPECT_EQ(0, memcmp(bytes.data(), c.magic, c.length)) << c.name;
    }
    // A JPEG quality is 1 to 100. (Wine's encoder takes the quality option
    // and ignores it: files at 75 and 100 come out alike here.)
    CVicImage photo;
    PaintSample(photo, 120, 90);
    // 0 and 101 are the first values outside the range on each side.
    EXPECT_EQ(VIC_BAD_ARGUMENT, vic_save_jpeg((dir + "q0.jpg").c_str(), &photo.Descriptor(), 0));
    EXPECT_EQ(VIC_BAD_ARGUMENT, vic_save_jpeg((dir + "q101.jpg").c_str(), &photo.Descriptor(), 101));
    CVicImage none;
    EXPECT_FALSE(none.SaveFile((dir + "none.bmp").c_str()));
    // An empty name is refused although the picture itself is good.
    EXPECT_FALSE(source.SaveFile(""));
}

TEST(VicImage, ResizeResamplesAndResourcesLoadFromTessel) {
    CVicImage image;
    PaintSample(image, 80, 60);
    // Halved each way, so the bands now end at rows 10 and 20 and the middle column is 20.
    ASSERT_TRUE(image.Resize(40, 30));
    int w, h, bpp;
    ASSERT_TRUE(image.GetInfo(&w, &h, &bpp));
    EXPECT_EQ(40, w);
    EXPECT_EQ(30, h);
    EXPECT_EQ(24, bpp);
    // The top-left quadrant stays red, the bottom right blue-ish.
    EXPECT_EQ(RGB(220, 30, 40), ImagePixel(image, 2, 2));
    // Point (38, 28) lies in the bottom band, right of the middle: the darker blue, 120.
    EXPECT_EQ(RGB(10, 60, 120), ImagePixel(image, 38, 28));
    // Reduced onto a table of its own: every pixel takes the nearest entry.
    VicImage eight;
    // A plain VicImage has no constructor to rely on here, so it is cleared before use and must be
    // given to vic_free by hand.
    vic_clear(&eight);
    ASSERT_EQ(VIC_OK, vic_alloc(&eight, 40, 30, 8));
    RGBQUAD* table = (RGBQUAD*)(eight.bmh + 1);
    // White everywhere else leaves entries 1 and 2 as the nearest match for the red and the bright
    // blue. The entries are written blue first, so entry 1 is RGB(220, 30, 40).
    for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{255, 255, 255, 0};
    table[1] = RGBQUAD{40, 30, 220, 0};
    table[2] = RGBQUAD{230, 60, 10, 0};
    // The target is prepared before the call: same size as the source, with its table already
    // filled.
    ASSERT_EQ(VIC_OK, vic_reduce(&image.Descriptor(), &eight, 3));
    // Row 29 of 30 is the top row, because the bottom row is stored first.
    EXPECT_EQ(1, eight.ibuff[29 * eight.stride + 2]);  // top left: red
    EXPECT_EQ(2, eight.ibuff[0 * eight.stride + 2]);   // bottom left: blue
    VicImage rgb;  // a target without a table
    vic_clear(&rgb);
    ASSERT_EQ(VIC_OK, vic_alloc(&rgb, 40, 30, 24));
    EXPECT_EQ(VIC_BAD_ARGUMENT, vic_reduce(&eight, &rgb, 3));
    vic_free(&rgb);
    vic_free(&eight);
    CVicImage loaded;
    std::string path = TestFolder("vic_names") + "resize.bmp";
    ASSERT_TRUE(image.SaveFile(path.c_str()));
    ASSERT_TRUE(loaded.LoadFile(path.c_str()));
    EXPECT_EQ(CString("BMP"), loaded.FormatName());

    // Finds the module only if it is already loaded in this process. The call takes no reference,
    // so there is nothing to free.
    HMODULE tessel = ::GetModuleHandleA("Tessel");
    ASSERT_NE(nullptr, tessel);
    // The format comes from the resource's content: 3016 has the size of 3012 but is a JPEG, index
    // 2, where the others are bitmaps, index 0.
    struct Case {
        UINT id;
        int w, h, format;
    } cases[] = {{3007, 141, 323, 0}, {3008, 271, 90, 0}, {3012, 419, 117, 0}, {3016, 419, 117, 2}};
    for (const Case& c : cases) {
        CVicImage r;
        ASSERT_TRUE(r.LoadResource(c.id, tessel, "IMAGES")) << c.id;
        ASSERT_TRUE(r.GetInfo(&w, &h, &bpp));
        EXPECT_EQ(c.w, w) << c.id;
        EXPECT_EQ(c.h, h) << c.id;
        EXPECT_EQ(c.format, r.FormatIndex()) << c.id;
    }
    CVicImage missing;
    EXPECT_FALSE(missing.LoadResource(9999, tessel, "IMAGES"));
    // 7 is the index of an object that holds no image.
    EXPECT_EQ(7, missing.FormatIndex());
}

// The buffer is a bitmap without a file header: 40 bytes of header, two table entries of 4 and two
// rows of 4, 56 in all. Changing h afterwards changes the same buffer, so each later check lies
// about the same bytes.
TEST(VicImage, APackedBitmapLoadsAndALyingOneIsRefused) {
    std::vector<unsigned char> dib(40 + 4 * 2 + 4 * 2, 0);
    BITMAPINFOHEADER* h = (BITMAPINFOHEADER*)dib.data();
    h->biSize = 40;
    h->biWidth = 3;
    h->biHeight = 2;
    h->biPlanes = 1;
    h->biBitCount = 1;
    RGBQUAD* t = (RGBQUAD*)(h + 1);
    t[1] = RGBQUAD{0, 0, 255, 0};
    // 40 + 8 is where the pixels begin. 0xA0 is 1010 0000 in bits, and the first three are the
    // pixels.
    dib[48] = 0xA0;  // bottom row: 1 0 1
    VicImage img;
    vic_clear(&img);
    ASSERT_EQ(VIC_OK, vic_load_dib(dib.data(), (unsigned)dib.size(), &img));
    EXPECT_EQ(3, img.bmh->biWidth);
    vic_free(&img);
    // The same header claiming more rows than the bytes hold, or a huge size.
    h->biHeight = 50;
    // 50 rows of 4 bytes need 200 bytes, and only 8 follow the table.
    EXPECT_EQ(VIC_DAMAGED, vic_load_dib(dib.data(), (unsigned)dib.size(), &img));
    h->biHeight = 65536;
    h->biWidth = 65536;
    // 65536 * 65536 is 2 to the power of 32, which wraps to zero in 32 bits and would look like a
    // tiny picture. The code differs from the one above, so the size limit must be tested before
    // the missing rows are.
    EXPECT_EQ(VIC_TOO_LARGE, vic_load_dib(dib.data(), (unsigned)dib.size(), &img));
    // A refused load must leave no block behind, so no vic_free follows.
    EXPECT_EQ(nullptr, img.bmh);
    // 20 bytes do not even hold the header, so its fields must not be read.
    EXPECT_NE(VIC_OK, vic_load_dib(dib.data(), 20, &img));
}

// Stores the low byte first, as BMP fields need: 65536 becomes 00 00 01 00. The vector must
// already reach at + 4.
void Put32(std::vector<unsigned char>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = (unsigned char)(x >> (8 * i));
}

// Good files are made first and then damaged in copies, so each case is wrong in a known way.
// Whatever the damage, the object must end up as if nothing had been loaded.
TEST(VicImage, BadFilesLeaveNoImage) {
    std::string dir = TestFolder("vic_bad");
    CVicImage source;
    PaintSample(source, 40, 30);
    std::map<std::string, std::vector<unsigned char>> good;
    for (const char* ext : {"bmp", "png", "jpg", "gif", "tif", "pcx"}) {
        std::string path = dir + "good." + ext;
        ASSERT_TRUE(source.SaveFile(path.c_str())) << ext;
        good[ext] = ReadBytes(path);
        ASSERT_FALSE(good[ext].empty()) << ext;
    }
    // Takes the vector by value, so the entry in good stays whole. n must not exceed the size, or
    // resize would add zeros and not cut.
    auto cut = [](std::vector<unsigned char> v, size_t n) {
        v.resize(n);
        return v;
    };
    auto bmpHuge = good["bmp"];
    // Offsets 18 and 22 are the width and height of a BMP.
    Put32(bmpHuge, 18, 65536);
    Put32(bmpHuge, 22, 65536);
    auto bmpOffset = good["bmp"];
    // Far past the end, and so near the top of a signed 32-bit number that adding a row size to it
    // would overflow.
    Put32(bmpOffset, 10, 0x7FFFFFF0);
    auto bmpDepth = good["bmp"];
    bmpDepth[28] = 7;
    auto pngHuge = good["png"];
    // PNG stores numbers high byte first, so 00 01 00 00 is 65536, for the width at 16 and the
    // height at 20.
    for (int i : {16, 20}) pngHuge[i] = 0, pngHuge[i + 1] = 1, pngHuge[i + 2] = 0, pngHuge[i + 3] = 0;
    auto pcxHuge = good["pcx"];
    // The four bytes are the right and bottom edges, 65535 each. PCX gives edges, not sizes, so
    // the size comes out one larger when the picture starts at 0.
    pcxHuge[8] = pcxHuge[9] = pcxHuge[10] = pcxHuge[11] = 0xFF;
    auto pcxLine = good["pcx"];
    pcxLine[66] = 1, pcxLine[67] = 0;  // fewer bytes per line than the width needs
    std::vector<unsigned char> tgaHuge(18 + 64, 0);
    // Type 2 is plain true colour. The header asks for 65535 by 65535 pixels of 3 bytes, and 64
    // bytes follow.
    tgaHuge[2] = 2, tgaHuge[12] = tgaHuge[13] = tgaHuge[14] = tgaHuge[15] = 0xFF, tgaHuge[16] = 24;
    std::vector<unsigned char> tgaShort(18 + 10, 0);
    tgaShort[2] = 10, tgaShort[12] = 20, tgaShort[14] = 20, tgaShort[16] = 24;
    // The high bit marks a run and the rest is its length less one: 0x85 is six equal pixels. Ten
    // bytes of data cannot fill the 400 pixels of a 20 by 20 picture.
    tgaShort[18] = 0x85;  // a run, then the data ends
    auto garbage = good["jpg"];
    // The first 20 bytes stay, so the file still starts like a JPEG and the failure comes from the
    // data behind. The pattern is fixed, so every run tests the same bytes.
    for (size_t i = 20; i < garbage.size(); ++i) garbage[i] = (unsigned char)(i * 7);
    std::string text = "This is a text file, not a picture.\r\n";
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"zero.bmp", {}},
        {"text.txt", std::vector<unsigned char>(text.begin(), text.end())},
        {"cut.bmp", cut(good["bmp"], good["bmp"].size() / 2)},
        {"cut.png", cut(good["png"], good["png"].size() / 2)},
        {"cut.jpg", cut(good["jpg"], 200)},
        {"cut.gif", cut(good["gif"], good["gif"].size() / 2)},
        {"cut.tif", cut(good["tif"], 60)},
        {"cut.pcx", cut(good["pcx"], 300)},
        {"header.bmp", cut(good["bmp"], 20)},
        {"huge.bmp", bmpHuge},
        {"offset.bmp", bmpOffset},
        {"depth.bmp", bmpDepth},
        {"huge.png", pngHuge},
        {"huge.pcx", pcxHuge},
        {"line.pcx", pcxLine},
        {"huge.tga", tgaHuge},
        {"short.tga", tgaShort},
        {"garbage.jpg", garbage},
    };
    for (const Case& c : cases) {
        std::string path = dir + c.name;
        WriteBytes(path, c.bytes);
        CVicImage image;
        EXPECT_FALSE(image.LoadFile(path.c_str())) << c.name;
        EXPECT_FALSE(image.HasImage()) << c.name;
        EXPECT_EQ(7, image.FormatIndex()) << c.name;
        EXPECT_EQ(GetStrByID(10103), image.FormatName()) << c.name;
        // The comparison above would also hold if the string were missing and both sides were
        // empty.
        EXPECT_FALSE(image.FormatName().IsEmpty()) << c.name;
    }
    CVicImage missing;
    EXPECT_FALSE(missing.LoadFile((dir + "no such file.png").c_str()));
    EXPECT_FALSE(missing.LoadFile(NULL));
}

// ---------------------------------------------------------------- picture static

class PictureWindow {
public:
    // The window is topmost because the tests read pixels from the screen, where another window
    // could cover it. Both children are 100 by 100 statics under the same parent, one subclassed
    // and one left plain for comparison.
    PictureWindow() {
        m_hWnd = ::CreateWindowExA(WS_EX_TOPMOST, "Static", "", WS_POPUP | WS_VISIBLE, 50, 50, 300, 200, NULL, NULL,
                                   NULL, NULL);
        HWND child = ::CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, m_hWnd, (HMENU)1263,
                                       NULL, NULL);
        // From here on the child's messages go through m_Picture, which must outlive the window.
        m_Picture.SubclassWindow(child);
        m_hPlain = ::CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE, 150, 10, 100, 100, m_hWnd, NULL, NULL, NULL);
    }
    ~PictureWindow() {
        // The child goes first, through its own object, so that m_Picture is detached before the
        // parent is destroyed and before the member itself ends.
        m_Picture.DestroyWindow();
        ::DestroyWindow(m_hWnd);
    }
    // The tests run no message loop, so the repaint is forced and finished inside this call.
    // GdiFlush then sends out batched drawing, without which a pixel read could still see the old
    // picture.
    void Paint() {
        ::RedrawWindow(m_hWnd, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ::GdiFlush();
    }
    HWND m_hWnd;
    HWND m_hPlain;
    CPictureStatic m_Picture;
};

TEST(PictureStatic, ShowsItsImageSizedAndStretchedOnTheScreen) {
    std::string path = TestFolder("vic_static") + "sample.png";
    CVicImage source;
    PaintSample(source, 60, 30);
    // PNG loses nothing, so the screen can be held to exact colours.
    ASSERT_TRUE(source.SaveFile(path.c_str()));
    PictureWindow w;
    ASSERT_TRUE(w.m_Picture.LoadFile(path.c_str()));
    w.m_Picture.SizeToImage(20, 5);
    CRect r;
    w.m_Picture.GetWindowRect(&r);
    ::MapWindowPoints(NULL, w.m_hWnd, (POINT*)&r, 2);
    // The 60 by 30 picture placed at 20, 5 ends at 80, 35. The corners were mapped from screen to
    // parent coordinates first, as GetWindowRect gives screen positions.
    EXPECT_EQ(CRect(20, 5, 80, 35), r);
    w.Paint();
    // Top band: red left, green right; bottom band: blue.
    EXPECT_EQ(RGB(220, 30, 40), WindowPixel(w.m_Picture.m_hWnd, 5, 3));
    EXPECT_EQ(RGB(20, 200, 40), WindowPixel(w.m_Picture.m_hWnd, 55, 3));
    EXPECT_EQ(RGB(10, 60, 230), WindowPixel(w.m_Picture.m_hWnd, 5, 27));
    // Stretched to a control twice as large, the bands scale with it.
    w.m_Picture.SetWindowPos(NULL, 0, 0, 120, 60, SWP_NOMOVE | SWP_NOZORDER);
    w.Paint();
    // At twice the size, point (110, 5) shows source pixel (55, 2), in the green part, and (110,
    // 55) shows (55, 27), in the darker blue.
    EXPECT_EQ(RGB(20, 200, 40), WindowPixel(w.m_Picture.m_hWnd, 110, 5));
    EXPECT_EQ(RGB(10, 60, 120), WindowPixel(w.m_Picture.m_hWnd, 110, 55));
}

TEST(PictureStatic, AFailedLoadKeepsThePlainStatic) {
    std::string path = TestFolder("vic_static") + "text.png";
    // The name ends in .png but the content is no picture, so the load fails on the bytes and not
    // on a missing file.
    WriteBytes(path, std::vector<unsigned char>(100, 'x'));
    PictureWindow w;
    EXPECT_FALSE(w.m_Picture.LoadFile(path.c_str()));
    // The image object exists even after the failed load, only empty, so the control has to ask
    // HasImage and not just test the pointer.
    ASSERT_NE(nullptr, w.m_Picture.m_pImage);
    EXPECT_FALSE(w.m_Picture.m_pImage->HasImage());
    CRect before;
    w.m_Picture.GetWindowRect(&before);
    w.m_Picture.SizeToImage(0, 0);  // no image: nothing moves
    CRect after;
    w.m_Picture.GetWindowRect(&after);
    EXPECT_EQ(before, after);
    w.Paint();
    // As a plain static beside it paints.
    EXPECT_EQ(WindowPixel(w.m_hPlain, 50, 50), WindowPixel(w.m_Picture.m_hWnd, 50, 50));
}

// The cube has six steps of 51 per channel, blue fastest, in entries 10 to 225: white is 10 + 180
// + 30 + 5 = 225. The two greys checked lie on 13 * (index - 226): entry 227 is 13 and entry 245
// is 19 * 13 = 247.
TEST(ImagePalette, HoldsTheCubeAndTheGreyRamp) {
    HPALETTE p = CreateImagePalette();
    ASSERT_NE(nullptr, p);
    PALETTEENTRY e[256];
    // The call returns how many entries it copied, so this also proves that the whole array is
    // filled before it is read.
    ASSERT_EQ(256u, ::GetPaletteEntries(p, 0, 256, e));
    // Entry 10 + r*36 + g*6 + b of the cube.
    struct Case {
        int index, r, g, b;
    } cases[] = {{10, 0, 0, 0}, {11, 0, 0, 51}, {16, 0, 51, 0}, {46, 51, 0, 0}, {225, 255, 255, 255}, {227, 13, 13, 13}, {245, 247, 247, 247}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.r, e[c.index].peRed) << c.index;
        EXPECT_EQ(c.g, e[c.index].peGreen) << c.index;
        EXPECT_EQ(c.b, e[c.index].peBlue) << c.index;
    }
    ::DeleteObject(p);
}

}  // namespace
