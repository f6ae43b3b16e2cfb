/*
 * Paints the standard Windows controls with a skin. AttachSkin recognises a window by its class
 * name, makes or finds its object and loads the skin. From then on WindowProc answers
 * WM_SKIN_REFRESH, paints with the skin's bitmaps, brushes and colours, or leaves a message to the
 * base class when the default look is on. Scrolling controls route their messages through
 * OverlayProc so that the overlay bars follow. A header tells its list which item is hot, and the
 * list draws the header's items.
 */
#include "skin_controls.h"

#include <richedit.h>
#include <scoped_handle.h>

#include <algorithm>
#include <stdio.h>
#include <string.h>

#include "skin_scrollbar.h"
#include "tessel.h"

#ifndef WM_MOUSELEAVE
#define WM_MOUSELEAVE 0x02A3
#endif
#ifndef WM_UPDATEUISTATE
#define WM_UPDATEUISTATE 0x0128
#endif

// An optional listener for the trace lines; while it is NULL, the lines go to sprint alone.
void (*g_pfnSkinTrace)(const char* line) = NULL;

namespace {

void Trace(const char* format, const char* name) {
    char line[300];
    _snprintf(line, sizeof(line) - 1, format, name);
    // _snprintf writes no terminator when the text fills the space it was given, so the last byte
    // is set by hand.
    line[sizeof(line) - 1] = 0;
    sprint("%s", line);
    if (g_pfnSkinTrace)
        g_pfnSkinTrace(line);
}

// Ignores case, as Windows does with window class names.
bool NameIs(const char* name, const char* wanted) { return lstrcmpiA(name, wanted) == 0; }

// The attach rule shared by every class: match the window class name, then
// take the window or accept its object of this class.
template <class T>
T* AttachAs(HWND hWnd, CWnd* ownerDialog, bool (*match)(const char*), bool trace) {
    if (!::IsWindow(hWnd))
        return NULL;
    char name[261] = "";
    ::GetClassNameA(hWnd, name, sizeof(name));
    if (!match(name))
        return NULL;
    T* obj;
    // Looks for an object that is permanently tied to the handle. A temporary wrapper would not
    // count, so such a window is still free to be subclassed.
    CWnd* perm = CWnd::FromHandlePermanent(hWnd);
    if (!perm) {
        // The object is made through its runtime class, which is why each control class needs its
        // IMPLEMENT_DYNCREATE entry.
        obj = (T*)RUNTIME_CLASS(T)->CreateObject();
        if (!obj)
            return NULL;
        if (!obj->SubclassWindow(hWnd)) {
            delete obj;
            return NULL;
        }
        // Marks just the objects made here. An object that was already attached keeps the setting
        // its owner gave it.
        obj->m_bAutoDelete = TRUE;
    } else if (perm->IsKindOf(RUNTIME_CLASS(T))) {
        obj = (T*)perm;
    } else {
        // The window belongs to an object of an unrelated class. It keeps that object, and the
        // caller gets NULL.
        if (trace)
            Trace("NOSKIN CONTROLL %s \n", name);
        return NULL;
    }
    // This part runs for new and existing objects alike, so attaching a second time hands over the
    // new owner dialog and loads the skin again. The owner is set before Load, and the bars are
    // laid out after it, when the skin's data is there.
    obj->m_skin.m_pOwnerDialog = ownerDialog;
    obj->m_skin.Load();
    obj->m_skin.UpdateScrollBars(NULL, NULL);
    return obj;
}

HFONT GuiFont() { return (HFONT)::GetStockObject(DEFAULT_GUI_FONT); }

void FillSolid(HDC dc, const RECT& r, COLORREF c) {
    // An opaque ExtTextOut with no characters fills the rectangle with the background colour, so
    // no brush has to be created. The DC's former colour is put back afterwards.
    COLORREF old = ::SetBkColor(dc, c);
    ::ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, NULL, 0, NULL);
    ::SetBkColor(dc, old);
}

void FrameSolid(HDC dc, const RECT& r, COLORREF c) {
    ScopedBrush b(::CreateSolidBrush(c));
    ::FrameRect(dc, &r, b.Get());
}

// True for any of three borders: the sunken client edge, the static edge or the thin WS_BORDER
// line. HasClientEdge below is narrower and accepts the first kind alone.
bool HasEdge(HWND hWnd) {
    return (::GetWindowLongA(hWnd, GWL_EXSTYLE) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) != 0 ||
           (::GetWindowLongA(hWnd, GWL_STYLE) & WS_BORDER) != 0;
}

bool HasClientEdge(HWND hWnd) { return (::GetWindowLongA(hWnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0; }

// Default non-client painting, then the skinned frame over it.
LRESULT NcPaintWithFrame(CWnd* wnd, SkinMixin& skin, bool frame) {
    // The region to paint is taken from the message being handled, because the callers do not pass
    // wParam on. The function is therefore usable only while WM_NCPAINT is being processed.
    LRESULT r = wnd->DefWindowProc(WM_NCPAINT, wnd->GetCurrentMessage()->wParam, 0);
    if (frame && !skin.IsDefaultLook())
        skin.PaintFrame();
    skin.FillScrollCorner();
    return r;
}

// The default handling of a control with overlay scroll bars, with the bars
// brought along; refresh re-lays them afterwards.
template <class Base>
LRESULT OverlayProc(Base* self, SkinMixin& skin, UINT message, WPARAM wParam, LPARAM lParam, bool refresh) {
    // The base class is called by its qualified name. A plain virtual call would land in the skin
    // class's WindowProc again, which calls this function, and would not end. The calls before and
    // after must enclose the default handling, since they receive the same message and compare or
    // follow what it changes.
    SkinOverlayBefore(self, skin, message, wParam, lParam);
    LRESULT r = self->Base::WindowProc(message, wParam, lParam);
    SkinOverlayAfter(self, skin, message, wParam, lParam);
    if (refresh)
        skin.UpdateScrollBars(NULL, NULL);
    return r;
}

// Falls back to the system brush of the given colour when the skin has no brush. The caller owns
// neither of them and must not delete the result.
HBRUSH BrushOf(SkinBrush* b, int sysColour) { return b ? b->Handle() : ::GetSysColorBrush(sysColour); }

// Runs the default handling with drawing switched off; one level at a time.
bool s_bQuiet = false;

}  // namespace

// ---------------------------------------------------------------- mixin

SkinControlMixin::SkinControlMixin(CWnd* owner, std::initializer_list<UINT> ids, BOOL frame) : SkinMixin(owner) {
    m_bFrame = frame;
    SetIds(ids);
}

// Replaces the whole list. Ids beyond kMaxIds are dropped silently, and a bitmap's slot number
// equals the position of its id, which the painting code relies on when it computes slots.
void SkinControlMixin::SetIds(std::initializer_list<UINT> ids) {
    m_nIds = 0;
    for (UINT id : ids)
        if (m_nIds < kMaxIds)
            m_ids[m_nIds++] = id;
}

void SkinControlMixin::LoadBitmaps() {
    for (int i = 0; i < m_nIds; ++i)
        m_pBitmaps[i] = SkinManager::Current().GetBitmap(m_ids[i]);
}

// Goes through all kMaxIds slots and not just the first m_nIds, so bitmaps loaded under a longer
// list are still released after SetIds has shortened it. Emptying the slots keeps a later call
// from releasing a bitmap twice.
void SkinControlMixin::FreeBitmaps() {
    for (int i = 0; i < kMaxIds; ++i) {
        SkinManager::Current().ReleaseBitmap(m_pBitmaps[i]);
        m_pBitmaps[i] = NULL;
    }
}

// Controls that should blend into their dialog use the dialog's background for the enabled and the
// disabled state. The base call must come first, because it supplies m_crBack.
void SkinControlMixin::LoadColors() {
    SkinMixin::LoadColors();
    if (m_bDialogBack)
        m_crCtlBack = m_crDisabledBack = m_crBack;
}

void SkinControlMixin::CreateBrushes() {
    if (!m_bDialogBack) {
        SkinMixin::CreateBrushes();
        return;
    }
    // The three members share one colour here, yet each gets its brush by a request of its own, so
    // no pointer is a mere copy of another.
    SkinManager& m = SkinManager::Current();
    m_pBackBrush = m.GetBrush(kSkinColBack);
    m_pCtlBrush = m.GetBrush(kSkinColBack);
    m_pDisabledBrush = m.GetBrush(kSkinColBack);
}

// Finds a bitmap by id for the classes that do not compute a slot. The result is NULL for an id
// outside the list, and may also be NULL for a listed one whose bitmap was not obtained.
SkinBitmap* SkinControlMixin::Bitmap(UINT id) const {
    for (int i = 0; i < m_nIds; ++i)
        if (m_ids[i] == id)
            return m_pBitmaps[i];
    return NULL;
}

// ---------------------------------------------------------------- button

IMPLEMENT_DYNCREATE(SkinButton, CButton)

SkinButton::SkinButton() : TSkinControl({}, FALSE) { m_skin.m_bDialogBack = TRUE; }

// Sorts the button styles into the shapes that Paint knows. A check box or radio button with
// BS_PUSHLIKE looks like a push button, and kLookNone, which covers owner-drawn and three-state
// buttons among others, leaves the painting to the base class.
int SkinButton::LookOf(DWORD style) {
    switch (style & BS_TYPEMASK) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
        return kLookPush;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
        return (style & BS_PUSHLIKE) ? kLookPush : kLookCheck;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        return (style & BS_PUSHLIKE) ? kLookPush : kLookRadio;
    case BS_GROUPBOX:
        return kLookGroup;
    default:
        return kLookNone;
    }
}

