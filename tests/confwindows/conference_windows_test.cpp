// The conference windows in process on a test account: the conference
// window's members list and filter, renaming, lines sent and received,
// closing while a line is sent, a join refused as closed or refused again
// and again, the closed push, the Send invitation button of a private
// conference, the creation and invitation pages in the contact window,
// and conf.sdb brought back as windows (a damaged store told to the user).
// Requests are held by the test and completed with the statuses their
// transactions end with.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <afxcmn.h>

#include <functional>
#include <string>
#include <vector>

#include <tessel.h>

#include "conference/conference.h"
#include "conference/conference_dlg.h"
#include "conference/conference_pages.h"
#include "contacts_fixture.h"
#include "message/conversation_windows.h"
#include "message/message_wnd.h"
#include "message_pump.h"
#include "messages/window_messages.h"
#include "skin_manager.h"
#include "transaction/presence_status.h"
#include "windows/wnd_manager.h"

SkinManager theSkinManager;

namespace {

// kPeer and kOther are added to the contact list in SetUp. kStranger is not, so he has no name
// there to fall back on.
const DWORD kPeer = 40002;
const DWORD kOther = 40003;
const DWORD kStranger = 55555;

bool PumpUntil(const std::function<bool()>& done, DWORD ms = 5000) { return PumpThreadUntil(done, ms); }
void Drain() { DrainThread(); }

// Expected texts are read from the same string resources as the windows use, so a change of
// wording does not break the tests.
std::string Str(int id) {
    CString s = GetStrByID(id, NULL);
    return std::string(s, s.GetLength());
}

// A NULL window reads as an empty string, so the result of GetDlgItem can be passed without a
// check.
std::string Text(CWnd* w) {
    CString s;
    if (w) w->GetWindowText(s);
    return std::string(s, s.GetLength());
}

SConferenceItem Item(DWORD uid, LPCSTR nick, BYTE state) {
    SConferenceItem i;
    i.m_dwUID = uid;
    i.m_strNick = nick;
    i.m_bState = state;
    return i;
}

// Runs the real windows against replaced services: requests are recorded instead of sent, message
// boxes are answered from m_answer, and the invite dialog is a counter unless a test puts in its
// own. A test plays the server by completing a recorded request or posting a push.
class ConferenceWindowTest : public ContactsTest {
protected:
    // Loading the library registers the rich edit window class. Without it a dialog holding such a
    // control could not be created.
    static void SetUpTestSuite() { ::LoadLibraryA("riched20.dll"); }

    void SetUp() override {
        ContactsTest::SetUp();
        LoadQuietly();
        AddContact(kPeer, "peer", "Group");
        AddContact(kOther, "other", "Group");
        m_view.Take();
        m_services.context.contacts = &m_list;
        m_services.context.windows = &m_windows;
        m_services.history = &m_list;
        m_services.context.ownUid = kUid;
        m_services.ownStatus = [this]() { return m_ownStatus; };
        // The request is kept but not started, so nothing happens to it until the test calls
        // Complete. The cast relies on conference requests being the only transactions these
        // windows start.
        m_services.startSend = [this](STransaction* t) {
            SConferenceRequest* r = static_cast<SConferenceRequest*>(t);
            m_started.push_back(r);
            m_kinds.push_back(r->m_Kind);
        };
        // Takes the place of a modal box, which would block the test. The answer is read at the
        // moment of the call, so a test can change m_answer between two questions.
        m_services.messageBox = [this](HWND, LPCSTR text, UINT) {
            m_boxes.push_back(text ? text : "");
            return m_answer;
        };
        // Counts the call and answers as if the user had cancelled, so creating a conference does
        // not leave the test stuck in a modal loop.
        m_services.runInvite = [this](CConferenceDlg*) {
            ++m_invites;
            return (INT_PTR)IDCANCEL;
        };
        // Short values keep the retry test quick: three retries 40 ms apart take little more than
        // 120 ms.
        m_services.rejoinDelayMs = 40;
        m_services.rejoinTries = 3;
        SetConferenceExtras(m_services);
    }
    // Windows are destroyed and their last messages drained while the services still work. The
    // extras are then replaced by an empty set, because the lambdas in them capture this fixture
    // and must not be called after it is gone.
    void TearDown() override {
        m_windows.DestroyAll();
        Drain();
        CloseConferenceLeaves();
        SetConferenceExtras(SConferenceServices());
        CFile none;
        OpenConferenceStore(none, 2);
        ContactsTest::TearDown();
    }

