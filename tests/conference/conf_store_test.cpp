// conf.sdb in a fresh account: records written whole, loaded by their whole
// id, listed once each, damaged files that give only their whole records,
// and the restore at connection.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "wire/conf_store_format.h"
#include "conference_test_util.h"
#include "quarry_fixture.h"

using namespace conference;

namespace {

class ConfStoreTest : public QuarryTest {
protected:
    std::string StorePath() {
        CString path;
        EXPECT_TRUE(GetConferenceStorePath(path));
        return std::string((LPCSTR)path);
    }

    static SConference* Stored(const CONF_ID& id, DWORD flags, LPCSTR description, int members) {
        SConference* c = new SConference(TestItem(40001, "alice", 1), flags, 1700000000 + id.m_dw[0], description, id);
        for (int i = 0; i < members; ++i) {
            CString nick;
            nick.Format("member%d", i);
            c->m_Members.AddTail(TestItem(40100 + i, nick, (BYTE)(i % 4)));
        }
        return c;
    }

    void Save(const CONF_ID& id, LPCSTR description = "", int members = 0) {
        std::unique_ptr<SConference> c(Stored(id, 0, description, members));
        ASSERT_TRUE(c->SaveToStore());
    }

    static std::vector<CONF_ID> Listed() {
        SConferenceIdList ids(10);
        ListStoredConferences(ids);
        std::vector<CONF_ID> out;
        for (POSITION pos = ids.GetHeadPosition(); pos != NULL;) out.push_back(ids.GetNext(pos));
        return out;
    }

    static std::string RecordBytes(const CONF_ID& id, size_t members, const std::string& description) {
        StoredConference c;
        memcpy(c.id.data(), id.m_dw, 16);
        c.creator = TestMember(40001, "alice", 1);
        for (size_t i = 0; i < members; ++i) c.members.push_back(TestMember(40100 + (DWORD)i, "m", 0));
        c.description = description;
        std::vector<uint8_t> v;
        EncodeStoredConference(c, v);
        return std::string(v.begin(), v.end());
    }

    static void SetU32(std::string& s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = (char)(uint8_t)(v >> (8 * i));
    }
};

}  // namespace

TEST_F(ConfStoreTest, SaveAndLoadRoundTrip) {
    std::unique_ptr<SConference> c(Stored(TestId(1), SConference::FLAG_PRIVATE, "what we talk about", 3));
    c->m_Members.GetHead().m_strNick = "a nick longer than twenty bytes";
    ASSERT_TRUE(c->SaveToStore());
    EXPECT_EQ(65u + 3 * 29 + strlen("what we talk about"), qtest::ReadFileBytes(StorePath()).size());

    SConference back(TestId(1).m_dw[0], TestId(1).m_dw[1], TestId(1).m_dw[2], TestId(1).m_dw[3]);
    ASSERT_TRUE(back.Load());
    EXPECT_EQ((DWORD)SConference::FLAG_PRIVATE, back.m_Flags);
    EXPECT_EQ(c->m_Time, back.m_Time);
    EXPECT_EQ(40001u, back.m_Creator.m_dwUID);
    EXPECT_EQ(40008u, back.m_Creator.m_dwValue);
    EXPECT_STREQ("alice", back.m_Creator.m_strNick);
    EXPECT_STREQ("what we talk about", back.m_strDescription);
    ASSERT_EQ(3, back.m_Members.GetCount());
    EXPECT_STREQ("a nick longer than t", back.m_Members.GetHead().m_strNick);
    EXPECT_STREQ("member2", back.m_Members.GetTail().m_strNick);
    EXPECT_EQ(2, back.m_Members.GetTail().m_bState);
}

TEST_F(ConfStoreTest, LoadComparesTheWholeId) {
    // Two ids equal in their first word: each loads its own record.
    CONF_ID first(7, 1, 1, 1), second(7, 2, 2, 2);
    Save(first, "first");
    Save(second, "second");
    SConference a(7, 2, 2, 2);
    ASSERT_TRUE(a.Load());
    EXPECT_STREQ("second", a.m_strDescription);
    SConference missing(7, 3, 3, 3);
    missing.m_strDescription = "as it was";
    ASSERT_TRUE(missing.Load());
    EXPECT_STREQ("as it was", missing.m_strDescription);
    EXPECT_EQ(0, missing.m_Members.GetCount());
}

TEST_F(ConfStoreTest, EachIdIsListedOnce) {
    Save(TestId(1));
    Save(TestId(2));
    Save(TestId(1));
    EXPECT_EQ((std::vector<CONF_ID>{TestId(1), TestId(2)}), Listed());
}

