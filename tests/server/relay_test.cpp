// Code 61 and the relay legs: the asker gets 18 bytes with a token, the
// peer a relayed stream with the same token; the two legs that bring it are
// piped both ways; any other leg is refused and closed.
#include "raw_request.h"

#include <string.h>

#include <thread>

#include "wire/packet_format.h"
#include "request_results.h"

namespace {

// A and B hold each other; C lists A only; D holds A but stays offline.
const DWORD A = 41301, B = 41302, C = 41303, D = 41304;
const WORD kFiles = 0x02, kChat = 0x04;

struct Users {
    StandIn server;
    DWORD hServer = 0;
    std::vector<DWORD> keys;
    explicit Users(const std::vector<std::string>& args) {
        hServer = server.ServerKey();
        keys = server.AddUsers({{A, {B, D}, {}}, {B, {}, {}}, {C, {}, {A}}, {D, {}, {}}});
        for (DWORD k : keys) EXPECT_NE(k, 0u);
        EXPECT_TRUE(server.Start(args));
    }
};

struct Online {
    Users u;
    Client a, b, c;
    // The stand-in offers the file relay (0x02) only.
    explicit Online(std::vector<std::string> args = {})
        : u(WithFlags(args)),
          a(u.server, A, u.keys[0], u.hServer),
          b(u.server, B, u.keys[1], u.hServer),
          c(u.server, C, u.keys[2], u.hServer) {
        EXPECT_TRUE(a.Online());
        EXPECT_TRUE(b.Online());
        EXPECT_TRUE(c.Online());
    }
    static std::vector<std::string> WithFlags(std::vector<std::string> args) {
        args.push_back("--server-flags");
        args.push_back("2");
        return args;
    }
};

bool AllZero(const BYTE* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Asks for a token to reach peer; the reply is always 18 bytes.
struct Issued {
    int result = -1;
    BYTE token[16] = {};
};
Issued AskRelay(Client& from, DWORD peer, WORD service) {
    RawReply r = Ask(from.m_Session, REQ_RELAY, RelayBody(peer, service));
    Issued out;
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.status, (DWORD)TX_OK);
    EXPECT_EQ(r.bytes.size(), 18u);
    if (r.bytes.size() != 18) return out;
    out.result = r.Result();
    memcpy(out.token, r.bytes.data() + 2, 16);
    return out;
}

TEST(Relay, ATokenForAListedOnlinePeerReachesItAndOtherAsksGetNone) {
    Online o;
    struct Case {
        const char* what;
        DWORD peer;
        WORD service;
        bool ok;
    } cases[] = {
        {"a listed peer online, an offered service", B, kFiles, true},
        {"a service not offered", B, kChat, false},
        {"two services at once", B, kFiles | kChat, false},
        {"no service", B, 0, false},
        {"a peer whose list holds the asker only", C, kFiles, false},
        {"a listed peer offline", D, kFiles, false},
        {"nobody", 49999, kFiles, false},
        {"the asker itself", A, kFiles, false},
    };
    std::vector<std::vector<BYTE>> tokens;
    for (const Case& k : cases) {
        Issued t = AskRelay(o.a, k.peer, k.service);
        if (!k.ok) {
            EXPECT_NE(t.result, 0) << k.what;
            EXPECT_TRUE(AllZero(t.token, 16)) << k.what;
            continue;
        }
        EXPECT_EQ(t.result, 0) << k.what;
        EXPECT_FALSE(AllZero(t.token, 16)) << k.what;
        std::vector<BYTE> body;
        ASSERT_TRUE(WaitForCode(o.b.m_Sink, REQ_RELAY, 5000, &body, tokens.size())) << k.what;
        packet::RelayStream s;
        ASSERT_EQ(body.size(), 22u) << k.what;
        ASSERT_TRUE(packet::DecodeRelayStream(body.data(), body.size(), &s)) << k.what;
        EXPECT_EQ(s.uid, A) << k.what;
        EXPECT_EQ(s.service, k.service) << k.what;
        EXPECT_EQ(memcmp(s.token, t.token, 16), 0) << k.what;
        tokens.emplace_back(t.token, t.token + 16);
    }
    // A short body still gets its 18 bytes.
    RawReply r = Ask(o.a.m_Session, REQ_RELAY, std::vector<BYTE>(4, 0));
    ASSERT_TRUE(r.done);
    ASSERT_EQ(r.bytes.size(), 18u);
    EXPECT_NE(r.Result(), 0);
    // Two tokens for one pair differ.
    Issued again = AskRelay(o.a, B, kFiles);
    ASSERT_EQ(again.result, 0);
    EXPECT_NE(memcmp(again.token, tokens[0].data(), 16), 0);
    Sleep(300);
    EXPECT_EQ(CountCode(o.b.m_Sink, REQ_RELAY), 2u);
    EXPECT_EQ(CountCode(o.c.m_Sink, REQ_RELAY), 0u);
}

// Writes on one leg and reads it all at the other.
bool Carries(Leg& from, Leg& to, const std::vector<BYTE>& data) {
    std::vector<BYTE> got(data.size());
    std::thread writer([&] {
        try {
            from.channel->Write(data.data(), (DWORD)data.size(), 20000);
        } catch (NetException&) {
        }
    });
    bool ok = true;
    try {
        to.channel->Read(got.data(), (DWORD)got.size(), 20000);
    } catch (NetException&) {
        ok = false;
    }
    writer.join();
    return ok && got == data;
}

std::vector<BYTE> Pattern(size_t n, BYTE seed) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = BYTE(seed + i * 7 + (i >> 9));
    return v;
}

