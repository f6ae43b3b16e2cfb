// A hostile caller against the accepting worker: lengths past their bounds
// and callers that send slowly or not at all are cut off by the bounds, the
// read time-outs and the limit on the whole handshake; the worker ends and
// its entry goes.
#include "peer_fixture.h"

#include <future>

#include "peer/peer_job.h"

namespace {

class HostileTest : public AcceptTest {
protected:
    void SetUp() override {
        AcceptTest::SetUp();
        AddPeer(kBob, m_Bob.keys);
    }
    // The time until the worker closes ch.
    DWORD TimeToClose(STcpChannel* ch, DWORD limit) {
        DWORD start = GetTickCount();
        EXPECT_TRUE(SeesClose(ch, limit)) << "the worker closed the connection";
        return GetTickCount() - start;
    }
    RemotePeer m_Bob{kBob};
};

TEST_F(HostileTest, ARecordLongerThanItsBoundIsRefusedAtOnce) {
    std::unique_ptr<STcpChannel> ch = Connect();
    CryptoKey *s = NULL, *r = NULL;
    ASSERT_EQ(0, m_Bob.Call(ch.get(), kOwn, m_Own.pub, &s, &r));
    const BYTE huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};   // a record head of 2 GB
    ch->Write(huge, sizeof huge, 5000);
    EXPECT_LT(TimeToClose(ch.get(), 20000), 5000u) << "no wait for bytes that never come";
    EXPECT_TRUE(EntriesGone());
    EXPECT_EQ(0, g_EchoRuns.load());
    FreeKeys(s, r);
}

TEST_F(HostileTest, ARecordThatFailsItsCheckIsRefused) {
    std::unique_ptr<STcpChannel> ch = Connect();
    CryptoKey *s = NULL, *r = NULL;
    ASSERT_EQ(0, m_Bob.Call(ch.get(), kOwn, m_Own.pub, &s, &r));
    // A well-formed head and as many bytes, but not sealed with the keys.
    BYTE junk[4 + 2 + 16] = {2, 0, 0, 0};
    for (size_t i = 4; i < sizeof junk; ++i) junk[i] = BYTE(i * 37);
    ch->Write(junk, sizeof junk, 5000);
    EXPECT_LT(TimeToClose(ch.get(), 20000), 5000u);
    EXPECT_TRUE(EntriesGone());
    EXPECT_EQ(0, g_EchoRuns.load());
    FreeKeys(s, r);
}

struct SlowCase {
    const char* what;
    DWORD limit;       // the worker's handshake limit
    int action;        // 0 trickle the hello, 1 the hello then nothing, 2 half a key message then nothing
    DWORD atLeast, atMost;
};

TEST_F(HostileTest, SlowAndSilentCallersAreCutOff) {
    const SlowCase cases[] = {
        // Each byte well within the read time-out: only the whole limit ends it.
        {"a byte every 800 ms", 3000, 0, 2500, 8000},
        {"half a key message, then silence", 3000, 2, 2500, 8000},
        // The program's own limits.
        {"nothing after the hello", kIncomingHandshakeLimit, 1, kIncomingHandshakeLimit - 1000,
         kIncomingHandshakeLimit + 8000},
    };
    for (const SlowCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<STcpChannel> ch = Connect(c.limit);
        BYTE hello[peer::kHelloSize];
        peer::EncodeHello(peer::MakeExchangeWord(3, 0, 0), kBob, hello);
        std::atomic<bool> stop(false);
        std::future<void> writer;
        DWORD start = GetTickCount();
        if (c.action == 0) {
            writer = std::async(std::launch::async, [&] {
                try {
                    for (size_t i = 0; i < sizeof hello && !stop; ++i) {
                        ch->Write(hello + i, 1, 5000);
                        Sleep(800);
                    }
                } catch (NetException&) {
                }
            });
        } else {
            ch->Write(hello, sizeof hello, 5000);
            if (c.action == 2) {
                BYTE half[40] = {1};   // the message kind, then part of its bytes
                ch->Write(half, sizeof half, 5000);
            }
        }
        EXPECT_TRUE(SeesClose(ch.get(), c.atMost + 5000));
        DWORD spent = GetTickCount() - start;
        stop = true;
        if (writer.valid()) writer.get();
        EXPECT_GE(spent, c.atLeast);
        EXPECT_LE(spent, c.atMost);
        EXPECT_TRUE(EntriesGone());
        EXPECT_EQ(0, g_EchoRuns.load());
    }
}

}  // namespace
