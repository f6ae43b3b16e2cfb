// CTime and CTimeSpan: conversions and formatting.
#include <afx.h>

#include <stdio.h>
#include <string.h>

// Seconds between 1601-01-01 (file times) and 1970-01-01, in 100 ns units.
static const ULONGLONG kEpochDifference = 116444736000000000ULL;

// Keeps a computed time when time_t can hold it and the C runtime can convert it.
static time_t Checked(long long t) {
    if (t < 0 || t > 0x7FFFFFFFLL) return (time_t)-1;
    return (time_t)t;
}

CTimeSpan::CTimeSpan(LONG lDays, int nHours, int nMins, int nSecs)
    : m_timeSpan((time_t)(nSecs + 60LL * (nMins + 60LL * (nHours + 24LL * lDays)))) {}

CTime AFXAPI CTime::GetCurrentTime() { return CTime(::time(NULL)); }

CTime::CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST) {
    m_time = (time_t)-1;
    if (nYear < 1900 || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31 || nHour < 0 ||
        nHour > 23 || nMin < 0 || nMin > 59 || nSec < 0 || nSec > 59)
        return;
    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_year = nYear - 1900;
    t.tm_mon = nMonth - 1;
    t.tm_mday = nDay;
    t.tm_hour = nHour;
    t.tm_min = nMin;
    t.tm_sec = nSec;
    t.tm_isdst = nDST;
    time_t r = mktime(&t);
    // mktime moves 31 February to March; such a day does not exist.
    if (r == (time_t)-1 || t.tm_year != nYear - 1900 || t.tm_mon != nMonth - 1 || t.tm_mday != nDay)
        return;
    m_time = r;
}

CTime::CTime(WORD wDosDate, WORD wDosTime, int nDST)
    : CTime(((wDosDate >> 9) & 0x7F) + 1980, (wDosDate >> 5) & 0x0F, wDosDate & 0x1F,
            wDosTime >> 11, (wDosTime >> 5) & 0x3F, (wDosTime & 0x1F) * 2, nDST) {}

CTime::CTime(const SYSTEMTIME& st, int nDST)
    : CTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, nDST) {}

