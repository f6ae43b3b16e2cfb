// Arrays, lists and maps against standard containers as models, misuse,
// element lifetimes.
#include <gtest/gtest.h>
#include <afx.h>

#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

std::string S(const CString& s) { return std::string((LPCSTR)s, s.GetLength()); }

// Counts live instances, so that leaks and double destruction show.
struct Counted {
    static int live;
    int value;
    Counted() : value(0) { ++live; }
    Counted(int v) : value(v) { ++live; }
    Counted(const Counted& o) : value(o.value) { ++live; }
    Counted& operator=(const Counted& o) = default;
    ~Counted() { --live; }
    bool operator==(const Counted& o) const { return value == o.value; }
};
int Counted::live = 0;

template <class F>
bool ThrowsInvalidArg(F f) {
    try {
        f();
    } catch (CInvalidArgException* e) {
        e->Delete();
        return true;
    }
    return false;
}

template <class A, class V>
void ExpectSame(const A& a, const V& model) {
    ASSERT_EQ(a.GetSize(), (int)model.size());
    ASSERT_EQ(a.GetUpperBound(), (int)model.size() - 1);
    for (int i = 0; i < a.GetSize(); ++i) ASSERT_EQ(a[i], model[i]) << "at " << i;
}

TEST(CArrayModel, DWordArrayFollowsVectorThroughRandomEdits) {
    std::mt19937 rng(1234);
    CDWordArray a;
    std::vector<DWORD> m;
    for (int step = 0; step < 4000; ++step) {
        int size = (int)m.size();
        DWORD v = rng();
        switch (rng() % 6) {
        case 0:
            ASSERT_EQ(a.Add(v), size);
            m.push_back(v);
            break;
        case 1: {
            int at = size ? (int)(rng() % (size + 1)) : 0;
            int n = 1 + rng() % 3;
            a.InsertAt(at, v, n);
            m.insert(m.begin() + at, n, v);
            break;
        }
        case 2:
            if (size) {
                int at = rng() % size;
                int n = 1 + rng() % std::min(size - at, 4);
                a.RemoveAt(at, n);
                m.erase(m.begin() + at, m.begin() + at + n);
            }
            break;
        case 3: {
            int at = (int)(rng() % (size + 5));
            a.SetAtGrow(at, v);
            if (at >= size) m.resize(at + 1, 0);
            m[at] = v;
            break;
        }
        case 4:
            if (size) {
                int at = rng() % size;
                a.SetAt(at, v);
                m[at] = v;
            }
            break;
        case 5:
            if (rng() % 50 == 0) {
                a.SetSize(size / 2);
                m.resize(size / 2);
            }
            break;
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSame(a, m)) << "step " << step;
    }
}

TEST(CArrayModel, StringArrayKeepsTextsThroughShiftsAndGrowth) {
    std::mt19937 rng(99);
    CStringArray a;
    std::vector<std::string> m;
    for (int step = 0; step < 1500; ++step) {
        std::string text = "item " + std::to_string(step) + std::string(rng() % 40, 'x');
        int size = (int)m.size();
        switch (rng() % 3) {
        case 0:
            a.Add(text.c_str());
            m.push_back(text);
            break;
        case 1: {
            int at = size ? (int)(rng() % (size + 1)) : 0;
            a.InsertAt(at, CString(text.c_str()));
            m.insert(m.begin() + at, text);
            break;
        }
        case 2:
            if (size) {
                int at = rng() % size;
                a.RemoveAt(at);
                m.erase(m.begin() + at);
            }
            break;
        }
    }
    ASSERT_EQ(a.GetSize(), (int)m.size());
    for (int i = 0; i < a.GetSize(); ++i) EXPECT_EQ(S(a[i]), m[i]);
}

TEST(CArrayGrowth, GrowByStepKeepsStorageUntilStepIsUsed) {
    CPtrArray a;
    a.SetSize(0, 100);
    a.Add((void*)1);
    void* const* first = a.GetData();
    for (int i = 1; i < 100; ++i) a.Add((void*)(INT_PTR)(i + 1));
    EXPECT_EQ(a.GetData(), first) << "the first 100 elements fit the first step";
    a.Add((void*)101);
    ASSERT_EQ(a.GetSize(), 101);
    for (int i = 0; i < 101; ++i) EXPECT_EQ(a[i], (void*)(INT_PTR)(i + 1));
}

