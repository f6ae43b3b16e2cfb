/*
 * Keeps the skin's bitmaps and colour brushes in two lists, so that users of one id share a single
 * GDI object until the last release deletes it. A request searches the list first and loads or
 * builds the object only when the id is absent; a brush takes its colour from the string table
 * through GetColor and SkinParseColor. Constructing a manager also fills the process-wide metrics
 * and User32 pointers once, and makes that manager the one Current() returns. Code that reads
 * those globals therefore needs a manager to exist first.
 */
#include "skin_manager.h"

NONCLIENTMETRICSA g_ncMetrics;
const char VtxWndClass[] = "VtxWndClass";
PFN_GetScrollBarInfo g_pfnGetScrollBarInfo = NULL;
PFN_GetComboBoxInfo g_pfnGetComboBoxInfo = NULL;
PFN_TrackMouseEvent g_pfnTrackMouseEvent = NULL;

namespace {
bool s_prepared = false;
SkinManager* s_current = NULL;

// MinGW's NONCLIENTMETRICSA carries the Vista padding; the system data the
// skin reads is the 340-byte layout.
const UINT kNcMetricsSize = 340;

// Runs its body once per process, whichever manager comes first; later managers find s_prepared
// set and share the same globals.
void PrepareProcessData(HINSTANCE hInstance) {
    if (s_prepared)
        return;
    s_prepared = true;
    ZeroMemory(&g_ncMetrics, sizeof(g_ncMetrics));
    g_ncMetrics.cbSize = kNcMetricsSize;
    ::SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, kNcMetricsSize, &g_ncMetrics, 0);

    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hInstance = hInstance;
    wc.hCursor = ::LoadCursorA(NULL, IDC_ARROW);
    wc.lpszClassName = VtxWndClass;
    ::RegisterClassExA(&wc);

    // These entry points are looked up at run time, so the program still starts where User32 lacks
    // one. The pointer then stays NULL and callers must test it, as SkinTrackMouseLeave does.
    if (HMODULE user32 = ::GetModuleHandleA("User32.dll")) {
        g_pfnGetScrollBarInfo = (PFN_GetScrollBarInfo)(void*)::GetProcAddress(user32, "GetScrollBarInfo");
        g_pfnGetComboBoxInfo = (PFN_GetComboBoxInfo)(void*)::GetProcAddress(user32, "GetComboBoxInfo");
        g_pfnTrackMouseEvent = (PFN_TrackMouseEvent)(void*)::GetProcAddress(user32, "TrackMouseEvent");
    }
}

// A decimal number at *p (no sign), cut to 8 bits; p moves past it.
int ReadNumber(const char*& p) {
    // Masking to 16 bits at each digit stops a long number from overflowing and leaves the low
    // byte exact. "300" gives 300 & 0xFF = 44.
    unsigned value = 0;
    while (*p >= '0' && *p <= '9') {
        value = (value * 10 + (unsigned)(*p - '0')) & 0xFFFF;  // only the low byte is kept
        ++p;
    }
    return (int)(value & 0xFF);
}

// Steps over one separator, whatever character it is, but not past the terminator. A short text
// such as "64" therefore parses as 64, 0, 0 without reading beyond its end.
void SkipOne(const char*& p) {
    if (*p)
        ++p;
}
}  // namespace

COLORREF SkinParseColor(const char* text) {
    const char* p = text;
    int red = ReadNumber(p);
    SkipOne(p);
    int green = ReadNumber(p);
    SkipOne(p);
    int blue = ReadNumber(p);
    return RGB(red, green, blue);
}

SkinManager::SkinManager() : m_bitmaps(10), m_brushes(10), m_hResource(::GetModuleHandleA(NULL)) {
    // The default record is not in m_bitmaps, so ReleaseBitmap does not find it and leaves it
    // alone.
    m_default.refCount = 1;
    OSVERSIONINFOA vi = {};
    vi.dwOSVersionInfoSize = sizeof(vi);
    if (::GetVersionExA(&vi)) {
        // Version 5.0 on NT sets m_bWin2000, while 5.1 and above sets m_bXP. All four flags stay
        // FALSE if the version query fails.
        m_bNT = vi.dwPlatformId == VER_PLATFORM_WIN32_NT;
        m_bWin95 = vi.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && vi.dwMajorVersion == 4 && vi.dwMinorVersion == 0;
        m_bWin2000 = m_bNT && vi.dwMajorVersion == 5 && vi.dwMinorVersion == 0;
        m_bXP = m_bNT && (vi.dwMajorVersion > 5 || (vi.dwMajorVersion == 5 && vi.dwMinorVersion >= 1));
    }
    PrepareProcessData(m_hResource);
    // Managers form a stack: the newest is current, and its destructor hands the role back to the
    // one before it.
    m_pPrevious = s_current;
    s_current = this;
}

