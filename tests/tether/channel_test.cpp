// TCP and UDP channels: whole reads and writes, errors by code, time-outs,
// Cancel from another thread, the addresses and the walk of open channels.
#include "net_fixture.h"

#include <chrono>
#include <cstring>
#include <string>

namespace {

SocketsUp g_up;

int code_of(const std::function<void()>& f) {
    try {
        f();
    } catch (NetException& e) {
        return e.GetCode();
    }
    return 0;
}

DWORD elapsed_since(DWORD start) { return GetTickCount() - start; }

TEST(Channel, WholeLengthsBothWays) {
    ChannelPair p;
    std::vector<uint8_t> big(300000);
    for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i * 31 + 7);
    std::thread w([&] { EXPECT_EQ(p.a->Write(big.data(), DWORD(big.size())), big.size()); });
    std::vector<uint8_t> got(big.size());
    EXPECT_EQ(p.b->Read(got.data(), DWORD(got.size())), got.size());
    w.join();
    EXPECT_EQ(got, big);
    char c = 'x';
    p.b->Write(&c, 1);
    char r = 0;
    EXPECT_EQ(p.a->ReadIf(&r, 100), 1u);
    EXPECT_EQ(r, 'x');
}

TEST(Channel, ErrorsHaveTheirCodes) {
    // A port nobody listens on.
    STcpChannel probe(tag(), 0, inet_addr("127.0.0.1"));
    ASSERT_TRUE(probe.Listen());
    DWORD addr;
    WORD closedPort;
    probe.GetSockName(addr, closedPort);
    probe.Close();

    struct { const char* what; std::function<void()> f; int want; } cases[] = {
        {"refused", [&] { STcpChannel c(tag()); c.Connect("127.0.0.1", closedPort, 3000); }, NET_UNREACHABLE},
        {"no such host", [&] { STcpChannel c(tag()); c.Connect("no-such-host.invalid", 80, 15000); }, NET_UNREACHABLE},
        {"read before connect", [&] { STcpChannel c(tag()); char b; c.Read(&b, 1, 100); }, NET_BROKEN},
        {"peer closed", [&] { ChannelPair p; p.b->Close(); char b; p.a->Read(&b, 1, 2000); }, NET_BROKEN},
        {"time-out", [&] { ChannelPair p; char b; p.a->Read(&b, 1, 150); }, NET_TIMEOUT},
        {"accept time-out", [&] {
             STcpChannel l(tag(), 0, inet_addr("127.0.0.1"));
             l.Listen();
             STcpChannel into(tag());
             l.Accept(&into, 100);
         }, NET_TIMEOUT},
    };
    for (auto& c : cases) EXPECT_EQ(code_of(c.f), c.want) << c.what;
}

TEST(Channel, DefaultTimeOutApplies) {
    ChannelPair p;
    p.a->SetTimeout(200);
    EXPECT_EQ(p.a->GetTimeout(), 200u);
    EXPECT_EQ(p.a->GetState().timeout, 200u);
    DWORD t0 = GetTickCount();
    char b;
    EXPECT_EQ(code_of([&] { p.a->Read(&b, 1); }), NET_TIMEOUT);
    EXPECT_GE(elapsed_since(t0) + 20, 200u);
    // A half-read item keeps its bytes for the whole length: the time is for the whole call.
    p.b->Write("ab", 2);
    char two[3];
    EXPECT_EQ(code_of([&] { p.a->Read(two, 3, 300); }), NET_TIMEOUT);
}

