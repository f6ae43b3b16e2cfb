// The key exchanges: mutual authentication, the version exchange, refusal of
// a wrong key on both sides, tampered messages, and the packet form.
#include "net_fixture.h"

#include <cstring>
#include <future>

namespace {

SocketsUp g_up;

const DWORD kAlice = 10001, kBob = 10002;

struct Users {
    DWORD alice = new_key(), bob = new_key();          // personal keys
    DWORD alicePub = public_of(alice), bobPub = public_of(bob);   // as contact lists hold them
    ~Users() {
        for (DWORD h : {alice, bob, alicePub, bobPub}) SCrypto::DestroyKey(h);
    }
};

struct Outcome {
    int rc = -1;
    int code = 0;   // NetException code, when one was thrown
    DWORD version = 0;
};

template <class F>
Outcome run(F f, DWORD version) {
    Outcome o;
    o.version = version;
    try {
        o.rc = f(o.version);
    } catch (NetException& e) {
        o.code = e.GetCode();
    }
    return o;
}

bool ok(const Outcome& o) { return o.rc == 0 && o.code == 0; }

// Alice connects to Bob with the two-key exchange.
struct PeerRun {
    CryptoKey aSend, aRecv, bSend, bRecv;
    Outcome a, b;
    PeerRun(STcpChannel& ca, STcpChannel& cb, DWORD aliceKnowsBob, DWORD aliceOwn, DWORD bobKnowsAlice, DWORD bobOwn,
            DWORD bobSeesUid = kAlice)
        : aSend(kAlice, aliceKnowsBob), aRecv(kBob, aliceOwn), bSend(kBob, bobKnowsAlice), bRecv(bobSeesUid, bobOwn) {
        auto fb = std::async(std::launch::async, [&] {
            return run([&](DWORD& v) { return OnIdentify(&cb, &bSend, &bRecv, v, 1, 10000); }, 0x0217);
        });
        a = run([&](DWORD& v) { return Identify(&ca, &aSend, &aRecv, v, 1, 10000); }, 0x0223);
        if (!ok(a)) ca.Close();   // as a caller that gives up closes its end
        b = fb.get();
        if (!ok(b)) cb.Close();
    }
};

TEST(Handshake, IdentifyAuthenticatesBothAndExchangesVersions) {
    Users u;
    ChannelPair p;
    PeerRun r(*p.a, *p.b, u.bobPub, u.alice, u.alicePub, u.bob);
    ASSERT_TRUE(ok(r.a)) << r.a.rc << "/" << r.a.code;
    ASSERT_TRUE(ok(r.b)) << r.b.rc << "/" << r.b.code;
    EXPECT_EQ(r.a.version, 0x0217u);   // the peer's version comes back
    EXPECT_EQ(r.b.version, 0x0223u);
    // The request code and an answer, over new streams built on the keys.
    RC4Stream sa(p.a.get(), &r.aSend, &r.aRecv);
    RC4Stream sb(p.b.get(), &r.bSend, &r.bRecv);
    sa << WORD(12) << CString("message");
    WORD code;
    CString text;
    sb >> code >> text;
    EXPECT_EQ(code, 12);
    EXPECT_STREQ((LPCSTR)text, "message");
    sb << int(1);
    int answer;
    sa >> answer;
    EXPECT_EQ(answer, 1);
    // The raw keystream pairs up as the file transfer uses it.
    BYTE block[100], orig[100];
    for (int i = 0; i < 100; i++) block[i] = orig[i] = BYTE(i);
    ASSERT_TRUE(SCrypto::Encrypt(&r.aRecv, block, 100));
    EXPECT_NE(0, std::memcmp(block, orig, 100));
    ASSERT_TRUE(SCrypto::Decrypt(&r.bSend, block, 100));
    EXPECT_EQ(0, std::memcmp(block, orig, 100));
}

TEST(Handshake, WrongStaticKeyFailsOnBothSides) {
    Users u;
    DWORD mallory = new_key(), malloryPub = public_of(mallory);
    struct { const char* what; DWORD aliceKnowsBob, aliceOwn, bobKnowsAlice, bobOwn, bobSeesUid; } cases[] = {
        // Mallory poses as Alice: Bob holds Alice's key for her uid.
        {"initiator with another key", u.bobPub, mallory, u.alicePub, u.bob, kAlice},
        // Alice holds a stale key for Bob: only the real holder of it can answer.
        {"responder not the key's holder", malloryPub, u.alice, u.alicePub, u.bob, kAlice},
        // The hello named another uid than the one the initiator binds.
        {"uid in the hello differs", u.bobPub, u.alice, u.alicePub, u.bob, 10099},
        // Bob has no private key to answer with.
        {"responder without private key", u.bobPub, u.alice, u.alicePub, u.bobPub, kAlice},
    };
    for (auto& c : cases) {
        ChannelPair p;
        PeerRun r(*p.a, *p.b, c.aliceKnowsBob, c.aliceOwn, c.bobKnowsAlice, c.bobOwn, c.bobSeesUid);
        EXPECT_FALSE(ok(r.a)) << c.what;
        EXPECT_FALSE(ok(r.b)) << c.what;
        EXPECT_FALSE(r.aSend.HasSession()) << c.what;
        EXPECT_FALSE(r.bRecv.HasSession()) << c.what;
    }
    SCrypto::DestroyKey(mallory);
    SCrypto::DestroyKey(malloryPub);
}

// Messages: 113 bytes from Alice, 65 back, then 33 bytes of confirmation.
// The receiver of a changed message refuses it; the other side fails too:
// at once, or (for the last message) at its first read.
TEST(Handshake, FlippedBitInAnyMessageFailsBothSides) {
    Users u;
    const size_t none = size_t(-1);
    struct { const char* what; size_t toBob, toAlice; } cases[] = {
        {"message 1 kind", 0, none},        {"message 1 ephemeral", 5, none},
        {"message 1 static", 50, none},     {"message 1 payload", 100, none},
        {"message 1 last byte", 112, none}, {"message 2 kind", none, 0},
        {"message 2 ephemeral", none, 17},  {"message 2 tag", none, 64},
        {"confirmation", 113 + 20, none},
    };
    for (auto& c : cases) {
        Relay relay(flip_at(c.toBob, 0x40), flip_at(c.toAlice, 0x02));
        PeerRun r(relay.first(), relay.second(), u.bobPub, u.alice, u.alicePub, u.bob);
        EXPECT_FALSE(ok(r.b)) << c.what;
        if (ok(r.a)) {
            EXPECT_GE(c.toBob, size_t(113)) << c.what;   // only the confirmation can pass unnoticed here
            RC4Stream s(&relay.first(), &r.aSend, &r.aRecv);
            int code = 0;
            try {
                WORD w;
                s >> w;
            } catch (NetException& e) {
                code = e.GetCode();
            }
            EXPECT_EQ(code, NET_BROKEN) << c.what;
        }
    }
}

// Messages that come in pieces (a byte a write) are read whole, and a
// refusal of one byte is known as one.
TEST(Handshake, MessagesInPiecesAreReadWhole) {
    Users u;
    Relay relay(nullptr, nullptr, 1);
    PeerRun r(relay.first(), relay.second(), u.bobPub, u.alice, u.alicePub, u.bob);
    EXPECT_TRUE(ok(r.a)) << r.a.rc << "/" << r.a.code;
    EXPECT_TRUE(ok(r.b)) << r.b.rc << "/" << r.b.code;
    Relay refusing(nullptr, nullptr, 1);
    PeerRun no(refusing.first(), refusing.second(), u.bobPub, u.alice, u.alicePub, u.bobPub);
    EXPECT_EQ(no.a.rc, NET_KEY_REFUSED);
    EXPECT_EQ(no.b.rc, NET_KEY_REFUSED);
}

TEST(Handshake, OneKeyExchangeProvesBothKeys) {
    Users u;
    ChannelPair p;
    CryptoKey aKey(kAlice, u.bobPub);                  // (own uid, peer's public key)
    auto b = std::async(std::launch::async, [&] {
        CryptoKey* A = new CryptoKey(kAlice, u.bob);   // (peer uid, own personal key)
        CryptoKey* B = new CryptoKey(kBob, u.alicePub);
        DWORD v = 5;
        int rc = RecvKeyFromClient(p.b.get(), A, B, v, 10000);
        delete B;   // A serves as both keys from here on
        std::unique_ptr<CryptoKey> keep(A);
        if (rc != 0) return std::make_pair(rc, CString());
        RC4Stream s(p.b.get(), A, A);
        CString t;
        s >> t;
        s << CString("pong");
        return std::make_pair(int(v), t);
    });
    DWORD v = 6;
    ASSERT_EQ(SendKeyToClient(p.a.get(), &aKey, v, 1, u.alice, 10000), 0);
    EXPECT_EQ(v, 5u);
    RC4Stream s(p.a.get(), &aKey, &aKey);
    s << CString("ping");
    CString pong;
    s >> pong;
    auto res = b.get();
    EXPECT_EQ(res.first, 6);
    EXPECT_STREQ((LPCSTR)res.second, "ping");
    EXPECT_STREQ((LPCSTR)pong, "pong");
}

TEST(Handshake, OneKeyExchangeRefusesAnImpostor) {
    Users u;
    DWORD mallory = new_key();
    ChannelPair p;
    CryptoKey mKey(kAlice, u.bobPub);
    auto b = std::async(std::launch::async, [&] {
        CryptoKey A(kAlice, u.bob), B(kBob, u.alicePub);
        DWORD v = 0;
        try {
            return RecvKeyFromClient(p.b.get(), &A, &B, v, 10000);
        } catch (NetException&) {
            return -1;
        }
    });
    DWORD v = 0;
    int rc = -1;
    try {
        rc = SendKeyToClient(p.a.get(), &mKey, v, 1, mallory, 10000);
    } catch (NetException&) {
    }
    EXPECT_NE(rc, 0);
    EXPECT_NE(b.get(), 0);
    SCrypto::DestroyKey(mallory);
}

// The server exchange in packets: the key block rides in the request, the
// answer in the reply; what rides with the key block is already enciphered.
TEST(Handshake, PacketFormWithTheServer) {
    Users u;
    DWORD server = new_key(), serverPub = public_of(server);
    CryptoKey clientKey(kAlice, serverPub);
    CMemFile request;
    ASSERT_EQ(SendKey(&request, &clientKey, 1, u.alice), 0);
    ULONGLONG blockLen = request.GetLength();
    EXPECT_EQ(blockLen, 113u);
    BYTE body[] = "login body";
    ASSERT_TRUE(SCrypto::Encrypt(&clientKey, body, sizeof body));
    request.Write(body, sizeof body);
    BYTE* req = request.Detach();

    // The server: the key it holds for uid 10001 is Alice's.
    CryptoKey serverSide(1, server), held(kAlice, u.alicePub);
    BYTE peer[32];
    tether::HsPayload payload;
    ASSERT_EQ(AcceptKey(req, DWORD(blockLen), kAlice, &serverSide, &held, peer, &payload), 0);
    EXPECT_EQ(payload.flags, 1u);
    BYTE got[sizeof body];
    std::memcpy(got, req + blockLen, sizeof got);
    ASSERT_TRUE(SCrypto::Decrypt(&serverSide, got, sizeof got));
    EXPECT_STREQ((char*)got, "login body");
    CMemFile reply;
    ASSERT_EQ(SendKeyReply(&reply, &serverSide, 0x0300), 0);
    ULONGLONG replyLen = reply.GetLength();
    BYTE answer[] = "status reply";
    ASSERT_TRUE(SCrypto::Encrypt(&serverSide, answer, sizeof answer));
    reply.Write(answer, sizeof answer);
    BYTE* rep = reply.Detach();

    DWORD serverVersion = 0;
    ASSERT_EQ(RecvKeyReply(rep, DWORD(replyLen), &clientKey, &serverVersion), 0);
    EXPECT_EQ(serverVersion, 0x0300u);
    ASSERT_TRUE(SCrypto::Decrypt(&clientKey, rep + replyLen, sizeof answer));
    EXPECT_STREQ((char*)rep + replyLen, "status reply");
    // And on, both ways, with the final keys.
    BYTE more[] = "next request";
    ASSERT_TRUE(SCrypto::Encrypt(&clientKey, more, sizeof more));
    ASSERT_TRUE(SCrypto::Decrypt(&serverSide, more, sizeof more));
    EXPECT_STREQ((char*)more, "next request");
    free(req);
    free(rep);
    for (DWORD h : {server, serverPub}) SCrypto::DestroyKey(h);
}

TEST(Handshake, PacketFormRefusals) {
    Users u;
    DWORD server = new_key(), serverPub = public_of(server), other = new_key();
    auto block = [&](DWORD own, std::vector<BYTE>& out, CryptoKey& clientKey) {
        CMemFile f;
        EXPECT_EQ(SendKey(&f, &clientKey, 0, own), 0);
        out.resize(size_t(f.GetLength()));
        f.SeekToBegin();
        f.Read(out.data(), UINT(out.size()));
    };
    {   // The key block of someone who is not the uid's holder.
        CryptoKey ck(kAlice, serverPub), ss(1, server), held(kAlice, u.alicePub);
        std::vector<BYTE> b;
        block(other, b, ck);
        BYTE peer[32];
        EXPECT_EQ(AcceptKey(b.data(), DWORD(b.size()), kAlice, &ss, &held, peer), NET_KEY_REFUSED);
        // Without a held key the server learns the key and decides itself.
        CryptoKey ss2(1, server);
        EXPECT_EQ(AcceptKey(b.data(), DWORD(b.size()), kAlice, &ss2, NULL, peer), 0);
        CryptoKey otherKey(0, other);
        BYTE pb[128];
        otherKey.GetPBlob(pb, sizeof pb);
        EXPECT_EQ(0, std::memcmp(peer, pb + 2, 32));
    }
    {   // Another uid than the one the client bound.
        CryptoKey ck(kAlice, serverPub), ss(1, server);
        std::vector<BYTE> b;
        block(u.alice, b, ck);
        BYTE peer[32];
        EXPECT_EQ(AcceptKey(b.data(), DWORD(b.size()), kBob, &ss, NULL, peer), NET_KEY_REFUSED);
    }
    // Every flipped bit of the key block and of the reply is refused.
    for (size_t bit = 0; bit < 113 * 8; bit += 13) {
        CryptoKey ck(kAlice, serverPub), ss(1, server);
        std::vector<BYTE> b;
        block(u.alice, b, ck);
        b[bit / 8] ^= BYTE(1 << (bit % 8));
        BYTE peer[32];
        EXPECT_EQ(AcceptKey(b.data(), DWORD(b.size()), kAlice, &ss, NULL, peer), NET_KEY_REFUSED) << bit;
    }
    for (size_t bit = 0; bit < 65 * 8; bit += 11) {
        CryptoKey ck(kAlice, serverPub), ss(1, server);
        std::vector<BYTE> b;
        block(u.alice, b, ck);
        BYTE peer[32];
        ASSERT_EQ(AcceptKey(b.data(), DWORD(b.size()), kAlice, &ss, NULL, peer), 0);
        CMemFile reply;
        ASSERT_EQ(SendKeyReply(&reply, &ss, 1), 0);
        std::vector<BYTE> r(size_t(reply.GetLength()));
        reply.SeekToBegin();
        reply.Read(r.data(), UINT(r.size()));
        r[bit / 8] ^= BYTE(1 << (bit % 8));
        EXPECT_EQ(RecvKeyReply(r.data(), DWORD(r.size()), &ck), NET_KEY_REFUSED) << bit;
        EXPECT_FALSE(SCrypto::Encrypt(&ck, r.data(), 1)) << bit;   // no keys after a refused reply
    }
    {   // The server's refusal.
        CryptoKey ck(kAlice, serverPub);
        std::vector<BYTE> b;
        block(u.alice, b, ck);
        CMemFile no;
        SendKeyRefusal(&no);
        BYTE one = 0xEE;
        no.SeekToBegin();
        no.Read(&one, 1);
        EXPECT_EQ(RecvKeyReply(&one, 1, &ck), NET_KEY_REFUSED);
    }
    for (DWORD h : {server, serverPub, other}) SCrypto::DestroyKey(h);
}

TEST(Handshake, ServerExchangeOnAChannel) {
    Users u;
    DWORD server = new_key(), serverPub = public_of(server);
    ChannelPair p;
    auto srv = std::async(std::launch::async, [&] {
        CryptoKey ss(1, server), held(kAlice, u.alicePub);
        BYTE peer[32];
        DWORD v = 0x0300;
        int rc = AcceptKey(p.b.get(), kAlice, &ss, &held, peer, v, 10000);
        if (rc) return CString("refused");
        RC4Stream s(p.b.get(), &ss, &ss);
        CString t;
        s >> t;
        return t;
    });
    CryptoKey ck(kAlice, serverPub);
    ASSERT_EQ(SendKey(p.a.get(), &ck, 1, u.alice, 10000), 0);
    RC4Stream s(p.a.get(), &ck, &ck);
    s << CString("hello server");
    EXPECT_STREQ((LPCSTR)srv.get(), "hello server");
    for (DWORD h : {server, serverPub}) SCrypto::DestroyKey(h);
}

// Every exchange on a channel ends within the limit its caller gives,
// against a silent other side and on a channel with no time-out of its own.
TEST(Handshake, EveryExchangeEndsWithinTheLimitItIsGiven) {
    Users u;
    DWORD server = new_key(), serverPub = public_of(server);
    const DWORD kLimit = 400;
    struct Case {
        const char* what;
        std::function<int(STcpChannel&)> call;
    } cases[] = {
        {"Identify", [&](STcpChannel& c) {
             CryptoKey s(kAlice, u.bobPub), r(kBob, u.alice);
             DWORD v = 1;
             return Identify(&c, &s, &r, v, 1, kLimit);
         }},
        {"OnIdentify", [&](STcpChannel& c) {
             CryptoKey s(kBob, u.alicePub), r(kAlice, u.bob);
             DWORD v = 1;
             return OnIdentify(&c, &s, &r, v, 1, kLimit);
         }},
        {"SendKeyToClient", [&](STcpChannel& c) {
             CryptoKey k(kAlice, u.bobPub);
             DWORD v = 1;
             return SendKeyToClient(&c, &k, v, 1, u.alice, kLimit);
         }},
        {"RecvKeyFromClient", [&](STcpChannel& c) {
             CryptoKey own(kAlice, u.bob), peer(kBob, u.alicePub);
             DWORD v = 1;
             return RecvKeyFromClient(&c, &own, &peer, v, kLimit);
         }},
        {"SendKey", [&](STcpChannel& c) {
             CryptoKey k(kAlice, serverPub);
             return SendKey(&c, &k, 0, u.alice, kLimit);
         }},
        {"AcceptKey", [&](STcpChannel& c) {
             CryptoKey ss(1, server), held(kAlice, u.alicePub);
             BYTE peer[32];
             DWORD v = 1;
             return AcceptKey(&c, kAlice, &ss, &held, peer, v, kLimit);
         }},
    };
    for (auto& c : cases) {
        ChannelPair p;
        p.a->SetTimeout(NET_NO_TIMEOUT);   // only the call's own limit holds it
        HANDLE done = CreateEventA(NULL, TRUE, FALSE, NULL);
        int code = 0;
        DWORD took = 0;
        std::thread t([&] {
            DWORD t0 = GetTickCount();
            try {
                c.call(*p.a);
            } catch (NetException& e) {
                code = e.GetCode();
            }
            took = GetTickCount() - t0;
            SetEvent(done);
        });
        bool ended = WaitForSingleObject(done, 5000) == WAIT_OBJECT_0;
        if (!ended) p.a->Cancel();   // a hang: free the thread before the channel goes
        t.join();
        CloseHandle(done);
        EXPECT_TRUE(ended) << c.what << " waited past its limit";
        EXPECT_EQ(code, NET_TIMEOUT) << c.what;
        EXPECT_GE(took + 50, kLimit) << c.what;
    }
    for (DWORD h : {server, serverPub}) SCrypto::DestroyKey(h);
}

}  // namespace