// Chooses the bitmap ids from the style at the time of attaching. The order inside each list is a
// contract with PaintPush and Paint, which address the slots by arithmetic: a push button has four
// groups of three, a check box or radio button four single pictures.
void SkinButton::OnSkinAttached() {
    m_dwStyle = GetStyle();
    switch (LookOf(m_dwStyle)) {
    case kLookPush:
        // normal left, right, middle; pushed; hover; pushed and hover
        m_skin.SetIds({66, 68, 70, 67, 69, 71, 73, 74, 72, 75, 77, 76});
        break;
    case kLookCheck:
        m_skin.SetIds({80, 78, 81, 79});
        break;
    case kLookRadio:
        m_skin.SetIds({84, 82, 85, 83});
        break;
    default:
        m_skin.SetIds({});
    }
}

SkinButton* SkinButton::AttachSkin(HWND hWnd, CWnd* ownerDialog) {
    // A button that belongs to another class is left alone without a trace.
    if (CWnd* perm = CWnd::FromHandlePermanent(hWnd))
        if (!perm->IsKindOf(RUNTIME_CLASS(SkinButton)))
            return NULL;
    char name[261] = "";
    ::GetClassNameA(hWnd, name, sizeof(name));
    if (!NameIs(name, "Button"))
        return NULL;
    SkinButton* b = (SkinButton*)CWnd::FromHandlePermanent(hWnd);
    if (!b) {
        b = new SkinButton;
        if (!b->SubclassWindow(hWnd)) {
            delete b;
            return NULL;
        }
        b->m_bAutoDelete = TRUE;
    }
    // The ids depend on the button's style, so they must be chosen before the first Load. An
    // object that is already loaded keeps its ids when it is attached again.
    if (!b->m_skin.m_bLoaded)
        b->OnSkinAttached();
    b->m_skin.m_pOwnerDialog = ownerDialog;
    b->m_skin.Load();
    return b;
}

BOOL SkinButton::Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return AttachCreated(CButton::Create(caption, style, rect, parent, id), parent);
}

// Asks the window for its font once and remembers it. When the window has none, the stock GUI font
// is returned but not remembered, so the question is asked again next time.
HFONT SkinButton::Font() {
    if (!m_hFont)
        m_hFont = (HFONT)::SendMessageA(m_hWnd, WM_GETFONT, 0, 0);
    return m_hFont ? m_hFont : GuiFont();
}

LRESULT SkinButton::DefaultQuiet(UINT message, WPARAM wParam, LPARAM lParam) {
    // One flag serves all skinned buttons. A message that arrives while another is being handled
    // goes straight to the default code; if it switched redrawing itself, it would turn drawing
    // back on in the middle of the outer call.
    if (s_bQuiet)
        return CButton::WindowProc(message, wParam, lParam);
    s_bQuiet = true;
    // WM_SETREDRAW with TRUE also sets WS_VISIBLE, so using it on a hidden button would make the
    // button appear. Hidden buttons therefore skip both the switching and the repaint.
    BOOL visible = (GetStyle() & WS_VISIBLE) != 0;
    if (visible)
        CButton::DefWindowProc(WM_SETREDRAW, FALSE, 0);
    LRESULT r = CButton::WindowProc(message, wParam, lParam);
    if (visible)
        CButton::DefWindowProc(WM_SETREDRAW, TRUE, 0);
    s_bQuiet = false;
    // The default code's drawing was swallowed, so the new state must be painted here, after
    // redrawing is on again.
    if (visible)
        PaintNow();
    return r;
}

void SkinButton::PaintNow() {
    if (!IsWindowVisible())
        return;
    HDC dc = ::GetDC(m_hWnd);
    Paint(dc);
    ::ReleaseDC(m_hWnd, dc);
    // The whole client area has just been painted, so a pending WM_PAINT would only repeat the
    // work.
    ValidateRect(NULL);
}

void SkinButton::PaintPush(HDC dc, CRect rc, const CString& text, UINT format, BOOL pushed) {
    // A button that holds the mouse capture does not count as hovered. Set 0 is normal, 1 pushed,
    // 2 hovered and 3 both; each set starts at slot set * 3 with left, right, middle. Pushed
    // without hover gives slots 3, 4 and 5, which are bitmaps 67, 69 and 71.
    BOOL hover = m_bHover && ::GetCapture() != m_hWnd;
    int set = pushed ? (hover ? 3 : 1) : (hover ? 2 : 0);
    SkinBitmap* left = m_skin.m_pBitmaps[set * 3];
    SkinBitmap* right = m_skin.m_pBitmaps[set * 3 + 1];
    SkinBitmap* mid = m_skin.m_pBitmaps[set * 3 + 2];
    int w = rc.Width(), h = rc.Height();
    if (w <= 0 || h <= 0)
        return;
    // The face is composed off screen and copied in one step, which avoids flicker.
    ScopedDC mem(::CreateCompatibleDC(dc));
    ScopedBitmap face(::CreateCompatibleBitmap(dc, w, h));
    // The former bitmap is selected back at the end, because face is destroyed before mem and a
    // bitmap cannot be deleted while a DC still holds it.
    HGDIOBJ oldFace = ::SelectObject(mem.Get(), face.Get());
    FillSolid(mem.Get(), CRect(0, 0, w, h), m_skin.m_crBack);
    // A missing end piece counts as zero wide, so the middle then reaches to that edge. With ends
    // of 8 pixels and a width of 100, the middle starts at 8 and is 84 wide.
    int lw = left && left->Handle() ? left->width : 0, rw = right && right->Handle() ? right->width : 0;
    SkinDrawBitmap(mem.Get(), mid, lw, 0, w - lw - rw, h);
    SkinDrawBitmap(mem.Get(), left, 0, 0, lw, h);
    SkinDrawBitmap(mem.Get(), right, w - rw, 0, rw, h);
    DWORD style = GetStyle();
    if (style & (BS_ICON | BS_BITMAP)) {
        // The picture keeps 2 pixels away from the border and moves by one pixel while the button
        // is pushed. A larger picture is cut off by the clip region and does not cover the frame.
        CRect area(2, 2, w - 2, h - 2);
        if (pushed)
            area.OffsetRect(1, 1);
        // Selecting a clip region copies it, so this one may be destroyed at the end of the block
        // while the DC still clips.
        ScopedRegion clip(::CreateRectRgnIndirect(&area));
        ::SelectClipRgn(mem.Get(), clip.Get());
        if (style & BS_ICON) {
            HICON icon = (HICON)::SendMessageA(m_hWnd, BM_GETIMAGE, IMAGE_ICON, 0);
            ICONINFO ii = {};
            if (icon && ::GetIconInfo(icon, &ii)) {
                ScopedBitmap color(ii.hbmColor), mask(ii.hbmMask);  // GetIconInfo's copies
                BITMAP bm = {};
                ::GetObjectA(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof(bm), &bm);
                // A monochrome icon has no colour bitmap, and its mask stacks two pictures on top
                // of each other. A mask of 32 by 64 therefore means an icon of 32 by 32.
                int iw = bm.bmWidth, ih = ii.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
                ::DrawIconEx(mem.Get(), area.left + (area.Width() - iw) / 2, area.top + (area.Height() - ih) / 2, icon,
                             iw, ih, 0, NULL, DI_NORMAL);
            }
        } else {
            // BM_GETIMAGE returns the button's own bitmap, not a copy, so it is selected out again
            // but not deleted.
            HBITMAP image = (HBITMAP)::SendMessageA(m_hWnd, BM_GETIMAGE, IMAGE_BITMAP, 0);
            BITMAP bm = {};
            if (image && ::GetObjectA(image, sizeof(bm), &bm)) {
                ScopedDC src(::CreateCompatibleDC(dc));
                HGDIOBJ old = ::SelectObject(src.Get(), image);
                ::BitBlt(mem.Get(), area.left + (area.Width() - bm.bmWidth) / 2,
                         area.top + (area.Height() - bm.bmHeight) / 2, bm.bmWidth, bm.bmHeight, src.Get(), 0, 0,
                         SRCCOPY);
                ::SelectObject(src.Get(), old);
            }
        }
        ::SelectClipRgn(mem.Get(), NULL);
    }
    ::BitBlt(dc, rc.left, rc.top, w, h, mem.Get(), 0, 0, SRCCOPY);
    ::SelectObject(mem.Get(), oldFace);
}

