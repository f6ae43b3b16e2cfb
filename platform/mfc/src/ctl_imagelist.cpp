// CImageList: image lists and their handle map.
#include "wnd_state.h"

#include <afxcmn.h>

IMPLEMENT_DYNCREATE(CImageList, CObject)

namespace {
void* NewTempImageList(void* h) {
    CImageList* p = new CImageList;
    p->m_hImageList = static_cast<HIMAGELIST>(h);
    return p;
}
void DeleteTempImageList(void* ob) {
    CImageList* p = static_cast<CImageList*>(ob);
    p->m_hImageList = NULL;
    delete p;
}
struct RegisterImageListTemps {
    RegisterImageListTemps() { vfc::RegisterTempKind(vfc::MapImageList, NewTempImageList, DeleteTempImageList); }
} g_registerImageListTemps;
}  // namespace

CImageList::~CImageList() { DeleteImageList(); }

HIMAGELIST CImageList::GetSafeHandle() const {
    const CImageList* self = this;
    __asm__("" : "+r"(self));
    return self ? self->m_hImageList : NULL;
}

CImageList* PASCAL CImageList::FromHandle(HIMAGELIST h) {
    return static_cast<CImageList*>(vfc::FromHandle(vfc::MapImageList, h));
}

CImageList* PASCAL CImageList::FromHandlePermanent(HIMAGELIST h) {
    return h ? static_cast<CImageList*>(vfc::LookupPermanent(vfc::MapImageList, h)) : NULL;
}

void PASCAL CImageList::DeleteTempMap() { vfc::FreeTemporaries(vfc::MapImageList, -1); }

BOOL CImageList::Attach(HIMAGELIST hImageList) {
    if (hImageList == NULL || m_hImageList != NULL) return FALSE;
    if (!vfc::SetPermanent(vfc::MapImageList, hImageList, this)) return FALSE;
    m_hImageList = hImageList;
    return TRUE;
}

HIMAGELIST CImageList::Detach() {
    HIMAGELIST h = m_hImageList;
    if (h != NULL) vfc::RemovePermanent(vfc::MapImageList, h, this);
    m_hImageList = NULL;
    return h;
}

BOOL CImageList::DeleteImageList() {
    if (m_hImageList == NULL) return FALSE;
    return ImageList_Destroy(Detach());
}

BOOL CImageList::Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow) {
    vfc::EnsureCommonControls();
    return Attach(ImageList_Create(cx, cy, nFlags, nInitial, nGrow));
}

BOOL CImageList::Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask) {
    return Create(MAKEINTRESOURCE(nBitmapID), cx, nGrow, crMask);
}

BOOL CImageList::Create(LPCTSTR lpszBitmapID, int cx, int nGrow, COLORREF crMask) {
    vfc::EnsureCommonControls();
    HINSTANCE hInst = AfxFindResourceHandle(lpszBitmapID, RT_BITMAP);
    return Attach(ImageList_LoadImageA(hInst, lpszBitmapID, cx, nGrow, crMask, IMAGE_BITMAP, LR_CREATEDIBSECTION));
}