TEST(Relay, TheTwoLegsArePipedBothWaysUntilOneCloses) {
    Online o;
    Issued t = AskRelay(o.a, B, kFiles);
    ASSERT_EQ(t.result, 0);
    std::vector<BYTE> pushed;
    ASSERT_TRUE(WaitForCode(o.b.m_Sink, REQ_RELAY, 5000, &pushed));
    packet::RelayStream s;
    ASSERT_TRUE(packet::DecodeRelayStream(pushed.data(), pushed.size(), &s));

    // A's leg is answered at once; what A writes before B comes is kept for B.
    std::unique_ptr<Leg> la = OpenLeg(o.u.server.Port(), MakeLeg(A, B, kFiles, t.token));
    ASSERT_TRUE(la);
    ASSERT_EQ(la->ReadResult(), 0);
    const char early[] = "VZRK hello before the peer came";
    la->channel->Write(early, sizeof early, 5000);
    std::unique_ptr<Leg> lb = OpenLeg(o.u.server.Port(), MakeLeg(B, A, s.service, s.token));
    ASSERT_TRUE(lb);
    ASSERT_EQ(lb->ReadResult(), 0);
    char got[sizeof early] = {};
    lb->channel->Read(got, sizeof got, 5000);
    EXPECT_EQ(memcmp(got, early, sizeof early), 0);

    EXPECT_TRUE(Carries(*lb, *la, Pattern(300000, 1)));
    EXPECT_TRUE(Carries(*la, *lb, Pattern(70000, 2)));
    EXPECT_TRUE(Carries(*lb, *la, Pattern(1, 3)));
    ASSERT_TRUE(o.u.server.WaitEvent("relay pipe 41301 and 41302 open", 5000));

    // A goes: B's leg is closed too.
    la.reset();
    EXPECT_TRUE(lb->ClosedWithin(5000));
    EXPECT_TRUE(o.u.server.WaitEvent("relay pipe 41301 and 41302 closed after " + std::to_string(sizeof early + 70000) + " and 300001 bytes", 5000))
        << o.u.server.Events();
}

