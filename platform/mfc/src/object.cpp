// CObject, run-time class information and the diagnostic helpers.
#include <afx.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

const CRuntimeClass CObject::classCObject = {
    "CObject", (int)sizeof(CObject), 0xFFFF, NULL, &CObject::_GetBaseClass};

CRuntimeClass* AFXAPI CObject::GetThisClass() {
    return const_cast<CRuntimeClass*>(&CObject::classCObject);
}

CRuntimeClass* CObject::GetRuntimeClass() const { return CObject::GetThisClass(); }

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}

CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject ? m_pfnCreateObject() : NULL;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
    if (!pBaseClass) return FALSE;
    // A chain deeper than this is a broken base-class function, not a class tree.
    const CRuntimeClass* p = this;
    for (int depth = 0; p && depth < 256; ++depth) {
        if (p == pBaseClass) return TRUE;
        p = p->GetBaseClass();
    }
    return FALSE;
}

CObject* AFXAPI AfxDynamicDownCast(CRuntimeClass* pClass, CObject* pObject) {
    return (pObject && pObject->IsKindOf(pClass)) ? pObject : NULL;
}

// Every byte of [lp, lp + nBytes) lies in committed pages that allow the access.
static BOOL RangeAccessible(const void* lp, UINT_PTR nBytes, BOOL bWrite) {
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE |
                           PAGE_EXECUTE_WRITECOPY;
    UINT_PTR p = (UINT_PTR)lp;
    if (nBytes && p + nBytes < p) return FALSE;  // wraps around the address space
    UINT_PTR end = p + nBytes;
    while (p < end) {
        MEMORY_BASIC_INFORMATION mbi;
        if (!VirtualQuery((LPCVOID)p, &mbi, sizeof mbi)) return FALSE;
        if (mbi.State != MEM_COMMIT) return FALSE;
        if (mbi.Protect & (PAGE_GUARD | PAGE_NOACCESS)) return FALSE;
        if (!(mbi.Protect & (bWrite ? writable : readable))) return FALSE;
        UINT_PTR regionEnd = (UINT_PTR)mbi.BaseAddress + mbi.RegionSize;
        if (regionEnd <= p) return FALSE;
        p = regionEnd;
    }
    return TRUE;
}

BOOL AFXAPI AfxIsValidAddress(const void* lp, UINT nBytes, BOOL bReadWrite) {
    return lp != NULL && RangeAccessible(lp, nBytes, bReadWrite);
}

template <class CH>
static BOOL ValidString(const CH* lpsz, int nLength) {
    if (!lpsz) return FALSE;
    if (nLength >= 0) return RangeAccessible(lpsz, (UINT_PTR)nLength * sizeof(CH), FALSE);
    // Scan for the terminator one page at a time, checking each page first.
    const CH* p = lpsz;
    for (;;) {
        UINT_PTR pageEnd = ((UINT_PTR)p | 0xFFF) + 1;
        if (!RangeAccessible(p, pageEnd - (UINT_PTR)p, FALSE)) return FALSE;
        for (; (UINT_PTR)p + sizeof(CH) <= pageEnd; ++p)
            if (*p == 0) return TRUE;
        if ((UINT_PTR)p != pageEnd) return FALSE;  // a character straddles pages: give up
    }
}

BOOL AFXAPI AfxIsValidString(LPCSTR lpsz, int nLength) { return ValidString(lpsz, nLength); }
BOOL AFXAPI AfxIsValidString(LPCWSTR lpsz, int nLength) { return ValidString(lpsz, nLength); }

void AFX_CDECL AfxTrace(LPCSTR lpszFormat, ...) {
    char buf[1024];
    va_list args;
    va_start(args, lpszFormat);
    int n = vsnprintf(buf, sizeof buf, lpszFormat ? lpszFormat : "", args);
    va_end(args);
    if (n < 0) buf[0] = 0;
    buf[sizeof buf - 1] = 0;
    OutputDebugStringA(buf);
}

void AFXAPI AfxAssertFailedLine(LPCSTR lpszFileName, int nLine) {
    char buf[512];
    snprintf(buf, sizeof buf, "Assertion failed: %s(%d)\n", lpszFileName ? lpszFileName : "?", nLine);
    OutputDebugStringA(buf);
    fputs(buf, stderr);
    fflush(stderr);
    abort();
}

void AFXAPI AfxAssertValidObject(const CObject* pOb, LPCSTR lpszFileName, int nLine) {
    if (!pOb || !AfxIsValidAddress(pOb, sizeof(CObject), FALSE)) AfxAssertFailedLine(lpszFileName, nLine);
    pOb->AssertValid();
}
