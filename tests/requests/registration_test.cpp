// Registration (1) and the fetch of an existing account (3) against the
// stand-in: a new user is held with his record and key, a key cannot make
// a second account, the fetch needs the key held for the UID and brings the
// record, the contacts with keys and the ignore entries; closed
// registration, records outside the limits, a silent or closing server,
// cancelling, and a missing server key.
#include "requests_fixture.h"

#include <memory>
#include <mutex>
#include <thread>

#include <sigilon_blob.h>
#include <sqlite3.h>
#include <tessel.h>

#include "requests/registration_request.h"
#include "requests/user_details_request.h"
#include "session_fixture.h"
#include "thread/worker_threads.h"
#include "transaction/server_request.h"

namespace {

const DWORD kContact = 40001;

// The caller has to destroy the handle. A failed generation marks the test as failed but does not
// stop it.
DWORD NewKey() {
    DWORD h = 0;
    EXPECT_TRUE(SCrypto::GenXKey(&h));
    return h;
}

UserInfo Record(const char* nick) {
    UserInfo u;
    u.m_strNick = nick;
    u.m_strFirst = "Anna";
    u.m_strLast = "Petrova";
    u.m_strEMail = "anna@example.net";
    u.m_strPCity = "Tver";
    u.m_bGender = 2;
    return u;
}

// The port is read at the time of the call, so the server must be started first, unless the caller
// puts in another port afterwards, as the tests with a relay or their own listener do.
SConnectionSettings SettingsFor(const StandIn& s) {
    SConnectionSettings c;
    c.m_ServerAddress = "127.0.0.1";
    c.m_ServerPort = s.Port();
    c.m_PortIndex = 0;
    c.m_bUseProxy = FALSE;
    return c;
}

// One attempt and its completion.
struct Attempt {
    // Declare an Attempt before its request: locals are destroyed in reverse order, so the window
    // that receives the completion outlives the request that posts to it.
    MessageLog owner;
    PostedMessage done = {};
    bool completed = false;

    // Waits for the message that belongs to the request's own code, so one helper serves
    // registration and fetch. If nothing comes within ms, completed stays false and done stays
    // zeroed.
    template <class R>
    void Run(R& r, DWORD ms = 20000) {
        r.Start();
        completed = owner.Wait(WM_TRANSACTION_DONE(r.GetCode()), ms, &done);
    }
};

// The server is started by each test and not in SetUp, because the command line differs from test
// to test and some tests need no running server at all.
class RegistrationTest : public ::testing::Test {
protected:
    void Start(const std::vector<std::string>& args = {}) {
        StartLayers();
        // ServerKey() gives a key before the server runs; the closing-listener test relies on that
        // and never calls Start.
        hServer = server.ServerKey();
        ASSERT_NE(0u, hServer);
        ASSERT_TRUE(server.Start(args));
    }
    // Still 0 here when a test took no server key. Requests and clients are locals of the test
    // body, so they are gone before their keys are destroyed.
    void TearDown() override {
        if (hServer) SCrypto::DestroyKey(hServer);
        for (DWORD k : keys) SCrypto::DestroyKey(k);
    }
    // A reference of the test's server key for one request (it owns its own).
    DWORD ServerKeyRef() {
        // Without the extra reference, the first request to end would give up the handle that
        // later requests, Client and TearDown still use.
        sig::store_addref(hServer);
        return hServer;
    }
    // The fixture keeps the handle until TearDown, so a test can use one key for several requests.
    DWORD Key() {
        keys.push_back(NewKey());
        return keys.back();
    }
    // Runs one registration to its end. The new UID is written into info by the request and
    // returned from there; it stays 0 on a refusal. The data block, the text and the window are
    // declared before the request because it works on them through pointers.
    DWORD Register(DWORD key, UserInfo& info, DWORD* status, CString* text = NULL) {
        SRegisterData data;
        data.m_hKey = key;
        data.m_pInfo = &info;
        CString serverText;
        data.m_pServerText = &serverText;
        Attempt a;
        SRegisterRequest r(0, SettingsFor(server), a.owner.Wnd());
        r.m_pData = &data;
        r.m_hServerKey = ServerKeyRef();
        a.Run(r);
        // Without a completion, done.wp is 0 and would read as success in the caller, so this
        // check is what makes the test fail.
        EXPECT_TRUE(a.completed);
        EXPECT_EQ(LPARAM(&r), a.done.lp);
        *status = (DWORD)a.done.wp;
        if (text) *text = serverText;
        return info.m_dwUID;
    }