// Paints the complete button into the given DC, for WM_PAINT, for PaintNow and for DrawItem. Group
// boxes are finished early; the other shapes share the text, disabled and focus handling below.
// The DC's font and background mode are restored on both ways out.
void SkinButton::Paint(HDC dc) {
    CRect rc;
    GetClientRect(&rc);
    DWORD style = GetStyle();
    int look = LookOf(style);
    char buf[257] = "";
    HGDIOBJ oldFont = ::SelectObject(dc, Font());
    int oldMode = ::SetBkMode(dc, TRANSPARENT);
    if (look == kLookGroup) {
        char title[65] = "";
        ::GetWindowTextA(m_hWnd, title, sizeof(title));
        SIZE ts = {};
        ::GetTextExtentPoint32A(dc, title, lstrlenA(title), &ts);
        CRect frame = rc;
        // The top line runs through the middle of the title: a title 13 pixels high moves it down
        // by 6.
        frame.top += ts.cy / 2;
        // A highlight colour of zero means no light second line, so the frame is drawn flat.
        if (m_skin.m_crHighlight != 0) {
            CRect shade = frame;
            shade.OffsetRect(1, 1);
            FrameSolid(dc, shade, m_skin.m_crHighlight);
        }
        FrameSolid(dc, frame, m_skin.m_crShade);
        if (title[0]) {
            // Clears the frame line behind the title. The text starts at 10, which leaves a gap of
            // 3 pixels before it and 2 after it.
            CRect clear(7, rc.top, 7 + ts.cx + 5, rc.top + ts.cy);
            ::FillRect(dc, &clear, BrushOf(m_skin.m_pBackBrush, COLOR_BTNFACE));
            ::SetTextColor(dc, m_skin.m_crText);
            ::TextOutA(dc, 10, rc.top, title, lstrlenA(title));
        }
        ::SetBkMode(dc, oldMode);
        ::SelectObject(dc, oldFont);
        return;
    }
    UINT state = (UINT)::SendMessageA(m_hWnd, BM_GETSTATE, 0, 0);
    // The default button gets a dark outline, and everything after this point, text included,
    // works inside the smaller rectangle.
    if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        FrameSolid(dc, rc, ::GetSysColor(COLOR_3DDKSHADOW));
        rc.DeflateRect(1, 1);
    }
    if (!(style & BS_ICON))
        ::GetWindowTextA(m_hWnd, buf, sizeof(buf));
    CString text(buf);
    UINT format = 0;
    // BS_CENTER is BS_LEFT and BS_RIGHT together, so it must be compared as a whole and before the
    // two. A plain bit test for BS_RIGHT would also catch centred buttons. With no alignment
    // given, push buttons centre and the other shapes start at the left.
    if ((style & BS_CENTER) == BS_CENTER)
        format |= DT_CENTER;
    else if (style & BS_RIGHT)
        format |= DT_RIGHT;
    else if (style & BS_LEFT)
        format |= DT_LEFT;
    else
        format |= look == kLookPush ? DT_CENTER : DT_LEFT;
    // BS_VCENTER is likewise BS_TOP and BS_BOTTOM together and has to be tested first.
    if ((style & BS_VCENTER) == BS_VCENTER)
        format |= DT_VCENTER;
    else if (style & BS_BOTTOM)
        format |= DT_BOTTOM;
    else if (style & BS_TOP)
        format |= DT_TOP;
    else
        format |= DT_VCENTER;
    if (!(style & BS_MULTILINE))
        format |= DT_SINGLELINE;
    else
        format |= DT_WORDBREAK;
    BOOL pushed = (state & BST_PUSHED) != 0;
    CRect textRect = rc;
    if (look == kLookPush) {
        PaintPush(dc, rc, text, format, pushed);
        if (pushed)
            textRect.OffsetRect(1, 1);
    } else {
        ::FillRect(dc, &rc, BrushOf(m_skin.m_pBackBrush, COLOR_BTNFACE));
        // Checked boxes use slots 0 and 1, unchecked ones 2 and 3, the odd slot being the hovered
        // picture. Unchecked and hovered gives slot 3, bitmap 79 for a check box and 83 for a
        // radio button.
        BOOL checked = (state & BST_CHECKED) != 0;
        // checked, checked hover, unchecked, unchecked hover
        SkinBitmap* box = m_skin.m_pBitmaps[(checked ? 0 : 2) + (m_bHover ? 1 : 0)];
        // The box is centred in a band 13 pixels high, which is itself centred in the button. At a
        // height of 21 the band starts at 4, and a box 11 high starts at 5.
        int bandTop = rc.top + (rc.Height() - 13) / 2;
        int bw = box && box->Handle() ? box->width : 11, bh = box && box->Handle() ? box->height : 11;
        int x = (style & BS_LEFTTEXT) ? rc.right - bw : rc.left;
        SkinDrawBitmap(dc, box, x, bandTop + (13 - bh) / 2, bw, bh);
        // Keeps the text clear of the box on whichever side it stands.
        if (style & BS_LEFTTEXT)
            textRect.right -= 13;
        else
            textRect.left += 19;
    }
    if (!text.IsEmpty()) {
        if (IsWindowEnabled()) {
            ::SetTextColor(dc, m_skin.m_crText);
            ::DrawTextA(dc, text, -1, &textRect, format | DT_NOCLIP);
        } else {
            // Disabled text is embossed: a light copy one pixel down and right, then the darker
            // text over it. Without a highlight colour just the darker text is drawn.
            if (m_skin.m_crHighlight != 0) {
                CRect shade = textRect;
                shade.OffsetRect(1, 1);
                ::SetTextColor(dc, m_skin.m_crHighlight);
                ::DrawTextA(dc, text, -1, &shade, format | DT_NOCLIP);
            }
            ::SetTextColor(dc, m_skin.m_crShade);
            ::DrawTextA(dc, text, -1, &textRect, format | DT_NOCLIP);
        }
    }
    if (state & BST_FOCUS) {
        CRect focus = textRect;
        focus.DeflateRect(2, 2);
        ::DrawFocusRect(dc, &focus);
    }
    ::SetBkMode(dc, oldMode);
    ::SelectObject(dc, oldFont);
}

void SkinButton::DrawItem(LPDRAWITEMSTRUCT dis) {
    if (m_skin.IsDefaultLook() || LookOf(GetStyle()) == kLookNone) {
        CButton::DrawItem(dis);
        return;
    }
    Paint(dis->hDC);
}

LRESULT SkinButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Handled before the look is tested, so that a button under the default look can still receive
    // a newly chosen skin.
    if (message == WM_SKIN_REFRESH)
        return m_skin.Refresh();
    BOOL skinned = !m_skin.IsDefaultLook() && LookOf(GetStyle()) != kLookNone;
    if (!skinned)
        return CButton::WindowProc(message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        return SkinPaintWindow(m_hWnd, [this](HDC dc) { Paint(dc); });
    // Claims the background is done, so that the default brush does not flash up before Paint
    // runs.
    case WM_ERASEBKGND:
        return TRUE;
    case BM_SETSTATE: {
        if (s_bQuiet)
            return CButton::WindowProc(message, wParam, lParam);
        int state = wParam ? 1 : 0;
        // A repeated state changes nothing visible, so it goes to the default code without the
        // redraw switching and the repaint.
        if (state == m_nStateCache)
            return CButton::WindowProc(message, wParam, lParam);
        m_nStateCache = state;
        return DefaultQuiet(message, wParam, lParam);
    }
    case BM_SETCHECK:
        // -1 matches neither state, so the next BM_SETSTATE is treated as a change and repaints.
        m_nStateCache = -1;
        return DefaultQuiet(message, wParam, lParam);
    case WM_ENABLE:
        if (wParam)
            m_bHover = FALSE;
        return DefaultQuiet(message, wParam, lParam);
    case WM_SETTEXT:
    case WM_UPDATEUISTATE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        return DefaultQuiet(message, wParam, lParam);
    case WM_SETFONT:
        // The remembered font must be forgotten before DefaultQuiet, because that call ends with a
        // repaint, which then asks the window for the new font.
        m_hFont = NULL;
        return DefaultQuiet(message, wParam, lParam);
    case WM_MOUSEMOVE:
        // Hover is set only if the leave notification could be requested; otherwise nothing would
        // clear it once the mouse is gone.
        if (!m_bHover && SkinTrackMouseLeave(m_hWnd)) {
            m_bHover = TRUE;
            PaintNow();
        }
        break;
    case WM_MOUSELEAVE:
        m_bHover = FALSE;
        PaintNow();
        break;
    // The default code draws the button itself while it handles these messages, outside WM_PAINT.
    // DefaultQuiet hides that drawing and shows the skinned state instead.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CAPTURECHANGED:
        return DefaultQuiet(message, wParam, lParam);
    }
    return CButton::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- edit

