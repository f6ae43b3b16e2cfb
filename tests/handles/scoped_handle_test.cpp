// TScopedHandle: exactly one close per handle held, through moves, resets
// and releases, none for the invalid values; and the real traits close real
// kernel objects, registry keys and GDI objects.
#include <gtest/gtest.h>

#include <scoped_handle.h>

#include <vector>

namespace {

// Records every close, so that a test sees each one.
struct CountingTraits {
    // These four members, Type, None, IsValid and Close, are what the template gets from its
    // traits.
    typedef int Type;
    static int None() { return 0; }
    // Zero and negative values are both invalid although None gives just 0, much as a HANDLE can
    // be NULL or INVALID_HANDLE_VALUE.
    static bool IsValid(int h) { return h > 0; }
    static void Close(int h) { closed.push_back(h); }
    // Static because Close is static and has no object to record into. The list is thus shared by
    // all tests and has to be emptied between them.
    static std::vector<int> closed;
};
std::vector<int> CountingTraits::closed;
typedef TScopedHandle<CountingTraits> Counted;

class ScopedHandleTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so closes recorded by an earlier one do not count.
    void SetUp() override { CountingTraits::closed.clear(); }
    const std::vector<int>& Closed() const { return CountingTraits::closed; }
};

TEST_F(ScopedHandleTest, ClosesOnceAtScopeEnd) {
    { Counted h(7); EXPECT_TRUE(h.IsValid()); EXPECT_EQ(7, h.Get()); }
    EXPECT_EQ(std::vector<int>{7}, Closed());
}

TEST_F(ScopedHandleTest, InvalidValuesAreNeverClosed) {
    { Counted none; Counted negative(-1); Counted zero(0); EXPECT_FALSE(none); EXPECT_FALSE(negative); }
    EXPECT_TRUE(Closed().empty());
}

TEST_F(ScopedHandleTest, MoveConstructionPassesOwnership) {
    {
        Counted a(3);
        // Both objects are destroyed at the end of the scope, but a then holds none, so 3 is
        // closed once.
        Counted b(std::move(a));
        EXPECT_FALSE(a.IsValid());
        EXPECT_EQ(3, b.Get());
        EXPECT_TRUE(Closed().empty());
    }
    EXPECT_EQ(std::vector<int>{3}, Closed());
}

TEST_F(ScopedHandleTest, MoveAssignmentClosesTheTargetsOldHandle) {
    {
        Counted a(1), b(2);
        b = std::move(a);
        // The target's own handle closes during the assignment; otherwise 2 would be lost when 1
        // takes its place.
        EXPECT_EQ(std::vector<int>{2}, Closed());
        EXPECT_EQ(1, b.Get());
        EXPECT_FALSE(a.IsValid());
        Counted& self = b;
        b = std::move(self);  // self-move keeps the handle
        // An assignment that closed the target first without noticing the self-move would lose or
        // close handle 1 here.
        EXPECT_EQ(1, b.Get());
    }
    EXPECT_EQ((std::vector<int>{2, 1}), Closed());
}

TEST_F(ScopedHandleTest, ReleaseGivesUpWithoutClosing) {
    int h;
    {
        Counted a(9);
        h = a.Release();
        EXPECT_FALSE(a.IsValid());
        // A second Release has nothing to give up and returns the None value.
        EXPECT_EQ(0, a.Release());
    }
    EXPECT_EQ(9, h);
    EXPECT_TRUE(Closed().empty());
}

TEST_F(ScopedHandleTest, ResetClosesTheOldHandleOnly) {
    struct Case { int held, next; std::vector<int> closedByReset; };
    const Case cases[] = {
        {4, 5, {4}},   // another handle: the old one closes
        {4, 4, {}},    // the same handle: kept, not closed
        {4, 0, {4}},   // none: the old one closes
        {0, 5, {}},    // nothing held: nothing closes
        {-1, 5, {}},   // an invalid value held: not closed
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole test, not per row, and each row's destructor records a
        // close after the check. The first row, for example, leaves a 5 behind.
        CountingTraits::closed.clear();
        Counted a(c.held);
        a.Reset(c.next);
        // Checked while the object still lives, so the list holds what Reset closed and not the
        // final close.
        EXPECT_EQ(c.closedByReset, Closed()) << c.held << " -> " << c.next;
        EXPECT_EQ(c.next, a.Get());
    }
}