    // A fetch of uid's account with key into data (the record into got):
    // the completion's status, kNoCompletion when none came.
    static const DWORD kNoCompletion = 0xFFFFFFFF;
    // Like Register, but for an existing UID, and the record, contacts and ignore entries stay
    // with the caller in data and got, which must both outlive the call.
    DWORD Fetch(DWORD uid, DWORD key, SFetchAccountData& data, UserInfo& got) {
        data.m_hKey = key;
        data.m_pInfo = &got;
        Attempt a;
        SFetchAccountRequest r(uid, SettingsFor(server), a.owner.Wnd());
        r.m_pData = &data;
        r.m_hServerKey = ServerKeyRef();
        a.Run(r);
        // done is zeroed when nothing came, and 0 would pass for TX_OK, hence the separate value.
        if (!a.completed) return kNoCompletion;
        EXPECT_EQ(LPARAM(&r), a.done.lp);
        return (DWORD)a.done.wp;
    }

    StandIn server;
    DWORD hServer = 0;
    std::vector<DWORD> keys;
};

TEST_F(RegistrationTest, NewUserIsHeldWithHisKeyAndCanLogIn) {
    Start();
    UserInfo info = Record("newbie");
    DWORD status = 99;
    CString text;
    DWORD key = Key();
    EXPECT_EQ(50000u, Register(key, info, &status, &text));
    EXPECT_EQ(0u, status);
    // The greeting comes in the clients' code page, as the wizard shows it.
    wchar_t wide[64] = {0};
    // The limit of 63 leaves the last element of the zeroed array untouched, so the text is
    // terminated whatever arrives.
    MultiByteToWideChar(1251, 0, text, -1, wide, 63);
    EXPECT_STREQ(L"Добро пожаловать!", wide) << (LPCSTR)text;
    EXPECT_TRUE(server.WaitEvent("register 50000 nick newbie", 5000));
    // The stand-in holds that key for the new UID: a session logs in with it.
    Client c(server, 50000, key, hServer);
    EXPECT_TRUE(c.Online());
    // The next user gets the next UID.
    UserInfo second = Record("second");
    // Register overwrites status each time, so the value of the first registration cannot leak
    // into the next check.
    EXPECT_EQ(50001u, Register(Key(), second, &status));
    EXPECT_EQ(0u, status);
}

// A nick goes into the event log as one field with its blanks escaped, and
// the log's readers match whole fields: a nick that reads like a login line
// makes no login.
TEST_F(RegistrationTest, ANickThatReadsLikeALogLineForgesNoLogin) {
    Start();
    UserInfo info = Record("login 40001 status 1");
    DWORD status = 99;
    EXPECT_EQ(50000u, Register(Key(), info, &status));
    EXPECT_EQ(0u, status);
    // The doubled backslash puts the four characters \x20 into the expected text, once for each of
    // the three blanks in the nick. Waiting for this line first also gives the zero counts below
    // their meaning: the log already holds the nick by then.
    EXPECT_TRUE(server.WaitEvent("register 50000 nick login\\x2040001\\x20status\\x201", 5000)) << server.Events();
    EXPECT_EQ(0, server.Logins(40001)) << server.Events();
    EXPECT_EQ(0, server.CountEvents("login 40001 status 1"));
}

TEST_F(RegistrationTest, AKeyMakesOneAccountOnly) {
    // Another start than the default 50000, which also shows that the option reaches the UID
    // counter.
    Start({"--first-uid", "60000"});
    DWORD key = Key();
    UserInfo info = Record("once");
    DWORD status = 99;
    EXPECT_EQ(60000u, Register(key, info, &status));
    EXPECT_EQ(0u, status);
    // The same request again: refused, and no second account.
    UserInfo again = Record("once");
    // The return value is not needed, since the same UID is checked in the record below.
    Register(key, again, &status);
    EXPECT_EQ((DWORD)TX_KEY_REFUSED, status);
    EXPECT_EQ(0u, again.m_dwUID);
    EXPECT_TRUE(server.WaitEvent("register refused: the key is held already", 5000));
    // Success lines go on with the UID, refusals with a word. The digit 6 would find 60001 as well
    // as 60000, so one match means one account.
    EXPECT_EQ(1, server.CountEvents("register 6"));
}

// Passes one connection through to the stand-in and keeps what the client sent.
class RecordingRelay {
public:
    // Binds to port 0, so the system picks a free one, and getsockname tells which. The socket
    // listens before the constructor returns, so a client may connect as soon as it has Port().
    explicit RecordingRelay(WORD target) : m_Target(target) {
        m_Listen = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_Listen, (sockaddr*)&at, sizeof at);
        listen(m_Listen, 1);
        int len = sizeof at;
        getsockname(m_Listen, (sockaddr*)&at, &len);
        m_Port = ntohs(at.sin_port);
        // Started in the body and not in the initializer list: m_Lock and m_Sent are declared
        // after m_Thread and must exist before Run uses them.
        m_Thread = std::thread([this] { Run(); });
    }
    // Closing the listener first makes a waiting accept fail, so the join ends even if nobody
    // connected. With a connection open, the join lasts until one side closes or 20 seconds pass
    // without traffic.
    ~RecordingRelay() {
        closesocket(m_Listen);
        m_Thread.join();
    }
    WORD Port() const { return m_Port; }
    // Returns a copy under the lock, because the relay thread may still be adding bytes.
    std::vector<char> Sent() {
        std::lock_guard<std::mutex> g(m_Lock);
        return m_Sent;
    }

private:
    // Serves one connection, both directions in one thread, and ends both as soon as either side
    // closes, fails or stays silent too long.
    void Run() {
        SOCKET c = accept(m_Listen, NULL, NULL);
        if (c == INVALID_SOCKET) return;
        SOCKET s = Connect(m_Target);
        char buf[4096];
        for (;;) {
            // select leaves only the ready sockets in the set, so it is filled anew on every turn.
            fd_set r;
            FD_ZERO(&r);
            FD_SET(c, &r);
            FD_SET(s, &r);
            timeval tv = {20, 0};
            if (select(0, &r, NULL, NULL, &tv) <= 0) break;
            // If both sockets are ready the client is served first; the server's bytes stay in its
            // socket and the next select reports them.
            SOCKET from = FD_ISSET(c, &r) ? c : s, to = from == c ? s : c;
            int n = recv(from, buf, sizeof buf, 0);
            if (n <= 0) break;
            // Bytes are recorded before they are passed on. So once the client has its answer, the
            // request that led to it is already in m_Sent.
            if (from == c) {
                std::lock_guard<std::mutex> g(m_Lock);
                m_Sent.insert(m_Sent.end(), buf, buf + n);
            }
            send(to, buf, n, 0);
        }
        closesocket(c);
        closesocket(s);
    }

public:
    // Public and static so that the replay test can open its own direct connection to the server,
    // past the relay.
    static SOCKET Connect(WORD port) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        connect(s, (sockaddr*)&to, sizeof to);
        return s;
    }