IMPLEMENT_DYNCREATE(SkinEdit, CEdit)

SkinEdit::SkinEdit() : TSkinControl({}, TRUE) { m_skin.m_bOverlayOff = FALSE; }

static bool MatchEdit(const char* n) { return NameIs(n, "Edit"); }
SkinEdit* SkinEdit::AttachSkin(HWND hWnd, CWnd* ownerDialog) { return AttachAs<SkinEdit>(hWnd, ownerDialog, MatchEdit, true); }

BOOL SkinEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return AttachCreated(CEdit::Create(style, rect, parent, id), parent);
}

// The system draws a disabled edit's text in its gray whatever WM_CTLCOLOR
// chose: a skinned disabled edit draws its text itself.
static void PaintDisabledEdit(CEdit* edit, SkinMixin& skin, HDC dc) {
    HWND hWnd = edit->m_hWnd;
    CRect c, format;
    ::GetClientRect(hWnd, &c);
    ::SendMessageA(hWnd, EM_GETRECT, 0, (LPARAM)&format);
    ::FillRect(dc, &c, BrushOf(skin.m_pDisabledBrush, COLOR_BTNFACE));
    // An empty edit is finished once its background has been filled.
    int len = ::GetWindowTextLengthA(hWnd);
    if (len <= 0)
        return;
    CString text;
    ::GetWindowTextA(hWnd, text.GetBuffer(len + 1), len + 1);
    text.ReleaseBuffer();
    DWORD style = edit->GetStyle();
    // A password field shows one mask character for each character of its text, so disabling the
    // control does not reveal the content.
    char mask = (char)::SendMessageA(hWnd, EM_GETPASSWORDCHAR, 0, 0);
    if ((style & ES_PASSWORD) && mask)
        text = CString(mask, text.GetLength());
    HFONT font = (HFONT)::SendMessageA(hWnd, WM_GETFONT, 0, 0);
    HGDIOBJ oldFont = ::SelectObject(dc, font ? (HGDIOBJ)font : ::GetStockObject(SYSTEM_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, skin.m_crDisabledText);
    UINT align = (style & ES_CENTER) ? DT_CENTER : (style & ES_RIGHT) ? DT_RIGHT : DT_LEFT;
    if (style & ES_MULTILINE) {
        TEXTMETRICA tm = {};
        ::GetTextMetricsA(dc, &tm);
        // DrawText starts at the first line of the text, so the rectangle is moved up by the lines
        // scrolled out of view. With 3 lines above and a line height of 16, the top moves up by
        // 48.
        int first = (int)::SendMessageA(hWnd, EM_GETFIRSTVISIBLELINE, 0, 0);
        CRect r = format;
        r.top -= first * tm.tmHeight;
        ::DrawTextA(dc, text, -1, &r, align | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    } else {
        ::DrawTextA(dc, text, -1, &format, align | DT_SINGLELINE | DT_NOPREFIX);
    }
    ::SelectObject(dc, oldFont);
}

LRESULT SkinEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SKIN_REFRESH:
        return m_skin.Refresh();
    case WM_PAINT:
        // Enabled edits are left to the default painting, which takes its colours from the parent.
        if (!m_skin.IsDefaultLook() && !IsWindowEnabled()) {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(m_hWnd, &ps);
            PaintDisabledEdit(this, m_skin, dc);
            ::EndPaint(m_hWnd, &ps);
            // This path returns without OverlayProc, so the bars have to be shown from here.
            m_skin.ShowScrollBars(3);
            return 0;
        }
        break;
    case WM_NCPAINT:
        return NcPaintWithFrame(this, m_skin, HasClientEdge(m_hWnd));
    }
    // Undoing and setting the text can change the amount of text a great deal at once, so the bars
    // are laid out anew after both.
    return OverlayProc<CEdit>(this, m_skin, message, wParam, lParam, message == EM_UNDO || message == WM_SETTEXT);
}

// ---------------------------------------------------------------- list box

IMPLEMENT_DYNCREATE(SkinListBox, CListBox)

SkinListBox::SkinListBox() : TSkinControl({}, TRUE) { m_skin.m_bOverlayOff = FALSE; }

static bool MatchListBox(const char* n) { return NameIs(n, "ComboLBox") || NameIs(n, "ListBox"); }
SkinListBox* SkinListBox::AttachSkin(HWND hWnd, CWnd* ownerDialog) {
    SkinListBox* list = AttachAs<SkinListBox>(hWnd, ownerDialog, MatchListBox, true);
    if (list) {
        // AttachAs does not hand back the class name, so it is read again. It tells the list of a
        // combo box from an ordinary list box, and the two differ in frame and scroll bar
        // handling.
        char name[32] = "";
        ::GetClassNameA(hWnd, name, sizeof(name));
        list->m_bDropList = NameIs(name, "ComboLBox");
    }
    return list;
}

LRESULT SkinListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SKIN_REFRESH:
        return m_skin.Refresh();
    case WM_NCPAINT:
        return NcPaintWithFrame(this, m_skin, !m_bDropList && HasEdge(m_hWnd));
    // The bars exist only while the list is shown. They are made after the default handling has
    // shown the list and removed when it hides.
    case WM_SHOWWINDOW: {
        LRESULT r = CListBox::WindowProc(message, wParam, lParam);
        if (wParam)
            m_skin.UpdateScrollBars(NULL, NULL);
        else
            m_skin.DestroyScrollBars(3);
        return r;
    }
    case WM_WINDOWPOSCHANGED:
        if (m_bDropList)  // a drop-down list's bars are laid when it shows
            return CListBox::WindowProc(message, wParam, lParam);
        break;
    }
    // These messages change the number of items and with it the scroll range.
    bool refresh = message == LB_ADDSTRING || message == LB_DELETESTRING || message == LB_INSERTSTRING ||
                   message == LB_RESETCONTENT || message == LB_SETCOUNT;
    return OverlayProc<CListBox>(this, m_skin, message, wParam, lParam, refresh);
}

// ---------------------------------------------------------------- combo box

IMPLEMENT_DYNCREATE(SkinComboBox, CComboBox)

SkinComboBox::SkinComboBox() : TSkinControl({65}, TRUE) {}

static bool MatchCombo(const char* n) { return NameIs(n, "ComboBox"); }
SkinComboBox* SkinComboBox::AttachSkin(HWND hWnd, CWnd* ownerDialog) {
    return AttachAs<SkinComboBox>(hWnd, ownerDialog, MatchCombo, true);
}

CRect SkinComboBox::DropButtonRect() const {
    CRect r;
    // The function is reached through a pointer that may be NULL. Without it, or when it fails,
    // the button is assumed to be 20 pixels wide inside the edge: a client width of 100 with an
    // edge of 2 gives 78 to 98.
    if (g_pfnGetComboBoxInfo) {
        COMBOBOXINFO cbi = {};
        cbi.cbSize = sizeof(cbi);
        if (g_pfnGetComboBoxInfo(m_hWnd, &cbi)) {
            r = cbi.rcButton;
            return r;
        }
    }
    GetClientRect(&r);
    int edge = ::GetSystemMetrics(SM_CXEDGE);
    r.DeflateRect(edge, edge);
    r.left = r.right - 20;
    return r;
}

LRESULT SkinComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SKIN_REFRESH:
        return m_skin.Refresh();
    case WM_PAINT: {
        // The default code paints first and completes the paint cycle. The button picture and the
        // frame then go over it through a DC of their own, since the update region is already used
        // up.
        LRESULT r = CComboBox::WindowProc(message, wParam, lParam);
        // The two lowest style bits hold the type of combo box. A simple one has no drop button,
        // so nothing is drawn over it.
        if (!m_skin.IsDefaultLook() && (GetStyle() & 3) != CBS_SIMPLE) {
            HDC dc = ::GetDC(m_hWnd);
            CRect b = DropButtonRect();
            SkinDrawBitmap(dc, m_skin.Bitmap(65), b.left, b.top, b.Width(), b.Height());
            CRect c;
            GetClientRect(&c);
            SkinMixin::PaintFrameWith(dc, c, m_skin.m_pFrame);
            ::ReleaseDC(m_hWnd, dc);
        }
        return r;
    }
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
        // The drop-down list is not a child window of the combo box, so a walk over the children
        // would miss it. Its request for colours carries its handle and is the moment it gets its
        // skin.
        if (message == WM_CTLCOLORLISTBOX && !m_skin.IsDefaultLook()) {
            HWND list = (HWND)lParam;
            if (!m_pList)
                m_pList = SkinListBox::AttachSkin(list, m_skin.m_pOwnerDialog);
            // The first colour request after a close means the list is opening again. Its bars are
            // laid out once for that opening, and the flag keeps the further requests from
            // repeating it.
            if (m_pList && m_bListClosed) {
                m_bListClosed = FALSE;
                m_pList->m_skin.UpdateScrollBars(NULL, NULL);
                m_pList->Invalidate(TRUE);
            }
        }
        // The colours are those the owner dialog gives its skinned children.
        CWnd* owner = m_skin.m_pOwnerDialog;
        if (owner && ::IsWindow(owner->m_hWnd) && !m_skin.IsDefaultLook())
            return ::SendMessageA(owner->m_hWnd, message, wParam, lParam);
        break;
    }
    }
    return CComboBox::WindowProc(message, wParam, lParam);
}

