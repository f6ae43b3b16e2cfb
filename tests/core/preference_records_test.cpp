// The history and event preference records in the registry.
#include <gtest/gtest.h>

#include <tessel.h>

#include "registry_snapshot.h"
#include "settings/preference_records.h"

namespace {

const DWORD CU = REGROOT_PRODUCT_CU;

time_t FixedClock() { return 1700000000; }

unsigned long Stored(const char* name) {
    unsigned long v = 0xDEADBEEF;
    ReadKey("Prefs", name, v, CU);
    return v;
}

class PreferenceRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { SHistoryProps::SetClock(FixedClock); }
    void TearDown() override { SHistoryProps::SetClock(NULL); }
    RegistrySnapshot snap{{}, {"Prefs"}};
};

TEST_F(PreferenceRecordsTest, HistoryDefaults) {
    SHistoryProps h;
    EXPECT_EQ(h.GetFlags(), 0x1001u);
    EXPECT_TRUE(h.IsSaveEnabled());
    for (WORD kind : {12, 31, 33, 55}) EXPECT_EQ(h.GetDaysToKeep(kind), 20u) << kind;
    for (WORD kind : {0, 7, 39, 43, 48, 62}) EXPECT_EQ(h.GetDaysToKeep(kind), 0u) << kind;
    EXPECT_EQ(h.GetOptimize(FALSE), 20u);
    EXPECT_EQ(h.GetOptimize(TRUE), 1700000000u);
}

TEST_F(PreferenceRecordsTest, HistoryRestoreReadsOverTheDefaults) {
    SHistoryProps h;
    h.Restore();  // nothing stored: the defaults stay
    EXPECT_EQ(h.GetFlags(), 0x1001u);
    EXPECT_EQ(h.GetDaysToKeep(12), 20u);

    WriteKey("Prefs", "HistoryProps", 0ul, CU);  // a stored 0 disables the history
    WriteKey("Prefs", "DaysKeepMessage", 7ul, CU);
    WriteKey("Prefs", "DaysKeepChat", 1ul, CU);
    WriteKey("Prefs", "DaysKeepFile", 10000ul, CU);
    WriteKey("Prefs", "DaysOptimize", 3ul, CU);
    WriteKey("Prefs", "OptimizeLastDate", 1600000000ul, CU);
    h.Restore();
    EXPECT_EQ(h.GetFlags(), 0u);
    EXPECT_FALSE(h.IsSaveEnabled());
    EXPECT_EQ(h.GetDaysToKeep(12), 7u);
    EXPECT_EQ(h.GetDaysToKeep(31), 1u);
    EXPECT_EQ(h.GetDaysToKeep(33), 10000u);
    EXPECT_EQ(h.GetDaysToKeep(55), 20u);
    EXPECT_EQ(h.GetOptimize(FALSE), 3u);
    EXPECT_EQ(h.GetOptimize(TRUE), 1600000000u);
}

TEST_F(PreferenceRecordsTest, ADayCountOutsideItsRangeKeepsTheDefault) {
    const struct {
        const char* name;
        WORD kind;
    } values[] = {{"DaysKeepMessage", 12}, {"DaysKeepChat", 31}, {"DaysKeepFile", 33}};
    for (unsigned long bad : {0ul, 10001ul, 0xFFFFFFFFul}) {
        for (const auto& v : values) WriteKey("Prefs", v.name, bad, CU);
        WriteKey("Prefs", "DaysOptimize", bad, CU);
        SHistoryProps h;
        h.Restore();
        for (const auto& v : values) EXPECT_EQ(h.GetDaysToKeep(v.kind), 20u) << v.name << " " << bad;
        EXPECT_EQ(h.GetOptimize(FALSE), 20u) << bad;
    }
}

TEST_F(PreferenceRecordsTest, HistoryStoreWritesTheSixValues) {
    SHistoryProps h;
    h.SetFlags(HIST_SAVE | HIST_KEEP_LIMIT);
    EXPECT_TRUE(h.SetDaysToKeep(12, 5));
    EXPECT_TRUE(h.SetDaysToKeep(31, 6));
    EXPECT_TRUE(h.SetDaysToKeep(33, 8));
    EXPECT_TRUE(h.SetDaysToKeep(55, 9));
    EXPECT_FALSE(h.SetDaysToKeep(39, 4));
    h.SetOptimize(FALSE, 11);
    h.Store();
    EXPECT_EQ(Stored("HistoryProps"), 0x11u);
    EXPECT_EQ(Stored("DaysKeepMessage"), 5u);
    EXPECT_EQ(Stored("DaysKeepChat"), 6u);
    EXPECT_EQ(Stored("DaysKeepFile"), 8u);
    EXPECT_EQ(Stored("DaysOptimize"), 11u);
    EXPECT_EQ(Stored("OptimizeLastDate"), 1700000000u);

    SHistoryProps back;
    back.Restore();
    EXPECT_EQ(back.GetDaysToKeep(55), 20u) << "the kind-55 count is never stored";
    EXPECT_EQ(back.GetDaysToKeep(33), 8u);
}

TEST_F(PreferenceRecordsTest, EventFlags) {
    SEventProps e;
    EXPECT_EQ(e.GetFlags(), 0x60000u);
    e.Restore();
    EXPECT_EQ(e.GetFlags(), 0x60000u) << "nothing stored";
    WriteKey("Prefs", "EventProps", 0x10180ul, CU);
    e.Restore();
    EXPECT_EQ(e.GetFlags(), 0x10180u);
    e.SetDefault();
    EXPECT_EQ(e.GetFlags(), 0x60000u);
    EXPECT_EQ(Stored("EventProps"), 0x10180u) << "SetDefault writes nothing";
    e.SetFlags(0x4);
    EXPECT_EQ(Stored("EventProps"), 0x4u);
    e.TakeFlags(0x8);
    EXPECT_EQ(Stored("EventProps"), 0x4u);
    e.Store();
    EXPECT_EQ(Stored("EventProps"), 0x8u);
}

}  // namespace
