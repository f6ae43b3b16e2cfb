// CMenu: menu handles, popups and owner-drawn items.
#include "wnd_state.h"

IMPLEMENT_DYNCREATE(CMenu, CObject)

namespace {
void* NewTempMenu(void* h) {
    CMenu* p = new CMenu;
    p->m_hMenu = static_cast<HMENU>(h);
    return p;
}
void DeleteTempMenu(void* ob) {
    CMenu* p = static_cast<CMenu*>(ob);
    p->m_hMenu = NULL;
    delete p;
}
struct RegisterMenuTemps {
    RegisterMenuTemps() { vfc::RegisterTempKind(vfc::MapMenu, NewTempMenu, DeleteTempMenu); }
} g_registerMenuTemps;
}  // namespace

CMenu::~CMenu() {
    // An attached menu is the object's: Detach first to keep it.
    DestroyMenu();
}

HMENU CMenu::GetSafeHmenu() const {
    const CMenu* self = this;
    __asm__("" : "+r"(self));
    return self ? self->m_hMenu : NULL;
}

CMenu* PASCAL CMenu::FromHandle(HMENU hMenu) { return static_cast<CMenu*>(vfc::FromHandle(vfc::MapMenu, hMenu)); }

CMenu* PASCAL CMenu::FromHandlePermanent(HMENU hMenu) {
    return hMenu ? static_cast<CMenu*>(vfc::LookupPermanent(vfc::MapMenu, hMenu)) : NULL;
}

void PASCAL CMenu::DeleteTempMap() { vfc::FreeTemporaries(vfc::MapMenu, -1); }

BOOL CMenu::Attach(HMENU hMenu) {
    if (hMenu == NULL || m_hMenu != NULL) return FALSE;
    if (!vfc::SetPermanent(vfc::MapMenu, hMenu, this)) return FALSE;
    m_hMenu = hMenu;
    return TRUE;
}

HMENU CMenu::Detach() {
    HMENU hMenu = m_hMenu;
    if (hMenu != NULL) vfc::RemovePermanent(vfc::MapMenu, hMenu, this);
    m_hMenu = NULL;
    return hMenu;
}

BOOL CMenu::LoadMenu(LPCTSTR lpszResourceName) {
    HINSTANCE hInst = AfxFindResourceHandle(lpszResourceName, RT_MENU);
    HMENU hMenu = ::LoadMenuA(hInst, lpszResourceName);
    if (hMenu != NULL && !Attach(hMenu)) {
        ::DestroyMenu(hMenu);
        return FALSE;
    }
    return hMenu != NULL;
}

BOOL CMenu::DestroyMenu() {
    if (m_hMenu == NULL) return FALSE;
    return ::DestroyMenu(Detach());
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const CBitmap* pBmp) {
    return ::AppendMenuA(m_hMenu, nFlags | MF_BITMAP, nIDNewItem, reinterpret_cast<LPCSTR>(AfxSafeHandle(pBmp)));
}

BOOL CMenu::SetMenuItemBitmaps(UINT nPosition, UINT nFlags, const CBitmap* pBmpUnchecked, const CBitmap* pBmpChecked) {
    return ::SetMenuItemBitmaps(m_hMenu, nPosition, nFlags, (HBITMAP)AfxSafeHandle(pBmpUnchecked),
                                (HBITMAP)AfxSafeHandle(pBmpChecked));
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
    int nLen = ::GetMenuStringA(m_hMenu, nIDItem, NULL, 0, nFlags);
    if (nLen <= 0) {
        rString.Empty();
        return 0;
    }
    ::GetMenuStringA(m_hMenu, nIDItem, rString.GetBufferSetLength(nLen), nLen + 1, nFlags);
    rString.ReleaseBuffer();
    return rString.GetLength();
}

CMenu* CMenu::GetSubMenu(int nPos) const {
    HMENU hPopup = ::GetSubMenu(m_hMenu, nPos);
    return hPopup ? FromHandle(hPopup) : NULL;
}

namespace {
// While a popup is tracked, its owner's WM_MEASUREITEM finds the menu here.
struct TrackingScope {
    TrackingScope(HWND hWnd, HMENU hMenu) : ts(vfc::GetThreadState()) {
        oldWnd = ts.hTrackingWindow;
        oldMenu = ts.hTrackingMenu;
        ts.hTrackingWindow = hWnd;
        ts.hTrackingMenu = hMenu;
    }
    ~TrackingScope() {
        ts.hTrackingWindow = oldWnd;
        ts.hTrackingMenu = oldMenu;
    }
    vfc::ThreadState& ts;
    HWND oldWnd;
    HMENU oldMenu;
};
}  // namespace

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect) {
    TrackingScope scope(AfxSafeHwnd(pWnd), m_hMenu);
    return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, AfxSafeHwnd(pWnd), lpRect);
}

BOOL CMenu::TrackPopupMenuEx(UINT nFlags, int x, int y, CWnd* pWnd, LPTPMPARAMS lptpm) {
    TrackingScope scope(AfxSafeHwnd(pWnd), m_hMenu);
    return ::TrackPopupMenuEx(m_hMenu, nFlags, x, y, AfxSafeHwnd(pWnd), lptpm);
}

void CMenu::DrawItem(LPDRAWITEMSTRUCT) {}
void CMenu::MeasureItem(LPMEASUREITEMSTRUCT) {}

HMENU PASCAL CMenu::FindPopupMenuFromID(HMENU hMenu, UINT nID) {
    if (hMenu == NULL) return NULL;
    int nCount = ::GetMenuItemCount(hMenu);
    for (int i = 0; i < nCount; i++) {
        HMENU hPopup = ::GetSubMenu(hMenu, i);
        if (hPopup != NULL) {
            // The popup item itself is named by its menu handle.
            if ((UINT_PTR)hPopup == nID) return hMenu;
            if (HMENU h = FindPopupMenuFromID(hPopup, nID)) return h;
        } else if (::GetMenuItemID(hMenu, i) == nID) {
            return hMenu;
        }
    }
    return NULL;
}
