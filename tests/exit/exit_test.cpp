// The program's exit while work is under way: a peer half-way through
// connecting to us, a race to a peer that does not answer, an offer waiting
// for the other user's decision, and the server session online. After
// ExitInstance no worker may be left, and no object may have been used
// after it was freed. Wine has no address sanitizer, so the test keeps its
// own books: the thread record counts live workers, transactions count
// themselves, and the test's own kinds keep their memory poisoned after
// delete and note every call that reaches them afterwards.
#include "peer_fixture.h"

#include <atomic>
#include <string.h>
#include <thread>

#include "app/program_objects.h"
#include "app/vantry_app.h"
#include "message_pump.h"
#include "peer/peer_acceptance.h"
#include "peer/peer_connector.h"
#include "session_fixture.h"
#include "thread/worker_threads.h"
#include "transaction/peer_request.h"

namespace {

std::atomic<int> g_TouchedAfterFree{0};
const DWORD kAlive = 0xA11CE5ED;

// An offer of the test: after delete its bytes stay, poisoned, with its
// own table of calls in front, so that a late call is counted here.
class CheckedOffer : public SPeerRequest {
public:
    CheckedOffer(DWORD uid, HWND owner) : SPeerRequest(uid, "exit while waiting", owner) {}
    ~CheckedOffer() override { s_Table = *reinterpret_cast<void**>(this); }

    WORD GetCode() const override {
        Touch();
        return REQ_CHAT;
    }
    void Cancel() override {
        Touch();
        if (m_Canary == kAlive) SPeerRequest::Cancel();
    }
    void Notify() override {
        Touch();
        if (m_Canary == kAlive) SPeerRequest::Notify();
    }

    static void* operator new(size_t n) { return ::operator new(n); }
    static void operator delete(void* p, size_t n) {
        // Kept for the rest of the run: a late touch reads poison, not someone else's data.
        memset(static_cast<BYTE*>(p) + sizeof(void*), 0xDD, n - sizeof(void*));
        *reinterpret_cast<void**>(p) = s_Table;
    }

private:
    void Touch() const {
        if (m_Canary != kAlive) ++g_TouchedAfterFree;
    }
    volatile DWORD m_Canary = kAlive;
    static void* s_Table;
};
void* CheckedOffer::s_Table = NULL;

// Bob at his listener: answers the exchange, reads the offer, and then
// keeps the user thinking until the test lets him go.
class ThinkingPeer {
public:
    ThinkingPeer(RemotePeer& bob, TestListener& at, DWORD callerUid, DWORD callerPub) {
        m_Thread = std::thread([this, &bob, &at, callerUid, callerPub] {
            std::unique_ptr<STcpChannel> ch = at.Accept(15000);
            if (!ch) return;
            peer::Hello hello;
            CryptoKey *s = NULL, *r = NULL;
            if (bob.Answer(ch.get(), callerUid, callerPub, &hello, &s, &r) == 0) {
                try {
                    RC4Stream io(ch.get(), s, r);
                    WORD code = 0;
                    CString text;
                    DWORD time = 0;
                    io >> code >> text >> time;
                    m_Offered = code == REQ_CHAT && text == "exit while waiting";
                } catch (NetException&) {
                }
            }
            m_Read = true;
            // No answer: the offer waits until the exit ends it.
            SeesClose(ch.get(), 60000);
            FreeKeys(s, r);
        });
    }
    ~ThinkingPeer() { m_Thread.join(); }
    std::atomic<bool> m_Read{false};
    std::atomic<bool> m_Offered{false};

private:
    std::thread m_Thread;
};

class ExitApp : public CVantryClientApp {};

class ProgramExit : public PeerTest {
protected:
    void SetUp() override {
        PeerTest::SetUp();
        ASSERT_TRUE(m_PeerListener.Ok());
        m_Manager = new CTransactionManager;
        STransactionManagerConfig config;
        config.filter = &m_Filter;
        config.ownUid = kOwn;
        m_Manager->Configure(config);
        ASSERT_TRUE(m_Manager->CreateManagerWindow());
        m_Manager->m_AcceptHook = MakePeerAcceptHook(m_Manager, NULL);
        AddPeer(kBob, m_Bob.keys);
        AddPeer(kCarol, m_Carol.keys);
        // Only the second address is tried (bit 0: the peer is behind a proxy).
        SetOnline(kBob, "127.0.0.1", m_BobListens.Port(), "127.0.0.1", 1);
        SetOnline(kCarol, "127.0.0.1", m_Silent.Port(), "127.0.0.1", 1);
    }
    void TearDown() override {
        delete m_Manager;   // its window went with the exit
        PeerTest::TearDown();
    }

