// The race to a peer over loopback: which way wins and what the contact
// list records, the order when several ways have succeeded, the limits
// when nothing answers, and how a cancel ends it.
#include "peer_fixture.h"

#include <future>
#include <mutex>
#include <vector>

#include "peer/peer_job.h"
#include "peer/connection_race.h"
#include "peer/peer_connector.h"

namespace {

struct RaceRun {
    BOOL ok = FALSE;
    DWORD status = 0;
    DWORD ms = 0;
};

RaceRun Race(RaceProbe& t, const DWORD* enable = NULL) {
    RaceRun r;
    DWORD start = GetTickCount();
    r.ok = t.ConnectPeer(TRUE, enable);
    r.ms = GetTickCount() - start;
    r.status = t.GetStatus();
    return r;
}

// Accepts every connection and holds it without a word, until it is closed.
class BlackHole {
public:
    explicit BlackHole(TestListener& l) : m_Listener(l) {
        m_Thread = std::thread([this] {
            while (!m_Stop) {
                std::unique_ptr<STcpChannel> c = m_Listener.Accept(200);
                if (!c) continue;
                std::lock_guard<std::mutex> g(m_Lock);
                m_Held.push_back(std::move(c));
            }
        });
    }
    ~BlackHole() {
        m_Stop = true;
        m_Thread.join();
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(m_Lock);
        return m_Held.size();
    }
    // Every held connection has been closed by the other end.
    bool AllClosed(DWORD ms) {
        std::lock_guard<std::mutex> g(m_Lock);
        for (auto& c : m_Held)
            if (!SeesClose(c.get(), ms)) return false;
        return true;
    }

private:
    TestListener& m_Listener;
    std::atomic<bool> m_Stop{false};
    std::mutex m_Lock;
    std::vector<std::unique_ptr<STcpChannel>> m_Held;
    std::thread m_Thread;
};

class RaceTest : public PeerTest {
protected:
    void SetUp() override {
        PeerTest::SetUp();
        ASSERT_TRUE(m_Bob.Ok());
        AddPeer(kBob, m_BobPeer.keys);
        m_LiveBefore = SPeerConnector::LiveCount();
    }
    void TearDown() override {
        EXPECT_EQ(m_LiveBefore, SPeerConnector::LiveCount()) << "every connector is deleted by its race";
        PeerTest::TearDown();
    }

    // Bob answers the first connection that reaches him; the hello he read is kept.
    std::future<int> BobAnswers() {
        return std::async(std::launch::async, [this] {
            std::unique_ptr<STcpChannel> c = m_Bob.Accept(10000);
            if (!c) return -1;
            int rc = m_BobPeer.Answer(c.get(), kOwn, m_Own.pub, &m_Hello, &m_BobSend, &m_BobRecv);
            m_BobChannel = std::move(c);
            return rc;
        });
    }
    // The adopted channel and keys carry a request code to Bob and his answer back.
    void ExpectTalk(RaceProbe& t) {
        ASSERT_TRUE(t.GetChannel() != NULL);
        ASSERT_TRUE(m_BobChannel != nullptr);
        RC4Stream mine(t.GetChannel(), t.m_pSendKey, t.m_pReceiveKey);
        mine << (WORD)REQ_CHAT;
        RC4Stream his(m_BobChannel.get(), m_BobSend, m_BobRecv);
        WORD code = 0;
        his >> code;
        EXPECT_EQ(REQ_CHAT, code);
        his << (DWORD)0xA11CE;
        DWORD back = 0;
        mine >> back;
        EXPECT_EQ(0xA11CEu, back);
    }
    void ReleaseBob() {
        FreeKeys(m_BobSend, m_BobRecv);
        m_BobChannel.reset();
    }

