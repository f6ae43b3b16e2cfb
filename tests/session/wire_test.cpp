// What the session puts on the wire: the login's header byte for byte, and
// a server that refuses anything changed or repeated on the way to it.
#include "session_fixture.h"

#include <quarry_version.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "wire/packet_format.h"

namespace {

const DWORD A = 40001;
const NET_INFO kTag = {0, 1, 0, 0};

TEST(SessionWire, TheLoginHeaderAsWritten) {
    StartLayers();
    STcpChannel listener(kTag, 0, inet_addr("127.0.0.1"));
    ASSERT_TRUE(listener.Listen());
    DWORD addr = 0;
    WORD port = 0;
    listener.GetSockName(addr, port);

    DWORD hServer = 0, key = 0;
    ASSERT_TRUE(SCrypto::GenXKey(&hServer));
    ASSERT_TRUE(SCrypto::GenXKey(&key));
    StandIn unused;   // only for the client's settings
    Client a(unused, A, key, hServer);
    a.m_Settings.m_ServerPort = port;
    a.m_Session.SetStatus(STATUS_ONLINE);

    STcpChannel in(kTag);
    listener.Accept(&in, 15000);
    BYTE h[packet::kHeaderSize];
    in.Read(h, sizeof h, 10000);
    DWORD v = PackVerInfo();
    const BYTE want[] = {
        'V', 'Z', 'R', 'K',                          // magic
        0x41, 0x9C, 0x00, 0x00,                      // uid 40001
        (BYTE)v, (BYTE)(v >> 8), (BYTE)(v >> 16), (BYTE)(v >> 24),
        0x3A, 0x00,                                  // code 58
        0x71, 0x00, 0x00, 0x00,                      // key block: handshake message 1, 113 bytes
        0x29, 0x00, 0x00, 0x00,                      // body: 25 bytes and the tag
    };
    EXPECT_EQ(std::vector<BYTE>(h, h + sizeof want), std::vector<BYTE>(want, want + sizeof want));
    DWORD sequence = h[22] | h[23] << 8 | h[24] << 16 | (DWORD)h[25] << 24;
    EXPECT_NE(sequence, 0xFFFFFFFFu);
    EXPECT_EQ(h[26], 0x47);   // key block, session, reply wanted, always
    EXPECT_EQ(h[27], 0x00);
    EXPECT_EQ(h[28], 0x00);   // reply flags
    for (int i = 29; i < 38; ++i) EXPECT_EQ(h[i], 0) << i;
    // Bytes 38..45 are enciphered: they do not show the sequence.
    DWORD copy = h[38] | h[39] << 8 | h[40] << 16 | (DWORD)h[41] << 24;
    EXPECT_NE(copy, sequence);
    BYTE rest[113 + 41];
    in.Read(rest, sizeof rest, 10000);
    EXPECT_EQ(rest[0], 1);    // handshake message 1
    in.Close();
    EXPECT_EQ(a.NextState(20000), (int)SESSION_STOP_DEFAULT);
    SCrypto::DestroyKey(hServer);
    SCrypto::DestroyKey(key);
}

// Pumps bytes between the client and the stand-in; the hook sees every chunk
// the client sends, with its offset, and may change it or add to it.
class Relay {
public:
    typedef std::function<void(std::vector<BYTE>& chunk, size_t offset)> Hook;
    Relay(WORD target, Hook hook)
        : m_Listener(kTag, 0, inet_addr("127.0.0.1")), m_Target(target), m_Hook(hook) {
        m_Listener.Listen();
        DWORD a;
        m_Listener.GetSockName(a, m_Port);
        m_Thread = std::thread([this] { Run(); });
    }
    ~Relay() {
        m_Listener.Cancel();
        if (m_Client) m_Client->Cancel();
        if (m_Server) m_Server->Cancel();
        m_Thread.join();
    }
    WORD Port() const { return m_Port; }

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
        std::thread back([this] { Pump(m_Server.get(), m_Client.get(), nullptr); });
        Pump(m_Client.get(), m_Server.get(), &m_Hook);
        back.join();
        // Either end going away closes the other.
        m_Client->Close();
        m_Server->Close();
    }
    static void Pump(STcpChannel* from, STcpChannel* to, Hook* hook) {
        size_t offset = 0;
        try {
            for (;;) {
                std::vector<BYTE> chunk(4096);
                DWORD n = from->ReadSome(chunk.data(), (DWORD)chunk.size(), NET_NO_TIMEOUT);
                chunk.resize(n);
                size_t at = offset;
                offset += n;
                if (hook) (*hook)(chunk, at);
                to->Write(chunk.data(), (DWORD)chunk.size(), 10000);
            }
        } catch (NetException&) {
        }
        from->Cancel();
        to->Cancel();
    }
    STcpChannel m_Listener;
    WORD m_Target;
    WORD m_Port = 0;
    Hook m_Hook;
    std::unique_ptr<STcpChannel> m_Client, m_Server;
    std::thread m_Thread;
};

// The login is 46 + 113 + 41 bytes; the first keep-alive (46 + the tag) follows its answer.
const size_t kLogin = 200, kKeepAlive = 62;

struct RelayCase {
    const char* name;
    Relay::Hook hook;
};

TEST(SessionWire, TheServerDropsAChangedOrRepeatedPacket) {
    RelayCase cases[] = {
        {"a changed tag",
         [](std::vector<BYTE>& c, size_t off) {
             if (off <= kLogin + 50 && kLogin + 50 < off + c.size()) c[kLogin + 50 - off] ^= 0x80;
         }},
        {"a changed enciphered counter",
         [](std::vector<BYTE>& c, size_t off) {
             if (off <= kLogin + 43 && kLogin + 43 < off + c.size()) c[kLogin + 43 - off] ^= 0x01;
         }},
        {"a changed flag byte",
         [](std::vector<BYTE>& c, size_t off) {
             if (off <= kLogin + 26 && kLogin + 26 < off + c.size()) c[kLogin + 26 - off] ^= 0x10;
         }},
        {"the keep-alive twice",
         [](std::vector<BYTE>& c, size_t off) {
             static std::vector<BYTE> seen;
             if (off == 0) seen.clear();
             seen.insert(seen.end(), c.begin(), c.end());
             if (off < kLogin + kKeepAlive && off + c.size() >= kLogin + kKeepAlive)
                 c.insert(c.end(), seen.begin() + kLogin, seen.begin() + kLogin + kKeepAlive);
         }},
    };
    for (RelayCase& rc : cases) {
        StandIn server;
        DWORD hServer = server.ServerKey(), key = server.AddUser(A);
        ASSERT_TRUE(server.Start());
        Relay relay(server.Port(), rc.hook);
        Client a(server, A, key, hServer);
        a.m_Settings.m_ServerPort = relay.Port();
        // The changed packet is the first after the login: the stand-in never takes A as online.
        // The login's answer is the session's first state (online); the drop may follow at
        // once, so the state is not read again here.
        a.m_Session.SetStatus(STATUS_ONLINE);
        ASSERT_EQ(0, a.NextState(20000)) << rc.name << ": the login was not answered";
        EXPECT_TRUE(server.WaitEvent("dropped 40001", 15000)) << rc.name << "\n" << server.Events();
        EXPECT_EQ(server.CountEvents("keep-alive 40001"), rc.name[0] == 't' ? 1 : 0) << rc.name;
        EXPECT_EQ(a.NextState(15000), (int)SESSION_STOP_DEFAULT) << rc.name;
        EXPECT_EQ(a.m_Session.GetState(), (DWORD)SESSION_IDLE);
    }
}

}  // namespace