TEST_F(ScopedHandleTest, ReceiveClosesThenLendsTheSlot) {
    Counted a(6);
    int* slot = a.Receive();
    EXPECT_EQ(std::vector<int>{6}, Closed());
    // The slot is emptied before it is lent, so a call that fails without writing to it leaves no
    // stale handle to be closed again.
    EXPECT_EQ(0, *slot);
    *slot = 8;
    EXPECT_EQ(8, a.Get());
}

// The real traits: after the scope the handle no longer names an object.
TEST(ScopedHandleReal, KernelHandleClosesAndBothInvalidValuesAreNone) {
    HANDLE raw = ::CreateEventA(NULL, TRUE, FALSE, NULL);
    ASSERT_NE((HANDLE)NULL, raw);
    DWORD flags = 0;
    { ScopedHandle h(raw); EXPECT_TRUE(::GetHandleInformation(h.Get(), &flags)); }
    // The raw copy outlives the wrapper; the query failing on it shows that the handle was really
    // closed.
    EXPECT_FALSE(::GetHandleInformation(raw, &flags));

    // CreateFile reports failure with INVALID_HANDLE_VALUE, CreateEvent with NULL, so the traits
    // must reject both.
    ScopedHandle failedOpen(INVALID_HANDLE_VALUE), failedCreate(NULL);
    EXPECT_FALSE(failedOpen.IsValid());
    EXPECT_FALSE(failedCreate.IsValid());
}

TEST(ScopedHandleReal, FailedCreateFileIsNotValid) {
    ScopedHandle h(::CreateFileA("C:\\no such folder\\no such file", GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL));
    EXPECT_FALSE(h);
}

TEST(ScopedHandleReal, RegistryKeyCloses) {
    const char* path = "Software\\VantryTests\\ScopedHandle";
    HKEY raw = NULL;
    {
        ScopedRegKey key;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, NULL, 0, KEY_ALL_ACCESS, NULL,
                                                   key.Receive(), NULL));
        raw = key.Get();
        EXPECT_EQ(ERROR_SUCCESS, ::RegQueryInfoKeyA(raw, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                                                    NULL, NULL));
    }
    // The query runs before the key is deleted, so it fails because the handle is closed and not
    // because the key is gone.
    EXPECT_NE(ERROR_SUCCESS, ::RegQueryInfoKeyA(raw, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                                                NULL));
    ::RegDeleteKeyA(HKEY_CURRENT_USER, path);
}

TEST(ScopedHandleReal, GdiObjectsAndMemoryDcAreDeleted) {
    HBRUSH brush = ::CreateSolidBrush(RGB(1, 2, 3));
    // A DC made by CreateCompatibleDC has to be freed with DeleteDC, unlike the brush, which takes
    // DeleteObject.
    HDC dc = ::CreateCompatibleDC(NULL);
    ASSERT_NE((HBRUSH)NULL, brush);
    ASSERT_NE((HDC)NULL, dc);
    {
        ScopedBrush b(brush);
        ScopedDC d(dc);
        EXPECT_EQ((DWORD)OBJ_BRUSH, ::GetObjectType(b.Get()));
        EXPECT_EQ((DWORD)OBJ_MEMDC, ::GetObjectType(d.Get()));
    }
    // GetObjectType returns 0 for a handle that no longer names a GDI object.
    EXPECT_EQ(0u, ::GetObjectType(brush));
    EXPECT_EQ(0u, ::GetObjectType(dc));
}

}  // namespace
