// Status lists, the view's online state, and what the connection race reads and writes.
#include "contacts_fixture.h"

#include <process.h>

#include <atomic>

#include "app/vantry_app.h"
#include "sigilon.h"

class PresenceTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        LoadQuietly();
        AddContact(kPeer, "Peer", "G");
    }
    void Apply(DynamicUserInfo record) {
        CStatusList list;
        list.AddTail(record);
        m_list.ApplyStatusList(list);
    }
    static constexpr DWORD kPeer = 30500;
};

TEST_F(PresenceTest, StatusChangesReachTheView) {
    struct Case {
        int mode;
        BYTE from, to;
        std::string call;  // empty: no call
    } const cases[] = {
        {VIEW_ONLINE_ONLY, STATUS_OFFLINE, STATUS_ONLINE, "AddContact|Peer|G|1|30500"},
        {VIEW_ONLINE_ONLY, STATUS_OFFLINE, STATUS_BUSY, "AddContact|Peer|G|3|30500"},
        {VIEW_ONLINE_ONLY, STATUS_OFFLINE, STATUS_AWAY, "AddContact|Peer|G|4|30500"},
        {VIEW_ONLINE_ONLY, STATUS_ONLINE, STATUS_OFFLINE, "RemoveContact|30500|G|0"},
        {VIEW_ONLINE_ONLY, STATUS_ONLINE, STATUS_AWAY, "UpdateStatus|30500|3|G"},
        {VIEW_ONLINE_ONLY, STATUS_BUSY, STATUS_BUSY, ""},
        {VIEW_ALL_USERS, STATUS_OFFLINE, STATUS_ONLINE, "UpdateStatus|30500|1|G"},
        {VIEW_ALL_USERS, STATUS_AWAY, STATUS_OFFLINE, "UpdateStatus|30500|2|G"},
        {VIEW_ALL_USERS, STATUS_OFFLINE, STATUS_OFFLINE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        m_view.mode = VIEW_ALL_USERS;
        Apply(OnlineRecord(kPeer, c.from));
        m_view.mode = c.mode;
        m_view.Take();
        Apply(OnlineRecord(kPeer, c.to));
        EXPECT_EQ(c.call.empty() ? Calls() : Calls({c.call}), m_view.Take());
        EXPECT_EQ(c.to, m_list.GetUserStatus(kPeer));
    }
}

TEST_F(PresenceTest, FirstOnlineRecordSetsTheNetworkDataAndConnectState) {
    struct Case {
        DWORD second;
        DWORD state;
    } const cases[] = {{0, CONNECT_NOT_DIRECT}, {0x0900000A, CONNECT_UNTRIED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        Apply(OnlineRecord(kPeer, STATUS_OFFLINE));
        m_list.SetDirectConnectResult(kPeer, FALSE);
        Apply(OnlineRecord(kPeer, STATUS_ONLINE, c.second));
        DynamicUserInfo net;
        m_list.GetUserNetInfo(kPeer, &net);
        EXPECT_EQ(c.state, net.m_dwConnectState);
        EXPECT_EQ("192.168.1.4", std::string(net.m_strAddress));
        EXPECT_EQ(7100, net.m_wPort);
        EXPECT_EQ(0x00050103u, net.m_dwLinkFlags);
        EXPECT_EQ(c.second, net.m_dwSecondAddress);
        EXPECT_EQ(3, net.m_bProtocol);
        EXPECT_EQ(3, m_list.GetProtocol(kPeer));
        EXPECT_TRUE(m_list.IsListedByPeer(kPeer));
        EXPECT_TRUE(m_list.CanConnectDirect(kPeer));  // cleared by the new online record
    }
    // A later record of an online contact keeps the state the race recorded.
    m_list.SetConnectState(CONNECT_NOT_DIRECT, kPeer);
    Apply(OnlineRecord(kPeer, STATUS_AWAY, 0x0900000A));
    DynamicUserInfo net;
    m_list.GetUserNetInfo(kPeer, &net);
    EXPECT_EQ(DWORD(CONNECT_NOT_DIRECT), net.m_dwConnectState);
    // Going offline keeps the rest.
    DynamicUserInfo off = OnlineRecord(kPeer, STATUS_OFFLINE);
    off.m_dwAddress = 0;
    off.m_wPort = 1;
    Apply(off);
    m_list.GetUserNetInfo(kPeer, &net);
    EXPECT_EQ(STATUS_OFFLINE, net.m_bStatus);
    EXPECT_EQ(7100, net.m_wPort);
}

TEST_F(PresenceTest, NotListedByPeerMeansNoDirectConnection) {
    DynamicUserInfo r = OnlineRecord(kPeer, STATUS_ONLINE);
    r.m_dwLinkFlags &= ~0x100u;
    Apply(r);
    EXPECT_FALSE(m_list.IsListedByPeer(kPeer));
    EXPECT_FALSE(m_list.CanConnectDirect(kPeer));
}

TEST_F(PresenceTest, StatusListsIgnoreUsersOutsideTheList) {
    int deleted = 0;
    m_list.QueueIncomingItem(new FakeItem(30600, 12, &deleted), 30600, "out", TRUE);
    m_view.Take();
    CStatusList list;
    list.AddTail(OnlineRecord(30600, STATUS_ONLINE));
    list.AddTail(OnlineRecord(40404, STATUS_ONLINE));
    list.AddTail(OnlineRecord(kPeer, STATUS_BUSY));
    m_list.ApplyStatusList(list);
    EXPECT_EQ(Calls({"UpdateStatus|30500|4|G"}), m_view.Take());
    EXPECT_EQ(STATUS_OFFLINE, m_list.GetUserStatus(30600));
    EXPECT_EQ(STATUS_OFFLINE, m_list.GetUserStatus(40404));
    EXPECT_EQ(STATUS_BUSY, m_list.GetUserStatus(kPeer));
}

TEST_F(PresenceTest, ConnectStateTransitions) {
    Apply(OnlineRecord(kPeer, STATUS_ONLINE, 0x0A0B0C0D));
    m_list.SetConnectState(CONNECT_DIRECT, kPeer);
    DynamicUserInfo net;
    m_list.GetUserNetInfo(kPeer, &net);
    EXPECT_EQ(DWORD(CONNECT_DIRECT), net.m_dwConnectState);
    EXPECT_EQ("13.12.11.10", std::string(net.m_strAddress));  // the second address, network order
    EXPECT_EQ(0x00050100u, net.m_dwLinkFlags);                // proxy byte cleared, the rest kept

    m_list.SetConnectState(CONNECT_NOT_DIRECT, kPeer);
    m_list.GetUserNetInfo(kPeer, &net);
    EXPECT_EQ(DWORD(CONNECT_NOT_DIRECT), net.m_dwConnectState);
    EXPECT_EQ("13.12.11.10", std::string(net.m_strAddress));

    m_list.SetConnectState(7, kPeer);  // no such state
    m_list.GetUserNetInfo(kPeer, &net);
    EXPECT_EQ(DWORD(CONNECT_NOT_DIRECT), net.m_dwConnectState);

    m_list.SetDirectConnectResult(kPeer, FALSE);
    EXPECT_FALSE(m_list.CanConnectDirect(kPeer));
    m_list.SetDirectConnectResult(kPeer, TRUE);
    EXPECT_TRUE(m_list.CanConnectDirect(kPeer));
}

TEST_F(PresenceTest, UnknownUsersGetNeutralAnswersAndChangeNothing) {
    const DWORD uids[] = {0, 5000, 9999, 77777};
    for (DWORD uid : uids) {
        SCOPED_TRACE(uid);
        m_list.SetConnectState(CONNECT_DIRECT, uid);
        m_list.SetDirectConnectResult(uid, TRUE);
        DynamicUserInfo net;
        net.m_wPort = 5;
        m_list.GetUserNetInfo(uid, &net);
        EXPECT_EQ(STATUS_OFFLINE, net.m_bStatus);
        EXPECT_EQ("0.0.0.0", std::string(net.m_strAddress));
        EXPECT_EQ(0, net.m_wPort);
        EXPECT_EQ(0u, net.m_dwLinkFlags);
        EXPECT_EQ(DWORD(CONNECT_NOT_DIRECT), net.m_dwConnectState);
        EXPECT_EQ(STATUS_OFFLINE, m_list.GetUserStatus(uid));
        EXPECT_EQ(0, m_list.GetProtocol(uid));
        EXPECT_FALSE(m_list.CanConnectDirect(uid));
        EXPECT_EQ(0u, m_list.GetPublicKey(uid));
        EXPECT_EQ("", std::string(m_list.GetNick(uid)));
        EXPECT_EQ(std::string(SContactList::NotInListGroup()), std::string(m_list.GetGroupName(uid)));
        EXPECT_FALSE(m_list.IsInContactList(uid));
        EXPECT_EQ(nullptr, m_list.FindUser(uid));
    }
    EXPECT_TRUE(m_view.Take().empty());
}

TEST_F(PresenceTest, ServerAndOwnKeysComeFromTheApplication) {
    CVantryClientApp app;
    m_list.SetAccount(&app);
    CryptoKey server, own;
    ASSERT_TRUE(SCrypto::GenXKey(server));
    ASSERT_TRUE(SCrypto::GenXKey(own));
    app.m_hServerKey = server.GetHandle();
    app.SetPersonalKey(own.GetHandle());
    app.m_ConnSettings.m_ServerAddress = "10.1.2.3";
    app.m_ConnSettings.m_PortIndex = 0;
    app.m_ConnSettings.m_ServerPort = 7443;
    EXPECT_EQ(server.GetHandle(), m_list.GetPublicKey(kServerUid));
    EXPECT_EQ(own.GetHandle(), m_list.GetPublicKey(kUid));
    EXPECT_NE(0u, m_list.GetPublicKey(kPeer));
    EXPECT_NE(server.GetHandle(), m_list.GetPublicKey(kPeer));
    DynamicUserInfo net;
    m_list.GetUserNetInfo(kServerUid, &net);
    EXPECT_EQ("10.1.2.3", std::string(net.m_strAddress));
    EXPECT_EQ(7443, net.m_wPort);
    EXPECT_EQ(0u, net.m_dwSecondAddress);
    EXPECT_EQ(DWORD(CONNECT_NOT_DIRECT), net.m_dwConnectState);
}

TEST_F(PresenceTest, ComingOnlineIsAnnouncedToTheEventWindow) {
    HWND wnd = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    ASSERT_NE(nullptr, wnd);
    m_list.SetWindows(NULL, wnd, NULL);
    MSG msg;
    while (PeekMessageA(&msg, wnd, 0, 0, PM_REMOVE)) {}
    Apply(OnlineRecord(kPeer, STATUS_ONLINE));
    Apply(OnlineRecord(kPeer, STATUS_AWAY));  // not a new arrival
    int notices = 0;
    while (PeekMessageA(&msg, wnd, WM_CONTACT_STATUS, WM_CONTACT_STATUS, PM_REMOVE)) {
        ++notices;
        EXPECT_EQ(1u, msg.wParam);
        EXPECT_EQ(LPARAM(kPeer), msg.lParam);
    }
    EXPECT_EQ(1, notices);
    m_list.SetWindows(NULL, NULL, NULL);
    DestroyWindow(wnd);
}

namespace {

struct Hammer {
    SContactList* list;
    std::atomic<bool>* stop;
    std::atomic<long>* rounds;
};

unsigned __stdcall WorkerReads(void* arg) {
    Hammer* h = static_cast<Hammer*>(arg);
    while (!h->stop->load()) {
        for (DWORD uid = 31000; uid < 31020; ++uid) {
            DynamicUserInfo net;
            h->list->GetUserNetInfo(uid, &net);
            h->list->SetConnectState(CONNECT_DIRECT, uid);
            h->list->SetDirectConnectResult(uid, FALSE);
            h->list->CanConnectDirect(uid);
            h->list->NewPeerKey(uid);
        }
        ++*h->rounds;
    }
    return 0;
}

}  // namespace

// Workers keep reading and recording while the user-interface thread adds,
// updates and removes the same contacts.
TEST_F(PresenceTest, WorkersSurviveContactsComingAndGoing) {
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    Hammer h{&m_list, &stop, &rounds};
    HANDLE threads[3];
    for (HANDLE& t : threads) t = (HANDLE)_beginthreadex(NULL, 0, WorkerReads, &h, 0, NULL);
    std::string key = NewPublicBlob();
    for (int pass = 0; pass < 6; ++pass) {
        for (DWORD uid = 31000; uid < 31020; ++uid) {
            UserInfo info(uid);
            info.m_strNick = "w";
            ASSERT_EQ(0, m_list.AddToContactList(&info, reinterpret_cast<const BYTE*>(key.data()), DWORD(key.size()), "G"));
            Apply(OnlineRecord(uid, STATUS_ONLINE, 0x01020304));
        }
        CDWordArray uids;
        for (DWORD uid = 31000; uid < 31020; ++uid) uids.Add(uid);
        ASSERT_EQ(0, m_list.RemoveContacts(uids));
    }
    stop = true;
    WaitForMultipleObjects(3, threads, TRUE, 60000);
    for (HANDLE t : threads) CloseHandle(t);
    EXPECT_GT(rounds.load(), 0);
    EXPECT_FALSE(m_list.IsInContactList(31000));
}
