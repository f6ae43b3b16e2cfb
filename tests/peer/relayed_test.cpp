// Relayed streams reaching the transaction manager: a peer asks to be
// connected back (52) or waits at the relay (61). The worker connects only
// for an online, unblocked contact, only to the address the contact list
// holds for it, and then accepts like any other connection. The server's
// relay here is a stand-in of the test's own.
#include "peer_fixture.h"

#include <future>
#include <vector>

#include "wire/packet_format.h"
#include "peer/incoming_peer_worker.h"
#include "peer/peer_acceptance.h"
#include "wire/relay_format.h"

namespace {

std::vector<BYTE> CallbackBody(DWORD uid, WORD port) {
    packet::CallbackStream s;
    s.uid = uid;
    s.port = port;
    std::vector<BYTE> out;
    packet::EncodeCallbackStream(s, out);
    return out;
}

std::vector<BYTE> RelayBody(DWORD uid, WORD service, BYTE fill) {
    packet::RelayStream s;
    s.uid = uid;
    s.service = service;
    memset(s.token, fill, sizeof s.token);
    std::vector<BYTE> out;
    packet::EncodeRelayStream(s, out);
    return out;
}

class RelayedTest : public AcceptTest {
protected:
    void SetUp() override {
        AcceptTest::SetUp();
        ASSERT_TRUE(m_BobListens.Ok());
        AddPeer(kBob, m_Bob.keys);
        SetOnline(kBob, "127.0.0.1", 7100, NULL);
    }
    void Push(WORD code, const std::vector<BYTE>& body) {
        m_Manager->OnRelayedStream(code, body.data(), DWORD(body.size()));
    }
    // Bob, having asked, takes the connection back and calls through it.
    int BobCallsBack(std::unique_ptr<STcpChannel>* kept, DWORD claim = 0) {
        std::unique_ptr<STcpChannel> c = m_BobListens.Accept(10000);
        if (!c) return -1;
        CryptoKey *s = NULL, *r = NULL;
        int rc = m_Bob.Call(c.get(), kOwn, m_Own.pub, &s, &r, claim);
        if (rc == 0) rc = Echo(c.get(), s, r) ? 0 : -2;
        FreeKeys(s, r);
        *kept = std::move(c);
        return rc;
    }
    static bool Echo(SNetChannel* c, CryptoKey* s, CryptoKey* r) {
        RC4Stream st(c, s, r);
        st << (WORD)REQ_CHAT << (DWORD)7;
        DWORD back = 0;
        st >> back;
        return back == 8;
    }