    TestListener m_Bob{"127.0.0.1"};
    RemotePeer m_BobPeer{kBob};
    peer::Hello m_Hello;
    std::unique_ptr<STcpChannel> m_BobChannel;
    CryptoKey* m_BobSend = NULL;
    CryptoKey* m_BobRecv = NULL;
    LONG m_LiveBefore = 0;
};

struct WinCase {
    const char* what;
    const char* address;   // where the server sees Bob
    const char* second;    // his second address (NULL: none)
    BYTE protocol;
    DWORD linkFlags;
    DWORD method;          // the winner's connection method number
    DWORD state;           // the connect state recorded
};

TEST_F(RaceTest, TheWayThatReachesThePeerWinsAndItsStateIsRecorded) {
    // Bob listens on 127.0.0.1 only: 127.0.0.2 refuses at once.
    const WinCase cases[] = {
        {"second address answers", "127.0.0.2", "127.0.0.1", 3, 0x00050000, 1, CONNECT_DIRECT},
        {"second address refuses, the reported one answers", "127.0.0.1", "127.0.0.2", 3, 0, 2, CONNECT_NOT_DIRECT},
        {"no second address", "127.0.0.1", NULL, 3, 0, 2, CONNECT_NOT_DIRECT},
        {"an old peer still gets the full hello and the checked exchange", "127.0.0.2", "127.0.0.1", 1, 0, 1,
         CONNECT_DIRECT},
    };
    for (const WinCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetOffline(kBob);
        SetOnline(kBob, c.address, m_Bob.Port(), c.second, c.linkFlags, c.protocol);
        m_Env.peerMethods = PEER_DIRECT | PEER_ALT_ADDRESS;
        std::future<int> bob = BobAnswers();
        RaceProbe t(kBob);
        RaceRun r = Race(t);
        ASSERT_EQ(0, bob.get());
        ASSERT_TRUE(r.ok) << "status " << r.status;
        EXPECT_EQ(TX_OK, r.status);
        EXPECT_EQ(c.method, t.m_ConnectionMethod);
        EXPECT_EQ(0x0223u, t.m_PeerVersion) << "the winner's peer version";
        ASSERT_TRUE(t.GetChannel() != NULL);
        EXPECT_EQ(kIncomingChannelTimeout, t.GetChannel()->GetTimeout())
            << "a transaction without a time-out of its own still reads with one";
        DynamicUserInfo after = Net(kBob);
        EXPECT_EQ(c.state, after.m_dwConnectState);
        if (c.state == CONNECT_DIRECT) {
            EXPECT_STREQ("127.0.0.1", after.m_strAddress) << "the second address is the one in use";
        }
        // The hello: magic, our UID, and what we know of Bob in the exchange word.
        EXPECT_EQ(kOwn, m_Hello.uid);
        EXPECT_EQ(c.protocol, peer::ExchangeProtocol(m_Hello.exchange));
        EXPECT_EQ(peer::kEnhanced, peer::ExchangeFlags(m_Hello.exchange));
        EXPECT_EQ(WORD(c.linkFlags >> 16), peer::ExchangeCapabilities(m_Hello.exchange));
        ExpectTalk(t);
        ReleaseBob();
        EXPECT_EQ(m_LiveBefore, SPeerConnector::LiveCount());
    }
}

TEST_F(RaceTest, OfWaysDoneTogetherTheFirstInMethodOrderWins) {
    // Both ways reach Bob; the reported address finishes first, the second
    // address a little later, and the race only looks after both.
    SetOnline(kBob, "127.0.0.1", m_Bob.Port(), "127.0.0.1");
    m_Env.peerMethods = PEER_DIRECT | PEER_ALT_ADDRESS;
    std::promise<void> bothHellos, go;
    std::unique_ptr<STcpChannel> first, second;   // in order of arrival: direct, then reported
    CryptoKey *s1 = NULL, *r1 = NULL, *s2 = NULL, *r2 = NULL;
    std::future<void> bob = std::async(std::launch::async, [&] {
        first = m_Bob.Accept(10000);
        second = m_Bob.Accept(10000);
        bothHellos.set_value();
        go.get_future().wait();
        peer::Hello h;
        if (second) m_BobPeer.Answer(second.get(), kOwn, m_Own.pub, &h, &s2, &r2);
        if (first) m_BobPeer.Answer(first.get(), kOwn, m_Own.pub, &h, &s1, &r1);
    });
    RaceProbe t(kBob);
    std::future<RaceRun> race = std::async(std::launch::async, [&] { return Race(t); });
    ASSERT_EQ(std::future_status::ready, bothHellos.get_future().wait_for(std::chrono::seconds(10)));
    {
        // Holding the transaction lock keeps the race from adopting.
        STransactionLock lock;
        go.set_value();
        DWORD start = GetTickCount();
        auto done = [&](int i) {
            SPeerConnector* c = static_cast<SPeerConnector*>(t.m_pConnector[i]);
            return c != NULL && c->IsDone() && c->GetStatus() == TX_OK;
        };
        while (!(done(0) && done(1)) && GetTickCount() - start < 10000) Sleep(10);
        ASSERT_TRUE(done(0) && done(1)) << "both ways completed their exchange";
    }
    RaceRun r = race.get();
    bob.get();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(1u, t.m_ConnectionMethod) << "method 1 comes before method 2";
    EXPECT_EQ(CONNECT_DIRECT, Net(kBob).m_dwConnectState);
    EXPECT_TRUE(SeesClose(second.get(), 5000)) << "the loser's connection is closed";
    FreeKeys(s1, r1);
    FreeKeys(s2, r2);
}

// Link flags as the server reports them: the proxy-flags byte (bit 0 "behind
// a proxy", bits 1 to 7 its type) and the capability word from bit 16.
const DWORD kPeerSocks = 0x01 | (PROXY_SOCKS5 << 1);
const DWORD kPeerHttp = 0x01 | (PROXY_HTTP << 1);
const DWORD kPeerHttps = 0x01 | (PROXY_HTTPS << 1);
const DWORD kTypeWithoutProxy = PROXY_HTTP << 1;   // a type, but bit 0 clear: no proxy
const DWORD kAcceptsRelay = 0x10000;                // capability bit 0
const DWORD kEnhancedOnly = 0x40000;                // capability bit 2, not bit 0
const DWORD kAll = PEER_DIRECT | PEER_ALT_ADDRESS | PEER_CALLBACK | PEER_RELAY;

struct WaysCase {
    const char* what;
    DWORD methods, state, linkFlags;
    BOOL ownProxy, ownHttp, relayAllowed;
    DWORD ways;
};

TEST(RaceRules, WhichWaysStartUnderTheProxyAndCapabilityRules) {
    const DWORD untried = CONNECT_UNTRIED, direct = CONNECT_DIRECT, notDirect = CONNECT_NOT_DIRECT;
    const WaysCase cases[] = {
        {"nothing in the way", kAll, untried, kAcceptsRelay, FALSE, FALSE, TRUE, kAll},
        {"own SOCKS proxy: no call-back", kAll, untried, kAcceptsRelay, TRUE, FALSE, TRUE,
         PEER_DIRECT | PEER_ALT_ADDRESS | PEER_RELAY},
        {"own HTTP proxy: neither call-back nor relay", kAll, untried, kAcceptsRelay, TRUE, TRUE, TRUE,
         PEER_DIRECT | PEER_ALT_ADDRESS},
        {"peer behind SOCKS: not its reported address", kAll, untried, kPeerSocks | kAcceptsRelay, FALSE, FALSE,
         TRUE, PEER_DIRECT | PEER_CALLBACK | PEER_RELAY},
        {"peer behind HTTP: only the second address", kAll, untried, kPeerHttp | kAcceptsRelay, FALSE, FALSE, TRUE,
         PEER_DIRECT},
        {"peer behind HTTPS counts as HTTP", kAll, untried, kPeerHttps | kAcceptsRelay, FALSE, FALSE, TRUE,
         PEER_DIRECT},
        {"a proxy type without bit 0 is no proxy", kAll, untried, kTypeWithoutProxy | kAcceptsRelay, FALSE, FALSE,
         TRUE, kAll},
        {"capability bit 0 clear: no relay", kAll, untried, kEnhancedOnly, FALSE, FALSE, TRUE,
         PEER_DIRECT | PEER_ALT_ADDRESS | PEER_CALLBACK},
        {"the server does not relay this kind", kAll, untried, kAcceptsRelay, FALSE, FALSE, FALSE,
         PEER_DIRECT | PEER_ALT_ADDRESS | PEER_CALLBACK},
        {"own SOCKS proxy, relay refused", kAll, untried, kAcceptsRelay, TRUE, FALSE, FALSE,
         PEER_DIRECT | PEER_ALT_ADDRESS},
        {"reached directly before: only the second address", kAll, direct, kAcceptsRelay, FALSE, FALSE, TRUE,
         PEER_DIRECT},
        {"not direct: every way but the second address", kAll, notDirect, kAcceptsRelay, FALSE, FALSE, TRUE,
         PEER_ALT_ADDRESS | PEER_CALLBACK | PEER_RELAY},
        {"not direct, own HTTP proxy: nothing", kAll, notDirect, kAcceptsRelay, TRUE, TRUE, TRUE, 0},
        {"not direct, peer behind HTTP: nothing", kAll, notDirect, kPeerHttp | kAcceptsRelay, FALSE, FALSE, TRUE, 0},
        {"not direct, peer behind SOCKS", kAll, notDirect, kPeerSocks | kAcceptsRelay, FALSE, FALSE, TRUE,
         PEER_CALLBACK | PEER_RELAY},
        {"methods switched off stay off", PEER_ALT_ADDRESS | PEER_RELAY, untried, kAcceptsRelay, FALSE, FALSE, TRUE,
         PEER_ALT_ADDRESS | PEER_RELAY},
        {"only the direct way allowed, not direct", PEER_DIRECT, notDirect, 0, FALSE, FALSE, TRUE, 0},
    };
    for (const WaysCase& c : cases) {
        SRaceConditions r;
        r.methods = c.methods;
        r.connectState = c.state;
        r.peerLinkFlags = c.linkFlags;
        r.ownProxy = c.ownProxy;
        r.ownHttpProxy = c.ownHttp;
        r.relayAllowed = c.relayAllowed;
        EXPECT_EQ(RaceWays(r), c.ways) << c.what;
    }
}

struct ProxyFlagCase {
    const char* what;
    DWORD linkFlags;
    bool reached;   // the reported-address way ran and reached Bob
};

TEST_F(RaceTest, ThePeersProxyFlagsDecideWhetherItsReportedAddressIsTried) {
    const ProxyFlagCase cases[] = {
        {"no proxy", 0, true},
        {"behind SOCKS", kPeerSocks, false},
        {"behind HTTP", kPeerHttp, false},
        {"a proxy type without bit 0", kTypeWithoutProxy, true},
    };
    for (const ProxyFlagCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetOffline(kBob);
        SetOnline(kBob, "127.0.0.1", m_Bob.Port(), NULL, c.linkFlags);
        m_Env.peerMethods = PEER_ALT_ADDRESS | PEER_CALLBACK;   // no session here: the call-back ends at once
        if (c.reached) {
            std::future<int> bob = BobAnswers();
            RaceProbe t(kBob);
            RaceRun r = Race(t);
            ASSERT_EQ(0, bob.get());
            ASSERT_TRUE(r.ok) << "status " << r.status;
            EXPECT_EQ(2u, t.m_ConnectionMethod);
            ReleaseBob();
        } else {
            RaceProbe t(kBob);
            RaceRun r = Race(t);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(TX_UNREACHABLE, r.status);
            EXPECT_TRUE(m_Bob.Accept(300) == nullptr) << "nothing reached Bob";
        }
    }
}

struct UnreachableCase {
    const char* what;
    DWORD methods;
    DWORD enable[4];
    bool useEnable;
};

TEST_F(RaceTest, NoWayLeftEndsUnreachableAtOnce) {
    SetOnline(kBob, "127.0.0.1", m_Bob.Port(), NULL);   // no second address: direct not tried
    ASSERT_EQ(CONNECT_NOT_DIRECT, Net(kBob).m_dwConnectState);
    const UnreachableCase cases[] = {
        {"only the direct way allowed", PEER_DIRECT, {0, 0, 0, 0}, false},
        {"the others switched off by the session", 15, {1, 0, 0, 0}, true},
    };
    for (const UnreachableCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_Env.peerMethods = c.methods;
        RaceProbe t(kBob);
        RaceRun r = Race(t, c.useEnable ? c.enable : NULL);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(TX_UNREACHABLE, r.status);
        EXPECT_LT(r.ms, 400u) << "no connector starts, no wait applies";
        EXPECT_TRUE(m_Bob.Accept(100) == nullptr) << "nothing reached Bob";
    }
}

TEST_F(RaceTest, DirectStateTriesOnlyTheSecondAddressWithoutAHeadStart) {
    // Either way would reach Bob here; in state 1 only the direct one starts.
    SetOnline(kBob, "127.0.0.1", m_Bob.Port(), "127.0.0.1");
    m_list.SetConnectState(CONNECT_DIRECT, kBob);
    std::future<int> bob = BobAnswers();
    RaceProbe t(kBob);
    RaceRun r = Race(t);
    ASSERT_EQ(0, bob.get());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(1u, t.m_ConnectionMethod);
    EXPECT_LT(r.ms, kRaceDirectHeadStart - 50) << "no head start in state 1";
    EXPECT_TRUE(m_Bob.Accept(1000) == nullptr) << "no second way was started";
    ReleaseBob();

    // Its second address gone dead: the race fails at once and records state 2.
    SetOffline(kBob);
    SetOnline(kBob, "127.0.0.1", 1, "127.0.0.2");
    m_list.SetConnectState(CONNECT_DIRECT, kBob);
    RaceProbe again(kBob);
    r = Race(again);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(TX_UNREACHABLE, r.status);
    EXPECT_LT(r.ms, kRaceDirectHeadStart - 50);
    EXPECT_EQ(CONNECT_NOT_DIRECT, Net(kBob).m_dwConnectState);
}

TEST_F(RaceTest, RefusedEverywhereEndsUnreachableAfterTheHeadStart) {
    SetOnline(kBob, "127.0.0.2", 1, "127.0.0.2");   // nothing listens there
    RaceProbe t(kBob);
    RaceRun r = Race(t);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(TX_UNREACHABLE, r.status);
    EXPECT_GE(r.ms, kRaceDirectHeadStart - 20);
    EXPECT_LT(r.ms, 5000u);
    EXPECT_EQ(CONNECT_NOT_DIRECT, Net(kBob).m_dwConnectState);
    EXPECT_TRUE(t.GetChannel() == NULL);
}

TEST_F(RaceTest, AnImposterAtThePeersAddressIsRefused) {
    SetOnline(kBob, "127.0.0.1", m_Bob.Port(), NULL);
    RemotePeer imposter(kBob);   // Bob's UID, another key
    std::future<int> answer = std::async(std::launch::async, [&] {
        std::unique_ptr<STcpChannel> c = m_Bob.Accept(10000);
        peer::Hello h;
        CryptoKey *s = NULL, *r = NULL;
        int rc = c ? imposter.Answer(c.get(), kOwn, m_Own.pub, &h, &s, &r) : -1;
        FreeKeys(s, r);
        return rc;
    });
    RaceProbe t(kBob);
    m_Env.peerMethods = PEER_ALT_ADDRESS;
    RaceRun r = Race(t);
    EXPECT_NE(0, answer.get()) << "the imposter cannot read what was sealed to Bob's key";
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(TX_UNREACHABLE, r.status);
    EXPECT_TRUE(t.m_pSendKey == NULL && t.m_pReceiveKey == NULL);
    EXPECT_EQ(CONNECT_NOT_DIRECT, Net(kBob).m_dwConnectState);
}

TEST_F(RaceTest, OneKeyExchangeStillProvesBothSidesAndSharesOneKey) {
    SetOnline(kBob, "127.0.0.1", m_Bob.Port(), NULL);
    m_Env.peerMethods = PEER_ALT_ADDRESS;
    std::future<int> bob = BobAnswers();
    RaceProbe t(kBob);
    t.m_ExchangeFlags = peer::kOneKeyExchange;
    t.m_ChannelTimeout = 12345;
    RaceRun r = Race(t);
    ASSERT_EQ(0, bob.get());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(12345u, t.GetChannel()->GetTimeout()) << "the adopted channel takes the transaction's time-out";
    EXPECT_EQ(peer::kOneKeyExchange | peer::kEnhanced, peer::ExchangeFlags(m_Hello.exchange));
    EXPECT_EQ(t.m_pSendKey, t.m_pReceiveKey) << "one key object for both directions";
    ExpectTalk(t);
    ReleaseBob();
}

TEST_F(RaceTest, NothingAnsweringEndsWithTheTimeOutWithinTheLimits) {
    SetOnline(kBob, "127.0.0.1", m_Bob.Port(), "127.0.0.1");
    BlackHole hole(m_Bob);
    RaceProbe t(kBob);
    RaceRun r = Race(t);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(TX_TIMEOUT, r.status);
    // The head start, the wait before the call-back, then the race's limit.
    EXPECT_GE(r.ms, kRaceLimit + STransactionEnv().raceQueuedWait);
    EXPECT_LT(r.ms, 30000u);
    EXPECT_EQ(2u, hole.Count()) << "both direct ways connected";
    EXPECT_TRUE(hole.AllClosed(5000)) << "the connectors' channels went with them";
    EXPECT_EQ(CONNECT_NOT_DIRECT, Net(kBob).m_dwConnectState);
    for (STransaction* c : t.m_pConnector) EXPECT_TRUE(c == NULL);
}

struct CancelCase {
    const char* what;
    bool all;   // CancelAll, or Cancel of the transaction alone
};

TEST_F(RaceTest, ACancelledRaceEndsPromptlyAndDeletesItsConnectors) {
    SetOnline(kBob, "127.0.0.1", m_Bob.Port(), "127.0.0.1");
    const CancelCase cases[] = {{"CancelAll", true}, {"Cancel alone", false}};
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_list.SetConnectState(CONNECT_UNTRIED, kBob);
        BlackHole hole(m_Bob);
        RaceProbe t(kBob);
        std::future<RaceRun> race = std::async(std::launch::async, [&] { return Race(t); });
        Sleep(1000);
        DWORD cancelled = GetTickCount();
        if (c.all) t.CancelAll();
        else t.Cancel();
        ASSERT_EQ(std::future_status::ready, race.wait_for(std::chrono::seconds(5)));
        RaceRun r = race.get();
        EXPECT_LT(GetTickCount() - cancelled, 2000u);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(TX_CANCELLED, r.status);
        for (STransaction* p : t.m_pConnector) EXPECT_TRUE(p == NULL);
        EXPECT_EQ(m_LiveBefore, SPeerConnector::LiveCount());
        EXPECT_TRUE(hole.AllClosed(5000));
        EXPECT_EQ(CONNECT_UNTRIED, Net(kBob).m_dwConnectState) << "a cancelled race records nothing";
    }
}

}  // namespace
