// Skinned popup menus: for the time a popup menu is open, every item of it
// and of its submenus is owner-drawn in the skin's menu colours, with an
// optional 16 x 16 icon per item, check marks, separators, titled separator
// lines ("-Title" on an item of id 0) and mnemonics answered through
// WM_MENUCHAR. One skinned menu is open at a time in the process.
//
// While converted an item keeps no text of its own (the records keep it), so
// the system finds no mnemonic itself and asks the owner, which skips
// disabled items.
#pragma once

#include <afxwin.h>

// Shows menu as TrackPopupMenuEx does, skinned; 0 at once when a skinned
// menu is open already, when menu is not a menu or has no items, or when
// owner is not a window of this thread. With restoreItems (or an owner that
// is a SkinDialog) the items get their types, texts and data back when the
// menu closes; without, they stay owner-drawn and empty, for a menu that is
// destroyed next. Icons given by SetMenuItemIcon are destroyed in every
// case. The skin is never off, so plain changes nothing.
BOOL TrackSkinnedPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner, TPMPARAMS* params,
                           BOOL restoreItems, BOOL plain = FALSE);

// The icon becomes the item's data and belongs to the menu from then on:
// the skinned menu draws it and destroys it when it closes. FALSE (and the
// icon destroyed) when the item does not exist or icon is NULL.
BOOL SetMenuItemIcon(HMENU menu, UINT item, BOOL byPosition, HICON icon);

// Ends what the open menu holds: destroys every record's icon and, with
// restoreItems, gives the items back (when their menu still exists).
void RestoreSkinnedMenu(BOOL restoreItems);

// The text's width in the menu font (len < 0: up to its end) plus twice the
// horizontal margin.
int MeasureMenuText(const char* text, int len);

// A text of the user's (a contact or group name) as a menu item text: '&'
// doubled, so it shows as typed and is no mnemonic.
CString MenuItemText(const char* userText);

// TRUE while a skinned menu is open.
BOOL IsSkinnedMenuOpen();

// The answers of the open menu, for an owner that handles the messages
// itself (SkinDialog); FALSE when the item is not one of the open menu's.
BOOL SkinMenuMeasureItem(MEASUREITEMSTRUCT* mis);
BOOL SkinMenuDrawItem(const DRAWITEMSTRUCT* dis);
LRESULT SkinMenuChar(UINT ch, HMENU menu);

// A CMenu that destroys its menu with itself.
class SkinMenu : public CMenu {
public:
    SkinMenu() = default;
    ~SkinMenu() override { DestroyMenu(); }
};

// Program icons of a checked item without an icon of its own.
enum { kMenuCheckDisabledIcon = 380, kMenuCheckIcon = 381 };
