// Storage blocks of the collections and the run-time classes of the named ones.
#include <afx.h>

#include <stdlib.h>

CPlex* AFXAPI CPlex::Create(CPlex*& pHead, UINT nMax, UINT cbElement) {
    if (nMax == 0 || cbElement == 0 || nMax > (0x7FFFFFFFu - sizeof(CPlex)) / cbElement)
        AfxThrowMemoryException();
    CPlex* p = static_cast<CPlex*>(malloc(sizeof(CPlex) + (size_t)nMax * cbElement));
    if (!p) AfxThrowMemoryException();
    p->pNext = pHead;
    pHead = p;
    return p;
}

void CPlex::FreeDataChain() {
    CPlex* p = this;
    while (p) {
        CPlex* pNext = p->pNext;
        free(p);
        p = pNext;
    }
}

void* AFXAPI VfcAllocElements(int nCount, size_t cbElement) {
    if (nCount < 0 || cbElement == 0 || (size_t)nCount > 0x7FFFFFFFu / cbElement)
        AfxThrowMemoryException();
    void* p = malloc(nCount ? (size_t)nCount * cbElement : 1);
    if (!p) AfxThrowMemoryException();
    return p;
}

void AFXAPI VfcFreeElements(void* p) { free(p); }

IMPLEMENT_DYNAMIC(CByteArray, CObject)
IMPLEMENT_DYNAMIC(CWordArray, CObject)
IMPLEMENT_DYNAMIC(CDWordArray, CObject)
IMPLEMENT_DYNAMIC(CUIntArray, CObject)
IMPLEMENT_DYNAMIC(CPtrArray, CObject)
IMPLEMENT_DYNAMIC(CObArray, CObject)
IMPLEMENT_DYNAMIC(CStringArray, CObject)
IMPLEMENT_DYNAMIC(CPtrList, CObject)
IMPLEMENT_DYNAMIC(CObList, CObject)
IMPLEMENT_DYNAMIC(CStringList, CObject)
IMPLEMENT_DYNAMIC(CMapPtrToPtr, CObject)
IMPLEMENT_DYNAMIC(CMapPtrToWord, CObject)
IMPLEMENT_DYNAMIC(CMapWordToPtr, CObject)
IMPLEMENT_DYNAMIC(CMapWordToOb, CObject)
IMPLEMENT_DYNAMIC(CMapStringToPtr, CObject)
IMPLEMENT_DYNAMIC(CMapStringToOb, CObject)
IMPLEMENT_DYNAMIC(CMapStringToString, CObject)
