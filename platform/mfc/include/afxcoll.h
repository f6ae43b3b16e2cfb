// The named collections: pointer, number, object and string arrays, lists
// and maps, each the matching template of <afxtempl.h> (which documents how
// misuse is reported).
#pragma once

#include <afxtempl.h>

#define VFC_COLLECTION(name, base)      \
    class name : public vfc_detail::base { \
        DECLARE_DYNAMIC(name)               \
    public:                                 \
        name() = default;                   \
        ~name() override = default;         \
    };

#define VFC_BLOCK_COLLECTION(name, base)                                    \
    class name : public vfc_detail::base {                                  \
        DECLARE_DYNAMIC(name)                                               \
    public:                                                                 \
        explicit name(int nBlockSize = 10) : vfc_detail::base(nBlockSize) {} \
        ~name() override = default;                                         \
    };

namespace vfc_detail {
typedef CArray<BYTE, BYTE> CByteArrayBase;
typedef CArray<WORD, WORD> CWordArrayBase;
typedef CArray<DWORD, DWORD> CDWordArrayBase;
typedef CArray<UINT, UINT> CUIntArrayBase;
typedef CArray<void*, void*> CPtrArrayBase;
typedef CArray<CObject*, CObject*> CObArrayBase;
typedef CArray<CString, const CString&> CStringArrayBase;
typedef CList<void*, void*> CPtrListBase;
typedef CList<CObject*, CObject*> CObListBase;
typedef CList<CString, const CString&> CStringListBase;
typedef CMap<void*, void*, void*, void*> CMapPtrToPtrBase;
typedef CMap<void*, void*, WORD, WORD> CMapPtrToWordBase;
typedef CMap<WORD, WORD, void*, void*> CMapWordToPtrBase;
typedef CMap<WORD, WORD, CObject*, CObject*> CMapWordToObBase;
typedef CMap<CString, LPCSTR, void*, void*> CMapStringToPtrBase;
typedef CMap<CString, LPCSTR, CObject*, CObject*> CMapStringToObBase;
typedef CMap<CString, LPCSTR, CString, LPCSTR> CMapStringToStringBase;
}  // namespace vfc_detail

VFC_COLLECTION(CByteArray, CByteArrayBase)
VFC_COLLECTION(CWordArray, CWordArrayBase)
VFC_COLLECTION(CDWordArray, CDWordArrayBase)
VFC_COLLECTION(CUIntArray, CUIntArrayBase)
VFC_COLLECTION(CPtrArray, CPtrArrayBase)
VFC_COLLECTION(CObArray, CObArrayBase)
VFC_COLLECTION(CStringArray, CStringArrayBase)

VFC_BLOCK_COLLECTION(CPtrList, CPtrListBase)
VFC_BLOCK_COLLECTION(CObList, CObListBase)
VFC_BLOCK_COLLECTION(CStringList, CStringListBase)

VFC_BLOCK_COLLECTION(CMapPtrToPtr, CMapPtrToPtrBase)
VFC_BLOCK_COLLECTION(CMapPtrToWord, CMapPtrToWordBase)
VFC_BLOCK_COLLECTION(CMapWordToPtr, CMapWordToPtrBase)
VFC_BLOCK_COLLECTION(CMapWordToOb, CMapWordToObBase)
VFC_BLOCK_COLLECTION(CMapStringToPtr, CMapStringToPtrBase)
VFC_BLOCK_COLLECTION(CMapStringToOb, CMapStringToObBase)
VFC_BLOCK_COLLECTION(CMapStringToString, CMapStringToStringBase)

#undef VFC_COLLECTION
#undef VFC_BLOCK_COLLECTION
