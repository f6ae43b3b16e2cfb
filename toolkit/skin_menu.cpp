/*
 * Shows a popup menu in the skin's look by making its items owner-drawn while it is open.
 * TrackSkinnedPopupMenu walks the menu and its submenus, saves each item it converts as a record
 * in one growing buffer, and stores the record's offset as the item's data. It then subclasses the
 * owner window, so that measure, draw and mnemonic messages reach the functions here, which find
 * the record again by that offset. When the menu closes, the owner's procedure is put back and the
 * records are used to restore the items before being freed. All of this state sits in s_menu, so
 * one skinned menu can be open at a time.
 */
#include "skin_menu.h"

#include <cstddef>
#include <scoped_handle.h>
#include <cstdlib>
#include <cstring>

#include "skin_manager.h"

namespace {

// One record per item of the open menu, in one buffer; while the menu is
// open an item's data is its record's offset.
struct MenuRecord {
    HMENU root;
    HMENU menu;
    HICON icon;           // the item's data before, when it was an icon
    ULONG_PTR formerData;
    DWORD textSeparator;  // "-Title" on an item of id 0
    UINT formerType;
    UINT position;
    UINT textLength;
    UINT size;            // header, text and terminator, rounded to 4
    char text[1];
};
// The fixed part of a record, up to its text. Sizes are computed from this and not from
// sizeof(MenuRecord), which also counts text[1] and padding.
const size_t kHeader = offsetof(MenuRecord, text);
const int kMaxDepth = 16;

// Colour ids of what a menu draws.
enum {
    // These values are both string ids for GetColor and indexes into OpenMenu::colours, so that
    // array must have more than kColSelDisabled entries.
    kColBack = 8,
    kColSelBack = 9,
    kColText = 10,
    kColSelText = 11,
    kColLine = 12,
    kColLight = 13,
    kColTitle = 14,
    kColSelDisabled = 17,
};

struct OpenMenu {
    // Set from before the first item is converted until the records are freed; RecordAt and the
    // message handlers refuse to work without it.
    BOOL inUse = FALSE;    // records are held
    BOOL tracking = FALSE; // inside TrackSkinnedPopupMenu
    HMENU root = NULL;
    int count = 0;
    size_t size = 0;
    BYTE* buffer = NULL;
    // The owner's procedure from before subclassing; MenuOwnerProc passes on to it whatever it
    // does not handle.
    WNDPROC ownerProc = NULL;
    COLORREF colours[18] = {};
    HFONT font = NULL;
    HICON check[2] = {};  // disabled, enabled
};
OpenMenu s_menu;

// Item data can be any number the program chose, so it counts as an icon only if GetIconInfo
// accepts it. The answer also decides ownership: RestoreSkinnedMenu destroys what is recognised
// here.
BOOL IsIcon(ULONG_PTR data) {
    if (data == 0)
        return FALSE;
    ICONINFO info = {};
    if (!::GetIconInfo((HICON)data, &info))
        return FALSE;
    ScopedBitmap mask(info.hbmMask), color(info.hbmColor);  // GetIconInfo's copies
    return TRUE;
}

// The record at offset, or NULL when it is not a whole record of the open menu.
MenuRecord* RecordAt(ULONG_PTR offset) {
    // The offset arrives in a window message, so it is checked before use. Testing offset > size
    // first keeps the subtraction after it from wrapping below zero.
    if (!s_menu.inUse || !s_menu.buffer || offset > s_menu.size || s_menu.size - offset < kHeader + 1)
        return NULL;
    MenuRecord* r = (MenuRecord*)(s_menu.buffer + offset);
    if (r->root != s_menu.root || r->size < kHeader + 1 || r->size > s_menu.size - offset)
        return NULL;
    // The text must end inside the record at exactly its stored length, so an offset that points
    // into the middle of a record is very likely to be refused.
    size_t room = r->size - kHeader;
    if (r->textLength >= room || ::strnlen(r->text, room) != r->textLength)
        return NULL;
    return r;
}

// Calls fn on the records in the order they were appended, stepping by each one's size. A size of
// 0 would never advance, so it ends the walk.
template <class Fn>
void ForEachRecord(Fn fn) {
    for (size_t off = 0; s_menu.buffer && off < s_menu.size;) {
        MenuRecord* r = (MenuRecord*)(s_menu.buffer + off);
        if (r->size == 0)
            break;
        fn(r);
        off += r->size;
    }
}

CString ItemText(HMENU menu, UINT pos) {
    // The first query has no buffer and returns only the length. The second needs room for the
    // terminator as well, hence the added 1: "Open" gives 4, then asks with 5.
    MENUITEMINFOA mii = {sizeof(mii), MIIM_STRING};
    if (!::GetMenuItemInfoA(menu, pos, TRUE, &mii) || mii.cch == 0)
        return CString();
    CString text;
    mii.cch += 1;
    mii.dwTypeData = text.GetBuffer(mii.cch);
    BOOL ok = ::GetMenuItemInfoA(menu, pos, TRUE, &mii);
    text.ReleaseBuffer(ok ? (int)mii.cch : 0);
    return text;
}

// Appends a record; its offset, or (size_t)-1 when the buffer cannot grow.
size_t AppendRecord(HMENU menu, UINT pos, const MENUITEMINFOA& mii, const CString& text, BOOL titled) {
    size_t length = (size_t)text.GetLength();
    // Room for header, text and terminator, rounded up to a multiple of 4. With a 36-byte header,
    // "Open" needs 41 bytes and takes 44.
    size_t size = (kHeader + length + 1 + 3) & ~(size_t)3;
    BYTE* grown = (BYTE*)::realloc(s_menu.buffer, s_menu.size + size);
    // A failed realloc leaves the old buffer intact, so the records made so far can still be used
    // to restore the menu.
    if (!grown)
        return (size_t)-1;
    // The buffer may have moved, which is why items hold offsets and not pointers, and why record
    // pointers must not be kept across an append.
    s_menu.buffer = grown;
    size_t offset = s_menu.size;
    MenuRecord* r = (MenuRecord*)(grown + offset);
    ::memset(r, 0, size);
    r->root = s_menu.root;
    r->menu = menu;
    r->formerData = mii.dwItemData;
    r->icon = IsIcon(mii.dwItemData) ? (HICON)mii.dwItemData : NULL;
    r->textSeparator = titled;
    r->formerType = mii.fType;
    r->position = pos;
    r->textLength = (UINT)length;
    r->size = (UINT)size;
    ::memcpy(r->text, (const char*)text, length);
    s_menu.size += size;
    ++s_menu.count;
    return offset;
}

// Converts one menu and, item by item, its submenus. FALSE means memory ran out with the menu
// partly converted; the caller must then call RestoreSkinnedMenu, which undoes the items that have
// records.
BOOL ConvertMenu(HMENU menu, int depth) {
    // Menus nested deeper than this stay as the system draws them. It counts as success and also
    // bounds the recursion.
    if (depth > kMaxDepth)
        return TRUE;
    int count = ::GetMenuItemCount(menu);
    for (int pos = 0; pos < count; ++pos) {
        MENUITEMINFOA mii = {sizeof(mii), MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_CHECKMARKS | MIIM_FTYPE | MIIM_DATA};
        if (!::GetMenuItemInfoA(menu, pos, TRUE, &mii) || (mii.fType & (MFT_BITMAP | MFT_OWNERDRAW)))
            continue;  // a picture item, or one the caller draws itself
        CString text = ItemText(menu, pos);
        // A title line is built by the program: id 0, no submenu. A command
        // whose text begins with "-" (a user's group name) stays a command.
        BOOL titled = !text.IsEmpty() && text[0] == '-' && mii.wID == 0 && mii.hSubMenu == NULL;
        // The record is made before the item is changed, so a converted item has its former type,
        // data and text on record.
        size_t offset = AppendRecord(menu, (UINT)pos, mii, text, titled);
        if (offset == (size_t)-1)
            return FALSE;
        MENUITEMINFOA set = {sizeof(set), MIIM_FTYPE | MIIM_DATA | MIIM_STRING};
        // The separator type keeps a title line from being chosen. It goes only into the live
        // item: the record's formerType stays as it was, and that is how measuring and drawing
        // tell a plain separator from a title.
        set.fType = mii.fType | MFT_OWNERDRAW | (titled ? MFT_SEPARATOR : 0);
        set.dwItemData = offset;
        set.dwTypeData = NULL;  // the record keeps the text
        ::SetMenuItemInfoA(menu, pos, TRUE, &set);
        if (mii.hSubMenu && !ConvertMenu(mii.hSubMenu, depth + 1))
            return FALSE;
    }
    return TRUE;
}

// Needs the record's text and the menu to be alive still, so it must run before the buffer is
// freed.
void RestoreItem(const MenuRecord* r) {
    MENUITEMINFOA set = {sizeof(set), MIIM_FTYPE | MIIM_DATA | MIIM_STRING};
    set.fType = r->formerType;
    // A destroyed icon is no data to hand back.
    set.dwItemData = r->icon ? 0 : r->formerData;
    set.dwTypeData = r->textLength ? (LPSTR)r->text : NULL;
    ::SetMenuItemInfoA(r->menu, r->position, TRUE, &set);
}

// Loads the colours, font and check icons for one opening of the menu; FreeLook releases the GDI
// objects afterwards. An icon that fails to load stays NULL, and DrawItemMark then draws lines.
void LoadLook() {
    SkinManager& m = SkinManager::Current();
    for (UINT id = kColBack; id <= kColSelDisabled; ++id)
        s_menu.colours[id] = m.GetColor(id);
    s_menu.font = ::CreateFontIndirectA(&g_ncMetrics.lfMenuFont);
    HINSTANCE res = m.ResourceModule();
    s_menu.check[0] = (HICON)::LoadImageA(res, MAKEINTRESOURCEA(kMenuCheckDisabledIcon), IMAGE_ICON, 16, 16, 0);
    s_menu.check[1] = (HICON)::LoadImageA(res, MAKEINTRESOURCEA(kMenuCheckIcon), IMAGE_ICON, 16, 16, 0);
}

void FreeLook() {
    if (s_menu.font) ::DeleteObject(s_menu.font);
    for (HICON& icon : s_menu.check) {
        // The handles are cleared after release, so that a second call does nothing.
        if (icon) ::DestroyIcon(icon);
        icon = NULL;
    }
    s_menu.font = NULL;
}

COLORREF Colour(int id) { return s_menu.colours[id]; }

// Paints a strip one pixel high as an opaque, empty text rectangle, which needs no pen or brush.
// An empty or reversed span draws nothing, and DrawTitle depends on that.
void Line(HDC dc, int x1, int y, int x2, COLORREF c) {
    if (x2 <= x1)
        return;
    RECT r = {x1, y, x2, y + 1};
    ::SetBkColor(dc, c);
    ::ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, NULL, 0, NULL);
}

