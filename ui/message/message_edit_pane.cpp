/*
 * Adds a tool bar, a context menu, font and size pickers, link opening and special keys to the
 * message edit. CreateToolbar makes the bar a child of the pane's parent and measures it; Layout
 * uses that size to place bar, edit and label together, so it should run after the bar exists.
 * PickFont and PickSize change both the pane's own format and the shared
 * SMessageCharFormat::Default(), which they save. The shell and the font dialog are called through
 * the replaceable pointers s_pfnOpen and s_pfnChooseFont.
 */
#include "message/message_edit_pane.h"

#include <shellapi.h>

#include <string>

#include "message/message_services.h"
#include "skin_menu.h"

namespace {

BOOL ShellOpen(const CString& target) {
    HCURSOR old = ::SetCursor(::LoadCursor(NULL, IDC_WAIT));
    HINSTANCE r = ::ShellExecuteA(NULL, NULL, target, NULL, NULL, SW_SHOW);
    ::SetCursor(old);
    // ShellExecute reports success by a value above 32; the result is not a real handle.
    return (INT_PTR)r > 32;
}

BOOL SystemFontDialog(CHOOSEFONTA* choice) { return ::ChooseFontA(choice); }

BOOL CtrlDown() { return (::GetKeyState(VK_CONTROL) & 0x8000) != 0; }
BOOL ShiftDown() { return (::GetKeyState(VK_SHIFT) & 0x8000) != 0; }

struct SizeChoice {
    UINT command;
    LONG height;
};
// Heights are in twips, twentieths of a point: 320 is 16 points and 160 is 8. The ids are
// consecutive, which PickSize needs for its radio group.
const SizeChoice kSizes[] = {{32782, 320}, {32783, 280}, {32784, 240}, {32785, 200}, {32786, 160}};

}  // namespace

BOOL (*CMessageEditPane::s_pfnOpen)(const CString&) = &ShellOpen;
BOOL (*CMessageEditPane::s_pfnChooseFont)(CHOOSEFONTA*) = &SystemFontDialog;

BEGIN_MESSAGE_MAP(CMessageEditPane, CMessageEdit)
    ON_WM_CONTEXTMENU()
    ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

CMessageEditPane::CMessageEditPane() : m_szToolbar(0, 0), m_hImages(NULL), m_hHotImages(NULL) {}

CMessageEditPane::~CMessageEditPane() {
    // The tool bar does not own the lists it was given.
    if (m_toolbar.m_hWnd != NULL && ::IsWindow(m_toolbar.m_hWnd)) m_toolbar.DestroyWindow();
    // Freed only now that the bar, which draws from them, is gone.
    if (m_hImages != NULL) ImageList_Destroy(m_hImages);
    if (m_hHotImages != NULL) ImageList_Destroy(m_hHotImages);
}

void CMessageEditPane::LoadToolImages() {
    if (m_hImages != NULL) return;
    HINSTANCE module = AfxGetResourceHandle();
    m_hImages = ImageList_LoadImageA(module, MAKEINTRESOURCEA(IDB_EDITOR_TOOLS), kToolImageWidth, 0, kToolKeyColour,
                                     IMAGE_BITMAP, LR_CREATEDIBSECTION);
    m_hHotImages = ImageList_LoadImageA(module, MAKEINTRESOURCEA(IDB_EDITOR_TOOLS_HOT), kToolImageWidth, 0,
                                        kToolKeyColour, IMAGE_BITMAP, LR_CREATEDIBSECTION);
}