private:
    WORD m_Target, m_Port = 0;
    SOCKET m_Listen;
    std::thread m_Thread;
    std::mutex m_Lock;
    std::vector<char> m_Sent;
};

TEST_F(RegistrationTest, ARecordedRequestSentAgainMakesNoSecondAccount) {
    Start();
    RecordingRelay relay(server.Port());
    UserInfo info = Record("recorded");
    SRegisterData data;
    data.m_hKey = Key();
    data.m_pInfo = &info;
    Attempt a;
    SConnectionSettings settings = SettingsFor(server);
    // Only the port differs from a normal attempt: the client talks to the relay, and the relay to
    // the real port.
    settings.m_ServerPort = relay.Port();
    SRegisterRequest r(0, settings, a.owner.Wnd());
    r.m_pData = &data;
    r.m_hServerKey = ServerKeyRef();
    a.Run(r);
    ASSERT_TRUE(a.completed);
    ASSERT_EQ((WPARAM)TX_OK, a.done.wp);
    EXPECT_EQ(50000u, info.m_dwUID);
    std::vector<char> sent = relay.Sent();
    ASSERT_GT(sent.size(), 46u);

    // The same bytes from someone else: the one-byte refusal, no account.
    SOCKET s = RecordingRelay::Connect(server.Port());
    ASSERT_EQ((int)sent.size(), send(s, sent.data(), (int)sent.size(), 0));
    DWORD ms = 10000;
    // Winsock takes this timeout as a DWORD in milliseconds, not as a timeval. It keeps the read
    // loop below from hanging if the server never closes.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&ms, sizeof ms);
    std::vector<char> got;
    char buf[256];
    int n;
    while ((n = recv(s, buf, sizeof buf, 0)) > 0) got.insert(got.end(), buf, buf + n);
    closesocket(s);
    // The loop read to the end of the answer, so this is its whole length, and index 46 is the
    // last byte.
    ASSERT_EQ(47u, got.size());
    EXPECT_EQ(1, got[14]);          // key-block length 1
    EXPECT_EQ(0, got[46]);          // the refusal
    EXPECT_TRUE(server.WaitEvent("register refused: the key is held already", 5000));
    EXPECT_EQ(1, server.CountEvents("register 5"));
}

