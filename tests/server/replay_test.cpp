// A login recorded on the wire and sent again logs nobody in: the stand-in
// answers the handshake, but the user goes online only with the first
// packet tagged with the session's final keys; a handshake older than the
// bound is refused outright. And a user who logs in while another changes
// status hears of the change once he is online.
#include "session_fixture.h"

#include <memory>
#include <mutex>
#include <thread>

#include "wire/packet_format.h"

namespace {

const DWORD A = 41701, B = 41702;
const NET_INFO kTag = {0, 1, 0, 0};
// Login: 46 header bytes, the 113-byte handshake, 25 body bytes and the tag.
const size_t kLoginBytes = 200;

// Passes one client's connection on to the stand-in and keeps a copy of
// everything the client sent.
class Recorder {
public:
    explicit Recorder(WORD target) : m_Listener(kTag, 0, inet_addr("127.0.0.1")), m_Target(target) {
        m_Listener.Listen();
        DWORD a;
        m_Listener.GetSockName(a, m_Port);
        m_Thread = std::thread([this] { Run(); });
    }
    ~Recorder() {
        m_Listener.Cancel();
        if (m_Client) m_Client->Cancel();
        if (m_Server) m_Server->Cancel();
        m_Thread.join();
    }
    WORD Port() const { return m_Port; }
    std::vector<BYTE> Sent() {
        std::lock_guard<std::mutex> g(m_Lock);
        return m_Sent;
    }

private:
    void Run() {
        try {
            m_Client.reset(new STcpChannel(kTag));
            m_Listener.Accept(m_Client.get(), 30000);
            m_Server.reset(new STcpChannel(kTag));
            m_Server->Connect("127.0.0.1", m_Target, 5000);
        } catch (NetException&) {
            return;
        }
        std::thread back([this] { Pump(m_Server.get(), m_Client.get(), false); });
        Pump(m_Client.get(), m_Server.get(), true);
        back.join();
    }
    void Pump(STcpChannel* from, STcpChannel* to, bool keep) {
        try {
            for (;;) {
                BYTE chunk[4096];
                DWORD n = from->ReadSome(chunk, sizeof chunk, NET_NO_TIMEOUT);
                if (keep) {
                    std::lock_guard<std::mutex> g(m_Lock);
                    m_Sent.insert(m_Sent.end(), chunk, chunk + n);
                }
                to->Write(chunk, n, 10000);
            }
        } catch (NetException&) {
        }
        from->Cancel();
        to->Cancel();
    }
    STcpChannel m_Listener;
    WORD m_Target;
    WORD m_Port = 0;
    std::unique_ptr<STcpChannel> m_Client, m_Server;
    std::thread m_Thread;
    std::mutex m_Lock;
    std::vector<BYTE> m_Sent;
};

struct TwoUsers {
    StandIn server;
    DWORD hServer = 0, keyA = 0, keyB = 0;
    explicit TwoUsers(const std::vector<std::string>& args = {}) {
        hServer = server.ServerKey();
        std::vector<DWORD> keys = server.AddUsers({{A, {B}, {}}, {B, {}, {}}});
        keyA = keys[0], keyB = keys[1];
        EXPECT_TRUE(keyA && keyB && hServer);
        EXPECT_TRUE(server.Start(args));
    }
};

std::string Uid(DWORD uid) { return std::to_string(uid); }

// Sends bytes on a new connection to the stand-in and reads what comes
// back until it closes the connection or ms pass; gives the header of the
// first packet back, if one came.
struct Replayed {
    bool answered = false;
    packet::Header first;
};

Replayed SendAgain(WORD port, const std::vector<BYTE>& bytes, DWORD holdMs) {
    Replayed out;
    STcpChannel c(kTag);
    c.Connect("127.0.0.1", port, 5000);
    c.Write(bytes.data(), (DWORD)bytes.size(), 5000);
    try {
        BYTE h[packet::kHeaderSize];
        c.Read(h, sizeof h, holdMs);
        out.answered = packet::DecodeHeader(h, &out.first);
        // Whatever else the stand-in sends, until it closes or time runs out.
        for (DWORD start = GetTickCount(); GetTickCount() - start < holdMs;) {
            BYTE rest[1024];
            c.ReadSome(rest, sizeof rest, holdMs);
        }
    } catch (NetException&) {
    }
    c.Close();
    return out;
}

TEST(StandInReplay, ARecordedLoginSentAgainLogsNobodyIn) {
    struct Case {
        const char* name;
        bool withKeepAlive;   // the recording's own tagged packets follow the login
        const char* event;    // how the stand-in ends the replayed connection
    } cases[] = {
        {"the login alone", false, "handshake of 41701 not followed by a tagged packet"},
        {"the login and the packets after it", true, "dropped 41701: bad tag"},
    };
    for (const Case& c : cases) {
        TwoUsers u;
        Recorder rec(u.server.Port());
        Client a(u.server, A, u.keyA, u.hServer);
        a.m_Settings.m_ServerPort = rec.Port();
        ASSERT_TRUE(a.Online()) << c.name;
        ASSERT_TRUE(u.server.WaitEvent("keep-alive " + Uid(A), 10000)) << c.name;
        ASSERT_EQ(u.server.CountEvents("login " + Uid(A)), 1) << c.name << u.server.Events();
        Client b(u.server, B, u.keyB, u.hServer);
        ASSERT_TRUE(b.Online()) << c.name;
        ASSERT_TRUE(b.m_Sink.WaitStatus(A, STATUS_ONLINE, 10000)) << c.name;
        ASSERT_TRUE(u.server.WaitEvent("login " + Uid(B), 10000)) << c.name;

        std::vector<BYTE> recorded = rec.Sent();
        ASSERT_GT(recorded.size(), kLoginBytes) << c.name;
        if (!c.withKeepAlive) recorded.resize(kLoginBytes);
        size_t pushesToB = b.m_Sink.Pushes().size();
        Replayed r = SendAgain(u.server.Port(), recorded, 4000);
        // The handshake itself is fresh enough and answered...
        EXPECT_TRUE(r.answered) << c.name;
        EXPECT_EQ(r.first.code, packet::CODE_LOGIN) << c.name;
        EXPECT_TRUE(u.server.WaitEvent(c.event, 10000)) << c.name << "\n" << u.server.Events();
        // ...but nobody logged in again, and the first session is the user's still.
        EXPECT_EQ(u.server.CountEvents("login " + Uid(A)), 1) << c.name << "\n" << u.server.Events();
        EXPECT_EQ(u.server.CountEvents("offline " + Uid(A)), 0) << c.name;
        EXPECT_EQ(a.NextState(500), -1) << c.name;
        EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_ONLINE) << c.name;
        EXPECT_EQ(b.m_Sink.Pushes().size(), pushesToB) << c.name << ": B heard of the replay";
        // The first session still speaks for A: B sees its next change.
        a.m_Session.SetStatus(STATUS_AWAY);
        EXPECT_EQ(a.NextState(10000), 0) << c.name;
        EXPECT_TRUE(b.m_Sink.WaitStatus(A, STATUS_AWAY, 10000)) << c.name;
    }
}

