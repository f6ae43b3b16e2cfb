#include "peer_fixture.h"

#include "message_pump.h"

#include <quarry_version.h>

#include "app/program_wiring.h"
#include "peer/peer_acceptance.h"
#include "session_fixture.h"
#include "transaction/incoming_request.h"

TestKeys::TestKeys() : TestKeys(0) {}

TestKeys::TestKeys(DWORD adoptPair) : pair(adoptPair) {
    if (pair == 0) {
        EXPECT_TRUE(SCrypto::GenXKey(&pair));
    }
    CryptoKey full(0, pair), half;
    BYTE b[256];
    DWORD n = full.GetPBlob(b, sizeof b);
    blob.assign(reinterpret_cast<char*>(b), n);
    EXPECT_TRUE(SCrypto::SetBlob(&half, b, n));
    pub = half.Detach();
}

TestKeys::~TestKeys() {
    if (pair) SCrypto::DestroyKey(pair);
    if (pub) SCrypto::DestroyKey(pub);
}

DWORD Addr(const char* dotted) { return inet_addr(dotted); }

TestListener::TestListener(const char* address, WORD port) : m_Channel(NET_INFO{0, 1, 0, 0}, port, Addr(address), 1) {
    StartLayers();
    m_Ok = m_Channel.Listen() != FALSE;
    DWORD a = 0;
    if (m_Ok) m_Channel.GetSockName(a, m_Port);
}

std::unique_ptr<STcpChannel> TestListener::Accept(DWORD ms) {
    std::unique_ptr<STcpChannel> c(new STcpChannel(NET_INFO{4, 1, 0, 0}));
    try {
        m_Channel.Accept(c.get(), ms);
    } catch (NetException&) {
        return nullptr;
    }
    c->SetTimeout(10000);
    return c;
}

void FreeKeys(CryptoKey*& send, CryptoKey*& recv) {
    if (recv != send) delete recv;
    delete send;
    send = recv = NULL;
}

int RemotePeer::Answer(SNetChannel* ch, DWORD callerUid, DWORD callerPub, peer::Hello* hello, CryptoKey** send,
                       CryptoKey** recv) {
    *send = *recv = NULL;
    try {
        BYTE b[peer::kHelloSize];
        ch->Read(b, sizeof b, 10000);
        if (peer::ParseHello(b, sizeof b, uid, hello) != peer::HELLO_OK) return -1;
        CryptoKey* toCaller = new CryptoKey(uid, callerPub);
        CryptoKey* mine = new CryptoKey(callerUid, keys.pair);
        DWORD v = 0x0223;
        int rc;
        if (peer::ExchangeFlags(hello->exchange) & peer::kOneKeyExchange) {
            rc = RecvKeyFromClient(ch, mine, toCaller, v, 10000);
            delete toCaller;
            toCaller = mine;
        } else {
            rc = OnIdentify(ch, toCaller, mine, v, 1, 10000);
        }
        *send = toCaller;
        *recv = mine;
        if (rc != 0) FreeKeys(*send, *recv);
        return rc;
    } catch (NetException& e) {
        FreeKeys(*send, *recv);
        return -100 - e.GetCode();
    }
}

int RemotePeer::Call(SNetChannel* ch, DWORD calleeUid, DWORD calleePub, CryptoKey** send, CryptoKey** recv,
                     DWORD claimUid, BYTE flags) {
    *send = *recv = NULL;
    DWORD me = claimUid ? claimUid : uid;
    try {
        BYTE hello[peer::kHelloSize];
        peer::EncodeHello(peer::MakeExchangeWord(3, flags, 0), me, hello);
        ch->Write(hello, sizeof hello, 5000);
        *send = new CryptoKey(me, calleePub);
        DWORD v = 0x0223;
        int rc;
        if (flags & peer::kOneKeyExchange) {
            *recv = *send;
            rc = SendKeyToClient(ch, *send, v, 1, keys.pair, 10000);
        } else {
            *recv = new CryptoKey(calleeUid, keys.pair);
            rc = Identify(ch, *send, *recv, v, 1, 10000);
        }
        if (rc != 0) FreeKeys(*send, *recv);
        return rc;
    } catch (NetException& e) {
        FreeKeys(*send, *recv);
        return -100 - e.GetCode();
    }
}

bool SeesClose(SNetChannel* ch, DWORD ms) {
    BYTE b[64];
    try {
        // Whatever was still under way (a refusal byte) comes first.
        for (int i = 0; i < 4; ++i) ch->ReadSome(b, sizeof b, ms);
        return false;
    } catch (NetException& e) {
        return e.GetCode() == NET_BROKEN;
    }
}

// ---- the account


void PeerTest::SetUp() {
    StartLayers();
    QuarryTest::SetUp();
    SDB::SetKeyFactory(&SProgramWiring::KeyFromStoredBlob);   // contacts' keys as the program makes them
    ASSERT_EQ(0, m_list.Load(&m_view));
    m_Settings.m_ServerAddress = "127.0.0.1";
    m_Env.ownUid = kOwn;
    m_Env.ownVersion = PackVerInfo();
    m_Env.hPersonalKey = m_Own.pair;
    m_Env.serverAddress = "127.0.0.1";
    m_Env.contacts = &m_list;
    m_Env.peerMethods = 15;
    SetTransactionEnv(&m_Env);
}