BOOL SkinComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // The parent gets the close-up notification and MFC reflects it back to the combo box here.
    // The list's window region is removed and m_bRegion cleared with it, so that flag and window
    // agree when the list opens next.
    if (message == WM_COMMAND && HIWORD(wParam) == CBN_CLOSEUP) {
        m_bListClosed = TRUE;
        if (m_pList && ::IsWindow(m_pList->m_hWnd)) {
            ::SetWindowRgn(m_pList->m_hWnd, NULL, FALSE);
            m_pList->m_skin.m_bRegion = FALSE;
        }
    }
    return CComboBox::OnChildNotify(message, wParam, lParam, pResult);
}

// ---------------------------------------------------------------- static

IMPLEMENT_DYNCREATE(SkinStatic, CStatic)

SkinStatic::SkinStatic() : TSkinControl({}, TRUE) { m_skin.m_bDialogBack = TRUE; }
SkinStatic::~SkinStatic() { ReleaseImages(); }

static bool MatchStatic(const char* n) { return NameIs(n, "Static"); }
SkinStatic* SkinStatic::AttachSkin(HWND hWnd, CWnd* ownerDialog) {
    return AttachAs<SkinStatic>(hWnd, ownerDialog, MatchStatic, true);
}

BOOL SkinStatic::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return AttachCreated(CStatic::Create(text, style, rect, parent, id), parent);
}

// The loop runs over references, so the slots themselves are emptied. That matters because both
// WM_NCDESTROY and the destructor come here, and the second run must not release the bitmaps
// again.
void SkinStatic::ReleaseImages() {
    for (SkinBitmap*& b : m_pImage) {
        SkinManager::Current().ReleaseBitmap(b);
        b = NULL;
    }
}

// An id of zero leaves that slot empty. The former pair is released first, so two zeros bring back
// the ordinary static.
void SkinStatic::SetSkinBitmaps(UINT first, UINT second) {
    ReleaseImages();
    if (first)
        m_pImage[0] = SkinManager::Current().GetBitmap(first);
    if (second)
        m_pImage[1] = SkinManager::Current().GetBitmap(second);
    if (m_hWnd)
        Invalidate(TRUE);
}

void SkinStatic::SetSelector(int selector) {
    m_nSelector = selector;
    if (m_hWnd)
        Invalidate(TRUE);
}

LRESULT SkinStatic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SKIN_REFRESH:
        return m_skin.Refresh();
    case WM_PAINT:
        // The first bitmap decides whether this is a picture static at all; without it the text is
        // painted by the default code.
        if (m_pImage[0] && !m_skin.IsDefaultLook()) {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(m_hWnd, &ps);
            CRect c;
            GetClientRect(&c);
            // Selector 1 shows the first bitmap, any other value the second, stretched over the
            // client area.
            SkinDrawBitmap(dc, m_pImage[m_nSelector == 1 ? 0 : 1], 0, 0, c.Width(), c.Height());
            ::EndPaint(m_hWnd, &ps);
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        if (m_pImage[0] && !m_skin.IsDefaultLook())
            return TRUE;
        break;
    case WM_NCPAINT:
        return NcPaintWithFrame(this, m_skin, HasEdge(m_hWnd) || (GetStyle() & SS_SUNKEN));
    case WM_NCDESTROY:
        ReleaseImages();
        break;
    }
    return CStatic::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- progress

IMPLEMENT_DYNCREATE(SkinProgressCtrl, CProgressCtrl)

SkinProgressCtrl::SkinProgressCtrl() : TSkinControl({}, TRUE) {}
SkinProgressCtrl::~SkinProgressCtrl() { SkinManager::Current().ReleaseBrush(m_pBarBrush); }

static bool MatchProgress(const char* n) { return NameIs(n, "msctls_progress32"); }
SkinProgressCtrl* SkinProgressCtrl::AttachSkin(HWND hWnd, CWnd* ownerDialog) {
    SkinProgressCtrl* p = AttachAs<SkinProgressCtrl>(hWnd, ownerDialog, MatchProgress, true);
    // The brush is requested only while there is none. A second request on a repeated attach would
    // overwrite the pointer, and the destructor could release just one of the two.
    if (p && !p->m_pBarBrush)
        p->m_pBarBrush = SkinManager::Current().GetBrush(kSkinColProgress);
    return p;
}

void SkinProgressCtrl::Paint(HDC dc) {
    CRect c;
    GetClientRect(&c);
    PBRANGE range = {};
    ::SendMessageA(m_hWnd, PBM_GETRANGE, FALSE, (LPARAM)&range);
    int pos = (int)::SendMessageA(m_hWnd, PBM_GETPOS, 0, 0);
    // Computed in 64 bits, because a range from -2000000000 to 2000000000 is wider than an int. An
    // empty or reversed range becomes 1, which keeps the division below valid.
    long long span = (long long)range.iHigh - range.iLow;
    if (span <= 0)
        span = 1;
    long long done = (long long)pos - range.iLow;
    if (done < 0)
        done = 0;
    if (done > span)
        done = span;
    // With a width of 200, a range of 0 to 100 and position 25, the bar is 50 pixels long. Because
    // done was limited to the range, the bar cannot leave the control.
    int filled = (int)(c.Width() * done / span);
    HBRUSH back = BrushOf(m_skin.m_pBackBrush, COLOR_BTNFACE);
    HBRUSH bar = BrushOf(m_pBarBrush, COLOR_HIGHLIGHT);
    ::FillRect(dc, &c, back);
    if (GetStyle() & PBS_SMOOTH) {
        CRect r(c.left, c.top, c.left + filled, c.bottom);
        ::FillRect(dc, &r, bar);
    } else {
        // Draws blocks 12 pixels wide with gaps of 2. A bar of 50 pixels has blocks at 0, 14, 28
        // and 42, and the last is cut to 8 pixels.
        for (int x = c.left; x < c.left + filled; x += 14) {
            CRect r(x, c.top, std::min(x + 12, (int)c.left + filled), c.bottom);
            ::FillRect(dc, &r, bar);
        }
    }
    if (!HasEdge(m_hWnd))
        SkinMixin::PaintFrameWith(dc, c, m_skin.m_pFrame);
}

LRESULT SkinProgressCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SKIN_REFRESH)
        return m_skin.Refresh();
    if (!m_skin.IsDefaultLook()) {
        switch (message) {
        case WM_PAINT:
            return SkinPaintWindow(m_hWnd, [this](HDC dc) { Paint(dc); });
        case WM_ERASEBKGND:
            return TRUE;
        case WM_NCPAINT:
            return NcPaintWithFrame(this, m_skin, HasEdge(m_hWnd));
        case PBM_SETPOS:
        case PBM_DELTAPOS:
        case PBM_STEPIT:
        case PBM_SETRANGE:
        case PBM_SETRANGE32: {
            // The control must take the new value first, since Paint reads range and position back
            // from it. The result is passed on because callers may use it, as with the former
            // position.
            LRESULT r = CProgressCtrl::WindowProc(message, wParam, lParam);
            Invalidate(FALSE);
            return r;
        }
        }
    }
    return CProgressCtrl::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- hot key