TEST(StandInReplay, AHandshakeOlderThanTheBoundIsRefused) {
    TwoUsers u({"--login-age", "2"});
    Recorder rec(u.server.Port());
    Client a(u.server, A, u.keyA, u.hServer);
    a.m_Settings.m_ServerPort = rec.Port();
    ASSERT_TRUE(a.Online());
    ASSERT_TRUE(u.server.WaitEvent("login " + Uid(A), 10000));
    a.m_Session.SetStatus(STATUS_OFFLINE);
    ASSERT_TRUE(u.server.WaitEvent("logout " + Uid(A), 10000));
    std::vector<BYTE> recorded = rec.Sent();
    ASSERT_GE(recorded.size(), kLoginBytes);
    recorded.resize(kLoginBytes);

    Sleep(4000);
    Replayed r = SendAgain(u.server.Port(), recorded, 3000);
    EXPECT_TRUE(u.server.WaitEvent("login refused: the handshake of 41701 is", 5000)) << u.server.Events();
    // The answer is the one-byte refusal, not a session.
    EXPECT_TRUE(r.answered);
    EXPECT_EQ(r.first.keyLength, 1u);
    EXPECT_EQ(u.server.CountEvents("handshake " + Uid(A)), 1) << u.server.Events();
    EXPECT_EQ(u.server.CountEvents("login " + Uid(A)), 1) << u.server.Events();
}

TEST(StandInPresence, AChangeBetweenTheLoginsAnswerAndItsFirstPacketIsPushed) {
    TwoUsers u;
    Client a(u.server, A, u.keyA, u.hServer);
    ASSERT_TRUE(a.Online());
    ASSERT_TRUE(u.server.WaitEvent("login " + Uid(A), 10000));
    // B's first packet follows the login's answer at once: the relay holds
    // the answer back until A has changed.
    SessionRelay relay(u.server.Port());
    Client b(u.server, B, u.keyB, u.hServer);
    b.m_Settings.m_ServerPort = relay.Port();
    relay.HoldDown();
    b.m_Session.SetStatus(STATUS_ONLINE);
    // B's login is answered (A online in its list).
    ASSERT_TRUE(u.server.WaitEvent("handshake " + Uid(B), 10000));
    a.m_Session.SetStatus(STATUS_AWAY);
    ASSERT_TRUE(u.server.WaitEvent("status " + Uid(A) + " 3", 5000));
    ASSERT_EQ(u.server.CountEvents("login " + Uid(B)), 0) << "B went online before A's change: no case";
    relay.ReleaseDown();
    EXPECT_EQ(b.NextState(10000), 0);
    EXPECT_TRUE(u.server.WaitEvent("login " + Uid(B), 10000)) << u.server.Events();
    EXPECT_TRUE(b.m_Sink.WaitStatus(A, STATUS_AWAY, 10000)) << u.server.Events();
    // And A hears of B once B is online.
    EXPECT_TRUE(a.m_Sink.WaitStatus(B, STATUS_ONLINE, 10000));
}

}  // namespace