TEST_F(RegistrationTest, ClosedRegistrationAnswers13) {
    Start({"--registration", "closed"});
    UserInfo info = Record("late");
    DWORD status = 99;
    Register(Key(), info, &status);
    EXPECT_EQ(13u, status);
    EXPECT_EQ(0u, info.m_dwUID);
}

TEST_F(RegistrationTest, RecordsOutsideTheFormLimitsAreRefused) {
    Start();
    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas in the rows capture nothing.
        void (*change)(UserInfo&);
    };
    const Row rows[] = {
        {"nick with a star", [](UserInfo& u) { u.m_strNick = "a*b"; }},
        {"nick of 21", [](UserInfo& u) { u.m_strNick = "abcdefghijklmnopqrstu"; }},
        {"empty nick", [](UserInfo& u) { u.m_strNick = ""; }},
        {"no e-mail", [](UserInfo& u) { u.m_strEMail = ""; }},
        {"zip of 7", [](UserInfo& u) { u.m_strPZip = "1234567"; }},
        {"gender 3", [](UserInfo& u) { u.m_bGender = 3; }},
    };
    // Each row spoils one field of an otherwise accepted record, so the refusal can only come from
    // that field.
    for (const Row& r : rows) {
        UserInfo info = Record("bounded");
        r.change(info);
        DWORD status = 99;
        Register(Key(), info, &status);
        EXPECT_EQ(11u, status) << r.name;
        EXPECT_EQ(0u, info.m_dwUID) << r.name;
    }
    // The letters a to t make 20, one less than the refused row that ends in u. Getting 50000 also
    // shows that the six refusals before it used up no UID.
    UserInfo ok = Record("abcdefghijklmnopqrst");
    DWORD status = 99;
    EXPECT_EQ(50000u, Register(Key(), ok, &status)) << "a nick of 20";
}

