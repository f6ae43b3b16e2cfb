// The program's own start-up wiring, run through InitInstance with the
// program's kind of objects registered beside the application object: a
// stored contact loads with its public key, the manager, the session, the
// requests and the transactions are joined to the application's objects,
// the session reloads the application's settings when its reload flag is
// set, and the transactions get copies of the settings. The exit takes it
// all back.
#include <gtest/gtest.h>

#include <quarry_sdb.h>
#include <sigilon.h>

#include <shlwapi.h>
#include <tessel.h>

#include <functional>
#include <string>

#include "account_fixture.h"
#include "app/program_objects.h"
#include "app/vantry_app.h"
#include "conference/conference.h"
#include "events/event_wnd.h"
#include "mail/mail_accounts.h"
#include "messages/window_messages.h"
#include "manager/transaction_manager.h"
#include "contacts/null_contact_view.h"
#include "session/server_session.h"
#include "transaction/server_request.h"
#include "transaction/transaction_env.h"

namespace {

const DWORD kPeer = 40077;

// The program's start-up; what the main window would do runs as the test says.
class WiredApp : public CVantryClientApp {
public:
    // Runs from RunMainDialog, that is, in the middle of InitInstance, when the wiring stands and
    // before the exit takes it down. A failed ASSERT in it leaves only the callback, and the test
    // goes on after InitInstance.
    std::function<void(WiredApp&)> whileRunning;
    // The tests expect 1 here. Without that check, a start-up that stopped before the main dialog
    // would skip the callback with its expectations and still pass.
    int mainRuns = 0;
    // The texts of both kinds of box, joined; the tests print them when the main dialog was not
    // reached, to show where the start-up stopped.
    std::string messages;

    int ShowStartupMessage(LPCSTR text, LPCSTR, UINT) override {
        messages += text;
        return IDOK;
    }
    int ShowMessageBox(LPCSTR text, LPCSTR, UINT, HWND) override {
        messages += text;
        return IDOK;
    }
    // Cancels at once, so a start-up that asks for registration opens no dialog and the test does
    // not hang.
    INT_PTR RunRegistration() override { return IDCANCEL; }
    INT_PTR RunMainDialog() override {
        ++mainRuns;
        if (whileRunning) whileRunning(*this);
        return IDOK;
    }
};

// The public blob of a fresh key, stored for kPeer in the account's list.
std::string StorePeerWithKey() {
    // This runs before there is an application object, so it opens the crypto and the store itself
    // and closes the store at the end, leaving the start-up under test to open it.
    EXPECT_TRUE(SCrypto::InitSCrypto(NULL));
    CryptoKey key;
    EXPECT_TRUE(SCrypto::GenXKey(key));
    BYTE* blob = key.GetPBlob();
    // The bytes are copied into the string before free releases the blob; the length comes from
    // the key, since a blob may hold zero bytes.
    std::string out(reinterpret_cast<char*>(blob), key.GetPLength());
    free(blob);
    WORD rc = SDB::Init(NULL);
    // Both 0 and 5 count as an opened store, here and in TearDown; another code fails the test and
    // is printed.
    EXPECT_TRUE(rc == 0 || rc == 5) << rc;
    {
        // The inner block ends the list and its view before SDB::Down closes the store beneath
        // them.
        SNullContactListView view;
        SContactList list;
        EXPECT_EQ(0, list.Load(&view));
        UserInfo info(kPeer);
        info.m_strNick = "peer";
        EXPECT_EQ(0, list.AddToContactList(&info, reinterpret_cast<const BYTE*>(out.data()), DWORD(out.size()),
                                           "Friends"));
        list.Clear();
    }
    SDB::Down();
    return out;
}

// Member order matters. m_Objects takes the addresses of the manager and the session, so it is
// declared after them and is destroyed before them. Each test's application is a local of the test
// body, so it is gone before TearDown runs and before these members go.
class Wiring : public ::testing::Test {
protected:
    void SetUp() override { m_Blob = StorePeerWithKey(); }
    void TearDown() override {
        // The contact goes again, whatever the test did.
        SCrypto::InitSCrypto(NULL);
        WORD rc = SDB::Init(NULL);
        // Deletes only when the store opened; the store is closed in either case.
        if (rc == 0 || rc == 5) SDBContactList().DeleteFromContactList(kPeer);
        SDB::Down();
    }

