// The accepting worker on connections handed over as the session's accept
// thread does: a contact with its key gets its work run; every refusal
// closes the connection and removes its entry, and the refusals before the
// key exchange write nothing at all to the caller.
#include "peer_fixture.h"

#include <future>
#include <vector>

#include "peer/incoming_peer_worker.h"
#include "peer/peer_job.h"

namespace {

// The caller's side of the exchange ends on a connection closed without a byte.
const int kClosedWithoutAWord = -100 - NET_BROKEN;

class AcceptingTest : public AcceptTest {
protected:
    void SetUp() override {
        AcceptTest::SetUp();
        AddPeer(kBob, m_Bob.keys);
        AddPeer(kCarol, m_Carol.keys);
    }
    RemotePeer m_Bob{kBob};
    RemotePeer m_Carol{kCarol};
};

TEST_F(AcceptingTest, AContactProvingItsKeyGetsItsWorkRun) {
    std::unique_ptr<STcpChannel> ch = Connect();
    CryptoKey *s = NULL, *r = NULL;
    ASSERT_EQ(0, m_Bob.Call(ch.get(), kOwn, m_Own.pub, &s, &r));
    RC4Stream st(ch.get(), s, r);
    st << (WORD)REQ_CHAT << (DWORD)41;
    DWORD back = 0;
    st >> back;
    EXPECT_EQ(42u, back);
    EXPECT_TRUE(EntriesGone());
    EXPECT_EQ(1, g_EchoRuns.load());
    EXPECT_EQ(kIncomingChannelTimeout, g_EchoTimeout.load()) << "the work's reads stay timed";
    FreeKeys(s, r);
}

TEST_F(AcceptingTest, TheOneKeyFormProvesTheCallerToo) {
    // The contact gets through with one key for both directions; a caller
    // with his UID and another key does not.
    RemotePeer impostor(kBob);
    struct {
        RemotePeer* who;
        bool in;
    } cases[] = {{&m_Bob, true}, {&impostor, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.in ? "the contact" : "an impostor");
        g_EchoRuns = 0;
        std::unique_ptr<STcpChannel> ch = Connect();
        CryptoKey *s = NULL, *r = NULL;
        int rc = c.who->Call(ch.get(), kOwn, m_Own.pub, &s, &r, 0, peer::kOneKeyExchange);
        if (c.in) {
            ASSERT_EQ(0, rc);
            RC4Stream st(ch.get(), s, r);
            st << (WORD)REQ_CHAT << (DWORD)9;
            DWORD back = 0;
            st >> back;
            EXPECT_EQ(10u, back);
        } else {
            EXPECT_EQ(NET_KEY_REFUSED, rc);
        }
        EXPECT_TRUE(EntriesGone());
        EXPECT_EQ(c.in ? 1 : 0, g_EchoRuns.load());
        FreeKeys(s, r);
    }
}

struct RefusalCase {
    const char* what;
    DWORD claim;        // the UID the caller puts in its hello
    bool oldHello;      // a bare u32 UID, the protocol 0/1 form
    bool blockBob;
    int callerSees;     // what the caller's exchange ends with
};

TEST_F(AcceptingTest, CallersWhoMustNotGetInAreRefusedAndTheirChannelRemoved) {
    const RefusalCase cases[] = {
        {"claims another contact's UID with its own key", kCarol, false, false, NET_KEY_REFUSED},
        {"the server's UID", 1, false, false, kClosedWithoutAWord},
        {"a system UID", 9999, false, false, kClosedWithoutAWord},
        {"the own UID", kOwn, false, false, kClosedWithoutAWord},
        {"a stranger without a key in the list", 20009, false, false, NET_KEY_REFUSED},
        {"a blocked contact", kBob, false, true, NET_KEY_REFUSED},
        {"a protocol 0/1 hello", kBob, true, false, kClosedWithoutAWord},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_Filter.blocked.clear();
        if (c.blockBob) m_Filter.blocked.insert(kBob);
        std::unique_ptr<STcpChannel> ch = Connect();
        if (c.oldHello) {
            DWORD uid = c.claim;
            ch->Write(&uid, 4, 5000);
            EXPECT_TRUE(SeesClose(ch.get(), 10000));
        } else {
            CryptoKey *s = NULL, *r = NULL;
            EXPECT_EQ(c.callerSees, m_Bob.Call(ch.get(), kOwn, m_Own.pub, &s, &r, c.claim));
            FreeKeys(s, r);
            EXPECT_TRUE(SeesClose(ch.get(), 10000));
        }
        EXPECT_TRUE(EntriesGone());
        EXPECT_EQ(0, g_EchoRuns.load());
    }
}

struct AlikeCase {
    const char* what;
    DWORD uid;
    bool block;
    int exchange;   // what the caller's exchange ends with
};

TEST_F(AcceptingTest, TheHelloAloneTellsNothingAboutTheList) {
    // A stranger, a blocked contact and a contact see the same until their
    // first handshake message has been read: the connection stays open and
    // silent after the hello. Only then are the first two refused, as a
    // caller with the wrong key is.
    RemotePeer stranger(20009);
    const AlikeCase cases[] = {
        {"a stranger without a key in the list", 20009, false, NET_KEY_REFUSED},
        {"a blocked contact", kBob, true, NET_KEY_REFUSED},
        {"a contact", kBob, false, 0},
    };
    for (const AlikeCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_Filter.blocked.clear();
        if (c.block) m_Filter.blocked.insert(kBob);
        RemotePeer* who = c.uid == kBob ? &m_Bob : &stranger;
        std::unique_ptr<STcpChannel> ch = Connect();
        BYTE hello[peer::kHelloSize];
        peer::EncodeHello(peer::MakeExchangeWord(3, 0, 0), c.uid, hello);
        ch->Write(hello, sizeof hello, 5000);
        BYTE any;
        try {
            ch->Read(&any, 1, 1500);
            ADD_FAILURE() << "the accepting side wrote after the hello alone";
        } catch (NetException& e) {
            EXPECT_EQ(NET_TIMEOUT, e.GetCode()) << "the connection ended after the hello alone";
        }
        // The rest of the exchange on the same connection.
        CryptoKey* send = new CryptoKey(c.uid, m_Own.pub);
        CryptoKey* recv = new CryptoKey(kOwn, who->keys.pair);
        DWORD v = 0x0223;
        int rc;
        try {
            rc = Identify(ch.get(), send, recv, v, 1, 10000);
        } catch (NetException& e) {
            rc = -100 - e.GetCode();
        }
        EXPECT_EQ(c.exchange, rc);
        if (rc == 0) {
            RC4Stream st(ch.get(), send, recv);
            st << (WORD)REQ_CHAT << (DWORD)5;
            DWORD back = 0;
            st >> back;
            EXPECT_EQ(6u, back);
        }
        EXPECT_TRUE(EntriesGone());
        if (rc != 0) EXPECT_TRUE(SeesClose(ch.get(), 10000)) << "refused callers are let go";
        EXPECT_EQ(c.exchange == 0 ? 1 : 0, g_EchoRuns.load());
        g_EchoRuns = 0;
        delete send;
        delete recv;
    }
}

struct CodeCase {
    const char* what;
    WORD code;
    WORD declined;   // the policy declines this kind
};

TEST_F(AcceptingTest, WorkTheFactoryRefusesClosesTheConnectionUnanswered) {
    const CodeCase cases[] = {
        {"a code only the server sends", REQ_STATUS_LIST, 0},
        {"a code with no class", 200, 0},
        {"a kind not built here", REQ_FILE_TRANSFER, 0},
        {"a kind the policy declines", REQ_CHAT, REQ_CHAT},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_Filter.declinedCode = c.declined;
        std::unique_ptr<STcpChannel> ch = Connect();
        CryptoKey *s = NULL, *r = NULL;
        ASSERT_EQ(0, m_Bob.Call(ch.get(), kOwn, m_Own.pub, &s, &r));
        {
            RC4Stream st(ch.get(), s, r);
            st << c.code << (DWORD)41;
        }
        EXPECT_TRUE(SeesClose(ch.get(), 10000)) << "closed, not answered";
        EXPECT_TRUE(EntriesGone());
        EXPECT_EQ(0, g_EchoRuns.load());
        FreeKeys(s, r);
    }
}

TEST_F(AcceptingTest, ABlockedContactsOfferGetsNoAnswer) {
    // Blocked while the list still holds him: his offer reaches nothing.
    m_Filter.blocked.insert(kBob);
    std::unique_ptr<STcpChannel> ch = Connect();
    CryptoKey *s = NULL, *r = NULL;
    int rc = m_Bob.Call(ch.get(), kOwn, m_Own.pub, &s, &r);
    EXPECT_EQ(NET_KEY_REFUSED, rc) << "the key exchange is refused as for a wrong key";
    BYTE any;
    EXPECT_THROW(ch->Read(&any, 1, 5000), NetException);
    EXPECT_TRUE(EntriesGone());
    EXPECT_EQ(0, g_EchoRuns.load());
    FreeKeys(s, r);
}

TEST_F(AcceptingTest, ManyCallersAtOnceEachEndCleanly) {
    // Good and bad callers side by side: the good ones run, every entry goes.
    const int kCallers = 6;
    std::vector<std::unique_ptr<STcpChannel>> channels;
    for (int i = 0; i < kCallers; ++i) channels.push_back(Connect());
    std::vector<std::future<bool>> calls;
    for (int i = 0; i < kCallers; ++i) {
        STcpChannel* ch = channels[i].get();
        bool good = i % 2 == 0;
        calls.push_back(std::async(std::launch::async, [this, ch, good] {
            CryptoKey *s = NULL, *r = NULL;
            int rc = m_Bob.Call(ch, kOwn, m_Own.pub, &s, &r, good ? 0 : kCarol);
            bool ok = false;
            if (rc == 0) {
                RC4Stream st(ch, s, r);
                st << (WORD)REQ_CHAT << (DWORD)1;
                DWORD back = 0;
                st >> back;
                ok = back == 2;
            }
            FreeKeys(s, r);
            return good ? ok : rc == NET_KEY_REFUSED;
        }));
    }
    // The workers post their failures to this thread's window.
    PumpUntil([&] {
        for (auto& f : calls)
            if (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
        return true;
    });
    for (auto& f : calls) EXPECT_TRUE(f.get());
    EXPECT_TRUE(EntriesGone());
    EXPECT_EQ(kCallers / 2, g_EchoRuns.load());
}

// Work held open by one contact (an offer that never goes on) takes a few
// places only: his next caller is refused once its key is proven, another
// contact is still served, and his own go on when he does.
TEST_F(AcceptingTest, OneContactHoldsAFewWorkersOnlyWhileOthersAreServed) {
    ASSERT_TRUE(m_Manager->Factory().SetBuilder(REQ_CHAT, BuildEchoOnWorker));
    struct Held {
        std::unique_ptr<STcpChannel> ch;
        CryptoKey *s = NULL, *r = NULL;
    };
    std::vector<Held> held(kMaxWorkersPerUid);
    for (Held& h : held) {
        h.ch = Connect();
        ASSERT_EQ(0, m_Bob.Call(h.ch.get(), kOwn, m_Own.pub, &h.s, &h.r));
        RC4Stream st(h.ch.get(), h.s, h.r);
        st << (WORD)REQ_CHAT;   // and nothing of the work
    }
    ASSERT_TRUE(PumpUntil([] { return IncomingWorkersOf(kBob) == kMaxWorkersPerUid; }));
    {
        SCOPED_TRACE("one more from the same contact");
        std::unique_ptr<STcpChannel> ch = Connect();
        CryptoKey *s = NULL, *r = NULL;
        ASSERT_EQ(0, m_Bob.Call(ch.get(), kOwn, m_Own.pub, &s, &r));
        RC4Stream st(ch.get(), s, r);
        st << (WORD)REQ_CHAT << (DWORD)1;
        EXPECT_TRUE(SeesClose(ch.get(), 10000));
        FreeKeys(s, r);
        EXPECT_EQ(0, g_EchoRuns.load());
    }
    {
        SCOPED_TRACE("another contact meanwhile");
        std::unique_ptr<STcpChannel> ch = Connect();
        CryptoKey *s = NULL, *r = NULL;
        ASSERT_EQ(0, m_Carol.Call(ch.get(), kOwn, m_Own.pub, &s, &r));
        RC4Stream st(ch.get(), s, r);
        st << (WORD)REQ_CHAT << (DWORD)5;
        DWORD back = 0;
        st >> back;
        EXPECT_EQ(6u, back);
        FreeKeys(s, r);
    }
    for (Held& h : held) {
        RC4Stream st(h.ch.get(), h.s, h.r);
        st << (DWORD)10;
        DWORD back = 0;
        st >> back;
        EXPECT_EQ(11u, back);
        FreeKeys(h.s, h.r);
    }
    EXPECT_TRUE(EntriesGone());
    EXPECT_EQ(1 + kMaxWorkersPerUid, g_EchoRuns.load());
    EXPECT_TRUE(PumpUntil([] { return IncomingWorkersOf(kBob) == 0; })) << "the places are given back";
}

}  // namespace
