// The running program's sender filter on a real account: the ignore list
// decides for contacts and for typed UIDs without a record, and the entry
// for everybody outside the list stops only non-contacts.
#include <winsock2.h>

#include "contacts_fixture.h"
#include "contacts/event_policy.h"
#include "contacts/sender_filter.h"

namespace {

const DWORD kContact = 20001;
const DWORD kBlockedContact = 20002;
const DWORD kStranger = 30001;
const DWORD kBlockedStranger = 30002;   // typed into the ignore list, no record

class SenderFilterTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        StoreContact(kContact, "Friends", "friend");
        StoreContact(kBlockedContact, "Friends", "pest");
        LoadQuietly();
        ASSERT_EQ(QR_OK, SDBIgnoreList().Add(SIgnoreListItem(kBlockedContact)));
        ASSERT_EQ(QR_OK, SDBIgnoreList().Add(SIgnoreListItem(kBlockedStranger)));
    }
    SEventProps m_eventProps{0};
};

TEST_F(SenderFilterTest, OwnEntryAlwaysCountsOutsidersEntryOnlyForStrangers) {
    SAccountSenderFilter filter(&m_list, &m_eventProps);
    struct {
        DWORD uid;
        bool outsidersBlocked;
        BOOL blocked;
    } cases[] = {
        {kContact, false, FALSE},         {kBlockedContact, false, TRUE}, {kStranger, false, FALSE},
        {kBlockedStranger, false, TRUE},  {kContact, true, FALSE},        {kBlockedContact, true, TRUE},
        {kStranger, true, TRUE},          {kBlockedStranger, true, TRUE},
    };
    for (auto& c : cases) {
        if (c.outsidersBlocked)
            ASSERT_EQ(QR_OK, SDBIgnoreList().Add(SIgnoreListItem(0)));
        else
            ASSERT_EQ(QR_OK, SDBIgnoreList().Delete(0));
        EXPECT_EQ(c.blocked, filter.IsBlocked(c.uid)) << c.uid << " outsiders blocked " << c.outsidersBlocked;
    }
}

TEST_F(SenderFilterTest, PolicyFollowsTheGlobalWord) {
    SAccountSenderFilter filter(&m_list, &m_eventProps);
    m_eventProps.TakeFlags(EV_CHAT_DECLINE);
    EXPECT_TRUE(filter.GetPolicy(kStranger, REQ_CHAT) & EVENT_AUTO_DECLINE);
    m_eventProps.TakeFlags(EV_CHAT_ACCEPT);
    DWORD bits = filter.GetPolicy(kStranger, REQ_CHAT);
    EXPECT_TRUE(bits & EVENT_AUTO_ACCEPT);
    EXPECT_FALSE(bits & EVENT_AUTO_DECLINE);
}

TEST(SenderFilterNoDatabase, FailedLookupBlocks) {
    // No account database open: the ignore list cannot answer.
    SContactList list;
    SAccountSenderFilter filter(&list, NULL);
    EXPECT_TRUE(filter.IsBlocked(kContact));
}

}  // namespace