TEST(CArrayGrowth, SetSizeGrowsWithZeroedNumbersAndShrinks) {
    CByteArray a;
    a.Add(7);
    a.SetSize(5000);
    ASSERT_EQ(a.GetSize(), 5000);
    EXPECT_EQ(a[0], 7);
    for (int i = 1; i < 5000; ++i) ASSERT_EQ(a[i], 0) << i;
    a.SetSize(2);
    EXPECT_EQ(a.GetSize(), 2);
    a.FreeExtra();
    EXPECT_EQ(a[0], 7);
    a.RemoveAll();
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
}

TEST(CArrayAliasing, ElementOfTheArrayItselfSurvivesReallocation) {
    CStringArray a;
    a.SetSize(0, 1);  // every Add reallocates
    a.Add("first element, long enough to live on the heap");
    for (int i = 0; i < 20; ++i) a.Add(a[0]);
    for (int i = 0; i < a.GetSize(); ++i) EXPECT_EQ(S(a[i]), S(a[0]));
    a.InsertAt(0, a[a.GetUpperBound()], 3);
    EXPECT_EQ(a.GetSize(), 24);
    EXPECT_EQ(S(a[0]), "first element, long enough to live on the heap");
    a.SetAtGrow(40, a[1]);
    EXPECT_EQ(S(a[40]), S(a[1]));
    EXPECT_TRUE(a[30].IsEmpty());
}

TEST(CArrayAliasing, AppendAndInsertOfItself) {
    CUIntArray a;
    for (UINT i = 0; i < 5; ++i) a.Add(i);
    EXPECT_EQ(a.Append(a), 5);
    ASSERT_EQ(a.GetSize(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a[i], (UINT)(i % 5));
    a.InsertAt(2, &a);
    ASSERT_EQ(a.GetSize(), 20);
    std::vector<UINT> expect = {0, 1, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 2, 3, 4, 0, 1, 2, 3, 4};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(a[i], expect[i]) << i;
    CUIntArray b;
    b.Copy(a);
    b.Copy(b);
    EXPECT_EQ(b.GetSize(), 20);
}

TEST(CArrayMisuse, OutOfRangeCallsThrowAndLeaveTheArrayAlone) {
    CWordArray a;
    for (WORD i = 0; i < 4; ++i) a.Add(i * 10);
    struct Case {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"GetAt(-1)", [&] { a.GetAt(-1); }},
        {"GetAt(size)", [&] { a.GetAt(4); }},
        {"operator[] past end", [&] { a[100] = 1; }},
        {"ElementAt(-5)", [&] { a.ElementAt(-5); }},
        {"SetAt(size)", [&] { a.SetAt(4, 1); }},
        {"RemoveAt(size)", [&] { a.RemoveAt(4); }},
        {"RemoveAt count past end", [&] { a.RemoveAt(2, 3); }},
        {"RemoveAt negative count", [&] { a.RemoveAt(0, -1); }},
        {"InsertAt(-1)", [&] { a.InsertAt(-1, 5); }},
        {"InsertAt negative count", [&] { a.InsertAt(1, 5, -2); }},
        {"SetAtGrow(-1)", [&] { a.SetAtGrow(-1, 5); }},
        {"SetSize(-1)", [&] { a.SetSize(-1); }},
    };
    for (auto& c : cases) {
        EXPECT_TRUE(ThrowsInvalidArg(c.call)) << c.name;
        ASSERT_EQ(a.GetSize(), 4) << c.name;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], i * 10) << c.name;
    }
}