void Fill(HDC dc, const RECT& r, COLORREF c) {
    ::SetBkColor(dc, c);
    ::ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, NULL, 0, NULL);
}

// A check mark of lines, for a program without its check icons.
void DrawCheckLines(HDC dc, int x, int y, COLORREF c) {
    // The short stroke goes down from (4,8) to (6,10) and the long one up from (7,9) to (11,5),
    // relative to x and y. Each step is drawn twice, one row apart, for a stroke two pixels thick.
    for (int i = 0; i < 3; ++i) {
        Line(dc, x + 4 + i, y + 8 + i, x + 5 + i, c);
        Line(dc, x + 4 + i, y + 9 + i, x + 5 + i, c);
    }
    for (int i = 0; i < 5; ++i) {
        Line(dc, x + 7 + i, y + 9 - i, x + 8 + i, c);
        Line(dc, x + 7 + i, y + 10 - i, x + 8 + i, c);
    }
}

void DrawSeparator(HDC dc, const RECT& rc) {
    Fill(dc, rc, Colour(kColBack));
    // A dark row with a light one below it makes the groove. An item from 0 to 9 gets them at rows
    // 4 and 5.
    int mid = (rc.top + rc.bottom) / 2;
    Line(dc, rc.left + 4, mid, rc.right - 4, Colour(kColLine));
    Line(dc, rc.left + 4, mid + 1, rc.right - 4, Colour(kColLight));
}

