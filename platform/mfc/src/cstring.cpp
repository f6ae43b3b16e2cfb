// CString storage, copy-on-write and the editing members.
#include <afxstr.h>
#include <afxmodule.h>

#include <new>
#include <stdio.h>
#include <string.h>
#include <oleauto.h>

namespace {
// The shared empty text: a locked block that every empty CString points at.
struct EmptyBlock {
    CStringData hdr;
    char text[4];
};
EmptyBlock g_empty = {{-1, 0, 0}, {0, 0, 0, 0}};

char* EmptyChars() { return g_empty.hdr.data(); }

// Texts beyond this many characters are refused rather than wrapping an int.
const int kMaxLength = 0x3FFFFFFF - (int)sizeof(CStringData);
}  // namespace

int CString::SafeStrlen(LPCSTR psz) {
    return psz == nullptr ? 0 : (int)strlen(psz);
}

void CString::Init() { m_pchData = EmptyChars(); }

CString::CString() { Init(); }

CString::CString(const CString& src) {
    if (src.GetData()->nRefs >= 0) {
        m_pchData = src.m_pchData;
        InterlockedIncrement(&GetData()->nRefs);
    } else {
        Init();
        *this = src.m_pchData;
    }
}

CString::CString(CString&& src) noexcept {
    m_pchData = src.m_pchData;
    src.m_pchData = EmptyChars();
}

CString::CString(char ch, int nRepeat) {
    Init();
    if (nRepeat >= 1) {
        AllocBuffer(nRepeat);
        memset(m_pchData, ch, nRepeat);
    }
}

CString::CString(LPCSTR psz) {
    Init();
    if (psz != nullptr && HIWORD(reinterpret_cast<ULONG_PTR>(psz)) == 0) {
        LoadString(LOWORD(reinterpret_cast<ULONG_PTR>(psz)));
        return;
    }
    int n = SafeStrlen(psz);
    if (n != 0) {
        AllocBuffer(n);
        memcpy(m_pchData, psz, n);
    }
}

CString::CString(LPCSTR pch, int nLength) {
    Init();
    if (pch != nullptr && nLength > 0) {
        AllocBuffer(nLength);
        memcpy(m_pchData, pch, nLength);
    }
}

CString::CString(const unsigned char* psz) {
    Init();
    *this = reinterpret_cast<LPCSTR>(psz);
}

CString::CString(LPCWSTR psz) {
    Init();
    *this = psz;
}

CString::~CString() { Release(); }

void CString::AllocBuffer(int nLen) {
    if (nLen < 0 || nLen > kMaxLength) throw std::bad_alloc();
    if (nLen == 0) {
        Init();
        return;
    }
    void* block = ::operator new(sizeof(CStringData) + nLen + 1);
    CStringData* d = static_cast<CStringData*>(block);
    d->nRefs = 1;
    d->nDataLength = nLen;
    d->nAllocLength = nLen;
    d->data()[nLen] = '\0';
    m_pchData = d->data();
}

void CString::Release() {
    CStringData* d = GetData();
    if (d != &g_empty.hdr) {
        // A locked block (nRefs -1) has exactly one owner.
        if (d->nRefs < 0 || InterlockedDecrement(&d->nRefs) <= 0) ::operator delete(d);
    }
    Init();
}

void CString::Empty() {
    if (GetData()->nDataLength == 0) return;
    if (GetData()->nRefs >= 0)
        Release();
    else
        *this = "";
}

void CString::CopyBeforeWrite() {
    CStringData* d = GetData();
    if (d->nRefs > 1) {
        int n = d->nDataLength;
        Release();
        AllocBuffer(n);
        memcpy(m_pchData, d->data(), n + 1);
    }
}

void CString::AllocBeforeWrite(int nLen) {
    CStringData* d = GetData();
    if (d->nRefs > 1 || nLen > d->nAllocLength) {
        Release();
        AllocBuffer(nLen);
    }
}