    PreparedAccount m_Account;
    std::string m_Blob;
    // As the program's static objects: built before the application object.
    CTransactionManager m_Manager;
    SServerSession m_Session;
    SProgramObjects m_Objects{&m_Manager, &m_Session};
};

TEST_F(Wiring, StoredContactsLoadWithTheirPublicKeys) {
    WiredApp app;
    DWORD peerKey = 0;
    std::unique_ptr<CryptoKey> peerKeyObject;
    DWORD serverKey = 0, ownKey = 0;
    // The list is cleared before the callback ends, so the handles and a key object of the test's
    // own are carried out in locals and compared after InitInstance returns.
    app.whileRunning = [&](WiredApp& a) {
        SNullContactListView view;
        ASSERT_EQ(0, a.ContactList().Load(&view));
        ASSERT_TRUE(a.ContactList().IsInContactList(kPeer));
        peerKey = a.ContactList().GetPublicKey(kPeer);
        peerKeyObject = a.ContactList().NewPeerKey(kPeer);
        // The server is looked up under user id 1 and must give the application's own server key;
        // the account's own id must give its personal key.
        serverKey = a.ContactList().GetPublicKey(1);
        ownKey = a.ContactList().GetPublicKey(PreparedAccount::kUid);
        a.ContactList().Clear();
    };
    // FALSE is expected of a good run too: the main dialog has already come and gone inside
    // InitInstance. The count of main runs, not this result, shows that the start-up got through.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(1, app.mainRuns) << app.messages;
    EXPECT_NE(0u, peerKey) << "a contact without its key would be refused on every connection";
    ASSERT_NE(nullptr, peerKeyObject);
    // The loaded key is the stored one.
    BYTE* blob = peerKeyObject->GetPBlob();
    ASSERT_NE(nullptr, blob);
    EXPECT_EQ(m_Blob, std::string(reinterpret_cast<char*>(blob), peerKeyObject->GetPLength()));
    free(blob);
    // Compared before ExitInstance, while the application still has its keys.
    EXPECT_EQ(app.m_hServerKey, serverKey);
    EXPECT_EQ(app.PersonalKey(), ownKey);
    EXPECT_NE(0u, serverKey);
    app.ExitInstance();
    EXPECT_EQ(nullptr, SDB::GetKeyFactory()) << "the exit takes the hooks back";
}

TEST_F(Wiring, TheNetworkObjectsAreJoinedToTheApplicationsAndReleasedAtExit) {
    WiredApp app;
    app.whileRunning = [&](WiredApp& a) {
        EXPECT_EQ(&m_Session, SServerRequest::s_pSession);
        ASSERT_NE(nullptr, m_Manager.m_hWnd) << "the manager's hidden window";
        EXPECT_FALSE(::IsWindowEnabled(m_Manager.m_hWnd));
        // The filter is cast to the interface so that both sides are compared as the same pointer
        // type; a base's address can differ from that of the whole object.
        EXPECT_EQ(static_cast<ISenderFilter*>(&a.SenderFilter()), m_Manager.Factory().GetFilter());
        EXPECT_TRUE(bool(m_Manager.m_AcceptHook)) << "accepted connections get the peer worker";

        STransactionEnv env = GetTransactionEnv();
        EXPECT_EQ(static_cast<IPeerDirectory*>(&a.ContactList()), env.contacts);
        EXPECT_EQ(&m_Session, env.session);
        EXPECT_EQ(a.m_hServerKey, env.hServerKey);
        EXPECT_EQ(a.PersonalKey(), env.hPersonalKey);
        EXPECT_EQ(DWORD(PreparedAccount::kUid), env.ownUid);
        EXPECT_STREQ("127.0.0.1", env.serverAddress);
        EXPECT_EQ(7001, env.serverPort);
        // Changed after env was taken. Only the second GetTransactionEnv call can show 4, which
        // proves that the environment is put together at each call and not once at start-up.
        a.m_PeerMethods = 4;
        EXPECT_EQ(4u, GetTransactionEnv().peerMethods) << "read when the work starts";
    };
    app.InitInstance();
    EXPECT_EQ(1, app.mainRuns) << app.messages;
    app.ExitInstance();
    // The manager and the session belong to the fixture and still live here, but they go with it.
    // A pointer left in this static would dangle into the next test.
    EXPECT_EQ(nullptr, SServerRequest::s_pSession);
    EXPECT_EQ(nullptr, m_Manager.m_hWnd);
    EXPECT_FALSE(bool(m_Manager.m_AcceptHook));
    EXPECT_EQ(nullptr, GetTransactionEnv().contacts) << "no environment outlives the exit";
}

TEST_F(Wiring, TheEventWindowIsMadeAndGivenToTheContactList) {
    WiredApp app;
    HWND eventWnd = NULL;
    int notices = 0;
    app.whileRunning = [&](WiredApp& a) {
        CEventWnd* wnd = a.Wiring().EventWnd();
        ASSERT_NE(nullptr, wnd);
        // The handle is kept in a local because EventWnd() gives null after the exit, and the test
        // must still ask whether the window itself was destroyed.
        eventWnd = wnd->m_hWnd;
        ASSERT_TRUE(::IsWindow(eventWnd));
        EXPECT_FALSE(::IsWindowVisible(eventWnd));
        EXPECT_FALSE(::IsWindowEnabled(eventWnd));
        // A contact coming online is announced to it.
        SNullContactListView view;
        // The list has to hold kPeer before the status list is applied, or there would be no
        // contact to announce.
        ASSERT_EQ(0, a.ContactList().Load(&view));
        DynamicUserInfo r;
        r.m_dwUID = kPeer;
        r.m_bStatus = 1;
        CStatusList list;
        list.AddTail(r);
        a.ContactList().ApplyStatusList(list);
        // The filter takes only this window's WM_CONTACT_STATUS messages and removes each one it
        // counts, so the expected 1 also rules out a second notice for the same change.
        MSG msg;
        while (::PeekMessageA(&msg, eventWnd, WM_CONTACT_STATUS, WM_CONTACT_STATUS, PM_REMOVE)) ++notices;
        a.ContactList().Clear();
    };
    app.InitInstance();
    EXPECT_EQ(1, app.mainRuns) << app.messages;
    EXPECT_EQ(1, notices);
    app.ExitInstance();
    EXPECT_FALSE(::IsWindow(eventWnd));
    EXPECT_EQ(nullptr, app.Wiring().EventWnd());
}

TEST_F(Wiring, TransactionsDialWithACopyOfTheSettings) {
    WiredApp app;
    app.whileRunning = [&](WiredApp& a) {
        STransactionEnv before = GetTransactionEnv();
        // A snapshot is a copy: the edits below reach nobody until Assign puts them in place as a
        // whole. Taking one environment before that and one after shows both sides of the change.
        SConnectionSettings edited = a.SharedSettings().Snapshot();
        edited.m_ServerAddress = "127.0.0.9";
        edited.m_bUseProxy = TRUE;
        edited.m_ProxyType = PROXY_HTTP;
        a.SharedSettings().Assign(edited);
        EXPECT_STREQ("127.0.0.1", before.settings.m_ServerAddress) << "work under way keeps its copy";
        EXPECT_FALSE(before.settings.m_bUseProxy);
        STransactionEnv after = GetTransactionEnv();
        EXPECT_STREQ("127.0.0.9", after.settings.m_ServerAddress);
        EXPECT_TRUE(after.settings.m_bUseProxy);
        // A worker's copy is its own: what it does to it reaches no one else.
        after.settings.m_ServerAddress = "changed by a worker";
        // Shows two things: Assign reached the application's own settings, and the worker's edit
        // of its copy did not.
        EXPECT_STREQ("127.0.0.9", a.m_ConnSettings.m_ServerAddress);
    };
    app.InitInstance();
    EXPECT_EQ(1, app.mainRuns) << app.messages;
    app.ExitInstance();
}

TEST_F(Wiring, TheSessionReloadsTheSettingsOnlyWhenTheApplicationAsks) {
    WiredApp app;
    app.whileRunning = [&](WiredApp& a) {
        // The first case expects the port to stay at 7001, which would prove nothing if the
        // start-up had loaded another value.
        ASSERT_EQ(7001u, a.m_ConnSettings.GetPort());
        // The account page saved other settings; nobody listens on 127.0.0.1:1.
        WriteKey(NULL, "ServerPort", 1, REGROOT_PRODUCT_CU);
        // The order counts, as both cases share one application and one registry value of 1. A
        // reload replaces 7001 for good, so the case without a reload must come first.
        struct {
            const char* what;
            BOOL flag;
            DWORD port;
        } cases[] = {{"no reload asked for", FALSE, 7001}, {"the application's flag set", TRUE, 1}};
        for (auto& c : cases) {
            SCOPED_TRACE(c.what);
            // Set before the status changes, because going online makes the session connect, and
            // the connect reads the flag and clears it.
            a.m_bReloadSettings = c.flag;
            m_Session.SetStatus(STATUS_ONLINE);
            // Going offline and disconnecting ends the attempt, so the next case starts a connect
            // of its own.
            m_Session.SetStatus(STATUS_OFFLINE);
            m_Session.Disconnect();
            EXPECT_EQ(c.port, a.m_ConnSettings.GetPort());
            EXPECT_FALSE(a.m_bReloadSettings) << "the connect takes the flag";
        }
    };
    app.InitInstance();
    EXPECT_EQ(1, app.mainRuns) << app.messages;
    app.ExitInstance();
}

TEST_F(Wiring, TheStartUpLetsTheManagerBuildTheArchiveNotice) {
    WiredApp app;
    app.whileRunning = [&](WiredApp&) {
        // The text fills 36 bytes, 0 to 35; the initializer zeroes the rest, and the next line
        // sets the last byte, 41. Create gets all 42 bytes, not just the text.
        BYTE notice[42] = "5C1D7E2A-93B4-4F0E-A8D6-2B71C90E4F35";
        notice[41] = 1;
        STransaction* t = NULL;
        EXPECT_TRUE(m_Manager.Factory().Create(&t, REQ_ARCHIVE_NOTIFY, NULL, NULL, NULL, 1, notice, sizeof notice));
        ASSERT_NE(nullptr, t) << "push 65 has its builder";
        EXPECT_EQ(REQ_ARCHIVE_NOTIFY, t->GetCode());
        // The code alone could be carried by another class, so the type is checked as well.
        EXPECT_NE(nullptr, dynamic_cast<IArchiveNotice*>(t));
        delete t;
    };
    app.InitInstance();
    EXPECT_EQ(1, app.mainRuns) << app.messages;
    app.ExitInstance();
}

}  // namespace

