// CContactTree: a two-level tree of groups (found by their text) and contacts
// (found by their user id, kept as the item's lParam).
#pragma once

#include <afxwin.h>
#include <afxcmn.h>

class CContactTree : public CTreeCtrl {
    DECLARE_DYNCREATE(CContactTree)
public:
    CContactTree();
    ~CContactTree() override;

    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) override;
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID, DWORD dwExStyle);

    // An image list of count icons at cx x cy; TRUE when set, FALSE (and no
    // list) when an icon could not take its place.
    BOOL SetImageList(const UINT* iconIds, int cx, int cy, int count);
    HTREEITEM InsertItem(LPCSTR text, int image, DWORD uid, HTREEITEM parent, HTREEITEM after);
    HTREEITEM FindGroup(LPCSTR name) const;
    HTREEITEM FindContactInAnyGroup(DWORD uid) const;
    HTREEITEM FindContact(DWORD uid, LPCSTR group) const;
    BOOL SetContactImage(LPCSTR group, DWORD uid, int image);
    BOOL SelectItem(LPCSTR group, DWORD uid);
    HTREEITEM SelectItemUnderCursor();
    BOOL DeleteItem(LPCSTR group, DWORD uid);
    BOOL SetItemText(LPCSTR text, LPCSTR group, DWORD uid);
    HTREEITEM MoveContact(DWORD uid, LPCSTR toGroup, LPCSTR fromGroup);
    BOOL ExpandGroup(LPCSTR name, BOOL expand);
    BOOL SortGroup(LPCSTR name);

    // The font shared by all trees (underlined ANSI_VAR_FONT) and their count.
    static CFont* SharedFont() { return s_pFont; }
    static int LiveTrees() { return s_nTrees; }

private:
    CString TextOf(HTREEITEM item) const;
    HTREEITEM ItemOf(LPCSTR group, DWORD uid) const;

    static CFont* s_pFont;
    static int s_nTrees;
};
