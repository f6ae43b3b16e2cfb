// The call-back (52) and the relay (61) through the stand-in, both ways
// round: the race wins by them when the direct ways are shut, and the
// accepting side answers them when the server relays another user's
// request. The other user has his own session; his side of the peer
// connection is played with Tether.
#include "peer_fixture.h"

#include <afxfile.h>
#include <quarry_version.h>

#include <future>
#include <vector>

#include "wire/packet_format.h"
#include "peer/connection_race.h"
#include "peer/peer_acceptance.h"
#include "peer/peer_connector.h"
#include "peer/relay_connector.h"
#include "session_fixture.h"

namespace {

const WORD kChatService = 0x04;   // the relay bit of code 31, which the stand-in is told to relay

// A raw request through a session; its reply's bytes are kept.
class RawRequest : public STransaction {
public:
    RawRequest(WORD code, const std::vector<BYTE>& body) : STransaction(1, NULL), m_Code(code), m_Body(body) {
        m_bQueued = TRUE;
        m_pWriter = Write;
        m_pReader = Read;
        m_hDone = CreateEventA(NULL, TRUE, FALSE, NULL);
    }
    ~RawRequest() override { CloseHandle(m_hDone); }
    WORD GetCode() const override { return m_Code; }
    void Notify() override { SetEvent(m_hDone); }
    bool Wait(DWORD ms) { return WaitForSingleObject(m_hDone, ms) == WAIT_OBJECT_0; }
    static void Write(CFile* f, void* self, WORD*) {
        RawRequest* r = static_cast<RawRequest*>(static_cast<STransaction*>(self));
        f->Write(r->m_Body.data(), UINT(r->m_Body.size()));
    }
    static BOOL Read(CFile* f, void* self) {
        RawRequest* r = static_cast<RawRequest*>(static_cast<STransaction*>(self));
        r->m_Reply.resize(size_t(f->GetLength()));
        if (!r->m_Reply.empty()) f->Read(r->m_Reply.data(), UINT(r->m_Reply.size()));
        return TRUE;
    }
    WORD Result() const { return m_Reply.size() >= 2 ? WORD(m_Reply[0] | m_Reply[1] << 8) : 0xFFFF; }

    WORD m_Code;
    std::vector<BYTE> m_Body, m_Reply;
    HANDLE m_hDone;
};

std::vector<BYTE> UidAndWord(DWORD uid, WORD w) {
    return {BYTE(uid), BYTE(uid >> 8), BYTE(uid >> 16), BYTE(uid >> 24), BYTE(w), BYTE(w >> 8)};
}

// The first relayed stream of code that reached a test session's sink.
bool WaitRelayed(TestSink& sink, WORD code, std::vector<BYTE>* body, DWORD ms) {
    DWORD start = GetTickCount();
    do {
        for (const PushRecord& p : sink.Pushes())
            if (p.code == code) {
                *body = p.body;
                return true;
            }
        Sleep(50);
    } while (GetTickCount() - start < ms);
    return false;
}

bool Echo(SNetChannel* c, CryptoKey* s, CryptoKey* r) {
    RC4Stream st(c, s, r);
    st << (WORD)REQ_CHAT << (DWORD)7;
    DWORD back = 0;
    st >> back;
    return back == 8;
}

// Bob's end of a connection the race made, with his keys.
struct BobEnd {
    std::unique_ptr<STcpChannel> channel;
    CryptoKey* send = NULL;
    CryptoKey* recv = NULL;
    ~BobEnd() { FreeKeys(send, recv); }
};

// The channel the race adopted carries the session: what one end writes
// under its keys the other reads under his.
void ExpectTheChannelCarriesTheSession(STransaction& t, BobEnd& end) {
    ASSERT_TRUE(t.GetChannel() != NULL);
    RC4Stream mine(t.GetChannel(), t.m_pSendKey, t.m_pReceiveKey);
    mine << (WORD)REQ_CHAT;
    RC4Stream his(end.channel.get(), end.send, end.recv);
    WORD code = 0;
    his >> code;
    EXPECT_EQ(REQ_CHAT, code);
}

class StandInTest : public AcceptTest {
protected:
    void SetUp() override {
        AcceptTest::SetUp();
        ASSERT_TRUE(m_Server.Start({"--server-flags", "4"}));
        std::vector<DWORD> keys = m_Server.AddUsers({{kOwn, {kBob}, {}}, {kBob, {}, {}}});
        ASSERT_TRUE(keys[0] && keys[1]);
        m_Alice.reset(new TestKeys(keys[0]));
        m_Bob.reset(new RemotePeer(kBob, keys[1]));
        m_ServerKey = m_Server.ServerKey();
        ASSERT_TRUE(m_ServerKey);
        AddPeer(kBob, m_Bob->keys);
        m_Settings.m_ServerAddress = "127.0.0.1";
        m_Settings.m_PortIndex = 0;
        m_Settings.m_ServerPort = m_Server.Port();
        m_Env.hPersonalKey = m_Alice->pair;
        m_Env.hServerKey = m_ServerKey;
        m_Env.serverAddress = "127.0.0.1";
        m_Env.serverPort = m_Server.Port();
        // The order of the ways is under test here; the race's tests keep the real while.
        m_Env.raceQueuedWait = 300;
    }
    void TearDown() override {
        AcceptTest::TearDown();
        if (m_ServerKey) SCrypto::DestroyKey(m_ServerKey);
    }