void DrawTitle(HDC dc, const RECT& rc, const MenuRecord* r) {
    Fill(dc, rc, Colour(kColBack));
    // Skips the leading "-" that marks a title.
    const char* title = r->text + 1;
    RECT size = {0, 0, 0, 0};
    ::DrawTextA(dc, title, -1, &size, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    int width = rc.right - rc.left;
    // Centres the title between two lines. In an item 100 wide, a title of 40 starts at 30, with
    // lines from 0 to 30 and from 70 to 100. A title wider than the item leaves both spans empty,
    // so no line is drawn.
    int left = rc.left + (width - size.right) / 2;
    RECT text = {left, rc.top, left + size.right, rc.bottom};
    ::SetTextColor(dc, Colour(kColTitle));
    ::DrawTextA(dc, title, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    int mid = (rc.top + rc.bottom) / 2;
    Line(dc, rc.left, mid, text.left, Colour(kColLine));
    Line(dc, text.right, mid, rc.right, Colour(kColLine));
}

void DrawItemMark(HDC dc, const RECT& rc, const MenuRecord* r, UINT state, COLORREF text) {
    // An icon takes the place of the check mark, so a checked item with an icon shows only the
    // icon.
    if (r->icon) {
        ::DrawIconEx(dc, rc.left + 1, rc.top + 1, r->icon, 16, 16, 0, NULL, DI_NORMAL);
        return;
    }
    if (!(state & ODS_CHECKED))
        return;
    BOOL disabled = (state & (ODS_GRAYED | ODS_DISABLED)) != 0;
    HICON check = s_menu.check[disabled ? 0 : 1];
    if (check)
        ::DrawIconEx(dc, rc.left, rc.top, check, 16, 16, 0, NULL, DI_NORMAL);
    else
        DrawCheckLines(dc, rc.left, rc.top, text);
}

void DrawCommand(HDC dc, RECT rc, const MenuRecord* r, UINT state) {
    BOOL selected = (state & ODS_SELECTED) != 0;
    BOOL disabled = (state & (ODS_GRAYED | ODS_DISABLED)) != 0;
    Fill(dc, rc, Colour(selected ? kColSelBack : kColBack));
    // A disabled item borrows the line colour for its text, except when selected, where it has a
    // colour of its own.
    COLORREF text = disabled ? Colour(selected ? kColSelDisabled : kColLine) : Colour(selected ? kColSelText : kColText);
    DrawItemMark(dc, rc, r, state, text);
    // Keeps the text clear of the mark column. With a menu height of 19, it starts 20 pixels in,
    // past the 16-pixel icon.
    rc.left += g_ncMetrics.iMenuHeight + 1;
    const UINT format = DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS;
    // A light copy one pixel down and to the right, drawn first, gives disabled text its engraved
    // look. On the selection colour it is left out.
    if (disabled && !selected) {
        RECT shifted = {rc.left + 1, rc.top + 1, rc.right + 1, rc.bottom + 1};
        ::SetTextColor(dc, Colour(kColLight));
        ::DrawTextA(dc, r->text, (int)r->textLength, &shifted, format);
    }
    ::SetTextColor(dc, text);
    ::DrawTextA(dc, r->text, (int)r->textLength, &rc, format);
}

// The position of the first enabled item of menu with "&ch" in its text; -1 when none.
int FindMnemonic(UINT ch, HMENU menu) {
    char wanted[2] = {(char)ch, 0};
    ::CharLowerA(wanted);
    int found = -1;
    ForEachRecord([&](MenuRecord* r) {
        // Keeps the lowest matching position, since a menu's own items may have submenu records
        // between them.
        if (found >= 0 && (int)r->position >= found)
            return;
        if (r->menu != menu || r->textSeparator || (r->formerType & MFT_SEPARATOR))
            return;
        // The state is asked of the live menu, because the record does not hold it.
        if (::GetMenuState(menu, r->position, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED))
            return;
        // Moving on by two steps over "&&" as a pair, so its second "&" is not taken for a
        // mnemonic mark. In "A&&B&C" the only mnemonic is C.
        for (const char* p = r->text; (p = ::strchr(p, '&')) != NULL && p[1]; p += 2) {
            char c[2] = {p[1], 0};
            ::CharLowerA(c);
            if (p[1] != '&' && c[0] == wanted[0]) {
                found = (int)r->position;
                return;
            }
        }
    });
    return found;
}

LRESULT CALLBACK MenuOwnerProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC own = s_menu.ownerProc;
    switch (message) {
    case WM_MEASUREITEM:
        // In these two messages wParam is 0 for a menu and a control's id otherwise, so the
        // owner's own owner-drawn controls still reach its procedure. The same happens when the
        // helper returns FALSE.
        if (wParam == 0 && SkinMenuMeasureItem((MEASUREITEMSTRUCT*)lParam))
            return TRUE;
        break;
    case WM_DRAWITEM:
        if (wParam == 0 && SkinMenuDrawItem((const DRAWITEMSTRUCT*)lParam))
            return TRUE;
        break;
    case WM_MENUCHAR:
        // Owner-drawn items have no text the system could search, so mnemonics are matched against
        // the records here.
        if (s_menu.inUse)
            return SkinMenuChar(LOWORD(wParam), (HMENU)lParam);
        break;
    }
    return ::CallWindowProcA(own, hWnd, message, wParam, lParam);
}

}  // namespace

