/*
 * Draws the main window's picture buttons and turns mouse, focus and Enter into looks and actions.
 * InitFirst loads the bitmaps and InitSecond adds the tool tip, which needs the button's window.
 * Mouse messages pass through WindowProc, which updates m_bHover and asks for a repaint; DrawItem
 * then works out the current state and lets the virtual DrawState paint it into a CMemDC. Clicks
 * come back from the parent through OnChildNotify to OnClicked. The two toggles also tell their
 * IToolbarOwner of a change and keep their setting in the registry.
 */
#include "main/toolbar_buttons.h"

#include <tessel.h>
#include <scoped_handle.h>

#include <algorithm>

// ---------------------------------------------------------------- CMemDC

CMemDC::CMemDC(CDC* target, const CRect& rect) : m_pTarget(target), m_rect(rect), m_hBitmap(NULL), m_hOld(NULL) {
    HDC dc = ::CreateCompatibleDC(target->m_hDC);
    // The bitmap is made from the target, not from the new memory DC, which starts with a
    // monochrome bitmap and would give another one. An empty rectangle still gets a 1 by 1 bitmap.
    m_hBitmap = ::CreateCompatibleBitmap(target->m_hDC, std::max(1, (int)rect.Width()), std::max(1, (int)rect.Height()));
    m_hOld = ::SelectObject(dc, m_hBitmap);
    Attach(dc);
    // Drawing in the target's coordinates lands at the bitmap's origin.
    ::SetWindowOrgEx(dc, rect.left, rect.top, NULL);
    ::FillRect(dc, &m_rect, ::GetSysColorBrush(COLOR_BTNFACE));
}

// The picture reaches the target only here, so drawing must be finished before the object leaves
// its scope, and the target must still be valid then. The old bitmap is selected back first
// because a bitmap cannot be deleted properly while a DC holds it.
CMemDC::~CMemDC() {
    ::BitBlt(m_pTarget->m_hDC, m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), m_hDC, m_rect.left, m_rect.top,
             SRCCOPY);
    ::SelectObject(m_hDC, m_hOld);
    ::DeleteObject(m_hBitmap);
    // Detached, so that the CDC base destructor does not delete the same handle again.
    HDC dc = Detach();
    ::DeleteDC(dc);
}

// ---------------------------------------------------------------- CToolbarButton

CToolbarButton::CToolbarButton()
    : m_bHover(FALSE), m_nBitmapWidth(0), m_nBitmapHeight(0), m_pfnTrackMouseEvent(NULL), m_hNormal(NULL),
      m_hPressed(NULL), m_hFocus(NULL), m_hHover(NULL), m_crKey(kToolbarKeyColour) {}

CToolbarButton::~CToolbarButton() {
    if (m_tooltip.m_hWnd != NULL) m_tooltip.DestroyWindow();
    for (HBITMAP b : {m_hNormal, m_hPressed, m_hFocus, m_hHover})
        if (b != NULL) ::DeleteObject(b);
}

// The size 0, 0 without LR_DEFAULTSIZE takes the resource's own size. The caller owns the bitmap
// and must delete it; a failed load gives NULL.
HBITMAP CToolbarButton::LoadPicture(UINT id) {
    return (HBITMAP)::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR);
}

// The order is normal, focus, pressed, hover, which differs from the order of the STATE_ values.
// The result is FALSE if one of the four is missing, but those that did load are kept and drawn.
BOOL CToolbarButton::Init(UINT normal, UINT focus, UINT pressed, UINT hover) {
    HMODULE user = ::GetModuleHandleA("User32.dll");
    // Looked up at run time; if it is not found, TrackLeave does nothing.
    m_pfnTrackMouseEvent = user ? (BOOL(WINAPI*)(LPTRACKMOUSEEVENT))::GetProcAddress(user, "TrackMouseEvent") : NULL;
    // Frees the bitmaps of an earlier Init. The four members are overwritten right after, so no
    // deleted handle stays behind.
    for (HBITMAP b : {m_hNormal, m_hPressed, m_hFocus, m_hHover})
        if (b != NULL) ::DeleteObject(b);
    m_hNormal = LoadPicture(normal);
    m_hFocus = LoadPicture(focus);
    m_hPressed = LoadPicture(pressed);
    m_hHover = LoadPicture(hover);
    m_nBitmapWidth = m_nBitmapHeight = 0;
    BITMAP bm;
    // The size comes from the normal bitmap alone and stays 0 by 0 if that one did not load.
    if (m_hNormal != NULL && ::GetObjectA(m_hNormal, sizeof(bm), &bm) == sizeof(bm)) {
        m_nBitmapWidth = bm.bmWidth;
        m_nBitmapHeight = bm.bmHeight;
    }
    m_bHover = FALSE;
    return m_hNormal != NULL && m_hFocus != NULL && m_hPressed != NULL && m_hHover != NULL;
}