TEST_F(Wiring, ConferencePushesAndStoredConferencesGoThroughTheProgramsManager) {
    WiredApp app;
    // Taken from the list in the callback, checked after the exit and deleted by the test, which
    // owns it from then on.
    STransaction* pending = NULL;
    std::vector<CONF_ID> opened;
    app.whileRunning = [&](WiredApp& a) {
        SNullContactListView view;
        ASSERT_EQ(0, a.ContactList().Load(&view));
        // An invitation of a contact becomes his pending item.
        conference::Push p;
        p.kind = conference::CONF_PUSH_INVITATION;
        p.id[0] = 9;
        p.creator.uid = kPeer;
        p.creator.nick = "peer";
        p.text = "topic";
        std::vector<uint8_t> body;
        conference::EncodePush(p, body);
        m_Manager.OnPush(REQ_CONFERENCE, body.data(), (DWORD)body.size());
        MSG msg;
        // The push is finished through window messages, so the test must dispatch them until the
        // manager has no entries, for at most 5 seconds. The unsigned subtraction stays right when
        // the tick count wraps.
        for (DWORD start = GetTickCount(); m_Manager.GetEntryCount() > 0 && GetTickCount() - start < 5000;) {
            while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            Sleep(10);
        }
        pending = a.ContactList().TakeNextPendingItem(kPeer);
        // A conference stored while offline reaches the window hook when the session comes online.
        SConference stored(1, 2, 3, 4);
        ASSERT_TRUE(stored.SaveToStore());
        // The hook owns the conference it is given, so it keeps the id and deletes the object. It
        // must be set before the state message below.
        a.Wiring().m_OpenConferenceWindow = [&](SConference* c) {
            opened.push_back(c->m_Id);
            delete c;
        };
        // Stands in for the session coming online. SendMessage returns only after the manager has
        // handled it, so the list is not cleared too early.
        m_Manager.SendMessage(WM_SESSION_STATE, 0, 0);
        a.ContactList().Clear();
    };
    app.InitInstance();
    EXPECT_EQ(1, app.mainRuns) << app.messages;
    app.ExitInstance();
    ASSERT_NE(nullptr, pending) << "the program's factory builds conference pushes";
    EXPECT_EQ(REQ_CONFERENCE, pending->GetCode());
    EXPECT_EQ(kPeer, pending->m_Uid);
    delete pending;
    // Comparing the whole vector also fails when the conference is opened twice.
    EXPECT_EQ((std::vector<CONF_ID>{CONF_ID(1, 2, 3, 4)}), opened);
}