// Cancel from another thread ends a blocked call at once, and every later call.
TEST(Channel, CancelEndsABlockedCallAtOnce) {
    struct { const char* what; std::function<void(STcpChannel&, STcpChannel&)> block; } calls[] = {
        {"Read", [](STcpChannel& c, STcpChannel&) { char b; c.Read(&b, 1, NET_NO_TIMEOUT); }},
        {"ReadIf", [](STcpChannel& c, STcpChannel&) { char b[8]; c.ReadIf(b, 8, NET_NO_TIMEOUT); }},
        {"Select", [](STcpChannel& c, STcpChannel&) { c.Select(1, NET_NO_TIMEOUT); }},
        {"Select two", [](STcpChannel& c, STcpChannel& d) { SIpChannel::Select(&c, &d, NET_NO_TIMEOUT); }},
        {"Accept", [](STcpChannel&, STcpChannel&) {}},
    };
    for (auto& call : calls) {
        ChannelPair p;
        std::unique_ptr<STcpChannel> listener;
        bool accept = std::string(call.what) == "Accept";
        if (accept) {
            listener.reset(new STcpChannel(tag(), 0, inet_addr("127.0.0.1")));
            ASSERT_TRUE(listener->Listen());
        }
        STcpChannel& target = accept ? *listener : *p.a;
        std::atomic<int> code{0};
        std::atomic<DWORD> ended{0};
        std::thread t([&] {
            try {
                if (accept) {
                    STcpChannel into(tag());
                    listener->Accept(&into, NET_NO_TIMEOUT);
                } else {
                    call.block(*p.a, *p.b);
                }
            } catch (NetException& e) {
                code = e.GetCode();
            }
            ended = GetTickCount();
        });
        Sleep(150);   // let it block
        DWORD t0 = GetTickCount();
        target.Cancel();
        t.join();
        EXPECT_EQ(code.load(), NET_CANCELLED) << call.what;
        EXPECT_LT(ended.load() - t0, 500u) << call.what;   // "at once": within 100 ms, with slack
        EXPECT_EQ(code_of([&] { char b; target.Read(&b, 1, 0); }), NET_CANCELLED) << call.what;
        EXPECT_EQ(code_of([&] { target.Write("x", 1, 1000); }), NET_CANCELLED) << call.what;
        EXPECT_EQ(target.GetState().state, NET_STATE_CANCELLED) << call.what;
    }
}

// Channels gone pass their wake-up sockets on, a Cancel's byte in them or
// not: the next owners wait their whole time and their own Cancel wakes them.
TEST(Channel, AWakeUpSocketPassesOnEmptied) {
    for (int i = 0; i < 4; i++) {
        ChannelPair gone;
        gone.a->Cancel();
        gone.b->Cancel();
    }
    ChannelPair p;
    char b;
    DWORD waited = GetTickCount();
    EXPECT_EQ(code_of([&] { p.a->Read(&b, 1, 300); }), NET_TIMEOUT);
    EXPECT_GE(elapsed_since(waited) + 20, 300u);
    std::atomic<int> code{0};
    std::thread t([&] { code = code_of([&] { p.a->Read(&b, 1, NET_NO_TIMEOUT); }); });
    Sleep(150);   // let it block
    DWORD t0 = GetTickCount();
    p.a->Cancel();
    t.join();
    EXPECT_EQ(code.load(), NET_CANCELLED);
    EXPECT_LT(elapsed_since(t0), 500u);
}

// A channel that lets a test stop a call between its cancel check and the
// start of its wait: the call parks on the wake-up lock, which the test
// holds, and Cancel's flag is raised while it is parked there, as when
// Cancel runs on another thread at that very moment.
class ParkingChannel : public STcpChannel {
public:
    ParkingChannel() : STcpChannel(tag(), 0, inet_addr("127.0.0.1")) {}
    std::mutex& WakeLock() { return m_WakeLock; }
    void RaiseCancelFlag() { SNetChannel::Cancel(); }
};

