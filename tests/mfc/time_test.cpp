// CTime: construction, parts, formatting, conversions; CTimeSpan arithmetic.
#include <gtest/gtest.h>
#include <afx.h>

#include <string>

namespace {

std::string S(const CString& s) { return std::string((LPCSTR)s, s.GetLength()); }

// 2024-03-05 07:08:09 UTC, a Tuesday, day 65 of a leap year.
const time_t kUtc = 1709622489;

TEST(CTimeFormat, CodesAsTheCRuntimeGivesThem) {
    CTime t(2024, 3, 5, 7, 8, 9);
    CTime evening(2024, 3, 5, 19, 30, 0);
    std::string longFormat, longExpected;
    for (int i = 0; i < 300; ++i) {
        longFormat += "%Y-%m-%d|";
        longExpected += "2024-03-05|";
    }
    struct Row {
        const CTime* time;
        std::string format;
        std::string expected;
    } rows[] = {
        {&t, "%d.%m.%Y %H:%M:%S", "05.03.2024 07:08:09"},
        {&t, "%d/%m/%Y %I:%M %p", "05/03/2024 07:08 AM"},
        {&evening, "%d/%m/%Y %I:%M %p", "05/03/2024 07:30 PM"},
        {&t, "%a %A %b %B", "Tue Tuesday Mar March"},
        {&t, "%y %w %j %U %W", "24 2 065 09 10"},
        {&t, "%x %X", "03/05/24 07:08:09"},
        {&t, "%#d.%#m.%Y", "5.3.2024"},
        {&t, "100%% done", "100% done"},
        {&t, "%%%%", "%%"},
        {&t, "no codes at all", "no codes at all"},
        {&t, "", ""},
        // Not codes: copied as they stand, nothing after them lost.
        {&t, "%Q%d", "%Q05"},
        {&t, "%#Q", "%#Q"},
        {&t, "%E%O%5", "%E%O%5"},
        {&t, "end %", "end %"},
        {&t, "end %#", "end %#"},
        {&t, "\xC4\xE0\xF2\xE0: %d", "\xC4\xE0\xF2\xE0: 05"},
        {&t, longFormat, longExpected},
    };
    for (auto& r : rows) EXPECT_EQ(S(r.time->Format(r.format.c_str())), r.expected) << r.format;
}

TEST(CTimeFormat, GmtFormatOfAKnownInstant) {
    CTime t(kUtc);
    EXPECT_EQ(S(t.FormatGmt("%Y-%m-%d %H:%M:%S")), "2024-03-05 07:08:09");
    struct tm g;
    ASSERT_NE(t.GetGmtTm(&g), nullptr);
    EXPECT_EQ(g.tm_hour, 7);
    EXPECT_EQ(g.tm_wday, 2);
    // Local and UTC differ exactly by the zone's offset at that instant.
    struct tm l;
    ASSERT_NE(t.GetLocalTm(&l), nullptr);
    EXPECT_EQ(CTime(l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec).GetTime(), kUtc);
}

TEST(CTimeParts, DayOfWeekStartsWithSunday) {
    struct { int y, m, d, dow; } rows[] = {
        {2024, 3, 3, 1}, {2024, 3, 4, 2}, {2024, 3, 5, 3}, {2024, 3, 9, 7},
        {2000, 1, 1, 7}, {1999, 12, 31, 6}, {2024, 2, 29, 5}, {2037, 12, 31, 5},
    };
    for (auto& r : rows) {
        CTime t(r.y, r.m, r.d, 12, 0, 0);
        ASSERT_NE(t.GetTime(), (time_t)-1) << r.y << "-" << r.m << "-" << r.d;
        EXPECT_EQ(t.GetDayOfWeek(), r.dow) << r.y << "-" << r.m << "-" << r.d;
        EXPECT_EQ(t.GetYear(), r.y);
        EXPECT_EQ(t.GetMonth(), r.m);
        EXPECT_EQ(t.GetDay(), r.d);
        EXPECT_EQ(t.GetHour(), 12);
        EXPECT_EQ(t.GetMinute(), 0);
        EXPECT_EQ(t.GetSecond(), 0);
    }
}

TEST(CTimeParts, DaysThatDoNotExistAreInvalidAndHarmless) {
    struct { int y, mo, d, h, mi, s; } rows[] = {
        {2024, 2, 30, 0, 0, 0}, {2023, 2, 29, 0, 0, 0}, {2024, 4, 31, 0, 0, 0},
        {2024, 13, 1, 0, 0, 0}, {2024, 0, 1, 0, 0, 0},  {2024, 3, 0, 0, 0, 0},
        {2024, 3, 5, 24, 0, 0}, {2024, 3, 5, 7, 60, 0}, {2024, 3, 5, 7, 8, 60},
        {2040, 1, 1, 0, 0, 0},  {1969, 6, 1, 0, 0, 0},  {1899, 1, 1, 0, 0, 0},
    };
    for (auto& r : rows) {
        CTime t(r.y, r.mo, r.d, r.h, r.mi, r.s);
        EXPECT_EQ(t.GetTime(), (time_t)-1) << r.y << "-" << r.mo << "-" << r.d << " " << r.h;
        EXPECT_EQ(t.GetYear(), 0);
        EXPECT_EQ(t.GetDayOfWeek(), 0);
        EXPECT_EQ(S(t.Format("%d.%m.%Y")), "");
        SYSTEMTIME st;
        EXPECT_FALSE(t.GetAsSystemTime(st));
        EXPECT_EQ((t + CTimeSpan(1, 0, 0, 0)).GetTime(), (time_t)-1);
    }
}

TEST(CTimeConversions, SystemTimeFileTimeAndDosTime) {
    CTime t(2024, 3, 5, 7, 8, 9);
    SYSTEMTIME st;
    ASSERT_TRUE(t.GetAsSystemTime(st));
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wMonth, 3);
    EXPECT_EQ(st.wDay, 5);
    EXPECT_EQ(st.wDayOfWeek, 2);
    EXPECT_EQ(st.wHour, 7);
    EXPECT_EQ(st.wMinute, 8);
    EXPECT_EQ(st.wSecond, 9);
    EXPECT_EQ(CTime(st), t);