// Fails without a window, which is why the tip belongs to InitSecond. The tip control is created
// on the first call and reused later.
BOOL CToolbarButton::SetTooltip(const char* text) {
    if (m_hWnd == NULL) return FALSE;
    if (m_tooltip.m_hWnd == NULL && !m_tooltip.Create(this, TTS_ALWAYSTIP)) return FALSE;
    BOOL added = m_tooltip.AddTool(this, text ? text : "");
    m_tooltip.Activate(TRUE);
    return added;
}

// The first match wins: pressed, then hover, then focus. A focused button under the mouse is
// therefore drawn as hover, and as pressed while it is held down.
int CToolbarButton::CurrentState() const {
    UINT state = m_hWnd ? GetState() : 0;
    if (state & BST_PUSHED) return STATE_PRESSED;
    if (m_bHover) return STATE_HOVER;
    if (state & BST_FOCUS) return STATE_FOCUS;
    return STATE_NORMAL;
}

HBITMAP CToolbarButton::BitmapOfState(int state) const {
    switch (state) {
    case STATE_PRESSED: return m_hPressed;
    case STATE_HOVER: return m_hHover;
    case STATE_FOCUS: return m_hFocus;
    default: return m_hNormal;
    }
}

void CToolbarButton::DrawState(CDC* memDC, int state) {
    HBITMAP bitmap = BitmapOfState(state);
    // Without a bitmap the button shows the plain face colour that CMemDC filled in.
    if (bitmap == NULL) return;
    BITMAP bm;
    if (::GetObjectA(bitmap, sizeof(bm), &bm) != sizeof(bm)) return;
    ScopedDC src(::CreateCompatibleDC(memDC->m_hDC));
    HGDIOBJ old = ::SelectObject(src.Get(), bitmap);
    ::BitBlt(memDC->m_hDC, 0, 0, bm.bmWidth, bm.bmHeight, src.Get(), 0, 0, SRCCOPY);
    ::SelectObject(src.Get(), old);
}

// Three raster steps do the work. For destination 0F and source F0, the first XOR gives FF. Where
// the mask is white, AND keeps FF and the second XOR gives 0F, the old destination. Where it is
// black, AND gives 00 and the XOR gives F0, the bitmap's pixel.
void CToolbarButton::DrawTransparent(CDC* dc, HBITMAP bitmap, int x, int y, COLORREF key) {
    BITMAP bm;
    if (bitmap == NULL || ::GetObjectA(bitmap, sizeof(bm), &bm) != sizeof(bm)) return;
    int w = bm.bmWidth, h = bm.bmHeight;
    ScopedDC src(::CreateCompatibleDC(dc->m_hDC));
    HGDIOBJ oldSrc = ::SelectObject(src.Get(), bitmap);
    ScopedDC maskDC(::CreateCompatibleDC(dc->m_hDC));
    // One bit per pixel: a colour to monochrome copy turns pixels of the source DC's background
    // colour white and the others black, so that background must be the key colour during the
    // copy.
    ScopedBitmap mask(::CreateBitmap(w, h, 1, 1, NULL));
    HGDIOBJ oldMask = ::SelectObject(maskDC.Get(), mask.Get());
    // The mask is white where the bitmap has the key colour.
    COLORREF oldBack = ::SetBkColor(src.Get(), key);
    ::BitBlt(maskDC.Get(), 0, 0, w, h, src.Get(), 0, 0, SRCCOPY);
    ::SetBkColor(src.Get(), oldBack);
    // Copying a monochrome bitmap to a colour DC paints its white as the background colour and its
    // black as the text colour. The AND step needs pure white and pure black, so both are set here
    // and put back afterwards.
    COLORREF back = ::SetBkColor(dc->m_hDC, RGB(255, 255, 255));
    COLORREF text = ::SetTextColor(dc->m_hDC, RGB(0, 0, 0));
    ::BitBlt(dc->m_hDC, x, y, w, h, src.Get(), 0, 0, SRCINVERT);
    ::BitBlt(dc->m_hDC, x, y, w, h, maskDC.Get(), 0, 0, SRCAND);
    ::BitBlt(dc->m_hDC, x, y, w, h, src.Get(), 0, 0, SRCINVERT);
    ::SetBkColor(dc->m_hDC, back);
    ::SetTextColor(dc->m_hDC, text);
    ::SelectObject(maskDC.Get(), oldMask);
    ::SelectObject(src.Get(), oldSrc);
}