void CString::AssignCopy(int nLen, LPCSTR src) {
    if (nLen == 0) {
        Empty();
        return;
    }
    // The source may lie inside our own block.
    if (src >= m_pchData && src <= m_pchData + GetData()->nDataLength && GetData()->nRefs == 1) {
        memmove(m_pchData, src, nLen);
        m_pchData[nLen] = '\0';
        GetData()->nDataLength = nLen;
        return;
    }
    CString keep(*this);
    AllocBeforeWrite(nLen);
    memcpy(m_pchData, src, nLen);
    GetData()->nDataLength = nLen;
    m_pchData[nLen] = '\0';
}

char CString::GetAt(int nIndex) const {
    if (nIndex < 0 || nIndex >= GetLength()) return '\0';
    return m_pchData[nIndex];
}

void CString::SetAt(int nIndex, char ch) {
    if (nIndex < 0 || nIndex >= GetLength()) return;
    CopyBeforeWrite();
    m_pchData[nIndex] = ch;
}

const CString& CString::operator=(const CString& src) {
    if (m_pchData == src.m_pchData) return *this;
    if ((GetData()->nRefs < 0 && GetData() != &g_empty.hdr) || src.GetData()->nRefs < 0) {
        AssignCopy(src.GetLength(), src.m_pchData);
    } else {
        CStringData* d = src.GetData();
        if (d != &g_empty.hdr) InterlockedIncrement(&d->nRefs);
        Release();
        m_pchData = src.m_pchData;
    }
    return *this;
}

const CString& CString::operator=(CString&& src) noexcept {
    if (this != &src) {
        Release();
        m_pchData = src.m_pchData;
        src.m_pchData = EmptyChars();
    }
    return *this;
}

const CString& CString::operator=(char ch) {
    AssignCopy(1, &ch);
    return *this;
}

const CString& CString::operator=(LPCSTR psz) {
    AssignCopy(SafeStrlen(psz), psz);
    return *this;
}

const CString& CString::operator=(const unsigned char* psz) {
    return *this = reinterpret_cast<LPCSTR>(psz);
}

const CString& CString::operator=(LPCWSTR psz) {
    int wlen = psz == nullptr ? 0 : (int)wcslen(psz);
    if (wlen == 0) {
        Empty();
        return *this;
    }
    int n = WideCharToMultiByte(CP_ACP, 0, psz, wlen, nullptr, 0, nullptr, nullptr);
    CString out;
    if (n > 0) {
        WideCharToMultiByte(CP_ACP, 0, psz, wlen, out.GetBuffer(n), n, nullptr, nullptr);
        out.ReleaseBuffer(n);
    }
    return *this = out;
}

void CString::ConcatCopy(int nLen1, LPCSTR src1, int nLen2, LPCSTR src2) {
    if (nLen2 > kMaxLength - nLen1) throw std::bad_alloc();
    int n = nLen1 + nLen2;
    if (n == 0) return;
    AllocBuffer(n);
    memcpy(m_pchData, src1, nLen1);
    memcpy(m_pchData + nLen1, src2, nLen2);
}

void CString::ConcatInPlace(int nLen, LPCSTR src) {
    if (nLen == 0) return;
    CStringData* d = GetData();
    if (d->nRefs > 1 || d->nDataLength + nLen > d->nAllocLength) {
        CString old(*this);  // keeps src alive when it points into us
        int oldLen = old.GetLength();
        Release();
        if (nLen > kMaxLength - oldLen) throw std::bad_alloc();
        // Grow by half again so repeated appends stay linear.
        int want = oldLen + nLen;
        int cap = want + want / 2;
        if (cap > kMaxLength || cap < want) cap = want;
        AllocBuffer(cap);
        memcpy(m_pchData, old.m_pchData, oldLen);
        memcpy(m_pchData + oldLen, src, nLen);
        GetData()->nDataLength = want;
        m_pchData[want] = '\0';
    } else {
        memmove(m_pchData + d->nDataLength, src, nLen);
        d->nDataLength += nLen;
        m_pchData[d->nDataLength] = '\0';
    }
}

const CString& CString::operator+=(const CString& s) {
    CString keep(s);
    ConcatInPlace(keep.GetLength(), keep.m_pchData);
    return *this;
}

const CString& CString::operator+=(char ch) {
    ConcatInPlace(1, &ch);
    return *this;
}