// A Cancel that comes just as a call without time-out begins must still
// end it: a call still blocked 2 s later lost the Cancel.
TEST(Channel, ACancelAtTheStartOfABlockingCallIsNotLost) {
    struct Call {
        const char* what;
        bool listens;
        std::function<void(ParkingChannel&)> block;
    } calls[] = {
        {"Accept", true, [](ParkingChannel& l) { STcpChannel into(tag()); l.Accept(&into, NET_NO_TIMEOUT); }},
        {"Read", false, [](ParkingChannel& c) { char b; c.Read(&b, 1, NET_NO_TIMEOUT); }},
        {"ReadIf", false, [](ParkingChannel& c) { char b[4]; c.ReadIf(b, 4, NET_NO_TIMEOUT); }},
        {"Select", false, [](ParkingChannel& c) { c.Select(1, NET_NO_TIMEOUT); }},
        {"Select two", false, [](ParkingChannel& c) {
             ChannelPair other;
             SIpChannel::Select(&c, other.a.get(), NET_NO_TIMEOUT);
         }},
    };
    for (auto& call : calls) {
        ParkingChannel target;
        std::unique_ptr<STcpChannel> remote;
        if (call.listens) {
            ASSERT_TRUE(target.Listen());
        } else {
            // target is the accepted end of a connection: it has never waited.
            STcpChannel listener(tag(), 0, inet_addr("127.0.0.1"));
            ASSERT_TRUE(listener.Listen());
            DWORD addr;
            WORD port;
            listener.GetSockName(addr, port);
            remote.reset(new STcpChannel(tag()));
            std::thread acc([&] { listener.Accept(&target, 5000); });
            remote->Connect("127.0.0.1", port, 5000);
            acc.join();
        }
        HANDLE done = CreateEventA(NULL, TRUE, FALSE, NULL);
        std::atomic<int> code{0};
        std::thread t;
        {
            std::lock_guard<std::mutex> parked(target.WakeLock());
            t = std::thread([&] {
                try {
                    call.block(target);
                } catch (NetException& e) {
                    code = e.GetCode();
                }
                SetEvent(done);
            });
            Sleep(200);   // the call has checked the flag and waits for the lock
            target.RaiseCancelFlag();
        }
        bool ended = WaitForSingleObject(done, 2000) == WAIT_OBJECT_0;
        if (!ended) target.Cancel();   // frees a lost call, so that the thread ends before the channel goes
        t.join();
        CloseHandle(done);
        EXPECT_TRUE(ended) << call.what << ": the Cancel was lost";
        EXPECT_EQ(code.load(), NET_CANCELLED) << call.what;
    }
}

TEST(Channel, CancelWakesAUdpRead) {
    SUdpChannel u(tag(), 0, inet_addr("127.0.0.1"));
    std::atomic<int> code{0};
    std::thread t([&] {
        char b[16];
        sockaddr_in from;
        try {
            u.ReadFrom(b, sizeof b, &from, NET_NO_TIMEOUT);
        } catch (NetException& e) {
            code = e.GetCode();
        }
    });
    Sleep(100);
    DWORD t0 = GetTickCount();
    u.Cancel();
    t.join();
    EXPECT_EQ(code.load(), NET_CANCELLED);
    EXPECT_LT(elapsed_since(t0), 500u);
}

TEST(Channel, AddressesOfBothEnds) {
    ChannelPair p;
    sockaddr_in la, lb, pa, pb;
    ASSERT_TRUE(p.a->GetSockName(&la));
    ASSERT_TRUE(p.a->GetPeerName(&pa));
    ASSERT_TRUE(p.b->GetSockName(&lb));
    ASSERT_TRUE(p.b->GetPeerName(&pb));
    EXPECT_EQ(la.sin_port, pb.sin_port);
    EXPECT_EQ(pa.sin_port, lb.sin_port);
    EXPECT_EQ(ntohs(pa.sin_port), p.port);
    CString text;
    WORD port;
    ASSERT_TRUE(p.a->GetPeerName(text, port));
    EXPECT_STREQ((LPCSTR)text, "127.0.0.1");
    EXPECT_EQ(port, p.port);
    DWORD addr;
    ASSERT_TRUE(p.b->GetSockName(addr, port));
    EXPECT_EQ(addr, inet_addr("127.0.0.1"));
    // The state block shows the same.
    EXPECT_EQ(p.a->GetState().peerPort, p.port);
    EXPECT_EQ(p.a->GetState().peerAddr, inet_addr("127.0.0.1"));
    EXPECT_EQ(p.a->GetState().state, NET_STATE_CONNECTED);
    STcpChannel idle(tag());
    EXPECT_FALSE(idle.GetPeerName(&pa));
}

