// Texts by id: Tessel's table, the fallback module, the split rule and the lists.
#include <gtest/gtest.h>
#include <tessel.h>
#include <string_ids.h>

#include <malloc.h>
#include <string>

namespace {

// Test sources are UTF-8; the texts come back in the ANSI code page.
std::string Ansi(const char* utf8) {
    wchar_t wide[512];
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 512);
    char out[1024];
    WideCharToMultiByte(CP_ACP, 0, wide, n, out, sizeof(out), NULL, NULL);
    return out;
}

std::string Text(int id) { return (LPCSTR)GetStrByID(id, NULL); }

TEST(Texts, RunsInTheCyrillicCodePage) {
    // Otherwise every Russian text below would compare as '?' on both sides.
    ASSERT_EQ(GetACP(), 1251u);
}

TEST(Texts, NamedTextsAndGaps) {
    EXPECT_EQ(Text(IDS_REGISTRY_BASE), "Software\\Orvane\\Vantry");
    EXPECT_EQ(Text(IDS_PRODUCT_ACRONYM), "VTX");
    EXPECT_EQ(Text(768), Ansi("Закрыть\tAlt+F4"));
    EXPECT_EQ(Text(105), Ansi("Аккаунт блокирован."));
    EXPECT_EQ(Text(389), Ansi("Имя Файла"));
    EXPECT_EQ(Text(109), "");  // a gap in the table
    EXPECT_EQ(Text(0), "");
    EXPECT_EQ(Text(-1), "");
    EXPECT_EQ(Text(65535), "");
}

TEST(Texts, TesselWinsOverTheProgramAndTheProgramFillsGaps) {
    // The test program's own table also holds 713 and ids Tessel lacks.
    EXPECT_EQ(Text(713), "VTX");
    EXPECT_EQ(Text(20004), "abc");
    EXPECT_EQ(std::string((LPCSTR)GetStrByID(20004, GetModuleHandleA(NULL))), "abc");
    // A module without the id gives the empty text.
    EXPECT_EQ(std::string((LPCSTR)GetStrByID(20004, GetModuleHandleA("Tessel"))), "");
}

TEST(Texts, FallbackRestoresTheResourceModule) {
    HINSTANCE before = AfxGetResourceHandle();
    GetStrByID(20004, GetModuleHandleA("Tessel"));
    GetStrByID(99999, NULL);
    EXPECT_EQ(AfxGetResourceHandle(), before);
}

TEST(Texts, CutAt1023Characters) {
    CString s = GetStrByID(20010, NULL);
    ASSERT_EQ(s.GetLength(), 1023);
    EXPECT_EQ(s[0], 'a');
    EXPECT_EQ(s[1022], (char)('a' + 1022 % 26));
}

TEST(Texts, PlainLoadThatMissesInTheProgramFindsTessel) {
    // The program's table wins where it holds the id...
    CString own;
    ASSERT_TRUE(own.LoadString(713));
    EXPECT_EQ(std::string((LPCSTR)own), "EXE");
    // ...and Tessel, registered as an extension module, fills the rest.
    CString base;
    ASSERT_TRUE(base.LoadString(IDS_REGISTRY_BASE));
    EXPECT_EQ(std::string((LPCSTR)base), "Software\\Orvane\\Vantry");
    CString none;
    EXPECT_FALSE(none.LoadString(109));
    EXPECT_TRUE(none.IsEmpty());
}

struct SplitCase {
    int id;
    const char* first;
    const char* second;  // NULL: left untouched
    const char* third;
};

TEST(Texts, SplitRule) {
    const SplitCase cases[] = {
        {20001, "a", "b", "c"},
        {20002, "|a", "b", nullptr},   // a separator at index 0 is not a boundary
        {20003, "a", "b", nullptr},    // one separator: third untouched
        {20004, "abc", nullptr, nullptr},
        {20005, "a", "b", "c"},        // past the third separator is dropped
        {20006, "a", "", "c"},
        {20007, "|", nullptr, nullptr},
        {109, "", nullptr, nullptr},
    };
    for (const SplitCase& c : cases) {
        CString second = "untouched", third = "untouched";
        CString first = GetSplitedStrByID(c.id, &second, &third, '|');
        EXPECT_EQ(std::string((LPCSTR)first), c.first) << c.id;
        EXPECT_EQ(std::string((LPCSTR)second), c.second ? c.second : "untouched") << c.id;
        EXPECT_EQ(std::string((LPCSTR)third), c.third ? c.third : "untouched") << c.id;
    }
    // NULL outputs are allowed.
    EXPECT_EQ(std::string((LPCSTR)GetSplitedStrByID(20001, NULL, NULL, '|')), "a");
}