    ULONGLONG v = (ULONGLONG)kUtc * 10000000ULL + 116444736000000000ULL + 9999999;  // fraction dropped
    FILETIME ft = {(DWORD)v, (DWORD)(v >> 32)};
    EXPECT_EQ(CTime(ft).GetTime(), kUtc);
    // The system's own conversion agrees.
    FILETIME local;
    SYSTEMTIME sysLocal;
    ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
    ASSERT_TRUE(FileTimeToSystemTime(&local, &sysLocal));
    EXPECT_EQ(CTime(sysLocal).GetTime(), kUtc);

    FILETIME zero = {0, 0};
    EXPECT_EQ(CTime(zero).GetTime(), 0);
    FILETIME early = {1, 0};  // 1601
    EXPECT_EQ(CTime(early).GetTime(), (time_t)-1);

    WORD dosDate = (WORD)(((2024 - 1980) << 9) | (3 << 5) | 5);
    WORD dosTime = (WORD)((7 << 11) | (8 << 5) | (9 / 2));
    EXPECT_EQ(CTime(dosDate, dosTime), CTime(2024, 3, 5, 7, 8, 8));
}

TEST(CTimeSpanParts, PartsAndTotals) {
    struct Row {
        CTimeSpan span;
        LONG days, hours, totalHours, minutes, totalMinutes, seconds, totalSeconds;
    } rows[] = {
        {CTimeSpan(3, 4, 5, 6), 3, 4, 76, 5, 4565, 6, 273906},
        {CTimeSpan(0, 0, 0, 59), 0, 0, 0, 0, 0, 59, 59},
        {CTimeSpan(0, 25, 61, 61), 1, 2, 26, 2, 1562, 1, 93721},  // carried over
        {CTimeSpan(0, 0, 0, 0), 0, 0, 0, 0, 0, 0, 0},
        {CTimeSpan(-1, 0, 0, 0), -1, 0, -24, 0, -1440, 0, -86400},
    };
    for (auto& r : rows) {
        EXPECT_EQ(r.span.GetDays(), r.days) << r.totalSeconds;
        EXPECT_EQ(r.span.GetHours(), r.hours) << r.totalSeconds;
        EXPECT_EQ(r.span.GetTotalHours(), r.totalHours) << r.totalSeconds;
        EXPECT_EQ(r.span.GetMinutes(), r.minutes) << r.totalSeconds;
        EXPECT_EQ(r.span.GetTotalMinutes(), r.totalMinutes) << r.totalSeconds;
        EXPECT_EQ(r.span.GetSeconds(), r.seconds) << r.totalSeconds;
        EXPECT_EQ(r.span.GetTotalSeconds(), r.totalSeconds);
    }
}

