// A transaction's own channel to the server: the hello words, the key
// exchange with the server's key, and the refusals.
#include "tx_fixture.h"

#include <cstring>

#include "wire/peer_hello.h"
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
                keyResult = AcceptKey(conn.get(), uid, key.get(), &expected, peerPublic, version, 10000);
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
    EnvScope e;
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

// A server that takes the connection and the hello and then says nothing.
struct SilentServer {
    STcpChannel listener{tag(), 0, inet_addr("127.0.0.1")};
    WORD port = 0;
    std::atomic<int> accepted{0};
    std::atomic<DWORD> bytesIn{0};
    STcpChannel conn{tag(4)};
    std::thread t;
    SilentServer() {
        EXPECT_TRUE(listener.Listen());
        DWORD a;
        listener.GetSockName(a, port);
        t = std::thread([this] {
            try {
                listener.Accept(&conn, 20000);
                accepted = 1;
                for (;;) {
                    BYTE b[256];
                    bytesIn += conn.ReadSome(b, sizeof b, NET_NO_TIMEOUT);
                }
            } catch (NetException&) {
            }
        });
    }
    ~SilentServer() {
        listener.Cancel();
        conn.Cancel();
        t.join();
    }
};

// ConnectServer on a thread of its own; a call still running after
// bound ms is a hang: the transaction is cancelled so that the thread ends.
struct ConnectRun {
    STransaction tx{1, NULL};
    BOOL result = TRUE;
    DWORD took = 0;
    HANDLE done = CreateEventA(NULL, TRUE, FALSE, NULL);
    std::thread t;
    void Start() {
        t = std::thread([this] {
            DWORD t0 = GetTickCount();
            result = tx.ConnectServer();
            took = GetTickCount() - t0;
            SetEvent(done);
        });
    }
    bool EndsWithin(DWORD bound) {
        bool ended = WaitForSingleObject(done, bound) == WAIT_OBJECT_0;
        if (!ended) tx.Cancel();
        t.join();
        return ended;
    }
    ~ConnectRun() {
        if (t.joinable()) {
            tx.Cancel();
            t.join();
        }
        CloseHandle(done);
    }
};

void AliceAt(EnvScope& e, const Keys& k, WORD port, DWORD serverTimeout) {
    e.env.ownUid = kAlice;
    e.env.hServerKey = k.serverPub;
    e.env.hPersonalKey = k.user;
    e.env.serverAddress = "127.0.0.1";
    e.env.serverPort = port;
    e.env.serverTimeout = serverTimeout;
}

TEST(ConnectServer, ASilentServerEndsItWithinTheServerLimit) {
    Keys k;
    SilentServer server;
    EnvScope e;
    AliceAt(e, k, server.port, 1500);   // the program's limit is 70 s; the same path, shorter
    ConnectRun run;
    run.Start();
    ASSERT_TRUE(run.EndsWithin(10000)) << "ConnectServer waited past its limit";
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.tx.GetStatus(), (DWORD)TX_TIMEOUT);
    EXPECT_GE(run.took + 50, 1500u);
    EXPECT_TRUE(run.tx.m_pSendKey == NULL && run.tx.m_pReceiveKey == NULL);
    // It did reach the server: the hello and the first message went out.
    EXPECT_EQ(server.accepted.load(), 1);
    EXPECT_GT(server.bytesIn.load(), 12u);
}

TEST(ConnectServer, ACancelWhileTheServerIsSilentEndsItAtOnce) {
    Keys k;
    SilentServer server;
    EnvScope e;
    AliceAt(e, k, server.port, 60000);
    ConnectRun run;
    run.Start();
    for (int i = 0; i < 200 && server.bytesIn.load() <= 12; ++i) Sleep(25);
    ASSERT_GT(server.bytesIn.load(), 12u);   // waiting for the server's answer now
    DWORD t0 = GetTickCount();
    run.tx.Cancel();
    ASSERT_TRUE(run.EndsWithin(2000));
    EXPECT_LT(GetTickCount() - t0, 2000u);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.tx.GetStatus(), (DWORD)TX_CANCELLED);
}

// A Cancel that came before the channel existed cannot reach it: the
// transaction looks at its flag once the channel is set, and goes nowhere.
TEST(ConnectServer, ACancelBeforeTheChannelExistsIsNotLost) {
    Keys k;
    SilentServer server;
    EnvScope e;
    AliceAt(e, k, server.port, 60000);
    ConnectRun run;
    run.tx.Cancel();
    run.Start();
    ASSERT_TRUE(run.EndsWithin(2000)) << "the Cancel was lost";
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.tx.GetStatus(), (DWORD)TX_CANCELLED);
    Sleep(300);
    EXPECT_EQ(server.accepted.load(), 0);
}

}  // namespace