// Deletes records whatever their counts, so pointers handed out by this manager must not be used
// afterwards.
SkinManager::~SkinManager() {
    for (POSITION pos = m_bitmaps.GetHeadPosition(); pos;)
        delete (SkinBitmap*)m_bitmaps.GetNext(pos);
    m_bitmaps.RemoveAll();
    for (POSITION pos = m_brushes.GetHeadPosition(); pos;)
        delete (SkinBrush*)m_brushes.GetNext(pos);
    m_brushes.RemoveAll();
    if (s_current == this)
        s_current = m_pPrevious;
}

SkinManager& SkinManager::Current() {
    if (s_current)
        return *s_current;
    // The fallback's constructor sets s_current to itself, so later calls return from the test
    // above.
    static SkinManager fallback;
    return fallback;
}

const SkinBitmap* SkinManager::FindBitmap(UINT id) const {
    for (POSITION pos = m_bitmaps.GetHeadPosition(); pos;) {
        const SkinBitmap* b = (const SkinBitmap*)m_bitmaps.GetNext(pos);
        if (b->id == (WORD)id)
            return b;
    }
    return NULL;
}

const SkinBrush* SkinManager::FindBrush(UINT colourId) const {
    for (POSITION pos = m_brushes.GetHeadPosition(); pos;) {
        const SkinBrush* b = (const SkinBrush*)m_brushes.GetNext(pos);
        if (b->colourId == (WORD)colourId)
            return b;
    }
    return NULL;
}

SkinBitmap* SkinManager::GetBitmap(UINT id) {
    if (SkinBitmap* found = const_cast<SkinBitmap*>(FindBitmap(id))) {
        ++found->refCount;
        return found;
    }
    // A DIB section keeps the picture's own colours whatever the screen depth.
    HBITMAP h = (HBITMAP)::LoadImageA(m_hResource, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    // A failed load is not remembered: the next request for the same id tries the resource again.
    if (!h)
        return &m_default;
    SkinBitmap* b = new SkinBitmap;
    b->bitmap.Attach(h);
    b->id = (WORD)id;
    b->refCount = 1;
    BITMAP bm = {};
    if (::GetObjectA(h, sizeof(bm), &bm)) {
        b->width = bm.bmWidth;
        b->height = bm.bmHeight;
    }
    m_bitmaps.AddTail(b);
    return b;
}

void SkinManager::ReleaseBitmap(SkinBitmap* bitmap) {
    if (!bitmap)
        return;
    // The pointer is looked up before it is dereferenced, so a record that is not in the list is
    // ignored.
    POSITION pos = m_bitmaps.Find(bitmap);
    if (!pos)
        return;
    if (--bitmap->refCount <= 0) {
        m_bitmaps.RemoveAt(pos);
        delete bitmap;
    }
}

// Works like GetBitmap but has no default record: a missing colour string yields a white brush,
// which is counted and listed like the others.
SkinBrush* SkinManager::GetBrush(UINT colourId) {
    if (SkinBrush* found = const_cast<SkinBrush*>(FindBrush(colourId))) {
        ++found->refCount;
        return found;
    }
    SkinBrush* b = new SkinBrush;
    b->brush.CreateSolidBrush(GetColor(colourId));
    b->colourId = (WORD)colourId;
    b->refCount = 1;
    m_brushes.AddTail(b);
    return b;
}

void SkinManager::ReleaseBrush(SkinBrush* brush) {
    if (!brush)
        return;
    POSITION pos = m_brushes.Find(brush);
    if (!pos)
        return;
    if (--brush->refCount <= 0) {
        m_brushes.RemoveAt(pos);
        delete brush;
    }
}

COLORREF SkinManager::GetColor(UINT id) const {
    static const char kDefault[] = "255,255,255,";
    char text[32];
    lstrcpynA(text, kDefault, sizeof(text));
    // A missing string empties the buffer: keep the default then.
    if (::LoadStringA(m_hResource, id, text, sizeof(text)) <= 0)
        lstrcpynA(text, kDefault, sizeof(text));
    text[sizeof(text) - 1] = 0;
    return SkinParseColor(text);
}

// A TME_LEAVE request is used up by the message it produces, so a window must call this again
// after each WM_MOUSELEAVE.
BOOL SkinTrackMouseLeave(HWND hWnd) {
    if (!g_pfnTrackMouseEvent)
        return FALSE;
    TRACKMOUSEEVENT tme = {};
    tme.cbSize = sizeof(tme);
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = hWnd;
    return g_pfnTrackMouseEvent(&tme);
}
