/*
 * Looks up tree items by group text and user id, so that callers need no item handles, and then
 * acts on the item found. Groups are the root items and contacts their children. The lookups walk
 * the siblings afresh on each call, so no index has to be kept in step with changes to the tree.
 * In the methods that go through ItemOf, uid 0 means the group itself. The trees share one font,
 * made by the first and deleted with the last.
 */
#include "contact_tree.h"

CFont* CContactTree::s_pFont = NULL;
int CContactTree::s_nTrees = 0;

IMPLEMENT_DYNCREATE(CContactTree, CTreeCtrl)

CContactTree::CContactTree() {
    if (s_nTrees++ == 0) {
        LOGFONTA lf = {};
        ::GetObjectA(::GetStockObject(ANSI_VAR_FONT), sizeof(lf), &lf);
        lf.lfUnderline = TRUE;
        s_pFont = new CFont;
        s_pFont->CreateFontIndirect(&lf);
    }
}

CContactTree::~CContactTree() {
    if (--s_nTrees == 0) {
        delete s_pFont;
        s_pFont = NULL;
    }
}

BOOL CContactTree::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return Create(dwStyle, rect, pParentWnd, nID, 0);
}

BOOL CContactTree::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID, DWORD dwExStyle) {
    return CreateEx(dwExStyle, WC_TREEVIEWA, "Tree View", dwStyle, rect, pParentWnd, nID);
}

BOOL CContactTree::SetImageList(const UINT* iconIds, int cx, int cy, int count) {
    if (!iconIds || count <= 0 || cx <= 0 || cy <= 0)
        return FALSE;
    HIMAGELIST list = ImageList_Create(cx, cy, ILC_COLOR24 | ILC_MASK, count, 0);
    if (!list)
        return FALSE;
    HINSTANCE module = ::GetModuleHandleA(NULL);
    for (int i = 0; i < count; ++i) {
        HICON icon = (HICON)::LoadImageA(module, MAKEINTRESOURCEA(iconIds[i]), IMAGE_ICON, cx, cy, 0);
        // ImageList_AddIcon copies the picture, so the icon can be destroyed at once. The index it
        // returns has to equal i, so that image numbers match places in iconIds; an icon that
        // failed to load gives -1 and never matches.
        int at = icon ? ImageList_AddIcon(list, icon) : -1;
        if (icon)
            ::DestroyIcon(icon);
        if (at != i) {
            ImageList_Destroy(list);
            return FALSE;
        }
    }
    // A tree control does not destroy its normal image list, so the one replaced here has to be
    // freed by this code.
    HIMAGELIST old = TreeView_SetImageList(m_hWnd, list, TVSIL_NORMAL);
    if (old && old != list)
        ImageList_Destroy(old);
    return TRUE;
}

HTREEITEM CContactTree::InsertItem(LPCSTR text, int image, DWORD uid, HTREEITEM parent, HTREEITEM after) {
    TVINSERTSTRUCTA tvi = {};
    tvi.hParent = parent;
    tvi.hInsertAfter = after;
    tvi.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    tvi.item.pszText = const_cast<LPSTR>(text ? text : "");
    tvi.item.iImage = image;
    tvi.item.iSelectedImage = image;
    tvi.item.lParam = (LPARAM)uid;
    return CTreeCtrl::InsertItem(&tvi);
}

CString CContactTree::TextOf(HTREEITEM item) const {
    // Whole texts, however long: a group is known by all of its name.
    for (int size = 256; size <= 65536; size *= 4) {
        CString text;
        TVITEMA tvi = {};
        tvi.mask = TVIF_TEXT;
        tvi.hItem = item;
        tvi.pszText = text.GetBuffer(size);
        tvi.cchTextMax = size;
        BOOL ok = GetItem(&tvi);
        text.ReleaseBuffer();
        if (!ok)
            return CString();
        // A text that fills the buffer may have been cut, so it is read again with four times the
        // room: 255 characters fill 256 and are read again with 1024. Past 65534 characters the
        // result is empty.
        if (text.GetLength() < size - 1)
            return text;
    }
    return CString();
}

