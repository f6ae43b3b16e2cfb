// Peer sessions: the offer and the answer between two real transactions
// over a loopback channel pair with keys from the real peer exchange; the
// automatic answer; one answer per offer; a failed race or a forged offer.
#include "tx_fixture.h"

#include <time.h>

#include "contacts/event_policy.h"
#include "transaction/peer_request.h"

namespace {

struct Init {
    Init() { StartLayers(); }
} g_init;

// A peer session of a given kind. The race is given: a link made
// beforehand is taken over (or the peer is unreachable without one), and
// what the session passed to it is kept.
class TestPeerSession : public SPeerRequest {
public:
    TestPeerSession(WORD code, DWORD uid, LPCSTR text, HWND owner) : SPeerRequest(uid, text, owner), m_Code(code) {}
    TestPeerSession(WORD code, SNetChannel* ch, CryptoKey* s, CryptoKey* r, DWORD uid, HWND owner, DWORD extra)
        : SPeerRequest(ch, s, r, uid, owner, extra), m_Code(code) {}
    WORD GetCode() const override { return m_Code; }
    BOOL ConnectPeer(BOOL allowPeer, const DWORD* enable) override {
        m_bRaced = TRUE;
        m_bAllowed = allowPeer;
        m_pEnableSeen = enable;
        if (m_pReady == NULL) {
            m_Status = TX_UNREACHABLE;
            return FALSE;
        }
        SetChannel(std::unique_ptr<SNetChannel>(m_pReady));
        SetKeys(m_pReadySend, m_pReadyRecv);
        return TRUE;
    }
    WORD m_Code;
    SNetChannel* m_pReady = NULL;
    CryptoKey* m_pReadySend = NULL;
    CryptoKey* m_pReadyRecv = NULL;
    BOOL m_bRaced = FALSE;
    BOOL m_bAllowed = FALSE;
    const DWORD* m_pEnableSeen = NULL;
};

// Bob's side as the accepting worker runs it: the request code first, then
// the incoming session on the same thread.
TestPeerSession* Accept(PeerLink& link, HWND owner, DWORD extra, WORD* codeRead) {
    SNetChannel* ch = link.TakeB();
    CryptoKey* s = link.Take(link.bSend);
    CryptoKey* r = link.Take(link.bRecv);
    RC4Stream in(ch, s, r);
    in >> *codeRead;
    TestPeerSession* t = new TestPeerSession(*codeRead, ch, s, r, kAlice, owner, extra);
    t->Run();
    return t;
}

struct AnswerCase {
    const char* what;
    DWORD extra;          // the manager's policy bits for Bob's side
    DWORD userAnswer;     // what Bob's user answers (when asked)
    bool answeredAtOnce;  // the policy answered without the user
    DWORD answerSeen;     // what Alice reads
};

TEST(PeerRequest, OfferAndAnswerBetweenTwoSessions) {
    const AnswerCase cases[] = {
        {"the user answers", EVENT_POPUP, 7, false, 7},
        {"the user declines", 0, 0, false, 0},
        {"accepted automatically", EVENT_AUTO_ACCEPT | EVENT_POPUP, 5, true, 1},
        {"auto-decline is the manager's, no answer here", EVENT_AUTO_DECLINE, 3, false, 3},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.what);
        PeerLink link;
        ASSERT_TRUE(link.ok);
        MessageLog aliceWnd, bobWnd;
        const UINT done = WM_TRANSACTION_DONE(REQ_CHAT);
        TestPeerSession out(REQ_CHAT, kBob, "Привет, давай поговорим", aliceWnd.Wnd());
        out.m_pReady = link.TakeA();
        out.m_pReadySend = link.Take(link.aSend);
        out.m_pReadyRecv = link.Take(link.aRecv);
        time_t before = time(NULL);
        out.Run();

        WORD code = 0;
        TestPeerSession* in = Accept(link, bobWnd.Wnd(), c.extra, &code);
        EXPECT_EQ(code, REQ_CHAT);
        PostedMessage m;
        ASSERT_TRUE(bobWnd.Wait(done, 10000, &m));
        EXPECT_EQ(m.wp, (WPARAM)TX_OK);
        EXPECT_EQ(m.lp, (LPARAM)in);
        EXPECT_STREQ((LPCSTR)in->m_strText, "Привет, давай поговорим");
        EXPECT_EQ(in->m_Time, out.m_Time);
        EXPECT_LE((time_t)out.m_Time, time(NULL));
        EXPECT_GE((time_t)out.m_Time + 5, before);
        EXPECT_FALSE(in->m_bOutgoing);
        EXPECT_TRUE(out.m_bRaced && out.m_bAllowed);

        if (!c.answeredAtOnce) {
            // Alice still waits for the user on Bob's side.
            EXPECT_EQ(aliceWnd.Drain(done, 300), 0);
            ASSERT_TRUE(in->Answer(c.userAnswer));
            ASSERT_TRUE(bobWnd.Wait(done, 10000, &m));
            EXPECT_EQ(m.wp, (WPARAM)TX_OK);
            EXPECT_EQ(m.lp, 0);
        }
        ASSERT_TRUE(aliceWnd.Wait(done, 10000, &m));
        EXPECT_EQ(m.wp, (WPARAM)TX_OK);
        EXPECT_EQ(m.lp, (LPARAM)c.answerSeen);   // the answer, not the object
        EXPECT_EQ(out.m_Answer, c.answerSeen);
        EXPECT_EQ(in->m_Answer, c.answeredAtOnce ? 1u : c.userAnswer);

        // A second answer is refused and nothing more reaches Alice.
        EXPECT_FALSE(in->Answer(9));
        EXPECT_EQ(bobWnd.Drain(done, 200), 0);
        RC4Stream rest(out.GetChannel(), out.m_pSendKey, out.m_pReceiveKey);
        BYTE extraByte;
        int code2 = 0;
        try {
            rest.Read(&extraByte, 1, 300);
        } catch (NetException& e) {
            code2 = e.GetCode();
        }
        EXPECT_EQ(code2, NET_TIMEOUT);
        delete in;
    }
}

