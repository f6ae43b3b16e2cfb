// The half of the PIL check that runs under Wine (pil_check.py drives it):
// each picture PIL wrote into IMAGES_WORK\in is loaded, its pixels dumped as
// raw RGB into dec\, and it is saved in every format into out\.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include "image_util.h"

namespace {

TEST(Exchange, LoadsDumpsAndSavesEveryListedPicture) {
    const char* work = getenv("IMAGES_WORK");
    ASSERT_NE(nullptr, work);
    std::string root = std::string(work) + "\\";
    FILE* list = fopen((root + "in\\list.txt").c_str(), "r");
    ASSERT_NE(nullptr, list);
    FILE* results = fopen((root + "results.txt").c_str(), "w");
    ASSERT_NE(nullptr, results);
    char name[200];
    int count = 0;
    while (fscanf(list, "%199s", name) == 1) {
        ++count;
        CVicImage image;
        BOOL ok = image.LoadFile((root + "in\\" + name).c_str());
        EXPECT_TRUE(ok) << name;
        int w = 0, h = 0, bpp = 0;
        image.GetInfo(&w, &h, &bpp);
        fprintf(results, "%s %d %d %d %d\n", name, image.FormatIndex(), w, h, bpp);
        if (!ok) continue;
        std::vector<unsigned char> rgb;
        rgb.reserve((size_t)w * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                COLORREF c = ImagePixel(image, x, y);
                rgb.push_back(GetRValue(c));
                rgb.push_back(GetGValue(c));
                rgb.push_back(GetBValue(c));
            }
        WriteBytes(root + "dec\\" + name + ".rgb", rgb);
        for (const char* ext : {"bmp", "png", "tif", "pcx", "gif", "jpg"})
            EXPECT_TRUE(image.SaveFile((root + "out\\" + name + "." + ext).c_str())) << name << " " << ext;
        EXPECT_EQ(VIC_OK, vic_save_tga((root + "out\\" + name + ".tga").c_str(), &image.Descriptor())) << name;
    }
    fclose(results);
    fclose(list);
    EXPECT_GT(count, 10);
}

}  // namespace