// Counts the consecutive non-empty texts from `first` and checks order.
void CheckList(int first, int last, const char* head, const char* tail, bool sorted) {
    EXPECT_EQ(Text(first), head);
    EXPECT_EQ(Text(last), tail);
    std::string prev;
    for (int id = first; id <= last; ++id) {
        std::string t = Text(id);
        EXPECT_FALSE(t.empty()) << id;
        if (sorted && !prev.empty()) {
            EXPECT_LT(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, prev.c_str(), -1, t.c_str(), -1),
                      CSTR_EQUAL)
                << prev << " / " << t;
        }
        prev = t;
    }
}

TEST(Texts, Lists) {
    EXPECT_EQ(IDS_COUNTRY_LAST - IDS_COUNTRY_FIRST + 1, 234);
    CheckList(IDS_COUNTRY_FIRST, IDS_COUNTRY_LAST, "Afghanistan", "Zambia", true);
    EXPECT_EQ(IDS_STATE_LAST - IDS_STATE_FIRST + 1, 51);
    CheckList(IDS_STATE_FIRST, IDS_STATE_LAST, "AK-Alaska", "WY-Wyoming", true);
    EXPECT_EQ(IDS_LANGUAGE_LAST - IDS_LANGUAGE_FIRST + 1, 70);
    CheckList(IDS_LANGUAGE_FIRST, IDS_LANGUAGE_LAST, "Afrikaans", "Vietnamese", true);
    CheckList(IDS_CHARSET_FIRST, IDS_CHARSET_LAST, "Western", "Symbol", false);
    CheckList(IDS_IMAGE_FORMAT_FIRST, IDS_IMAGE_FORMAT_FIRST + 7, "BMP", Ansi("НЕ ПОДДЕРЖАНО").c_str(), false);
    CheckList(IDS_MONTH_FIRST, IDS_MONTH_FIRST + 11, Ansi("Январь").c_str(), Ansi("Декабрь").c_str(), false);
    CheckList(IDS_WEEKDAY_FIRST, IDS_WEEKDAY_FIRST + 6, Ansi("Воскресенье").c_str(), Ansi("Суббота").c_str(),
              false);
}

TEST(Texts, GenderRows) {
    EXPECT_EQ(Text(IDS_GENDER_BLANK), " ");
    EXPECT_EQ(Text(IDS_GENDER_MALE), Ansi("Муж."));
    EXPECT_EQ(Text(IDS_GENDER_FEMALE), Ansi("Жен."));
}

// Bytes in use on the runtime's heap, where the class library's texts live.
size_t HeapInUse() {
    size_t used = 0;
    _HEAPINFO info = {};
    while (_heapwalk(&info) == _HEAPOK)
        if (info._useflag == _USEDENTRY) used += info._size;
    return used;
}

TEST(Texts, CallerFreesTheReturnedText) {
    HMODULE tessel = GetModuleHandleA("Tessel");
    ASSERT_NE(tessel, (HMODULE)NULL);
    const int ids[] = {IDS_REGISTRY_BASE, IDS_PRODUCT_ACRONYM, 768, IDS_COUNTRY_FIRST, IDS_COUNTRY_FIRST + 233};
    for (int id : ids) {
        char expected[1024] = {0};
        ASSERT_GT(LoadStringA(tessel, id, expected, sizeof(expected)), 0) << id;
        // Each call gives a text of its own, not one kept or shared by the library.
        CString a = GetStrByID(id, NULL);
        CString b = GetStrByID(id, NULL);
        EXPECT_STREQ(a, expected) << id;
        EXPECT_STREQ(b, expected) << id;
        EXPECT_NE((LPCSTR)a, (LPCSTR)b) << id;
        b.SetAt(0, '#');
        b += "!";
        EXPECT_STREQ(a, expected) << id;
        EXPECT_STREQ(GetStrByID(id, NULL), expected) << id;
    }

    // What the caller frees is all that was taken: many calls leave the heap as it was.
    for (int i = 0; i < 300; ++i) GetStrByID(IDS_COUNTRY_FIRST + i % 234, NULL);
    const size_t before = HeapInUse();
    ASSERT_GT(before, 0u) << "the heap can be walked";
    for (int i = 0; i < 3000; ++i) {
        CString t = GetStrByID(IDS_COUNTRY_FIRST + i % 234, NULL);
        ASSERT_FALSE(t.IsEmpty());
    }
    const size_t after = HeapInUse();
    EXPECT_LT(after, before + 4096) << "in use before " << before << ", after " << after;
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, NULL));
}

}  // namespace