TEST_F(RegistrationTest, FetchWithTheHeldKeyBringsRecordContactsAndIgnores) {
    Start();
    DWORD contactKey = server.AddUser(kContact);
    ASSERT_NE(0u, contactKey);
    keys.push_back(contactKey);
    DWORD key = Key();
    UserInfo info = Record("owner");
    // This flag comes back from the fetch as an ignore entry with UID 0, not only as a field of
    // the record.
    info.m_bFilterNonContacts = 1;
    DWORD status = 99;
    ASSERT_EQ(50000u, Register(key, info, &status));
    // A contact that is a user, one that is none yet, and a blocked user.
    ASSERT_EQ(0, server.Command("contacts --data \"" + server.Data() + "\" --uid 50000 --contact 40001 --one-way 40009"));
    // Like the contacts command, this changes the data of the running server, and the fetch below
    // must already see it.
    ASSERT_EQ(0, server.Command("block --data \"" + server.Data() +
                                "\" --uid 50000 --blocked 40005 --nick pest --first Ivan --email pest@example.net"));

    UserInfo got;
    SFetchAccountData data;
    EXPECT_EQ((DWORD)TX_OK, Fetch(50000, key, data, got));
    EXPECT_EQ(50000u, got.m_dwUID);
    EXPECT_EQ(CString("owner"), got.m_strNick);
    EXPECT_EQ(CString("Tver"), got.m_strPCity);
    EXPECT_EQ(2, got.m_bGender);
    // 40009 is left out of the answer because no such user exists; only 40001 comes back.
    ASSERT_EQ(1, data.m_Contacts.GetCount());
    SFetchedContact* c = static_cast<SFetchedContact*>(data.m_Contacts.GetHead());
    EXPECT_EQ(kContact, c->m_Info.m_dwUID);
    CryptoKey held(kContact, contactKey);
    std::vector<BYTE> pub(held.GetPLength());
    held.GetPBlob(pub.data(), (DWORD)pub.size());
    // The lengths must match before memcmp runs, or it could read past the shorter key.
    ASSERT_EQ(pub.size(), c->m_KeyLength);
    EXPECT_EQ(0, memcmp(pub.data(), c->m_pKey, pub.size()));
    // The non-contacts filter (UID 0) and the blocked user, without a key.
    ASSERT_EQ(2, data.m_Ignores.GetCount());
    EXPECT_EQ(0u, data.m_Ignores.GetHead().m_dwUID);
    const SIgnoreListItem& blocked = data.m_Ignores.GetTail();
    EXPECT_EQ(40005u, blocked.m_dwUID);
    EXPECT_EQ(CString("pest"), blocked.m_strNick);
    EXPECT_EQ(CString("Ivan"), blocked.m_strFirst);
    EXPECT_EQ(CString("pest@example.net"), blocked.m_strEMail);
}

// More blocked users than one packet can carry: the answer holds what fits
// (the stand-in logs the rest) instead of failing whole.
TEST_F(RegistrationTest, AFetchTooLargeForOnePacketBringsWhatFits) {
    Start();
    DWORD key = Key();
    UserInfo info = Record("owner");
    DWORD status = 99;
    ASSERT_EQ(50000u, Register(key, info, &status));
    // 400 entries of some 370 bytes make about 148,000 bytes, far more than the answer takes. The
    // lower bound of 100 entries below stands for about 37,000.
    const int blocked = 400;   // of some 370 bytes each
    {
        sqlite3* db = NULL;
        ASSERT_EQ(SQLITE_OK, sqlite3_open_v2((server.Data() + "\\server.db").c_str(), &db, SQLITE_OPEN_READWRITE, NULL));
        // The server works on the same database, so a locked table is waited for up to five
        // seconds instead of failing the insert.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = NULL;
        ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db,
                                                "INSERT INTO ignores(owner, uid, nick, first, last, email)"
                                                " VALUES(50000, ?, ?, ?, ?, ?)", -1, &st, NULL));
        const std::string text(60, 'x');
        for (int i = 0; i < blocked; ++i) {
            sqlite3_bind_int64(st, 1, 60000 + i);
            // Parameters count from 1: the UID is the first, the four texts are 2 to 5.
            // SQLITE_TRANSIENT makes SQLite keep its own copy.
            for (int k = 2; k <= 5; ++k) sqlite3_bind_text(st, k, text.c_str(), -1, SQLITE_TRANSIENT);
            EXPECT_EQ(SQLITE_DONE, sqlite3_step(st));
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(st);
        }
        // Finalize comes before close, since sqlite3_close refuses to close a connection that
        // still has statements.
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    UserInfo got;
    SFetchAccountData data;
    EXPECT_EQ((DWORD)TX_OK, Fetch(50000, key, data, got)) << server.Events();
    EXPECT_EQ(CString("owner"), got.m_strNick);
    EXPECT_GT(data.m_Ignores.GetCount(), 100);
    EXPECT_LT(data.m_Ignores.GetCount(), blocked);
    EXPECT_TRUE(server.WaitEvent("ignored left out, no room in one packet", 5000)) << server.Events();
}