CTime::CTime(const FILETIME& ft, int nDST) {
    // Straight from UTC: going through local time would make the repeated hour
    // at the end of summer time ambiguous.
    ULONGLONG v = ((ULONGLONG)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
    if (v == 0) m_time = 0;
    else if (v < kEpochDifference) m_time = (time_t)-1;
    else m_time = Checked((long long)((v - kEpochDifference) / 10000000ULL));
}

struct tm* CTime::GetGmtTm(struct tm* ptm) const {
    if (m_time < 0) return NULL;
    struct tm* p = gmtime(&m_time);
    if (!p || !ptm) return p;
    *ptm = *p;
    return ptm;
}

struct tm* CTime::GetLocalTm(struct tm* ptm) const {
    if (m_time < 0) return NULL;
    struct tm* p = localtime(&m_time);
    if (!p || !ptm) return p;
    *ptm = *p;
    return ptm;
}

BOOL CTime::GetAsSystemTime(SYSTEMTIME& st) const {
    struct tm t;
    if (!GetLocalTm(&t)) return FALSE;
    st.wYear = (WORD)(t.tm_year + 1900);
    st.wMonth = (WORD)(t.tm_mon + 1);
    st.wDayOfWeek = (WORD)t.tm_wday;
    st.wDay = (WORD)t.tm_mday;
    st.wHour = (WORD)t.tm_hour;
    st.wMinute = (WORD)t.tm_min;
    st.wSecond = (WORD)t.tm_sec;
    st.wMilliseconds = 0;
    return TRUE;
}

int CTime::GetYear() const {
    struct tm t;
    return GetLocalTm(&t) ? t.tm_year + 1900 : 0;
}
int CTime::GetMonth() const {
    struct tm t;
    return GetLocalTm(&t) ? t.tm_mon + 1 : 0;
}
int CTime::GetDay() const {
    struct tm t;
    return GetLocalTm(&t) ? t.tm_mday : 0;
}
int CTime::GetHour() const {
    struct tm t;
    return GetLocalTm(&t) ? t.tm_hour : 0;
}
int CTime::GetMinute() const {
    struct tm t;
    return GetLocalTm(&t) ? t.tm_min : 0;
}
int CTime::GetSecond() const {
    struct tm t;
    return GetLocalTm(&t) ? t.tm_sec : 0;
}
int CTime::GetDayOfWeek() const {
    struct tm t;
    return GetLocalTm(&t) ? t.tm_wday + 1 : 0;
}

CTime CTime::operator-(CTimeSpan timeSpan) const {
    if (m_time < 0) return *this;
    return CTime(Checked((long long)m_time - (long long)timeSpan.GetTimeSpan()));
}

CTime CTime::operator+(CTimeSpan timeSpan) const {
    if (m_time < 0) return *this;
    return CTime(Checked((long long)m_time + (long long)timeSpan.GetTimeSpan()));
}

// Formats with strftime one code at a time, so that an unknown code cannot
// reach the C runtime and the output is never cut at a fixed size.
static CString FormatTm(const struct tm* t, LPCSTR pFormat) {
    static const char kCodes[] = "aAbBcdHIjmMpSUwWxXyYzZ%";
    CString result;
    if (!t || !pFormat) return result;
    for (const char* p = pFormat; *p;) {
        if (*p != '%') {
            const char* q = p;
            while (*q && *q != '%') ++q;
            result += CString(p, (int)(q - p));
            p = q;
            continue;
        }
        const char* code = p + 1;
        bool flag = *code == '#';
        if (flag) ++code;
        if (*code && strchr(kCodes, *code)) {
            char single[4] = {'%', 0, 0, 0};
            if (flag) { single[1] = '#'; single[2] = *code; }
            else single[1] = *code;
            char buf[256];
            size_t n = strftime(buf, sizeof buf, single, t);
            if (n > 0 && n < sizeof buf) result += CString(buf, (int)n);
            p = code + 1;
        } else {
            // Not a code: the '%' (and a '#') stand as they are.
            int len = (int)(code - p) + (*code ? 1 : 0);
            result += CString(p, len);
            p += len;
        }
    }
    return result;
}

CString CTime::Format(LPCSTR pFormat) const {
    struct tm t;
    return FormatTm(GetLocalTm(&t), pFormat);
}

CString CTime::FormatGmt(LPCSTR pFormat) const {
    struct tm t;
    return FormatTm(GetGmtTm(&t), pFormat);
}

CString CTime::Format(UINT nFormatID) const {
    CString fmt;
    if (!fmt.LoadString(nFormatID)) return CString();
    return Format((LPCSTR)fmt);
}

CString CTime::FormatGmt(UINT nFormatID) const {
    CString fmt;
    if (!fmt.LoadString(nFormatID)) return CString();
    return FormatGmt((LPCSTR)fmt);
}

CString CTimeSpan::Format(LPCSTR pFormat) const {
    CString result;
    if (!pFormat) return result;
    char buf[32];
    for (const char* p = pFormat; *p; ++p) {
        if (*p != '%') {
            result += *p;
            continue;
        }
        ++p;
        switch (*p) {
        case 'D': snprintf(buf, sizeof buf, "%ld", (long)GetDays()); result += buf; break;
        case 'H': snprintf(buf, sizeof buf, "%02d", GetHours()); result += buf; break;
        case 'M': snprintf(buf, sizeof buf, "%02d", GetMinutes()); result += buf; break;
        case 'S': snprintf(buf, sizeof buf, "%02d", GetSeconds()); result += buf; break;
        case '%': result += '%'; break;
        case 0: result += '%'; return result;
        default: result += '%'; result += *p; break;
        }
    }
    return result;
}

CString CTimeSpan::Format(UINT nFormatID) const {
    CString fmt;
    if (!fmt.LoadString(nFormatID)) return CString();
    return Format((LPCSTR)fmt);
}
