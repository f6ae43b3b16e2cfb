// The transaction manager's side of the user details (17) and the
// info-changed notice (37): what reaches the contact list, what is asked
// of the server, and that each work object ends there once.
#include "requests_fixture.h"

#include "requests/info_changed_request.h"
#include "requests/user_details_request.h"

namespace {

class CountedDetails : public SUserDetailsRequest {
public:
    CountedDetails(HWND owner, DWORD asked, int* deleted) : SUserDetailsRequest(1, owner, asked), m_deleted(deleted) {}
    ~CountedDetails() override { ++*m_deleted; }
    int* m_deleted;
};

class CountedNotice : public SInfoChangedRequest {
public:
    CountedNotice(DWORD uid, HWND owner, int* deleted)
        : SInfoChangedRequest(NULL, NULL, NULL, uid, owner), m_deleted(deleted) {}
    ~CountedNotice() override { ++*m_deleted; }
    int* m_deleted;
};

typedef ManagerOverListTest ManagerCompletionTest;

TEST_F(ManagerCompletionTest, DetailsReachTheContactListOnlyOnSuccess) {
    struct Case {
        DWORD status;
        DWORD uid;
        std::string nick;   // the model's nick of kFriend afterwards
    } const cases[] = {
        {TX_REFUSED, kFriend, "Friend"},
        {TX_UNREACHABLE, kFriend, "Friend"},
        {TX_OK, kFriend, "Друг"},
        {TX_OK, 77777, "Друг"},   // a stranger's details change no contact
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        int deleted = 0;
        CountedDetails* r = new CountedDetails(manager->m_hWnd, c.uid, &deleted);
        r->m_Info.m_dwUID = c.uid;
        r->m_Info.m_strNick = "Друг";
        r->SetStatus(c.status);
        ASSERT_TRUE(manager->Register(NULL, r));
        r->Notify();
        ASSERT_TRUE(PumpUntil([&] { return deleted == 1; }));
        EXPECT_EQ(0, manager->GetEntryCount());
        EXPECT_EQ(c.nick, std::string(m_list.GetNick(kFriend)));
        EXPECT_EQ("Friend", std::string(m_list.GetDisplayName(kFriend)));   // the user's own name stays
        EXPECT_FALSE(m_list.IsInContactList(77777));
    }
}

TEST_F(ManagerCompletionTest, NoticeStartsDetailsForItsSender) {
    ASSERT_EQ(NULL, SServerRequest::s_pSession);
    struct Case {
        DWORD status;
        bool asks;
    } const cases[] = {{TX_OK, true}, {TX_REFUSED, false}, {TX_TIMEOUT, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        int deleted = 0;
        CountedNotice* notice = new CountedNotice(kFriend, manager->m_hWnd, &deleted);
        ASSERT_TRUE(manager->Register(NULL, notice));
        notice->SetStatus(c.status);
        notice->Notify();
        // Only the notice's completion: the details' stays queued to be looked at.
        MSG msg;
        ASSERT_TRUE(PeekMessageA(&msg, manager->m_hWnd, WM_TRANSACTION_DONE(REQ_INFO_CHANGED),
                                 WM_TRANSACTION_DONE(REQ_INFO_CHANGED), PM_REMOVE));
        DispatchMessageA(&msg);
        EXPECT_EQ(1, deleted);
        // The details request is listed and, with no session, already reported back.
        EXPECT_EQ(c.asks ? 1 : 0, manager->GetEntryCount());
        BOOL posted = PeekMessageA(&msg, manager->m_hWnd, WM_TRANSACTION_DONE(REQ_USER_DETAILS),
                                   WM_TRANSACTION_DONE(REQ_USER_DETAILS), PM_REMOVE);
        EXPECT_EQ(c.asks, posted != FALSE);
        if (!posted) continue;
        SUserDetailsRequest* details = dynamic_cast<SUserDetailsRequest*>((STransaction*)msg.lParam);
        ASSERT_NE(nullptr, details);
        EXPECT_EQ(kFriend, details->m_AskedUid);
        EXPECT_EQ(1u, details->m_Uid);
        EXPECT_EQ(manager->m_hWnd, details->m_hOwner);
        EXPECT_EQ((WPARAM)TX_UNREACHABLE, msg.wParam);
        DispatchMessageA(&msg);
        EXPECT_EQ(0, manager->GetEntryCount());
        EXPECT_EQ("Friend", std::string(m_list.GetNick(kFriend)));
    }
}

}  // namespace