TEST(Relay, AnyOtherLegIsRefusedAndClosed) {
    Online o;
    struct Case {
        const char* what;
        DWORD own, peer;
        WORD service;
        bool ownToken;   // the token the server issued, else another
    } cases[] = {
        {"a made-up token", B, A, kFiles, false},
        {"a third user naming the asker", C, A, kFiles, true},
        {"the asker naming a third user", A, C, kFiles, true},
        {"another service", B, A, kChat, true},
    };
    for (const Case& k : cases) {
        Issued t = AskRelay(o.a, B, kFiles);
        ASSERT_EQ(t.result, 0) << k.what;
        BYTE token[16];
        memcpy(token, t.token, 16);
        if (!k.ownToken) token[5] ^= 0x40;
        std::unique_ptr<Leg> bad = OpenLeg(o.u.server.Port(), MakeLeg(k.own, k.peer, k.service, token));
        ASSERT_TRUE(bad) << k.what;
        EXPECT_EQ(bad->ReadResult(), (int)RESULT_REFUSED) << k.what;
        EXPECT_TRUE(bad->ClosedWithin(5000)) << k.what;
        // The pair itself still meets with its token.
        std::unique_ptr<Leg> la = OpenLeg(o.u.server.Port(), MakeLeg(A, B, kFiles, t.token));
        std::unique_ptr<Leg> lb = OpenLeg(o.u.server.Port(), MakeLeg(B, A, kFiles, t.token));
        ASSERT_TRUE(la && lb) << k.what;
        EXPECT_EQ(la->ReadResult(), 0) << k.what;
        EXPECT_EQ(lb->ReadResult(), 0) << k.what;
        EXPECT_TRUE(Carries(*la, *lb, Pattern(100, 9))) << k.what;
    }
}

TEST(Relay, ATokenLetsEachSideInOnce) {
    Online o;
    Issued t = AskRelay(o.a, B, kFiles);
    ASSERT_EQ(t.result, 0);
    std::unique_ptr<Leg> la = OpenLeg(o.u.server.Port(), MakeLeg(A, B, kFiles, t.token));
    ASSERT_TRUE(la);
    ASSERT_EQ(la->ReadResult(), 0);
    // A second leg of A's while the first waits.
    std::unique_ptr<Leg> twice = OpenLeg(o.u.server.Port(), MakeLeg(A, B, kFiles, t.token));
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->ReadResult(), (int)RESULT_REFUSED);
    EXPECT_TRUE(twice->ClosedWithin(5000));
    std::unique_ptr<Leg> lb = OpenLeg(o.u.server.Port(), MakeLeg(B, A, kFiles, t.token));
    ASSERT_TRUE(lb);
    ASSERT_EQ(lb->ReadResult(), 0);
    EXPECT_TRUE(Carries(*la, *lb, Pattern(10, 4)));
    // Replayed after the pair met, from either side.
    for (const relay::Leg& again : {MakeLeg(A, B, kFiles, t.token), MakeLeg(B, A, kFiles, t.token)}) {
        std::unique_ptr<Leg> l = OpenLeg(o.u.server.Port(), again);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->ReadResult(), (int)RESULT_REFUSED) << again.own;
        EXPECT_TRUE(l->ClosedWithin(5000)) << again.own;
    }
    // The pipe was not disturbed.
    EXPECT_TRUE(Carries(*lb, *la, Pattern(10, 5)));
}

TEST(Relay, ALegWhosePartnerIsLateIsClosedAndThePartnerRefused) {
    Online o({"--relay-life", "1500"});
    Issued t = AskRelay(o.a, B, kFiles);
    ASSERT_EQ(t.result, 0);
    DWORD start = GetTickCount();
    std::unique_ptr<Leg> la = OpenLeg(o.u.server.Port(), MakeLeg(A, B, kFiles, t.token));
    ASSERT_TRUE(la);
    ASSERT_EQ(la->ReadResult(), 0);
    EXPECT_TRUE(la->ClosedWithin(10000));
    DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 1000u);
    EXPECT_LE(took, 6000u);
    EXPECT_TRUE(o.u.server.WaitEvent("relay leg 41301 to 41302: the partner did not come in time", 3000));
    std::unique_ptr<Leg> lb = OpenLeg(o.u.server.Port(), MakeLeg(B, A, kFiles, t.token));
    ASSERT_TRUE(lb);
    EXPECT_EQ(lb->ReadResult(), (int)RESULT_REFUSED);
    EXPECT_TRUE(lb->ClosedWithin(5000));
    // A token nobody came with runs out too.
    Issued unused = AskRelay(o.a, B, kFiles);
    ASSERT_EQ(unused.result, 0);
    Sleep(2000);
    std::unique_ptr<Leg> late = OpenLeg(o.u.server.Port(), MakeLeg(B, A, kFiles, unused.token));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->ReadResult(), (int)RESULT_REFUSED);
}

