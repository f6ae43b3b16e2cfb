// conf.sdb records: their layout, the nick field, and the walk over
// damaged files (length 0 or 64, N too big, a cut record).
#include "wire/conf_store_format.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace conference;

namespace {

StoredConference MakeStored(uint8_t first, size_t members, const std::string& description) {
    StoredConference c;
    for (size_t i = 0; i < c.id.size(); ++i) c.id[i] = uint8_t(first + i);
    c.flags = 1;
    c.time = 1700000000 + first;
    c.creator.uid = 40001;
    c.creator.value = 5;
    c.creator.nick = "alice";
    c.creator.state = MEMBER_JOINED;
    for (size_t i = 0; i < members; ++i) {
        Member m;
        m.uid = uint32_t(40100 + i);
        m.nick = "m" + std::to_string(i);
        m.state = uint8_t(i % 4);
        c.members.push_back(m);
    }
    c.description = description;
    return c;
}

std::vector<uint8_t> Record(const StoredConference& c) {
    std::vector<uint8_t> v;
    EncodeStoredConference(c, v);
    return v;
}

std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

void SetU32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

}  // namespace

TEST(ConfStoreRecord, LayoutAndLength) {
    std::vector<uint8_t> empty = Record(MakeStored(1, 0, ""));
    EXPECT_EQ(65u, empty.size());
    std::vector<uint8_t> two = Record(MakeStored(1, 2, "abc"));
    ASSERT_EQ(65u + 2 * 29 + 3, two.size());
    EXPECT_EQ(1, two[0]);
    EXPECT_EQ(two.size(), size_t(two[16]) | size_t(two[17]) << 8);
    EXPECT_EQ(2, two[28]);
    EXPECT_EQ(40001u, uint32_t(two[32]) | uint32_t(two[33]) << 8 | uint32_t(two[34]) << 16);
    EXPECT_EQ(0, std::memcmp(two.data() + 32 + 9, "alice", 6));
    EXPECT_EQ(3, two[61 + 58]);
    EXPECT_EQ(0, std::memcmp(two.data() + 65 + 58, "abc", 3));
}

TEST(ConfStoreRecord, NickFieldCutsAtTwentyBytes) {
    struct Case {
        std::string nick, back;
    } cases[] = {
        {"", ""},
        {"short", "short"},
        {std::string(20, 'x'), std::string(20, 'x')},        // no NUL, read back whole
        {std::string(25, 'y'), std::string(20, 'y')},        // cut
    };
    for (const Case& c : cases) {
        StoredConference s = MakeStored(1, 1, "");
        s.members[0].nick = c.nick;
        std::vector<uint8_t> v = Record(s);
        StoredConference back;
        ASSERT_TRUE(DecodeStoredConference(v.data(), v.size(), &back));
        EXPECT_EQ(c.back, back.members[0].nick);
    }
}

TEST(ConfStoreRecord, RoundTrip) {
    StoredConference c = MakeStored(7, 3, "a description");
    std::vector<uint8_t> v = Record(c);
    StoredConference back;
    ASSERT_TRUE(DecodeStoredConference(v.data(), v.size(), &back));
    EXPECT_EQ(c.id, back.id);
    EXPECT_EQ(c.flags, back.flags);
    EXPECT_EQ(c.time, back.time);
    EXPECT_EQ(c.creator.uid, back.creator.uid);
    EXPECT_EQ(c.creator.value, back.creator.value);
    EXPECT_EQ(c.creator.state, back.creator.state);
    ASSERT_EQ(3u, back.members.size());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.members[i].uid, back.members[i].uid);
        EXPECT_EQ(c.members[i].nick, back.members[i].nick);
        EXPECT_EQ(c.members[i].state, back.members[i].state);
    }
    EXPECT_EQ(c.description, back.description);
}

TEST(ConfStoreWalk, DamagedFilesGiveOnlyWholeRecords) {
    std::vector<uint8_t> a = Record(MakeStored(1, 2, "first"));
    std::vector<uint8_t> b = Record(MakeStored(2, 0, ""));
    std::vector<uint8_t> c = Record(MakeStored(3, 1, "third"));

    std::vector<uint8_t> zeroLength = b;
    SetU32(zeroLength, 16, 0);
    std::vector<uint8_t> length64 = b;
    SetU32(length64, 16, 64);
    std::vector<uint8_t> nTooBig = c;
    SetU32(nTooBig, 28, 2);            // says two members, the length holds one
    std::vector<uint8_t> nHuge = c;
    SetU32(nHuge, 28, 0xFFFFFFFF);
    std::vector<uint8_t> lWrong = c;
    SetU32(lWrong, 61 + 29, 4);         // the description's length disagrees
    std::vector<uint8_t> cut(c.begin(), c.end() - 1);
    std::vector<uint8_t> longer = b;
    SetU32(longer, 16, 66);             // one byte more than N and L say

    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        size_t records;
    } cases[] = {
        {"empty", {}, 0},
        {"whole", Join({a, b, c}), 3},
        {"length 0", Join({a, zeroLength, c}), 1},
        {"length 64", Join({a, length64, c}), 1},
        {"N too big", Join({a, b, nTooBig}), 2},
        {"N huge", Join({nHuge, a}), 0},
        {"L disagrees", Join({a, lWrong}), 1},
        {"cut record", Join({a, b, cut}), 2},
        {"length past N and L", Join({longer, a}), 0},
        {"64 bytes left", Join({a, std::vector<uint8_t>(64, 0)}), 1},
        {"a stray tail", Join({a, b, std::vector<uint8_t>(3, 0xFF)}), 2},
    };
    for (const Case& k : cases) {
        std::vector<StoreRecord> records = WalkStore(k.file.data(), k.file.size());
        ASSERT_EQ(k.records, records.size()) << k.what;
        size_t at = 0;
        for (const StoreRecord& r : records) {
            EXPECT_EQ(at, r.offset) << k.what;
            StoredConference back;
            EXPECT_TRUE(DecodeStoredConference(k.file.data() + r.offset, r.length, &back)) << k.what;
            at += r.length;
        }
    }
}