    // Shares its id with Push(), so a push built there belongs to the window opened for this
    // conference. The window takes the object over, and tests keep the pointer only while that
    // window is open.
    SConference* Conference(DWORD creator, DWORD flags) {
        SConferenceItem c = Item(creator, creator == kUid ? "me" : "peer", SConferenceItem::STATE_JOINED);
        return new SConference(c, flags, 1700000000, "topic", CONF_ID(0x1234, 2, 3, 4));
    }
    // The drain lets the window finish what it posted to itself at its start, so the first join,
    // if any, is already recorded on return.
    CConferenceDlg* Open(SConference* c, BOOL join) {
        CConferenceDlg* w = OpenConferenceWindow(m_services, c, join, NULL);
        Drain();
        return w;
    }
    // The held request started last, of kind, or NULL.
    SConferenceRequest* Last(BYTE kind) {
        // Walks back from the newest. The kind comes from m_kinds and not from the request,
        // because older requests may already have been deleted with their window. The test i-- > 0
        // stops before the unsigned index would wrap.
        for (size_t i = m_started.size(); i-- > 0;)
            if (m_kinds[i] == kind) return m_started[i];
        return NULL;
    }
    // Counts requests ever started, including those of windows closed since, so tests running
    // several windows compare against an earlier count or add them up.
    int Count(BYTE kind) const {
        int n = 0;
        for (BYTE k : m_kinds) n += k == kind;
        return n;
    }
    // Goes the way a finished transaction goes: status first, then the posted completion, then the
    // window's handler inside Drain. The handler may close the window and free the request, so r
    // should not be touched afterwards unless the window is known to be open.
    void Complete(SConferenceRequest* r, DWORD status) {
        r->SetStatus(status);
        r->Notify();
        Drain();
    }
    // A joined window of the user's own public conference.
    CConferenceDlg* Joined() {
        CConferenceDlg* w = Open(Conference(kPeer, 0), TRUE);
        if (w != NULL && Last(conference::CONF_JOIN) != NULL) Complete(Last(conference::CONF_JOIN), TX_OK);
        return w;
    }
    // Asks the window manager about the pointer, which lets a test put the question after the
    // window may have been closed.
    BOOL IsOpen(CConferenceDlg* w) const { return m_windows.IsRegistered(w); }
    // Counts boxes whose whole text equals the resource string. A text with something filled in
    // would not be counted.
    int Boxes(int id) const {
        int n = 0;
        for (const std::string& b : m_boxes) n += b == Str(id);
        return n;
    }
    std::string History(CConferenceDlg* w) { return Text(&w->m_history); }
    // Builds what the manager would post for a push. Once posted it belongs to the receiving
    // window, so members or another id have to be set before that.
    SConferenceRequest* Push(BYTE kind, DWORD uid, LPCSTR text) {
        SConferenceRequest* p = new SConferenceRequest(NULL, NULL, NULL, uid, NULL);
        p->m_Kind = kind;
        p->m_Id = CONF_ID(0x1234, 2, 3, 4);
        p->m_Uid = uid;
        p->m_Time = 1700000000;
        p->m_strText = text;
        return p;
    }

public:
    // Public because the timer callback DriveInvite is a free function and cannot reach the
    // protected helpers.
    SConferenceRequest* LastInvite() { return Last(conference::CONF_INVITE); }

protected:
    INT_PTR m_inviteResult = 0;
    CWndManager m_windows;
    SConferenceServices m_services;
    BYTE m_ownStatus = STATUS_ONLINE;
    int m_answer = IDYES;
    int m_invites = 0;
    // Owned by their windows (a closed window's are gone): only the last of
    // a kind is used, while its window is open; the kinds stay readable.
    std::vector<SConferenceRequest*> m_started;
    // Runs parallel to m_started, index by index. Both are filled in the startSend hook and must
    // stay the same length.
    std::vector<BYTE> m_kinds;
    std::vector<std::string> m_boxes;
};

TEST_F(ConferenceWindowTest, JoinsAtStartAndListsTheMembers) {
    SConference* c = Conference(kPeer, 0);
    c->m_Members.AddTail(Item(kPeer, "peer", SConferenceItem::STATE_JOINED));
    c->m_Members.AddTail(Item(kOther, "other", SConferenceItem::STATE_INVITED));
    CConferenceDlg* w = Open(c, TRUE);
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(w->m_hWnd, FindConferenceWindow(CONF_ID(0x1234, 2, 3, 4)));
    EXPECT_EQ(nullptr, FindConferenceWindow(CONF_ID(0x1234, 2, 3, 5))) << "all 16 bytes of the id count";
    CONF_ID ids[4];
    EXPECT_EQ(1, CollectConferenceIds(ids, 4));
    EXPECT_TRUE(ids[0] == CONF_ID(0x1234, 2, 3, 4));
    // The join has been started but not answered, which is why the status line still says that
    // joining is under way.
    ASSERT_EQ(1, Count(conference::CONF_JOIN));
    EXPECT_EQ(Str(IDS_CONF_JOINING), Text(w->GetDlgItem(IDC_CONF_STATUS)));
    EXPECT_EQ(2, w->m_members.GetItemCount());
    Complete(Last(conference::CONF_JOIN), TX_OK);
    EXPECT_EQ("", Text(w->GetDlgItem(IDC_CONF_STATUS)));
    EXPECT_FALSE(w->GetDlgItem(IDOK)->IsWindowEnabled()) << "nothing typed";
    w->m_input.SetWindowText("hello");
    Drain();
    EXPECT_TRUE(w->GetDlgItem(IDOK)->IsWindowEnabled());
}

TEST_F(ConferenceWindowTest, HiddenMemberIsListedWhenItsStateTurnsShown) {
    SConference* c = Conference(kPeer, 0);
    c->m_Members.AddTail(Item(kOther, "other", SConferenceItem::STATE_INVITED));
    CConferenceDlg* w = Open(c, TRUE);
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(0, w->m_members.FindRow(kOther));
    // The Invited filter button off: the invited member goes.
    CButton* invited = (CButton*)w->GetDlgItem(IDC_FILTER_INVITED);
    // SetCheck changes the picture without telling the parent, so the click's WM_COMMAND is sent
    // by hand. The window reads the new state of the button when that arrives.
    invited->SetCheck(BST_UNCHECKED);
    w->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_FILTER_INVITED, BN_CLICKED), (LPARAM)invited->m_hWnd);
    // Bit 0 of the filter stands for the Invited state. It alone is cleared, and the other states
    // stay shown.
    EXPECT_EQ(CConfMembersList::kAllStates & ~1u, w->m_members.Filter());
    // The row is gone from the list, but the member stays in the conference record. That is what
    // lets a later push change his state and bring him back.
    EXPECT_EQ(-1, w->m_members.FindRow(kOther));
    // The members push says he joined: listed at once, with the joined picture.
    SConferenceRequest* p = Push(conference::CONF_PUSH_MEMBERS, 0, "");
    p->m_Items.AddTail(Item(kOther, "other", SConferenceItem::STATE_JOINED));
    // Status 0 in WPARAM marks a push that was parsed without error, the same form in which the
    // manager posts it.
    w->PostMessage(WM_TRANSACTION_DONE(REQ_CONFERENCE), 0, (LPARAM)p);
    Drain();
    const int row = w->m_members.FindRow(kOther);
    ASSERT_GE(row, 0);
    LVITEMA lv = {};
    lv.mask = LVIF_IMAGE;
    lv.iItem = row;
    ListView_GetItem(w->m_members.m_hWnd, &lv);
    EXPECT_EQ(1, lv.iImage);
    // c is the record the window works on, not a copy, so the push must have changed the state
    // here as well as in the list.
    EXPECT_EQ(SConferenceItem::STATE_JOINED, c->FindMember(kOther)->m_bState);
    // Left is filtered out: he goes again.
    CButton* left = (CButton*)w->GetDlgItem(IDC_FILTER_LEFT);
    left->SetCheck(BST_UNCHECKED);
    w->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_FILTER_LEFT, BN_CLICKED), (LPARAM)left->m_hWnd);
    // Goes straight to the step a members push runs for one member. The state changes to one that
    // is filtered out, so the row has to be removed and not just redrawn.
    w->ApplyMember(Item(kOther, "other", SConferenceItem::STATE_LEFT));
    EXPECT_EQ(-1, w->m_members.FindRow(kOther));
    // A new member in a shown state is appended and listed.
    w->ApplyMember(Item(kStranger, "new", SConferenceItem::STATE_UNREACHABLE));
    EXPECT_GE(w->m_members.FindRow(kStranger), 0);
    EXPECT_NE(nullptr, c->FindMember(kStranger));
}

