// COleDataObject and COleDropTarget.
#include <afxole.h>

IMPLEMENT_DYNAMIC(COleDropTarget, CCmdTarget)

COleDataObject::COleDataObject() : m_lpDataObject(NULL), m_lpEnumerator(NULL), m_bAutoRelease(TRUE) {}

COleDataObject::~COleDataObject() { Release(); }

void COleDataObject::Attach(LPDATAOBJECT lpDataObject, BOOL bAutoRelease) {
    Release();
    m_lpDataObject = lpDataObject;
    m_bAutoRelease = bAutoRelease;
}

LPDATAOBJECT COleDataObject::Detach() {
    if (m_lpEnumerator != NULL) {
        m_lpEnumerator->Release();
        m_lpEnumerator = NULL;
    }
    LPDATAOBJECT lp = m_lpDataObject;
    m_lpDataObject = NULL;
    return lp;
}

void COleDataObject::Release() {
    LPDATAOBJECT lp = Detach();
    if (lp != NULL && m_bAutoRelease) lp->Release();
}

BOOL COleDataObject::AttachClipboard() {
    LPDATAOBJECT lp = NULL;
    if (FAILED(::OleGetClipboard(&lp)) || lp == NULL) return FALSE;
    Attach(lp, TRUE);
    return TRUE;
}

void COleDataObject::BeginEnumFormats() {
    if (m_lpEnumerator != NULL) {
        m_lpEnumerator->Release();
        m_lpEnumerator = NULL;
    }
    if (m_lpDataObject != NULL) m_lpDataObject->EnumFormatEtc(DATADIR_GET, &m_lpEnumerator);
}

BOOL COleDataObject::GetNextFormat(LPFORMATETC lpFormatEtc) {
    if (m_lpEnumerator == NULL) return FALSE;
    ULONG nFetched = 0;
    if (m_lpEnumerator->Next(1, lpFormatEtc, &nFetched) != S_OK || nFetched != 1) return FALSE;
    // The caller does not own a target device; free it now.
    if (lpFormatEtc->ptd != NULL) {
        ::CoTaskMemFree(lpFormatEtc->ptd);
        lpFormatEtc->ptd = NULL;
    }
    return TRUE;
}

namespace {
FORMATETC DefaultFormat(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc) {
    if (lpFormatEtc != NULL) {
        FORMATETC f = *lpFormatEtc;
        f.cfFormat = cfFormat;
        return f;
    }
    FORMATETC f = {cfFormat, NULL, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return f;
}
}  // namespace

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc) {
    if (m_lpDataObject == NULL) return FALSE;
    FORMATETC f = DefaultFormat(cfFormat, lpFormatEtc);
    return m_lpDataObject->QueryGetData(&f) == S_OK;
}

BOOL COleDataObject::GetData(CLIPFORMAT cfFormat, LPSTGMEDIUM lpStgMedium, LPFORMATETC lpFormatEtc) {
    if (m_lpDataObject == NULL || lpStgMedium == NULL) return FALSE;
    FORMATETC f = DefaultFormat(cfFormat, lpFormatEtc);
    ZeroMemory(lpStgMedium, sizeof *lpStgMedium);
    return m_lpDataObject->GetData(&f, lpStgMedium) == S_OK;
}

HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc) {
    FORMATETC f = DefaultFormat(cfFormat, lpFormatEtc);
    f.tymed = TYMED_HGLOBAL;
    STGMEDIUM stg;
    if (!GetData(cfFormat, &stg, &f)) return NULL;
    if (stg.tymed != TYMED_HGLOBAL || stg.hGlobal == NULL) {
        ::ReleaseStgMedium(&stg);
        return NULL;
    }
    if (stg.pUnkForRelease == NULL) return stg.hGlobal;  // ours now
    // The source keeps its block: hand out a copy the caller can free.
    SIZE_T nSize = ::GlobalSize(stg.hGlobal);
    HGLOBAL hCopy = ::GlobalAlloc(GMEM_MOVEABLE, nSize);
    if (hCopy != NULL) {
        void* pSrc = ::GlobalLock(stg.hGlobal);
        void* pDst = ::GlobalLock(hCopy);
        if (pSrc != NULL && pDst != NULL) memcpy(pDst, pSrc, nSize);
        if (pDst != NULL) ::GlobalUnlock(hCopy);
        if (pSrc != NULL) ::GlobalUnlock(stg.hGlobal);
        if (pSrc == NULL || pDst == NULL) {
            ::GlobalFree(hCopy);
            hCopy = NULL;
        }
    }
    ::ReleaseStgMedium(&stg);
    return hCopy;
}

COleDropTarget::COleDropTarget() : m_hWnd(NULL), m_nRefs(1), m_lpDataObject(NULL) { m_xDropTarget.m_pThis = this; }

COleDropTarget::~COleDropTarget() { Revoke(); }

BOOL COleDropTarget::Register(CWnd* pWnd) {
    if (pWnd == NULL || pWnd->m_hWnd == NULL || m_hWnd != NULL) return FALSE;
    if (FAILED(::RegisterDragDrop(pWnd->m_hWnd, &m_xDropTarget))) return FALSE;
    m_hWnd = pWnd->m_hWnd;
    pWnd->m_pDropTarget = this;
    return TRUE;
}

void COleDropTarget::Revoke() {
    if (m_hWnd == NULL) return;
    if (m_lpDataObject != NULL) {
        m_lpDataObject->Release();
        m_lpDataObject = NULL;
    }
    ::RevokeDragDrop(m_hWnd);
    CWnd* pWnd = CWnd::FromHandlePermanent(m_hWnd);
    if (pWnd != NULL && pWnd->m_pDropTarget == this) pWnd->m_pDropTarget = NULL;
    m_hWnd = NULL;
}

