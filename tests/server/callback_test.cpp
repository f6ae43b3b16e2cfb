// Code 52: a user asks, through the server, that a peer connect back to it.
// The peer hears of it as a relayed stream; the asker always gets a result.
#include "raw_request.h"

#include "wire/packet_format.h"

namespace {

// A and B hold each other; C lists A, A does not list C; D holds A but stays offline.
const DWORD A = 41201, B = 41202, C = 41203, D = 41204;

struct Users {
    StandIn server;
    DWORD hServer = 0;
    // Same order as the AddUsers list: keys[0] is A's, keys[1] B's, keys[2] C's. keys[3] belongs
    // to D, which never logs in.
    std::vector<DWORD> keys;
    explicit Users(const std::vector<std::string>& args = {}) {
        hServer = server.ServerKey();
        keys = server.AddUsers({{A, {B, D}, {}}, {B, {}, {}}, {C, {}, {A}}, {D, {}, {}}});
        for (DWORD k : keys) EXPECT_NE(k, 0u);
        EXPECT_TRUE(server.Start(args));
    }
};

TEST(CallBack, ReachesAListedOnlinePeerAndIsRefusedOtherwise) {
    Users u;
    Client a(u.server, A, u.keys[0], u.hServer);
    Client b(u.server, B, u.keys[1], u.hServer);
    Client c(u.server, C, u.keys[2], u.hServer);
    ASSERT_TRUE(a.Online());
    ASSERT_TRUE(b.Online());
    ASSERT_TRUE(c.Online());

    // A good body is 6 bytes, a 4-byte UID and a 2-byte port, so the 5-byte and 7-byte cases miss
    // it by one on either side. The last case follows all the refusals and uses the highest 16-bit
    // port.
    struct Case {
        const char* what;
        std::vector<BYTE> body;
        bool ok;
    } cases[] = {
        {"a listed peer online", CallbackBody(B, 4242), true},
        {"a peer whose list holds the asker, not the other way", CallbackBody(C, 4242), false},
        {"a listed peer offline", CallbackBody(D, 4242), false},
        {"nobody", CallbackBody(49999, 4242), false},
        {"the asker itself", CallbackBody(A, 4242), false},
        {"the server", CallbackBody(1, 4242), false},
        {"port 0", CallbackBody(B, 0), false},
        {"a short body", std::vector<BYTE>(5, 0), false},
        {"a long body", [] { auto v = CallbackBody(B, 4242); v.push_back(0); return v; }(), false},
        {"the listed peer again, another port", CallbackBody(B, 65535), true},
    };
    size_t pushes = 0;
    for (const Case& k : cases) {
        RawReply r = Ask(a.m_Session, REQ_CALLBACK, k.body);
        ASSERT_TRUE(r.done) << k.what;
        EXPECT_EQ(r.status, (DWORD)TX_OK) << k.what;
        ASSERT_EQ(r.bytes.size(), 2u) << k.what;
        if (k.ok) {
            EXPECT_EQ(r.Result(), 0) << k.what;
            std::vector<BYTE> body;
            // pushes++ passes the number of relays already matched, 0 for the first good case and
            // 1 for the second, so an earlier relay cannot satisfy a later case.
            ASSERT_TRUE(WaitForCode(b.m_Sink, REQ_CALLBACK, 5000, &body, pushes++)) << k.what;
            packet::CallbackStream s;
            ASSERT_TRUE(packet::DecodeCallbackStream(body.data(), body.size(), &s)) << k.what;
            EXPECT_EQ(body.size(), 6u) << k.what;
            EXPECT_EQ(s.uid, A) << k.what;
            // The port is low byte first: 4242 is sent as 146, 16, and 146 + 16 * 256 gives 4242
            // again.
            EXPECT_EQ(s.port, k.body[4] | k.body[5] << 8) << k.what;
        } else {
            EXPECT_NE(r.Result(), 0) << k.what;
        }
    }
    // Nothing reached anybody else, nothing more reached B, and every session stayed.
    Sleep(300);
    EXPECT_EQ(CountCode(b.m_Sink, REQ_CALLBACK), pushes);
    EXPECT_EQ(CountCode(c.m_Sink, REQ_CALLBACK), 0u);
    EXPECT_EQ(CountCode(a.m_Sink, REQ_CALLBACK), 0u);
    for (Client* x : {&a, &b, &c}) EXPECT_EQ(x->m_Session.GetState(), (DWORD)SESSION_ONLINE);
}

TEST(CallBack, APeerThatWentOfflineIsRefused) {
    Users u;
    Client a(u.server, A, u.keys[0], u.hServer);
    Client b(u.server, B, u.keys[1], u.hServer);
    ASSERT_TRUE(a.Online());
    ASSERT_TRUE(b.Online());
    b.m_Session.SetStatus(STATUS_OFFLINE);
    // A hearing B go offline proves that the server has handled the change. Without this wait the
    // request could overtake it and find B still online.
    ASSERT_TRUE(a.m_Sink.WaitStatus(B, STATUS_OFFLINE, 10000));
    RawReply r = Ask(a.m_Session, REQ_CALLBACK, CallbackBody(B, 4242));
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.status, (DWORD)TX_OK);
    EXPECT_NE(r.Result(), 0);
    EXPECT_EQ(CountCode(b.m_Sink, REQ_CALLBACK), 0u);
}

}  // namespace