TEST(CTimeSpanFormat, Codes) {
    CTimeSpan s(3, 4, 5, 6);
    struct { const char* format; const char* expected; } rows[] = {
        {"%D days %H:%M:%S", "3 days 04:05:06"},
        {"%%%D", "%3"},
        {"%Q %D", "%Q 3"},
        {"%H%", "04%"},
        {"", ""},
    };
    for (auto& r : rows) EXPECT_EQ(S(s.Format(r.format)), r.expected) << r.format;
    EXPECT_EQ(S(CTimeSpan(400, 23, 59, 59).Format("%D %H:%M:%S")), "400 23:59:59");
}

TEST(CTimeArithmetic, SpansBetweenTimesAndAroundTheLeapDay) {
    CTime feb28(1709121600);  // 2024-02-28 12:00 UTC
    CTime mar1(1709251200);   // 2024-03-01 00:00 UTC
    CTimeSpan d = mar1 - feb28;
    EXPECT_EQ(d.GetTotalHours(), 36);
    EXPECT_EQ(d.GetDays(), 1);
    EXPECT_EQ(d.GetHours(), 12);
    EXPECT_EQ(feb28 + d, mar1);
    EXPECT_EQ(mar1 - d, feb28);
    EXPECT_EQ(S((feb28 + CTimeSpan(1, 0, 0, 0)).FormatGmt("%d.%m")), "29.02");
    EXPECT_EQ((feb28 - mar1).GetTotalSeconds(), -d.GetTotalSeconds());
    CTime t = feb28;
    t += CTimeSpan(0, 0, 0, 1);
    EXPECT_TRUE(t > feb28);
    EXPECT_TRUE(feb28 < t && feb28 <= t && t >= feb28 && t != feb28);
    t -= CTimeSpan(0, 0, 0, 1);
    EXPECT_TRUE(t == feb28);
    CTimeSpan a(1, 0, 0, 0), b(0, 23, 0, 0);
    EXPECT_TRUE(b < a);
    EXPECT_EQ((a - b).GetTotalSeconds(), 3600);
    EXPECT_EQ((a + b).GetTotalHours(), 47);
    EXPECT_EQ((-a).GetDays(), -1);
    // Out of time_t's range: invalid, not wrapped around.
    EXPECT_EQ((CTime(0x7FFFFFF0) + CTimeSpan(100)).GetTime(), (time_t)-1);
    EXPECT_EQ((CTime(50) - CTimeSpan(100)).GetTime(), (time_t)-1);
}

TEST(CTimeNow, CurrentTimeIsTheSystemClock) {
    time_t before = time(NULL);
    CTime now = CTime::GetCurrentTime();
    time_t after = time(NULL);
    EXPECT_GE(now.GetTime(), before);
    EXPECT_LE(now.GetTime(), after);
    SYSTEMTIME st;
    GetLocalTime(&st);
    EXPECT_EQ(now.GetYear(), st.wYear);
}

}  // namespace
