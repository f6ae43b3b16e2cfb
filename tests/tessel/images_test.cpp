// The wizard pictures: whole BMP files of the given sizes, and the JPEG.
#include <gtest/gtest.h>
#include <tessel.h>

namespace {

struct ImageCase {
    int id;
    LONG width, height;
};

const BYTE* Resource(int id, DWORD& size) {
    HMODULE h = GetModuleHandleA("Tessel");
    HRSRC r = FindResourceA(h, MAKEINTRESOURCEA(id), "IMAGES");
    if (r == NULL) return NULL;
    size = SizeofResource(h, r);
    return static_cast<const BYTE*>(LockResource(LoadResource(h, r)));
}

TEST(Images, BitmapsHaveTheirSizes) {
    const ImageCase cases[] = {{3007, 141, 323}, {3008, 271, 90}, {3009, 128, 294}, {3010, 140, 325},
                               {3011, 139, 328}, {3012, 419, 117}, {3014, 139, 327}};
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.id);
        DWORD size = 0;
        const BYTE* p = Resource(c.id, size);
        ASSERT_NE(p, nullptr);
        ASSERT_GT(size, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER));
        BITMAPFILEHEADER fh;
        memcpy(&fh, p, sizeof(fh));
        EXPECT_EQ(fh.bfType, 0x4D42);
        BITMAPINFOHEADER bi;
        memcpy(&bi, p + sizeof(fh), sizeof(bi));
        EXPECT_EQ(bi.biWidth, c.width);
        EXPECT_EQ(bi.biHeight, c.height);
        EXPECT_EQ(bi.biBitCount, 24);
        DWORD row = (c.width * 3 + 3) & ~3u;
        EXPECT_GE(size, fh.bfOffBits + row * c.height);
    }
}

TEST(Images, JpegIsThere) {
    DWORD size = 0;
    const BYTE* p = Resource(3016, size);
    ASSERT_NE(p, nullptr);
    ASSERT_GT(size, 4u);
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[1], 0xD8);
    EXPECT_EQ(Resource(3013, size), nullptr);
}

}  // namespace
