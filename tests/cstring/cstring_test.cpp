// CString: sharing and copy-on-write, editing members, searching, formatting.
#include <gtest/gtest.h>
#include <afx.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::string S(const CString& s) { return std::string((LPCSTR)s, s.GetLength()); }

TEST(CString, CopiesShareUntilChanged) {
    CString a = "hello";
    CString b = a;
    EXPECT_EQ((LPCSTR)a, (LPCSTR)b);  // one block
    b.SetAt(0, 'j');
    EXPECT_EQ(S(a), "hello");
    EXPECT_EQ(S(b), "jello");
    CString c = a;
    c += " world";
    EXPECT_EQ(S(a), "hello");
    EXPECT_EQ(S(c), "hello world");
    LPSTR p = c.GetBuffer(0);
    p[0] = 'H';
    c.ReleaseBuffer();
    EXPECT_EQ(S(a), "hello");
    EXPECT_EQ(S(c), "Hello world");
}

TEST(CString, SelfAssignmentAndAppendingItself) {
    CString a = "abc";
    a = a;
    EXPECT_EQ(S(a), "abc");
    a += a;
    EXPECT_EQ(S(a), "abcabc");
    a = (LPCSTR)a + 3;  // a pointer into its own text
    EXPECT_EQ(S(a), "abc");
    CString shared = a;
    a += (LPCSTR)shared;
    EXPECT_EQ(S(a), "abcabc");
    EXPECT_EQ(S(shared), "abc");
}

TEST(CString, GrowthByManyAppends) {
    CString s;
    std::string want;
    for (int i = 0; i < 5000; ++i) {
        s += (char)('a' + i % 26);
        want += (char)('a' + i % 26);
    }
    EXPECT_EQ(S(s), want);
    EXPECT_EQ(s.GetLength(), 5000);
}

struct MidCase { int first, count; const char* want; };

TEST(CString, MidLeftRightClampTheirArguments) {
    const CString s = "abcdef";
    const MidCase cases[] = {
        {0, 3, "abc"}, {2, 2, "cd"}, {4, 10, "ef"}, {6, 1, ""}, {10, 1, ""},
        {-2, 3, "abc"}, {1, -1, ""}, {0, 6, "abcdef"},
    };
    for (const MidCase& c : cases) EXPECT_EQ(S(s.Mid(c.first, c.count)), c.want) << c.first << "," << c.count;
    EXPECT_EQ(S(s.Mid(3)), "def");
    EXPECT_EQ(S(s.Mid(9)), "");
    EXPECT_EQ(S(s.Left(2)), "ab");
    EXPECT_EQ(S(s.Left(-1)), "");
    EXPECT_EQ(S(s.Left(99)), "abcdef");
    EXPECT_EQ(S(s.Right(2)), "ef");
    EXPECT_EQ(S(s.Right(99)), "abcdef");
    EXPECT_EQ(S(s.Right(-3)), "");
}

TEST(CString, Find) {
    const CString s = "a*|b*|c";
    EXPECT_EQ(s.Find('*'), 1);
    EXPECT_EQ(s.Find('*', 2), 4);
    EXPECT_EQ(s.Find('*', 7), -1);
    EXPECT_EQ(s.Find('*', -5), 1);
    EXPECT_EQ(s.Find("*|"), 1);
    EXPECT_EQ(s.Find("*|", 2), 4);
    EXPECT_EQ(s.Find("x"), -1);
    EXPECT_EQ(s.Find(""), 0);
    EXPECT_EQ(s.Find((LPCSTR)NULL), -1);
    EXPECT_EQ(s.ReverseFind('*'), 4);
    EXPECT_EQ(s.ReverseFind('q'), -1);
    EXPECT_EQ(s.FindOneOf("|c"), 2);
    EXPECT_EQ(s.FindOneOf("xyz"), -1);
    EXPECT_EQ(s.FindOneOf(""), -1);
}

TEST(CString, ReplaceRemoveInsertDelete) {
    CString s = "a.b.c";
    EXPECT_EQ(s.Replace('.', '-'), 2);
    EXPECT_EQ(S(s), "a-b-c");
    EXPECT_EQ(s.Replace("-", "--"), 2);
    EXPECT_EQ(S(s), "a--b--c");
    EXPECT_EQ(s.Replace("--", ""), 2);
    EXPECT_EQ(S(s), "abc");
    EXPECT_EQ(s.Replace("", "x"), 0);
    EXPECT_EQ(s.Remove('b'), 1);
    EXPECT_EQ(S(s), "ac");
    EXPECT_EQ(s.Insert(1, 'b'), 3);
    EXPECT_EQ(s.Insert(99, "de"), 5);
    EXPECT_EQ(s.Insert(-1, ">"), 6);
    EXPECT_EQ(S(s), ">abcde");
    EXPECT_EQ(s.Delete(0), 5);
    EXPECT_EQ(s.Delete(3, 99), 3);
    EXPECT_EQ(s.Delete(10, 1), 3);
    EXPECT_EQ(S(s), "abc");
}

