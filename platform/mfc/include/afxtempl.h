// Collection templates: CArray (growable array), CList (doubly linked list
// with POSITION iteration) and CMap (hash table with chained buckets).
//
// Misuse is reported, never turned into a memory fault: an index outside the
// array, a NULL or already removed POSITION, GetHead/RemoveHead on an empty
// list and negative sizes or counts throw CInvalidArgException*; a size that
// does not fit in memory throws CMemoryException*. An element of the
// collection itself may be passed to Add, InsertAt, SetAtGrow, AddHead/AddTail
// or SetAt (it is copied before the storage changes).
#pragma once

#include <afxobj.h>
#include <afxexcept.h>
#include <afxstr.h>

#include <new>
#include <string.h>
#include <type_traits>
#include <utility>

// Element helpers; specialise HashKey (and CompareElements) for own key types.
template <class TYPE, class ARG_TYPE>
inline BOOL AFXAPI CompareElements(const TYPE* pElement1, const ARG_TYPE* pElement2) {
    return *pElement1 == *pElement2;
}

template <class ARG_KEY>
inline UINT AFXAPI HashKey(ARG_KEY key) {
    UINT h = (UINT)(UINT_PTR)key;
    return h ^ (h >> 16);
}

inline UINT VfcHashString(LPCSTR key) {
    UINT nHash = 0;
    if (key)
        while (*key) nHash = (nHash << 5) + nHash + (unsigned char)*key++;
    return nHash;
}
template <> inline UINT AFXAPI HashKey<LPCSTR>(LPCSTR key) { return VfcHashString(key); }
template <> inline UINT AFXAPI HashKey<LPSTR>(LPSTR key) { return VfcHashString(key); }
template <> inline UINT AFXAPI HashKey<const CString&>(const CString& key) { return VfcHashString(key); }
template <> inline UINT AFXAPI HashKey<CString>(CString key) { return VfcHashString(key); }

// Blocks of fixed-size nodes for lists and maps; nodes never move, so a
// POSITION or a reference to an element stays valid until it is removed.
struct alignas(8) CPlex {
    CPlex* pNext;
    void* data() { return this + 1; }
    // Allocates a block of nMax elements of cbElement bytes and links it in
    // front of pHead. Throws CMemoryException* when it does not fit.
    static CPlex* AFXAPI Create(CPlex*& pHead, UINT nMax, UINT cbElement);
    void FreeDataChain();  // frees this block and every block after it
};

// Raw storage for arrays.
void* AFXAPI VfcAllocElements(int nCount, size_t cbElement);
void AFXAPI VfcFreeElements(void* p);

namespace vfc_detail {
template <class T>
inline void ConstructN(T* p, int n) {
    for (int i = 0; i < n; ++i) ::new ((void*)(p + i)) T();
}
template <class T>
inline void DestroyN(T* p, int n) {
    if (!std::is_trivially_destructible<T>::value)
        for (int i = 0; i < n; ++i) p[i].~T();
}
// Moves n elements into raw storage and destroys the sources.
template <class T>
inline void RelocateN(T* dst, T* src, int n) {
    if (std::is_trivially_copyable<T>::value) {
        if (n) memcpy((void*)dst, (const void*)src, (size_t)n * sizeof(T));
    } else {
        for (int i = 0; i < n; ++i) {
            ::new ((void*)(dst + i)) T(std::move(src[i]));
            src[i].~T();
        }
    }
}
}  // namespace vfc_detail

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    CArray() : m_pData(NULL), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0) {}
    ~CArray() override { RemoveAll(); }

    int GetSize() const { return m_nSize; }
    int GetCount() const { return m_nSize; }
    BOOL IsEmpty() const { return m_nSize == 0; }
    int GetUpperBound() const { return m_nSize - 1; }

    // nGrowBy -1 keeps the current step; 0 chooses one from the size.
    void SetSize(int nNewSize, int nGrowBy = -1);
    void FreeExtra();
    void RemoveAll() { SetSize(0, -1); }

    const TYPE& GetAt(int nIndex) const { return m_pData[CheckIndex(nIndex)]; }
    void SetAt(int nIndex, ARG_TYPE newElement) { m_pData[CheckIndex(nIndex)] = newElement; }
    TYPE& ElementAt(int nIndex) { return m_pData[CheckIndex(nIndex)]; }
    const TYPE& operator[](int nIndex) const { return GetAt(nIndex); }
    TYPE& operator[](int nIndex) { return ElementAt(nIndex); }
    const TYPE* GetData() const { return m_pData; }
    TYPE* GetData() { return m_pData; }

    void SetAtGrow(int nIndex, ARG_TYPE newElement);
    int Add(ARG_TYPE newElement) {
        int nIndex = m_nSize;
        SetAtGrow(nIndex, newElement);
        return nIndex;
    }
    int Append(const CArray& src);
    void Copy(const CArray& src);

    void InsertAt(int nIndex, ARG_TYPE newElement, int nCount = 1);
    void RemoveAt(int nIndex, int nCount = 1);
    void InsertAt(int nStartIndex, CArray* pNewArray);

