// A transaction's own channel to the server: the hello words, the key
// exchange with the server's key, and the refusals.
#include "tx_fixture.h"

#include <cstring>

#include "peer/peer_hello.h"
#include "settings/connection_settings.h"
#include "transaction/transaction.h"

namespace {

struct Init {
    Init() { StartLayers(); }
} g_init;

// The server's side of one connection, on a thread: reads the hello, then
// answers the key exchange with serverPrivate, checking the user against
// userPublic.
struct FakeServer {
    STcpChannel listener{tag(), 0, inet_addr("127.0.0.1")};
    WORD port = 0;
    BYTE hello[12] = {};
    int keyResult = -1;
    std::unique_ptr<STcpChannel> conn;
    std::unique_ptr<CryptoKey> key;
    std::thread t;

    FakeServer(DWORD uid, DWORD serverPrivate, DWORD userPublic) {
        EXPECT_TRUE(listener.Listen());
        DWORD a;
        listener.GetSockName(a, port);
        t = std::thread([=] {
            conn.reset(new STcpChannel(tag(4)));
            key.reset(new CryptoKey(1, serverPrivate));
            CryptoKey expected(uid, userPublic);
            try {
                listener.Accept(conn.get(), 10000);
                conn->Read(hello, sizeof hello, 10000);
                BYTE peerPublic[32];
                DWORD version = 0x0223;
                conn->SetTimeout(10000);
                keyResult = AcceptKey(conn.get(), uid, key.get(), &expected, peerPublic, version);
            } catch (NetException& e) {
                keyResult = 1000 + e.GetCode();
            }
        });
    }
    void Join() {
        if (t.joinable()) t.join();
    }
    ~FakeServer() {
        listener.Cancel();
        if (conn) conn->Cancel();
        Join();
    }
};

struct Keys {
    DWORD server = new_key(), serverPub = public_of(server);
    DWORD user = new_key(), userPub = public_of(user);
    DWORD other = new_key(), otherPub = public_of(other);
    ~Keys() {
        for (DWORD h : {server, serverPub, user, userPub, other, otherPub}) SCrypto::DestroyKey(h);
    }
};

DWORD U32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | (DWORD)p[3] << 24; }

TEST(ConnectServer, HelloThenKeysThenTrafficBothWays) {
    Keys k;
    FakeServer server(kAlice, k.server, k.userPub);
    SConnectionSettings settings;
    EnvScope e;
    e.env.settings = &settings;
    e.env.ownUid = kAlice;
    e.env.ownVersion = 0x00020017;
    e.env.hServerKey = k.serverPub;
    e.env.hPersonalKey = k.user;
    e.env.serverAddress = "127.0.0.1";
    e.env.serverPort = server.port;
    STransaction t(1, NULL);
    ASSERT_TRUE(t.ConnectServer()) << t.GetStatus();
    server.Join();
    EXPECT_EQ(server.keyResult, 0);
    EXPECT_EQ(0, std::memcmp(server.hello, "QZRK", 4));
    EXPECT_EQ(U32(server.hello + 4), kAlice);
    EXPECT_EQ(U32(server.hello + 8), 0x00020017u);
    ASSERT_TRUE(t.m_pSendKey != NULL);
    EXPECT_EQ(t.m_pSendKey, t.m_pReceiveKey);
    const NET_INFO& info = t.GetChannel()->GetInfo();
    EXPECT_EQ(info.kind, 1u);
    EXPECT_EQ(info.uid, 1u);
    EXPECT_EQ(info.code, 0);

    RC4Stream client(t.GetChannel(), t.m_pSendKey, t.m_pReceiveKey);
    RC4Stream srv(server.conn.get(), server.key.get(), server.key.get());
    client << (WORD)REQ_ARCHIVE << CString("запрос");
    WORD code = 0;
    CString text;
    srv >> code >> text;
    EXPECT_EQ(code, REQ_ARCHIVE);
    EXPECT_STREQ((LPCSTR)text, "запрос");
    srv << (DWORD)0xA5A5;
    DWORD back = 0;
    client >> back;
    EXPECT_EQ(back, 0xA5A5u);
}

TEST(ConnectServer, RefusedKeysAndNoServer) {
    Keys k;
    struct {
        const char* what;
        DWORD serverPrivate, clientHoldsServer, userKnownAs;
    } cases[] = {
        // Someone else answers at the server's address.
        {"another server key", k.other, k.serverPub, k.userPub},
        // The server holds another key for this user.
        {"user key not the registered one", k.server, k.serverPub, k.otherPub},
    };
    for (auto& c : cases) {
        FakeServer server(kAlice, c.serverPrivate, c.userKnownAs);
        EnvScope e;
        e.env.ownUid = kAlice;
        e.env.hServerKey = c.clientHoldsServer;
        e.env.hPersonalKey = k.user;
        e.env.serverAddress = "127.0.0.1";
        e.env.serverPort = server.port;
        STransaction t(1, NULL);
        EXPECT_FALSE(t.ConnectServer()) << c.what;
        EXPECT_EQ(t.GetStatus(), (DWORD)TX_KEY_REFUSED) << c.what;
        EXPECT_TRUE(t.m_pSendKey == NULL && t.m_pReceiveKey == NULL) << c.what;
        server.conn->Cancel();
        server.Join();
        EXPECT_NE(server.keyResult, 0) << c.what;
    }
    // Nothing listens at the address.
    WORD closed;
    {
        STcpChannel l(tag(), 0, inet_addr("127.0.0.1"));
        ASSERT_TRUE(l.Listen());
        DWORD a;
        l.GetSockName(a, closed);
    }
    EnvScope e;
    e.env.ownUid = kAlice;
    e.env.hServerKey = k.serverPub;
    e.env.hPersonalKey = k.user;
    e.env.serverAddress = "127.0.0.1";
    e.env.serverPort = closed;
    STransaction t(1, NULL);
    EXPECT_FALSE(t.ConnectServer());
    EXPECT_EQ(t.GetStatus(), (DWORD)TX_UNREACHABLE);
    EXPECT_TRUE(t.m_pSendKey == NULL);
}

}  // namespace
