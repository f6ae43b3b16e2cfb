// GIF, JPEG, PNG and TIFF through the system's imaging component.
#include <windows.h>
#include <wincodec.h>

#include <cstring>

#include "vic_internal.h"

namespace vic {

namespace {

// COM for the length of one call; a thread in another apartment keeps its own.
class ComScope {
public:
    // A success, including the one for a thread already initialised this way, must be balanced by
    // CoUninitialize. If the thread runs in another apartment model the call fails, the destructor
    // leaves COM alone and the work goes on in the thread's own apartment.
    ComScope() : m_hr(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }

private:
    HRESULT m_hr;
};

// Holds one reference and releases it at the end of the scope. The & operator hands out the raw
// pointer for a COM out parameter without releasing what is there, so use it only on an empty
// holder.
template <class T>
class Com {
public:
    ~Com() {
        if (p) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    T* p = NULL;
};

// Callers dereference the result, so the format must be 1 to 4. OpenFrame ensures that through
// HasSignature, which is false for other numbers.
const GUID* Container(int format) {
    switch (format) {
    case 1: return &GUID_ContainerFormatGif;
    case 2: return &GUID_ContainerFormatJpeg;
    case 3: return &GUID_ContainerFormatPng;
    case 4: return &GUID_ContainerFormatTiff;
    }
    return NULL;
}

bool Factory(Com<IWICImagingFactory>& f) {
    return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      (void**)&f));
}

// Writes bits only when the format is indexed. OpenFrame relies on this and sets 0 beforehand, so
// that 0 means no colour table.
bool IsIndexed(const WICPixelFormatGUID& f, int* bits) {
    if (IsEqualGUID(f, GUID_WICPixelFormat1bppIndexed)) return *bits = 1, true;
    if (IsEqualGUID(f, GUID_WICPixelFormat2bppIndexed)) return *bits = 2, true;
    if (IsEqualGUID(f, GUID_WICPixelFormat4bppIndexed)) return *bits = 4, true;
    if (IsEqualGUID(f, GUID_WICPixelFormat8bppIndexed)) return *bits = 8, true;
    return false;
}

// Opens the first frame; its size and whether it sits on a colour table.
int OpenFrame(int format, const uint8_t* data, size_t size, Com<IWICImagingFactory>& f,
              Com<IWICBitmapDecoder>& dec, Com<IWICBitmapFrameDecode>& frame, Info* info, int* indexBits) {
    // The signature is compared before any codec is created, so a PNG handed to the JPEG entry is
    // reported as a bad format, not as a damaged JPEG.
    if (!HasSignature(format, data, size)) return VIC_BAD_FORMAT;
    if (size > 0x7FFFFFFF) return VIC_TOO_LARGE;
    if (!Factory(f)) return VIC_CODEC;
    Com<IWICStream> stream;
    // The stream reads straight from the caller's memory and copies nothing, so data has to stay
    // valid until the decoder and frame are released, not just until this function returns.
    if (FAILED(f->CreateStream(&stream)) || FAILED(stream->InitializeFromMemory((BYTE*)data, (DWORD)size)))
        return VIC_CODEC;
    if (FAILED(f->CreateDecoder(*Container(format), NULL, &dec))) return VIC_CODEC;
    if (FAILED(dec->Initialize(stream.p, WICDecodeMetadataCacheOnDemand))) return VIC_DAMAGED;
    if (FAILED(dec->GetFrame(0, &frame))) return VIC_DAMAGED;
    UINT w = 0, h = 0;
    WICPixelFormatGUID pf;
    if (FAILED(frame->GetSize(&w, &h)) || FAILED(frame->GetPixelFormat(&pf))) return VIC_DAMAGED;
    // The size is judged before the callers allocate anything from it, because the file's header
    // alone can claim huge dimensions.
    if (!SizeAllowed(w, h)) return VIC_TOO_LARGE;
    *indexBits = 0;
    bool indexed = IsIndexed(pf, indexBits);
    info->width = (int)w;
    info->height = (int)h;
    // Indexed pictures of 1, 2 and 4 bits are reported as 8 because SystemDecode unpacks them to
    // one byte per pixel. Everything else, plain grey formats included, is reported and delivered
    // as 24.
    info->bpp = indexed ? 8 : 24;
    return VIC_OK;
}

// The whole picture, top-down rows of stride bytes.
int CopyRows(IWICBitmapSource* source, const Info& info, UINT stride, std::vector<BYTE>& rows) {
    try {
        rows.resize((size_t)stride * info.height);
    } catch (const std::bad_alloc&) {
        return VIC_NO_MEMORY;
    }
    WICRect all = {0, 0, info.width, info.height};
    return SUCCEEDED(source->CopyPixels(&all, stride, (UINT)rows.size(), rows.data())) ? VIC_OK : VIC_DAMAGED;
}

}  // namespace