protected:
    TYPE* m_pData;
    int m_nSize;
    int m_nMaxSize;
    int m_nGrowBy;

    int CheckIndex(int nIndex) const {
        if (nIndex < 0 || nIndex >= m_nSize) AfxThrowInvalidArgException();
        return nIndex;
    }
};

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::SetSize(int nNewSize, int nGrowBy) {
    if (nNewSize < 0 || nGrowBy < -1) AfxThrowInvalidArgException();
    if (nGrowBy >= 0) m_nGrowBy = nGrowBy;

    if (nNewSize == 0) {
        vfc_detail::DestroyN(m_pData, m_nSize);
        VfcFreeElements(m_pData);
        m_pData = NULL;
        m_nSize = m_nMaxSize = 0;
    } else if (nNewSize <= m_nMaxSize) {
        if (nNewSize > m_nSize) vfc_detail::ConstructN(m_pData + m_nSize, nNewSize - m_nSize);
        else vfc_detail::DestroyN(m_pData + nNewSize, m_nSize - nNewSize);
        m_nSize = nNewSize;
    } else {
        int nNewMax;
        if (!m_pData) {
            nNewMax = nNewSize > m_nGrowBy ? nNewSize : m_nGrowBy;
        } else {
            int nStep = m_nGrowBy;
            if (nStep == 0) {
                nStep = m_nSize / 8;
                nStep = nStep < 4 ? 4 : (nStep > 1024 ? 1024 : nStep);
            }
            nNewMax = (m_nMaxSize > 0x7FFFFFFF - nStep) ? nNewSize : m_nMaxSize + nStep;
            if (nNewMax < nNewSize) nNewMax = nNewSize;
        }
        TYPE* pNewData = static_cast<TYPE*>(VfcAllocElements(nNewMax, sizeof(TYPE)));
        vfc_detail::RelocateN(pNewData, m_pData, m_nSize);
        vfc_detail::ConstructN(pNewData + m_nSize, nNewSize - m_nSize);
        VfcFreeElements(m_pData);
        m_pData = pNewData;
        m_nSize = nNewSize;
        m_nMaxSize = nNewMax;
    }
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::FreeExtra() {
    if (m_nSize == m_nMaxSize) return;
    if (m_nSize == 0) {
        VfcFreeElements(m_pData);
        m_pData = NULL;
        m_nMaxSize = 0;
        return;
    }
    TYPE* pNewData = static_cast<TYPE*>(VfcAllocElements(m_nSize, sizeof(TYPE)));
    vfc_detail::RelocateN(pNewData, m_pData, m_nSize);
    VfcFreeElements(m_pData);
    m_pData = pNewData;
    m_nMaxSize = m_nSize;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::SetAtGrow(int nIndex, ARG_TYPE newElement) {
    if (nIndex < 0) AfxThrowInvalidArgException();
    if (nIndex >= m_nSize) {
        if (nIndex == 0x7FFFFFFF) AfxThrowMemoryException();
        TYPE copy(newElement);  // newElement may live in the storage that moves
        SetSize(nIndex + 1, -1);
        m_pData[nIndex] = std::move(copy);
    } else {
        m_pData[nIndex] = newElement;
    }
}

template <class TYPE, class ARG_TYPE>
int CArray<TYPE, ARG_TYPE>::Append(const CArray& src) {
    int nOldSize = m_nSize;
    int nCount = src.m_nSize;
    if (nCount > 0x7FFFFFFF - nOldSize) AfxThrowMemoryException();
    SetSize(nOldSize + nCount, -1);
    // src may be this array: its elements are read after the storage moved.
    for (int i = 0; i < nCount; ++i) m_pData[nOldSize + i] = src.m_pData[i];
    return nOldSize;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::Copy(const CArray& src) {
    if (&src == this) return;
    SetSize(src.m_nSize, -1);
    for (int i = 0; i < m_nSize; ++i) m_pData[i] = src.m_pData[i];
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::InsertAt(int nIndex, ARG_TYPE newElement, int nCount) {
    if (nIndex < 0 || nCount < 0) AfxThrowInvalidArgException();
    if (nCount == 0) return;
    TYPE copy(newElement);
    int nOldSize = m_nSize;
    if (nIndex >= nOldSize) {
        // Past the end: the array grows to hold the new elements there.
        if (nCount > 0x7FFFFFFF - nIndex) AfxThrowMemoryException();
        SetSize(nIndex + nCount, -1);
    } else {
        if (nCount > 0x7FFFFFFF - nOldSize) AfxThrowMemoryException();
        SetSize(nOldSize + nCount, -1);
        for (int i = nOldSize + nCount - 1; i >= nIndex + nCount; --i)
            m_pData[i] = std::move(m_pData[i - nCount]);
    }
    for (int i = nIndex; i < nIndex + nCount; ++i) m_pData[i] = copy;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::RemoveAt(int nIndex, int nCount) {
    if (nIndex < 0 || nCount < 0 || nIndex > m_nSize || nCount > m_nSize - nIndex)
        AfxThrowInvalidArgException();
    if (nCount == 0) return;
    for (int i = nIndex; i + nCount < m_nSize; ++i) m_pData[i] = std::move(m_pData[i + nCount]);
    vfc_detail::DestroyN(m_pData + m_nSize - nCount, nCount);
    m_nSize -= nCount;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::InsertAt(int nStartIndex, CArray* pNewArray) {
    if (!pNewArray || nStartIndex < 0) AfxThrowInvalidArgException();
    if (pNewArray->GetSize() == 0) return;
    if (pNewArray == this) {
        CArray copy;
        copy.Copy(*this);
        InsertAt(nStartIndex, &copy);
        return;
    }
    InsertAt(nStartIndex, pNewArray->GetAt(0), pNewArray->GetSize());
    for (int i = 0; i < pNewArray->GetSize(); ++i) SetAt(nStartIndex + i, pNewArray->GetAt(i));
}

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
protected:
    struct CNode {
        CNode* pNext;
        CNode* pPrev;
        TYPE data;
    };

public:
    explicit CList(int nBlockSize = 10)
        : m_pNodeHead(NULL), m_pNodeTail(NULL), m_nCount(0), m_pNodeFree(NULL), m_pBlocks(NULL),
          m_nBlockSize(nBlockSize > 0 ? nBlockSize : 10) {}
    ~CList() override { RemoveAll(); }

    int GetCount() const { return m_nCount; }
    int GetSize() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }

    TYPE& GetHead() { return NonEmpty(m_pNodeHead)->data; }
    const TYPE& GetHead() const { return NonEmpty(m_pNodeHead)->data; }
    TYPE& GetTail() { return NonEmpty(m_pNodeTail)->data; }
    const TYPE& GetTail() const { return NonEmpty(m_pNodeTail)->data; }

    TYPE RemoveHead();
    TYPE RemoveTail();

    POSITION AddHead(ARG_TYPE newElement);
    POSITION AddTail(ARG_TYPE newElement);
    void AddHead(CList* pNewList);
    void AddTail(CList* pNewList);
    void RemoveAll();

    POSITION GetHeadPosition() const { return (POSITION)m_pNodeHead; }
    POSITION GetTailPosition() const { return (POSITION)m_pNodeTail; }
    TYPE& GetNext(POSITION& rPosition) {
        CNode* pNode = Live(rPosition);
        rPosition = (POSITION)pNode->pNext;
        return pNode->data;
    }
    const TYPE& GetNext(POSITION& rPosition) const {
        CNode* pNode = Live(rPosition);
        rPosition = (POSITION)pNode->pNext;
        return pNode->data;
    }
    TYPE& GetPrev(POSITION& rPosition) {
        CNode* pNode = Live(rPosition);
        rPosition = (POSITION)pNode->pPrev;
        return pNode->data;
    }
    const TYPE& GetPrev(POSITION& rPosition) const {
        CNode* pNode = Live(rPosition);
        rPosition = (POSITION)pNode->pPrev;
        return pNode->data;
    }
    TYPE& GetAt(POSITION position) { return Live(position)->data; }
    const TYPE& GetAt(POSITION position) const { return Live(position)->data; }
    void SetAt(POSITION pos, ARG_TYPE newElement) { Live(pos)->data = newElement; }
    void RemoveAt(POSITION position);

    POSITION InsertBefore(POSITION position, ARG_TYPE newElement);
    POSITION InsertAfter(POSITION position, ARG_TYPE newElement);

    // Searches after startAfter (from the head when NULL); NULL when not found.
    POSITION Find(ARG_TYPE searchValue, POSITION startAfter = NULL) const;
    // NULL when nIndex is negative or not below the count.
    POSITION FindIndex(int nIndex) const;

protected:
    CNode* m_pNodeHead;
    CNode* m_pNodeTail;
    int m_nCount;
    CNode* m_pNodeFree;
    CPlex* m_pBlocks;
    int m_nBlockSize;

    // Marks a node on the free list, so that a stale POSITION is refused.
    static CNode* FreedMark() { return reinterpret_cast<CNode*>(static_cast<UINT_PTR>(-2)); }

    static CNode* NonEmpty(CNode* pNode) {
        if (!pNode) AfxThrowInvalidArgException();
        return pNode;
    }
    static CNode* Live(POSITION position) {
        CNode* pNode = reinterpret_cast<CNode*>(position);
        if (!pNode || pNode->pPrev == FreedMark()) AfxThrowInvalidArgException();
        return pNode;
    }
    template <class ARG>
    CNode* NewNode(CNode* pPrev, CNode* pNext, ARG&& value);
    void FreeNode(CNode* pNode);
};

template <class TYPE, class ARG_TYPE>
template <class ARG>
typename CList<TYPE, ARG_TYPE>::CNode* CList<TYPE, ARG_TYPE>::NewNode(CNode* pPrev, CNode* pNext,
                                                                      ARG&& value) {
    if (m_nCount == 0x7FFFFFFF) AfxThrowMemoryException();
    if (!m_pNodeFree) {
        CPlex* pBlock = CPlex::Create(m_pBlocks, (UINT)m_nBlockSize, sizeof(CNode));
        CNode* pNode = static_cast<CNode*>(pBlock->data()) + m_nBlockSize - 1;
        for (int i = m_nBlockSize - 1; i >= 0; --i, --pNode) {
            pNode->pNext = m_pNodeFree;
            pNode->pPrev = FreedMark();
            m_pNodeFree = pNode;
        }
    }
    CNode* pNode = m_pNodeFree;
    ::new ((void*)&pNode->data) TYPE(std::forward<ARG>(value));  // may throw: node stays free
    m_pNodeFree = pNode->pNext;
    pNode->pPrev = pPrev;
    pNode->pNext = pNext;
    ++m_nCount;
    return pNode;
}

template <class TYPE, class ARG_TYPE>
void CList<TYPE, ARG_TYPE>::FreeNode(CNode* pNode) {
    pNode->data.~TYPE();
    pNode->pPrev = FreedMark();
    pNode->pNext = m_pNodeFree;
    m_pNodeFree = pNode;
    if (--m_nCount == 0) RemoveAll();
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::AddHead(ARG_TYPE newElement) {
    CNode* pNode = NewNode(NULL, m_pNodeHead, newElement);
    if (m_pNodeHead) m_pNodeHead->pPrev = pNode;
    else m_pNodeTail = pNode;
    m_pNodeHead = pNode;
    return (POSITION)pNode;
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::AddTail(ARG_TYPE newElement) {
    CNode* pNode = NewNode(m_pNodeTail, NULL, newElement);
    if (m_pNodeTail) m_pNodeTail->pNext = pNode;
    else m_pNodeHead = pNode;
    m_pNodeTail = pNode;
    return (POSITION)pNode;
}

template <class TYPE, class ARG_TYPE>
void CList<TYPE, ARG_TYPE>::AddHead(CList* pNewList) {
    if (!pNewList) AfxThrowInvalidArgException();
    // Walk backwards from a fixed tail so that adding a list to itself ends.
    POSITION pos = pNewList->GetTailPosition();
    int n = pNewList->GetCount();
    for (int i = 0; i < n; ++i) {
        const TYPE& value = pNewList->GetPrev(pos);
        AddHead(value);
    }
}

template <class TYPE, class ARG_TYPE>
void CList<TYPE, ARG_TYPE>::AddTail(CList* pNewList) {
    if (!pNewList) AfxThrowInvalidArgException();
    POSITION pos = pNewList->GetHeadPosition();
    int n = pNewList->GetCount();
    for (int i = 0; i < n; ++i) {
        const TYPE& value = pNewList->GetNext(pos);
        AddTail(value);
    }
}

template <class TYPE, class ARG_TYPE>
void CList<TYPE, ARG_TYPE>::RemoveAll() {
    for (CNode* pNode = m_pNodeHead; pNode; pNode = pNode->pNext) pNode->data.~TYPE();
    m_pNodeHead = m_pNodeTail = m_pNodeFree = NULL;
    m_nCount = 0;
    if (m_pBlocks) m_pBlocks->FreeDataChain();
    m_pBlocks = NULL;
}

template <class TYPE, class ARG_TYPE>
TYPE CList<TYPE, ARG_TYPE>::RemoveHead() {
    CNode* pOld = NonEmpty(m_pNodeHead);
    TYPE value(std::move(pOld->data));
    m_pNodeHead = pOld->pNext;
    if (m_pNodeHead) m_pNodeHead->pPrev = NULL;
    else m_pNodeTail = NULL;
    FreeNode(pOld);
    return value;
}

template <class TYPE, class ARG_TYPE>
TYPE CList<TYPE, ARG_TYPE>::RemoveTail() {
    CNode* pOld = NonEmpty(m_pNodeTail);
    TYPE value(std::move(pOld->data));
    m_pNodeTail = pOld->pPrev;
    if (m_pNodeTail) m_pNodeTail->pNext = NULL;
    else m_pNodeHead = NULL;
    FreeNode(pOld);
    return value;
}

template <class TYPE, class ARG_TYPE>
void CList<TYPE, ARG_TYPE>::RemoveAt(POSITION position) {
    CNode* pOld = Live(position);
    if (pOld == m_pNodeHead) m_pNodeHead = pOld->pNext;
    else pOld->pPrev->pNext = pOld->pNext;
    if (pOld == m_pNodeTail) m_pNodeTail = pOld->pPrev;
    else pOld->pNext->pPrev = pOld->pPrev;
    FreeNode(pOld);
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::InsertBefore(POSITION position, ARG_TYPE newElement) {
    if (!position) return AddHead(newElement);
    CNode* pOld = Live(position);
    CNode* pNode = NewNode(pOld->pPrev, pOld, newElement);
    if (pOld->pPrev) pOld->pPrev->pNext = pNode;
    else m_pNodeHead = pNode;
    pOld->pPrev = pNode;
    return (POSITION)pNode;
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::InsertAfter(POSITION position, ARG_TYPE newElement) {
    if (!position) return AddTail(newElement);
    CNode* pOld = Live(position);
    CNode* pNode = NewNode(pOld, pOld->pNext, newElement);
    if (pOld->pNext) pOld->pNext->pPrev = pNode;
    else m_pNodeTail = pNode;
    pOld->pNext = pNode;
    return (POSITION)pNode;
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::Find(ARG_TYPE searchValue, POSITION startAfter) const {
    CNode* pNode = startAfter ? Live(startAfter)->pNext : m_pNodeHead;
    for (; pNode; pNode = pNode->pNext)
        if (CompareElements<TYPE, typename std::decay<ARG_TYPE>::type>(
                &pNode->data, &searchValue))
            return (POSITION)pNode;
    return NULL;
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::FindIndex(int nIndex) const {
    if (nIndex < 0 || nIndex >= m_nCount) return NULL;
    CNode* pNode = m_pNodeHead;
    while (nIndex--) pNode = pNode->pNext;
    return (POSITION)pNode;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
protected:
    struct CAssoc {
        CAssoc* pNext;
        UINT nHashValue;
        KEY key;
        VALUE value;
    };

public:
    explicit CMap(int nBlockSize = 10)
        : m_pHashTable(NULL), m_nHashTableSize(17), m_nCount(0), m_pFreeList(NULL),
          m_pBlocks(NULL), m_nBlockSize(nBlockSize > 0 ? nBlockSize : 10) {}
    ~CMap() override { RemoveAll(); }

    int GetCount() const { return m_nCount; }
    int GetSize() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }

    BOOL Lookup(ARG_KEY key, VALUE& rValue) const {
        UINT nHash;
        CAssoc* pAssoc = GetAssocAt(key, nHash);
        if (!pAssoc) return FALSE;
        rValue = pAssoc->value;
        return TRUE;
    }
    // The value of key, added (default-constructed) when the key is new.
    VALUE& operator[](ARG_KEY key);
    void SetAt(ARG_KEY key, ARG_VALUE newValue) {
        VALUE copy(newValue);  // newValue may be a value of this map
        (*this)[key] = std::move(copy);
    }
    BOOL RemoveKey(ARG_KEY key);
    void RemoveAll();

    POSITION GetStartPosition() const { return m_nCount == 0 ? NULL : BEFORE_START_POSITION; }
    void GetNextAssoc(POSITION& rNextPosition, KEY& rKey, VALUE& rValue) const;

    UINT GetHashTableSize() const { return m_nHashTableSize; }
    // Sets the bucket count (a prime number a little above the expected count
    // spreads best); entries already present are moved to their new buckets.
    void InitHashTable(UINT hashSize, BOOL bAllocNow = TRUE);

protected:
    CAssoc** m_pHashTable;
    UINT m_nHashTableSize;
    int m_nCount;
    CAssoc* m_pFreeList;
    CPlex* m_pBlocks;
    int m_nBlockSize;

    CAssoc* GetAssocAt(ARG_KEY key, UINT& nHash) const;
    CAssoc* NewAssoc(ARG_KEY key);
    void FreeAssoc(CAssoc* pAssoc);
    void AllocTable(UINT hashSize);
};

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
void CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::AllocTable(UINT hashSize) {
    CAssoc** pTable = static_cast<CAssoc**>(VfcAllocElements((int)hashSize, sizeof(CAssoc*)));
    memset(pTable, 0, sizeof(CAssoc*) * hashSize);
    VfcFreeElements(m_pHashTable);
    m_pHashTable = pTable;
    m_nHashTableSize = hashSize;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
void CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::InitHashTable(UINT hashSize, BOOL bAllocNow) {
    if (hashSize == 0 || hashSize > 0x7FFFFFFF / sizeof(CAssoc*)) AfxThrowInvalidArgException();
    if (m_nCount == 0) {
        VfcFreeElements(m_pHashTable);
        m_pHashTable = NULL;
        m_nHashTableSize = hashSize;
        if (bAllocNow) AllocTable(hashSize);
        return;
    }
    // Relink every entry into the new table.
    CAssoc** pOld = m_pHashTable;
    UINT nOldSize = m_nHashTableSize;
    m_pHashTable = NULL;
    AllocTable(hashSize);
    for (UINT b = 0; b < nOldSize; ++b) {
        CAssoc* pAssoc = pOld[b];
        while (pAssoc) {
            CAssoc* pNext = pAssoc->pNext;
            UINT nBucket = pAssoc->nHashValue % m_nHashTableSize;
            pAssoc->pNext = m_pHashTable[nBucket];
            m_pHashTable[nBucket] = pAssoc;
            pAssoc = pNext;
        }
    }
    VfcFreeElements(pOld);
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
void CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::RemoveAll() {
    if (m_pHashTable) {
        for (UINT b = 0; b < m_nHashTableSize; ++b)
            for (CAssoc* pAssoc = m_pHashTable[b]; pAssoc; pAssoc = pAssoc->pNext) {
                pAssoc->key.~KEY();
                pAssoc->value.~VALUE();
            }
        VfcFreeElements(m_pHashTable);
        m_pHashTable = NULL;
    }
    m_nCount = 0;
    m_pFreeList = NULL;
    if (m_pBlocks) m_pBlocks->FreeDataChain();
    m_pBlocks = NULL;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
typename CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::CAssoc*
CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::NewAssoc(ARG_KEY key) {
    if (m_nCount == 0x7FFFFFFF) AfxThrowMemoryException();
    if (!m_pFreeList) {
        CPlex* pBlock = CPlex::Create(m_pBlocks, (UINT)m_nBlockSize, sizeof(CAssoc));
        CAssoc* pAssoc = static_cast<CAssoc*>(pBlock->data()) + m_nBlockSize - 1;
        for (int i = m_nBlockSize - 1; i >= 0; --i, --pAssoc) {
            pAssoc->pNext = m_pFreeList;
            m_pFreeList = pAssoc;
        }
    }
    CAssoc* pAssoc = m_pFreeList;
    ::new ((void*)&pAssoc->key) KEY(key);
    try {
        ::new ((void*)&pAssoc->value) VALUE();
    } catch (...) {
        pAssoc->key.~KEY();
        throw;
    }
    m_pFreeList = pAssoc->pNext;
    ++m_nCount;
    return pAssoc;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
void CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::FreeAssoc(CAssoc* pAssoc) {
    pAssoc->key.~KEY();
    pAssoc->value.~VALUE();
    pAssoc->pNext = m_pFreeList;
    m_pFreeList = pAssoc;
    if (--m_nCount == 0) RemoveAll();
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
typename CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::CAssoc*
CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::GetAssocAt(ARG_KEY key, UINT& nHash) const {
    nHash = HashKey<ARG_KEY>(key);
    if (!m_pHashTable) return NULL;
    for (CAssoc* pAssoc = m_pHashTable[nHash % m_nHashTableSize]; pAssoc; pAssoc = pAssoc->pNext)
        if (pAssoc->nHashValue == nHash &&
            CompareElements<KEY, typename std::decay<ARG_KEY>::type>(&pAssoc->key, &key))
            return pAssoc;
    return NULL;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
VALUE& CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::operator[](ARG_KEY key) {
    UINT nHash;
    CAssoc* pAssoc = GetAssocAt(key, nHash);
    if (pAssoc) return pAssoc->value;
    if (!m_pHashTable) AllocTable(m_nHashTableSize);
    pAssoc = NewAssoc(key);
    pAssoc->nHashValue = nHash;
    UINT nBucket = nHash % m_nHashTableSize;
    pAssoc->pNext = m_pHashTable[nBucket];
    m_pHashTable[nBucket] = pAssoc;
    return pAssoc->value;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
BOOL CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::RemoveKey(ARG_KEY key) {
    if (!m_pHashTable) return FALSE;
    UINT nHash = HashKey<ARG_KEY>(key);
    CAssoc** ppPrev = &m_pHashTable[nHash % m_nHashTableSize];
    for (CAssoc* pAssoc = *ppPrev; pAssoc; ppPrev = &pAssoc->pNext, pAssoc = *ppPrev) {
        if (pAssoc->nHashValue == nHash &&
            CompareElements<KEY, typename std::decay<ARG_KEY>::type>(&pAssoc->key, &key)) {
            *ppPrev = pAssoc->pNext;
            FreeAssoc(pAssoc);
            return TRUE;
        }
    }
    return FALSE;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
void CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::GetNextAssoc(POSITION& rNextPosition, KEY& rKey,
                                                        VALUE& rValue) const {
    if (!rNextPosition || !m_pHashTable) AfxThrowInvalidArgException();
    CAssoc* pAssoc = reinterpret_cast<CAssoc*>(rNextPosition);
    if (rNextPosition == BEFORE_START_POSITION) {
        pAssoc = NULL;
        for (UINT b = 0; b < m_nHashTableSize && !pAssoc; ++b) pAssoc = m_pHashTable[b];
        if (!pAssoc) AfxThrowInvalidArgException();
    }
    CAssoc* pNext = pAssoc->pNext;
    for (UINT b = pAssoc->nHashValue % m_nHashTableSize + 1; !pNext && b < m_nHashTableSize; ++b)
        pNext = m_pHashTable[b];
    rNextPosition = (POSITION)pNext;
    rKey = pAssoc->key;
    rValue = pAssoc->value;
}
