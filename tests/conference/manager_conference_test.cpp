// The transaction manager's side of conference pushes: an invitation is a
// pending item of its creator unless he is blocked; lines, members and the
// closing go to the conference's open window or are deleted; the logout's
// ids and the restore at connection go through the hooks.
#include <gtest/gtest.h>

#include "conference_test_util.h"
#include "manager_fixture.h"

using namespace conference;

namespace {

// A conference window as the manager sees it: records the pushes posted to
// it and deletes them, as the window does.
class CTestConferenceWindow : public CWnd {
public:
    // A hidden popup of zero size on the test's own thread. It exists so that the manager has a
    // real window handle to post pushes to, and the test must pump messages before a posted push
    // arrives.
    BOOL Make() { return CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP, 0, 0, 0, 0, NULL, NULL); }
    // Push kinds in order of arrival. A request that comes with a nonzero status is recorded as
    // -1, so a failed push reaching the window would show up here too.
    std::vector<int> kinds;

protected:
    // The window owns a request once it is posted. The kind is read before the delete, and without
    // the delete the live count compared by the tests would stay one too high for each push
    // delivered.
    afx_msg LRESULT OnConference(WPARAM w, LPARAM l) {
        SConferenceRequest* r = reinterpret_cast<SConferenceRequest*>(l);
        kinds.push_back(w == 0 ? r->GetPushKind() : -1);
        delete r;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestConferenceWindow, CWnd)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_CONFERENCE), OnConference)
END_MESSAGE_MAP()

class ManagerConferenceTest : public ManagerTest {
protected:
    static constexpr DWORD kCreator = 40001;

    // The base fixture comes first because it provides the manager. The builder must be registered
    // before the first push, since the factory needs it to build conference transactions.
    void SetUp() override {
        ManagerTest::SetUp();
        ASSERT_TRUE(RegisterConferenceBuilder(manager->Factory()));
        ASSERT_TRUE(window.Make());
        // TestId(1) is the open conference and any other id gives NULL, so a test picks "open" or
        // "not open" by the id it pushes.
        manager->m_FindConferenceWindow = [this](const CONF_ID& id) {
            return id == TestId(1) ? window.m_hWnd : (HWND)NULL;
        };
    }
    // The window goes last, so its handle stays valid for as long as the base teardown still deals
    // with the manager.
    void TearDown() override {
        ManagerTest::TearDown();
        window.DestroyWindow();
    }

    // Pushes as the session's reader hands them over, then lets them complete.
    void PushAndSettle(const Push& p) {
        std::vector<uint8_t> body;
        EncodePush(p, body);
        PushAndSettle(body);
    }
    // Waits until the manager holds no entry, then pumps once more, because the entry can be gone
    // while the message posted to a window is still queued. A timeout fails the test but returns
    // only from this helper.
    void PushAndSettle(const std::vector<uint8_t>& body) {
        manager->OnPush(REQ_CONFERENCE, body.data(), (DWORD)body.size());
        ASSERT_TRUE(PumpUntil([&] { return manager->GetEntryCount() == 0; }));
        PumpPending();
    }

    // The id is the one with an open window, so a test can also tell that an invitation does not
    // go there.
    static Push Invitation(DWORD creator) {
        Push p;
        p.kind = CONF_PUSH_INVITATION;
        p.id = IdBytesOf(TestId(1));
        p.creator = TestMember(creator, "alice", 1);
        p.text = "topic";
        return p;
    }

    CTestConferenceWindow window;
};

}  // namespace

TEST_F(ManagerConferenceTest, AnInvitationIsAPendingItemOfItsCreator) {
    // The live count covers the whole process, so tests compare it with a value taken at their
    // start instead of with zero.
    LONG before = STransaction::LiveCount();
    PushAndSettle(Invitation(kCreator));
    ASSERT_EQ((std::vector<std::string>{"item"}), delivery.calls);
    SConferenceRequest* item = dynamic_cast<SConferenceRequest*>(delivery.owned.at(0));
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(kCreator, item->m_Uid);
    EXPECT_EQ(REQ_CONFERENCE, item->GetCode());
    EXPECT_STREQ("topic", item->m_strText);
    EXPECT_EQ((std::vector<DWORD>{kCreator}), filter.asked);
    EXPECT_TRUE(window.kinds.empty());
    // One more than before: the item is now held by the delivery fake, and no second copy is left
    // behind.
    EXPECT_EQ(before + 1, STransaction::LiveCount());
}

TEST_F(ManagerConferenceTest, ABlockedCreatorLeavesNoTrace) {
    filter.blocked.insert(kCreator);
    LONG before = STransaction::LiveCount();
    PushAndSettle(Invitation(kCreator));
    EXPECT_TRUE(delivery.calls.empty());
    EXPECT_TRUE(eventWnd.events.empty());
    EXPECT_EQ(before, STransaction::LiveCount());
}