// The length test comes first in each case, so the comparison stays inside short data. TIFF has
// two signatures, one per byte order.
bool HasSignature(int format, const uint8_t* d, size_t n) {
    switch (format) {
    case 1: return n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0);
    case 2: return n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF;
    case 3: return n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0;
    case 4: return n >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0);
    }
    return false;
}

int SystemInfo(int format, const uint8_t* data, size_t size, Info* info) {
    // COM must outlive the interface pointers. Locals are destroyed in reverse order, so this
    // stays the first declaration here, in SystemDecode and in SystemEncode.
    ComScope com;
    Com<IWICImagingFactory> f;
    Com<IWICBitmapDecoder> dec;
    Com<IWICBitmapFrameDecode> frame;
    int bits;
    return OpenFrame(format, data, size, f, dec, frame, info, &bits);
}

// Indexed frames keep their colour table and are unpacked to 8 bits; others go through a converter
// and end as 24 bits. The raster is allocated at the depth OpenFrame reported, which matches the
// branch taken below.
int SystemDecode(int format, const uint8_t* data, size_t size, Raster* out) {
    ComScope com;
    Com<IWICImagingFactory> f;
    Com<IWICBitmapDecoder> dec;
    Com<IWICBitmapFrameDecode> frame;
    Info info;
    int bits = 0;
    int r = OpenFrame(format, data, size, f, dec, frame, &info, &bits);
    if (r != VIC_OK) return r;
    if (!Allocate(*out, info.width, info.height, info.bpp)) return VIC_NO_MEMORY;
    if (bits) {
        Com<IWICPalette> palette;
        WICColor colours[256] = {};
        UINT count = 0;
        if (FAILED(f->CreatePalette(&palette))) return VIC_CODEC;
        // Some files, such as GIFs, may keep the table for the whole file and not with the frame,
        // so the decoder is asked when the frame has none.
        if (FAILED(frame->CopyPalette(palette.p)) && FAILED(dec->CopyPalette(palette.p))) return VIC_DAMAGED;
        palette->GetColors(256, colours, &count);
        // WICColor holds alpha, red, green and blue from the top byte down, so the low byte is
        // blue. The table is declared with 256 colours even when the file has fewer.
        for (UINT i = 0; i < count && i < 256; ++i)
            out->palette[i] = Rgb{(uint8_t)colours[i], (uint8_t)(colours[i] >> 8), (uint8_t)(colours[i] >> 16), 0};
        out->colours = 256;
        // Rows are packed and rounded up to whole bytes: 10 pixels of 4 bits take 5 bytes.
        UINT stride = (UINT)((info.width * bits + 7) / 8);
        std::vector<BYTE> rows;
        r = CopyRows(frame.p, info, stride, rows);
        if (r != VIC_OK) return r;
        int per = 8 / bits;
        for (int y = 0; y < info.height; ++y) {
            const BYTE* src = rows.data() + (size_t)y * stride;
            uint8_t* dst = out->Row(y);
            // The leftmost pixel is in the highest bits. With 2 bits there are 4 pixels to a byte,
            // so x = 5 is in byte 1, shifted right by 4 and masked with 3. At 8 bits the shift is
            // 0 and the mask 255.
            for (int x = 0; x < info.width; ++x)
                dst[x] = (uint8_t)((src[x / per] >> ((per - 1 - x % per) * bits)) & ((1 << bits) - 1));
        }
        return VIC_OK;
    }
    // Straight to 24 bits is not offered from every depth; 32 bits is.
    Com<IWICFormatConverter> conv;
    if (FAILED(f->CreateFormatConverter(&conv))) return VIC_CODEC;
    if (FAILED(conv->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, NULL, 0,
                                WICBitmapPaletteTypeCustom)))
        return VIC_UNSUPPORTED;
    UINT stride = (UINT)info.width * 4;
    std::vector<BYTE> rows;
    r = CopyRows(conv.p, info, stride, rows);
    if (r != VIC_OK) return r;
    for (int y = 0; y < info.height; ++y) {
        const BYTE* src = rows.data() + (size_t)y * stride;
        uint8_t* dst = out->Row(y);
        // Three of every four bytes are copied: blue, green and red. Alpha is dropped without
        // blending, so a transparent pixel shows its stored colour.
        for (int x = 0; x < info.width; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
    }
    return VIC_OK;
}