IDropTarget* COleDropTarget::GetInterface() { return &m_xDropTarget; }

DROPEFFECT COleDropTarget::OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
DROPEFFECT COleDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
BOOL COleDropTarget::OnDrop(CWnd*, COleDataObject*, DROPEFFECT, CPoint) { return FALSE; }
DROPEFFECT COleDropTarget::OnDropEx(CWnd*, COleDataObject*, DROPEFFECT, DROPEFFECT, CPoint) { return (DROPEFFECT)-1; }
void COleDropTarget::OnDragLeave(CWnd*) {}
DROPEFFECT COleDropTarget::OnDragScroll(CWnd*, DWORD, CPoint) { return DROPEFFECT_NONE; }

CPoint COleDropTarget::ClientPoint(POINTL pt) const {
    POINT p = {pt.x, pt.y};
    ::ScreenToClient(m_hWnd, &p);
    return CPoint(p);
}

STDMETHODIMP COleDropTarget::XDropTarget::QueryInterface(REFIID riid, void** ppv) {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
        *ppv = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

// The object belongs to its C++ owner; the count only keeps COM's bookkeeping.
STDMETHODIMP_(ULONG) COleDropTarget::XDropTarget::AddRef() { return (ULONG)InterlockedIncrement(&m_pThis->m_nRefs); }
STDMETHODIMP_(ULONG) COleDropTarget::XDropTarget::Release() { return (ULONG)InterlockedDecrement(&m_pThis->m_nRefs); }

namespace {
// Exceptions must not leave a COM method: the caller is the system.
template <class F>
HRESULT Guarded(F f) {
    try {
        return f();
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    return E_UNEXPECTED;
}
}  // namespace

STDMETHODIMP COleDropTarget::XDropTarget::DragEnter(LPDATAOBJECT lpDataObject, DWORD grfKeyState, POINTL pt,
                                                   LPDWORD pdwEffect) {
    COleDropTarget* p = m_pThis;
    return Guarded([&] {
        DWORD dwAllowed = *pdwEffect;
        *pdwEffect = DROPEFFECT_NONE;
        if (p->m_hWnd == NULL) return S_OK;
        if (p->m_lpDataObject != NULL) p->m_lpDataObject->Release();
        p->m_lpDataObject = lpDataObject;
        if (lpDataObject != NULL) lpDataObject->AddRef();
        COleDataObject data;
        data.Attach(lpDataObject, FALSE);
        CWnd* pWnd = CWnd::FromHandle(p->m_hWnd);
        *pdwEffect = p->OnDragEnter(pWnd, &data, grfKeyState, p->ClientPoint(pt)) & (dwAllowed | DROPEFFECT_SCROLL);
        return S_OK;
    });
}

STDMETHODIMP COleDropTarget::XDropTarget::DragOver(DWORD grfKeyState, POINTL pt, LPDWORD pdwEffect) {
    COleDropTarget* p = m_pThis;
    return Guarded([&] {
        DWORD dwAllowed = *pdwEffect;
        *pdwEffect = DROPEFFECT_NONE;
        if (p->m_hWnd == NULL || p->m_lpDataObject == NULL) return S_OK;
        COleDataObject data;
        data.Attach(p->m_lpDataObject, FALSE);
        CWnd* pWnd = CWnd::FromHandle(p->m_hWnd);
        CPoint point = p->ClientPoint(pt);
        DROPEFFECT effect = p->OnDragScroll(pWnd, grfKeyState, point);
        if (!(effect & DROPEFFECT_SCROLL)) effect = p->OnDragOver(pWnd, &data, grfKeyState, point);
        *pdwEffect = effect & (dwAllowed | DROPEFFECT_SCROLL);
        return S_OK;
    });
}

STDMETHODIMP COleDropTarget::XDropTarget::DragLeave() {
    COleDropTarget* p = m_pThis;
    return Guarded([&] {
        if (p->m_hWnd != NULL) p->OnDragLeave(CWnd::FromHandle(p->m_hWnd));
        if (p->m_lpDataObject != NULL) {
            p->m_lpDataObject->Release();
            p->m_lpDataObject = NULL;
        }
        return S_OK;
    });
}

STDMETHODIMP COleDropTarget::XDropTarget::Drop(LPDATAOBJECT lpDataObject, DWORD grfKeyState, POINTL pt,
                                              LPDWORD pdwEffect) {
    COleDropTarget* p = m_pThis;
    return Guarded([&] {
        DWORD dwAllowed = *pdwEffect;
        *pdwEffect = DROPEFFECT_NONE;
        if (p->m_hWnd != NULL) {
            COleDataObject data;
            data.Attach(lpDataObject, FALSE);
            CWnd* pWnd = CWnd::FromHandle(p->m_hWnd);
            CPoint point = p->ClientPoint(pt);
            // The effect the target offered at this point is the default of the drop.
            DROPEFFECT effect = p->OnDragOver(pWnd, &data, grfKeyState, point) & dwAllowed;
            DROPEFFECT result = p->OnDropEx(pWnd, &data, effect, dwAllowed, point);
            if (result == (DROPEFFECT)-1) result = p->OnDrop(pWnd, &data, effect, point) ? effect : DROPEFFECT_NONE;
            *pdwEffect = result & dwAllowed;
        }
        if (p->m_lpDataObject != NULL) {
            p->m_lpDataObject->Release();
            p->m_lpDataObject = NULL;
        }
        return S_OK;
    });
}
