// Pictures the image tests write and compare: a synthetic picture, files
// of bytes, and a folder per test program.
#pragma once

#include <string>
#include <vector>

#include "vic_image.h"

// A 24-bit picture: four coloured quadrants and a gradient band.
void PaintSample(CVicImage& image, int width, int height);
COLORREF ImagePixel(const CVicImage& image, int x, int y);  // y from the top
std::string TestFolder(const char* leaf);
std::vector<unsigned char> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
// The largest difference of one channel over the whole picture.
int MaxDifference(const CVicImage& a, const CVicImage& b);
// The mean difference per channel (1000 for pictures of different sizes).
double MeanDifference(const CVicImage& a, const CVicImage& b);