TEST(PeerRequest, FailedRaceReportsTheStatusAndNoAnswer) {
    MessageLog wnd;
    // The base class: no way to the peer is built into it.
    SPeerRequest plain(kBob, "offer", wnd.Wnd());
    plain.Run();
    PostedMessage m;
    ASSERT_TRUE(wnd.Wait(WM_TRANSACTION_DONE(0), 10000, &m));
    EXPECT_EQ(m.wp, (WPARAM)TX_UNREACHABLE);
    EXPECT_EQ(m.lp, 0);
    // A session whose race fails: no offer is made, the answer stays 0.
    TestPeerSession t(REQ_FILE_TRANSFER, kBob, "files", wnd.Wnd());
    t.Run();
    ASSERT_TRUE(wnd.Wait(WM_TRANSACTION_DONE(REQ_FILE_TRANSFER), 10000, &m));
    EXPECT_EQ(m.wp, (WPARAM)TX_UNREACHABLE);
    EXPECT_EQ(m.lp, 0);
    EXPECT_EQ(t.m_Answer, 0u);
}

TEST(PeerRequest, MethodEnablesGoToTheRaceForThreeKindsOnly) {
    struct { WORD code; bool passes; } cases[] = {
        {REQ_FILE_TRANSFER, true}, {REQ_VOICE_CHAT, true}, {REQ_MULTIMEDIA_CHAT, true},
        {REQ_CHAT, false},         {REQ_VOICE_MESSAGE, false}, {REQ_DEAL, false},
    };
    MessageLog wnd;
    for (auto& c : cases) {
        TestPeerSession t(c.code, kBob, "", wnd.Wnd());
        for (DWORD e : t.m_MethodEnable) EXPECT_EQ(e, 0u) << "cleared by the constructor";
        t.m_MethodEnable[0] = 1;
        t.m_MethodEnable[2] = 1;
        t.Run();
        ASSERT_TRUE(wnd.Wait(WM_TRANSACTION_DONE(c.code), 10000)) << c.code;
        EXPECT_EQ(t.m_pEnableSeen, c.passes ? t.m_MethodEnable : (const DWORD*)NULL) << c.code;
    }
}