CString SkinHotKeyText(UINT vk, UINT modifiers) {
    static const struct { UINT vk; const char* name; } kNames[] = {
        {0x14, "Caps Lock"}, {0x21, "Page Up"}, {0x22, "Page Down"}, {0x23, "End"}, {0x24, "Home"},
        {0x25, "Left"}, {0x26, "Up"}, {0x27, "Right"}, {0x28, "Down"}, {0x2D, "Insert"},
        {0x6A, "Num *"}, {0x6B, "Num +"}, {0x6D, "Num -"}, {0x6E, "Num Del"}, {0x6F, "Num /"},
        {0x90, "Num Lock"}, {0x91, "Scroll Lock"},
        {0xBA, ";"}, {0xBB, "="}, {0xBC, ","}, {0xBD, "-"}, {0xBE, "."}, {0xBF, "/"}, {0xC0, "`"},
        {0xDB, "["}, {0xDC, "\\"}, {0xDD, "]"}, {0xDE, "'"},
    };
    CString key;
    // For digits and letters the virtual key code is the character code, so it can be used as the
    // text directly.
    if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A)) {
        key = CString((char)vk, 1);
    } else if (vk >= 0x60 && vk <= 0x69) {
        key.Format("Num %u", vk - 0x60);
    } else if (vk >= 0x70 && vk <= 0x7B) {
        // 0x70 minus 0x6F is 1, so the first function key reads F1 and 0x7B reads F12.
        key.Format("F%u", vk - 0x6F);
    } else {
        for (const auto& n : kNames)
            if (n.vk == vk)
                key = n.name;
    }
    CString text;
    if (modifiers & HOTKEYF_ALT)
        text += "Alt + ";
    if (modifiers & HOTKEYF_CONTROL)
        text += "Ctrl + ";
    if (modifiers & HOTKEYF_SHIFT)
        text += "Shift + ";
    text += key;
    bool plainKey = (vk >= 0x31 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A);
    UINT mods = modifiers & (HOTKEYF_ALT | HOTKEYF_CONTROL | HOTKEYF_SHIFT);
    // Such a letter or digit would take an ordinary typing key away, so it reads as None: A with
    // Shift gives None, A with Ctrl gives "Ctrl + A", and F5 alone gives "F5". An unknown key
    // without modifiers leaves the text empty and ends here too.
    if (text.IsEmpty() || (plainKey && (mods == 0 || mods == HOTKEYF_SHIFT)))
        text = "None";
    return text;
}

IMPLEMENT_DYNCREATE(SkinHotKeyCtrl, CHotKeyCtrl)

SkinHotKeyCtrl::SkinHotKeyCtrl() : TSkinControl({}, TRUE) {}

static bool MatchHotKey(const char* n) { return NameIs(n, "msctls_hotkey32"); }
SkinHotKeyCtrl* SkinHotKeyCtrl::AttachSkin(HWND hWnd, CWnd* ownerDialog) {
    return AttachAs<SkinHotKeyCtrl>(hWnd, ownerDialog, MatchHotKey, true);
}

LRESULT SkinHotKeyCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SKIN_REFRESH)
        return m_skin.Refresh();
    if (!m_skin.IsDefaultLook()) {
        switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(m_hWnd, &ps);
            CRect c;
            GetClientRect(&c);
            ::FillRect(dc, &c, BrushOf(m_skin.m_pCtlBrush, COLOR_WINDOW));
            DWORD hk = (DWORD)::SendMessageA(m_hWnd, HKM_GETHOTKEY, 0, 0);
            // The low byte of the control's answer is the key, the next byte the modifiers.
            CString text = SkinHotKeyText(LOBYTE(LOWORD(hk)), HIBYTE(LOWORD(hk)));
            HGDIOBJ oldFont = ::SelectObject(dc, GuiFont());
            ::SetBkMode(dc, TRANSPARENT);
            ::SetTextColor(dc, m_skin.m_crText);
            CRect t = c;
            t.left += 2;
            ::DrawTextA(dc, text, -1, &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            ::SelectObject(dc, oldFont);
            ::EndPaint(m_hWnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return TRUE;
        case WM_NCPAINT:
            return NcPaintWithFrame(this, m_skin, true);
        case HKM_SETHOTKEY:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP: {
            // The control takes the key or the new value first, and the repaint then reads it
            // back. Its default drawing of the text is replaced by the next WM_PAINT.
            LRESULT r = CHotKeyCtrl::WindowProc(message, wParam, lParam);
            Invalidate(FALSE);
            return r;
        }
        }
    }
    return CHotKeyCtrl::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- slider

IMPLEMENT_DYNCREATE(SkinSliderCtrl, CSliderCtrl)

SkinSliderCtrl::SkinSliderCtrl() : TSkinControl({112, 113, 114}, TRUE) {}

static bool MatchSlider(const char* n) { return NameIs(n, "msctls_trackbar32"); }
SkinSliderCtrl* SkinSliderCtrl::AttachSkin(HWND hWnd, CWnd* ownerDialog) {
    return AttachAs<SkinSliderCtrl>(hWnd, ownerDialog, MatchSlider, true);
}

void SkinSliderCtrl::Paint(HDC dc) {
    CRect c, thumb, channel;
    GetClientRect(&c);
    ::SendMessageA(m_hWnd, TBM_GETTHUMBRECT, 0, (LPARAM)&thumb);
    ::SendMessageA(m_hWnd, TBM_GETCHANNELRECT, 0, (LPARAM)&channel);
    // The trackbar reports its channel as if it were horizontal, even when it is vertical, so the
    // axes are swapped: (10, 5, 200, 9) becomes (5, 10, 9, 200).
    if (GetStyle() & TBS_VERT)
        channel.SetRect(channel.top, channel.left, channel.bottom, channel.right);
    // The thumb's area is left out while background and channel are drawn, so it does not flicker.
    // The clip must be undone before the thumb is drawn, or nothing of it would appear.
    int saved = ::SaveDC(dc);
    ::ExcludeClipRect(dc, thumb.left, thumb.top, thumb.right, thumb.bottom);
    ::FillRect(dc, &c, BrushOf(m_skin.m_pBackBrush, COLOR_BTNFACE));
    SkinMixin::PaintFrameWith(dc, channel, m_skin.m_pFrame);
    ::RestoreDC(dc, saved);
    // A slider that holds the capture is being dragged, and that picture wins over the hovered
    // one.
    UINT id = ::GetCapture() == m_hWnd ? 114 : m_bHover ? 113 : 112;
    SkinDrawBitmap(dc, m_skin.Bitmap(id), thumb.left, thumb.top, thumb.Width(), thumb.Height());
    if (::GetFocus() == m_hWnd) {
        CRect f = c;
        ::DrawFocusRect(dc, &f);
    }
}

LRESULT SkinSliderCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SKIN_REFRESH)
        return m_skin.Refresh();
    if (!m_skin.IsDefaultLook()) {
        switch (message) {
        case WM_PAINT:
            return SkinPaintWindow(m_hWnd, [this](HDC dc) { Paint(dc); });
        case WM_ERASEBKGND:
            return TRUE;
        case WM_MOUSEMOVE: {
            CRect thumb;
            ::SendMessageA(m_hWnd, TBM_GETTHUMBRECT, 0, (LPARAM)&thumb);
            BOOL over = thumb.PtInRect(CPoint((short)LOWORD(lParam), (short)HIWORD(lParam)));
            // Acts on a change only, so moving within the thumb causes no repaint. Entering needs
            // the leave notification to succeed; leaving the thumb does not.
            if (over != m_bHover && (!over || SkinTrackMouseLeave(m_hWnd))) {
                m_bHover = over;
                Invalidate(FALSE);
            }
            break;
        }
        case WM_MOUSELEAVE:
            m_bHover = FALSE;
            Invalidate(FALSE);
            break;
        }
    }
    return CSliderCtrl::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- spin

IMPLEMENT_DYNCREATE(SkinSpinButtonCtrl, CSpinButtonCtrl)

SkinSpinButtonCtrl::SkinSpinButtonCtrl() : TSkinControl({35, 36, 37, 38}, FALSE) {}

static bool MatchSpin(const char* n) { return NameIs(n, "msctls_updown32"); }
SkinSpinButtonCtrl* SkinSpinButtonCtrl::AttachSkin(HWND hWnd, CWnd* ownerDialog) {
    return AttachAs<SkinSpinButtonCtrl>(hWnd, ownerDialog, MatchSpin, true);
}

void SkinSpinButtonCtrl::Paint(HDC dc) {
    CRect c;
    GetClientRect(&c);
    // The lower half takes the odd pixel: a height of 25 is split into 12 and 13.
    int half = c.Height() / 2;
    SkinDrawBitmap(dc, m_skin.Bitmap(m_nHighlight == 1 ? 36 : 35), 0, 0, c.Width(), half);
    SkinDrawBitmap(dc, m_skin.Bitmap(m_nHighlight == 2 ? 38 : 37), 0, half, c.Width(), c.Height() - half);
}

BOOL SkinSpinButtonCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // The control's own step notification goes to the parent and is reflected here. It is turned
    // into a message to the control itself, so the highlight is set in WindowProc together with
    // the rest of the state.
    if (message == WM_NOTIFY && ((NMHDR*)lParam)->code == UDN_DELTAPOS)
        SendMessage(WM_SKIN_SPIN_STEP, 0, ((NMUPDOWN*)lParam)->iDelta);
    return CSpinButtonCtrl::OnChildNotify(message, wParam, lParam, pResult);
}

