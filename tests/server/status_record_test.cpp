// Status records say where a user listens: the address the server sees,
// the listener's port and the second address from the login, the link
// flags with the capability word, the version and the protocol.
#include "raw_request.h"

#include <quarry_version.h>

#include "status_record.h"

namespace {

const DWORD A = 41101, B = 41102;

packet::LoginBody Login(const char* address, WORD port, uint32_t localIp, uint16_t proxyFlags, uint16_t session) {
    packet::LoginBody b;
    if (address) {
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = inet_addr(address);
        memcpy(b.listenAddr, &sa, sizeof b.listenAddr);
    }
    b.localIp = localIp;
    b.proxyFlags = proxyFlags;
    b.sessionFlags = session;
    return b;
}

TEST(StatusRecord, SaysWhereTheUserListensAndWhatItCanDo) {
    const uint32_t lo = inet_addr("127.0.0.1"), lo5 = inet_addr("127.0.0.5"), lan = inet_addr("10.1.2.3");
    struct Case {
        const char* what;
        packet::LoginBody login;
        uint32_t seen;
        WORD port;
        uint32_t second;
        uint32_t linkFlags;
        const char* text;
    } cases[] = {
        {"loopback listener, enhanced", Login("127.0.0.1", 5000, lan, 0, 0x0004), lo, 5000, lo, 0x00040100, "127.0.0.1"},
        {"takes relayed connections", Login("127.0.0.1", 5000, 0, 0, 0x0005), lo, 5000, lo, 0x00050100, "127.0.0.1"},
        {"other session bits carry nothing", Login("127.0.0.1", 5000, 0, 0, 0xFFFA), lo, 5000, lo, 0x00000100,
         "127.0.0.1"},
        {"listener on every address", Login("0.0.0.0", 6000, 0, 0, 0), lo, 6000, lo, 0x100, "127.0.0.1"},
        {"LAN listener, loopback local address", Login("10.1.2.3", 6000, lo5, 0, 0), lo, 6000, lo5, 0x100,
         "127.0.0.1"},
        {"LAN only: no second address", Login("10.1.2.3", 6000, lan, 0, 0), lo, 6000, 0, 0x100, "127.0.0.1"},
        {"no listener", Login(NULL, 0, lo, 0, 0), lo, 0, 0, 0x100, "127.0.0.1"},
        {"listener without a port", Login("127.0.0.1", 0, lo, 0, 0), lo, 0, 0, 0x100, "127.0.0.1"},
        {"proxy flags: the low byte", Login("127.0.0.1", 5000, 0, 0x1205, 0), lo, 5000, lo, 0x105, "127.0.0.1"},
        {"seen at another loopback address", Login("127.0.0.1", 5000, 0, 0, 0), lo5, 5000, lo, 0x100, "127.0.0.5"},
        {"seen elsewhere: loopback goes out", Login("127.0.0.1", 5000, 0, 0, 0), lan, 5000, lo, 0x100,
         "127.0.0.1"},
    };
    for (const Case& c : cases) {
        record::StatusHead h = record::MakeStatusHead(c.login, c.seen);
        EXPECT_EQ(h.port, c.port) << c.what;
        EXPECT_EQ(h.secondAddress, c.second) << c.what;
        EXPECT_EQ(h.linkFlags, c.linkFlags) << c.what;
        EXPECT_EQ(h.addressText, c.text) << c.what;
        EXPECT_EQ(h.address, inet_addr(c.text)) << c.what;
        EXPECT_EQ(h.protocol, 2) << c.what;
    }
}

BOOL NotEnhanced() { return FALSE; }

struct Pair {
    StandIn server;
    DWORD hServer = 0, keyA = 0, keyB = 0;
    Pair() {
        hServer = server.ServerKey();
        std::vector<DWORD> keys = server.AddUsers({{A, {B}, {}}, {B, {}, {}}});
        keyA = keys[0], keyB = keys[1];
        EXPECT_TRUE(keyA && keyB && hServer);
        EXPECT_TRUE(server.Start());
    }
};

void ExpectRecordOf(const DynamicUserInfo& r, Client& of, BYTE status, DWORD caps, const char* what) {
    const sockaddr_in* listen = reinterpret_cast<const sockaddr_in*>(of.m_Session.GetListenAddr());
    ASSERT_EQ(listen->sin_family, AF_INET) << what;
    EXPECT_EQ(r.m_bStatus, status) << what;
    EXPECT_EQ(r.m_wPort, ntohs(listen->sin_port)) << what;
    EXPECT_NE(r.m_wPort, 0) << what;
    EXPECT_EQ(r.m_dwSecondAddress, listen->sin_addr.s_addr) << what;
    EXPECT_EQ(r.m_dwAddress, inet_addr("127.0.0.1")) << what;
    EXPECT_STREQ(r.m_strAddress, "127.0.0.1") << what;
    EXPECT_EQ(r.m_dwLinkFlags, 0x100u | caps << 16) << what;
    EXPECT_EQ(r.m_dwVersion, PackVerInfo()) << what;
    EXPECT_EQ(r.m_bProtocol, 2) << what;
    EXPECT_EQ(r.m_dwConnectState, 0u) << what;
}

TEST(StatusRecord, TheClientsListAndPushesCarryTheListenerAndCapabilities) {
    struct Case {
        const char* what;
        BOOL (*enhanced)();
        DWORD caps;
    } cases[] = {{"enhanced", NULL, 0x0005}, {"not enhanced", NotEnhanced, 0x0001}};   // bit 0: relays answered
    for (const Case& c : cases) {
        Pair p;
        Client a(p.server, A, p.keyA, p.hServer, ProxyChoice(), 70000, c.enhanced);
        ASSERT_TRUE(a.Online()) << c.what;
        Client b(p.server, B, p.keyB, p.hServer);
        ASSERT_TRUE(b.Online()) << c.what;

        // B's login reply lists A with A's listener.
        std::vector<BYTE> first;
        ASSERT_TRUE(WaitForCode(b.m_Sink, 9, 5000, &first)) << c.what;
        std::vector<DynamicUserInfo> list;
        ASSERT_TRUE(ReadStatusList(first, &list)) << c.what;
        ASSERT_EQ(list.size(), 1u) << c.what;
        EXPECT_EQ(list[0].m_dwUID, A) << c.what;
        ExpectRecordOf(list[0], a, STATUS_ONLINE, c.caps, c.what);

        // A hears of B with B's own listener.
        ASSERT_TRUE(a.m_Sink.WaitStatus(B, STATUS_ONLINE, 10000)) << c.what;
        DynamicUserInfo rb;
        ASSERT_TRUE(LatestRecord(a.m_Sink, B, &rb)) << c.what;
        ExpectRecordOf(rb, b, STATUS_ONLINE, 0x0005, c.what);

        // A status push says the same, with the new status.
        a.m_Session.SetStatus(STATUS_BUSY);
        ASSERT_TRUE(b.m_Sink.WaitStatus(A, STATUS_BUSY, 10000)) << c.what;
        DynamicUserInfo ra;
        ASSERT_TRUE(LatestRecord(b.m_Sink, A, &ra)) << c.what;
        ExpectRecordOf(ra, a, STATUS_BUSY, c.caps, c.what);
    }
}

}  // namespace