TEST(Channel, LookupAndSockAddr) {
    EXPECT_STREQ((LPCSTR)SIpChannel::GetIpv4("127.0.0.1"), "127.0.0.1");
    EXPECT_STREQ((LPCSTR)SIpChannel::GetIpv4("localhost", 5000), "127.0.0.1");
    EXPECT_TRUE(SIpChannel::GetIpv4("no-such-host.invalid", 5000).IsEmpty());
    sockaddr_in sa;
    ASSERT_TRUE(SIpChannel::GetSockAddr("10.1.2.3", 4000, &sa));
    EXPECT_EQ(sa.sin_addr.s_addr, inet_addr("10.1.2.3"));
    EXPECT_EQ(ntohs(sa.sin_port), 4000);
}

TEST(Channel, TheWalkSeesOpenChannelsAndTheirTags) {
    auto present = [](SNetChannel* c) {
        SNetChannel::LockAll();
        bool found = false;
        for (SNetChannel* p = SNetChannel::m_pLast; p; p = p->m_pNext)
            if (p == c) found = true;
        SNetChannel::UnlockAll();
        return found;
    };
    NET_INFO t = {3, 1, 61, 10042};
    SNetChannel* keep;
    {
        STcpChannel c(t);
        keep = &c;
        EXPECT_EQ(SNetChannel::m_pLast, &c);   // the newest first
        EXPECT_TRUE(present(&c));
        const NET_CHANNEL_STATE& s = c.GetState();
        EXPECT_EQ(s.kind, 3u);
        EXPECT_EQ(s.code, 61);
        EXPECT_EQ(s.uid, 10042u);
        EXPECT_EQ(s.type, NET_TYPE_TCP);
        c.SetUid(10077);
        c.SetCode(12);
        EXPECT_EQ(c.GetInfo().uid, 10077u);
        EXPECT_EQ(c.GetState().uid, 10077u);
        EXPECT_EQ(c.GetState().code, 12);
        STcpChannel d(t);
        EXPECT_EQ(SNetChannel::m_pLast, &d);
        EXPECT_EQ(d.m_pNext, &c);
    }
    EXPECT_FALSE(present(keep));
}

TEST(Channel, UdpDatagrams) {
    SUdpChannel a(tag(), 0, inet_addr("127.0.0.1")), b(tag(), 0, inet_addr("127.0.0.1"));
    DWORD addr;
    WORD pa, pb;
    ASSERT_TRUE(a.GetSockName(addr, pa));
    ASSERT_TRUE(b.GetSockName(addr, pb));
    EXPECT_NE(pa, 0);
    sockaddr_in to;
    ASSERT_TRUE(SIpChannel::GetSockAddr("127.0.0.1", pb, &to));
    // A datagram longer than the reader's buffer is dropped, the next one arrives.
    std::vector<char> big(600, 'x');
    EXPECT_EQ(a.WriteTo(big.data(), int(big.size()), &to), 600);
    EXPECT_EQ(a.WriteTo("hi", 2, &to), 2);
    b.Select(1, 2000);
    char buf[100];
    sockaddr_in from;
    EXPECT_EQ(b.ReadFrom(buf, sizeof buf, &from, 2000), 2);
    EXPECT_EQ(0, std::memcmp(buf, "hi", 2));
    EXPECT_EQ(ntohs(from.sin_port), pa);
    EXPECT_EQ(code_of([&] { b.ReadFrom(buf, sizeof buf, &from, 100); }), NET_TIMEOUT);
}

TEST(Channel, SelectOnTwoChannels) {
    ChannelPair x, y;
    EXPECT_EQ(code_of([&] { SIpChannel::Select(x.a.get(), y.a.get(), 100); }), NET_TIMEOUT);
    y.b->Write("1", 1);
    EXPECT_EQ(SIpChannel::Select(x.a.get(), y.a.get(), 2000), -2);
    x.b->Write("1", 1);
    Sleep(50);
    EXPECT_EQ(SIpChannel::Select(x.a.get(), y.a.get(), 2000), -3);
    char c;
    y.a->Read(&c, 1);
    EXPECT_EQ(SIpChannel::Select(x.a.get(), y.a.get(), 2000), -1);
    EXPECT_TRUE(SIpChannel::Select(x.a.get(), 100));
}

}  // namespace