    // Alice's session, pushes to the transaction manager, logged in.
    bool AliceOnline(SServerSession& session) {
        SServerSessionConfig c;
        c.settings = &m_SharedSettings;
        c.uid = kOwn;
        c.version = PackVerInfo();
        c.hServerKey = m_ServerKey;
        c.hPersonalKey = m_Alice->pair;
        c.hNotifyWnd = m_AliceLog.Wnd();
        c.sink = m_Manager;
        c.registryPath = TestRegistryPath();
        session.Init(c);
        int before = m_Server.Logins(kOwn);
        session.SetStatus(STATUS_ONLINE);
        PostedMessage m;
        if (!m_AliceLog.Wait(WM_SESSION_STATE, 20000, &m)) return false;
        m_Env.session = &session;
        if (m.wp != 0 || session.GetState() != SESSION_ONLINE) return false;
        // The stand-in takes her as online with her first packet after the login.
        return m_Server.WaitEvent(" login " + std::to_string(kOwn) + " status ", 20000, before + 1);
    }
    template <class F>
    bool PumpFor(std::future<F>& f, DWORD ms = 20000) {
        return PumpUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, ms);
    }

    StandIn m_Server;
    std::unique_ptr<TestKeys> m_Alice;
    std::unique_ptr<RemotePeer> m_Bob;
    DWORD m_ServerKey = 0;
    MessageLog m_AliceLog;
};

