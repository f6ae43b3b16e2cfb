// CPictureStatic: a skinned static that shows one CVicImage stretched over
// its client area, or paints as a plain skinned static without one.
#pragma once

#include "skin_controls.h"
#include "vic_image.h"

class CPictureStatic : public SkinStatic {
public:
    CPictureStatic() = default;
    ~CPictureStatic() override;

    // A new image each time, kept even when the load failed.
    BOOL LoadFile(const char* path);
    BOOL LoadResource(UINT id, HMODULE module, LPCSTR type);
    // With an image: at (x, y) in the parent, the image's size.
    void SizeToImage(int x, int y);

    CVicImage* m_pImage = NULL;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    CVicImage* Renew();
};
