// CString: reference-counted 8-bit text in the ANSI code page.
//
// The object holds one pointer to the characters; the length, capacity and
// reference count sit in a block in front of them. Copies share the block
// until one of them is changed.
//
// g++ passes class objects through "..." by hidden reference, so a CString
// given to Format or printf must be cast: str.Format("%s", (LPCTSTR)name).
#pragma once

#include <windows.h>
#include <stdarg.h>

struct CStringData {
    long nRefs;         // -1: the shared empty block, never freed
    int nDataLength;    // characters, without the terminator
    int nAllocLength;   // characters the block can hold, without the terminator
    char* data() { return reinterpret_cast<char*>(this + 1); }
};

class CString {
public:
    CString();
    CString(const CString& src);
    CString(char ch, int nRepeat = 1);
    CString(LPCSTR psz);                 // a MAKEINTRESOURCE value loads that string id
    CString(LPCSTR pch, int nLength);
    CString(const unsigned char* psz);
    CString(LPCWSTR psz);
    CString(CString&& src) noexcept;
    ~CString();

    int GetLength() const { return GetData()->nDataLength; }
    BOOL IsEmpty() const { return GetData()->nDataLength == 0; }
    void Empty();
    char GetAt(int nIndex) const;
    char operator[](int nIndex) const { return GetAt(nIndex); }
    void SetAt(int nIndex, char ch);
    operator LPCSTR() const { return m_pchData; }

    const CString& operator=(const CString& src);
    const CString& operator=(CString&& src) noexcept;
    const CString& operator=(char ch);
    const CString& operator=(LPCSTR psz);
    const CString& operator=(const unsigned char* psz);
    const CString& operator=(LPCWSTR psz);

    const CString& operator+=(const CString& s);
    const CString& operator+=(char ch);
    const CString& operator+=(LPCSTR psz);

    friend CString operator+(const CString& a, const CString& b);
    friend CString operator+(const CString& a, char ch);
    friend CString operator+(char ch, const CString& a);
    friend CString operator+(const CString& a, LPCSTR psz);
    friend CString operator+(LPCSTR psz, const CString& a);

    int Compare(LPCSTR psz) const;
    int CompareNoCase(LPCSTR psz) const;
    int Collate(LPCSTR psz) const;
    int CollateNoCase(LPCSTR psz) const;

    CString Mid(int nFirst, int nCount) const;
    CString Mid(int nFirst) const;
    CString Left(int nCount) const;
    CString Right(int nCount) const;
    CString SpanIncluding(LPCSTR charSet) const;
    CString SpanExcluding(LPCSTR charSet) const;

    void MakeUpper();
    void MakeLower();
    void MakeReverse();

    int Replace(char chOld, char chNew);
    int Replace(LPCSTR pszOld, LPCSTR pszNew);
    int Remove(char ch);
    int Insert(int nIndex, char ch);
    int Insert(int nIndex, LPCSTR psz);
    int Delete(int nIndex, int nCount = 1);

    void TrimRight();
    void TrimRight(char chTarget);
    void TrimRight(LPCSTR targets);
    void TrimLeft();
    void TrimLeft(char chTarget);
    void TrimLeft(LPCSTR targets);

    int Find(char ch) const;
    int Find(char ch, int nStart) const;
    int Find(LPCSTR sub) const;
    int Find(LPCSTR sub, int nStart) const;
    int ReverseFind(char ch) const;
    int FindOneOf(LPCSTR charSet) const;

    void Format(LPCSTR fmt, ...);
    void Format(UINT nFormatID, ...);
    void FormatV(LPCSTR fmt, va_list args);

    BOOL LoadString(UINT nID);
    void AnsiToOem();
    void OemToAnsi();
    BSTR AllocSysString() const;
    BSTR SetSysString(BSTR* pbstr) const;

    LPSTR GetBuffer(int nMinBufLength);
    void ReleaseBuffer(int nNewLength = -1);
    LPSTR GetBufferSetLength(int nNewLength);
    void FreeExtra();
    LPSTR LockBuffer();
    void UnlockBuffer();

private:
    char* m_pchData;

    CStringData* GetData() const { return reinterpret_cast<CStringData*>(m_pchData) - 1; }
    void Init();
    void AllocBuffer(int nLen);
    void Release();
    void CopyBeforeWrite();
    void AllocBeforeWrite(int nLen);
    void AssignCopy(int nLen, LPCSTR src);
    void ConcatInPlace(int nLen, LPCSTR src);
    void ConcatCopy(int nLen1, LPCSTR src1, int nLen2, LPCSTR src2);
    static int SafeStrlen(LPCSTR psz);
};

inline bool operator==(const CString& a, const CString& b) { return a.Compare(b) == 0; }
inline bool operator==(const CString& a, LPCSTR b) { return a.Compare(b) == 0; }
inline bool operator==(LPCSTR a, const CString& b) { return b.Compare(a) == 0; }
inline bool operator!=(const CString& a, const CString& b) { return a.Compare(b) != 0; }
inline bool operator!=(const CString& a, LPCSTR b) { return a.Compare(b) != 0; }
inline bool operator!=(LPCSTR a, const CString& b) { return b.Compare(a) != 0; }
inline bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
inline bool operator<(const CString& a, LPCSTR b) { return a.Compare(b) < 0; }
inline bool operator<(LPCSTR a, const CString& b) { return b.Compare(a) > 0; }
inline bool operator>(const CString& a, const CString& b) { return a.Compare(b) > 0; }
inline bool operator>(const CString& a, LPCSTR b) { return a.Compare(b) > 0; }
inline bool operator>(LPCSTR a, const CString& b) { return b.Compare(a) < 0; }
inline bool operator<=(const CString& a, const CString& b) { return a.Compare(b) <= 0; }
inline bool operator<=(const CString& a, LPCSTR b) { return a.Compare(b) <= 0; }
inline bool operator<=(LPCSTR a, const CString& b) { return b.Compare(a) >= 0; }
inline bool operator>=(const CString& a, const CString& b) { return a.Compare(b) >= 0; }
inline bool operator>=(const CString& a, LPCSTR b) { return a.Compare(b) >= 0; }
inline bool operator>=(LPCSTR a, const CString& b) { return b.Compare(a) <= 0; }