// Encodes straight into the target file. The result starts as VIC_CODEC and becomes VIC_OK only
// after both commits, so each jump to done reports a failure without setting its own code.
int SystemEncode(int format, const char* path, const Raster& r, int quality) {
    ComScope com;
    Com<IWICImagingFactory> f;
    if (!Factory(f)) return VIC_CODEC;
    WCHAR wpath[MAX_PATH];
    // The length of -1 includes the terminating zero. A path that does not fit into MAX_PATH
    // characters makes the call return 0.
    if (!MultiByteToWideChar(CP_ACP, 0, path, -1, wpath, MAX_PATH)) return VIC_BAD_ARGUMENT;
    int result = VIC_CODEC;
    {
        // These holders sit in an inner block so that the stream is released, and the file closed,
        // before the delete after the block.
        Com<IWICStream> stream;
        Com<IWICBitmapEncoder> enc;
        Com<IWICBitmapFrameEncode> frame;
        Com<IPropertyBag2> props;
        if (FAILED(f->CreateStream(&stream)) || FAILED(stream->InitializeFromFilename(wpath, GENERIC_WRITE)))
            return VIC_IO;
        if (FAILED(f->CreateEncoder(*Container(format), NULL, &enc)) ||
            FAILED(enc->Initialize(stream.p, WICBitmapEncoderNoCache)) || FAILED(enc->CreateNewFrame(&frame, &props)))
            goto done;
        // A negative quality leaves the encoder's default. Otherwise the option is a fraction, so
        // 85 becomes 0.85. It has to be written before the frame is initialised with the property
        // bag.
        if (quality >= 0 && props.p) {
            PROPBAG2 option = {};
            option.pstrName = (LPOLESTR)L"ImageQuality";
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_R4;
            v.fltVal = quality / 100.0f;
            props->Write(1, &option, &v);
        }
        if (FAILED(frame->Initialize(props.p)) || FAILED(frame->SetSize(r.width, r.height))) goto done;
        {
            bool indexed = r.bpp == 8;
            WICPixelFormatGUID pf = indexed ? GUID_WICPixelFormat8bppIndexed : GUID_WICPixelFormat24bppBGR;
            // The call may replace pf with the nearest layout the encoder supports, so the code
            // below looks at pf again and no longer at what was asked for.
            if (FAILED(frame->SetPixelFormat(&pf))) goto done;
            // The encoder may answer with another layout; these three are written.
            int out;
            // Index output needs an indexed raster. The other two layouts take either kind,
            // because r.Pixel gives the colour in both cases.
            if (IsEqualGUID(pf, GUID_WICPixelFormat8bppIndexed) && indexed) out = 1;
            else if (IsEqualGUID(pf, GUID_WICPixelFormat24bppBGR)) out = 3;
            else if (IsEqualGUID(pf, GUID_WICPixelFormat32bppBGR) || IsEqualGUID(pf, GUID_WICPixelFormat32bppBGRA)) out = 4;
            else {
                result = VIC_UNSUPPORTED;
                goto done;
            }
            if (out == 1) {
                Com<IWICPalette> palette;
                WICColor colours[256];
                for (int i = 0; i < 256; ++i)
                    colours[i] = 0xFF000000u | r.palette[i].r << 16 | r.palette[i].g << 8 | r.palette[i].b;
                if (FAILED(f->CreatePalette(&palette)) || FAILED(palette->InitializeCustom(colours, 256)) ||
                    FAILED(frame->SetPalette(palette.p)))
                    goto done;
            }
            // Rows are padded to 4 bytes: 5 pixels of 3 bytes are 15 bytes, stored in 16.
            UINT stride = (UINT)((r.width * out + 3) & ~3);
            std::vector<BYTE> rows((size_t)stride * r.height);
            for (int y = 0; y < r.height; ++y) {
                BYTE* dst = rows.data() + (size_t)y * stride;
                for (int x = 0; x < r.width; ++x) {
                    if (out == 1) {
                        dst[x] = r.Row(y)[x];
                        continue;
                    }
                    Rgb c = r.Pixel(x, y);
                    dst[out * x] = c.b;
                    dst[out * x + 1] = c.g;
                    dst[out * x + 2] = c.r;
                    // The layout may be the one with alpha, where 0 would make the picture
                    // transparent.
                    if (out == 4) dst[4 * x + 3] = 255;
                }
            }
            // WIC wants the frame committed before the encoder; the file is complete only after
            // the second commit.
            if (FAILED(frame->WritePixels(r.height, stride, (UINT)rows.size(), rows.data())) ||
                FAILED(frame->Commit()) || FAILED(enc->Commit()))
                goto done;
            result = VIC_OK;
        }
    done:;
    }
    if (result != VIC_OK) DeleteFileW(wpath);
    return result;
}

}  // namespace vic