LRESULT SkinSpinButtonCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SKIN_REFRESH:
        return m_skin.Refresh();
    case WM_SKIN_SPIN_STEP: {
        int low = 0, high = 0;
        ::SendMessageA(m_hWnd, UDM_GETRANGE32, (WPARAM)&low, (LPARAM)&high);
        int step = (int)lParam;
        if (low > high)
            step = -step;  // a reversed range counts down on the up arrow
        // 1 lights the upper button and 2 the lower one, as Paint reads them.
        m_nHighlight = step > 0 ? 1 : 2;
        Invalidate(FALSE);
        return 0;
    }
    }
    if (!m_skin.IsDefaultLook()) {
        switch (message) {
        case WM_PAINT: {
            // The default code runs first to complete the paint cycle, and the two button pictures
            // then cover what it drew.
            LRESULT r = CSpinButtonCtrl::WindowProc(WM_PAINT, wParam, lParam);
            HDC dc = ::GetDC(m_hWnd);
            Paint(dc);
            ::ReleaseDC(m_hWnd, dc);
            return r;
        }
        case WM_LBUTTONDOWN:
            m_ptPress = CPoint((short)LOWORD(lParam), (short)HIWORD(lParam));
            break;
        case WM_MOUSEMOVE:
            // Windows can send a mouse move although the mouse has not moved. Comparing with the
            // press point keeps the highlight through such a message and drops it at the first
            // real movement.
            if (m_nHighlight && CPoint((short)LOWORD(lParam), (short)HIWORD(lParam)) != m_ptPress) {
                m_nHighlight = 0;
                Invalidate(FALSE);
            }
            break;
        }
    }
    return CSpinButtonCtrl::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- tab

IMPLEMENT_DYNCREATE(SkinTabCtrl, CTabCtrl)

SkinTabCtrl::SkinTabCtrl() : TSkinControl({}, TRUE) {}

static bool MatchTab(const char* n) { return NameIs(n, "SysTabControl32"); }
SkinTabCtrl* SkinTabCtrl::AttachSkin(HWND hWnd, CWnd* ownerDialog) {
    return AttachAs<SkinTabCtrl>(hWnd, ownerDialog, MatchTab, true);
}

void SkinTabCtrl::Paint(HDC dc) {
    CRect c;
    GetClientRect(&c);
    CRect page = c;
    ::SendMessageA(m_hWnd, TCM_ADJUSTRECT, FALSE, (LPARAM)&page);
    // The adjusted rectangle is the area inside the page, so it is widened by 2 pixels to let the
    // frame surround it.
    page.InflateRect(2, 2);
    CRect band(c.left, c.top, c.right, page.top);
    ::FillRect(dc, &c, BrushOf(m_skin.m_pBackBrush, COLOR_BTNFACE));
    SkinMixin::PaintFrameWith(dc, page, m_skin.m_pFrame);
    HGDIOBJ oldFont = ::SelectObject(dc, GuiFont());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, m_skin.m_crText);
    int count = (int)::SendMessageA(m_hWnd, TCM_GETITEMCOUNT, 0, 0);
    int selected = (int)::SendMessageA(m_hWnd, TCM_GETCURSEL, 0, 0);
    for (int i = 0; i < count; ++i) {
        CRect r;
        if (!::SendMessageA(m_hWnd, TCM_GETITEMRECT, i, (LPARAM)&r))
            continue;
        // The selected tab is drawn larger than its neighbours: 2 pixels on each side and one more
        // at the bottom.
        if (i == selected) {
            r.InflateRect(2, 2);
            r.bottom += 1;  // open towards the page
        }
        ::FillRect(dc, &r, BrushOf(m_skin.m_pBackBrush, COLOR_BTNFACE));
        SkinMixin::PaintFrameWith(dc, r, m_skin.m_pFrame);
        // Wipes out the lower frame line between the tab's sides, so that tab and page look like
        // one surface. Without a frame bitmap there is no line to remove.
        if (i == selected && m_skin.m_pFrame[0]) {
            CRect open(r.left + 2, r.bottom - 2, r.right - 2, r.bottom + 1);
            ::FillRect(dc, &open, BrushOf(m_skin.m_pBackBrush, COLOR_BTNFACE));
        }
        char text[128] = "";
        TCITEMA item = {};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof(text);
        ::SendMessageA(m_hWnd, TCM_GETITEMA, i, (LPARAM)&item);
        ::TextOutA(dc, r.left + 5, r.top + 3, text, lstrlenA(text));
        if (i == selected && ::GetFocus() == m_hWnd) {
            CRect f = r;
            f.DeflateRect(3, 3);
            ::DrawFocusRect(dc, &f);
        }
    }
    ::SelectObject(dc, oldFont);
    (void)band;
}

LRESULT SkinTabCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SKIN_REFRESH)
        return m_skin.Refresh();
    if (!m_skin.IsDefaultLook()) {
        switch (message) {
        case WM_PAINT:
            return SkinPaintWindow(m_hWnd, [this](HDC dc) { Paint(dc); });
        case WM_ERASEBKGND:
            return TRUE;
        }
    }
    return CTabCtrl::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- header

IMPLEMENT_DYNCREATE(SkinHeaderCtrl, CHeaderCtrl)

SkinHeaderCtrl::SkinHeaderCtrl() : TSkinControl({70}, FALSE) {}

static bool MatchHeader(const char* n) { return NameIs(n, "SysHeader32"); }
SkinHeaderCtrl* SkinHeaderCtrl::AttachSkin(HWND hWnd, CWnd* ownerDialog) {
    return AttachAs<SkinHeaderCtrl>(hWnd, ownerDialog, MatchHeader, true);
}

LRESULT SkinHeaderCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SKIN_REFRESH)
        return m_skin.Refresh();
    if (!m_skin.IsDefaultLook()) {
        switch (message) {
        case WM_PAINT: {
            // The items are drawn during this call: the header notifies its parent, and
            // SkinListCtrl::OnNotify paints them. What remains for this class is the strip to the
            // right.
            LRESULT r = CHeaderCtrl::WindowProc(message, wParam, lParam);
            CRect c, last(0, 0, 0, 0);
            GetClientRect(&c);
            int count = (int)::SendMessageA(m_hWnd, HDM_GETITEMCOUNT, 0, 0);
            if (count > 0)
                ::SendMessageA(m_hWnd, HDM_GETITEMRECT, count - 1, (LPARAM)&last);
            // With the last item ending at 300 and a client width of 420, the strip is 120 wide. A
            // header without items leaves last at zero, so the picture fills the full width.
            if (last.right < c.right) {
                HDC dc = ::GetDC(m_hWnd);
                SkinDrawBitmap(dc, m_skin.Bitmap(70), last.right, 0, c.right - last.right, c.Height());
                ::ReleaseDC(m_hWnd, dc);
            }
            return r;
        }
        case WM_MOUSEMOVE: {
            HDHITTESTINFO hit = {};
            hit.pt = CPoint((short)LOWORD(lParam), (short)HIWORD(lParam));
            int item = (int)::SendMessageA(m_hWnd, HDM_HITTEST, 0, (LPARAM)&hit);
            if (!(hit.flags & HHT_ONHEADER))
                item = -1;
            // Repaints just the item that loses the highlight and the one that gains it.
            // Invalidating only queues the painting, so the list has the new hot item, set below,
            // by the time its OnNotify draws.
            if (item != m_nHot) {
                CRect r;
                if (m_nHot >= 0 && ::SendMessageA(m_hWnd, HDM_GETITEMRECT, m_nHot, (LPARAM)&r))
                    InvalidateRect(&r, FALSE);
                m_nHot = item;
                if (item >= 0 && ::SendMessageA(m_hWnd, HDM_GETITEMRECT, item, (LPARAM)&r))
                    InvalidateRect(&r, FALSE);
                if (item >= 0)
                    SkinTrackMouseLeave(m_hWnd);
                // The header may sit in a window that is not a skinned list; the cast then gives
                // NULL and just the header's own state changes.
                if (SkinListCtrl* list = dynamic_cast<SkinListCtrl*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))))
                    list->m_nHotHeader = item;
            }
            break;
        }
        case WM_MOUSELEAVE:
            if (m_nHot >= 0) {
                m_nHot = -1;
                if (SkinListCtrl* list = dynamic_cast<SkinListCtrl*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))))
                    list->m_nHotHeader = -1;
                Invalidate(FALSE);
            }
            break;
        }
    }
    return CHeaderCtrl::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- list view

IMPLEMENT_DYNCREATE(SkinListCtrl, CListCtrl)

SkinListCtrl::SkinListCtrl() : TSkinControl({66, 70, 68, 75, 76, 77, 73, 72, 74}, TRUE) { m_skin.m_bOverlayOff = FALSE; }