TEST_F(ConferenceWindowTest, RenameTakesOneToTwentyBytesOnly) {
    SConference* c = Conference(kPeer, 0);
    c->m_Members.AddTail(Item(kOther, "other", SConferenceItem::STATE_JOINED));
    CConferenceDlg* w = Open(c, TRUE);
    ASSERT_NE(nullptr, w);
    // The limits are tried from both sides: 21 bytes and an empty name are refused and leave the
    // old nick, while exactly 20 are taken.
    EXPECT_FALSE(w->m_members.EndRename(kOther, "123456789012345678901")) << "21 bytes";
    EXPECT_EQ("other", std::string((LPCSTR)c->FindMember(kOther)->m_strNick));
    EXPECT_FALSE(w->m_members.EndRename(kOther, ""));
    EXPECT_EQ("other", std::string((LPCSTR)c->FindMember(kOther)->m_strNick));
    EXPECT_TRUE(w->m_members.EndRename(kOther, "12345678901234567890"));
    EXPECT_EQ("12345678901234567890", std::string((LPCSTR)c->FindMember(kOther)->m_strNick));
    // The list's own edit ending with 21 bytes: refused.
    NMLVDISPINFOA info = {};
    // The header has to name the list and its control id, or the dialog would not route the
    // notification to the handler for the end of an edit.
    info.hdr.hwndFrom = w->m_members.m_hWnd;
    info.hdr.idFrom = IDC_CONF_MEMBERS;
    info.hdr.code = LVN_ENDLABELEDITA;
    info.item.iItem = w->m_members.FindRow(kOther);
    // Letters a to u, 21 bytes. The array is writable because pszText is not a pointer to const.
    char longer[] = "abcdefghijklmnopqrstu";
    info.item.pszText = longer;
    w->SendMessage(WM_NOTIFY, IDC_CONF_MEMBERS, (LPARAM)&info);
    EXPECT_EQ("12345678901234567890", std::string((LPCSTR)c->FindMember(kOther)->m_strNick));
}

TEST_F(ConferenceWindowTest, LinesSentAndReceivedAreShownWithTheirNames) {
    CConferenceDlg* w = Joined();
    ASSERT_NE(nullptr, w);
    // Put into the record directly, without a list row. Looking up the name of a sender needs no
    // more than that.
    w->Conference()->m_Members.AddTail(Item(kOther, "other", SConferenceItem::STATE_JOINED));
    w->m_input.SetWindowText("first line");
    // Send is enabled in answer to the change of text, so that has to be handled before the
    // button's command is sent.
    Drain();
    w->SendMessage(WM_COMMAND, IDOK, (LPARAM)w->GetDlgItem(IDOK)->m_hWnd);
    Drain();
    SConferenceRequest* text = Last(conference::CONF_TEXT);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(Str(IDS_CONF_IN_PROGRESS), Text(w->GetDlgItem(IDC_CONF_STATUS)));
    Complete(text, TX_OK);
    // The name followed by two spaces and a bracket is the head of a line. Searching for the name
    // alone could match the text of a message.
    EXPECT_NE(std::string::npos, History(w).find(std::string((LPCSTR)w->Conference()->m_strOwnNick) + "  ("));
    EXPECT_NE(std::string::npos, History(w).find("first line"));
    EXPECT_EQ("", Text(&w->m_input));
    // A member's line, and a line of a uid that is no member: the uid is the name.
    w->PostMessage(WM_TRANSACTION_DONE(REQ_CONFERENCE), 0, (LPARAM)Push(conference::CONF_PUSH_TEXT, kOther, "from other"));
    // kStranger is neither a member nor a contact, so his line is headed by the number 55555.
    w->PostMessage(WM_TRANSACTION_DONE(REQ_CONFERENCE), 0, (LPARAM)Push(conference::CONF_PUSH_TEXT, kStranger, "who am i"));
    Drain();
    const std::string h = History(w);
    // "from other" contains the name too, but not the two spaces and the bracket, so this finds
    // the head and not the text.
    EXPECT_NE(std::string::npos, h.find("other  ("));
    EXPECT_NE(std::string::npos, h.find("from other"));
    EXPECT_NE(std::string::npos, h.find("55555  (")) << h;
    EXPECT_NE(std::string::npos, h.find("who am i"));
}