TEST_F(Wiring, AutomaticMailCheckingStartsTheTimerAndAFirstCheckAtStartUp) {
    struct Case {
        BYTE on;
        bool timer;
    } cases[] = {{1, true}, {0, false}};
    for (const Case& c : cases) {
        // Removes the mail settings so that nothing from earlier runs, accounts included, reaches
        // this case.
        SHDeleteKeyA(HKEY_CURRENT_USER, (LPCSTR)(GetRegFullPath(1) + "\\Prefs\\Mail"));
        WriteMailCheckSettings(c.on, 120000);
        // The flags are global to the process; without the reset, the automatic flag of the first
        // case would show up in the second.
        g_MailCheckFlags = 0;
        WiredApp app;
        bool tick = false, ended = false;
        BYTE flags = 0;
        app.whileRunning = [&](WiredApp& a) {
            // Copied before messages are dispatched, since the check changes the flags as it runs.
            flags = g_MailCheckFlags;
            HWND manager = a.Wiring().Manager()->m_hWnd;
            MSG msg;
            // PM_NOREMOVE leaves the timer message in the queue, so the loop below still
            // dispatches it and the check really runs. The id in msg is read only if a message was
            // found.
            tick = ::PeekMessageA(&msg, manager, WM_TIMER, WM_TIMER, PM_NOREMOVE) && msg.wParam == 5;
            // The first check runs (no accounts: it ends at once) and leaves the manager.
            DWORD t0 = ::GetTickCount();
            while (::GetTickCount() - t0 < 10000) {
                while (::PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
                // Both must hold: no entry in the manager and no running flag. With checking off
                // they hold on the first pass, so ended is expected in both cases.
                if (a.Wiring().Manager()->GetEntryCount() == 0 && !(g_MailCheckFlags & MAILFLAG_RUNNING)) {
                    ended = true;
                    break;
                }
                ::Sleep(10);
            }
        };
        app.InitInstance();
        EXPECT_EQ(1, app.mainRuns) << app.messages;
        EXPECT_EQ(tick, c.timer) << (int)c.on;
        EXPECT_EQ((flags & MAILFLAG_AUTO) != 0, c.timer) << (int)c.on;
        EXPECT_TRUE(ended);
        app.ExitInstance();
    }
    SHDeleteKeyA(HKEY_CURRENT_USER, (LPCSTR)(GetRegFullPath(1) + "\\Prefs\\Mail"));
    g_MailCheckFlags = 0;
}