void CToolbarButton::DrawItem(LPDRAWITEMSTRUCT dis) {
    CDC* dc = CDC::FromHandle(dis->hDC);
    CRect client;
    GetClientRect(&client);
    // The copy to the screen happens when mem is destroyed at the end of this method, after
    // DrawState has painted.
    CMemDC mem(dc, client);
    DrawState(&mem, CurrentState());
}

// Windows sends one WM_MOUSELEAVE for each request and then forgets it, so tracking is asked for
// anew each time hovering starts.
void CToolbarButton::TrackLeave() {
    if (m_pfnTrackMouseEvent == NULL) return;
    TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, m_hWnd, 0};
    m_pfnTrackMouseEvent(&tme);
}

void CToolbarButton::OnMouseMoved(CPoint) {
    // Further moves change nothing while the hover look is on; without this test each one would
    // ask for tracking and a repaint.
    if (m_bHover) return;
    m_bHover = TRUE;
    TrackLeave();
    Invalidate(FALSE);
}

LRESULT CToolbarButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_MOUSEMOVE:
        // The casts to short keep negative coordinates, which occur while the button has the mouse
        // captured: FFFB becomes -5, not 65531.
        OnMouseMoved(CPoint((short)LOWORD(lParam), (short)HIWORD(lParam)));
        break;
    case WM_MOUSELEAVE:
        m_bHover = FALSE;
        Invalidate(FALSE);
        return 0;
    case WM_ERASEBKGND:
        // The background counts as erased because DrawItem covers the whole client area; erasing
        // it first would flicker.
        return TRUE;
    default:
        break;
    }
    return CButton::WindowProc(message, wParam, lParam);
}

// MFC offers the parent's WM_COMMAND to the button first, and this is where a click becomes
// OnClicked.
BOOL CToolbarButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        OnClicked();
        return FALSE;  // the parent may still hear of the click
    }
    return CButton::OnChildNotify(message, wParam, lParam, pResult);
}

// Sent, so the parent has handled the click on return. The message is reflected to OnChildNotify
// and so to OnClicked; an OnClicked that called this method would therefore never end.
void CToolbarButton::NotifyParentOfClick() {
    CWnd* parent = GetParent();
    if (parent) parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED), (LPARAM)m_hWnd);
}

BOOL CToolbarButton::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->hwnd == m_hWnd) {
        if (pMsg->message == WM_MOUSEMOVE && m_tooltip.m_hWnd != NULL) m_tooltip.RelayEvent(pMsg);
        // Enter is caught before the dialog's own keyboard handling, which would press the default
        // button instead. TRUE ends the message here.
        if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN && ::GetFocus() == m_hWnd) {
            OnEnter();
            return TRUE;
        }
    }
    return CButton::PreTranslateMessage(pMsg);
}

// ---------------------------------------------------------------- tool buttons

#define VANTRY_TOOL_INIT(cls, n, f, p, h, tip) \
    void cls::InitFirst() { Init(n, f, p, h); } \
    void cls::InitSecond() { SetTooltip(tip); }