TEST_F(StandInTest, TheCallBackWinsWhenTheDirectWaysAreShut) {
    SServerSession alice;
    ASSERT_TRUE(AliceOnline(alice));
    Client bob(m_Server, kBob, m_Bob->keys.pair, m_ServerKey);
    ASSERT_TRUE(bob.Online());
    SetOnline(kBob, "127.0.0.2", 1, "127.0.0.2");   // both direct ways refused
    BobEnd end;
    std::future<int> bobSide = std::async(std::launch::async, [&] {
        // As Bob's client would: connect to the port the push names, where Alice is.
        std::vector<BYTE> body;
        if (!WaitRelayed(bob.m_Sink, REQ_CALLBACK, &body, 20000)) return -1;
        packet::CallbackStream s;
        if (!packet::DecodeCallbackStream(body.data(), body.size(), &s) || s.uid != kOwn) return -2;
        end.channel.reset(new STcpChannel(NET_INFO{2, 1, 0, kOwn}));
        end.channel->Connect("127.0.0.1", s.port, 5000);
        end.channel->SetTimeout(10000);
        peer::Hello h;
        return m_Bob->Answer(end.channel.get(), kOwn, m_Alice->pub, &h, &end.send, &end.recv);
    });
    RaceProbe t(kBob);
    DWORD start = GetTickCount();
    BOOL ok = t.ConnectPeer(TRUE, NULL);
    DWORD ms = GetTickCount() - start;
    ASSERT_EQ(0, bobSide.get());
    ASSERT_TRUE(ok) << "status " << t.GetStatus();
    EXPECT_EQ(3u, t.m_ConnectionMethod) << "the call-back";
    EXPECT_EQ(CONNECT_NOT_DIRECT, Net(kBob).m_dwConnectState);
    EXPECT_GE(ms, kRaceDirectHeadStart - 20) << "the direct ways were tried first";
    EXPECT_LT(ms, kRaceLimit);
    EXPECT_TRUE(m_Server.WaitEvent("callback 10001 to 20002", 1000));
    ExpectTheChannelCarriesTheSession(t, end);
}

TEST_F(StandInTest, TheRelayWinsWhenNothingElseWorks) {
    SServerSession alice;
    ASSERT_TRUE(AliceOnline(alice));
    ASSERT_TRUE(alice.IsRelayAllowed(REQ_CHAT)) << "the stand-in offers the chat relay";
    Client bob(m_Server, kBob, m_Bob->keys.pair, m_ServerKey);
    ASSERT_TRUE(bob.Online());
    // Refused where he is reported, and he takes relayed connections.
    SetOnline(kBob, "127.0.0.2", 1, "127.0.0.2", 0x00010000);
    BobEnd end;
    std::future<int> bobSide = std::async(std::launch::async, [&] {
        // Bob leaves the call-back unanswered and meets Alice at the relay.
        std::vector<BYTE> body;
        if (!WaitRelayed(bob.m_Sink, REQ_RELAY, &body, 25000)) return -1;
        packet::RelayStream s;
        if (!packet::DecodeRelayStream(body.data(), body.size(), &s) || s.uid != kOwn || s.service != kChatService)
            return -2;
        end.channel.reset(new STcpChannel(NET_INFO{3, 1, 0, kOwn}));
        peer::RelayLeg leg;
        leg.own = kBob;
        leg.peer = kOwn;
        leg.service = s.service;
        memcpy(leg.token, s.token, sizeof leg.token);
        if (!OpenRelayLeg(end.channel.get(), "127.0.0.1", m_Server.Port(), leg, 5000, 10000)) return -3;
        end.channel->SetTimeout(10000);
        peer::Hello h;
        return m_Bob->Answer(end.channel.get(), kOwn, m_Alice->pub, &h, &end.send, &end.recv);
    });
    RaceProbe t(kBob);
    DWORD start = GetTickCount();
    BOOL ok = t.ConnectPeer(TRUE, NULL);
    DWORD ms = GetTickCount() - start;
    ASSERT_EQ(0, bobSide.get());
    ASSERT_TRUE(ok) << "status " << t.GetStatus();
    EXPECT_EQ(4u, t.m_ConnectionMethod) << "the relay";
    EXPECT_EQ(CONNECT_NOT_DIRECT, Net(kBob).m_dwConnectState);
    EXPECT_GE(ms, m_Env.raceQueuedWait) << "the call-back had its while first";
    EXPECT_LT(ms, kRaceLimit + 2 * m_Env.raceQueuedWait);
    ExpectTheChannelCarriesTheSession(t, end);
}