TEST_F(ConferenceWindowTest, ClosingWhileALineIsSentCancelsAndKeepsTheWindow) {
    CConferenceDlg* w = Joined();
    ASSERT_NE(nullptr, w);
    w->m_input.SetWindowText("line");
    Drain();
    w->SendMessage(WM_COMMAND, IDOK, (LPARAM)w->GetDlgItem(IDOK)->m_hWnd);
    Drain();
    SConferenceRequest* text = Last(conference::CONF_TEXT);
    ASSERT_NE(nullptr, text);
    // With a request running, Close means cancel. The window stays until the request ends, because
    // the completion is posted to it, and the button is disabled so that it cannot be pressed
    // again meanwhile.
    w->SendMessage(WM_COMMAND, IDCANCEL, (LPARAM)w->GetDlgItem(IDCANCEL)->m_hWnd);
    Drain();
    EXPECT_TRUE(text->IsCancelled());
    EXPECT_TRUE(IsOpen(w));
    EXPECT_FALSE(w->GetDlgItem(IDCANCEL)->IsWindowEnabled());
    EXPECT_TRUE(m_boxes.empty()) << "no leave question while a line runs";
    // The end of the cancelled request gives the buttons back. The typed line was not sent and is
    // kept, so Send is enabled without typing it again.
    Complete(text, TX_CANCELLED);
    ASSERT_TRUE(IsOpen(w));
    EXPECT_EQ(Str(IDS_CONF_INTERRUPTED), Text(w->GetDlgItem(IDC_CONF_STATUS)));
    EXPECT_TRUE(w->GetDlgItem(IDCANCEL)->IsWindowEnabled());
    EXPECT_TRUE(w->GetDlgItem(IDOK)->IsWindowEnabled()) << "the text is still there";
    // The connection lost meanwhile: the other text.
    w->SendMessage(WM_COMMAND, IDOK, (LPARAM)w->GetDlgItem(IDOK)->m_hWnd);
    Drain();
    text = Last(conference::CONF_TEXT);
    // A WPARAM of 2 reports the connection as lost, 1 as back. The line ends with the same
    // TX_CANCELLED as before, so the window has to remember why it was cancelled to show the other
    // text.
    w->SendMessage(WM_SERVER_CONNECTION, 2, 0);
    EXPECT_TRUE(text->IsCancelled());
    Complete(text, TX_CANCELLED);
    EXPECT_EQ(Str(IDS_CONF_SERVER_LOST), Text(w->GetDlgItem(IDC_CONF_STATUS)));
    EXPECT_TRUE(IsOpen(w));
}

TEST_F(ConferenceWindowTest, JoinRefusedAsClosedTellsOnceAndClosesWithoutTheLeaveQuestion) {
    CConferenceDlg* w = Open(Conference(kPeer, 0), TRUE);
    ASSERT_NE(nullptr, w);
    // 58 is the status of a conference that is closed. It is the one join failure that ends the
    // window instead of being tried again.
    Complete(Last(conference::CONF_JOIN), 58);
    EXPECT_EQ(1, Boxes(IDS_CONF_CLOSED));
    EXPECT_EQ(0, Boxes(IDS_CONF_LEAVE_QUESTION));
    // The total is checked as well, so a box with an unexpected text would also be noticed.
    EXPECT_EQ(1u, m_boxes.size());
    EXPECT_FALSE(IsOpen(w));
    // There is nothing left to leave once the conference is closed, so closing the window sends no
    // request.
    EXPECT_EQ(0, Count(conference::CONF_LEAVE));
    EXPECT_EQ(1, Count(conference::CONF_JOIN));
    EXPECT_EQ(nullptr, FindConferenceWindow(CONF_ID(0x1234, 2, 3, 4)));
}

TEST_F(ConferenceWindowTest, ClosedPushEndsTheWindowAsAClosedJoin) {
    CConferenceDlg* w = Joined();
    ASSERT_NE(nullptr, w);
    w->PostMessage(WM_TRANSACTION_DONE(REQ_CONFERENCE), 0, (LPARAM)Push(conference::CONF_PUSH_CLOSED, 0, ""));
    // The push is only posted, so the test pumps until the window is gone. From then on w serves
    // just as a value to ask about.
    ASSERT_TRUE(PumpUntil([&] { return !IsOpen(w); }));
    EXPECT_EQ(1, Boxes(IDS_CONF_CLOSED));
    EXPECT_EQ(0, Boxes(IDS_CONF_LEAVE_QUESTION));
}

TEST_F(ConferenceWindowTest, RefusedJoinIsAskedAgainLaterAFewTimes) {
    CConferenceDlg* w = Open(Conference(kPeer, 0), TRUE);
    ASSERT_NE(nullptr, w);
    const DWORD started = GetTickCount();
    // Ten rounds are a stop against endless retries. The loop normally ends at the break: when no
    // new join has come, Last returns the one already completed. With three retries, joins one to
    // four are completed and the fifth round breaks.
    for (int i = 0; i < 10; ++i) {
        SConferenceRequest* join = Last(conference::CONF_JOIN);
        if (join == NULL || join->HasPostedCompletion()) break;
        Complete(join, TX_ERROR);
        // Not at once: the next join waits for the delay.
        EXPECT_FALSE(w->IsPending());
        const int before = Count(conference::CONF_JOIN);
        // 400 ms is ten times the delay, enough for a retry on a slow machine. After the last try
        // the wait runs out, so the result is not checked here.
        PumpUntil([&] { return Count(conference::CONF_JOIN) > before; }, 400);
    }
    // The first join and three retries make 4.
    EXPECT_EQ(1 + m_services.rejoinTries, Count(conference::CONF_JOIN));
    // The three delays of 40 ms set a lower bound of 120 ms. Retrying without waiting would finish
    // sooner and fail here.
    EXPECT_GE(GetTickCount() - started, (DWORD)(m_services.rejoinTries * m_services.rejoinDelayMs));
    EXPECT_EQ(Str(IDS_CONF_NO_CONNECTION), Text(w->GetDlgItem(IDC_CONF_STATUS)));
    EXPECT_TRUE(IsOpen(w)) << "no failure but closed closes the window";
    // Online again: joining starts afresh.
    w->SendMessage(WM_SERVER_CONNECTION, 2, 0);
    // Coming back online resets the count of tries, so one more join goes out at once: 2 + 3 = 5.
    w->SendMessage(WM_SERVER_CONNECTION, 1, 0);
    EXPECT_EQ(2 + m_services.rejoinTries, Count(conference::CONF_JOIN));
}