// The numbers follow Init's order: normal, focus, pressed, hover. The tip expression is pasted
// into InitSecond, so the GetStrByID of the main-menu button runs when the tip is set.
VANTRY_TOOL_INIT(CArchiveButton, 586, 584, 587, 585, "Archive")
VANTRY_TOOL_INIT(CConferenceButton, 590, 589, 591, 588, "Conference")
VANTRY_TOOL_INIT(CFileTransferButton, 760, 758, 757, 759, "File Transfer")
VANTRY_TOOL_INIT(CHistoryButton, 594, 600, 595, 593, "History")
VANTRY_TOOL_INIT(CSearchButton, 598, 596, 599, 597, "Search")
VANTRY_TOOL_INIT(CMultimediaChatButton, 686, 684, 679, 685, "Multimedia Chat")
VANTRY_TOOL_INIT(CVoiceChatButton, 681, 683, 682, 680, "Voice Chat")
VANTRY_TOOL_INIT(CMainMenuButton, 629, 631, 628, 630, GetStrByID(1007, NULL))
#undef VANTRY_TOOL_INIT

// ---------------------------------------------------------------- CStatusButton

namespace {
// normal, focus, pressed, hover of online, offline, away, busy
const UINT kStatusSets[4][4] = {
    {635, 633, 636, 634}, {664, 662, 661, 663}, {660, 658, 657, 659}, {656, 653, 654, 655}};
}  // namespace

// Starts as offline. The zeroed table lets InitFirst see which pictures still have to be loaded.
CStatusButton::CStatusButton() : m_nStatus(2) { memset(m_hSets, 0, sizeof(m_hSets)); }

CStatusButton::~CStatusButton() {
    for (auto& set : m_hSets)
        for (HBITMAP b : set)
            if (b != NULL) ::DeleteObject(b);
}

// The base gets its own copy of the offline set, so its handles and those in m_hSets are separate
// and each destructor deletes its own.
void CStatusButton::InitFirst() {
    Init(kStatusSets[1][0], kStatusSets[1][1], kStatusSets[1][2], kStatusSets[1][3]);
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 4; ++k)
            if (m_hSets[s][k] == NULL) m_hSets[s][k] = LoadPicture(kStatusSets[s][k]);
}

void CStatusButton::InitSecond() { SetTooltip(GetStrByID(1008, NULL)); }

// Status 1 to 4 gives row 0 to 3: 4 gives row 3, busy. Values such as 0 or 7 give row 1, offline.
int CStatusButton::SetOfStatus(int status) { return status >= 1 && status <= 4 ? status - 1 : 1; }

void CStatusButton::SetStatus(int status) {
    m_nStatus = status;
    if (m_hWnd != NULL) Invalidate(FALSE);
}

void CStatusButton::DrawState(CDC* memDC, int state) {
    // The table's columns are normal, focus, pressed, hover, while the STATE_ values run normal,
    // hover, focus, pressed. Hover is state 1 but column 3, so the state cannot serve as the
    // index.
    int column = state == STATE_PRESSED ? 2 : state == STATE_HOVER ? 3 : state == STATE_FOCUS ? 1 : 0;
    DrawTransparent(memDC, m_hSets[SetOfStatus(m_nStatus)][column], 0, 0, m_crKey);
}

// ---------------------------------------------------------------- CViewToggleButton

CViewToggleButton::CViewToggleButton()
    : m_bAllShown(TRUE), m_hLeft(NULL), m_hRight(NULL), m_pOwner(NULL), m_bInitialised(FALSE) {
    memset(m_hOnline, 0, sizeof(m_hOnline));
    // The halves overlap near the bottom: the left one's edge slants from x 36 at the top to x 56
    // at y 26, and the right one begins at x 50. Point (52, 24) lies in both, and m_bAllShown
    // decides which half is tested.
    const POINT left[] = {{0, 26}, {0, 0}, {36, 0}, {56, 26}};
    const POINT right[] = {{50, 0}, {84, 0}, {110, 26}, {50, 26}};
    m_hLeft = ::CreatePolygonRgn(left, 4, ALTERNATE);
    m_hRight = ::CreatePolygonRgn(right, 4, ALTERNATE);
}