    RemotePeer m_Bob{kBob};
    TestListener m_BobListens;
};

TEST_F(RelayedTest, ACallBackReachesTheAskingContactAtItsListedAddress) {
    Push(REQ_CALLBACK, CallbackBody(kBob, m_BobListens.Port()));
    std::unique_ptr<STcpChannel> kept;
    std::future<int> bob = std::async(std::launch::async, [&] { return BobCallsBack(&kept); });
    PumpUntil([&] { return bob.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_EQ(0, bob.get());
    EXPECT_TRUE(EntriesGone());
    EXPECT_EQ(1, g_EchoRuns.load());
}

TEST_F(RelayedTest, SomeoneElseAnsweringTheCallBackIsRefused) {
    AddPeer(kCarol, m_Bob.keys);   // Carol holds Bob's key here, so only the UID differs
    Push(REQ_CALLBACK, CallbackBody(kBob, m_BobListens.Port()));
    std::unique_ptr<STcpChannel> kept;
    std::future<int> bob = std::async(std::launch::async, [&] { return BobCallsBack(&kept, kCarol); });
    PumpUntil([&] { return bob.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_NE(0, bob.get());
    EXPECT_TRUE(EntriesGone());
    EXPECT_EQ(0, g_EchoRuns.load());
}

struct NoCallCase {
    const char* what;
    DWORD uid;
    bool offline;
    bool blocked;
    bool httpProxy;
    WORD port;   // 0: Bob's listener
};

TEST_F(RelayedTest, ACallBackIsNotMadeForWhoMayNotAsk) {
    const NoCallCase cases[] = {
        {"an offline contact", kBob, true, false, false, 1},
        {"a user not in the list", 20009, false, false, false, 1},
        {"a blocked contact", kBob, false, true, false, 1},
        {"through an HTTP proxy", kBob, false, false, true, 1},
        {"port 0", kBob, false, false, false, 0},
        {"a system UID", 42, false, false, false, 1},
        {"the own UID", kOwn, false, false, false, 1},
    };
    for (const NoCallCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.offline) SetOffline(kBob);
        m_Filter.blocked.clear();
        if (c.blocked) m_Filter.blocked.insert(kBob);
        m_Settings.m_bUseProxy = c.httpProxy;
        m_Settings.m_ProxyType = PROXY_HTTP;
        Push(REQ_CALLBACK, CallbackBody(c.uid, c.port ? m_BobListens.Port() : 0));
        EXPECT_TRUE(m_BobListens.Accept(1500) == nullptr) << "no connection was made";
        EXPECT_EQ(0, m_Manager->GetEntryCount());
        m_Settings.m_bUseProxy = FALSE;
        if (c.offline) SetOnline(kBob, "127.0.0.1", 7100, NULL);
    }
}

TEST_F(RelayedTest, BodiesThatAreNotStreamsStartNothing) {
    const std::vector<BYTE> shortBody = {1, 2, 3};
    EXPECT_FALSE(StartRelayedStreamWorker(m_Manager, REQ_CALLBACK, shortBody.data(), DWORD(shortBody.size())));
    std::vector<BYTE> relay = RelayBody(kBob, 2, 0x5A);
    relay.resize(relay.size() - 1);
    EXPECT_FALSE(StartRelayedStreamWorker(m_Manager, REQ_RELAY, relay.data(), DWORD(relay.size())));
    std::vector<BYTE> other = CallbackBody(kBob, m_BobListens.Port());
    EXPECT_FALSE(StartRelayedStreamWorker(m_Manager, REQ_TEXT_MESSAGE, other.data(), DWORD(other.size())));
    EXPECT_TRUE(m_BobListens.Accept(500) == nullptr);
}

// The server's relay as far as one leg goes: reads the leg, answers it and
// then lets the test play Bob on that same connection.
struct RelayCase {
    const char* what;
    WORD result;   // the relay's answer to the leg
    bool through;  // the worker goes on to accept Bob
};

TEST_F(RelayedTest, ARelayedStreamOpensItsLegAndAcceptsThroughIt) {
    const RelayCase cases[] = {
        {"the relay lets the leg in", 0, true},
        {"the relay refuses the leg", 6, false},
    };
    TestListener server;
    ASSERT_TRUE(server.Ok());
    m_Env.serverAddress = "127.0.0.1";
    m_Env.serverPort = server.Port();
    for (const RelayCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_EchoRuns = 0;
        Push(REQ_RELAY, RelayBody(kBob, 0x02, 0xC3));
        std::future<int> relay = std::async(std::launch::async, [&] {
            std::unique_ptr<STcpChannel> leg = server.Accept(10000);
            if (!leg) return -1;
            BYTE bytes[peer::kRelayLegSize];
            leg->Read(bytes, sizeof bytes, 5000);
            peer::RelayLeg got;
            if (!peer::DecodeRelayLeg(bytes, &got)) return -2;
            if (got.own != kOwn || got.peer != kBob || got.service != 0x02) return -3;
            for (BYTE b : got.token)
                if (b != 0xC3) return -4;
            BYTE answer[2] = {BYTE(c.result), BYTE(c.result >> 8)};
            leg->Write(answer, 2, 5000);
            if (!c.through) return SeesClose(leg.get(), 10000) ? 1 : -5;
            CryptoKey *s = NULL, *r = NULL;
            int rc = m_Bob.Call(leg.get(), kOwn, m_Own.pub, &s, &r);
            if (rc == 0) rc = Echo(leg.get(), s, r) ? 0 : -6;
            FreeKeys(s, r);
            return rc;
        });
        PumpUntil([&] { return relay.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        EXPECT_EQ(c.through ? 0 : 1, relay.get());
        EXPECT_TRUE(EntriesGone());
        EXPECT_EQ(c.through ? 1 : 0, g_EchoRuns.load());
    }
}

TEST_F(RelayedTest, AFloodOfRequestsStartsABoundedNumberOfWorkers) {
    // A listener that takes connections and never answers: each worker waits.
    TestListener sink;
    ASSERT_TRUE(sink.Ok());
    m_Env.serverAddress = "127.0.0.1";
    m_Env.serverPort = sink.Port();
    m_Env.relayLegTimeout = 1000;   // the bound on workers is under test here, not the leg's wait
    // From many contacts: each has places of its own to spare, the bound on all holds.
    const DWORD kFirst = 30000;
    for (int i = 0; i < kMaxRelayedWorkers + 10; ++i) {
        AddPeer(kFirst + i, m_Bob.keys);
        SetOnline(kFirst + i, "127.0.0.1", 7100, NULL);
    }
    int started = 0;
    for (int i = 0; i < kMaxRelayedWorkers + 10; ++i) {
        std::vector<BYTE> body = RelayBody(kFirst + i, 0x02, BYTE(i));
        if (StartRelayedStreamWorker(m_Manager, REQ_RELAY, body.data(), DWORD(body.size()), 2000)) ++started;
    }
    EXPECT_EQ(kMaxRelayedWorkers, started);
    // Each waits for its leg's answer, then gives up; all entries go.
    std::vector<std::unique_ptr<STcpChannel>> held;
    for (int i = 0; i < kMaxRelayedWorkers; ++i) {
        std::unique_ptr<STcpChannel> c = sink.Accept(5000);
        if (c) held.push_back(std::move(c));
    }
    EXPECT_EQ(size_t(kMaxRelayedWorkers), held.size());
    EXPECT_TRUE(EntriesGone(30000)) << "the leg's answer is waited for within its time-out";
}

TEST_F(RelayedTest, OneContactsRequestsTakeOnlyItsOwnFewPlaces) {
    TestListener sink;
    ASSERT_TRUE(sink.Ok());
    m_Env.serverAddress = "127.0.0.1";
    m_Env.serverPort = sink.Port();
    int started = 0;
    for (int i = 0; i < kMaxWorkersPerUid + 5; ++i) {
        std::vector<BYTE> body = RelayBody(kBob, 0x02, BYTE(i));
        if (StartRelayedStreamWorker(m_Manager, REQ_RELAY, body.data(), DWORD(body.size()), 2000)) ++started;
    }
    EXPECT_EQ(kMaxWorkersPerUid, started);
    // Another contact is still served meanwhile.
    AddPeer(kCarol, m_Bob.keys);
    SetOnline(kCarol, "127.0.0.1", 7100, NULL);
    std::vector<BYTE> body = RelayBody(kCarol, 0x02, 0x11);
    EXPECT_TRUE(StartRelayedStreamWorker(m_Manager, REQ_RELAY, body.data(), DWORD(body.size()), 2000));
    std::vector<std::unique_ptr<STcpChannel>> held;
    for (int i = 0; i < kMaxWorkersPerUid + 1; ++i) {
        std::unique_ptr<STcpChannel> c = sink.Accept(5000);
        if (c) held.push_back(std::move(c));
    }
    EXPECT_EQ(size_t(kMaxWorkersPerUid + 1), held.size());
    EXPECT_TRUE(EntriesGone(30000));
    EXPECT_TRUE(PumpUntil([] { return IncomingWorkersOf(kBob) == 0 && IncomingWorkersOf(kCarol) == 0; }))
        << "the places are given back";
}

}  // namespace
