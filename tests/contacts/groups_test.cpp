// Groups: add, new, rename, delete, and moving contacts between them.
#include "contacts_fixture.h"

namespace {

std::vector<std::string> StoredGroups() {
    CStringArray groups;
    EXPECT_EQ(QR_OK, SDBContactList().GetGroups(groups));
    std::vector<std::string> out;
    for (int i = 0; i < groups.GetSize(); ++i) out.push_back(std::string(groups[i]));
    return out;
}

std::vector<std::string> ModelGroups(const SContactList& list) {
    CStringArray groups;
    list.GetGroups(groups);
    std::vector<std::string> out;
    for (int i = 0; i < groups.GetSize(); ++i) out.push_back(std::string(groups[i]));
    return out;
}

}  // namespace

class GroupsTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        ASSERT_EQ(QR_OK, SDBContactList().AddGroup("Friends"));
        LoadQuietly();
    }
};

TEST_F(GroupsTest, NamesFromOutsideAreBounded) {
    const std::string outside(SContactList::NotInListGroup());
    const std::string refused[] = {"", "friends", std::string(contact_names::kMaxGroupName + 1, 'g'), "line\nbreak",
                                   outside};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        qtest::ShownBoxes().clear();
        EXPECT_NE(0, m_list.AddGroup(name.c_str()));
        EXPECT_EQ(1u, qtest::ShownBoxes().size());
    }
    EXPECT_TRUE(m_view.Take().empty());
    EXPECT_EQ(std::vector<std::string>{"Friends"}, StoredGroups());
    EXPECT_EQ(std::vector<std::string>{"Friends"}, ModelGroups(m_list));

    const std::string longest(contact_names::kMaxGroupName, 'g');
    ASSERT_EQ(0, m_list.AddGroup(longest.c_str()));
    EXPECT_EQ(Calls({"AddGroup|" + longest}), m_view.Take());
    EXPECT_EQ((std::vector<std::string>{"Friends", longest}), StoredGroups());
}

TEST_F(GroupsTest, NewGroupTakesTheFirstFreeName) {
    ASSERT_EQ(0, m_list.AddGroup("NewGroup"));
    ASSERT_EQ(0, m_list.AddGroup("newgroup1"));
    m_view.Take();
    m_list.NewGroup();
    EXPECT_EQ(Calls({"AddGroup|NewGroup2"}), m_view.Take());
    EXPECT_EQ((std::vector<std::string>{"Friends", "NewGroup", "newgroup1", "NewGroup2"}), StoredGroups());
    EXPECT_TRUE(m_list.GroupExists("NEWGROUP2"));
}

TEST_F(GroupsTest, RenameMovesContactsInMemoryAndInTheDatabase) {
    AddContact(21001, "a", "Friends");
    AddContact(21002, "b", "Friends");
    ASSERT_EQ(0, m_list.AddGroup("Other"));
    AddContact(21003, "c", "Other");
    ASSERT_EQ(0, m_list.RenameGroup("Friends", "Pals"));
    EXPECT_EQ((std::vector<std::string>{"Pals", "Other"}), ModelGroups(m_list));
    EXPECT_EQ((std::vector<std::string>{"Pals", "Other"}), StoredGroups());
    CDWordArray members;
    m_list.GetGroupMembers("Pals", members);
    EXPECT_EQ(2, members.GetSize());
    m_list.GetGroupMembers("Friends", members);
    EXPECT_EQ(0, members.GetSize());
    EXPECT_TRUE(m_list.IsGroupEmpty("Friends"));
    EXPECT_FALSE(m_list.IsGroupEmpty("Pals"));

    SContactList reloaded;
    RecordingView view;
    reloaded.Load(&view);
    EXPECT_EQ("Pals", std::string(reloaded.GetGroupName(21001)));
    EXPECT_EQ("Other", std::string(reloaded.GetGroupName(21003)));

    // Taken, unknown or bad names change nothing.
    struct Case {
        const char* from;
        const char* to;
    } const refused[] = {{"Pals", "other"}, {"Nope", "X"}, {"Pals", ""}, {"pals", "X"}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.to);
        EXPECT_NE(0, m_list.RenameGroup(c.from, c.to));
    }
    EXPECT_EQ((std::vector<std::string>{"Pals", "Other"}), StoredGroups());
    // A change of case only is a rename of the same group.
    ASSERT_EQ(0, m_list.RenameGroup("Pals", "PALS"));
    EXPECT_EQ("PALS", std::string(m_list.GetGroupName(21002)));
}

TEST_F(GroupsTest, GroupWithContactsIsNotDeleted) {
    AddContact(22001, "a", "Friends");
    qtest::ShownBoxes().clear();
    EXPECT_EQ(QR_NOT_EMPTY, m_list.DeleteGroup("Friends"));
    EXPECT_EQ(1u, qtest::ShownBoxes().size());
    EXPECT_TRUE(m_view.Take().empty());  // the node stays
    EXPECT_TRUE(m_list.GroupExists("Friends"));

    CDWordArray uids;
    uids.Add(22001);
    ASSERT_EQ(0, m_list.RemoveContacts(uids));
    m_view.Take();
    ASSERT_EQ(0, m_list.DeleteGroup("Friends"));
    EXPECT_EQ(Calls({"RemoveGroup|Friends"}), m_view.Take());
    EXPECT_FALSE(m_list.GroupExists("Friends"));
    EXPECT_TRUE(StoredGroups().empty());
}

TEST_F(GroupsTest, MoveToGroupIsStoredAndShown) {
    ASSERT_EQ(0, m_list.AddGroup("Work"));
    AddContact(23001, "a", "Friends");
    ASSERT_EQ(0, m_list.MoveToGroup("Work", 23001, TRUE));
    EXPECT_EQ(Calls({"MoveContact|23001|Work|Friends"}), m_view.Take());
    EXPECT_EQ("Work", std::string(m_list.GetGroupName(23001)));
    ASSERT_EQ(0, m_list.MoveToGroup("Work", 23001, TRUE));  // already there
    ASSERT_EQ(0, m_list.MoveToGroup("Friends", 23001, FALSE));
    EXPECT_TRUE(m_view.Take().empty());
    // Only into a group of the list; unknown users do nothing.
    EXPECT_NE(0, m_list.MoveToGroup("Nowhere", 23001, TRUE));
    EXPECT_EQ(QR_NOT_FOUND, m_list.MoveToGroup("Work", 99999, TRUE));
    EXPECT_TRUE(m_view.Take().empty());

    SContactList reloaded;
    RecordingView view;
    reloaded.Load(&view);
    EXPECT_EQ("Friends", std::string(reloaded.GetGroupName(23001)));
}