TEST_F(ConferenceWindowTest, PrivateConferenceOfAnotherUserHasNoSendInvitation) {
    CConferenceDlg* w = Open(Conference(kPeer, SConference::FLAG_PRIVATE), TRUE);
    ASSERT_NE(nullptr, w);
    EXPECT_FALSE(w->GetDlgItem(IDC_CONF_INVITE)->IsWindowVisible());
    // A public conference of the same creator with its own id, open beside the first. The private
    // flag is what makes the difference to the button.
    CConferenceDlg* open = Open(new SConference(Item(kPeer, "peer", 1), 0, 1, "t", CONF_ID(9, 9, 9, 9)), TRUE);
    ASSERT_NE(nullptr, open);
    EXPECT_TRUE(open->GetDlgItem(IDC_CONF_INVITE)->IsWindowVisible());
    // The user's own private one, just created: Send invitation shown, the invite dialog opened at once.
    SConference* mine = new SConference(Item(kUid, "me", 1), SConference::FLAG_PRIVATE, 1, "t", CONF_ID(7, 7, 7, 7));
    CConferenceDlg* own = Open(mine, FALSE);
    ASSERT_NE(nullptr, own);
    EXPECT_TRUE(own->GetDlgItem(IDC_CONF_INVITE)->IsWindowVisible());
    // Only the window opened without a join asks for the invite dialog. The two joining windows
    // before it must not have.
    EXPECT_EQ(1, m_invites);
    // The two windows of kPeer started one join each. Taking those 2 away leaves what the new
    // conference started, which is nothing.
    EXPECT_EQ(0, Count(conference::CONF_JOIN) - 2) << "a new conference is not joined again";
}

TEST_F(ConferenceWindowTest, InviteDialogExcludesMembersStillIn) {
    SConference* c = Conference(kUid, 0);
    c->m_Members.AddTail(Item(kPeer, "peer", SConferenceItem::STATE_JOINED));
    c->m_Members.AddTail(Item(kOther, "other", SConferenceItem::STATE_LEFT));
    CConferenceDlg* w = Open(c, FALSE);
    ASSERT_NE(nullptr, w);
    // The dialog is constructed but not shown. The rule for who is excluded needs the conference
    // window and no tree or controls.
    CConfInviteDlg invite(m_services, w);
    EXPECT_TRUE(invite.IsUserExcluded(kPeer));
    EXPECT_TRUE(invite.IsUserExcluded(kUid)) << "the user himself";
    EXPECT_FALSE(invite.IsUserExcluded(kOther)) << "one who left may be invited again";
    EXPECT_FALSE(invite.IsUserExcluded(kStranger));
}

// The invite dialog run modally, driven from a timer of the thread: the
// other contact chosen in the tree, Invite, the held invite answered.
ConferenceWindowTest* s_fixture = NULL;
// A timer callback gets no pointer of the caller's, so the dialog is passed through this variable.
// It is set only while the dialog lives.
CConfInviteDlg* s_invite = NULL;
// 0 while the contact is being chosen, 1 while waiting for the invite request, 2 once that is
// answered. It is printed on a timeout to show where the run got stuck.
int s_stage = 0;

void CALLBACK DriveInvite(HWND, UINT, UINT_PTR, DWORD);

// Opening the user's own new conference runs the dialog from inside the window's start, so the
// whole modal run can take place within Open. The wait afterwards covers the case where it does
// not.
TEST_F(ConferenceWindowTest, InviteDialogSendsTheChosenAndListsThemInvited) {
    s_fixture = this;
    m_services.runInvite = [this](CConferenceDlg* window) {
        CConfInviteDlg dialog(m_services, window);
        s_invite = &dialog;
        s_stage = 0;
        // A thread timer without a window: the dialog's own modal loop dispatches it. It must be
        // set before DoModal, which does not return until the dialog is closed.
        UINT_PTR timer = ::SetTimer(NULL, 0, 30, &DriveInvite);
        INT_PTR result = dialog.DoModal();
        ::KillTimer(NULL, timer);
        // Cleared before the dialog goes out of scope, so a late tick finds NULL and does nothing.
        s_invite = NULL;
        ++m_invites;
        m_inviteResult = result;
        return result;
    };
    SConference* c = Conference(kUid, 0);
    c->m_Members.AddTail(Item(kPeer, "peer", SConferenceItem::STATE_JOINED));
    CConferenceDlg* w = Open(c, FALSE);
    ASSERT_NE(nullptr, w);
    ASSERT_TRUE(PumpUntil([&] { return m_invites == 1; }, 10000)) << "stage " << s_stage;
    // The dialog ends with IDOK only after the invite has been answered with TX_OK, so this also
    // shows that the completion reached it.
    EXPECT_EQ(IDOK, m_inviteResult);
    ASSERT_EQ(1, Count(conference::CONF_INVITE));
    const int row = w->m_members.FindRow(kOther);
    ASSERT_GE(row, 0) << "the invited contact is listed";
    EXPECT_EQ(SConferenceItem::STATE_INVITED, c->FindMember(kOther)->m_bState);
    EXPECT_EQ("other", std::string((LPCSTR)c->FindMember(kOther)->m_strNick));
}

void CALLBACK DriveInvite(HWND, UINT, UINT_PTR, DWORD) {
    CConfInviteDlg* d = s_invite;
    // Early ticks can come before the dialog has its window or is visible. They are skipped and
    // the next one tries again.
    if (d == NULL || d->m_hWnd == NULL || !::IsWindowVisible(d->m_hWnd)) return;
    if (s_stage == 0) {
        // He who is in already is no choice; the other one is.
        HTREEITEM in = d->FindContactItem(kPeer);
        // Whether the member is missing from the tree or is there and cannot be added, both are
        // accepted. What counts is that he has no row afterwards.
        if (in != NULL) {
            TreeView_SelectItem(d->m_tree.m_hWnd, in);
            d->AddSelected();
        }
        HTREEITEM item = d->FindContactItem(kOther);
        if (item == NULL) return;
        TreeView_SelectItem(d->m_tree.m_hWnd, item);
        d->AddSelected();
        // The stage stays 0 until the rows are right, so a wrong choice is tried again at the next
        // tick and ends in the test's timeout.
        if (d->FindRow(kPeer) >= 0 || d->FindRow(kOther) < 0) return;
        // Moved on before the click, so that a tick arriving while the click is being handled does
        // not press the button a second time.
        s_stage = 1;
        d->SendMessage(WM_COMMAND, IDOK, (LPARAM)d->GetDlgItem(IDOK)->m_hWnd);
        return;
    }
    if (s_stage == 1) {
        SConferenceRequest* invite = s_fixture->LastInvite();
        // No invite yet: the stage is left at 1 and the next tick looks again.
        if (invite == NULL) return;
        s_stage = 2;
        invite->SetStatus(TX_OK);
        // No Drain here, unlike in Complete: the dialog's modal loop is running and delivers the
        // completion itself.
        invite->Notify();
    }
}