CViewToggleButton::~CViewToggleButton() {
    for (HBITMAP b : m_hOnline)
        if (b != NULL) ::DeleteObject(b);
    if (m_hLeft) ::DeleteObject(m_hLeft);
    if (m_hRight) ::DeleteObject(m_hRight);
}

void CViewToggleButton::InitFirst() {
    Init(618, 616, 617, 640);
    const UINT online[4] = {621, 619, 622, 620};
    for (int k = 0; k < 4; ++k)
        if (m_hOnline[k] == NULL) m_hOnline[k] = LoadPicture(online[k]);
    // From here on WM_DESTROY stores the view.
    m_bInitialised = TRUE;
}

// The tips split the button at the middle of its width, not along the slanted regions: a width of
// 110 gives 0 to 55 and 55 to 110. Tools with a rectangle need ids other than 0, hence 1 and 2.
void CViewToggleButton::AddTools() {
    if (m_tooltip.m_hWnd == NULL) return;
    CRect client;
    GetClientRect(&client);
    CRect left(client.left, client.top, client.left + client.Width() / 2, client.bottom);
    CRect right(left.right, client.top, client.right, client.bottom);
    m_tooltip.AddTool(this, "All Users", &left, 1);
    m_tooltip.AddTool(this, "Active Users", &right, 2);
}

// Does not use SetTooltip, which would add a single tip for the whole button.
void CViewToggleButton::InitSecond() {
    if (m_hWnd == NULL) return;
    if (m_tooltip.m_hWnd == NULL && !m_tooltip.Create(this, TTS_ALWAYSTIP)) return;
    AddTools();
    m_tooltip.Activate(TRUE);
}

BOOL CViewToggleButton::PreTranslateMessage(MSG* pMsg) {
    // Adds the two tips if the control has none, before the base class relays the mouse move to
    // it.
    if (pMsg->hwnd == m_hWnd && m_tooltip.m_hWnd != NULL && m_tooltip.GetToolCount() == 0) AddTools();
    return CToolbarButton::PreTranslateMessage(pMsg);
}

// Changes only the button's own state and picture. The owner is not called and nothing is stored,
// so the caller sets the list itself.
void CViewToggleButton::SetState(BOOL onlineOnly) {
    m_bAllShown = !onlineOnly;
    if (m_hWnd != NULL) Invalidate(FALSE);
}

void CViewToggleButton::OnMouseMoved(CPoint point) {
    // Hover only over the half that would change the view.
    HRGN region = m_bAllShown ? m_hRight : m_hLeft;
    BOOL inside = region != NULL && ::PtInRegion(region, point.x, point.y);
    // Asks for tracking when the pointer enters the half that counts. With all users shown, (20,
    // 10) gives no hover and (70, 10) does.
    if (inside && !m_bHover) TrackLeave();
    m_bHover = inside;
    Invalidate(FALSE);
}

// A click on the half already in force changes nothing. Mode 1 is online-only and is stored as 1,
// mode 2 is all users and is stored as 0. The owner is called before m_bAllShown changes, so
// AllShown still gives the old value during that call.
void CViewToggleButton::ClickAt(CPoint point) {
    if (m_bAllShown && m_hRight && ::PtInRegion(m_hRight, point.x, point.y)) {
        if (m_pOwner) m_pOwner->SetViewMode(1);
        WriteKey("", "VIEW_ONLINE", 1, REGROOT_PRODUCT_CU);
        m_bAllShown = FALSE;
    } else if (!m_bAllShown && m_hLeft && ::PtInRegion(m_hLeft, point.x, point.y)) {
        if (m_pOwner) m_pOwner->SetViewMode(2);
        WriteKey("", "VIEW_ONLINE", 0, REGROOT_PRODUCT_CU);
        m_bAllShown = TRUE;
    } else {
        return;
    }
    // The pointer now rests on the half in force, which has no hover look.
    m_bHover = FALSE;
    Invalidate(FALSE);
}