TEST(Relay, ALegThatDoesNotSendItsThirtyBytesIsClosed) {
    Online o;
    std::unique_ptr<Leg> l(new Leg);
    const NET_INFO tag = {3, 1, 61, 0};
    l->channel.reset(new STcpChannel(tag));
    l->channel->Connect("127.0.0.1", o.u.server.Port(), 5000);
    l->channel->Write("WZRK\x01\x02", 6, 5000);
    DWORD start = GetTickCount();
    EXPECT_TRUE(l->ClosedWithin(30000));
    DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 8000u);
    EXPECT_LE(took, 20000u);
}

TEST(Relay, WaitingTokensAreBoundedPerAsker) {
    Online o;
    for (int i = 0; i < 8; ++i) ASSERT_EQ(AskRelay(o.a, B, kFiles).result, 0) << i;
    Issued ninth = AskRelay(o.a, B, kFiles);
    EXPECT_EQ(ninth.result, (int)RESULT_BUSY);
    EXPECT_TRUE(AllZero(ninth.token, 16));
    // Another asker is not held up by A's tokens.
    EXPECT_EQ(AskRelay(o.b, A, kFiles).result, 0);
}

}  // namespace

namespace {

// Opens a pipe between A and B and returns both legs (empty on failure).
bool OpenPipe(Online& o, std::unique_ptr<Leg>* la, std::unique_ptr<Leg>* lb, size_t pushesBefore) {
    Issued t = AskRelay(o.a, B, kFiles);
    if (t.result != 0) return false;
    std::vector<BYTE> pushed;
    if (!WaitForCode(o.b.m_Sink, REQ_RELAY, 5000, &pushed, pushesBefore)) return false;
    packet::RelayStream s;
    if (!packet::DecodeRelayStream(pushed.data(), pushed.size(), &s)) return false;
    *la = OpenLeg(o.u.server.Port(), MakeLeg(A, B, kFiles, t.token));
    *lb = OpenLeg(o.u.server.Port(), MakeLeg(B, A, s.service, s.token));
    return *la && *lb && (*la)->ReadResult() == 0 && (*lb)->ReadResult() == 0;
}

TEST(Relay, TheCutSwitchClosesTheFirstPipeAfterItsBytes) {
    Online o({"--fault", "cut-relay=5000"});
    std::unique_ptr<Leg> la, lb;
    ASSERT_TRUE(OpenPipe(o, &la, &lb, 0));
    // 3000 bytes one way and 2000 the other pass whole; the next byte does not.
    EXPECT_TRUE(Carries(*la, *lb, Pattern(3000, 4)));
    const std::vector<BYTE> back = Pattern(2500, 5);
    la->channel->SetTimeout(5000);
    lb->channel->Write(back.data(), (DWORD)back.size(), 5000);
    std::vector<BYTE> got(2000);
    la->channel->Read(got.data(), 2000, 5000);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), back.begin()));
    EXPECT_TRUE(la->ClosedWithin(5000));
    EXPECT_TRUE(lb->ClosedWithin(5000));
    EXPECT_TRUE(o.u.server.WaitEvent("relay pipe cut after 5000 bytes", 5000)) << o.u.server.Events();
    // Once: the next pipe carries on.
    std::unique_ptr<Leg> la2, lb2;
    ASSERT_TRUE(OpenPipe(o, &la2, &lb2, 1));
    EXPECT_TRUE(Carries(*la2, *lb2, Pattern(20000, 6)));
}

}  // namespace