TEST(CString, TrimAndCase) {
    CString s = " \t x y \r\n";
    s.TrimLeft();
    s.TrimRight();
    EXPECT_EQ(S(s), "x y");
    CString z = "00120";
    z.TrimLeft('0');
    EXPECT_EQ(S(z), "120");
    z.TrimRight("02");
    EXPECT_EQ(S(z), "1");
    CString all = "   ";
    all.TrimLeft();
    EXPECT_TRUE(all.IsEmpty());
    // Cyrillic in code page 1251: "Привет" -> upper and lower case.
    CString ru = "\xCF\xF0\xE8\xE2\xE5\xF2";
    ru.MakeUpper();
    EXPECT_EQ(S(ru), "\xCF\xD0\xC8\xC2\xC5\xD2");
    ru.MakeLower();
    EXPECT_EQ(S(ru), "\xEF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_EQ(CString("\xCF\xD0\xC8").CompareNoCase("\xEF\xF0\xE8"), 0);
    CString r = "abc";
    r.MakeReverse();
    EXPECT_EQ(S(r), "cba");
}

TEST(CString, Format) {
    CString s;
    s.Format("%d %s %05.1f %%", 42, "x", 3.14159);
    EXPECT_EQ(S(s), "42 x 003.1 %");
    CString name = "Иван";
    s.Format("<%s>", (LPCSTR)name);
    EXPECT_EQ(S(s), "<Иван>");
    std::string longText(5000, 'q');
    s.Format("%s!", longText.c_str());
    EXPECT_EQ(s.GetLength(), 5001);
    s.Format("%08X", 0xBEEFu);
    EXPECT_EQ(S(s), "0000BEEF");
}

TEST(CString, ComparisonsAndConcatenation) {
    CString a = "abc", b = "abd";
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a == "abc");
    EXPECT_TRUE("abc" == a);
    EXPECT_TRUE(a != b);
    EXPECT_EQ(a.Compare("abc"), 0);
    EXPECT_LT(a.Compare("b"), 0);
    EXPECT_EQ(S(a + b), "abcabd");
    EXPECT_EQ(S('x' + a + 'y'), "xabcy");
    EXPECT_EQ(S("<" + a + ">"), "<abc>");
    EXPECT_EQ(S(CString('z', 3)), "zzz");
    EXPECT_EQ(S(CString("abcdef", 3)), "abc");
    EXPECT_EQ(S(CString((LPCSTR)NULL)), "");
}

TEST(CString, BuffersAndBounds) {
    CString s;
    char* p = s.GetBuffer(10);
    strcpy(p, "0123456789");
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 10);
    p = s.GetBuffer(20);
    EXPECT_STREQ(p, "0123456789");  // the old text survives a larger buffer
    s.ReleaseBuffer(4);
    EXPECT_EQ(S(s), "0123");
    s.GetBufferSetLength(2);
    EXPECT_EQ(S(s), "01");
    // Out-of-range indexes neither read nor write outside the text.
    EXPECT_EQ(s.GetAt(5), '\0');
    EXPECT_EQ(s.GetAt(-1), '\0');
    s.SetAt(7, 'x');
    EXPECT_EQ(S(s), "01");
    CString e;
    e.GetBuffer(0)[0] = '\0';
    e.ReleaseBuffer();
    EXPECT_TRUE(e.IsEmpty());
}

TEST(CString, WideConversion) {
    CString s = L"\x041F\x0440\x0438";  // "При"
    EXPECT_EQ(S(s), "\xCF\xF0\xE8");
    BSTR b = s.AllocSysString();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::wstring(b), L"\x041F\x0440\x0438");
    SysFreeString(b);
}

TEST(CString, CopiesAcrossThreads) {
    // The shared block's count is changed from many threads at once.
    CString shared = "a text shared by every thread";
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                CString copy = shared;
                CString other = copy;
                if (other.GetLength() != shared.GetLength()) abort();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(S(shared), "a text shared by every thread");
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, NULL));
}

}  // namespace