TEST(CArrayMisuse, SizeBeyondMemoryThrowsMemoryException) {
    CArray<Counted, const Counted&> a;
    bool thrown = false;
    try {
        a.SetSize(0x7FFFFFF0);
    } catch (CMemoryException* e) {
        thrown = true;
        e->Delete();
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(a.GetSize(), 0);
}

TEST(CollectionLifetimes, ElementsAreDestroyedExactlyOnce) {
    ASSERT_EQ(Counted::live, 0);
    {
        CArray<Counted, const Counted&> a;
        for (int i = 0; i < 100; ++i) a.Add(Counted(i));
        a.RemoveAt(10, 20);
        a.InsertAt(5, Counted(-1), 7);
        a.SetSize(50);
        EXPECT_EQ(Counted::live, 50);
        CList<Counted, const Counted&> l(3);
        for (int i = 0; i < 100; ++i) l.AddTail(Counted(i));
        l.RemoveHead();
        l.RemoveAt(l.FindIndex(40));
        EXPECT_EQ(Counted::live, 50 + 98);
        CMap<int, int, Counted, const Counted&> m(4);
        for (int i = 0; i < 100; ++i) m.SetAt(i, Counted(i));
        for (int i = 0; i < 100; i += 2) m.RemoveKey(i);
        EXPECT_EQ(Counted::live, 50 + 98 + 50);
        l.RemoveAll();
        m.RemoveAll();
        EXPECT_EQ(Counted::live, 50);
    }
    EXPECT_EQ(Counted::live, 0);
}

// Forward and backward walks both give the model's order.
template <class L, class M>
void ExpectSameList(L& l, const M& model) {
    ASSERT_EQ(l.GetCount(), (int)model.size());
    ASSERT_EQ(l.IsEmpty(), model.empty());
    auto it = model.begin();
    int n = 0;
    for (POSITION pos = l.GetHeadPosition(); pos; ++it, ++n) {
        ASSERT_NE(it, model.end());
        ASSERT_EQ(l.GetNext(pos), *it) << "forward at " << n;
    }
    ASSERT_EQ(it, model.end());
    auto rit = model.rbegin();
    for (POSITION pos = l.GetTailPosition(); pos; ++rit) ASSERT_EQ(l.GetPrev(pos), *rit);
    if (!model.empty()) {
        EXPECT_EQ(l.GetHead(), model.front());
        EXPECT_EQ(l.GetTail(), model.back());
    }
}

TEST(CListModel, PtrListFollowsStdListThroughRandomEdits) {
    std::mt19937 rng(77);
    CPtrList l(4);  // small blocks: many blocks and free-list reuse
    std::list<void*> m;
    for (int step = 0; step < 5000; ++step) {
        void* v = (void*)(INT_PTR)(rng() % 64 + 1);
        int size = (int)m.size();
        int at = size ? (int)(rng() % size) : 0;
        switch (rng() % 9) {
        case 0: l.AddHead(v); m.push_front(v); break;
        case 1: l.AddTail(v); m.push_back(v); break;
        case 2: if (size) { EXPECT_EQ(l.RemoveHead(), m.front()); m.pop_front(); } break;
        case 3: if (size) { EXPECT_EQ(l.RemoveTail(), m.back()); m.pop_back(); } break;
        case 4:
            if (size) {
                POSITION pos = l.InsertBefore(l.FindIndex(at), v);
                EXPECT_EQ(l.GetAt(pos), v);
                m.insert(std::next(m.begin(), at), v);
            }
            break;
        case 5:
            if (size) {
                l.InsertAfter(l.FindIndex(at), v);
                m.insert(std::next(m.begin(), at + 1), v);
            }
            break;
        case 6: if (size) { l.RemoveAt(l.FindIndex(at)); m.erase(std::next(m.begin(), at)); } break;
        case 7: if (size) { l.SetAt(l.FindIndex(at), v); *std::next(m.begin(), at) = v; } break;
        case 8: {
            POSITION pos = l.Find(v);
            auto it = std::find(m.begin(), m.end(), v);
            if (it == m.end()) {
                EXPECT_EQ(pos, nullptr);
            } else {
                ASSERT_NE(pos, nullptr);
                EXPECT_EQ(pos, l.FindIndex((int)std::distance(m.begin(), it)));
                // The next match after it.
                auto it2 = std::find(std::next(it), m.end(), v);
                POSITION pos2 = l.Find(v, pos);
                if (it2 == m.end()) {
                    EXPECT_EQ(pos2, nullptr);
                } else {
                    EXPECT_EQ(pos2, l.FindIndex((int)std::distance(m.begin(), it2)));
                }
            }
            break;
        }
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSameList(l, m)) << "step " << step;
    }
}

TEST(CListModel, StringListAppendsListsIncludingItself) {
    CStringList a, b;
    a.AddTail("one");
    a.AddTail(CString("two"));
    b.AddTail("three");
    b.AddHead("zero");
    a.AddTail(&b);
    a.AddHead(&b);
    std::list<std::string> expect = {"zero", "three", "one", "two", "zero", "three"};
    std::list<std::string> got;
    for (POSITION p = a.GetHeadPosition(); p;) got.push_back(S(a.GetNext(p)));
    EXPECT_EQ(got, expect);
    a.AddTail(&a);
    EXPECT_EQ(a.GetCount(), 12);
    EXPECT_EQ(S(a.GetAt(a.FindIndex(6))), "zero");
    EXPECT_NE(a.Find("two"), nullptr);
    EXPECT_EQ(a.Find("TWO"), nullptr);
}

TEST(CListMisuse, EmptyListAndStalePositionsThrow) {
    CPtrList l;
    EXPECT_TRUE(ThrowsInvalidArg([&] { l.GetHead(); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { l.GetTail(); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { l.RemoveHead(); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { l.RemoveTail(); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { l.GetAt(NULL); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { l.RemoveAt(NULL); }));
    EXPECT_EQ(l.FindIndex(0), nullptr);
    EXPECT_EQ(l.FindIndex(-1), nullptr);

    POSITION keep = l.AddTail((void*)1);
    POSITION gone = l.AddTail((void*)2);
    l.AddTail((void*)3);
    l.RemoveAt(gone);
    EXPECT_TRUE(ThrowsInvalidArg([&] { l.GetAt(gone); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { l.RemoveAt(gone); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { l.InsertAfter(gone, (void*)9); }));
    POSITION p = gone;
    EXPECT_TRUE(ThrowsInvalidArg([&] { l.GetNext(p); }));
    EXPECT_EQ(l.GetCount(), 2);
    EXPECT_EQ(l.GetAt(keep), (void*)1);
    EXPECT_EQ(l.GetTail(), (void*)3);
    // NULL positions insert at the ends, as the list's own walk ends with NULL.
    l.InsertBefore(NULL, (void*)0);
    l.InsertAfter(NULL, (void*)4);
    EXPECT_EQ(l.GetHead(), (void*)0);
    EXPECT_EQ(l.GetTail(), (void*)4);
}

TEST(CMapModel, ManyKeysWithCollisionsInASmallTable) {
    CMapWordToPtr m;  // 17 buckets: thousands of keys share each chain
    std::map<WORD, void*> model;
    const int kKeys = 3800;  // i * 17 stays below 65536
    for (int i = 0; i < kKeys; ++i) {
        WORD key = (WORD)(i * 17);  // all land in the same bucket of 17
        m[key] = (void*)(INT_PTR)(i + 1);
        model[key] = (void*)(INT_PTR)(i + 1);
    }
    for (int i = 0; i < kKeys; i += 3) {
        WORD key = (WORD)(i * 17);
        EXPECT_TRUE(m.RemoveKey(key));
        EXPECT_FALSE(m.RemoveKey(key));
        model.erase(key);
    }
    m.SetAt(5, (void*)5);
    model[5] = (void*)5;
    ASSERT_EQ(m.GetCount(), (int)model.size());
    for (int i = 0; i < kKeys; ++i) {
        WORD key = (WORD)(i * 17);
        void* v = NULL;
        BOOL found = m.Lookup(key, v);
        auto it = model.find(key);
        ASSERT_EQ(found, it != model.end()) << key;
        if (found) {
            EXPECT_EQ(v, it->second);
        }
    }
    std::map<WORD, void*> walked;
    for (POSITION pos = m.GetStartPosition(); pos;) {
        WORD key;
        void* v;
        m.GetNextAssoc(pos, key, v);
        EXPECT_TRUE(walked.emplace(key, v).second) << "key visited twice: " << key;
    }
    EXPECT_EQ(walked, model);
}

TEST(CMapModel, RehashingKeepsEveryEntry) {
    CMapPtrToPtr m;
    for (INT_PTR i = 1; i <= 1000; ++i) m.SetAt((void*)(i * 8), (void*)i);
    m.InitHashTable(1009);
    EXPECT_EQ(m.GetHashTableSize(), 1009u);
    ASSERT_EQ(m.GetCount(), 1000);
    for (INT_PTR i = 1; i <= 1000; ++i) {
        void* v = NULL;
        ASSERT_TRUE(m.Lookup((void*)(i * 8), v)) << i;
        EXPECT_EQ(v, (void*)i);
    }
    std::set<INT_PTR> walked;
    for (POSITION pos = m.GetStartPosition(); pos;) {
        void* key;
        void* v;
        m.GetNextAssoc(pos, key, v);
        EXPECT_EQ((INT_PTR)key, (INT_PTR)v * 8);
        walked.insert((INT_PTR)v);
    }
    EXPECT_EQ(walked.size(), 1000u) << "every entry is visited once";
    EXPECT_TRUE(ThrowsInvalidArg([&] { m.InitHashTable(0); }));
    EXPECT_EQ(m.GetCount(), 1000);
}

TEST(CMapModel, StringKeysAreExactBytes) {
    CMapStringToString m;
    struct { const char* key; const char* value; } rows[] = {
        {"Bob", "1"}, {"bob", "2"}, {"", "empty"}, {"\xC8\xE2\xE0\xED", "ivan"},  // cp1251
        {"\xE8\xE2\xE0\xED", "ivan lower"}, {"a;b", "semi"}, {"Bob ", "blank"},
    };
    for (auto& r : rows) m.SetAt(r.key, r.value);
    m["bob"] = "2b";  // an existing key is replaced, not added
    ASSERT_EQ(m.GetCount(), 7);
    for (auto& r : rows) {
        CString v;
        ASSERT_TRUE(m.Lookup(r.key, v)) << r.key;
        EXPECT_EQ(S(v), std::string(r.key) == "bob" ? "2b" : r.value);
    }
    CString v;
    EXPECT_FALSE(m.Lookup("BOB", v));
    // Removing while walking: the position already points past the entry.
    for (POSITION pos = m.GetStartPosition(); pos;) {
        CString key, value;
        m.GetNextAssoc(pos, key, value);
        EXPECT_TRUE(m.RemoveKey(key));
    }
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(m.GetStartPosition(), nullptr);
}

TEST(CMapModel, StringToPtrAndObLookups) {
    CMapStringToPtr p;
    CMapStringToOb o;
    CStringList owner;
    for (int i = 0; i < 500; ++i) {
        CString key;
        key.Format("key%d", i);
        p.SetAt(key, (void*)(INT_PTR)i);
        o.SetAt(key, &owner);
    }
    for (int i = 0; i < 500; ++i) {
        CString key;
        key.Format("key%d", i);
        void* v;
        CObject* ob;
        ASSERT_TRUE(p.Lookup(key, v));
        EXPECT_EQ(v, (void*)(INT_PTR)i);
        ASSERT_TRUE(o.Lookup(key, ob));
        EXPECT_EQ(ob, &owner);
    }
    POSITION bad = NULL;
    CString k;
    void* v;
    EXPECT_TRUE(ThrowsInvalidArg([&] { p.GetNextAssoc(bad, k, v); }));
}

TEST(RuntimeClasses, CollectionsKnowTheirClass) {
    CPtrList l;
    CDWordArray a;
    CMapStringToPtr m;
    EXPECT_TRUE(l.IsKindOf(RUNTIME_CLASS(CPtrList)));
    EXPECT_TRUE(l.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(l.IsKindOf(RUNTIME_CLASS(CObList)));
    EXPECT_FALSE(a.IsKindOf(RUNTIME_CLASS(CPtrArray)));
    EXPECT_STREQ(m.GetRuntimeClass()->m_lpszClassName, "CMapStringToPtr");
    EXPECT_EQ(DYNAMIC_DOWNCAST(CDWordArray, (CObject*)&a), &a);
    EXPECT_EQ(DYNAMIC_DOWNCAST(CDWordArray, (CObject*)&l), nullptr);
}

}  // namespace