// ids and tips need count entries each, and so does images unless it is NULL. The pane must
// already have a parent, which becomes the bar's parent too. Pictures that fail to load are no
// failure: the buttons then carry text.
BOOL CMessageEditPane::CreateToolbar(const UINT* ids, const int* images, const char* const* tips, int count) {
    CWnd* parent = GetParent();
    if (parent == NULL || count <= 0) return FALSE;
    if (!m_toolbar.CreateEx(parent, TBSTYLE_FLAT | TBSTYLE_TOOLTIPS,
                            WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER))
        return FALSE;
    HWND bar = m_toolbar.m_hWnd;
    ::SendMessageA(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // Mixed buttons without BTNS_SHOWTEXT: the text is the button's tip only.
    ::SendMessageA(bar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS | TBSTYLE_EX_MIXEDBUTTONS);
    LoadToolImages();
    if (m_hImages != NULL) {
        ::SendMessageA(bar, TB_SETBITMAPSIZE, 0, MAKELPARAM(kToolImageWidth, kToolImageHeight));
        ::SendMessageA(bar, TB_SETIMAGELIST, 0, (LPARAM)m_hImages);
        if (m_hHotImages != NULL) ::SendMessageA(bar, TB_SETHOTIMAGELIST, 0, (LPARAM)m_hHotImages);
    } else {
        ::SendMessageA(bar, TB_SETBITMAPSIZE, 0, MAKELPARAM(0, 0));
    }
    // Zero when the strip did not load, which makes each button below a text button.
    const int pictures = m_hImages != NULL ? ImageList_GetImageCount(m_hImages) : 0;
    for (int i = 0; i < count; ++i) {
        // Each text twice NUL-ended, as TB_ADDSTRING reads a list.
        CString text = tips[i];
        std::string list(text, text.GetLength());
        list.push_back('\0');
        list.push_back('\0');
        int index = (int)::SendMessageA(bar, TB_ADDSTRINGA, 0, (LPARAM)list.data());
        // Without its picture a button shows its text instead.
        const BOOL pictured = images != NULL && images[i] >= 0 && images[i] < pictures;
        TBBUTTON b;
        memset(&b, 0, sizeof b);
        b.iBitmap = pictured ? images[i] : I_IMAGENONE;
        b.idCommand = (int)ids[i];
        b.fsState = TBSTATE_ENABLED;
        b.fsStyle = (BYTE)(BTNS_BUTTON | BTNS_AUTOSIZE | (pictured ? 0 : BTNS_SHOWTEXT) | (i == 0 ? BTNS_DROPDOWN : 0));
        b.iString = index;
        ::SendMessageA(bar, TB_ADDBUTTONSA, 1, (LPARAM)&b);
    }
    ::SendMessageA(bar, TB_AUTOSIZE, 0, 0);
    // The measured size: the buttons side by side, the tallest one.
    int width = 1, height = 0;
    int buttons = (int)::SendMessageA(bar, TB_BUTTONCOUNT, 0, 0);
    for (int i = 0; i < buttons; ++i) {
        RECT r;
        if (!::SendMessageA(bar, TB_GETITEMRECT, i, (LPARAM)&r)) continue;
        width += r.right - r.left;
        if (r.bottom - r.top > height) height = r.bottom - r.top;
    }
    // One pixel is added each way: three buttons of 23 by 22 give 1 + 69 = 70 wide and 22 + 1 = 23
    // high.
    m_szToolbar = CSize(width, height + 1);
    return TRUE;
}

void CMessageEditPane::ShowToolButton(UINT id, BOOL show) {
    // The message takes a hide flag, hence the negation. m_szToolbar is not measured again, so
    // Layout keeps room for hidden buttons.
    if (m_toolbar.m_hWnd) ::SendMessageA(m_toolbar.m_hWnd, TB_HIDEBUTTON, id, MAKELPARAM(!show, 0));
}

// Coordinates are the parent's. With left 0, top 0, right 300, bottom 200, offset 10 and a bar of
// 70 by 23, the bar lands at (230, 11), the edit starts at 10 + 23 + 2 = 35 and is 198 - 35 = 163
// high; a label 14 high goes to 35 - 3 - 14 = 18.
void CMessageEditPane::Layout(int left, int top, int right, int bottom, int offset, UINT labelId) {
    int barHeight = 0;
    if (m_toolbar.m_hWnd) {
        barHeight = m_szToolbar.cy;
        int x = right - m_szToolbar.cx > left ? right - m_szToolbar.cx : left;
        int y = top + offset + 1 < bottom ? top + offset + 1 : bottom;
        m_toolbar.SetWindowPos(NULL, x, y, m_szToolbar.cx, m_szToolbar.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    int editTop = top + offset + barHeight + 2;
    // In an area too low for the bar and the edit, both edges of the edit stop at bottom: its
    // height becomes 0, never negative.
    if (editTop > bottom) editTop = bottom;
    int editBottom = bottom - 2 > editTop ? bottom - 2 : editTop;
    SetWindowPos(NULL, left, editTop, right - left, editBottom - editTop, SWP_NOZORDER | SWP_NOACTIVATE);
    CWnd* parent = GetParent();
    CWnd* label = labelId && parent ? parent->GetDlgItem(labelId) : NULL;
    if (label != NULL) {
        CRect r;
        label->GetWindowRect(&r);
        label->SetWindowPos(NULL, left, editTop - 3 - r.Height(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CMessageEditPane::PasteInOwnFormat() {
    SendMessage(WM_PASTE);
    // Set after the paste, so the pane's own format is the default again whatever was pasted. The
    // paste keys and the menu both come through here.
    SetDefaultCharFormat(GetFormat());
}

// TRUE marks the key as dealt with, so that the control should not act on it. A read-only pane
// claims the paste keys too, but pastes nothing.
BOOL CMessageEditPane::FilterKey(const MSGFILTER* filter, CWnd* dialog) {
    if (filter == NULL) return FALSE;
    const UINT key = (UINT)filter->wParam;
    const BOOL paste = (CtrlDown() && key == 'V') || (ShiftDown() && key == VK_INSERT);
    const BOOL send = CtrlDown() && key == VK_RETURN;
    if (filter->msg == WM_KEYDOWN) {
        if (paste) {
            if (!(GetStyle() & ES_READONLY)) PasteInOwnFormat();
            return TRUE;
        }
        if (send) {
            if (dialog != NULL) {
                dialog->SendMessage(WM_COMMAND, IDOK, 0);
                // TRUE says the first parameter is a window handle: the focus comes back to this
                // pane after the command.
                dialog->SendMessage(WM_NEXTDLGCTL, (WPARAM)m_hWnd, TRUE);
            }
            return TRUE;
        }
        return FALSE;
    }
    // The release is claimed like its press, as long as the modifier is still down.
    if (filter->msg == WM_KEYUP) return paste || send;
    // The character of a swallowed Ctrl+Enter.
    if (filter->msg == WM_CHAR && CtrlDown() && (key == '\n' || key == '\r')) return TRUE;
    return FALSE;
}

BOOL CMessageEditPane::PickFont() {
    SMessageCharFormat& own = GetFormat();
    HDC screen = ::GetDC(NULL);
    const int ppi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ::ReleaseDC(NULL, screen);
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    // Twips to pixels: 200 / 20 is 10 points, and at 96 dpi MulDiv(10, 96, 72) is 13. The minus
    // sign asks for character height rather than cell height.
    lf.lfHeight = -MulDiv(own.yHeight / 20, ppi, 72);
    lf.lfWeight = (own.dwEffects & CFE_BOLD) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (own.dwEffects & CFE_ITALIC) != 0;
    lf.lfUnderline = (own.dwEffects & CFE_UNDERLINE) != 0;
    lf.lfStrikeOut = (own.dwEffects & CFE_STRIKEOUT) != 0;
    lf.lfCharSet = own.bCharSet;
    lf.lfPitchAndFamily = own.bPitchAndFamily;
    lstrcpynA(lf.lfFaceName, own.szFaceName, LF_FACESIZE);
    CHOOSEFONTA choice;
    memset(&choice, 0, sizeof choice);
    choice.lStructSize = sizeof choice;
    choice.hwndOwner = GetParent() ? GetParent()->m_hWnd : m_hWnd;
    choice.lpLogFont = &lf;
    choice.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS | CF_LIMITSIZE;
    choice.nSizeMin = 8;
    choice.nSizeMax = 16;
    choice.rgbColors = own.crTextColor;
    // Nothing has been written to own yet, so a cancelled dialog leaves the format and the default
    // as they were.
    if (s_pfnChooseFont == NULL || !s_pfnChooseFont(&choice)) return FALSE;
    // CFE_AUTOCOLOR has to go as well: with it set, the control would ignore the chosen text
    // colour.
    DWORD effects = own.dwEffects & ~(CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT | CFE_AUTOCOLOR);
    if (lf.lfWeight >= FW_BOLD) effects |= CFE_BOLD;
    if (lf.lfItalic) effects |= CFE_ITALIC;
    if (lf.lfUnderline) effects |= CFE_UNDERLINE;
    if (lf.lfStrikeOut) effects |= CFE_STRIKEOUT;
    own.dwEffects = effects;
    own.crTextColor = choice.rgbColors;
    lstrcpynA(own.szFaceName, lf.lfFaceName, LF_FACESIZE);
    own.bCharSet = lf.lfCharSet;
    own.bPitchAndFamily = lf.lfPitchAndFamily;
    // Tenths of a point, twice: twips.
    own.yHeight = choice.iPointSize * 2;
    own.ToText();
    SetDefaultCharFormat(own);
    SMessageCharFormat::Default() = own;
    SMessageCharFormat::Default().Save();
    return TRUE;
}

// Rounds up to the next offered size, so odd heights still get a mark: 200 gives 32785, 220 gives
// 32784. Above 320 the largest is taken, below 160 the smallest.
UINT CMessageEditPane::SizeCommandOf(LONG height) {
    if (height >= 281) return 32782;
    if (height >= 241) return 32783;
    if (height >= 201) return 32784;
    if (height >= 161) return 32785;
    return 32786;
}

LONG CMessageEditPane::HeightOfCommand(UINT command) {
    for (const SizeChoice& c : kSizes)
        if (c.command == command) return c.height;
    // Also the answer for a menu closed without a choice, whose command is 0; PickSize then
    // changes nothing.
    return 0;
}

int CMessageEditPane::PickSize(CPoint point) {
    CMenu menu;
    if (!menu.LoadMenu(IDR_SIZE_MENU)) return 0;
    CMenu* sub = menu.GetSubMenu(0);
    if (sub == NULL) return 0;
    SMessageCharFormat& def = SMessageCharFormat::Default();
    // The mark shows the shared default, which may differ from this pane's own height.
    sub->CheckMenuRadioItem(32782, 32786, SizeCommandOf(def.yHeight), MF_BYCOMMAND);
    UINT chosen = (UINT)TrackSkinnedPopupMenu(sub->m_hMenu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, point.x,
                                              point.y, GetParent()->GetSafeHwnd(), NULL, TRUE);
    LONG height = HeightOfCommand(chosen);
    if (height == 0) return 0;
    def.yHeight = height;
    def.Save();
    GetFormat().yHeight = height;
    SetDefaultCharFormat(GetFormat());
    return (int)height;
}

BOOL CMessageEditPane::OpenLink(const ENLINK* link) {
    if (link == NULL || link->msg != WM_LBUTTONUP) return FALSE;
    // An empty range, or one of kMaxLinkLength characters or more, is refused before the selection
    // is touched.
    if (link->chrg.cpMax - link->chrg.cpMin >= kMaxLinkLength || link->chrg.cpMax <= link->chrg.cpMin) return FALSE;
    CHARRANGE old;
    GetSel(old);
    CHARRANGE range = link->chrg;
    // The text is read through the selection, so the user's own selection is put back before the
    // link opens.
    SetSel(range);
    CString target = GetSelText();
    SetSel(old);
    return s_pfnOpen != NULL && s_pfnOpen(target);
}

void CMessageEditPane::MenuState(BOOL* copy, BOOL* paste, BOOL* cut, BOOL* selectAll) const {
    const BOOL readOnly = (GetStyle() & ES_READONLY) != 0;
    CHARRANGE sel;
    GetSel(sel);
    const BOOL selected = sel.cpMax != sel.cpMin;
    *copy = selected;
    *cut = selected && !readOnly;
    *paste = !readOnly && ::IsClipboardFormatAvailable(CF_TEXT);
    *selectAll = GetWindowTextLength() > 0;
}

void CMessageEditPane::RunMenuCommand(UINT command) {
    switch (command) {
    case ID_MENU_COPY: SendMessage(WM_COPY); break;
    case ID_MENU_PASTE: PasteInOwnFormat(); break;
    case ID_MENU_CUT: SendMessage(WM_CUT); break;
    case ID_MENU_SELECT_ALL: SetSel(0, -1); break;
    default: break;
    }
}

void CMessageEditPane::OnContextMenu(CWnd*, CPoint point) {
    // (-1, -1) is how the keyboard asks for the menu: it opens at the pane's centre, held inside
    // the work area. The right and bottom edges lie outside that area, so with right at 1920 a
    // centre at 2000 becomes 1919.
    if (point.x == -1 && point.y == -1) {
        CRect r;
        GetWindowRect(&r);
        point = r.CenterPoint();
        RECT work;
        if (::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
            point.x = point.x < work.left ? work.left : (point.x >= work.right ? work.right - 1 : point.x);
            point.y = point.y < work.top ? work.top : (point.y >= work.bottom ? work.bottom - 1 : point.y);
        }
    }
    CMenu menu;
    if (!menu.LoadMenu(IDR_EDIT_MENU)) return;
    CMenu* sub = menu.GetSubMenu(0);
    if (sub == NULL) return;
    BOOL copy, paste, cut, all;
    MenuState(&copy, &paste, &cut, &all);
    sub->EnableMenuItem(ID_MENU_COPY, MF_BYCOMMAND | (copy ? MF_ENABLED : MF_GRAYED));
    sub->EnableMenuItem(ID_MENU_PASTE, MF_BYCOMMAND | (paste ? MF_ENABLED : MF_GRAYED));
    sub->EnableMenuItem(ID_MENU_CUT, MF_BYCOMMAND | (cut ? MF_ENABLED : MF_GRAYED));
    sub->EnableMenuItem(ID_MENU_SELECT_ALL, MF_BYCOMMAND | (all ? MF_ENABLED : MF_GRAYED));
    // TPM_RETURNCMD brings the choice back here, where RunMenuCommand applies it to this pane,
    // instead of sending the parent a WM_COMMAND.
    UINT chosen = (UINT)TrackSkinnedPopupMenu(sub->m_hMenu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, point.x,
                                              point.y, GetParent()->GetSafeHwnd(), NULL, TRUE);
    if (chosen != 0) RunMenuCommand(chosen);
}

UINT CMessageEditPane::OnGetDlgCode() {
    // Tabbing in does not select the text.
    return (UINT)Default() & ~DLGC_HASSETSEL;
}
