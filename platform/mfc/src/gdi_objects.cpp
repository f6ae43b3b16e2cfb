// GDI objects: attaching, deleting and the handle map.
#include "wnd_state.h"

IMPLEMENT_DYNCREATE(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CPalette, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)

namespace {
void* NewTempGdi(void* h) {
    CGdiObject* p = new CGdiObject;
    p->m_hObject = static_cast<HGDIOBJ>(h);
    return p;
}
void DeleteTempGdi(void* ob) {
    CGdiObject* p = static_cast<CGdiObject*>(ob);
    p->m_hObject = NULL;  // the handle is not ours to delete
    delete p;
}
struct RegisterGdiTemps {
    RegisterGdiTemps() { vfc::RegisterTempKind(vfc::MapGdi, NewTempGdi, DeleteTempGdi); }
} g_registerGdiTemps;
}  // namespace

CGdiObject::~CGdiObject() { DeleteObject(); }

HGDIOBJ CGdiObject::GetSafeHandle() const {
    const CGdiObject* self = this;
    __asm__("" : "+r"(self));
    return self ? self->m_hObject : NULL;
}

CGdiObject* PASCAL CGdiObject::FromHandle(HGDIOBJ hObject) {
    return static_cast<CGdiObject*>(vfc::FromHandle(vfc::MapGdi, hObject));
}

void PASCAL CGdiObject::DeleteTempMap() { vfc::FreeTemporaries(vfc::MapGdi, -1); }

BOOL CGdiObject::Attach(HGDIOBJ hObject) {
    if (hObject == NULL) return FALSE;
    if (m_hObject != NULL) DeleteObject();
    // Stock objects are shared by everyone: several objects may hold one.
    vfc::SetPermanent(vfc::MapGdi, hObject, this);
    m_hObject = hObject;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ h = m_hObject;
    if (h != NULL) vfc::RemovePermanent(vfc::MapGdi, h, this);
    m_hObject = NULL;
    return h;
}

BOOL CGdiObject::DeleteObject() {
    if (m_hObject == NULL) return FALSE;
    return ::DeleteObject(Detach());
}

BOOL CGdiObject::CreateStockObject(int nIndex) { return Attach(::GetStockObject(nIndex)); }

BOOL CBrush::CreatePatternBrush(CBitmap* pBitmap) {
    return Attach(::CreatePatternBrush((HBITMAP)AfxSafeHandle(pBitmap)));
}

BOOL CBitmap::LoadBitmap(LPCTSTR lpszResourceName) {
    HINSTANCE hInst = AfxFindResourceHandle(lpszResourceName, RT_BITMAP);
    return Attach(::LoadBitmapA(hInst, lpszResourceName));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight) {
    HDC hDC = pDC ? pDC->m_hDC : NULL;
    HDC hScreen = hDC ? NULL : ::GetDC(NULL);
    BOOL bResult = Attach(::CreateCompatibleBitmap(hDC ? hDC : hScreen, nWidth, nHeight));
    if (hScreen) ::ReleaseDC(NULL, hScreen);
    return bResult;
}

BOOL CPalette::CreateHalftonePalette(CDC* pDC) {
    HDC hDC = pDC ? pDC->m_hDC : NULL;
    HDC hScreen = hDC ? NULL : ::GetDC(NULL);
    BOOL bResult = Attach(::CreateHalftonePalette(hDC ? hDC : hScreen));
    if (hScreen) ::ReleaseDC(NULL, hScreen);
    return bResult;
}

BOOL CFont::CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* pDC) {
    LOGFONTA lf = {};
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfHeight = nPointSize;
    lstrcpynA(lf.lfFaceName, lpszFaceName ? lpszFaceName : "", LF_FACESIZE);
    return CreatePointFontIndirect(&lf, pDC);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTA* lpLogFont, CDC* pDC) {
    // The height is in tenths of a point: convert to the device's pixels.
    HDC hDC = pDC ? pDC->m_hAttribDC : NULL;
    HDC hScreen = hDC ? NULL : ::GetDC(NULL);
    HDC h = hDC ? hDC : hScreen;
    LOGFONTA lf = *lpLogFont;
    POINT pt = {0, ::MulDiv(::GetDeviceCaps(h, LOGPIXELSY), lf.lfHeight, 720)};
    ::DPtoLP(h, &pt, 1);
    POINT ptOrg = {0, 0};
    ::DPtoLP(h, &ptOrg, 1);
    lf.lfHeight = -abs(pt.y - ptOrg.y);
    if (hScreen) ::ReleaseDC(NULL, hScreen);
    return CreateFontIndirect(&lf);
}