TEST_F(ConferenceWindowTest, LeaveAskedOnlineAndRejoinStoredOffline) {
    CConferenceDlg* w = Joined();
    ASSERT_NE(nullptr, w);
    m_answer = IDNO;
    // Online and joined with no request running, Close first asks whether to leave. No must change
    // nothing, and Yes closes the window and starts one leave.
    w->SendMessage(WM_COMMAND, IDCANCEL, (LPARAM)w->GetDlgItem(IDCANCEL)->m_hWnd);
    Drain();
    EXPECT_EQ(1, Boxes(IDS_CONF_LEAVE_QUESTION));
    EXPECT_TRUE(IsOpen(w)) << "No keeps it";
    m_answer = IDYES;
    w->SendMessage(WM_COMMAND, IDCANCEL, (LPARAM)w->GetDlgItem(IDCANCEL)->m_hWnd);
    Drain();
    EXPECT_FALSE(IsOpen(w));
    EXPECT_EQ(1, Count(conference::CONF_LEAVE));

    // Offline: the rejoin question, and Yes keeps it in conf.sdb.
    SConference* c = Conference(kPeer, 0);
    // The same id can be used again because the first window is gone. The extra member is there to
    // show later that members are stored along with the conference.
    c->m_Members.AddTail(Item(kOther, "other", SConferenceItem::STATE_JOINED));
    w = Open(c, TRUE);
    Complete(Last(conference::CONF_JOIN), TX_OK);
    // Being offline changes the question: a leave could not be sent, so the user is asked whether
    // to rejoin later.
    w->SendMessage(WM_SERVER_CONNECTION, 2, 0);
    w->SendMessage(WM_COMMAND, IDCANCEL, (LPARAM)w->GetDlgItem(IDCANCEL)->m_hWnd);
    Drain();
    EXPECT_EQ(1, Boxes(IDS_CONF_REJOIN_QUESTION));
    EXPECT_FALSE(IsOpen(w));
    SConferenceIdList ids(10);
    ListStoredConferences(ids);
    ASSERT_EQ(1, (int)ids.GetCount());
    EXPECT_TRUE(ids.GetHead() == CONF_ID(0x1234, 2, 3, 4));
    // At the next connection it comes back as a window that joins.
    const int joins = Count(conference::CONF_JOIN);
    // Returns the number of windows opened. The join counted before shows that the restored window
    // starts one of its own.
    EXPECT_EQ(1, RestoreConferenceWindows(m_services));
    Drain();
    CConferenceDlg* back = CConferenceDlg::FindDialogOf(CONF_ID(0x1234, 2, 3, 4));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(joins + 1, Count(conference::CONF_JOIN));
    EXPECT_EQ(std::string("topic"), std::string((LPCSTR)back->Conference()->m_strDescription));
    EXPECT_GE(back->m_members.FindRow(kOther), 0);
    // Emptied first, so that the count below is that of the new listing alone.
    ids.RemoveAll();
    ListStoredConferences(ids);
    EXPECT_EQ(0, (int)ids.GetCount()) << "the store is emptied once the windows are open";
}

TEST_F(ConferenceWindowTest, DamagedStoreRestoresTheSoundRecordsAndSaysSo) {
    SConference a(Item(kPeer, "peer", 1), 0, 1, "one", CONF_ID(1, 1, 1, 1));
    ASSERT_TRUE(a.SaveToStore());
    SConference b(Item(kPeer, "peer", 1), 0, 1, "two", CONF_ID(2, 2, 2, 2));
    ASSERT_TRUE(b.SaveToStore());
    CString path;
    ASSERT_TRUE(GetConferenceStorePath(path));
    // The second record cut short, as a crash while writing it leaves it.
    CFile f;
    ASSERT_TRUE(f.Open(path, CFile::modeReadWrite));
    const ULONGLONG length = f.GetLength();
    // Two bytes less leave the first record whole and the second incomplete. The first must still
    // come back, and the second must not open a window.
    f.SetLength(length - 2);
    f.Close();
    EXPECT_EQ(1, RestoreConferenceWindows(m_services));
    Drain();
    EXPECT_NE(nullptr, CConferenceDlg::FindDialogOf(CONF_ID(1, 1, 1, 1)));
    EXPECT_EQ(nullptr, CConferenceDlg::FindDialogOf(CONF_ID(2, 2, 2, 2)));
    // One box for the whole store, although one window was opened from it as well.
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_NE(std::string::npos, m_boxes[0].find("\xEF\xEE\xE2\xF0\xE5\xE6\xE4\xE5\xED\xE0")) << "says it was damaged";
    // A sound store says nothing.
    m_boxes.clear();
    SConference c(Item(kPeer, "peer", 1), 0, 1, "three", CONF_ID(3, 3, 3, 3));
    ASSERT_TRUE(c.SaveToStore());
    // One window, for the record just saved: neither the restored nor the damaged record is left
    // in the store from the first run.
    EXPECT_EQ(1, RestoreConferenceWindows(m_services));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ConferenceWindowTest, CreationPageCreatesAndOpensTheWindow) {
    CDialog* host = ShowNewConference(m_services, NULL);
    Drain();
    CConfCreateWnd* wnd = dynamic_cast<CConfCreateWnd*>(host);
    ASSERT_NE(nullptr, wnd);
    CConfCreatePage* page = dynamic_cast<CConfCreatePage*>(wnd->m_pBody);
    ASSERT_NE(nullptr, page);
    EXPECT_EQ("Create", Text(wnd->GetDlgItem(IDOK)));
    EXPECT_EQ(BST_CHECKED, page->IsDlgButtonChecked(IDC_CONF_ALLOW_INVITE));
    // Offline: nothing is sent.
    m_ownStatus = STATUS_OFFLINE;
    // The own status is checked before a request is built, so the page shows the offline text and
    // nothing is recorded.
    wnd->SendMessage(WM_COMMAND, IDOK, (LPARAM)wnd->GetDlgItem(IDOK)->m_hWnd);
    Drain();
    EXPECT_EQ(0, Count(conference::CONF_CREATE));
    EXPECT_EQ(Str(IDS_CONF_OFFLINE), std::string((LPCSTR)wnd->GetStatusText()));
    m_ownStatus = STATUS_ONLINE;
    // Not allowing others to invite is what makes the conference private. It is checked further
    // down through FLAG_PRIVATE.
    page->CheckDlgButton(IDC_CONF_ALLOW_INVITE, BST_UNCHECKED);
    page->m_pane.SetWindowText("our topic");
    wnd->SendMessage(WM_COMMAND, IDOK, (LPARAM)wnd->GetDlgItem(IDOK)->m_hWnd);
    Drain();
    SConferenceRequest* create = Last(conference::CONF_CREATE);
    ASSERT_NE(nullptr, create);
    // Refused: the page stays for a retry.
    Complete(create, TX_ERROR);
    EXPECT_EQ(Str(IDS_CONF_NO_CONNECTION), std::string((LPCSTR)wnd->GetStatusText()));
    ASSERT_TRUE(m_windows.IsRegistered(wnd));
    // The second try uses what is already on the page, so topic and check box must have survived
    // the refusal.
    wnd->SendMessage(WM_COMMAND, IDOK, (LPARAM)wnd->GetDlgItem(IDOK)->m_hWnd);
    Drain();
    create = Last(conference::CONF_CREATE);
    ASSERT_EQ(2, Count(conference::CONF_CREATE));
    // Stands for the id in the server's answer. It has to be set before the completion, because
    // the conference window is opened under it while that is handled.
    create->m_Id = CONF_ID(5, 6, 7, 8);
    Complete(create, TX_OK);
    EXPECT_FALSE(m_windows.IsRegistered(wnd));
    CConferenceDlg* conf = CConferenceDlg::FindDialogOf(CONF_ID(5, 6, 7, 8));
    ASSERT_NE(nullptr, conf);
    EXPECT_EQ((DWORD)SConference::FLAG_PRIVATE, conf->Conference()->m_Flags);
    EXPECT_EQ(kUid, conf->Conference()->m_Creator.m_dwUID);
    EXPECT_EQ(1, m_invites) << "the creator's invite dialog opens at once";
    // The creator is a member, joined: the members' pushes update him like the others.
    ASSERT_NE(nullptr, conf->Conference()->FindMember(kUid));
    EXPECT_EQ(SConferenceItem::STATE_JOINED, conf->Conference()->FindMember(kUid)->m_bState);
    EXPECT_EQ(0, conf->m_members.FindRow(kUid));
    // The creator is in from the start, so his window opens without a join.
    EXPECT_EQ(0, Count(conference::CONF_JOIN));
}

