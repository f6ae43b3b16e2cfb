// Run-time classes, the memory checks and the exception objects.
#include <gtest/gtest.h>
#include <afx.h>

#include <functional>
#include <string.h>
#include <string>

namespace {

class CAnimal : public CObject {
    DECLARE_DYNAMIC(CAnimal)
};
IMPLEMENT_DYNAMIC(CAnimal, CObject)

class CDog : public CAnimal {
    DECLARE_DYNCREATE(CDog)
public:
    int legs = 4;
};
IMPLEMENT_DYNCREATE(CDog, CAnimal)

class CPuppy : public CDog {
    DECLARE_DYNCREATE(CPuppy)
};
IMPLEMENT_DYNCREATE(CPuppy, CDog)

class CCat : public CAnimal {
    DECLARE_DYNAMIC(CCat)
};
IMPLEMENT_DYNAMIC(CCat, CAnimal)

TEST(RuntimeClass, KindFollowsTheWholeChainAndNothingElse) {
    CPuppy puppy;
    CCat cat;
    struct { const CObject* object; CRuntimeClass* cls; bool is; } rows[] = {
        {&puppy, RUNTIME_CLASS(CPuppy), true},  {&puppy, RUNTIME_CLASS(CDog), true},
        {&puppy, RUNTIME_CLASS(CAnimal), true}, {&puppy, RUNTIME_CLASS(CObject), true},
        {&puppy, RUNTIME_CLASS(CCat), false},   {&cat, RUNTIME_CLASS(CDog), false},
        {&cat, RUNTIME_CLASS(CAnimal), true},   {&cat, RUNTIME_CLASS(CException), false},
        {&puppy, nullptr, false},
    };
    for (auto& r : rows)
        EXPECT_EQ(r.object->IsKindOf(r.cls) != FALSE, r.is)
            << r.object->GetRuntimeClass()->m_lpszClassName << " / " << (r.cls ? r.cls->m_lpszClassName : "null");
    EXPECT_STREQ(puppy.GetRuntimeClass()->m_lpszClassName, "CPuppy");
    EXPECT_EQ(puppy.GetRuntimeClass()->GetBaseClass(), RUNTIME_CLASS(CDog));
    EXPECT_EQ(RUNTIME_CLASS(CObject)->GetBaseClass(), nullptr);
    EXPECT_EQ(RUNTIME_CLASS(CPuppy)->m_nObjectSize, (int)sizeof(CPuppy));
}

TEST(RuntimeClass, CreatableClassesMakeObjectsOfTheirOwnClass) {
    CObject* made = RUNTIME_CLASS(CPuppy)->CreateObject();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRuntimeClass(), RUNTIME_CLASS(CPuppy));
    CDog* dog = DYNAMIC_DOWNCAST(CDog, made);
    ASSERT_NE(dog, nullptr);
    EXPECT_EQ(dog->legs, 4);
    EXPECT_EQ(DYNAMIC_DOWNCAST(CCat, made), nullptr);
    delete made;
    EXPECT_EQ(RUNTIME_CLASS(CCat)->CreateObject(), nullptr);
    EXPECT_EQ(RUNTIME_CLASS(CObject)->CreateObject(), nullptr);
}

TEST(MemoryChecks, AddressesAndStrings) {
    char stack[64] = "text";
    static const char kReadOnly[] = "constant";
    char* heap = new char[10000];
    struct { const char* name; const void* p; UINT n; BOOL write; bool valid; } rows[] = {
        {"stack", stack, sizeof stack, TRUE, true},
        {"heap, whole block", heap, 10000, TRUE, true},
        {"read-only data read", kReadOnly, sizeof kReadOnly, FALSE, true},
        {"read-only data written", kReadOnly, sizeof kReadOnly, TRUE, false},
        {"NULL", nullptr, 1, FALSE, false},
        {"first page", (const void*)0x10, 4, FALSE, false},
        {"wrapping range", (const void*)0xFFFFFF00, 0x1000, FALSE, false},
    };
    for (auto& r : rows) EXPECT_EQ(AfxIsValidAddress(r.p, r.n, r.write) != FALSE, r.valid) << r.name;
    delete[] heap;
    EXPECT_TRUE(AfxIsValidString(stack));
    EXPECT_TRUE(AfxIsValidString(kReadOnly, 3));
    EXPECT_FALSE(AfxIsValidString((LPCSTR)nullptr));
    EXPECT_FALSE(AfxIsValidString((LPCSTR)0x20));
    EXPECT_TRUE(AfxIsValidString(L"wide"));

    // A string that runs up to the end of its committed memory has no terminator.
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    char* page = (char*)VirtualAlloc(NULL, si.dwPageSize * 2, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(VirtualAlloc(page, si.dwPageSize, MEM_COMMIT, PAGE_READWRITE), nullptr);
    memset(page, 'a', si.dwPageSize);
    EXPECT_FALSE(AfxIsValidString(page));
    EXPECT_TRUE(AfxIsValidString(page, (int)si.dwPageSize));
    EXPECT_FALSE(AfxIsValidAddress(page, si.dwPageSize + 1, FALSE));
    page[si.dwPageSize - 1] = 0;
    EXPECT_TRUE(AfxIsValidString(page));
    VirtualFree(page, 0, MEM_RELEASE);
}

TEST(Exceptions, ThrownAsPointersAndDeletedByTheCatcher) {
    struct { const char* name; std::function<void()> raise; CRuntimeClass* cls; } rows[] = {
        {"memory", [] { AfxThrowMemoryException(); }, RUNTIME_CLASS(CMemoryException)},
        {"not supported", [] { AfxThrowNotSupportedException(); }, RUNTIME_CLASS(CNotSupportedException)},
        {"resource", [] { AfxThrowResourceException(); }, RUNTIME_CLASS(CResourceException)},
        {"invalid argument", [] { AfxThrowInvalidArgException(); }, RUNTIME_CLASS(CInvalidArgException)},
        {"file", [] { AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, "x.bin"); },
         RUNTIME_CLASS(CFileException)},
    };
    for (auto& r : rows) {
        CException* caught = nullptr;
        try {
            r.raise();
        } catch (CException* e) {
            caught = e;
        }
        ASSERT_NE(caught, nullptr) << r.name;
        EXPECT_TRUE(caught->IsKindOf(r.cls)) << r.name;
        char text[128];
        EXPECT_TRUE(caught->GetErrorMessage(text, sizeof text)) << r.name;
        EXPECT_GT(strlen(text), 0u) << r.name;
        caught->Delete();
    }
    // Out of memory needs no allocation to report: the same object every time.
    CException* first = nullptr;
    CException* second = nullptr;
    try { AfxThrowMemoryException(); } catch (CException* e) { first = e; e->Delete(); }
    try { AfxThrowMemoryException(); } catch (CException* e) { second = e; e->Delete(); }
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->IsKindOf(RUNTIME_CLASS(CMemoryException)));

    CFileException onStack(CFileException::endOfFile);
    onStack.m_bAutoDelete = FALSE;
    onStack.Delete();  // must not free a stack object
    EXPECT_EQ(onStack.m_cause, CFileException::endOfFile);
    CException plain;
    char text[8] = "x";
    EXPECT_FALSE(plain.GetErrorMessage(text, sizeof text));
    EXPECT_STREQ(text, "");
}

}  // namespace