TEST_F(StandInTest, TheAcceptingSideAnswersEveryWayIn) {
    SServerSession alice;
    ASSERT_TRUE(AliceOnline(alice));
    m_Manager->m_AcceptHook = MakePeerAcceptHook(m_Manager, &alice);
    Client bob(m_Server, kBob, m_Bob->keys.pair, m_ServerKey);
    ASSERT_TRUE(bob.Online());
    SetOnline(kBob, "127.0.0.1", 7100, NULL);   // where Alice's list says Bob is

    // Bob asks to be called back at a port of his.
    {
        SCOPED_TRACE("call-back");
        TestListener bobListens;
        RawRequest ask(REQ_CALLBACK, UidAndWord(kOwn, bobListens.Port()));
        bob.m_Session.SendRequest(&ask, 70000);
        std::future<int> bobSide = std::async(std::launch::async, [&] {
            std::unique_ptr<STcpChannel> c = bobListens.Accept(15000);
            if (!c) return -1;
            CryptoKey *s = NULL, *r = NULL;
            int rc = m_Bob->Call(c.get(), kOwn, m_Alice->pub, &s, &r);
            if (rc == 0) rc = Echo(c.get(), s, r) ? 0 : -2;
            FreeKeys(s, r);
            return rc;
        });
        ASSERT_TRUE(PumpFor(bobSide));
        EXPECT_EQ(0, bobSide.get());
        ASSERT_TRUE(ask.Wait(5000));
        EXPECT_EQ(0, ask.Result());
        EXPECT_TRUE(EntriesGone());
        EXPECT_EQ(1, g_EchoRuns.load());
    }
    // Bob waits at the relay.
    {
        SCOPED_TRACE("relay");
        RawRequest ask(REQ_RELAY, UidAndWord(kOwn, kChatService));
        bob.m_Session.SendRequest(&ask, 70000);
        std::future<int> bobSide = std::async(std::launch::async, [&] {
            if (!ask.Wait(15000) || ask.Result() != 0 || ask.m_Reply.size() != 18) return -1;
            STcpChannel c(NET_INFO{3, 1, 0, kOwn});
            peer::RelayLeg leg;
            leg.own = kBob;
            leg.peer = kOwn;
            leg.service = kChatService;
            memcpy(leg.token, ask.m_Reply.data() + 2, sizeof leg.token);
            if (!OpenRelayLeg(&c, "127.0.0.1", m_Server.Port(), leg, 5000, 10000)) return -2;
            c.SetTimeout(10000);
            CryptoKey *s = NULL, *r = NULL;
            int rc = m_Bob->Call(&c, kOwn, m_Alice->pub, &s, &r);
            if (rc == 0) rc = Echo(&c, s, r) ? 0 : -3;
            FreeKeys(s, r);
            return rc;
        });
        ASSERT_TRUE(PumpFor(bobSide));
        EXPECT_EQ(0, bobSide.get());
        EXPECT_TRUE(EntriesGone());
        EXPECT_EQ(2, g_EchoRuns.load());
    }
    // Bob reaches Alice's own listener.
    {
        SCOPED_TRACE("listener");
        sockaddr_in at;
        memcpy(&at, alice.GetListenAddr(), sizeof at);
        ASSERT_NE(0, at.sin_port);
        std::future<int> bobSide = std::async(std::launch::async, [&] {
            STcpChannel c(NET_INFO{0, 1, 0, kOwn});
            c.Connect("127.0.0.1", ntohs(at.sin_port), 5000);
            c.SetTimeout(10000);
            CryptoKey *s = NULL, *r = NULL;
            int rc = m_Bob->Call(&c, kOwn, m_Alice->pub, &s, &r);
            if (rc == 0) rc = Echo(&c, s, r) ? 0 : -3;
            FreeKeys(s, r);
            return rc;
        });
        ASSERT_TRUE(PumpFor(bobSide));
        EXPECT_EQ(0, bobSide.get());
        EXPECT_TRUE(EntriesGone());
        EXPECT_EQ(3, g_EchoRuns.load());
    }
}

}  // namespace