void PeerTest::TearDown() {
    SetTransactionEnv(NULL);
    m_list.Clear();
    QuarryTest::TearDown();
}

void PeerTest::AddPeer(DWORD uid, const TestKeys& keys) {
    UserInfo info(uid);
    info.m_strNick.Format("peer%lu", (unsigned long)uid);
    ASSERT_EQ(0, m_list.AddToContactList(&info, reinterpret_cast<const BYTE*>(keys.blob.data()),
                                         DWORD(keys.blob.size()), "Friends"));
}

void PeerTest::SetOnline(DWORD uid, const char* address, WORD port, const char* second, DWORD linkFlags,
                         BYTE protocol) {
    ContactListItem* entry = m_list.FindUser(uid);
    ASSERT_TRUE(entry != NULL);
    DynamicUserInfo r;
    r.m_dwUID = uid;
    r.m_bStatus = STATUS_ONLINE;
    r.m_dwAddress = Addr(address);
    r.m_wPort = port;
    r.m_dwLinkFlags = linkFlags;
    r.m_dwSecondAddress = second ? Addr(second) : 0;
    r.m_dwVersion = PackVerInfo();
    r.m_bProtocol = protocol;
    m_list.UpdateUserStatus(entry, r);
}

void PeerTest::SetOffline(DWORD uid) {
    ContactListItem* entry = m_list.FindUser(uid);
    ASSERT_TRUE(entry != NULL);
    DynamicUserInfo r;
    r.m_dwUID = uid;
    r.m_bStatus = STATUS_OFFLINE;
    m_list.UpdateUserStatus(entry, r);
}

DynamicUserInfo PeerTest::Net(DWORD uid) {
    DynamicUserInfo info;
    m_list.GetUserNetInfo(uid, &info);
    return info;
}

// ---- the accepting side

std::atomic<int> g_EchoRuns(0);
std::atomic<DWORD> g_EchoTimeout(0);

namespace {
class EchoIncoming : public SIncomingRequest {
public:
    EchoIncoming(const SIncomingArrival& a, bool onWorker)
        : SIncomingRequest(a.channel, a.sendKey, a.receiveKey, a.uid, a.owner), m_bOnWorker(onWorker) {}
    WORD GetCode() const override { return REQ_CHAT; }
    void Run() override {
        if (!m_bOnWorker) return SIncomingRequest::Run();
        ExecuteGuarded();
        PostCompletion((LPARAM)this);
    }
    void Execute() override {
        g_EchoTimeout = m_pChannel->GetTimeout();
        RC4Stream s(m_pChannel, m_pSendKey, m_pReceiveKey);
        DWORD x = 0;
        s >> x;
        s << DWORD(x + 1);
        ++g_EchoRuns;
    }
    bool m_bOnWorker;
};
}  // namespace

STransaction* BuildEcho(const SIncomingArrival& a) { return new EchoIncoming(a, false); }
STransaction* BuildEchoOnWorker(const SIncomingArrival& a) { return new EchoIncoming(a, true); }

void AcceptTest::SetUp() {
    PeerTest::SetUp();
    ASSERT_TRUE(m_Listener.Ok());
    m_Manager = new CTransactionManager;
    STransactionManagerConfig config;
    config.filter = &m_Filter;
    config.ownUid = kOwn;
    m_Manager->Configure(config);
    ASSERT_TRUE(m_Manager->CreateManagerWindow());
    ASSERT_TRUE(m_Manager->Factory().SetBuilder(REQ_CHAT, BuildEcho));
    g_EchoRuns = 0;
}

void AcceptTest::TearDown() {
    // Workers still running hold the manager: let them end first.
    EXPECT_TRUE(EntriesGone(40000));
    PumpUntil([] { return false; }, 200);
    delete m_Manager;
    m_Manager = NULL;
    PeerTest::TearDown();
}

bool AcceptTest::PumpUntil(const std::function<bool()>& done, DWORD ms) {
    return PumpMessagesUntil(done, ms);
}

std::unique_ptr<STcpChannel> AcceptTest::Connect(DWORD handshakeLimit) {
    m_Manager->m_AcceptHook = MakePeerAcceptHook(m_Manager, NULL, handshakeLimit);
    std::unique_ptr<STcpChannel> caller(new STcpChannel(NET_INFO{0, 1, 0, 0}));
    std::unique_ptr<STcpChannel> accepted;
    std::thread t([&] { accepted = m_Listener.Accept(5000); });
    try {
        caller->Connect("127.0.0.1", m_Listener.Port(), 5000);
    } catch (NetException&) {
    }
    t.join();
    EXPECT_TRUE(accepted != nullptr);
    if (accepted) {
        // As the session's accept thread hands it over.
        STcpChannel* in = accepted.release();
        if (!m_Manager->OnAccepted(in)) delete in;
    }
    caller->SetTimeout(10000);
    return caller;
}