TEST_F(ManagerConferenceTest, LinesMembersAndClosingGoToTheOpenWindow) {
    LONG before = STransaction::LiveCount();
    // Three kinds for two ids make six pushes. The window must record three of them, and the other
    // three must be gone without a trace.
    for (uint8_t kind : {CONF_PUSH_TEXT, CONF_PUSH_MEMBERS, CONF_PUSH_CLOSED}) {
        Push p;
        p.kind = kind;
        p.id = IdBytesOf(TestId(1));
        p.sender = kCreator;
        PushAndSettle(p);
        // Another conference has no window: deleted.
        p.id = IdBytesOf(TestId(2));
        PushAndSettle(p);
    }
    ASSERT_TRUE(PumpUntil([&] { return window.kinds.size() == 3; }));
    EXPECT_EQ((std::vector<int>{CONF_PUSH_TEXT, CONF_PUSH_MEMBERS, CONF_PUSH_CLOSED}), window.kinds);
    EXPECT_TRUE(delivery.calls.empty());
    // Back to the start value: the three pushes delivered were deleted by the window, the three
    // for TestId(2) by the manager.
    EXPECT_EQ(before, STransaction::LiveCount());
}

TEST_F(ManagerConferenceTest, FailedAndUnknownPushesAreDeleted) {
    LONG before = STransaction::LiveCount();
    // The members list is left empty, so the encoded body ends with its four-byte count, and
    // overwriting the last four bytes changes just that.
    std::vector<uint8_t> negative;
    Push members;
    members.kind = CONF_PUSH_MEMBERS;
    members.id = IdBytesOf(TestId(1));
    EncodePush(members, negative);
    for (int i = 0; i < 4; ++i) negative[negative.size() - 4 + i] = 0xFF;   // n = -1
    PushAndSettle(negative);
    // One byte of kind, sixteen of id and four zero bytes, 21 in all. The id is that of the open
    // window, so the push is dropped for its kind and not for want of a window.
    std::vector<uint8_t> unknown(1 + 16 + 4, 0);
    unknown[0] = 12;
    memcpy(unknown.data() + 1, TestId(1).m_dw, 16);
    PushAndSettle(unknown);
    std::vector<uint8_t> cutInvitation;
    EncodePush(Invitation(kCreator), cutInvitation);
    // The creator is not blocked here, so an empty delivery can only come from the body being cut
    // short.
    cutInvitation.resize(cutInvitation.size() - 3);
    PushAndSettle(cutInvitation);
    PumpPending();
    EXPECT_TRUE(window.kinds.empty());
    EXPECT_TRUE(delivery.calls.empty());
    EXPECT_EQ(before, STransaction::LiveCount());
}

TEST_F(ManagerConferenceTest, TheLogoutNamesTheOpenConferences) {
    BYTE ids[4][16] = {};
    EXPECT_EQ(0, manager->GetOpenConferences(ids, 4));   // no windows yet
    // The hook has six ids to offer but stops at max. Asked for four, it returns 4 and the last
    // slot holds TestId(4).
    manager->m_CollectConferenceIds = [](CONF_ID* out, int max) {
        int n = 0;
        for (DWORD i = 1; i <= 6 && n < max; ++i) out[n++] = TestId(i);
        return n;
    };
    ASSERT_EQ(4, manager->GetOpenConferences(ids, 4));
    EXPECT_EQ(0, memcmp(ids[0], TestId(1).m_dw, 16));
    EXPECT_EQ(0, memcmp(ids[3], TestId(4).m_dw, 16));
}

TEST_F(ManagerConferenceTest, StoredConferencesAreRestoredWhenTheSessionComesOnline) {
    int restores = 0;
    manager->m_RestoreConferenceWindows = [&] { ++restores; };
    // SendMessage returns after the manager has handled the state, so the counter can be checked
    // at once without pumping.
    manager->SendMessage(WM_SESSION_STATE, 0, 0);
    EXPECT_EQ(1, restores);
    // A status change accepted while online is no new connection.
    manager->SendMessage(WM_SESSION_STATE, 0, 0);
    EXPECT_EQ(1, restores);
    // Leaving the online state is what makes the next 0 count as a new connection, which brings
    // the second restore.
    manager->SendMessage(WM_SESSION_STATE, SESSION_STOP_DEFAULT, 0);
    manager->SendMessage(WM_SESSION_STATE, 0, 0);
    EXPECT_EQ(2, restores);
    // All four state messages reach the host, including the repeated one that restored nothing.
    EXPECT_EQ(4u, host.calls.size());
}