HTREEITEM CContactTree::FindGroup(LPCSTR name) const {
    if (!name)
        return NULL;
    // The comparison is exact, case included, and the first of several groups with the same text
    // wins.
    for (HTREEITEM g = GetRootItem(); g; g = GetNextSiblingItem(g))
        if (TextOf(g) == name)
            return g;
    return NULL;
}

HTREEITEM CContactTree::FindContactInAnyGroup(DWORD uid) const {
    for (HTREEITEM g = GetRootItem(); g; g = GetNextSiblingItem(g))
        for (HTREEITEM c = GetChildItem(g); c; c = GetNextSiblingItem(c))
            if ((DWORD)GetItemData(c) == uid)
                return c;
    return NULL;
}

HTREEITEM CContactTree::FindContact(DWORD uid, LPCSTR group) const {
    HTREEITEM g = FindGroup(group);
    if (!g)
        return NULL;
    for (HTREEITEM c = GetChildItem(g); c; c = GetNextSiblingItem(c))
        if ((DWORD)GetItemData(c) == uid)
            return c;
    return NULL;
}

HTREEITEM CContactTree::ItemOf(LPCSTR group, DWORD uid) const {
    // A contact stored with uid 0 can therefore not be reached this way.
    return uid == 0 ? FindGroup(group) : FindContact(uid, group);
}

BOOL CContactTree::SetContactImage(LPCSTR group, DWORD uid, int image) {
    HTREEITEM c = FindContact(uid, group);
    return c ? SetItemImage(c, image, image) : FALSE;
}

BOOL CContactTree::SelectItem(LPCSTR group, DWORD uid) {
    HTREEITEM item = ItemOf(group, uid);
    return item ? Select(item, TVGN_CARET) : FALSE;
}

HTREEITEM CContactTree::SelectItemUnderCursor() {
    HTREEITEM selected = GetSelectedItem();
    if (!selected)
        return NULL;
    CPoint pt;
    ::GetCursorPos(&pt);
    ScreenToClient(&pt);
    HTREEITEM under = HitTest(pt);
    if (under && under != selected) {
        Select(under, TVGN_CARET);
        // A TVN_SELCHANGING handler can refuse the change, so the selection is read again instead
        // of taking it for granted.
        selected = GetSelectedItem();
    }
    return selected;
}

BOOL CContactTree::DeleteItem(LPCSTR group, DWORD uid) {
    HTREEITEM item = ItemOf(group, uid);
    return item ? CTreeCtrl::DeleteItem(item) : FALSE;
}

BOOL CContactTree::SetItemText(LPCSTR text, LPCSTR group, DWORD uid) {
    HTREEITEM item = ItemOf(group, uid);
    return item ? CTreeCtrl::SetItemText(item, text) : FALSE;
}

HTREEITEM CContactTree::MoveContact(DWORD uid, LPCSTR toGroup, LPCSTR fromGroup) {
    HTREEITEM c = FindContact(uid, fromGroup);
    HTREEITEM to = FindGroup(toGroup);
    // Both ends are checked before the delete, so an unknown group or contact leaves the tree as
    // it was.
    if (!c || !to)
        return NULL;
    CString text = TextOf(c);
    int image = 0, selected = 0;
    GetItemImage(c, image, selected);
    DWORD data = (DWORD)GetItemData(c);
    // Text, image and data are read before this, as the handle dies here. The contact gets a new
    // handle, which is returned, and goes to the end of the group.
    CTreeCtrl::DeleteItem(c);
    return InsertItem(text, image, data, to, TVI_LAST);
}

BOOL CContactTree::ExpandGroup(LPCSTR name, BOOL expand) {
    HTREEITEM g = FindGroup(name);
    return g ? Expand(g, expand ? TVE_EXPAND : TVE_COLLAPSE) : FALSE;
}

BOOL CContactTree::SortGroup(LPCSTR name) {
    HTREEITEM g = FindGroup(name);
    return g ? SortChildren(g) : FALSE;
}