BOOL IsSkinnedMenuOpen() { return s_menu.inUse; }

BOOL SkinMenuMeasureItem(MEASUREITEMSTRUCT* mis) {
    if (!s_menu.inUse || mis->CtlType != ODT_MENU)
        return FALSE;
    // The defaults stand when the data names no record, for example for an item the caller draws
    // itself; the item then still has a size.
    mis->itemHeight = g_ncMetrics.iMenuHeight;
    mis->itemWidth = g_ncMetrics.iMenuWidth;
    MenuRecord* r = RecordAt(mis->itemData);
    if (!r)
        return TRUE;
    // A plain separator is half as high as a command and keeps the default width. A title is
    // measured like a command, without its "-".
    if (r->formerType & MFT_SEPARATOR)
        mis->itemHeight = g_ncMetrics.iMenuHeight / 2;
    else
        mis->itemWidth = MeasureMenuText(r->textSeparator ? r->text + 1 : r->text, (int)r->textLength);
    return TRUE;
}

BOOL SkinMenuDrawItem(const DRAWITEMSTRUCT* dis) {
    if (!s_menu.inUse || dis->CtlType != ODT_MENU)
        return FALSE;
    MenuRecord* r = RecordAt(dis->itemData);
    // For a menu, hwndItem carries the menu handle. Comparing it with the record's menu rejects an
    // item whose data merely happens to equal a valid offset.
    if (!r || r->menu != (HMENU)dis->hwndItem)
        return FALSE;
    HDC dc = dis->hDC;
    // The drawing helpers change the colours freely and the font is selected here; restoring the
    // DC undoes it all and also deselects the font, so that FreeLook can delete it.
    int saved = ::SaveDC(dc);
    ::SetBkMode(dc, TRANSPARENT);
    if (s_menu.font)
        ::SelectObject(dc, s_menu.font);
    if (r->textSeparator)
        DrawTitle(dc, dis->rcItem, r);
    else if (r->formerType & MFT_SEPARATOR)
        DrawSeparator(dc, dis->rcItem);
    else
        DrawCommand(dc, dis->rcItem, r, dis->itemState);
    ::RestoreDC(dc, saved);
    // The system draws a submenu's arrow after this in the DC's colours:
    // leave it the item's.
    BOOL selected = (dis->itemState & ODS_SELECTED) != 0;
    ::SetBkColor(dc, Colour(selected ? kColSelBack : kColBack));
    ::SetTextColor(dc, Colour(selected ? kColSelText : kColText));
    return TRUE;
}