static bool MatchListView(const char* n) { return NameIs(n, "SysListView32"); }
SkinListCtrl* SkinListCtrl::AttachSkin(HWND hWnd, CWnd* ownerDialog) {
    SkinListCtrl* l = AttachAs<SkinListCtrl>(hWnd, ownerDialog, MatchListView, true);
    if (l)
        l->OnSkinAttached();
    return l;
}

void SkinListCtrl::OnSkinAttached() {
    // The original colours are saved once. On a later run the control already holds the skin's
    // colours, and saving those would lose the way back to the default look.
    if (!m_bColorsSaved) {
        m_crOldText = ListView_GetTextColor(m_hWnd);
        m_crOldTextBack = ListView_GetTextBkColor(m_hWnd);
        m_crOldBack = ListView_GetBkColor(m_hWnd);
        m_bColorsSaved = TRUE;
    }
    if (m_skin.IsDefaultLook()) {
        ListView_SetTextColor(m_hWnd, m_crOldText);
        ListView_SetTextBkColor(m_hWnd, m_crOldTextBack);
        ListView_SetBkColor(m_hWnd, m_crOldBack);
    } else {
        ListView_SetTextColor(m_hWnd, m_skin.m_crText);
        ListView_SetTextBkColor(m_hWnd, m_skin.m_crCtlBack);
        ListView_SetBkColor(m_hWnd, m_skin.m_crCtlBack);
    }
}

BOOL SkinListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    if (!CListCtrl::Create(style, rect, parent, id))
        return FALSE;
    // Create has already tied this object to the window, so AttachSkin finds it there and loads
    // the skin into it without making another.
    if (!AttachSkin(m_hWnd, parent))
        return FALSE;
    SkinChildWindows(parent, this);  // the header
    return TRUE;
}

BOOL SkinListCtrl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    NMHDR* hdr = (NMHDR*)lParam;
    HWND header = ListView_GetHeader(m_hWnd);
    if (hdr && hdr->hwndFrom == header && hdr->code == (UINT)NM_CUSTOMDRAW && !m_skin.IsDefaultLook()) {
        NMCUSTOMDRAW* cd = (NMCUSTOMDRAW*)lParam;
        // Asks for a notification per item. Without this answer the header would not send the item
        // stage handled below.
        if (cd->dwDrawStage == CDDS_PREPAINT) {
            *pResult = CDRF_NOTIFYITEMDRAW;
            return TRUE;
        }
        if (cd->dwDrawStage == CDDS_ITEMPREPAINT) {
            // A pressed item wins over a hot one. A hot item uses set 2, slots 6 to 8, bitmaps 73,
            // 72 and 74. The order is left, middle, right here, unlike the button's left, right,
            // middle.
            int item = (int)cd->dwItemSpec;
            // normal: 66, 70, 68; pressed: 75, 76, 77; hot: 73, 72, 74 (left, middle, right)
            int set = (cd->uItemState & CDIS_SELECTED) ? 1 : item == m_nHotHeader ? 2 : 0;
            SkinBitmap* left = m_skin.m_pBitmaps[set * 3];
            SkinBitmap* mid = m_skin.m_pBitmaps[set * 3 + 1];
            SkinBitmap* right = m_skin.m_pBitmaps[set * 3 + 2];
            CRect r = cd->rc;
            int lw = left && left->Handle() ? left->width : 0, rw = right && right->Handle() ? right->width : 0;
            SkinDrawBitmap(cd->hdc, mid, r.left + lw, r.top, r.Width() - lw - rw, r.Height());
            SkinDrawBitmap(cd->hdc, left, r.left, r.top, lw, r.Height());
            SkinDrawBitmap(cd->hdc, right, r.right - rw, r.top, rw, r.Height());
            char text[128] = "";
            HDITEMA hi = {};
            hi.mask = HDI_TEXT;
            hi.pszText = text;
            hi.cchTextMax = sizeof(text);
            ::SendMessageA(header, HDM_GETITEMA, item, (LPARAM)&hi);
            HGDIOBJ oldFont = ::SelectObject(cd->hdc, GuiFont());
            ::SetBkMode(cd->hdc, TRANSPARENT);
            ::SetTextColor(cd->hdc, m_skin.m_crText);
            CRect t = r;
            t.left += 5;
            ::DrawTextA(cd->hdc, text, -1, &t, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
            ::SelectObject(cd->hdc, oldFont);
            *pResult = CDRF_SKIPDEFAULT;
            return TRUE;
        }
    }
    return CListCtrl::OnNotify(wParam, lParam, pResult);
}

LRESULT SkinListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SKIN_REFRESH: {
        // The refresh must come first, because OnSkinAttached copies the newly loaded colours into
        // the control, or the saved ones if the look is now the default.
        LRESULT r = m_skin.Refresh();
        OnSkinAttached();
        return r;
    }
    case WM_NCPAINT:
        return NcPaintWithFrame(this, m_skin, HasClientEdge(m_hWnd));
    }
    // Rows change the vertical range and columns the horizontal one, so the bars are laid out
    // again after each of these.
    bool refresh = message == LVM_INSERTITEMA || message == LVM_INSERTITEMW || message == LVM_DELETEITEM ||
                   message == LVM_DELETEALLITEMS || message == LVM_INSERTCOLUMNA || message == LVM_INSERTCOLUMNW ||
                   message == LVM_DELETECOLUMN;
    return OverlayProc<CListCtrl>(this, m_skin, message, wParam, lParam, refresh);
}

// ---------------------------------------------------------------- rich edit

IMPLEMENT_DYNCREATE(SkinRichEditCtrl, CRichEditCtrl)

SkinRichEditCtrl::SkinRichEditCtrl() : TSkinControl({}, TRUE) { m_skin.m_bOverlayOff = FALSE; }

// Compares the first eight letters without regard to case, because the class name carries a
// version suffix: RichEdit20A and RICHEDIT50W both match.
static bool MatchRichEdit(const char* n) { return _strnicmp(n, "RichEdit", 8) == 0; }
SkinRichEditCtrl* SkinRichEditCtrl::AttachSkin(HWND hWnd, CWnd* ownerDialog) {
    SkinRichEditCtrl* r = AttachAs<SkinRichEditCtrl>(hWnd, ownerDialog, MatchRichEdit, true);
    if (r)
        r->OnSkinAttached();
    return r;
}

// The control keeps its own background colour and does not ask the parent for it, so it must be
// told. Under the default look the present colour stays.
void SkinRichEditCtrl::OnSkinAttached() {
    if (!m_skin.IsDefaultLook())
        ::SendMessageA(m_hWnd, EM_SETBKGNDCOLOR, 0, (LPARAM)m_skin.m_crCtlBack);
}

LRESULT SkinRichEditCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SKIN_REFRESH: {
        LRESULT r = m_skin.Refresh();
        OnSkinAttached();
        return r;
    }
    case WM_NCPAINT:
        return NcPaintWithFrame(this, m_skin, HasClientEdge(m_hWnd));
    }
    return OverlayProc<CRichEditCtrl>(this, m_skin, message, wParam, lParam, message == WM_SETTEXT);
}

// ---------------------------------------------------------------- tree view

IMPLEMENT_DYNCREATE(SkinTreeCtrl, CContactTree)

SkinTreeCtrl::SkinTreeCtrl() : TSkinControl({}, TRUE) { m_skin.m_bOverlayOff = FALSE; }

static bool MatchTree(const char* n) { return NameIs(n, "SysTreeView32"); }
SkinTreeCtrl* SkinTreeCtrl::AttachSkin(HWND hWnd, CWnd* ownerDialog) {
    SkinTreeCtrl* t = AttachAs<SkinTreeCtrl>(hWnd, ownerDialog, MatchTree, true);
    if (t)
        t->OnSkinAttached();
    return t;
}

// Sets text and background in the control itself, after each attach and each refresh. Under the
// default look it returns at once and leaves the colours as they are.
void SkinTreeCtrl::OnSkinAttached() {
    if (m_skin.IsDefaultLook())
        return;
    ::SendMessageA(m_hWnd, TVM_SETTEXTCOLOR, 0, (LPARAM)m_skin.m_crText);
    ::SendMessageA(m_hWnd, TVM_SETBKCOLOR, 0, (LPARAM)m_skin.m_crCtlBack);
}

LRESULT SkinTreeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SKIN_REFRESH: {
        LRESULT r = m_skin.Refresh();
        OnSkinAttached();
        return r;
    }
    case WM_NCPAINT:
        return NcPaintWithFrame(this, m_skin, HasClientEdge(m_hWnd));
    }
    // Expanding or collapsing a branch changes the number of visible rows just as adding or
    // deleting an item does, so the bars follow it too.
    bool refresh = message == TVM_INSERTITEMA || message == TVM_INSERTITEMW || message == TVM_DELETEITEM ||
                   message == TVM_EXPAND;
    return OverlayProc<CContactTree>(this, m_skin, message, wParam, lParam, refresh);
}