TEST_F(RegistrationTest, FetchOfAnAccountWithNobodyHoldsNoContacts) {
    Start();
    DWORD key = Key();
    UserInfo info = Record("alone");
    DWORD status = 99;
    ASSERT_EQ(50000u, Register(key, info, &status));
    UserInfo got;
    SFetchAccountData data;
    EXPECT_EQ((DWORD)TX_OK, Fetch(50000, key, data, got));
    EXPECT_EQ(0, data.m_Contacts.GetCount());
    // Record() does not switch the non-contacts filter on, so not even the entry with UID 0 comes.
    EXPECT_EQ(0, data.m_Ignores.GetCount());
}

TEST_F(RegistrationTest, FetchWithAnotherKeyGetsTheOneByteRefusal) {
    Start();
    DWORD key = Key();
    UserInfo info = Record("victim");
    DWORD status = 99;
    ASSERT_EQ(50000u, Register(key, info, &status));
    struct Row {
        const char* name;
        DWORD uid;
        bool ownKey;
    };
    // The first row has the right UID with a fresh key, the other two the right key with a UID it
    // is not held for. The status is the same for all three, so it does not tell which part was
    // wrong.
    const Row rows[] = {{"another key", 50000, false}, {"unknown UID", 50007, true}, {"UID below 10000", 9999, true}};
    for (const Row& row : rows) {
        UserInfo got;
        SFetchAccountData data;
        EXPECT_EQ((DWORD)TX_KEY_REFUSED, Fetch(row.uid, row.ownKey ? key : Key(), data, got)) << row.name;
        EXPECT_EQ(0u, got.m_dwUID) << row.name;
        EXPECT_TRUE(got.m_strNick.IsEmpty()) << row.name;
    }
}

TEST_F(RegistrationTest, SilentServerEndsWithTheLimitOrTheCancel) {
    Start({"--fault", "no-reply"});
    {
        UserInfo info = Record("waiting");
        SRegisterData data;
        data.m_hKey = Key();
        data.m_pInfo = &info;
        Attempt a;
        SRegisterRequest r(0, SettingsFor(server), a.owner.Wnd());
        r.m_pData = &data;
        r.m_hServerKey = ServerKeyRef();
        // Well below the 30 seconds the test waits, so it is the request's own limit that ends it.
        r.m_ReplyTimeout = 3000;
        a.Run(r, 30000);
        ASSERT_TRUE(a.completed);
        EXPECT_EQ((WPARAM)TX_TIMEOUT, a.done.wp);
    }
    {
        UserInfo info = Record("cancelled");
        SRegisterData data;
        data.m_hKey = Key();
        data.m_pInfo = &info;
        Attempt a;
        SRegisterRequest r(0, SettingsFor(server), a.owner.Wnd());
        r.m_pData = &data;
        r.m_hServerKey = ServerKeyRef();
        // Started by hand, because Attempt::Run would wait for the completion and leave no moment
        // for the Cancel.
        r.Start();
        // The first block has already caused this line once, so the second occurrence is awaited.
        // By then the request has reached the server and its worker is waiting for the reply.
        ASSERT_TRUE(server.WaitEvent("no reply (fault)", 10000, 2));
        r.Cancel();
        ASSERT_TRUE(a.owner.Wait(WM_TRANSACTION_DONE(REQ_REGISTER), 10000, &a.done));
        EXPECT_EQ((WPARAM)TX_CANCELLED, a.done.wp);
        EXPECT_EQ(0u, info.m_dwUID);
        // A Cancel after the channel went is harmless.
        r.Cancel();
    }
}