const CString& CString::operator+=(LPCSTR psz) {
    ConcatInPlace(SafeStrlen(psz), psz);
    return *this;
}

CString operator+(const CString& a, const CString& b) {
    CString r;
    r.ConcatCopy(a.GetLength(), a.m_pchData, b.GetLength(), b.m_pchData);
    return r;
}
CString operator+(const CString& a, char ch) {
    CString r;
    r.ConcatCopy(a.GetLength(), a.m_pchData, 1, &ch);
    return r;
}
CString operator+(char ch, const CString& a) {
    CString r;
    r.ConcatCopy(1, &ch, a.GetLength(), a.m_pchData);
    return r;
}
CString operator+(const CString& a, LPCSTR psz) {
    CString r;
    r.ConcatCopy(a.GetLength(), a.m_pchData, CString::SafeStrlen(psz), psz);
    return r;
}
CString operator+(LPCSTR psz, const CString& a) {
    CString r;
    r.ConcatCopy(CString::SafeStrlen(psz), psz, a.GetLength(), a.m_pchData);
    return r;
}

int CString::Compare(LPCSTR psz) const { return strcmp(m_pchData, psz ? psz : ""); }
int CString::CompareNoCase(LPCSTR psz) const {
    return lstrcmpiA(m_pchData, psz ? psz : "") ;
}
int CString::Collate(LPCSTR psz) const { return lstrcmpA(m_pchData, psz ? psz : ""); }
int CString::CollateNoCase(LPCSTR psz) const { return lstrcmpiA(m_pchData, psz ? psz : ""); }

CString CString::Mid(int nFirst) const { return Mid(nFirst, GetLength() - nFirst); }

CString CString::Mid(int nFirst, int nCount) const {
    if (nFirst < 0) nFirst = 0;
    if (nCount < 0) nCount = 0;
    int len = GetLength();
    if (nFirst > len) nFirst = len;
    if (nCount > len - nFirst) nCount = len - nFirst;
    if (nFirst == 0 && nCount == len) return *this;
    return CString(m_pchData + nFirst, nCount);
}

CString CString::Left(int nCount) const { return Mid(0, nCount); }

CString CString::Right(int nCount) const {
    int len = GetLength();
    if (nCount < 0) nCount = 0;
    if (nCount > len) nCount = len;
    return Mid(len - nCount, nCount);
}

CString CString::SpanIncluding(LPCSTR charSet) const {
    return Left((int)strspn(m_pchData, charSet ? charSet : ""));
}

CString CString::SpanExcluding(LPCSTR charSet) const {
    return Left((int)strcspn(m_pchData, charSet ? charSet : ""));
}

// Case follows the ANSI code page (Cyrillic letters included).
void CString::MakeUpper() {
    if (IsEmpty()) return;
    CopyBeforeWrite();
    CharUpperBuffA(m_pchData, GetLength());
}

void CString::MakeLower() {
    if (IsEmpty()) return;
    CopyBeforeWrite();
    CharLowerBuffA(m_pchData, GetLength());
}

void CString::MakeReverse() {
    CopyBeforeWrite();
    for (int i = 0, j = GetLength() - 1; i < j; ++i, --j) {
        char t = m_pchData[i];
        m_pchData[i] = m_pchData[j];
        m_pchData[j] = t;
    }
}

int CString::Replace(char chOld, char chNew) {
    if (chOld == chNew) return 0;
    int count = 0;
    for (int i = 0; i < GetLength(); ++i) {
        if (m_pchData[i] == chOld) {
            if (count == 0) CopyBeforeWrite();
            m_pchData[i] = chNew;
            ++count;
        }
    }
    return count;
}

int CString::Replace(LPCSTR pszOld, LPCSTR pszNew) {
    int oldLen = SafeStrlen(pszOld);
    if (oldLen == 0) return 0;
    int count = 0;
    CString out;
    const char* start = m_pchData;
    const char* hit;
    while ((hit = strstr(start, pszOld)) != nullptr) {
        out.ConcatInPlace((int)(hit - start), start);
        out += pszNew;
        start = hit + oldLen;
        ++count;
    }
    if (count == 0) return 0;
    out += start;
    *this = out;
    return count;
}