LRESULT SkinMenuChar(UINT ch, HMENU menu) {
    int pos = FindMnemonic(ch, menu);
    // MNC_EXECUTE makes the system choose the item at that position. A result of 0 tells it to
    // ignore the key.
    return pos < 0 ? 0 : MAKELRESULT(pos, MNC_EXECUTE);
}

// Gives the text's width in the menu font plus a margin of two menu widths, or the margin alone
// when there is no text or no DC. It makes its own font, so it also works when no skinned menu is
// open.
int MeasureMenuText(const char* text, int len) {
    SkinManager::Current();  // the metrics
    int margin = 2 * g_ncMetrics.iMenuWidth;
    if (!text || len == 0)
        return margin;
    ScopedDC ic(::CreateICA("DISPLAY", NULL, NULL, NULL));
    if (!ic)
        return margin;
    ScopedFont font(::CreateFontIndirectA(&g_ncMetrics.lfMenuFont));
    // The old font is selected again before the end, because a font still selected into a DC must
    // not be deleted.
    HGDIOBJ old = ::SelectObject(ic.Get(), font.Get());
    RECT r = {0, 0, 0, 0};
    ::DrawTextA(ic.Get(), text, len, &r, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
    ::SelectObject(ic.Get(), old);
    return r.right - r.left + margin;
}

// Doubles each "&" so that user text is shown as typed: "R&D" becomes "R&&D", which draws as "R&D"
// and gives no mnemonic.
CString MenuItemText(const char* userText) {
    CString text(userText ? userText : "");
    text.Replace("&", "&&");
    return text;
}

// Takes ownership of the icon whatever the outcome: on success it becomes the item's data, on
// failure it is destroyed here. The caller must not use or destroy it after a FALSE result.
BOOL SetMenuItemIcon(HMENU menu, UINT item, BOOL byPosition, HICON icon) {
    MENUITEMINFOA mii = {sizeof(mii), MIIM_DATA};
    mii.dwItemData = (ULONG_PTR)icon;
    if (icon && ::IsMenu(menu) && ::SetMenuItemInfoA(menu, item, byPosition, &mii))
        return TRUE;
    if (icon)
        ::DestroyIcon(icon);  // it was given to the menu
    return FALSE;
}

// Ends the life of the records, and does nothing if none are held. Without restoreItems the items
// stay owner-drawn with offsets that no longer lead anywhere, so that suits only a menu about to
// be destroyed.
void RestoreSkinnedMenu(BOOL restoreItems) {
    if (!s_menu.inUse)
        return;
    // A command handler may have destroyed the menu, or one of its submenus, while it was open, so
    // each handle is tested before its items are written.
    BOOL alive = ::IsMenu(s_menu.root);
    ForEachRecord([&](MenuRecord* r) {
        if (restoreItems && alive && ::IsMenu(r->menu))
            RestoreItem(r);
        // Icons are destroyed even when the items are not restored, which is why RestoreItem hands
        // back 0 and not the old handle.
        if (r->icon)
            ::DestroyIcon(r->icon);
    });
    ::free(s_menu.buffer);
    s_menu.buffer = NULL;
    s_menu.size = 0;
    s_menu.count = 0;
    s_menu.root = NULL;
    s_menu.inUse = FALSE;
}

BOOL TrackSkinnedPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner, TPMPARAMS* params,
                           BOOL restoreItems, BOOL plain) {
    (void)plain;  // the skin is never disabled
    // A second call while a menu is open, such as one from a message handler, is refused, because
    // it would overwrite the shared records.
    if (s_menu.tracking || s_menu.inUse)
        return 0;
    // The owner is subclassed while the menu is open: it must be this thread's.
    if (!::IsMenu(menu) || ::GetMenuItemCount(menu) <= 0 || !::IsWindow(owner) ||
        ::GetWindowThreadProcessId(owner, NULL) != ::GetCurrentThreadId()) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    SkinManager::Current();
    s_menu.tracking = TRUE;
    // Both fields must be set before the conversion: AppendRecord copies root into each record,
    // and RestoreSkinnedMenu returns at once unless inUse is set.
    s_menu.inUse = TRUE;
    s_menu.root = menu;
    if (!ConvertMenu(menu, 0)) {
        RestoreSkinnedMenu(TRUE);
        s_menu.tracking = FALSE;
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    s_menu.ownerProc = (WNDPROC)::SetWindowLongPtrA(owner, GWLP_WNDPROC, (LONG_PTR)MenuOwnerProc);
    if (!s_menu.ownerProc) {
        RestoreSkinnedMenu(TRUE);
        s_menu.tracking = FALSE;
        return 0;
    }
    // Must come before tracking starts, since the first draw messages arrive while
    // TrackPopupMenuEx is running.
    LoadLook();
    BOOL result = ::TrackPopupMenuEx(menu, flags, x, y, owner, params);
    // Put the owner's procedure back unless someone subclassed it on top of ours.
    if (::IsWindow(owner) && ::GetWindowLongPtrA(owner, GWLP_WNDPROC) == (LONG_PTR)MenuOwnerProc)
        ::SetWindowLongPtrA(owner, GWLP_WNDPROC, (LONG_PTR)s_menu.ownerProc);
    // Runs after the owner's procedure is put back, so that no message is answered from freed
    // records.
    RestoreSkinnedMenu(restoreItems);
    FreeLook();
    s_menu.tracking = FALSE;
    return result;
}