// A request deleted while its worker still waits for the reply, with the
// owner's bound lowered to nothing so that the wait fails: the worker keeps
// its state (channel, server key), reports to nobody and ends cleanly.
TEST_F(RegistrationTest, AWorkerPastItsOwnersWaitKeepsItsStateAndEndsCleanly) {
    Start({"--fault", "no-reply"});
    UserInfo info = Record("orphan");
    SRegisterData data;
    data.m_hKey = Key();
    data.m_pInfo = &info;
    MessageLog owner;
    SRegisterRequest* r = new SRegisterRequest(0, SettingsFor(server), owner.Wnd());
    r->m_pData = &data;
    r->m_hServerKey = ServerKeyRef();
    // A weak reference watches the worker's state without keeping it alive, so it expires when the
    // last real owner lets go.
    std::weak_ptr<const void> state = r->WorkerState();
    // Kept only as a name for the worker: the address is still looked up after the object is
    // deleted, but never followed.
    const void* id = r;
    r->Start();
    ASSERT_TRUE(server.WaitEvent("no reply (fault)", 10000, 1));
    // The bound is shared by all requests, so it is lowered just for the delete and put back right
    // after it.
    SWorkerThreads::SetOwnerWait(0);
    delete r;
    SWorkerThreads::SetOwnerWait(SWorkerThreads::kOwnerWait);
    // The wait has to come before the two checks below, which hold only once the worker has ended.
    EXPECT_TRUE(SWorkerThreads::Wait(id, 10000)) << "the cancelled worker ended";
    EXPECT_TRUE(state.expired()) << "its state went with it";
    EXPECT_EQ(0, owner.Drain(WM_TRANSACTION_DONE(REQ_REGISTER), 0)) << "nothing posted for a request that is gone";
    EXPECT_EQ(0u, info.m_dwUID);
}

TEST_F(RegistrationTest, ServerThatClosesOrIsNotThereGivesANetworkStatus) {
    StartLayers();
    // A listener that takes the request and closes without a word.
    SOCKET ls = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(ls, (sockaddr*)&at, sizeof at));
    ASSERT_EQ(0, listen(ls, 1));
    int len = sizeof at;
    getsockname(ls, (sockaddr*)&at, &len);
    hServer = server.ServerKey();
    std::thread closer([ls] {
        SOCKET s = accept(ls, NULL, NULL);
        char buf[512];
        // Waits for the first bytes of the request, so the connection is certainly in use when it
        // closes. That gives TX_BROKEN, where a failed connect gives TX_UNREACHABLE.
        recv(s, buf, sizeof buf, 0);
        closesocket(s);
    });
    SConnectionSettings settings = SettingsFor(server);
    settings.m_ServerPort = ntohs(at.sin_port);
    UserInfo info = Record("nobody");
    SRegisterData data;
    data.m_hKey = Key();
    data.m_pInfo = &info;
    {
        Attempt a;
        SRegisterRequest r(0, settings, a.owner.Wnd());
        r.m_pData = &data;
        r.m_hServerKey = ServerKeyRef();
        a.Run(r);
        ASSERT_TRUE(a.completed);
        EXPECT_EQ((WPARAM)TX_BROKEN, a.done.wp);
    }
    // The thread uses the listening socket, so it is joined before the socket is closed. The close
    // then frees the port for the second attempt to fail on.
    closer.join();
    closesocket(ls);
    {
        // Nothing listens there any more.
        Attempt a;
        SRegisterRequest r(0, settings, a.owner.Wnd());
        r.m_pData = &data;
        r.m_hServerKey = ServerKeyRef();
        a.Run(r, 40000);
        ASSERT_TRUE(a.completed);
        EXPECT_EQ((WPARAM)TX_UNREACHABLE, a.done.wp);
    }
    EXPECT_EQ(0u, info.m_dwUID);
}

