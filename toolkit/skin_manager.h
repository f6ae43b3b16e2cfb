// The skin manager: every skin bitmap and colour brush of the program, shared
// by reference count, the colour table read from the program's string table,
// and the system data the skinned windows need (non-client metrics, the
// overlay scroll bars' window class, optional User32 entry points).
#pragma once

#include <afxwin.h>
#include <afxcoll.h>

#include "command_ids.h"
#include "toolkit_messages.h"

struct SkinBitmap {
    CBitmap bitmap;
    WORD id = 0;
    int refCount = 0;
    BOOL reserved = FALSE;
    int width = 0;
    int height = 0;
    HBITMAP Handle() const { return (HBITMAP)bitmap.m_hObject; }
};

struct SkinBrush {
    CBrush brush;
    WORD colourId = 0;
    int refCount = 0;
    BOOL reserved = FALSE;
    HBRUSH Handle() const { return (HBRUSH)brush.m_hObject; }
};

typedef BOOL(WINAPI* PFN_GetScrollBarInfo)(HWND, LONG, PSCROLLBARINFO);
typedef BOOL(WINAPI* PFN_GetComboBoxInfo)(HWND, PCOMBOBOXINFO);
typedef BOOL(WINAPI* PFN_TrackMouseEvent)(LPTRACKMOUSEEVENT);

// Prepared once per process by the first manager.
extern NONCLIENTMETRICSA g_ncMetrics;
extern const char VtxWndClass[];
extern PFN_GetScrollBarInfo g_pfnGetScrollBarInfo;  // NULL when User32 lacks it
extern PFN_GetComboBoxInfo g_pfnGetComboBoxInfo;
extern PFN_TrackMouseEvent g_pfnTrackMouseEvent;

class SkinManager {
public:
    SkinManager();
    ~SkinManager();

    // The record of bitmap id, its count raised; the default record (never
    // counted or freed) when the resource cannot be loaded.
    SkinBitmap* GetBitmap(UINT id);
    void ReleaseBitmap(SkinBitmap* bitmap);
    SkinBrush* GetBrush(UINT colourId);
    void ReleaseBrush(SkinBrush* brush);
    // Colour id n is string n, "red,green,blue,"; white when the string is missing.
    COLORREF GetColor(UINT id) const;
    BOOL IsSkinDisabled() const { return FALSE; }

    // The live records, for checks that nothing leaks.
    int BitmapCount() const { return (int)m_bitmaps.GetCount(); }
    int BrushCount() const { return (int)m_brushes.GetCount(); }
    const SkinBitmap* FindBitmap(UINT id) const;
    const SkinBrush* FindBrush(UINT colourId) const;
    const SkinBitmap* DefaultBitmap() const { return &m_default; }

    BOOL IsNT() const { return m_bNT; }
    BOOL IsWin95() const { return m_bWin95; }
    BOOL IsWin2000() const { return m_bWin2000; }
    BOOL IsXPOrLater() const { return m_bXP; }
    HINSTANCE ResourceModule() const { return m_hResource; }

    // The manager every skinned window uses: the program's static object, or
    // one built on first use in a program that defines none.
    static SkinManager& Current();

private:
    CPtrList m_bitmaps;
    CPtrList m_brushes;
    SkinBitmap m_default;
    BOOL m_bNT = FALSE, m_bWin95 = FALSE, m_bWin2000 = FALSE, m_bXP = FALSE;
    HINSTANCE m_hResource;
    SkinManager* m_pPrevious;

    SkinManager(const SkinManager&) = delete;
    SkinManager& operator=(const SkinManager&) = delete;
};

// Asks for WM_MOUSELEAVE for the window; FALSE when User32 has no TrackMouseEvent.
BOOL SkinTrackMouseLeave(HWND hWnd);

// Parses "r,g,b," as the colour table stores it (each number cut to 8 bits).
COLORREF SkinParseColor(const char* text);