    FilterForTests m_Filter;
    CTransactionManager* m_Manager = NULL;
    TestListener m_PeerListener;    // where peers reach us
    TestListener m_BobListens;      // Bob's second address
    TestListener m_Silent;          // Carol's: connections wait in its backlog, unanswered
    RemotePeer m_Bob{kBob};
    RemotePeer m_Carol{kCarol};
};

std::string LiveWorkers() {
    std::string names;
    for (const SThreadInfo& t : SWorkerThreads::Snapshot())
        if (t.kind == THREAD_WORKER) names += "\"" + t.name + "\" ";
    return names;
}

TEST_F(ProgramExit, NoWorkerOutlivesTheExitAndNothingIsUsedAfterItIsFreed) {
    const LONG transactionsBefore = STransaction::LiveCount();

    // The server session, online: its sender, reader and accept threads run.
    StandIn server;
    DWORD hServer = server.ServerKey();
    DWORD key = server.AddUser(kOwn);
    ASSERT_TRUE(key && hServer);
    ASSERT_TRUE(server.Start());
    Client client(server, kOwn, key, hServer);
    ASSERT_TRUE(client.Online());

    ExitApp* app = new ExitApp;
    SProgramObjects objects(m_Manager, &client.m_Session);
    MessageLog owner;   // a conversation window: owns the offers

    // An offer waiting for Bob's decision.
    ThinkingPeer bob(m_Bob, m_BobListens, kOwn, m_Own.pub);
    CheckedOffer* offer = new CheckedOffer(kBob, owner.Wnd());
    offer->Run();
    ASSERT_TRUE(PumpMessagesUntil([&] { return bob.m_Read.load(); }, 20000));
    ASSERT_TRUE(bob.m_Offered.load());

    // A race to Carol, whose address takes the connection and says nothing.
    CheckedOffer* race = new CheckedOffer(kCarol, owner.Wnd());
    race->Run();
    ASSERT_TRUE(PumpMessagesUntil([&] { return SPeerConnector::LiveCount() > 0; }, 10000));

    // A peer connecting to us: its hello is in, its first handshake message never comes.
    std::unique_ptr<STcpChannel> caller(new STcpChannel(NET_INFO{0, 1, 0, 0}));
    std::unique_ptr<STcpChannel> accepted;
    std::thread acceptor([&] { accepted = m_PeerListener.Accept(5000); });
    caller->Connect("127.0.0.1", m_PeerListener.Port(), 5000);
    acceptor.join();
    ASSERT_TRUE(accepted != nullptr);
    ASSERT_TRUE(m_Manager->OnAccepted(accepted.get()));
    accepted.release();
    BYTE hello[peer::kHelloSize];
    peer::EncodeHello(peer::MakeExchangeWord(3, 0, 0), kBob, hello);
    caller->Write(hello, sizeof hello, 5000);
    ASSERT_TRUE(PumpMessagesUntil([&] { return m_Manager->GetEntryCount() == 1; }, 10000));

    const int running = SWorkerThreads::Count();
    // The offer's worker, the race's, its connector, the accepting worker, the session's three.
    EXPECT_GE(running, 7) << LiveWorkers();

    DWORD t0 = GetTickCount();
    app->ExitInstance();
    EXPECT_LT(GetTickCount() - t0, 30000u) << "the exit waits with a bound";
    EXPECT_EQ(0, SWorkerThreads::Count()) << "still running after the exit: " << LiveWorkers();
    EXPECT_EQ(0, SPeerConnector::LiveCount());
    EXPECT_EQ(SESSION_IDLE, client.m_Session.GetState());

    // The owner hears of both offers (cancelled) and frees them; nothing
    // reaches them afterwards.
    int completions = 0;
    PostedMessage m;
    while (completions < 2 && owner.Wait(WM_TRANSACTION_DONE(REQ_CHAT), 10000, &m)) {
        ++completions;
        EXPECT_NE((DWORD)TX_OK, (DWORD)m.wp);
    }
    EXPECT_EQ(2, completions);
    delete offer;
    delete race;
    caller.reset();
    PumpMessagesUntil([] { return false; }, 300);
    EXPECT_EQ(0, g_TouchedAfterFree.load()) << "a freed transaction was used";
    EXPECT_EQ(0, SWorkerThreads::Count()) << LiveWorkers();
    // The manager's entry for the dropped connection holds only its channel, no work.
    EXPECT_EQ(transactionsBefore, STransaction::LiveCount());
    delete app;
}

}  // namespace