TEST_F(ConfStoreTest, AnEmptyStoreListsNothingAndLeavesNoFile) {
    CFile file;
    ASSERT_TRUE(OpenConferenceStore(file, 1));
    file.Close();
    ASSERT_TRUE(qtest::FileExists(StorePath()));
    EXPECT_TRUE(Listed().empty());
    EXPECT_FALSE(qtest::FileExists(StorePath()));
}

TEST_F(ConfStoreTest, TheStoreIsTheAccountsAndTheCurrentFolderStays) {
    CString account;
    ASSERT_EQ(0, GetVTXPath(account, VTX_PATH_ACCOUNT));
    EXPECT_EQ(std::string((LPCSTR)account) + "\\conf.sdb", StorePath());
    char before[MAX_PATH] = {}, after[MAX_PATH] = {};
    ASSERT_TRUE(GetCurrentDirectoryA(MAX_PATH, before));
    Save(TestId(3));
    Listed();
    SConference c(TestId(3).m_dw[0], TestId(3).m_dw[1], TestId(3).m_dw[2], TestId(3).m_dw[3]);
    c.Load();
    ASSERT_TRUE(GetCurrentDirectoryA(MAX_PATH, after));
    EXPECT_STREQ(before, after);
}

TEST_F(ConfStoreTest, DamagedFilesListOnlyWholeRecords) {
    std::string a = RecordBytes(TestId(1), 2, "first");
    std::string b = RecordBytes(TestId(2), 0, "");
    std::string c = RecordBytes(TestId(3), 1, "third");
    std::string zero = b, sixtyFour = b, nTooBig = c, cut = c.substr(0, c.size() - 1);
    SetU32(zero, 16, 0);
    SetU32(sixtyFour, 16, 64);
    SetU32(nTooBig, 28, 2);
    struct Case {
        const char* what;
        std::string file;
        std::vector<CONF_ID> ids;
    } cases[] = {
        {"length 0", a + zero + c, {TestId(1)}},
        {"length 64", a + sixtyFour + c, {TestId(1)}},
        {"N too big", a + b + nTooBig, {TestId(1), TestId(2)}},
        {"a cut record", a + b + cut, {TestId(1), TestId(2)}},
        {"only a cut record", cut, {}},
    };
    for (const Case& k : cases) {
        qtest::WriteFileBytes(StorePath(), k.file);
        EXPECT_EQ(k.ids, Listed()) << k.what;
        // A damaged record is never loaded.
        SConference third(TestId(3).m_dw[0], TestId(3).m_dw[1], TestId(3).m_dw[2], TestId(3).m_dw[3]);
        third.Load();
        EXPECT_TRUE(third.m_strDescription.IsEmpty()) << k.what;
    }
    // The next record goes over the cut one, so the file is whole again.
    qtest::WriteFileBytes(StorePath(), a + b + cut);
    Save(TestId(4), "fourth");
    EXPECT_EQ((std::vector<CONF_ID>{TestId(1), TestId(2), TestId(4)}), Listed());
    EXPECT_EQ(a.size() + b.size() + 65 + 6, qtest::ReadFileBytes(StorePath()).size());
}

TEST_F(ConfStoreTest, RestoreHandsEachLoadedConferenceOnceThenDeletesTheStore) {
    Save(TestId(1), "one", 2);
    Save(TestId(2), "two");
    Save(TestId(1), "one again");
    // Without windows to take them they stay stored.
    EXPECT_EQ(0, RestoreStoredConferences(nullptr));
    EXPECT_TRUE(qtest::FileExists(StorePath()));

    std::vector<std::unique_ptr<SConference>> opened;
    int n = RestoreStoredConferences([&](SConference* c) { opened.emplace_back(c); });
    EXPECT_EQ(2, n);
    ASSERT_EQ(2u, opened.size());
    EXPECT_EQ(TestId(1), opened[0]->m_Id);
    EXPECT_STREQ("one", opened[0]->m_strDescription);
    EXPECT_EQ(2, opened[0]->m_Members.GetCount());
    EXPECT_EQ(TestId(2), opened[1]->m_Id);
    EXPECT_STREQ("two", opened[1]->m_strDescription);
    EXPECT_FALSE(qtest::FileExists(StorePath()));
    EXPECT_EQ(0, RestoreStoredConferences([&](SConference* c) { opened.emplace_back(c); }));
    EXPECT_EQ(2u, opened.size());
}