int CString::Remove(char ch) {
    int len = GetLength();
    if (memchr(m_pchData, ch, len) == nullptr) return 0;
    CopyBeforeWrite();
    char* dst = m_pchData;
    for (int i = 0; i < len; ++i)
        if (m_pchData[i] != ch) *dst++ = m_pchData[i];
    *dst = '\0';
    int removed = len - (int)(dst - m_pchData);
    GetData()->nDataLength -= removed;
    return removed;
}

int CString::Insert(int nIndex, char ch) {
    char s[2] = {ch, 0};
    return Insert(nIndex, s);
}

int CString::Insert(int nIndex, LPCSTR psz) {
    int len = GetLength();
    if (nIndex < 0) nIndex = 0;
    if (nIndex > len) nIndex = len;
    CString out(m_pchData, nIndex);
    out += psz;
    out += m_pchData + nIndex;
    *this = out;
    return GetLength();
}

int CString::Delete(int nIndex, int nCount) {
    int len = GetLength();
    if (nIndex < 0) nIndex = 0;
    if (nCount <= 0 || nIndex >= len) return len;
    if (nCount > len - nIndex) nCount = len - nIndex;
    CopyBeforeWrite();
    memmove(m_pchData + nIndex, m_pchData + nIndex + nCount, len - nIndex - nCount + 1);
    GetData()->nDataLength = len - nCount;
    return len - nCount;
}

namespace {
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}

void CString::TrimRight() {
    int n = GetLength();
    while (n > 0 && IsBlank(m_pchData[n - 1])) --n;
    if (n != GetLength()) *this = Left(n);
}

void CString::TrimRight(char chTarget) {
    int n = GetLength();
    while (n > 0 && m_pchData[n - 1] == chTarget) --n;
    if (n != GetLength()) *this = Left(n);
}

void CString::TrimRight(LPCSTR targets) {
    if (targets == nullptr) return;
    int n = GetLength();
    while (n > 0 && strchr(targets, m_pchData[n - 1]) != nullptr) --n;
    if (n != GetLength()) *this = Left(n);
}

void CString::TrimLeft() {
    int i = 0;
    while (i < GetLength() && IsBlank(m_pchData[i])) ++i;
    if (i != 0) *this = Mid(i);
}

void CString::TrimLeft(char chTarget) {
    int i = 0;
    while (i < GetLength() && m_pchData[i] == chTarget) ++i;
    if (i != 0) *this = Mid(i);
}

void CString::TrimLeft(LPCSTR targets) {
    if (targets == nullptr) return;
    int i = 0;
    while (i < GetLength() && strchr(targets, m_pchData[i]) != nullptr) ++i;
    if (i != 0) *this = Mid(i);
}

int CString::Find(char ch) const { return Find(ch, 0); }

int CString::Find(char ch, int nStart) const {
    if (nStart < 0) nStart = 0;
    if (nStart >= GetLength()) return -1;
    const char* p = static_cast<const char*>(memchr(m_pchData + nStart, ch, GetLength() - nStart));
    return p ? (int)(p - m_pchData) : -1;
}

int CString::Find(LPCSTR sub) const { return Find(sub, 0); }

int CString::Find(LPCSTR sub, int nStart) const {
    if (sub == nullptr) return -1;
    if (nStart < 0) nStart = 0;
    if (nStart > GetLength()) return -1;
    const char* p = strstr(m_pchData + nStart, sub);
    return p ? (int)(p - m_pchData) : -1;
}

int CString::ReverseFind(char ch) const {
    for (int i = GetLength() - 1; i >= 0; --i)
        if (m_pchData[i] == ch) return i;
    return -1;
}

int CString::FindOneOf(LPCSTR charSet) const {
    if (charSet == nullptr || *charSet == '\0') return -1;
    size_t i = strcspn(m_pchData, charSet);
    return i < (size_t)GetLength() ? (int)i : -1;
}