TEST(PeerRequest, ForgedOfferFailsAndIsNotAccepted) {
    PeerLink link;
    ASSERT_TRUE(link.ok);
    MessageLog bobWnd;
    // Alice's end writes the code properly, then a whole frame that was
    // never sealed with the connection's keys.
    {
        RC4Stream s(link.pair.a.get(), link.aSend, link.aRecv);
        s << (WORD)REQ_CHAT;
        BYTE frame[4 + 8 + 16] = {8, 0, 0, 0, 'n', 'o', 't', ' ', 's', 'e', 'a', 'l'};
        link.pair.a->Write(frame, sizeof frame, 5000);
    }
    WORD code = 0;
    TestPeerSession* in = Accept(link, bobWnd.Wnd(), EVENT_AUTO_ACCEPT, &code);
    PostedMessage m;
    ASSERT_TRUE(bobWnd.Wait(WM_TRANSACTION_DONE(REQ_CHAT), 10000, &m));
    EXPECT_EQ(m.wp, (WPARAM)TX_BROKEN);
    EXPECT_EQ(m.lp, (LPARAM)in);
    EXPECT_EQ(in->m_Answer, 0u);
    // No answer went back.
    BYTE b;
    int got = 0;
    try {
        link.pair.a->Read(&b, 1, 300);
    } catch (NetException& e) {
        got = e.GetCode();
    }
    EXPECT_EQ(got, NET_TIMEOUT);
    delete in;
}

// The accepted channel has no time-out of its own: a sender that goes
// quiet after the request code does not hold the accepting worker for ever.
TEST(PeerRequest, SilentOfferEndsWithinItsBound) {
    PeerLink link;
    ASSERT_TRUE(link.ok);
    MessageLog bobWnd;
    {
        RC4Stream s(link.pair.a.get(), link.aSend, link.aRecv);
        s << (WORD)REQ_CHAT;
    }
    link.pair.b->SetTimeout(NET_NO_TIMEOUT);
    DWORD start = GetTickCount();
    WORD code = 0;
    TestPeerSession* in = Accept(link, bobWnd.Wnd(), EVENT_AUTO_ACCEPT, &code);
    DWORD spent = GetTickCount() - start;
    PostedMessage m;
    ASSERT_TRUE(bobWnd.Wait(WM_TRANSACTION_DONE(REQ_CHAT), 1000, &m));
    EXPECT_EQ(m.wp, (WPARAM)TX_TIMEOUT);
    EXPECT_LT(spent, SPeerRequest::kOfferReadTimeout + 15000);
    EXPECT_EQ(in->GetChannel()->GetTimeout(), NET_NO_TIMEOUT) << "the channel's own time-out is put back";
    EXPECT_EQ(in->m_Answer, 0u);
    delete in;
}

TEST(PeerRequest, FailedAnswerStillPostsItsCompletion) {
    PeerLink link;
    ASSERT_TRUE(link.ok);
    MessageLog bobWnd;
    {
        RC4Stream s(link.pair.a.get(), link.aSend, link.aRecv);
        s << (WORD)REQ_VOICE_CHAT << CString("call") << (DWORD)1234;
    }
    WORD code = 0;
    TestPeerSession* in = Accept(link, bobWnd.Wnd(), 0, &code);
    ASSERT_TRUE(bobWnd.Wait(WM_TRANSACTION_DONE(REQ_VOICE_CHAT), 10000));
    EXPECT_EQ(in->m_Time, 1234u);
    in->Cancel();   // the window closed meanwhile
    ASSERT_TRUE(in->Answer(1));
    PostedMessage m;
    ASSERT_TRUE(bobWnd.Wait(WM_TRANSACTION_DONE(REQ_VOICE_CHAT), 10000, &m));
    EXPECT_EQ(m.wp, (WPARAM)TX_CANCELLED);
    EXPECT_EQ(m.lp, 0);
    delete in;
}

}  // namespace