TEST_F(ConferenceWindowTest, InvitationPageJoinsIntoAWindowOrTellsItWasClosed) {
    CConversationWindows conversations(m_services);
    // Round 0 lets the join succeed, round 1 answers it with 58. Both go the same way up to that
    // answer.
    for (int round = 0; round < 2; ++round) {
        SConferenceRequest* push = Push(conference::CONF_PUSH_INVITATION, kPeer, "come in");
        push->m_Item = Item(kPeer, "peer", 1);
        // The round is part of the id, so the window left open by round 0 cannot be found by
        // mistake in round 1.
        push->m_Id = CONF_ID(0x77, round, 0, 0);
        CMessageWnd* wnd = conversations.OpenIncoming(push, NULL);
        Drain();
        ASSERT_NE(nullptr, wnd);
        CConfInvitationPage* page = dynamic_cast<CConfInvitationPage*>(wnd->m_pBody);
        ASSERT_NE(nullptr, page);
        EXPECT_EQ(Str(IDS_CONF_JOIN), Text(wnd->GetDlgItem(IDOK)));
        std::string title = Str(IDS_MSG_TITLE_CONFERENCE_FROM);
        // The resource has a %s for the name, filled here the way the window fills it.
        title.replace(title.find("%s"), 2, "peer");
        EXPECT_EQ(title, Text(wnd)) << "not titled as an invitation";
        {
            // Its word is longer than the other pages' ones: the button fits it, left of Close.
            CWnd* join = wnd->GetDlgItem(IDOK);
            CClientDC dc(join);
            // A fresh device context measures with the system font. The button's own font gives
            // the width it really draws, and the old one goes back before the context is released.
            CFont* old = dc.SelectObject(join->GetFont());
            const int textWidth = dc.GetTextExtent(Str(IDS_CONF_JOIN).c_str()).cx;
            dc.SelectObject(old);
            CRect r, close;
            join->GetWindowRect(&r);
            wnd->GetDlgItem(IDCANCEL)->GetWindowRect(&close);
            // Four pixels more than the text leave room for the button's edges.
            EXPECT_GT(r.Width(), textWidth + 4) << "Join is cut";
            EXPECT_LE(r.right, close.left) << "Join lies over Close";
        }
        EXPECT_NE(std::string::npos, Text(&page->m_pane).find("come in"));
        EXPECT_FALSE(page->GetDlgItem(IDC_CONF_ALLOW_INVITE)->IsWindowVisible());
        wnd->SendMessage(WM_COMMAND, IDOK, (LPARAM)wnd->GetDlgItem(IDOK)->m_hWnd);
        Drain();
        SConferenceRequest* join = Last(conference::CONF_JOIN);
        ASSERT_NE(nullptr, join);
        // Disabled while the join runs, so a second click cannot send another one.
        EXPECT_FALSE(wnd->GetDlgItem(IDOK)->IsWindowEnabled());
        // The server's members push for a joining member comes before the
        // join's answer: the manager finds the page for it, as it would a
        // window, but passes it on only after the answer is posted.
        HWND joining = FindConferenceWindow(CONF_ID(0x77, round, 0, 0));
        // The page answers for the conference until a window takes over. FindConferenceWindow
        // knows both, while FindDialogOf gives conference windows only.
        ASSERT_EQ(page->m_hWnd, joining);
        EXPECT_EQ(nullptr, CConferenceDlg::FindDialogOf(CONF_ID(0x77, round, 0, 0)));
        SConferenceRequest* members = Push(conference::CONF_PUSH_MEMBERS, 0, "");
        members->m_Id = CONF_ID(0x77, round, 0, 0);
        members->m_Items.AddTail(Item(kPeer, "peer", SConferenceItem::STATE_JOINED));
        members->m_Items.AddTail(Item(kOther, "other", SConferenceItem::STATE_JOINED));
        members->m_Items.AddTail(Item(kUid, "me", SConferenceItem::STATE_JOINED));
        join->SetStatus(round == 0 ? TX_OK : 58);
        // Posted before the members push, and messages posted to one thread keep their order. The
        // page therefore handles its answer first, with the push still on its way to the page's
        // handle, and the members must nevertheless end up in the new window.
        join->Notify();
        // A conference closed before the join: nothing but the answer.
        if (round == 0) ::PostMessageA(joining, WM_TRANSACTION_DONE(REQ_CONFERENCE), 0, (LPARAM)members);
        else delete members;
        Drain();
        EXPECT_FALSE(m_windows.IsRegistered(wnd));
        CConferenceDlg* conf = CConferenceDlg::FindDialogOf(CONF_ID(0x77, round, 0, 0));
        if (round == 0) {
            ASSERT_NE(nullptr, conf);
            // Joined by the page: the server refuses a second join, none goes.
            EXPECT_FALSE(conf->IsPending()) << "the window joins again";
            // One join in total: the page's. A second one from the window would make it 2.
            EXPECT_EQ(1, Count(conference::CONF_JOIN));
            EXPECT_EQ(conf->m_hWnd, FindConferenceWindow(CONF_ID(0x77, round, 0, 0)));
            // Every member the push listed, and Send once there is a line.
            EXPECT_EQ(3, conf->m_members.GetItemCount());
            // These two come from the push alone. The invitation named just its creator, so
            // finding them proves that the push was passed on.
            EXPECT_GE(conf->m_members.FindRow(kOther), 0);
            EXPECT_GE(conf->m_members.FindRow(kUid), 0);
            conf->m_input.SetWindowText("hello");
            Drain();
            EXPECT_TRUE(conf->GetDlgItem(IDOK)->IsWindowEnabled()) << "Send stays disabled";
        } else {
            EXPECT_EQ(nullptr, conf);
            // A box of its own tells that the conference was closed before the join, and no window
            // is opened for it.
            EXPECT_EQ(1, Boxes(IDS_CONF_JOIN_CLOSED));
        }
    }
    // Neither a join that succeeded nor one refused as closed is followed by a leave.
    EXPECT_EQ(0, Count(conference::CONF_LEAVE));
    // Declined: a leave nobody waits for, and the window closes.
    SConferenceRequest* push = Push(conference::CONF_PUSH_INVITATION, kPeer, "no");
    push->m_Item = Item(kPeer, "peer", 1);
    CMessageWnd* wnd = conversations.OpenIncoming(push, NULL);
    Drain();
    ASSERT_NE(nullptr, wnd);
    // No join is running here, so Close declines at once: the leave goes out and the window does
    // not wait for its answer.
    wnd->SendMessage(WM_COMMAND, IDCANCEL, (LPARAM)wnd->GetDlgItem(IDCANCEL)->m_hWnd);
    Drain();
    EXPECT_FALSE(m_windows.IsRegistered(wnd));
    EXPECT_EQ(1, Count(conference::CONF_LEAVE));
    // Closed while joining: the join is cancelled, and at its end declined.
    push = Push(conference::CONF_PUSH_INVITATION, kPeer, "later");
    push->m_Item = Item(kPeer, "peer", 1);
    // An id not used before in this test, so the last check cannot meet a window from an earlier
    // step.
    push->m_Id = CONF_ID(0x99, 0, 0, 0);
    wnd = conversations.OpenIncoming(push, NULL);
    Drain();
    ASSERT_NE(nullptr, wnd);
    wnd->SendMessage(WM_COMMAND, IDOK, (LPARAM)wnd->GetDlgItem(IDOK)->m_hWnd);
    Drain();
    SConferenceRequest* join = Last(conference::CONF_JOIN);
    ASSERT_NE(nullptr, join);
    wnd->SendMessage(WM_COMMAND, IDCANCEL, (LPARAM)wnd->GetDlgItem(IDCANCEL)->m_hWnd);
    Drain();
    // The window cannot close yet, because the completion of the join is posted to its page. It
    // marks the join as cancelled and waits.
    EXPECT_TRUE(join->IsCancelled());
    EXPECT_TRUE(m_windows.IsRegistered(wnd)) << "it waits for the join's end";
    Complete(join, TX_CANCELLED);
    EXPECT_FALSE(m_windows.IsRegistered(wnd));
    // One leave from the invitation declined before and one from this one. The second goes out
    // after the join has ended, so the user does not stay in as an invited or joined member.
    EXPECT_EQ(2, Count(conference::CONF_LEAVE));
    EXPECT_EQ(nullptr, CConferenceDlg::FindDialogOf(CONF_ID(0x99, 0, 0, 0)));
}