void CString::FormatV(LPCSTR fmt, va_list args) {
    if (fmt == nullptr) {
        Empty();
        return;
    }
    va_list probe;
    va_copy(probe, args);
    int n = _vscprintf(fmt, probe);
    va_end(probe);
    if (n < 0) {
        Empty();
        return;
    }
    CString out;
    char* buf = out.GetBuffer(n);
    _vsnprintf(buf, n + 1, fmt, args);
    buf[n] = '\0';
    out.ReleaseBuffer(n);
    *this = out;
}

void CString::Format(LPCSTR fmt, ...) {
    va_list args;
    va_start(args, fmt);
    FormatV(fmt, args);
    va_end(args);
}

void CString::Format(UINT nFormatID, ...) {
    CString fmt;
    fmt.LoadString(nFormatID);
    va_list args;
    va_start(args, nFormatID);
    FormatV(fmt, args);
    va_end(args);
}

void CString::AnsiToOem() {
    CopyBeforeWrite();
    if (!IsEmpty()) CharToOemBuffA(m_pchData, m_pchData, GetLength());
}

void CString::OemToAnsi() {
    CopyBeforeWrite();
    if (!IsEmpty()) OemToCharBuffA(m_pchData, m_pchData, GetLength());
}

BSTR CString::AllocSysString() const {
    int n = MultiByteToWideChar(CP_ACP, 0, m_pchData, GetLength(), nullptr, 0);
    BSTR b = SysAllocStringLen(nullptr, n);
    if (b != nullptr && n > 0) MultiByteToWideChar(CP_ACP, 0, m_pchData, GetLength(), b, n);
    return b;
}

BSTR CString::SetSysString(BSTR* pbstr) const {
    if (pbstr == nullptr) return nullptr;
    SysFreeString(*pbstr);
    *pbstr = AllocSysString();
    return *pbstr;
}

LPSTR CString::GetBuffer(int nMinBufLength) {
    if (nMinBufLength < 0) nMinBufLength = 0;
    CStringData* d = GetData();
    if (d->nRefs > 1 || nMinBufLength > d->nAllocLength) {
        CString old(*this);
        int oldLen = old.GetLength();
        if (nMinBufLength < oldLen) nMinBufLength = oldLen;
        Release();
        if (nMinBufLength == 0) {
            // Callers write a terminator even into a zero-length buffer.
            AllocBuffer(1);
            GetData()->nDataLength = 0;
            m_pchData[0] = '\0';
        } else {
            AllocBuffer(nMinBufLength);
            memcpy(m_pchData, old.m_pchData, oldLen + 1);
            GetData()->nDataLength = oldLen;
        }
    }
    return m_pchData;
}

void CString::ReleaseBuffer(int nNewLength) {
    CopyBeforeWrite();
    CStringData* d = GetData();
    if (d == &g_empty.hdr) return;
    if (nNewLength < 0) nNewLength = (int)strnlen(m_pchData, d->nAllocLength);
    if (nNewLength > d->nAllocLength) nNewLength = d->nAllocLength;
    d->nDataLength = nNewLength;
    m_pchData[nNewLength] = '\0';
}

LPSTR CString::GetBufferSetLength(int nNewLength) {
    if (nNewLength < 0) nNewLength = 0;
    GetBuffer(nNewLength);
    if (GetData() != &g_empty.hdr) {
        GetData()->nDataLength = nNewLength;
        m_pchData[nNewLength] = '\0';
    }
    return m_pchData;
}

void CString::FreeExtra() {
    if (GetData()->nDataLength != GetData()->nAllocLength) {
        CString copy(m_pchData, GetLength());
        *this = copy;
    }
}

LPSTR CString::LockBuffer() {
    LPSTR p = GetBuffer(0);
    if (GetData() != &g_empty.hdr) GetData()->nRefs = -1;
    return p;
}

void CString::UnlockBuffer() {
    if (GetData() != &g_empty.hdr) GetData()->nRefs = 1;
}

BOOL CString::LoadString(UINT nID) {
    // Room for the longest text a string table entry can hold.
    char buf[4096];
    HINSTANCE h = AfxFindStringResourceHandle(nID);
    int n = h ? ::LoadStringA(h, nID, buf, sizeof(buf)) : 0;
    if (n <= 0) {
        Empty();
        return FALSE;
    }
    AssignCopy(n, buf);
    return TRUE;
}