// The click notification carries no position, so the cursor's place tells which half was meant.
void CViewToggleButton::OnClicked() {
    CPoint point;
    ::GetCursorPos(&point);
    ScreenToClient(&point);
    ClickAt(point);
}

// Enter switches the view wherever the pointer is. Here the state changes before the owner is
// called, and the stored value follows at WM_DESTROY.
void CViewToggleButton::OnEnter() {
    m_bAllShown = !m_bAllShown;
    if (m_pOwner) m_pOwner->SetViewMode(m_bAllShown ? 2 : 1);
    Invalidate(FALSE);
}

void CViewToggleButton::DrawState(CDC* memDC, int state) {
    HBITMAP bitmap;
    if (m_bAllShown) {
        bitmap = BitmapOfState(state);
    } else {
        int column = state == STATE_PRESSED ? 2 : state == STATE_HOVER ? 3 : state == STATE_FOCUS ? 1 : 0;
        bitmap = m_hOnline[column];
    }
    DrawTransparent(memDC, bitmap, 0, 0, m_crKey);
}

// Stores the final view as the window goes. The flag keeps a button that was never initialised
// from replacing the stored choice with the constructor's default.
LRESULT CViewToggleButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY && m_bInitialised)
        WriteKey("", "VIEW_ONLINE", m_bAllShown ? 0 : 1, REGROOT_PRODUCT_CU);
    return CToolbarButton::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- CToolColumnButton

CToolColumnButton::CToolColumnButton() : m_bShown(TRUE), m_pOwner(NULL), m_bInitialised(FALSE) {
    memset(m_hHidden, 0, sizeof(m_hHidden));
    // Any stored value other than 0 shows the column. If none is stored, the column stays shown
    // and 1 is written for the next start.
    unsigned long value = 1;
    if (ReadKey("", "TB_Visible", value, REGROOT_PRODUCT_CU))
        m_bShown = value != 0;
    else
        WriteKey("", "TB_Visible", 1ul, REGROOT_PRODUCT_CU);
}

CToolColumnButton::~CToolColumnButton() {
    for (HBITMAP b : m_hHidden)
        if (b != NULL) ::DeleteObject(b);
}

void CToolColumnButton::InitFirst() {
    Init(692, 724, 701, 691);
    const UINT hidden[4] = {695, 725, 690, 694};
    for (int k = 0; k < 4; ++k)
        if (m_hHidden[k] == NULL) m_hHidden[k] = LoadPicture(hidden[k]);
    m_bInitialised = TRUE;
}

// The tip names what a click will do, so it depends on the present state, and OnClicked has to
// change it along with m_bShown.
void CToolColumnButton::InitSecond() { SetTooltip(m_bShown ? "Hide Toolbar" : "Show Toolbar"); }

void CToolColumnButton::OnClicked() {
    m_bShown = !m_bShown;
    if (m_tooltip.m_hWnd != NULL) m_tooltip.UpdateTipText(m_bShown ? "Hide Toolbar" : "Show Toolbar", this);
    if (m_pOwner) m_pOwner->ShowToolColumn(m_bShown);
    Invalidate(FALSE);
}

void CToolColumnButton::DrawState(CDC* memDC, int state) {
    HBITMAP bitmap;
    if (m_bShown) {
        bitmap = BitmapOfState(state);
    } else {
        // Same column order as the hidden[] list in InitFirst: focus is 1, pressed 2 and hover 3.
        int column = state == STATE_PRESSED ? 2 : state == STATE_HOVER ? 3 : state == STATE_FOCUS ? 1 : 0;
        bitmap = m_hHidden[column];
    }
    DrawTransparent(memDC, bitmap, 0, 0, m_crKey);
}

LRESULT CToolColumnButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A click does not write the setting; it is stored here, and only after InitFirst has run.
    if (message == WM_DESTROY && m_bInitialised) WriteKey("", "TB_Visible", (unsigned long)(m_bShown ? 1 : 0), REGROOT_PRODUCT_CU);
    return CToolbarButton::WindowProc(message, wParam, lParam);
}