// The creation page follows the same rule as the invitation page: closing cancels the request, and
// the window goes when the request's completion has come back.
TEST_F(ConferenceWindowTest, CreationWindowClosedWhileCreatingGoesAtTheEnd) {
    CConfCreateWnd* wnd = dynamic_cast<CConfCreateWnd*>(ShowNewConference(m_services, NULL));
    Drain();
    ASSERT_NE(nullptr, wnd);
    wnd->SendMessage(WM_COMMAND, IDOK, (LPARAM)wnd->GetDlgItem(IDOK)->m_hWnd);
    Drain();
    SConferenceRequest* create = Last(conference::CONF_CREATE);
    ASSERT_NE(nullptr, create);
    wnd->SendMessage(WM_COMMAND, IDCANCEL, (LPARAM)wnd->GetDlgItem(IDCANCEL)->m_hWnd);
    Drain();
    EXPECT_TRUE(create->IsCancelled());
    // Still registered, since the held request has yet to report to it. Going now would leave the
    // completion without a receiver.
    ASSERT_TRUE(m_windows.IsRegistered(wnd));
    Complete(create, TX_CANCELLED);
    EXPECT_FALSE(m_windows.IsRegistered(wnd));
    EXPECT_EQ(0, CConferenceDlg::CollectIds(NULL, 0));
}

}  // namespace