TEST_F(RegistrationTest, WithoutAServerKeyTheRequestEndsAtOnce) {
    StartLayers();
    // A path where no key is stored; the request below gets no key handle of its own and has to
    // look there.
    SRegistrationRequest::s_ServerKeyPath = "Software\\VantryTests\\NoServerKeyHere";
    UserInfo info = Record("keyless");
    SRegisterData data;
    data.m_hKey = Key();
    data.m_pInfo = &info;
    Attempt a;
    SConnectionSettings settings;
    settings.m_ServerAddress = "127.0.0.1";
    SRegisterRequest r(0, settings, a.owner.Wnd());
    r.m_pData = &data;
    a.Run(r, 5000);
    // Put back before the ASSERT, which leaves the test on failure and would carry the path over
    // into later tests.
    SRegistrationRequest::s_ServerKeyPath = NULL;
    ASSERT_TRUE(a.completed);
    EXPECT_EQ((WPARAM)TX_ERROR, a.done.wp);
}

TEST_F(RegistrationTest, DetailsOfARegisteredUserAreHisWholeRecord) {
    Start();
    DWORD asker = server.AddUser(kContact);
    ASSERT_NE(0u, asker);
    keys.push_back(asker);
    UserInfo info = Record("detailed");
    info.m_strCompany = "Vantry";
    DWORD status = 99;
    ASSERT_EQ(50000u, Register(Key(), info, &status));
    Client a(server, kContact, asker, hServer);
    ASSERT_TRUE(a.Online());
    // Server requests send over this shared session pointer, so it must be set before Start.
    SServerRequest::s_pSession = &a.m_Session;
    MessageLog owner;
    SUserDetailsRequest r(1, owner.Wnd(), 50000);
    r.Start();
    PostedMessage m;
    bool done = owner.Wait(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 15000, &m);
    // Cleared before the ASSERT, which may leave the test at once: the session dies with the local
    // client and the pointer would outlive it. The result of the wait is kept in done for this
    // reason.
    SServerRequest::s_pSession = NULL;
    ASSERT_TRUE(done);
    EXPECT_EQ((WPARAM)TX_OK, m.wp);
    EXPECT_EQ(50000u, r.m_Info.m_dwUID);
    EXPECT_EQ(CString("detailed"), r.m_Info.m_strNick);
    EXPECT_EQ(CString("Petrova"), r.m_Info.m_strLast);
    EXPECT_EQ(CString("Tver"), r.m_Info.m_strPCity);
    EXPECT_EQ(CString("Vantry"), r.m_Info.m_strCompany);
}

TEST_F(RegistrationTest, MachineCommandWritesTheServerList) {
    Start();
    // The entry goes into the machine-wide registry, so the process ID keeps test runs at the same
    // time apart.
    std::string name = "test-" + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(0, server.Command("machine --data \"" + server.Data() + "\" --name " + name +
                                " --address 127.0.0.1 --port " + std::to_string(server.Port())));
    CString sub = GetRegFullPath(1) + "\\Servers\\" + name.c_str();
    HKEY k = NULL;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub, 0, KEY_READ, &k));
    char ip[64] = {0};
    // Each size goes in as the room available and comes back as the bytes read. The zeroed ip
    // buffer ends the string even if the stored value has no terminator.
    DWORD n = sizeof ip, port = 0, pn = sizeof port;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "ServerIP", NULL, NULL, (BYTE*)ip, &n));
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "ServerPort", NULL, NULL, (BYTE*)&port, &pn));
    RegCloseKey(k);
    EXPECT_STREQ("127.0.0.1", ip);
    EXPECT_EQ((DWORD)server.Port(), port);
    CryptoKey stored;
    EXPECT_TRUE(SCrypto(sub, HKEY_LOCAL_MACHINE).LoadKey("ServerKey", stored));
    CryptoKey held(0, hServer);
    // Only the public parts are compared; the vectors' own comparison covers the lengths too.
    std::vector<BYTE> a(held.GetPLength()), b(stored.GetPLength());
    held.GetPBlob(a.data(), (DWORD)a.size());
    stored.GetPBlob(b.data(), (DWORD)b.size());
    EXPECT_EQ(a, b);
    // The registry outlives the test, so the entry the command made is removed here.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, sub);
    // A name that would leave its key is refused.
    EXPECT_NE(0, server.Command("machine --data \"" + server.Data() + "\" --name ..\\x --address 127.0.0.1"));
}

}  // namespace
