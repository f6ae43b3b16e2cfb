// TScopedHandle: a Win32 handle that closes itself when it goes out of
// scope, so that every early return closes it. Move-only; the traits name
// the invalid value(s) and the close call.
//
//   ScopedHandle     CloseHandle; NULL and INVALID_HANDLE_VALUE are both
//                    "none" (CreateFile reports failure with the one, most
//                    other calls with the other)
//   ScopedRegKey     RegCloseKey
//   ScopedGdiObject  DeleteObject (pens, brushes, fonts, bitmaps, regions);
//                    ScopedBrush, ScopedFont, ScopedBitmap, ScopedRegion
//                    keep the handle's own type
//   ScopedDC         DeleteDC, for a memory DC from CreateCompatibleDC
//
// Get() lends the handle; Release() gives it up to something that closes
// it; Reset(h) closes the old one and holds h; Receive() resets and returns
// the address for an API that writes a handle (RegOpenKeyEx and the like).
#pragma once

#include <windows.h>

#include <utility>

template <class Traits>
class TScopedHandle {
public:
    typedef typename Traits::Type Type;

    TScopedHandle() = default;
    explicit TScopedHandle(Type h) : m_h(h) {}
    ~TScopedHandle() { Close(); }

    TScopedHandle(TScopedHandle&& other) noexcept : m_h(other.Release()) {}
    TScopedHandle& operator=(TScopedHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    TScopedHandle(const TScopedHandle&) = delete;
    TScopedHandle& operator=(const TScopedHandle&) = delete;

    Type Get() const { return m_h; }
    bool IsValid() const { return Traits::IsValid(m_h); }
    explicit operator bool() const { return IsValid(); }

    Type Release() {
        Type h = m_h;
        m_h = Traits::None();
        return h;
    }
    void Reset(Type h = Traits::None()) {
        if (h == m_h) return;
        Close();
        m_h = h;
    }
    Type* Receive() {
        Reset();
        return &m_h;
    }

private:
    void Close() {
        if (Traits::IsValid(m_h)) Traits::Close(m_h);
        m_h = Traits::None();
    }

    Type m_h = Traits::None();
};

namespace scoped_handle_traits {

struct Kernel {
    typedef HANDLE Type;
    static HANDLE None() { return NULL; }
    static bool IsValid(HANDLE h) { return h != NULL && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { ::CloseHandle(h); }
};

struct RegKey {
    typedef HKEY Type;
    static HKEY None() { return NULL; }
    static bool IsValid(HKEY h) { return h != NULL; }
    static void Close(HKEY h) { ::RegCloseKey(h); }
};

template <class T>
struct GdiObject {
    typedef T Type;
    static T None() { return NULL; }
    static bool IsValid(T h) { return h != NULL; }
    static void Close(T h) { ::DeleteObject((HGDIOBJ)h); }
};

struct MemoryDC {
    typedef HDC Type;
    static HDC None() { return NULL; }
    static bool IsValid(HDC h) { return h != NULL; }
    static void Close(HDC h) { ::DeleteDC(h); }
};

}  // namespace scoped_handle_traits

typedef TScopedHandle<scoped_handle_traits::Kernel> ScopedHandle;
typedef TScopedHandle<scoped_handle_traits::RegKey> ScopedRegKey;
typedef TScopedHandle<scoped_handle_traits::GdiObject<HGDIOBJ>> ScopedGdiObject;
typedef TScopedHandle<scoped_handle_traits::GdiObject<HBRUSH>> ScopedBrush;
typedef TScopedHandle<scoped_handle_traits::GdiObject<HFONT>> ScopedFont;
typedef TScopedHandle<scoped_handle_traits::GdiObject<HBITMAP>> ScopedBitmap;
typedef TScopedHandle<scoped_handle_traits::GdiObject<HRGN>> ScopedRegion;
typedef TScopedHandle<scoped_handle_traits::MemoryDC> ScopedDC;
